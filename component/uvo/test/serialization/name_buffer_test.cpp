// The buffer-and-size answers of GetName, GetNodeName and GetValueName in the three storages:
// the same for a null buffer and a buffer with room, each storage's own for a short or empty one.
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/json_storage.h>
#include <component/uvo/serialization/registry_storage.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/serialization/xml_storage.h>
#include <component/uvo/system/io/memory_io.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/test_services.h"

namespace uvo {
namespace {

enum class Storage { Json, Xml, Registry };
enum class Operation { GetName, GetNodeName, GetValueName };

const char* StorageName(Storage storage) {
  switch (storage) {
    case Storage::Json:
      return "JSON";
    case Storage::Xml:
      return "XML";
    case Storage::Registry:
      return "registry";
  }
  return "?";
}

// A root with one child "child" holding one value "value": every name asked for has five characters.
class NameBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
    ASSERT_EQ(memory_io::CreateMemoryIO(bytes_, io_), sOk);
  }

  iface_ptr_t<IStorage> Root(Storage storage) {
    iface_ptr_t<IStorage> root;
    switch (storage) {
      case Storage::Json: {
        iface_ptr_t<IJsonStorageFactory2> factory;
        EXPECT_EQ((CreateObjectInstance<JsonStorageFactory, SimpleObjectFactory>(nullptr, factory)), sOk);
        EXPECT_EQ(factory->Create(io_.get(), nullptr, false, root.put()), sOk);
        break;
      }
      case Storage::Xml: {
        iface_ptr_t<IXmlStorageFactory2> factory;
        EXPECT_EQ((CreateObjectInstance<XmlStorageFactory2, SimpleObjectFactory>(nullptr, factory)), sOk);
        EXPECT_EQ(factory->Create(nullptr, "root", root.put()), sOk);
        break;
      }
      case Storage::Registry: {
        iface_ptr_t<IRegistryStorageFactory> factory;
        EXPECT_EQ((CreateObjectInstance<RegistryStorageFactory, LocatorObjectFactory>(
                      &locator_, IRegistryStorageFactory::Iid, factory.put_void())),
                  sOk);
        EXPECT_EQ(factory->Open("hkcu\\Software\\Names", root.put(), true), sOk);
        break;
      }
    }
    return root;
  }

  pal::test::ScopedRegistryStore store_;
  test::CountingAllocator allocator_;
  test::CapturingTracer tracer_;
  test::TestLocator locator_;
  types::byte_vector_t bytes_;
  iface_ptr_t<IIO> io_;
};

struct Case {
  std::optional<std::uint32_t> size;  // none: a null buffer
  result_t result;
  std::uint32_t sizeAfter;
  const char* written;  // what the buffer holds afterwards
};

TEST_F(NameBufferTest, NullAndRoomyBuffersAgreeShortAndEmptyOnesFollowEachStorage) {
  constexpr std::uint32_t kUnchanged5 = 5;
  const struct {
    Storage storage;
    Case exact, shortBuffer, empty, null;
    result_t emptyOfChildNames;  // size 0 for GetNodeName and GetValueName
  } rows[] = {
      // JSON: a short buffer also learns the room needed.
      {Storage::Json, {6, sOk, 5, "child"}, {5, eBufferTooSmall, 6, "#####"}, {0, eBufferTooSmall, 6, "#####"},
       {std::nullopt, sOk, 6, "#####"}, eBufferTooSmall},
      // XML: a short buffer keeps its size; an empty one asks for nothing.
      {Storage::Xml, {6, sOk, 5, "child"}, {5, eBufferTooSmall, kUnchanged5, "#####"}, {0, sOk, 0, "#####"},
       {std::nullopt, sOk, 6, "#####"}, sOk},
      // Registry: a short buffer keeps its size; an empty one is too small, and a failed check for child names.
      {Storage::Registry, {6, sOk, 5, "child"}, {5, eBufferTooSmall, kUnchanged5, "#####"},
       {0, eBufferTooSmall, 0, "#####"}, {std::nullopt, sOk, 6, "#####"}, eUnknownException},
  };
  for (const auto& row : rows) {
    iface_ptr_t<IStorage> root = Root(row.storage);
    ASSERT_TRUE(root) << StorageName(row.storage);
    iface_ptr_t<IStorage> child;
    ASSERT_EQ(root->CreateNode("child", child.put()), sOk);
    types::variant_t value;
    value.SetUInt32(1);
    ASSERT_EQ(child->SetValue("value", &value, nullptr), sOk);

    for (const Operation operation : {Operation::GetName, Operation::GetNodeName, Operation::GetValueName}) {
      for (Case expected : {row.exact, row.shortBuffer, row.empty, row.null}) {
        if (operation != Operation::GetName && expected.size == 0u) {
          expected.result = row.emptyOfChildNames;
          expected.sizeAfter = row.storage == Storage::Json ? 6 : 0;
        }
        char buffer[8] = "#######";
        buffer[5] = '\0';
        std::uint32_t size = expected.size.value_or(0);
        char* target = expected.size ? buffer : nullptr;
        result_t result = eUnexpected;
        switch (operation) {
          case Operation::GetName:
            result = child->GetName(target, &size);
            break;
          case Operation::GetNodeName:
            result = root->GetNodeName(0, target, &size);
            break;
          case Operation::GetValueName:
            result = child->GetValueName(0, target, &size);
            break;
        }
        const std::string where = std::string(StorageName(row.storage)) + " operation " +
                                  std::to_string(static_cast<int>(operation)) + " size " +
                                  (expected.size ? std::to_string(*expected.size) : std::string("null"));
        EXPECT_EQ(result, expected.result) << where;
        EXPECT_EQ(size, expected.sizeAfter) << where;
        const std::string name = operation == Operation::GetValueName ? "value" : "child";
        const std::string written = expected.written == std::string("child") ? name : expected.written;
        EXPECT_EQ(std::string(buffer), written) << where;
      }
    }
  }
}

}  // namespace
}  // namespace uvo

// The binary serializer reading described records from outside bytes: a read
// must never touch memory it does not own, must free everything it made, and
// whatever it reads must write back and read again to the same bytes.
//
// Input: byte 0 picks the expected record (or none: the stream's id decides),
// byte 1 the options, the rest is the stream.
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/binary_serialization_error.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/system/metainfo_registry.h>

#include "serialization/serializer_test_types.h"
#include "support/test_services.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace uvo;

// Serializer, registry and counting allocator, made once.
struct Environment {
  Environment() {
    tracer.SetMaxLevel(0);
    locator.Set(IAllocator::Iid, &allocator);
    locator.Set(ITracer::Iid, &tracer);
    if (UVO_FAILED((CreateObjectInstance<services::MetaInfoRegistryImpl, SimpleObjectFactory>(
            &locator, IMetaInfoProvider::Iid, registry.put_void(), &locator))))
      std::abort();
    for (const SerObjDescriptor* descriptor : serializer_test::TestDescriptors())
      if (UVO_FAILED(registry->AddMetaInfo(descriptor))) std::abort();
    locator.Set(IMetaInfoProvider::Iid, registry.get());
    if (UVO_FAILED(CreateBinarySerializer(&locator, IBinarySerializer2::Iid, serializer.put_void(), nullptr, 0, 1)))
      std::abort();
  }

  test::CountingAllocator allocator;
  test::CapturingTracer tracer;
  test::TestLocator locator;
  iface_ptr_t<IMetaInfoProvider> registry;
  iface_ptr_t<IBinarySerializer2> serializer;
};

Environment& Env() {
  static Environment environment;
  return environment;
}

constexpr std::uint32_t kOptionBits[] = {binary_options::NoPrefixes,       binary_options::NoHeader,
                                         binary_options::AbsolutePrefixes, binary_options::StreamForm,
                                         binary_options::Strict,           0x0005};
constexpr std::uint8_t kAskForErrors = 0x40;

// The error chain's texts and details are read as a caller would.
void Inspect(IObject* chain) {
  if (chain == nullptr) return;
  iface_ptr_t<ISerializationError> error;
  if (UVO_SUCCEEDED(chain->QueryInterface(ISerializationError::Iid, error.put_void()))) {
    types::u16string_t text;
    (void)error->GetText(&text);
  }
  iface_ptr_t<IBinarySerializationError> binary;
  if (UVO_FAILED(chain->QueryInterface(IBinarySerializationError::Iid, binary.put_void()))) std::abort();
  while (binary) {
    SerializationErrorDetails details{};
    std::uint32_t offset = 0;
    (void)binary->GetDetails(&details);
    (void)binary->GetOffset(&offset);
    iface_ptr_t<IBinarySerializationError> next;
    (void)binary->GetNext(next.put());
    binary = std::move(next);
  }
}

// Serialize into a new block of the allocator; false when the object cannot be written.
bool Write(Environment& env, const detail::DescribedObjectPtr& object, std::uint32_t options,
           std::vector<std::uint8_t>& bytes) {
  BinaryOutput output{nullptr, nullptr};
  if (UVO_FAILED(env.serializer->Serialize(&object, &env.allocator, &options, &output, nullptr))) return false;
  bytes.assign(output.begin, output.end);
  env.allocator.Free(output.begin);
  return true;
}

result_t Read(Environment& env, const std::uint8_t* data, std::size_t size, detail::DescribedObjectPtr& object,
              std::uint32_t options, IObject** errors) {
  BinaryReadHeader header{options, 0};
  BinaryInput input{data, data + size};
  return env.serializer->Deserialize(&object, &header, &input, errors);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Environment& env = Env();
  const auto records = serializer_test::TestDescriptors();
  const std::size_t pick = data[0] % (records.size() + 1);
  const SerObjDescriptor* expected = pick < records.size() ? records[pick] : nullptr;
  std::uint32_t options = 0;
  for (std::size_t bit = 0; bit < std::size(kOptionBits); ++bit)
    if ((data[1] >> bit & 1) != 0) options |= kOptionBits[bit];
  const std::int64_t live = env.allocator.LiveBlocks();
  {
    detail::DescribedObjectPtr object(nullptr, expected);
    iface_ptr_t<IObject> errors;
    const result_t read =
        Read(env, data + 2, size - 2, object, options, (data[1] & kAskForErrors) != 0 ? errors.put() : nullptr);
    Inspect(errors.get());
    if (UVO_FAILED(read) && object) std::abort();  // a failed read keeps nothing
    if (UVO_SUCCEEDED(read)) {
      if (!object || (expected != nullptr && object.descriptor() != expected)) std::abort();
      // Strict reading refuses fields the walk cannot handle even when they
      // are written, so what was written is read back without it.
      const std::uint32_t writing = options & ~binary_options::Strict;
      std::vector<std::uint8_t> first;
      if (Write(env, object, writing, first)) {
        detail::DescribedObjectPtr again(nullptr, object.descriptor());
        if (UVO_FAILED(Read(env, first.data(), first.size(), again, writing, nullptr))) std::abort();
        std::vector<std::uint8_t> second;
        if (!Write(env, again, writing, second) || second != first) std::abort();
      }
    }
  }
  if (env.allocator.LiveBlocks() != live) std::abort();
  return 0;
}

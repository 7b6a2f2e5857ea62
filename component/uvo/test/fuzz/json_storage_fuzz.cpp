// The JSON storage loading any input and reading every node and every value, by position and by
// name, as every kind. What it read it writes into a second storage, whose saved text must load
// again: a storage never writes a document that it cannot read back.
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/json_storage.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/system/io/memory_io.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace uvo;
using types::variant_t;
namespace kind = types::value_kind;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Every value is asked for as each of these kinds, whatever it holds, so that the unlikely
// conversions run too.
constexpr types::value_kind_t kKinds[] = {
    kind::Bool,   kind::Int8,     kind::Int16,  kind::Int32,      kind::Int64,      kind::UInt8,
    kind::UInt16, kind::UInt32,   kind::UInt64, kind::Double,     kind::DateTime,   kind::String,
    kind::WideString, kind::ByteVector};

// Fetches a name in one or two calls. `size` goes in as the capacity and comes back as the length,
// or as the room needed when the result is eBufferTooSmall.
std::string NameAt(IStorage& node, std::uint32_t index, bool value) {
  char buffer[64];
  std::uint32_t size = sizeof(buffer);
  result_t result = value ? node.GetValueName(index, buffer, &size) : node.GetNodeName(index, buffer, &size);
  if (result == eBufferTooSmall) {
    std::string name(size, '\0');
    result = value ? node.GetValueName(index, name.data(), &size) : node.GetNodeName(index, name.data(), &size);
    Check(result == sOk);
    // The second call reports the length again, and the string is cut to that, so both paths
    // measure a name the same way.
    name.resize(size);
    return name;
  }
  Check(result == sOk);
  return std::string(buffer, size);
}

// Reads everything below `node` and copies what it can into `copy`.
void Walk(IStorage& node, IStorage& copy, int depth) {
  // The counts and the names of positions below them must be readable, so those calls are checked.
  // Reading a value may fail, and that only keeps it out of the copy.
  std::uint32_t values = 0;
  Check(node.GetValuesCount(&values) == sOk);
  for (std::uint32_t i = 0; i < values; ++i) {
    const std::string name = NameAt(node, i, true);
    variant_t inferred;
    const bool read = UVO_SUCCEEDED(node.GetValue(i, &inferred, nullptr));
    // The result is ignored because the lookup takes a C string: a name with a NUL inside is seen
    // only up to that NUL and may match another entry or none.
    variant_t byName;
    (void)node.GetValue(name.c_str(), &byName, nullptr);
    for (types::value_kind_t k : kKinds) {
      variant_t typed;
      if (UVO_FAILED(typed.MakeDefault(k))) continue;
      (void)node.GetValue(i, &typed, nullptr);
    }
    // Only the inferred reading is copied, and a refused write is accepted; the copy need not
    // equal the source, it must only load again.
    if (read && !name.empty()) (void)copy.SetValue(name.c_str(), &inferred, nullptr);
  }
  std::uint32_t nodes = 0;
  Check(node.GetNodesCount(&nodes) == sOk);
  for (std::uint32_t i = 0; i < nodes; ++i) {
    const std::string name = NameAt(node, i, false);
    iface_ptr_t<IStorage> child;
    Check(node.GetNode(i, child.put()) == sOk);
    iface_ptr_t<IStorage> byName;
    (void)node.GetNode(name.c_str(), byName.put());
    iface_ptr_t<IStorage> copied;
    // The depth is tested first, so no empty node is created for a level that will not be walked.
    // The root is depth 0, so nodes at depth 64 still have their values read, but their children
    // are only opened.
    if (depth < 64 && !name.empty() && UVO_SUCCEEDED(copy.CreateNode(name.c_str(), copied.put())))
      Walk(*child, *copied, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  iface_ptr_t<IJsonStorageFactory2> factory;
  Check((CreateObjectInstance<JsonStorageFactory, SimpleObjectFactory>(nullptr, factory)) == sOk);
  types::byte_vector_t input;
  input.AssignRange(data, data + size);
  iface_ptr_t<IIO> io;
  Check(memory_io::CreateReadOnlyMemoryIO(input, io) == sOk);
  iface_ptr_t<IStorage> root;
  if (UVO_FAILED(factory->Load(io.get(), true, nullptr, false, root.put()))) return 0;

  types::byte_vector_t saved;
  iface_ptr_t<IIO> out;
  // `saved` receives the copy's text and is declared before `out` and `copy`, so it is destroyed
  // after both.
  Check(memory_io::CreateMemoryIO(saved, out) == sOk);
  iface_ptr_t<IStorage> copy;
  Check(factory->Create(out.get(), nullptr, false, copy.put()) == sOk);
  Walk(*root, *copy, 0);
  // The flush must come before `saved` is read back below, since the text is only complete once
  // the storage has written it out.
  Check(copy->Flush() == sOk);

  iface_ptr_t<IIO> back;
  Check(memory_io::CreateReadOnlyMemoryIO(saved, back) == sOk);
  iface_ptr_t<IStorage> reloaded;
  Check(factory->Load(back.get(), true, nullptr, false, reloaded.put()) == sOk);
  return 0;
}

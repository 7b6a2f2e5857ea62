// XML storage: any bytes either load or are refused, without reading past them. A document that
// loads is walked through every node and value, saved, and loaded again: the second tree must read
// exactly as the first.
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/serialization/xml_storage.h>
#include <component/uvo/text/utf8.h>

#include "../support/string_io.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace uvo;
namespace kind = types::value_kind;

using test::StringIO;

// Names the failed line, so that a replayed input shows which property broke.
void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

std::string Name(result_t (*get)(IStorage*, std::uint32_t, char*, std::uint32_t*), IStorage* node,
                 std::uint32_t index) {
  std::uint32_t size = 0;
  Check(get(node, index, nullptr, &size) == sOk && size >= 1);
  std::string name(size, '\0');
  Check(get(node, index, name.data(), &size) == sOk && size + 1 == name.size());
  name.resize(size);
  return name;
}

// The value as the storage hands it out in its own kind, and read into other kinds.
void AppendValue(IStorage* node, const char* name, std::string& out) {
  types::variant_t value;
  const result_t read = node->GetValue(name, &value, nullptr);
  out += '=';
  out += std::to_string(read);
  out += ':';
  if (read == sOk) {
    const types::u16string_t* wide = value.GetWideString();
    Check(wide != nullptr);
    std::string utf8;
    Check(text::Utf16ToUtf8(*wide, utf8) == sOk);
    out += utf8;
  }
  const types::value_kind_t kinds[] = {kind::Bool,   kind::Int8,     kind::Int64,  kind::UInt32,
                                       kind::Double, kind::DateTime, kind::String, kind::ByteVector};
  for (const types::value_kind_t other : kinds) {
    types::variant_t typed;
    if (typed.MakeDefault(other) != sOk) continue;
    (void)node->GetValue(name, &typed, nullptr);
  }
  std::uint8_t bytes[4] = {};
  types::variant_t range;
  range.SetByteRange(bytes, bytes + sizeof(bytes));
  (void)node->GetValue(name, &range, nullptr);
}

// A text of the whole tree below node: names, values and the shape.
void Describe(IStorage* node, std::string& out, int depth) {
  out += '<';
  out += Name([](IStorage* n, std::uint32_t, char* b, std::uint32_t* s) { return n->GetName(b, s); }, node, 0);
  std::uint32_t values = 0;
  Check(node->GetValuesCount(&values) == sOk);
  for (std::uint32_t i = 0; i < values; ++i) {
    const std::string name =
        Name([](IStorage* n, std::uint32_t k, char* b, std::uint32_t* s) { return n->GetValueName(k, b, s); }, node, i);
    out += ' ';
    out += name;
    AppendValue(node, name.c_str(), out);
    types::variant_t byIndex;
    (void)node->GetValue(i, &byIndex, nullptr);
  }
  out += "|";
  AppendValue(node, "", out);
  std::uint32_t nodes = 0;
  Check(node->GetNodesCount(&nodes) == sOk);
  for (std::uint32_t i = 0; i < nodes; ++i) {
    const std::string name =
        Name([](IStorage* n, std::uint32_t k, char* b, std::uint32_t* s) { return n->GetNodeName(k, b, s); }, node, i);
    iface_ptr_t<IStorage> child;
    Check(node->GetNode(i, child.put()) == sOk);
    Describe(child.get(), out, depth + 1);
  }
  out += ">";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  iface_ptr_t<IXmlStorageFactory> factory;
  iface_ptr_t<IXmlStorageFactory2> factory2;
  if (CreateObjectInstance<XmlStorageFactory, SimpleObjectFactory>(nullptr, factory) != sOk) std::abort();
  if (CreateObjectInstance<XmlStorageFactory2, SimpleObjectFactory>(nullptr, factory2) != sOk) std::abort();

  // The string loader gets the bytes up to the first NUL, as a caller's C string would hold them.
  {
    const std::string text(reinterpret_cast<const char*>(data), size);
    iface_ptr_t<IStorage> root;
    (void)factory->LoadFromString(text.c_str(), root.put());
  }
  {
    StringIO io(std::string(reinterpret_cast<const char*>(data), size));
    XmlStorageErrorInfo error;
    iface_ptr_t<IStorage> root;
    (void)factory2->LoadWithErrorInfo(&io, true, root.put(), &error);
  }

  StringIO io(std::string(reinterpret_cast<const char*>(data), size));
  std::string first;
  {
    iface_ptr_t<IStorage> root;
    if (factory->LoadFromIO(&io, false, root.put()) != sOk || size == 0) return 0;
    Describe(root.get(), first, 0);
    Check(root->Flush() == sOk);
  }
  StringIO saved(io.Content());
  iface_ptr_t<IStorage> again;
  Check(factory->LoadFromIO(&saved, true, again.put()) == sOk);
  std::string second;
  Describe(again.get(), second, 0);
  Check(first == second);
  return 0;
}

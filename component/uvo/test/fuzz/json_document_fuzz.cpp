// The JSON document reader: any input either fails with a reader code or gives a tree that
// writes, in every layout the reader takes, to a text that reads back to the same tree. The
// memory and the stream source agree (the stream served a few bytes at a time, so that every
// token meets a buffer boundary), and every entry is reachable by position and by name.
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/json_document.h>

#include "../support/trickle_io.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace uvo;
using namespace uvo::json;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Serves the text at most `piece` bytes per read.
using test::TrickleIO;

node_ptr_t<Node> Read(ISource& source, result_t& result) {
  Holder holder = nullptr;
  result = ReadValue(source, holder, 0);
  return node_ptr_t<Node>(holder);
}

std::string Text(const Node* node, const WriterOptions& options) {
  if (node == nullptr) return "null";
  types::string_t out;
  StringSink sink(out);
  Check(node->Write(sink, false, 0, options) == sOk);
  return std::string(out.view());
}

// Entries by kind and position agree with the counts, with Find by name, and with the walk below.
void Walk(Node& node) {
  if (node.AsValue() != nullptr) return;
  for (std::uint8_t kind : {kValueEntries, kContainerEntries}) {
    std::uint32_t count = 0;
    Check(node.Count(&count, kind) == sOk);
    for (std::uint32_t i = 0; i <= count; ++i) {
      types::string_t name;
      std::string_view range;
      Holder* holder = nullptr;
      const result_t found = node.Entry(i, kind, &name, &range, &holder);
      if (i == count) {
        Check(found == eNotFound && holder == nullptr);
        break;
      }
      Check(found == sOk && holder != nullptr);
      Check(((*holder != nullptr && (*holder)->AsValue() != nullptr) ? kValueEntries : kContainerEntries) == kind);
      Holder* byName = nullptr;
      Check(node.Find(range, &byName) == sOk && byName != nullptr);
      // Arrays answer the position itself; objects the first member of that name.
      if (node.AsArray() != nullptr) Check(byName == holder);
      if (*holder != nullptr) Walk(**holder);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RangeSource range(text);
  result_t fromRange = sOk;
  const node_ptr_t<Node> root = Read(range, fromRange);

  TrickleIO io(text, 1 + (size != 0 ? data[size - 1] % 7 : 0));
  IoSource stream(&io);
  result_t fromStream = sOk;
  const node_ptr_t<Node> again = Read(stream, fromStream);
  Check(fromStream == (fromRange == eNotFound ? eUnexpected : fromRange));

  constexpr WriterOptions kCompact{-1, -1, 0};
  if (UVO_FAILED(fromRange)) return 0;
  const std::string compact = Text(root.get(), kCompact);
  Check(compact == Text(again.get(), kCompact));
  if (root != nullptr) Walk(*root);

  for (const WriterOptions& options : {WriterOptions{}, WriterOptions{-1, 2, 0}, WriterOptions{0, 0, 0}, kCompact}) {
    const std::string written = Text(root.get(), options);
    RangeSource back(written);
    result_t result = sOk;
    const node_ptr_t<Node> reread = Read(back, result);
    Check(result == sOk);
    Check(Text(reread.get(), kCompact) == compact);
  }
  return 0;
}

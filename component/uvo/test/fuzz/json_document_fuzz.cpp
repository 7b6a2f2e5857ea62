// The JSON document reader: any input either fails with a reader code or gives a tree that
// writes, in every layout the reader takes, to a text that reads back to the same tree. The
// memory and the stream source agree (the stream served a few bytes at a time, so that every
// token meets a buffer boundary), and every entry is reachable by position and by name. A sink
// with a small window, which the writer fills directly where it has room, the counting sink and
// the buffer sink agree with the plain string sink.
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/json_document.h>
#include <component/uvo/system/io/memory_io.h>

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

// Offers the writer a window of `size` characters (at most 256) and keeps what it takes.
class WindowSink final : public ISink {
 public:
  explicit WindowSink(std::uint32_t size) : size_(size) {
    next_ = window_;
    limit_ = window_ + size_;
  }
  std::uint32_t Put(char c) noexcept override { return Write(&c, 1); }
  std::uint32_t PutRepeated(std::uint32_t count, char c) noexcept override {
    Drain();
    text_.append(count, c);
    return count;
  }
  std::uint32_t Write(const char* text, std::uint32_t count) noexcept override {
    Drain();
    text_.append(text, count);
    return count;
  }
  const std::string& text() {
    Drain();
    return text_;
  }

 private:
  void Drain() {
    text_.append(window_, static_cast<std::size_t>(next_ - window_));
    next_ = window_;
  }
  std::uint32_t size_;
  char window_[256];
  std::string text_;
};

std::string WindowText(const Node* node, const WriterOptions& options, std::uint32_t window) {
  if (node == nullptr) return "null";
  WindowSink sink(window);
  Check(node->Write(sink, false, 0, options) == sOk);
  return sink.text();
}

// What the buffer sink keeps, as it hands it to a stream.
std::string BufferedText(const Node* node, const WriterOptions& options) {
  if (node == nullptr) return "null";
  BufferSink sink;
  Check(node->Write(sink, false, 0, options) == sOk && sink.good());
  types::byte_vector_t bytes;
  iface_ptr_t<IIO> io;
  Check(memory_io::CreateMemoryIO(bytes, io) == sOk && sink.WriteTo(*io) == sOk && bytes.size() == sink.size());
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::uint64_t CountedSize(const Node* node, const WriterOptions& options) {
  if (node == nullptr) return 4;
  CountingSink sink;
  Check(node->Write(sink, false, 0, options) == sOk);
  return sink.count();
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
    Check(WindowText(root.get(), options, 1 + (size != 0 ? data[0] : 0)) == written);
    Check(CountedSize(root.get(), options) == written.size());
    Check(BufferedText(root.get(), options) == written);
    RangeSource back(written);
    result_t result = sOk;
    const node_ptr_t<Node> reread = Read(back, result);
    Check(result == sOk);
    Check(Text(reread.get(), kCompact) == compact);
  }
  return 0;
}

// Name lists and split texts from settings: the input's UTF-16 code units as a name list, its
// bytes (after the first, which picks the compress flag) as a text to split. Names and pieces are
// what lies between separators, in order, and never hold one.

#include <product/common/settings_key_text.h>
#include <product/common/upgrade_names.h>

#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using uvo::test::Require;

void CheckNames(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  TNamesIter names(text.c_str());
  std::size_t position = 0;
  std::u16string first;
  for (const char16_t* name = names.Next(); name != nullptr; name = names.Next()) {
    const std::u16string_view found(name);
    if (position == 0) first = found;
    Require(!found.empty() && found.size() <= TNamesIter::kMaxName);
    for (const char16_t c : found) Require(!TNamesIter::IsSeparator(c));
    // An empty item ends the list for callers, which stop at the first null.
    Require(text.compare(position, found.size(), found) == 0);
    position += found.size();
    Require(position == text.size() || TNamesIter::IsSeparator(text[position]));
    if (position < text.size()) ++position;
  }
  // The list ended at an empty item, at the end, or at a name too long for the buffer.
  const std::size_t rest = text.find_first_of(u",/\\", position);
  const std::size_t next = rest == std::u16string::npos ? text.size() : rest;
  Require(next == position || next - position > TNamesIter::kMaxName);
  names.Reset();
  const char16_t* const again = names.Next();
  Require(again == nullptr ? first.empty() : first == again);
}

void CheckSplit(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const bool compress = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const product::TokenFinder finder(",; ", compress);
  const auto pieces = product::SplitText(text, finder);
  Require(!pieces.empty());
  const char* expected = text.data();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    Require(piece.data() == expected);
    for (const char c : piece) Require(!finder.IsSeparator(c));
    if (compress && i != 0 && i + 1 != pieces.size()) Require(!piece.empty());
    expected = piece.data() + piece.size();
    if (i + 1 == pieces.size()) break;
    // Between two pieces: one separator, or every separator of the run when compressing.
    std::size_t run = 0;
    while (expected + run < text.data() + text.size() && finder.IsSeparator(expected[run])) {
      ++run;
      if (!compress) break;
    }
    Require(run >= 1);
    expected += run;
  }
  Require(expected == text.data() + text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckNames(data, size);
  CheckSplit(data, size);
  return 0;
}

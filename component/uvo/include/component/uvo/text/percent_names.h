#pragma once
// Walks "%name%" pairs in a text, replacing each whose name the caller knows.

#include <component/uvo/rtl/result.h>

#include <cstddef>
#include <string_view>

namespace uvo::text {

// Appends `text` to `out` with each "%name%" pair replaced as `lookup(name, out)` decides: it
// appends the value and answers sOk, answers sFalse to keep the pair as written, or answers a
// failure that stops the walk and is returned. A kept pair's closing '%' may open the next pair.
// Answers sOk when every '%' belonged to a replaced pair, else sFalse.
template <class String, class Lookup>
result_t ReplacePercentNames(std::u16string_view text, String& out, Lookup&& lookup) {
  constexpr std::size_t npos = std::u16string_view::npos;
  bool allReplaced = true;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t open = text.find(u'%', position);
    const std::size_t close = open == npos ? open : text.find(u'%', open + 1);
    if (close == npos) {
      allReplaced = allReplaced && open == npos;
      out += text.substr(position);
      break;
    }
    out += text.substr(position, open - position);
    const result_t found = lookup(text.substr(open + 1, close - open - 1), out);
    if (UVO_FAILED(found)) return found;
    if (found == sOk) {
      position = close + 1;
    } else {
      allReplaced = false;
      out += text.substr(open, close - open);
      position = close;
    }
  }
  return allReplaced ? sOk : sFalse;
}

}  // namespace uvo::text

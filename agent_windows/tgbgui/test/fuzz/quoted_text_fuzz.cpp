// Texts typed between double quotes: unquoting gives a part of the text with no blank or quote at
// either end, and a second pass changes nothing; a text is quoted whatever white space surrounds
// it, and every text put between quotes is quoted.
#include <tgbgui/quoted_text.h>

#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using uvo::test::Require;

bool IsBlankOrQuote(char16_t c) { return c == u' ' || c == u'"'; }

// The input as UTF-16LE code units (an odd last byte is dropped), so lone surrogates come too.
std::u16string Units(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = Units(data, size);
  const std::u16string_view view(text);

  const std::u16string_view plain = UnquoteText(view);
  Require(plain.data() >= view.data() && plain.data() + plain.size() <= view.data() + view.size());
  for (const char16_t c : view.substr(0, static_cast<std::size_t>(plain.data() - view.data()))) {
    Require(IsBlankOrQuote(c));
  }
  if (!plain.empty()) Require(!IsBlankOrQuote(plain.front()) && !IsBlankOrQuote(plain.back()));
  Require(UnquoteText(plain) == plain);

  const bool quoted = IsQuotedText(view);
  Require(IsQuotedText(u" \t" + text + u"\r\n ") == quoted);
  Require(IsQuotedText(u"\"" + text + u"\""));
  if (quoted) Require(view.find(u'"') != view.rfind(u'"'));
  return 0;
}

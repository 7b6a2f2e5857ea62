/*
 * Detects and strips quotation marks around UTF-16 text. Both functions work on views without
 * allocating, so the view returned by UnquoteText is valid only as long as the caller's text.
 */
#include <tgbgui/quoted_text.h>

namespace {

// The classic locale's white space.
bool IsSpace(char16_t c) noexcept { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Narrower than IsSpace: tabs and line breaks are not stripped by UnquoteText.
bool IsBlankOrQuote(char16_t c) noexcept { return c == u' ' || c == u'"'; }

}  // namespace

bool IsQuotedText(std::u16string_view text) noexcept {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  // The size test stops a lone quote from serving as both ends.
  return text.size() > 1 && text.front() == u'"' && text.back() == u'"';
}

// Strips any mix of spaces and quotes from both ends, paired or not, and keeps inner ones.
std::u16string_view UnquoteText(std::u16string_view text) noexcept {
  while (!text.empty() && IsBlankOrQuote(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrQuote(text.back())) text.remove_suffix(1);
  return text;
}

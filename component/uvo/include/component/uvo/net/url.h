#pragma once
// Splits a URL into its parts without copying, decoding or normalising anything, and composes a
// parsed URL back into text. Both refuse inconsistent forms with UrlSyntaxError.

#include <component/uvo/types/basic_string.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace uvo::network {

class UrlSyntaxError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A range of characters inside the parsed text; empty when begin equals end.
template <class CharT>
struct CharRange {
  const CharT* begin = nullptr;
  const CharT* end = nullptr;

  bool empty() const noexcept { return begin == end; }
  std::basic_string_view<CharT> view() const noexcept {
    return empty() ? std::basic_string_view<CharT>{} : std::basic_string_view<CharT>(begin, static_cast<std::size_t>(end - begin));
  }
};

// Views into the caller's text: valid only while that text lives unchanged.
template <class CharT>
struct BasicUrlParts {
  CharRange<CharT> scheme;
  CharRange<CharT> user;
  CharRange<CharT> password;
  CharRange<CharT> host;  // an IPv6 literal keeps its brackets
  CharRange<CharT> port;
  CharRange<CharT> path;  // without the leading "/"
  CharRange<CharT> query;
  CharRange<CharT> fragment;
  bool userEmpty = false;
  bool passwordEmpty = false;
  bool queryEmpty = false;
  bool fragmentEmpty = false;

  void Reset() noexcept { *this = BasicUrlParts{}; }
};

using UrlParts = BasicUrlParts<char>;
using WideUrlParts = BasicUrlParts<char16_t>;
// The composer's name for a parsed UTF-16 URL.
using Url = WideUrlParts;

// The string forms reset the record and accept an empty text; the range forms fill the record as
// the caller prepared it and refuse an empty range. Throw UrlSyntaxError.
void ParseUrl(std::string_view text, UrlParts& parts);
void ParseUrl(std::u16string_view text, WideUrlParts& parts);
void ParseUrl(CharRange<char> text, UrlParts& parts);
void ParseUrl(CharRange<char16_t> text, WideUrlParts& parts);

// The separate steps: user information, and host with port, of one authority.
void ParseUserInfo(CharRange<char> text, UrlParts& parts);
void ParseUserInfo(CharRange<char16_t> text, WideUrlParts& parts);
void ParseHostAndPort(CharRange<char> text, UrlParts& parts);
void ParseHostAndPort(CharRange<char16_t> text, WideUrlParts& parts);

// The canonical text of a parsed URL. Throws UrlSyntaxError.
types::u16string_t ComposeUrl(const Url& url);

}  // namespace uvo::network

/*
 * Splits URL text of either character width into scheme, user information, host, port, path, query
 * and fragment, without decoding escapes. The entry points lead to shared templates: a "url:"
 * prefix is dropped, the first delimiters decide where the scheme ends, and the rest goes through
 * the authority step and then the tail step, or straight to the tail. The steps share one parts
 * object, and later checks read what earlier steps stored there. A syntax error is thrown as
 * UrlSyntaxError, by which time some parts may already be filled.
 */
#include <component/uvo/net/url.h>
#include <component/uvo/text/ascii.h>

#include <string_view>

namespace uvo::network {
namespace {

template <class CharT>
using Range = CharRange<CharT>;

constexpr char kNoAuthority[] = "No authority information or path present after URL scheme";
constexpr char kPasswordWithoutUser[] = "URL string can not contain password without a user name";
constexpr char kUnclosedIpv6[] = "Host name is specified the IPv6 address, which is not closed by ']'";
constexpr char kNoPortAfterColon[] = "If URL without scheme contains a colon after host it must contain a port after colon";
constexpr char kPortWithoutHost[] = "URL string can not contain port without a host name or address";
constexpr char kUserWithoutHost[] = "URL string con not contain user information without a host name or address";

template <class CharT>
bool IsOneOf(CharT c, std::string_view set) noexcept {
  for (char s : set) {
    if (c == static_cast<CharT>(s)) return true;
  }
  return false;
}

template <class CharT>
const CharT* FindFirstOf(const CharT* begin, const CharT* end, std::string_view set) noexcept {
  while (begin != end && !IsOneOf(*begin, set)) ++begin;
  return begin;
}

template <class CharT>
const CharT* Find(const CharT* begin, const CharT* end, char c) noexcept {
  while (begin != end && *begin != static_cast<CharT>(c)) ++begin;
  return begin;
}

template <class CharT>
bool IsAsciiLetter(CharT c) noexcept {
  return (c >= CharT('a') && c <= CharT('z')) || (c >= CharT('A') && c <= CharT('Z'));
}

template <class CharT>
bool IsDigit(CharT c) noexcept {
  return c >= CharT('0') && c <= CharT('9');
}

template <class CharT>
bool StartsWithNoCase(const CharT* begin, const CharT* end, std::string_view pattern) noexcept {
  return text::StartsWithAsciiNoCase(std::basic_string_view<CharT>(begin, static_cast<std::size_t>(end - begin)), pattern);
}

template <class CharT>
bool IsSchemeName(const CharT* begin, const CharT* end) noexcept {
  if (begin == end || !IsAsciiLetter(*begin)) return false;
  for (const CharT* c = begin + 1; c != end; ++c) {
    if (!IsAsciiLetter(*c) && !IsDigit(*c) && !IsOneOf(*c, "+-.")) return false;
  }
  return true;
}

template <class CharT>
bool AllDigits(const CharT* begin, const CharT* end) noexcept {
  for (; begin != end; ++begin) {
    if (!IsDigit(*begin)) return false;
  }
  return true;
}

// Expects text with the authority and its slash already removed. A delimiter with nothing after it
// sets the matching empty flag, so "p?" differs from "p".
template <class CharT>
void ParseTail(const CharT* begin, const CharT* end, BasicUrlParts<CharT>& parts) {
  if (begin == end) return;
  const CharT* question = Find(begin, end, '?');
  const CharT* hash = Find(begin, end, '#');
  // A '?' behind the '#' belongs to the fragment: in "a#b?c" the hash is at 1 and the question
  // mark at 3, giving path "a", fragment "b?c" and no query.
  const CharT* pathEnd = question < hash ? question : hash;
  parts.path = {begin, pathEnd};
  if (question < hash) {
    parts.query = {question + 1, hash};
    if (parts.query.empty()) parts.queryEmpty = true;
  }
  if (hash != end) {
    parts.fragment = {hash + 1, end};
    if (parts.fragment.empty()) parts.fragmentEmpty = true;
  }
}

template <class CharT>
void UserInfo(Range<CharT> text, BasicUrlParts<CharT>& parts) {
  // Only the first colon separates, so "u:a:b" gives user "u" and password "a:b".
  const CharT* colon = Find(text.begin, text.end, ':');
  parts.user = {text.begin, colon};
  if (parts.user.empty()) parts.userEmpty = true;
  if (colon != text.end) {
    parts.password = {colon + 1, text.end};
    if (parts.password.empty()) parts.passwordEmpty = true;
  }
  // A lone ":" passes with both empty flags set; ":p" is refused.
  if (parts.user.empty() && !parts.password.empty()) throw UrlSyntaxError(kPasswordWithoutUser);
}

template <class CharT>
void HostAndPort(Range<CharT> text, BasicUrlParts<CharT>& parts) {
  if (text.empty()) return;
  const CharT* colon = nullptr;
  if (*text.begin == CharT('[')) {
    const CharT* close = Find(text.begin, text.end, ']');
    if (close == text.end) throw UrlSyntaxError(kUnclosedIpv6);
    // The brackets stay part of the host, and the port colon is searched for behind them:
    // "[::1]:80" gives host "[::1]" and port "80".
    parts.host = {text.begin, close + 1};
    colon = Find(close + 1, text.end, ':');
  } else {
    colon = Find(text.begin, text.end, ':');
    parts.host = {text.begin, colon};
  }
  if (colon != text.end) {
    parts.port = {colon + 1, text.end};
    if (parts.port.empty() && parts.scheme.empty()) throw UrlSyntaxError(kNoPortAfterColon);
  }
  if (parts.host.empty() && !parts.port.empty()) throw UrlSyntaxError(kPortWithoutHost);
}

template <class CharT>
void ParseAuthorityAndTail(const CharT* begin, const CharT* end, BasicUrlParts<CharT>& parts) {
  // Bounding the authority first keeps an '@' or ':' in the path, query or fragment from being
  // read as user information or a port.
  const CharT* stop = FindFirstOf(begin, end, "/?#");
  const CharT* hostBegin = begin;
  for (const CharT* at = Find(begin, stop, '@'); at != stop; at = Find(at + 1, stop, '@')) {
    UserInfo(Range<CharT>{hostBegin, at}, parts);
    hostBegin = at + 1;
  }
  HostAndPort(Range<CharT>{hostBegin, stop}, parts);
  if (stop != end && *stop == CharT('/')) ++stop;
  if (parts.host.empty() && !parts.user.empty()) throw UrlSyntaxError(kUserWithoutHost);
  ParseTail(stop, end, parts);
}

template <class CharT>
void ParseBody(const CharT* begin, const CharT* end, BasicUrlParts<CharT>& parts) {
  // Handled ahead of the delimiter search so that the '@' stays in the path: "mailto:a@b" gives
  // scheme "mailto" and path "a@b".
  if (StartsWithNoCase(begin, end, "mailto:")) {
    parts.scheme = {begin, begin + 6};
    ParseTail(begin + 7, end, parts);
    return;
  }
  const CharT* authority = begin;
  const CharT* first = FindFirstOf(begin, end, ":?/@#");
  if (first != end && *first == CharT(':')) {
    // The length test comes first because the next two characters are read directly.
    if (end - first >= 3 && first[1] == CharT('/') && first[2] == CharT('/')) {
      parts.scheme = {begin, first};
      authority = first + 3;
    } else {
      const CharT* next = FindFirstOf(first + 1, end, ":?/@#");
      // Without "//" a colon is ambiguous. "host:80/x" has only digits up to the slash and is host
      // and port; "user:pw@host" stops at '@' and is user information; "news:abc" is neither, so
      // "news" becomes the scheme and "abc" the path.
      const bool hostAndPort = (next == end || *next == CharT('/')) && AllDigits(first + 1, next);
      if (!hostAndPort && (next == end || *next != CharT('@')) && IsSchemeName(begin, first)) {
        parts.scheme = {begin, first};
        ParseTail(first + 1, end, parts);
        return;
      }
    }
  }
  if (authority == end) throw UrlSyntaxError(kNoAuthority);
  ParseAuthorityAndTail(authority, end, parts);
}

template <class CharT>
void ParseRange(Range<CharT> text, BasicUrlParts<CharT>& parts) {
  const CharT* begin = text.begin;
  if (StartsWithNoCase(text.begin, text.end, "url:")) {
    begin += 4;
    // A bare "url:" is accepted and leaves the parts untouched.
    if (begin == text.end) return;
  }
  ParseBody(begin, text.end, parts);
}

template <class CharT>
void ParseString(std::basic_string_view<CharT> text, BasicUrlParts<CharT>& parts) {
  // Clearing happens before the empty test, so empty text yields empty parts and no error.
  parts.Reset();
  if (text.empty()) return;
  ParseRange(Range<CharT>{text.data(), text.data() + text.size()}, parts);
}

}  // namespace

void ParseUrl(std::string_view text, UrlParts& parts) { ParseString(text, parts); }
void ParseUrl(std::u16string_view text, WideUrlParts& parts) { ParseString(text, parts); }
// The range overloads do not reset the parts. Callers must pass cleared ones, or old values remain
// and can influence the checks.
void ParseUrl(CharRange<char> text, UrlParts& parts) { ParseRange(text, parts); }
void ParseUrl(CharRange<char16_t> text, WideUrlParts& parts) { ParseRange(text, parts); }

void ParseUserInfo(CharRange<char> text, UrlParts& parts) { UserInfo(text, parts); }
void ParseUserInfo(CharRange<char16_t> text, WideUrlParts& parts) { UserInfo(text, parts); }
// Whether "host:" is accepted depends on the scheme already present in the parts.
void ParseHostAndPort(CharRange<char> text, UrlParts& parts) { HostAndPort(text, parts); }
void ParseHostAndPort(CharRange<char16_t> text, WideUrlParts& parts) { HostAndPort(text, parts); }

}  // namespace uvo::network

/*
 * Joins the parts of a Url into UTF-16 text, appending them as they are, without escaping. It
 * first finds out whether anything follows the authority, then checks the parts that depend on a
 * user or host, and finally appends authority, path, query and fragment in that order.
 * Contradictory parts raise UrlSyntaxError. The empty flags keep a bare delimiter such as '?' or
 * '@' in the result.
 */
#include <component/uvo/net/url.h>
#include <component/uvo/text/ascii.h>

#include <string_view>

namespace uvo::network {
namespace {

constexpr char kPasswordWithoutLogin[] = "URL string can not contain password without a user name";
constexpr char kPortWithoutHost[] = "URL string can not contain port without a host name or address";
constexpr char kLoginWithoutHost[] = "URL string can not contain user information without host information";
constexpr char kNothingAfterScheme[] = "URL scheme must be followed by authority or path, witch are both absent";
constexpr char kLoginFlag[] = "URL login information is not consistent, empty login flag is set with non-empty login";
constexpr char kPasswordFlag[] =
    "URL password information is not consistent, empty password flag is set with non-empty password";
constexpr char kQueryFlag[] = "URL query information is not consistent, empty query flag is set with non-empty query";
constexpr char kFragmentFlag[] =
    "URL fragment information is not consistent, empty fragment flag is set with non-empty fragment";

bool EqualsNoCase(std::u16string_view text, std::string_view lower) noexcept {
  return text::EqualsAsciiNoCase(text, lower);
}

// Whether anything follows the authority; refuses a flag that contradicts its part.
bool HasRest(const Url& url) {
  // Returns at the first part found, so flags behind it go unchecked here. A path with an
  // inconsistent query flag passes, and ComposeUrl refuses it when it reaches the query.
  if (!url.path.empty()) return true;
  if (!url.query.empty()) {
    if (url.queryEmpty) throw UrlSyntaxError(kQueryFlag);
    return true;
  }
  if (url.queryEmpty) return true;
  if (!url.fragment.empty()) {
    if (url.fragmentEmpty) throw UrlSyntaxError(kFragmentFlag);
    return true;
  }
  return url.fragmentEmpty;
}

// Called only with a non-empty host.
void AppendAuthority(const Url& url, types::u16string_t& text) {
  if (!url.user.empty()) {
    if (url.userEmpty) throw UrlSyntaxError(kLoginFlag);
    text += url.user.view();
    if (!url.password.empty() && url.passwordEmpty) throw UrlSyntaxError(kPasswordFlag);
    // User "u" with the empty password flag gives "u:@", without it "u@".
    if (!url.password.empty() || url.passwordEmpty) {
      text += u':';
      text += url.password.view();
    }
    text += u'@';
  } else if (url.userEmpty) {
    text += u'@';
  }
  const std::u16string_view host = url.host.view();
  // A colon inside the host means an IPv6 address: "::1" becomes "[::1]", while an already
  // bracketed host is left alone. The find also guarantees that front() has a character to read.
  if (host.find(u':') != std::u16string_view::npos && host.front() != u'[') {
    text += u'[';
    text += host;
    text += u']';
  } else {
    text += host;
  }
  if (!url.port.empty()) {
    text += u':';
    text += url.port.view();
  }
}

}  // namespace

types::u16string_t ComposeUrl(const Url& url) {
  types::u16string_t text;
  const std::u16string_view scheme = url.scheme.view();
  if (!scheme.empty()) {
    text += scheme;
    text += u':';
  }
  const bool rest = HasRest(url);
  if (url.user.empty() && !url.password.empty()) throw UrlSyntaxError(kPasswordWithoutLogin);
  if (url.host.empty()) {
    if (!url.port.empty()) throw UrlSyntaxError(kPortWithoutHost);
    if (!url.user.empty()) throw UrlSyntaxError(kLoginWithoutHost);
    if (!rest) throw UrlSyntaxError(kNothingAfterScheme);
    if (EqualsNoCase(scheme, "file")) text += u"//";
  } else {
    if (!scheme.empty()) text += u"//";
    AppendAuthority(url, text);
  }
  if (rest) {
    // Paths are held without their leading slash, so it is put back here. A mailto path is an
    // address and takes none: "mailto:a@b".
    if (!EqualsNoCase(scheme, "mailto")) text += u'/';
    text += url.path.view();
    if (!url.query.empty() && url.queryEmpty) throw UrlSyntaxError(kQueryFlag);
    if (!url.query.empty() || url.queryEmpty) {
      text += u'?';
      text += url.query.view();
    }
    if (!url.fragment.empty() && url.fragmentEmpty) throw UrlSyntaxError(kFragmentFlag);
    if (!url.fragment.empty() || url.fragmentEmpty) {
      text += u'#';
      text += url.fragment.view();
    }
  }
  return text;
}

}  // namespace uvo::network

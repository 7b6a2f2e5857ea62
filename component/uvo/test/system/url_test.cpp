#include <component/uvo/net/url.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

namespace net = uvo::network;

std::u16string Widened(std::string_view narrow) { return std::u16string(narrow.begin(), narrow.end()); }

template <class CharT>
std::string Narrowed(std::basic_string_view<CharT> text) {
  return std::string(text.begin(), text.end());
}

// Every part and flag in one line, so that a table row shows the whole record:
// scheme|user|password|host|port|path|query|fragment and the flags set (U, P, Q, F).
template <class CharT>
std::string Describe(const net::BasicUrlParts<CharT>& p) {
  std::string text;
  for (const auto* range : {&p.scheme, &p.user, &p.password, &p.host, &p.port, &p.path, &p.query, &p.fragment}) {
    text += Narrowed(range->view());
    text += '|';
  }
  if (p.userEmpty) text += 'U';
  if (p.passwordEmpty) text += 'P';
  if (p.queryEmpty) text += 'Q';
  if (p.fragmentEmpty) text += 'F';
  return text;
}

// Every range lies inside the text (or is empty).
template <class CharT>
bool InsideText(const net::BasicUrlParts<CharT>& p, std::basic_string_view<CharT> text) {
  for (const auto* range : {&p.scheme, &p.user, &p.password, &p.host, &p.port, &p.path, &p.query, &p.fragment}) {
    if (range->empty()) continue;
    if (range->begin < text.data() || range->end > text.data() + text.size() || range->begin > range->end) return false;
  }
  return true;
}

struct ParseCase {
  std::string_view text;
  std::string_view parts;
};

const ParseCase kParsed[] = {
    {"https://user:secret@example.com:8443/a/b?x=1&y=2#top", "https|user|secret|example.com|8443|a/b|x=1&y=2|top|"},
    {"example.com:443", "|||example.com|443||||"},
    {"example.com:443/api", "|||example.com|443|api|||"},
    {"example.com", "|||example.com|||||"},
    {"host:abc", "host|||||abc|||"},
    {"urn:isbn:0451450523", "urn|||||isbn:0451450523|||"},
    {"http://host:", "http|||host|||||"},
    {"MailTo:Someone@Example.com?subject=hi", "MailTo|||||Someone@Example.com|subject=hi||"},
    {"mailto:", "mailto||||||||"},
    {"https://[::1]:8443/x", "https|||[::1]|8443|x|||"},
    {"[fe80::1%25eth0]", "|||[fe80::1%25eth0]|||||"},
    {"https://[::1]junk:80", "https|||[::1]|80||||"},
    {"http://host/p#frag?notquery", "http|||host||p||frag?notquery|"},
    {"http://host/p?#", "http|||host||p|||QF"},
    {"http://host?q", "http|||host|||q||"},
    {"http://host#", "http|||host|||||F"},
    {"file:///etc/hosts", "file|||||etc/hosts|||"},
    {"URL:http://host/p", "http|||host||p|||"},
    {"url:host:80", "|||host|80||||"},
    {"URL:", "||||||||"},
    {"http://@host", "http|||host|||||U"},
    {"http://user:@host", "http|user||host|||||P"},
    {"http://a:pw@b@host", "http|b|pw|host|||||"},
    {"user:pw@host:21", "|user|pw|host|21||||"},
    {"http://h/%41%2e/../Up?A=%20", "http|||h||%41%2e/../Up|A=%20||"},
    {"://host", "|||host|||||"},
    {"/path", "|||||path|||"},
};

template <class CharT>
void ExpectParsed(std::basic_string_view<CharT> text, std::string_view expected, std::string_view shown) {
  net::BasicUrlParts<CharT> parts;
  parts.userEmpty = true;  // the string forms start from a reset record
  ASSERT_NO_THROW(net::ParseUrl(text, parts)) << shown;
  EXPECT_EQ(Describe(parts), expected) << shown;
  EXPECT_TRUE(InsideText(parts, text)) << shown;
}

TEST(ParseUrl, SplitsEveryFormIntoItsPartsInBothWidths) {
  for (const ParseCase& c : kParsed) {
    ExpectParsed(c.text, c.parts, c.text);
    const std::u16string wide = Widened(c.text);
    ExpectParsed(std::u16string_view(wide), c.parts, c.text);
  }
}

struct ErrorCase {
  std::string_view text;
  std::string_view message;
};

constexpr std::string_view kNoAuthority = "No authority information or path present after URL scheme";
constexpr std::string_view kPasswordWithoutUser = "URL string can not contain password without a user name";
constexpr std::string_view kUnclosed = "Host name is specified the IPv6 address, which is not closed by ']'";
constexpr std::string_view kNoPort = "If URL without scheme contains a colon after host it must contain a port after colon";
constexpr std::string_view kPortWithoutHost = "URL string can not contain port without a host name or address";
constexpr std::string_view kUserWithoutHost =
    "URL string con not contain user information without a host name or address";

const ErrorCase kRefused[] = {
    {"http://", kNoAuthority},
    {"URL:http://", kNoAuthority},
    {"http://:pw@host", kPasswordWithoutUser},
    {"http://a:b@:c@host", kPasswordWithoutUser},
    {"https://[::1:8443/x", kUnclosed},
    {"[::1", kUnclosed},
    {"host:", kNoPort},
    {"[::1]:", kNoPort},
    {":80", kPortWithoutHost},
    {"http://:80/x", kPortWithoutHost},
    {"http://user@/x", kUserWithoutHost},
    {"user@", kUserWithoutHost},
};

template <class CharT>
void ExpectRefused(std::basic_string_view<CharT> text, std::string_view message, std::string_view shown) {
  net::BasicUrlParts<CharT> parts;
  try {
    net::ParseUrl(text, parts);
    ADD_FAILURE() << "accepted " << shown;
  } catch (const net::UrlSyntaxError& e) {
    EXPECT_EQ(std::string_view(e.what()), message) << shown;
  }
}

TEST(ParseUrl, RefusesInconsistentFormsWithTheirMessages) {
  for (const ErrorCase& c : kRefused) {
    ExpectRefused(c.text, c.message, c.text);
    const std::u16string wide = Widened(c.text);
    ExpectRefused(std::u16string_view(wide), c.message, c.text);
  }
}

TEST(ParseUrl, StringFormsResetTheRecordRangeFormsDoNot) {
  net::UrlParts parts;
  net::ParseUrl(std::string_view("http://a:b@host:1/p?q#f"), parts);
  net::ParseUrl(std::string_view(), parts);
  EXPECT_EQ(Describe(parts), "||||||||");

  // The range form keeps what the caller left in the record.
  const std::string scheme = "https";
  const std::string rest = "host";
  parts.Reset();
  parts.scheme = {scheme.data(), scheme.data() + scheme.size()};
  parts.queryEmpty = true;
  net::ParseUrl(net::CharRange<char>{rest.data(), rest.data() + rest.size()}, parts);
  EXPECT_EQ(Describe(parts), "https|||host|||||Q");

  // An empty range reaches the body and is refused there; "URL:" alone is not.
  const std::u16string prefix = u"uRl:";
  net::WideUrlParts wide;
  EXPECT_NO_THROW(net::ParseUrl(net::CharRange<char16_t>{prefix.data(), prefix.data() + prefix.size()}, wide));
  EXPECT_EQ(Describe(wide), "||||||||");
  try {
    net::ParseUrl(net::CharRange<char16_t>{}, wide);
    ADD_FAILURE() << "an empty range was accepted";
  } catch (const net::UrlSyntaxError& e) {
    EXPECT_EQ(std::string_view(e.what()), kNoAuthority);
  }
}

TEST(ParseUrl, SeparateStepsKeepTheRules) {
  const std::string info = "user:";
  net::UrlParts parts;
  net::ParseUserInfo({info.data(), info.data() + info.size()}, parts);
  EXPECT_EQ(Describe(parts), "|user|||||||P");

  // Without a scheme in the record an empty port is refused; with one it is not.
  const std::string hostPort = "host:";
  parts.Reset();
  EXPECT_THROW(net::ParseHostAndPort({hostPort.data(), hostPort.data() + hostPort.size()}, parts), net::UrlSyntaxError);
  const std::u16string scheme = u"ftp";
  const std::u16string wideHostPort = u"[::1]:21";
  net::WideUrlParts wide;
  wide.scheme = {scheme.data(), scheme.data() + scheme.size()};
  net::ParseHostAndPort({wideHostPort.data(), wideHostPort.data() + wideHostPort.size()}, wide);
  EXPECT_EQ(Describe(wide), "ftp|||[::1]|21||||");
}

// Only the letters of "mailto:" and "URL:" fold their case: a control character 32 below ":" is no colon.
TEST(ParseUrl, PrefixesFoldOnlyLetters) {
  net::UrlParts parts;
  const std::string control = std::string("mailto") + '\x1A' + "x@y";
  ASSERT_NO_THROW(net::ParseUrl(std::string_view(control), parts));
  EXPECT_TRUE(parts.scheme.empty());
  EXPECT_EQ(Narrowed(parts.user.view()), control.substr(0, 8));
}

// Parses the text, then composes it.
std::string Composed(std::string_view text) {
  const std::u16string wide = Widened(text);
  net::Url url;
  net::ParseUrl(std::u16string_view(wide), url);
  const uvo::types::u16string_t composed = net::ComposeUrl(url);
  return Narrowed(composed.view());
}

TEST(ComposeUrl, WritesTheCanonicalForm) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://example.com", "https://example.com"},
      {"https://user:secret@example.com:8443/a/b?x=1#top", "https://user:secret@example.com:8443/a/b?x=1#top"},
      {"URL:https://[::1]:8443/x", "https://[::1]:8443/x"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"MAILTO:a@b?subject=x", "MAILTO:a@b?subject=x"},
      {"file:///etc/hosts", "file:///etc/hosts"},
      {"FILE:///tmp", "FILE:///tmp"},
      {"http://host/p?", "http://host/p?"},
      {"http://host/p", "http://host/p"},
      {"http://host?#", "http://host/?#"},
      {"http://host#", "http://host/#"},
      {"http://user:@host/", "http://user:@host"},
      {"http://@host", "http://@host"},
      {"example.com:443/api", "example.com:443/api"},
      {"host:path", "host:/path"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Composed(text), expected) << text;
}

TEST(ComposeUrl, BracketsABareIpv6Host) {
  const std::u16string scheme = u"https";
  const std::u16string host = u"fe80::1";
  const std::u16string port = u"443";
  net::Url url;
  url.scheme = {scheme.data(), scheme.data() + scheme.size()};
  url.host = {host.data(), host.data() + host.size()};
  url.port = {port.data(), port.data() + port.size()};
  EXPECT_EQ(net::ComposeUrl(url).view(), u"https://[fe80::1]:443");
}

TEST(ComposeUrl, RefusesContradictingParts) {
  const std::u16string text = u"x";
  const net::CharRange<char16_t> x{text.data(), text.data() + 1};
  struct Case {
    const char* name;
    void (*fill)(net::Url&, net::CharRange<char16_t>);
    std::string_view message;
  };
  const Case cases[] = {
      {"nothing", [](net::Url&, net::CharRange<char16_t>) {},
       "URL scheme must be followed by authority or path, witch are both absent"},
      {"scheme only", [](net::Url& u, net::CharRange<char16_t> r) { u.scheme = r; },
       "URL scheme must be followed by authority or path, witch are both absent"},
      {"password without login",
       [](net::Url& u, net::CharRange<char16_t> r) {
         u.host = r;
         u.password = r;
       },
       "URL string can not contain password without a user name"},
      {"port without host", [](net::Url& u, net::CharRange<char16_t> r) { u.port = r; },
       "URL string can not contain port without a host name or address"},
      {"login without host",
       [](net::Url& u, net::CharRange<char16_t> r) {
         u.user = r;
         u.path = r;
       },
       "URL string can not contain user information without host information"},
      {"login flag",
       [](net::Url& u, net::CharRange<char16_t> r) {
         u.host = r;
         u.user = r;
         u.userEmpty = true;
       },
       "URL login information is not consistent, empty login flag is set with non-empty login"},
      {"password flag",
       [](net::Url& u, net::CharRange<char16_t> r) {
         u.host = r;
         u.user = r;
         u.password = r;
         u.passwordEmpty = true;
       },
       "URL password information is not consistent, empty password flag is set with non-empty password"},
      {"query flag",
       [](net::Url& u, net::CharRange<char16_t> r) {
         u.host = r;
         u.query = r;
         u.queryEmpty = true;
       },
       "URL query information is not consistent, empty query flag is set with non-empty query"},
      {"query flag behind a path",
       [](net::Url& u, net::CharRange<char16_t> r) {
         u.path = r;
         u.query = r;
         u.queryEmpty = true;
       },
       "URL query information is not consistent, empty query flag is set with non-empty query"},
      {"fragment flag",
       [](net::Url& u, net::CharRange<char16_t> r) {
         u.host = r;
         u.fragment = r;
         u.fragmentEmpty = true;
       },
       "URL fragment information is not consistent, empty fragment flag is set with non-empty fragment"},
      {"fragment flag behind a path",
       [](net::Url& u, net::CharRange<char16_t> r) {
         u.path = r;
         u.fragment = r;
         u.fragmentEmpty = true;
       },
       "URL fragment information is not consistent, empty fragment flag is set with non-empty fragment"},
  };
  for (const Case& c : cases) {
    net::Url url;
    c.fill(url, x);
    try {
      (void)net::ComposeUrl(url);
      ADD_FAILURE() << "composed " << c.name;
    } catch (const net::UrlSyntaxError& e) {
      EXPECT_EQ(std::string_view(e.what()), c.message) << c.name;
    }
  }
  // An empty text and "URL:" alone parse to an empty URL, which does not compose.
  EXPECT_THROW(Composed(""), net::UrlSyntaxError);
  EXPECT_THROW(Composed("URL:"), net::UrlSyntaxError);
}

}  // namespace

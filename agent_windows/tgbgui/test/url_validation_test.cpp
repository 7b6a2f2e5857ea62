/*
 * Checks the rules for URLs and host names from the bottom up: unquoting, the single expressions,
 * the script operator that judges a whole URL, and IsValidHostName. The operator and the host
 * check get their encoder through the service locator, where the fixture puts a recording test
 * encoder that can be told to answer, fail or be absent. Verdicts are compared together with the
 * traced lines, level 300 for refusals and 800 for the operator's entry, so the tracer has to be
 * cleared before each run that is counted.
 */
#include <tgbgui/url_validation.h>

#include <tgbgui/quoted_text.h>

#include <gui_runtime/root_trace.h>
#include <quindle/exports.h>

#include "plugin_services_fixture.h"
#include "root_fixture.h"
#include "support/test_services.h"
#include "test_host_name_encoder.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tgbgui::CRegex;
using tgbgui::test::TestHostNameEncoder;
using tgbgui::test::TestNode;

// For failure messages only: each UTF-16 unit outside ASCII becomes a question mark, so different
// texts can print alike.
std::string Narrow(std::u16string_view text) {
  std::string narrow;
  for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

TEST(QuotedText, TrimsQuotesAndBlanks) {
  struct Case {
    std::u16string_view text;
    bool quoted;
    std::u16string_view unquoted;
  };
  // A text counts as quoted only with a quote at both ends, so a lone quote does not, yet
  // unquoting still strips it. Unquoting removes any mix of spaces and quotes from the ends: "
  // ""x" "" comes down to x. A no-break space is not a blank.
  const Case cases[] = {
      {u"\"a\"", true, u"a"},
      // Only blanks and quotes go: other white space stops the unquoting.
      {u" \t\"a b\" \r\n", true, u"\t\"a b\" \r\n"},
      {u"\"\"", true, u""},
      {u"\"", false, u""},
      {u" \" ", false, u""},
      {u"a\"", false, u"a"},
      {u"\"a", false, u"a"},
      {u"\" \"\"x\" \"\"", true, u"x"},
      {u"\u00a0\"a\"", false, u"\u00a0\"a"},
      {u"", false, u""},
      {u"plain", false, u"plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsQuotedText(c.text), c.quoted) << Narrow(c.text);
    EXPECT_EQ(UnquoteText(c.text), c.unquoted) << Narrow(c.text);
  }
}

TEST(UrlExpressions, EachOnItsTexts) {
  namespace expressions = tgbgui::url_expressions;
  struct Case {
    const char* name;
    const CRegex& expression;
    std::u16string_view text;
    bool matches;
  };
  // The near misses mark the limits. An IPv4 part has no leading zero and ends at 255, and a
  // trailing line feed is refused. A host name needs a dot and a last label of at least two
  // letters, so a.bc passes while a.b and localhost do not. An empty text counts as all digits.
  const Case cases[] = {
      {"ipv4", expressions::IPv4(), u"0.0.0.0", true},
      {"ipv4", expressions::IPv4(), u"255.255.255.255", true},
      {"ipv4", expressions::IPv4(), u"199.250.9.10", true},
      {"ipv4", expressions::IPv4(), u"1.2.3", false},
      {"ipv4", expressions::IPv4(), u"256.1.1.1", false},
      {"ipv4", expressions::IPv4(), u"01.2.3.4", false},
      {"ipv4", expressions::IPv4(), u"1.2.3.4.5", false},
      {"ipv4", expressions::IPv4(), u"1.2.3.4\n", false},
      {"ipv4", expressions::IPv4(), u"\u0661.2.3.4", false},
      {"ipv6", expressions::IPv6(), u"::", true},
      {"ipv6", expressions::IPv6(), u"::1", true},
      {"ipv6", expressions::IPv6(), u"2001:DB8::1", true},
      {"ipv6", expressions::IPv6(), u"1:2:3:4:5:6:7:8", true},
      {"ipv6", expressions::IPv6(), u"1:2:3:4:5:6::8", true},
      {"ipv6", expressions::IPv6(), u"1:2:3:AbCd::7:8", true},
      {"ipv6", expressions::IPv6(), u"::1%eth0", true},
      {"ipv6", expressions::IPv6(), u"::%ETH0", true},
      {"ipv6", expressions::IPv6(), u"fe80::1%eth0", false},
      {"ipv6", expressions::IPv6(), u"1:2:3:4:5:6:7:8:9", false},
      {"ipv6", expressions::IPv6(), u"12345::", false},
      {"ipv6", expressions::IPv6(), u"::g", false},
      {"ipv6", expressions::IPv6(), u"[::1]", false},
      {"host", expressions::HostName(), u"www.example.com", true},
      {"host", expressions::HostName(), u"*.example.com", true},
      {"host", expressions::HostName(), u"a_b.example.com", true},
      {"host", expressions::HostName(), u"a.bc", true},
      {"host", expressions::HostName(), u"a.b", false},
      {"host", expressions::HostName(), u"localhost", false},
      {"host", expressions::HostName(), u"-a.example.com", false},
      {"host", expressions::HostName(), u"a-.example.com", false},
      {"host", expressions::HostName(), u"www.example.c0m", false},
      {"host", expressions::HostName(), u"WWW.EXAMPLE.COM", true},
      {"host", expressions::HostName(), u"b\u00fccher.example", false},
      {"digits", expressions::AllDigits(), u"", true},
      {"digits", expressions::AllDigits(), u"0123", true},
      {"digits", expressions::AllDigits(), u"12a", false},
      {"digits", expressions::AllDigits(), u"\uff11", false},
      {"numeric last", expressions::NumericLastLabel(), u"www.example.123", true},
      {"numeric last", expressions::NumericLastLabel(), u".1", true},
      {"numeric last", expressions::NumericLastLabel(), u"example.", false},
      {"numeric last", expressions::NumericLastLabel(), u"example.1a", false},
      {"numeric last", expressions::NumericLastLabel(), u"example.{1, }", false},
  };
  for (const Case& c : cases) {
    // An expression that failed to compile could pass the cases that expect no match, so validity
    // is checked first.
    ASSERT_TRUE(c.expression.IsValid()) << c.name << ": " << c.expression.ErrorText();
    EXPECT_EQ(c.expression.FullMatch(c.text), c.matches) << c.name << " on " << Narrow(c.text);
  }

  struct NarrowCase {
    std::string_view text;
    CRegex::Outcome outcome;
  };
  // Sixty letters and a character the expression refuses. It is a named string because the case
  // below only views it and is read later, in the loop.
  const std::string longFailing = std::string(60, 'a') + "_";
  // Encoded hosts are lower case and without a wildcard, and unlike the host expression above they
  // need no dot. Running into the match limit is an outcome of its own, not a plain mismatch.
  const NarrowCase encoded[] = {
      {"xn--bcher-kva.example", CRegex::Outcome::kMatch},
      {"localhost", CRegex::Outcome::kMatch},
      {"a-b.c-d.e", CRegex::Outcome::kMatch},
      {"a.", CRegex::Outcome::kNoMatch},
      {"*.example.com", CRegex::Outcome::kNoMatch},
      {"Example.com", CRegex::Outcome::kNoMatch},
      {"a--b", CRegex::Outcome::kNoMatch},
      // Fails at its last character after trying every split of the letters before it.
      {longFailing, CRegex::Outcome::kLimit},
  };
  for (const NarrowCase& c : encoded)
    EXPECT_EQ(expressions::EncodedHost().Match(c.text), c.outcome) << c.text;
}

// The loaded root with the plug-in's locator (tracer and encoder) and the loader's tracer.
class UrlValidationTest : public tgbgui::test::PluginServicesFixture<product::test::RootFixture> {
 protected:
  // The operator's answer on the URL: true, false, or empty when it left the result alone.
  cNodeValue Run(std::u16string_view url, bool execute = true, bool withArgument = true) {
    // The view need not end in a null character, so it is copied into a string first; that copy
    // lives until the node has been built.
    cNode* args[1] = {withArgument ? new TestNode(cNodeValue(std::u16string(url).c_str())) : nullptr};
    product::ui::NodeIsValidUrl node(args);
    // The operator clears the slot when it takes the node over, so the test must not delete the
    // argument itself.
    EXPECT_EQ(args[0], nullptr) << "the node takes its argument";
    cNodeValue result;
    node.Exec(result, nullptr, execute);
    return result;
  }
};

TEST_F(UrlValidationTest, UrlsByRule) {
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // c of "cher" would become part of \xBC.
  encoder_.SetAnswer("b\xC3\xBC" "cher.example", "xn--bcher-kva.example");
  struct Case {
    std::u16string_view url;
    bool valid;
    const char* line;  // the refusal line at 300, or null
  };
  // Schemes are case-sensitive. The web schemes want a name and ftp and ftps an address; without a
  // scheme the web rule applies and the line ends after its colon. Ports run from 1 to 65535, with
  // a plus sign or nothing after the colon accepted. 4294967377 is 2^32 + 81 and would pass as
  // port 81 if it were cut to 32 bits. Outer blanks and quotes are removed before any rule
  // applies.
  const Case cases[] = {
      {u"http://www.example.com:8080/path/page.html", true, nullptr},
      {u"HTTP://www.example.com", false, "Url validation failed, unknown scheme:HTTP"},
      {u"gopher://www.example.com", false, "Url validation failed, unknown scheme:gopher"},
      {u"www.example.com", true, nullptr},
      {u"wss://www.example.com/socket?x=1#y", true, nullptr},
      {u"192.168.1.1", false, "Url validation failed, ip address cannot be used as host with scheme:"},
      {u"http://192.168.1.1", false, "Url validation failed, ip address cannot be used as host with scheme:http"},
      {u"ftp://192.168.1.1", true, nullptr},
      {u"ftps://192.168.1.1:990", true, nullptr},
      {u"ftp://www.example.com", false, "Url validation failed, fqdn cannot be used as host with scheme:ftp"},
      {u"ftps://www.example.com", false, "Url validation failed, fqdn cannot be used as host with scheme:ftps"},
      {u"http://[::1]:80/", false, "Url validation failed, domain name is invalid:[::1]"},
      {u"[::1]", false, "Url validation failed, domain name is invalid:[::1]"},
      {u"http:///path", false, "Url validation failed, host is empty"},
      {u"  \"http://www.example.com:8080/path\"  ", true, nullptr},
      {u"\"HTTP://www.example.com\"", false, "Url validation failed, unknown scheme:HTTP"},
      {u" \"192.168.1.1\" ", false, "Url validation failed, ip address cannot be used as host with scheme:"},
      {u"\" ftp://www.example.com \"", false, "Url validation failed, fqdn cannot be used as host with scheme:ftp"},
      {u"http://www.example.com:0", false, "Url validation failed, port is invalid:0"},
      {u"http://www.example.com:65536", false, "Url validation failed, port is invalid:65536"},
      {u"http://www.example.com:-1", false, "Url validation failed, port is invalid:-1"},
      {u"http://www.example.com:4294967377", false, "Url validation failed, port is invalid:4294967377"},
      {u"http://www.example.com:8o", false, "Url validation failed, port is invalid:8o"},
      {u"http://www.example.com:1", true, nullptr},
      {u"http://www.example.com:65535", true, nullptr},
      {u"http://www.example.com:+80", true, nullptr},
      {u"http://www.example.com:", true, nullptr},
      {u"http://12345", false, "Url validation failed, domain name is invalid:12345"},
      {u"http://www.example.123", false, "Url validation failed, domain name is invalid:www.example.123"},
      {u"http://www.example.com.", false, "Url validation failed, domain name is invalid:www.example.com."},
      {u"http://*.example.com", true, nullptr},
      {u"http://localhost/", true, nullptr},
      {u"http://b\u00fccher.example", true, nullptr},
      {u"http://\u2603.example", false, "Url validation failed, domain name is invalid:\xE2\x98\x83.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.url));
    // Leaves only this URL's lines for the checks below.
    tracer_.Clear();
    const cNodeValue result = Run(c.url);
    // The answer has to be a number of the kind made from an unsigned 1, not merely something that
    // converts to true or false.
    EXPECT_EQ(result.GetKind(), cNodeValue(1u).GetKind());
    EXPECT_EQ(result.ToBool(), c.valid);
    EXPECT_EQ(LinesAt(800), std::vector<std::string>{"product::ui::NodeIsValidUrl::Exec"});
    const std::vector<std::string> refusals = LinesAt(300);
    if (c.line == nullptr) {
      EXPECT_TRUE(refusals.empty()) << testing::PrintToString(refusals);
    } else {
      // Searches for the expected line, so other lines at the same level do not fail the case.
      EXPECT_NE(std::find(refusals.begin(), refusals.end(), c.line), refusals.end()) << testing::PrintToString(refusals);
    }
  }
}

TEST_F(UrlValidationTest, FailuresOnTheWay) {
  // A syntax error refuses through the exception boundary.
  tracer_.Clear();
  EXPECT_FALSE(Run(u"http://").ToBool());
  ASSERT_EQ(LinesAt(300).size(), 1u);
  EXPECT_EQ(LinesAt(300)[0].rfind("gui\t", 0), 0u);

  // Without the argument or the execute flag the result is not touched.
  for (bool withArgument : {false, true}) {
    // Each round lacks exactly one thing: first the argument with execute set, then execute with
    // the argument present.
    const bool execute = !withArgument;
    cNode* args[1] = {withArgument ? new TestNode(cNodeValue("www.example.com")) : nullptr};
    product::ui::NodeIsValidUrl node(args);
    // A text the operator would not produce, so any write to the result shows.
    cNodeValue result("kept");
    tracer_.Clear();
    node.Exec(result, nullptr, execute);
    EXPECT_STREQ(result.GetText(), "kept");
    EXPECT_EQ(LinesAt(800).size(), 1u);
    EXPECT_EQ(LinesAt(300).size(), 1u) << "the failed check";
    EXPECT_FALSE(node.Query());
  }

  // An encoder that fails, and none at all.
  encoder_.SetFailure(uvo::eInvalidArgument);
  // The same URL passes two lines further down, so the refusal comes from the encoder's failure
  // alone.
  EXPECT_FALSE(Run(u"http://www.example.com").ToBool());
  encoder_.SetFailure(uvo::sOk);
  EXPECT_TRUE(Run(u"http://www.example.com").ToBool());
  // Done last, since nothing in this test puts the encoder back.
  locator_.Remove(tovrin::IHostNameEncoder::Iid);
  EXPECT_FALSE(Run(u"http://www.example.com").ToBool());
}

TEST_F(UrlValidationTest, HostNames) {
  encoder_.SetAnswer("b\xC3\xBC" "cher.example", "xn--bcher-kva.example");
  // Only the host part of the answer counts, read past its "URL:" prefix.
  encoder_.SetAnswer("weird", "URL:http://user@xn--weird:1/");
  struct Case {
    std::u16string_view host;
    bool valid;
  };
  // The host "weird" is judged by xn--weird, the part between the @ and the port in the encoder's
  // answer. LOCALHOST is refused although the host expression ignores case: it has no dot, and the
  // expression for encoded hosts takes lower case only.
  const Case cases[] = {
      {u"www.example.com", true},   {u"*.example.com", true},    {u"localhost", true},
      {u"b\u00fccher.example", true}, {u"weird", true}, {u"12345", false},
      {u"host.123", false},         {u"example.com.", false},    {u"", false},
      {u"a,b.example.com", false},  {u"a?b.example.com", false}, {u"a^b.example.com", false},
      {u"-a.example.com", false},   {u"LOCALHOST", false},       {u"\u2603.example", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidHostName(c.host), c.valid) << Narrow(c.host);

  // The encoder hears the host in UTF-8 with "*" and mode 2, even where the plain expression
  // would have done.
  const TestHostNameEncoder::Call& first = encoder_.Calls().front();
  EXPECT_EQ(first.host, "www.example.com");
  EXPECT_EQ(first.extra, "*");
  EXPECT_EQ(first.mode, 2u);
  // Index 3 is the fourth host in the table: each of the three before it made exactly one call.
  EXPECT_EQ(encoder_.Calls()[3].host, "b\xC3\xBC" "cher.example");
  EXPECT_EQ(encoder_.RefCount(), 1) << "every reference given back";

  // A refused host name is traced through the exception boundary.
  tracer_.Clear();
  encoder_.SetFailure(uvo::eInvalidArgument);
  EXPECT_FALSE(IsValidHostName(u"www.example.com"));
  ASSERT_EQ(LinesAt(300).size(), 1u);
  EXPECT_EQ(LinesAt(300)[0].rfind("gui\t", 0), 0u);
  encoder_.SetFailure(uvo::sOk);
  locator_.Remove(tovrin::IHostNameEncoder::Iid);
  EXPECT_FALSE(IsValidHostName(u"www.example.com"));
  // With no locator at all the answer is still a plain false. This step comes last because the
  // property is not restored here.
  RootSystem().SetPropPtr(quindle::kPropServiceLocator, nullptr);
  EXPECT_FALSE(IsValidHostName(u"www.example.com"));
}

// The host's own encoder from tovrin.so.
TEST_F(UrlValidationTest, HostNamesThroughTheHostsEncoder) {
  // No answer is set on the test encoder here, and it refuses hosts outside ASCII, so the first
  // host below can pass only through the module's encoder.
  const tgbgui::test::HostModuleEncoder encoder(TOVRIN_MODULE_FILE, locator_);
  // Stops here if the module did not load, as the results below would then say nothing about it.
  ASSERT_TRUE(encoder);
  EXPECT_TRUE(IsValidHostName(u"b\u00fccher.example"));
  EXPECT_TRUE(IsValidHostName(u"*.example.com"));
  EXPECT_TRUE(IsValidHostName(u"localhost"));
  EXPECT_FALSE(IsValidHostName(u"\u2603.example"));
}

}  // namespace

// URL normalisation, URL mask checks, host extraction and "adjustUrl": what reaches the encoder,
// what is written back into the argument, and the failures that leave it alone.
#include <ui_common/node_adjust_url.h>
#include <ui_common/url_nodes.h>

#include <component/uvo/net/url.h>
#include <component/uvo/rtl/error_handling/exceptions.h>

#include "script_node_fixture.h"

#include <cstring>
#include <string>

namespace product::ui {
namespace {

using tgbgui::test::TestHostNameEncoder;
using tgbgui::test::TestNode;

// Runs a node over test arguments that record how often they are read and what is stored into
// them. The tests compare these records with the calls seen by the encoder and with the trace
// lines, because most of a node's effect lies outside its result.
class UrlNodesTest : public test::ScriptNodeFixture {
 protected:
  // One run of a node over test arguments, kept for inspection.
  template <class Node, std::size_t N>
  struct RunOf {
    Args<N> args;
    std::unique_ptr<Node> node;
    cNodeValue result;
  };

  // The result starts as the text "before", so a node that leaves it alone can be told from one
  // that writes false or 0. The extra values go to the node's constructor after the arguments.
  template <class Node, std::size_t N, class... Extra>
  RunOf<Node, N> Run(const std::array<const cNodeValue*, N>& values, bool execute, Extra... extra) {
    RunOf<Node, N> run;
    run.args = MakeArgs<N>(values);
    run.node = std::make_unique<Node>(run.args.nodes.data(), extra...);
    run.result = cNodeValue("before");
    run.node->Exec(run.result, &context_, execute);
    return run;
  }

  // The texts stored into an argument, in UTF-8.
  static std::vector<std::string> Stored(const TestNode* node) {
    std::vector<std::string> texts;
    for (const cNodeValue& value : node->Stored()) {
      std::string text;
      texts.push_back(value.ToString(text));
    }
    return texts;
  }

  cNodeContext context_;
};

TEST_F(UrlNodesTest, NormalizeUrl) {
  // The literal is split after \xBC because the "c" that follows is a hex digit and would be read
  // as part of the escape. Two answers are needed, as a URL reaches the encoder whole while a mask
  // is only the host text.
  encoder_.SetAnswer("http://b\xC3\xBC" "cher.example/x", "http://xn--bcher-kva.example/x");
  encoder_.SetAnswer("b\xC3\xBC" "cher.example", "xn--bcher-kva.example");
  struct Case {
    const char* what;
    bool mask;
    const char* condition;  // "" is false
    const char16_t* entered;
    std::string toEncoder;  // empty: not called
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      {"changed", false, "1", u"http://b\u00fccher.example/x", "http://b\xC3\xBC" "cher.example/x",
       {"http://xn--bcher-kva.example/x"}},
      {"false condition", false, "", u"http://b\u00fccher.example/x", "http://b\xC3\xBC" "cher.example/x", {}},
      {"unchanged", false, "1", u"http://example.com/", "http://example.com/", {}},
      {"quotes and blanks trimmed", false, "1", u" \t'\"http://example.com/\"' ", "http://example.com/",
       {"http://example.com/"}},
      {"mask", true, "1", u"  b\u00fccher.example", "b\xC3\xBC" "cher.example", {"xn--bcher-kva.example"}},
      {"refused", false, "1", u"http://\u2603/", "http://\xE2\x98\x83/", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    encoder_.ClearCalls();
    tracer_.Clear();
    const cNodeValue condition = Text(c.condition), url = Text(c.entered);
    auto run = Run<cNodeNormalizeUrl, 2>({&condition, &url}, true, c.mask);
    EXPECT_EQ(run.result.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(run.result.ToInt64(), 1);
    // An assertion that stops the test, because the next line takes element 0 of the calls.
    ASSERT_EQ(encoder_.Calls().size(), 1u);
    const TestHostNameEncoder::Call& call = encoder_.Calls()[0];
    EXPECT_EQ(call.host, c.toEncoder);
    EXPECT_EQ(call.url, !c.mask);
    EXPECT_EQ(call.mode, c.mask ? 1u : 2u);
    EXPECT_EQ(call.extra, "");
    EXPECT_EQ(Stored(run.args.tests[1]), c.stored);
    // The condition is read only when there is something to write.
    EXPECT_EQ(run.args.tests[0]->Runs(), c.stored.empty() && std::strcmp(c.what, "false condition") != 0 ? 0 : 1);
  }
  // The tracer is cleared at the start of each pass, so these lines belong to the last row alone.
  // The refused row has to stay last.
  EXPECT_EQ(LinesAt(300).size(), 1u) << "the refusal, through the exception boundary";
  EXPECT_EQ(LinesAt(300)[0].rfind("gui\t", 0), 0u);
  EXPECT_EQ(LinesAt(800), std::vector<std::string>{"product::ui::cNodeNormalizeUrl::Exec"});

  // Without the flag or an argument nothing is read, and the answer is still 1.
  const cNodeValue yes = Text("1"), url = Text(u"http://b\u00fccher.example/x");
  encoder_.ClearCalls();
  struct Idle {
    const cNodeValue* condition;
    const cNodeValue* url;
    bool execute;
  };
  // Each run lacks exactly one thing: the execute flag, the condition or the URL. The calls were
  // cleared above, so the check after the loop covers these three runs only.
  for (const Idle& idle : {Idle{&yes, &url, false}, Idle{nullptr, &url, true}, Idle{&yes, nullptr, true}}) {
    const auto run = Run<cNodeNormalizeUrl, 2>({idle.condition, idle.url}, idle.execute, false);
    EXPECT_EQ(run.result.ToInt64(), 1);
  }
  EXPECT_TRUE(encoder_.Calls().empty());

  // No encoder at all: traced, nothing written.
  locator_.Remove(tovrin::IHostNameEncoder::Iid);
  tracer_.Clear();
  auto run = Run<cNodeNormalizeUrl, 2>({&yes, &url}, true, false);
  EXPECT_EQ(run.result.ToInt64(), 1);
  EXPECT_TRUE(run.args.tests[1]->Stored().empty());
  EXPECT_EQ(LinesAt(300).size(), 1u);
}

TEST_F(UrlNodesTest, UrlMasks) {
  struct Case {
    const char16_t* mask;
    bool valid;
    const char* note;  // the level-800 line after the entry line, or null
  };
  // For a full URL the host is what counts, so the port and path do no harm. The prefix length is
  // taken with two digits here: "/08" passes and "/8" does not, and "/33" is above the 32 bits of
  // an address.
  const Case cases[] = {
      {u"*.a.com", true, " Valid domain detected"},
      {u"www.example.com", true, " Valid domain detected"},
      {u"http://www.example.com:8080/path", true, " Valid domain detected"},
      {u"localhost", true, " Valid domain detected"},
      {u"10.0.0.1", true, " Valid ipv4 detected"},
      {u"10.0.0.0/08", true, " Valid ipv4 subnet detected"},
      {u"010.000.000.000/32", true, " Valid ipv4 subnet detected"},
      {u"10.0.0.0/8", false, nullptr},
      {u"10.0.0.0/33", false, nullptr},
      {u"-a.com", false, nullptr},
      {u"a_b.com", false, nullptr},
      {u"http://[::1]/", false, nullptr},
  };
  for (const Case& c : cases) {
    tracer_.Clear();
    const cNodeValue mask = Text(c.mask);
    // Runs without the execute flag and still expects an answer, so the check does not depend on
    // that flag.
    auto run = Run<cNodeIsValidUrlMask, 1>({&mask}, false);
    EXPECT_EQ(run.result.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(run.result.ToBool(), c.valid);
    std::vector<std::string> expected{"product::ui::cNodeIsValidUrlMask::Exec"};
    if (c.note != nullptr) expected.push_back(c.note);
    // The whole list is compared: a refused mask must leave the entry line alone, with no note
    // after it.
    EXPECT_EQ(LinesAt(800), expected);
    // A mask that is merely invalid is an ordinary answer and is not traced as an error, unlike
    // the inputs below.
    EXPECT_TRUE(LinesAt(300).empty());
  }

  // An empty text, no argument, a text the parser refuses and a refusing encoder: false, traced.
  const cNodeValue empty = Text(""), broken = Text("http://");
  // The cast gives the null entry the same type as its neighbours. With a bare nullptr the element
  // type of the braced list could not be deduced.
  for (const cNodeValue* value : {&empty, static_cast<const cNodeValue*>(nullptr), &broken}) {
    tracer_.Clear();
    const auto run = Run<cNodeIsValidUrlMask, 1>({value}, true);
    EXPECT_FALSE(run.result.ToBool());
    ASSERT_EQ(LinesAt(300).size(), 1u);
    EXPECT_EQ(LinesAt(300)[0].rfind("gui\t", 0), 0u);
  }
  // "example.com" has a valid form, so the false answer comes from the encoder's failure. The
  // failure is set last, so the cases above run with a working encoder.
  encoder_.SetFailure(uvo::eInvalidArgument);
  const cNodeValue domain = Text("example.com");
  const auto refused = Run<cNodeIsValidUrlMask, 1>({&domain}, true);
  EXPECT_FALSE(refused.result.ToBool());
}

TEST_F(UrlNodesTest, MaskExpressions) {
  struct Case {
    std::u16string_view text;
    bool subnet;
    bool domain;
  };
  const Case cases[] = {
      {u"1.2.3.4", true, false},         {u"255.255.255.255/32", true, false}, {u"256.1.1.1", false, false},
      {u"1.2.3.4/3", false, false},      {u"1.2.3", false, false},             {u"*.example.com", false, true},
      {u"a", false, true},               {u"a-b.example.co", false, true},    {u"example.com.", false, true},
      {u"*.*.example.com", false, false}, {u"a.*.com", false, false},          {u"", false, false},
      {u"x.a-", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidIPv4Subnet(c.text), c.subnet) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(IsValidDomainMask(c.text), c.domain) << std::string(c.text.begin(), c.text.end());
  }
  // Labels led by a digit pass only the second form, which stops at 253 characters; the
  // letter-led form has no such limit.
  EXPECT_TRUE(IsValidDomainMask(u"1bcdefghi.com"));
  std::u16string digitLed, letterLed;
  // Both texts grow by 10 characters a round and stop at 300, so with "com" they have 303, above
  // the limit of 253. Each label has only 9 characters, so it is the total length that decides.
  while (digitLed.size() < 300) {
    digitLed += u"1bcdefghi.";
    letterLed += u"abcdefghi.";
  }
  EXPECT_FALSE(IsValidDomainMask(digitLed + u"com"));
  EXPECT_TRUE(IsValidDomainMask(letterLed + u"com"));
}

TEST_F(UrlNodesTest, ExtractDomain) {
  struct Case {
    const char16_t* url;
    std::vector<std::string> stored;
    cNodeValue::Kind kind;
    bool answer;
  };
  // The subnet row expects no answer at all: the result keeps its starting text, hence kText. In
  // the other rows false means that no host was found, and it comes with one error line.
  const Case cases[] = {
      {u"https://user:pw@www.example.com:8443/path?q=1#f", {"www.example.com"}, cNodeValue::kInteger, true},
      {u"www.example.com/a", {"www.example.com"}, cNodeValue::kInteger, true},
      {u"10.0.0.0/24", {}, cNodeValue::kText, false},
      {u"mailto:a@b", {}, cNodeValue::kInteger, false},
      {u"", {}, cNodeValue::kInteger, false},
      {u"http://", {}, cNodeValue::kInteger, false},
  };
  for (const Case& c : cases) {
    tracer_.Clear();
    const cNodeValue url = Text(c.url);
    auto run = Run<cNodeExtractDomainFromUrl, 1>({&url}, true);
    EXPECT_EQ(Stored(run.args.tests[0]), c.stored);
    EXPECT_EQ(run.result.GetKind(), c.kind);
    // The kind selects the checks, since reading "before" as a yes or no would say nothing about
    // the node.
    if (c.kind == cNodeValue::kText) {
      EXPECT_STREQ(run.result.GetText(), "before");
      EXPECT_EQ(LinesAt(800).back(), "Don't need to extact domain, ip subnet entered");
    } else {
      EXPECT_EQ(run.result.ToBool(), c.answer);
      EXPECT_EQ(LinesAt(300).size(), c.answer ? 0u : 1u);
    }
  }
  const cNodeValue url = Text("http://www.example.com");
  auto idle = Run<cNodeExtractDomainFromUrl, 1>({&url}, false);
  EXPECT_STREQ(idle.result.GetText(), "before");
  // Without the execute flag the argument is not even read.
  EXPECT_EQ(idle.args.tests[0]->Runs(), 0);
  const auto missing = Run<cNodeExtractDomainFromUrl, 1>({nullptr}, true);
  EXPECT_FALSE(missing.result.ToBool());
}

TEST_F(UrlNodesTest, AdjustUrl) {
  CItemBase* const item = reinterpret_cast<CItemBase*>(&context_);  // only looked at, never used
  context_.item = item;
  struct Case {
    const char16_t* url;
    const char* adjusted;
  };
  // Prefix "URL:" and outer blanks go, while the case of the host, an empty query, an empty
  // password and an empty fragment stay. Quoted entries come back in a single pair of quotes,
  // whether they had one pair with blanks inside or two pairs.
  const Case cases[] = {
      {u"http://example.com", "http://example.com"},
      {u"URL:http://Example.com/a?", "http://Example.com/a?"},
      {u"http://[::1]:8080", "http://[::1]:8080"},
      {u"ftp://u:@h/p#", "ftp://u:@h/p#"},
      {u"mailto:a@b.c", "mailto:a@b.c"},
      {u" \" http://example.com/x \" ", "\"http://example.com/x\""},
      {u"\"\"http://a\"\"", "\"http://a\""},
  };
  for (const Case& c : cases) {
    const cNodeValue url = Text(c.url);
    auto run = Run<NodeAdjustUrl, 1>({&url}, true);
    EXPECT_EQ(run.result.GetKind(), cNodeValue::kInteger);
    EXPECT_TRUE(run.result.ToBool());
    // Unlike cNodeNormalizeUrl, this node stores its text even when nothing changed, as the first
    // row shows.
    EXPECT_EQ(Stored(run.args.tests[0]), std::vector<std::string>{c.adjusted});
  }

  // Failures leave the argument and the result and reach the caller.
  for (const char16_t* text : {u"", u"URL:", u"\"\""}) {
    const cNodeValue url = Text(text);
    // Built by hand and not through Run: the exception would leave Run before it returned, and the
    // arguments and the result have to be looked at afterwards.
    auto args = MakeArgs<1>({&url});
    NodeAdjustUrl node(args.nodes.data());
    cNodeValue result("before");
    try {
      node.Exec(result, &context_, true);
      ADD_FAILURE() << "no error";
    } catch (const uvo::network::UrlSyntaxError& error) {
      // The message is compared letter by letter, so it must stay exactly as the parser throws it.
      EXPECT_STREQ(error.what(), "URL scheme must be followed by authority or path, witch are both absent");
    }
    EXPECT_TRUE(args.tests[0]->Stored().empty());
    EXPECT_STREQ(result.GetText(), "before");
  }
  const cNodeValue url = Text("http://a");
  cNodeContext noItem;
  struct Check {
    const cNodeValue* argument;
    bool execute;
    cNodeContext* context;
  };
  // Each row breaks one precondition: no argument, no execute flag, a context without an item, no
  // context. Here a missing flag is an error, where the other nodes just return.
  for (const Check& check : {Check{nullptr, true, &context_}, Check{&url, false, &context_}, Check{&url, true, &noItem},
                             Check{&url, true, nullptr}}) {
    auto args = MakeArgs<1>({check.argument});
    NodeAdjustUrl node(args.nodes.data());
    cNodeValue result("before");
    EXPECT_THROW(node.Exec(result, check.context, check.execute), uvo::CheckFailedException);
    EXPECT_STREQ(result.GetText(), "before");
  }
}

// The host's own encoder from tovrin.so: only the host changes, the rest stays as typed.
TEST_F(UrlNodesTest, NormalizeThroughTheHostsEncoder) {
  const tgbgui::test::HostModuleEncoder encoder(TOVRIN_MODULE_FILE, locator_);
  // Stops when the module's encoder is not available, since the rows below would then say nothing
  // about it.
  ASSERT_TRUE(encoder);
  struct Case {
    bool mask;
    const char16_t* entered;
    std::vector<std::string> stored;
  };
  // In the first row the host becomes lower case ASCII while the port, path and query keep their
  // characters, stored as UTF-8. A non-ASCII letter in the path alone changes nothing, so nothing
  // is stored. The mask keeps its leading "*.".
  const Case cases[] = {
      {false, u" \"http://B\u00fccher.example:81/P\u00e4th?\u00fc\" ", {"http://xn--bcher-kva.example:81/P\xC3\xA4th?\xC3\xBC"}},
      {false, u"http://example.com/\u00e4", {}},
      {false, u"http://\u2603.example/", {}},
      {true, u"*.b\u00fccher.example", {"*.xn--bcher-kva.example"}},
  };
  for (const Case& c : cases) {
    const cNodeValue yes = Text("1"), url = Text(c.entered);
    auto run = Run<cNodeNormalizeUrl, 2>({&yes, &url}, true, c.mask);
    EXPECT_EQ(run.result.ToInt64(), 1);
    EXPECT_EQ(Stored(run.args.tests[1]), c.stored);
  }
}

}  // namespace
}  // namespace product::ui

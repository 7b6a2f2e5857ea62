// E-mail, SMTP server and account name checks and the two mask tests, each over a table of texts,
// with the missing-argument and execute-flag cases and texts long enough to exhaust a matcher.
#include <ui_common/validation_nodes.h>

#include "script_node_fixture.h"

#include <string>

namespace product::ui {
namespace {

// Each helper call builds a fresh node, so no state passes from one table row to the next. The
// result slot starts as the text "before", so a node that leaves it untouched shows up in the kind
// checks.
class ValidationNodesTest : public test::ScriptNodeFixture {
 public:
  // The node's answer on one argument (null: missing).
  template <class Node>
  cNodeValue Run(const cNodeValue* argument, bool execute = true, cNodeValue result = cNodeValue("before")) {
    auto args = MakeArgs<1>({argument});
    Node node(args.nodes.data());
    // The constructor moves the argument node out of the array and nulls the slot, so from here on
    // the argument belongs to the node.
    EXPECT_EQ(args.nodes[0], nullptr) << "the node takes its argument";
    // The context is null, so these nodes have to answer from their argument alone, with no item
    // or dialog behind them.
    node.Exec(result, nullptr, execute);
    return result;
  }
  template <class Node>
  cNodeValue RunText(const std::u16string& text, bool execute = true) {
    // The value is built from a null-terminated pointer, so a text with an embedded zero would be
    // cut there. It stays alive on this frame while Run uses its address.
    const cNodeValue value(text.c_str());
    return Run<Node>(&value, execute);
  }
};

// Makes a text printable in a failure message. Each UTF-16 unit above 0x7F becomes one '?', and
// anything over 80 characters is cut. The longest address in the table, 2 + 64 + 4 = 70
// characters, still prints whole.
std::string Narrow(std::u16string_view text) {
  std::string narrow;
  for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow.size() > 80 ? narrow.substr(0, 80) + "..." : narrow;
}

struct TextCase {
  std::u16string text;
  bool valid;
};

TEST_F(ValidationNodesTest, EmailAddresses) {
  // The rows pin the limits in pairs. A last label of six letters passes and one of seven fails,
  // which is why "museum" stands alone as a domain and "localhost" does not. A label of 63
  // characters passes and 64 fails. An underscore or digit may begin a label, a hyphen may neither
  // begin nor end one, and a trailing newline is refused.
  const TextCase cases[] = {
      {u"john.doe@example.com", true},
      {u"a.b+c-d_e!#$%&'*/=?^`{|}~@example.com", true},
      {u"John.Doe@EXAMPLE.COM", true},
      {u"a@localhost", false},
      {u"a@museum", true},
      {u"a@b", false},
      {u"a@example.abcdef", true},
      {u"a@example.abcdefg", false},
      {u"a@example.c0m", false},
      {u"a@1example.com", true},
      {u"a@_x.com", true},
      {u"a@-x.com", false},
      {u"a@x-.com", false},
      {u"a@" + std::u16string(63, u'x') + u".com", true},
      {u"a@" + std::u16string(64, u'x') + u".com", false},
      {u"a..b@example.com", false},
      {u".a@example.com", false},
      {u"a@b@example.com", false},
      {u"\"a\"@example.com", false},
      {u"a@[10.0.0.1]", false},
      {u"", false},
      {u"a@example.com\n", false},
      {u"\u00e4@example.com", false},
  };
  for (const TextCase& c : cases) {
    const cNodeValue result = RunText<cNodeValidateEmail>(c.text);
    EXPECT_EQ(result.GetKind(), cNodeValue::kInteger) << Narrow(c.text);
    EXPECT_EQ(result.ToInt64(), c.valid ? 1 : 0) << Narrow(c.text);
  }
}

TEST_F(ValidationNodesTest, SmtpServers) {
  // Literal IPv4 and IPv6 addresses pass beside host names, and a single label is enough. Unlike
  // the e-mail domain "1example.com", a host name starting with a digit is refused, as are a port
  // suffix and a trailing dot.
  const TextCase cases[] = {
      {u"192.168.0.1", true},   {u"::1", true},          {u"mail", true},
      {u"smtp.example.com", true}, {u"Mail_1.Ex-ample.com", true}, {u"1mail.example.com", false},
      {u"mail-.example.com", false}, {u"mail.example.com.", false}, {u"", false},
      {u"mail.example.com:25", false}, {u"mail server", false},
  };
  for (const TextCase& c : cases) EXPECT_EQ(RunText<cNodeValidateSMTP>(c.text).ToInt64(), c.valid ? 1 : 0) << Narrow(c.text);
}

TEST_F(ValidationNodesTest, AccountNames) {
  // An empty name is valid here, unlike in the two tests above, and so are blanks and non-ASCII
  // letters. The "[a]" and "a<b>" rows hold both brackets at once, so they do not tell which of
  // the two was refused.
  const TextCase cases[] = {
      {u"", true},      {u"a b", true},   {u"user", true},   {u"\u00e4rger", true},  {u"d\\u", false},
      {u"a@b", false},  {u"a/b", false},  {u"a\"b", false},  {u"[a]", false},        {u"a:b", false},
      {u"a|b", false},  {u"a<b>", false}, {u"a+b", false},   {u"a=b", false},        {u"a;b", false},
      {u"a,b", false},  {u"a?", false},   {u"*", false},
  };
  for (const TextCase& c : cases) {
    const cNodeValue result = RunText<cNodeValidateAccount>(c.text);
    EXPECT_EQ(result.GetKind(), cNodeValue::kInteger) << Narrow(c.text);
    EXPECT_EQ(result.ToInt64(), c.valid ? 1 : 0) << Narrow(c.text);
  }
}

TEST_F(ValidationNodesTest, Masks) {
  struct Case {
    std::u16string text;
    bool validMask;
    bool mask;
  };
  // A mask needs a '*' or '?', while a valid mask needs some character other than those and the
  // blank. So "*" is a mask but not a valid one, "file.txt" is the reverse, "*.exe" is both and
  // blanks alone are neither.
  const Case cases[] = {
      {u"*", false, true},       {u"* ?*", false, true},   {u"*.exe", true, true},   {u"a?c", true, true},
      {u".", true, false},       {u"file.txt", true, false}, {u"", false, false},    {u"   ", false, false},
  };
  for (const Case& c : cases) {
    const cNodeValue valid = RunText<cNodeIsValidMask>(c.text);
    EXPECT_EQ(valid.GetKind(), cNodeValue::kInteger) << Narrow(c.text);
    EXPECT_EQ(valid.ToBool(), c.validMask) << Narrow(c.text);
    EXPECT_EQ(RunText<cNodeIsMask>(c.text).ToBool(), c.mask) << Narrow(c.text);
    // Only the validity test reads with the flag alone.
    EXPECT_EQ(RunText<cNodeIsValidMask>(c.text, false).GetKind(), cNodeValue::kEmpty) << Narrow(c.text);
    EXPECT_EQ(RunText<cNodeIsMask>(c.text, false).ToBool(), c.mask) << Narrow(c.text);
  }
  // An integer reads as its decimal text.
  const cNodeValue number = Number(42);
  // The text "42" has ordinary characters and no wildcard, so it counts as a valid mask but not as
  // a mask.
  EXPECT_TRUE(Run<cNodeIsValidMask>(&number).ToBool());
  EXPECT_FALSE(Run<cNodeIsMask>(&number).ToBool());
}

TEST_F(ValidationNodesTest, MissingArgumentsAndEntryLines) {
  struct Case {
    const char* name;
    // Default arguments are lost through a member pointer, so the call below has to pass all
    // three.
    cNodeValue (ValidationNodesTest::*run)(const cNodeValue*, bool, cNodeValue);
    cNodeValue::Kind kind;  // of the result without an argument
  };
  const Case cases[] = {
      {"product::ui::cNodeValidateEmail::Exec", &ValidationNodesTest::Run<cNodeValidateEmail>, cNodeValue::kInteger},
      {"product::ui::cNodeValidateSMTP::Exec", &ValidationNodesTest::Run<cNodeValidateSMTP>, cNodeValue::kInteger},
      {"product::ui::cNodeValidateAccount::Exec", &ValidationNodesTest::Run<cNodeValidateAccount>, cNodeValue::kInteger},
      {"product::ui::cNodeIsValidMask::Exec", &ValidationNodesTest::Run<cNodeIsValidMask>, cNodeValue::kEmpty},
      {"product::ui::cNodeIsMask::Exec", &ValidationNodesTest::Run<cNodeIsMask>, cNodeValue::kEmpty},
  };
  for (const Case& c : cases) {
    // Cleared for each node, since the checks below expect exactly one line from this run.
    tracer_.Clear();
    const cNodeValue result = (this->*c.run)(nullptr, true, cNodeValue("before"));
    EXPECT_EQ(result.GetKind(), c.kind) << c.name;
    // An empty result also reads as 0, so only the kind check above tells the integer answer of
    // the validators from the empty one of the mask tests.
    EXPECT_EQ(result.ToInt64(), 0) << c.name;
    EXPECT_EQ(LinesAt(800), std::vector<std::string>{c.name});
    EXPECT_EQ(tracer_.Lines().size(), 1u) << c.name;
  }
}

// Texts that make a backtracking matcher run long answer like any other refused text.
TEST_F(ValidationNodesTest, VeryLongTextsAnswer) {
  const std::u16string local(50000, u'a');
  // Each turn adds four characters, so the text ends at exactly 50000 with 12500 labels and a
  // closing dot. Whatever a test appends becomes the last label: "1" is refused for not being
  // letters, "-" for its hyphen.
  const std::u16string labels = [] {
    std::u16string text;
    while (text.size() < 50000) text += u"a-a.";
    return text;
  }();
  EXPECT_EQ(RunText<cNodeValidateEmail>(local).ToInt64(), 0);
  // The same local part passes once a domain follows, so the refusal above comes from the missing
  // '@' and not from the length.
  EXPECT_EQ(RunText<cNodeValidateEmail>(local + u"@example.com").ToInt64(), 1);
  EXPECT_EQ(RunText<cNodeValidateEmail>(u"a@" + labels + u"1").ToInt64(), 0);
  EXPECT_EQ(RunText<cNodeValidateEmail>(local + u"." + local + u"@").ToInt64(), 0);
  EXPECT_EQ(RunText<cNodeValidateSMTP>(labels + u"-").ToInt64(), 0);
  EXPECT_EQ(RunText<cNodeValidateSMTP>(std::u16string(50000, u'a') + u"-").ToInt64(), 0);
  EXPECT_EQ(RunText<cNodeValidateAccount>(local + u"@").ToInt64(), 0);
  // Length alone does not refuse an account name; the line above fails only through its '@'.
  EXPECT_EQ(RunText<cNodeValidateAccount>(local).ToInt64(), 1);
}

}  // namespace
}  // namespace product::ui

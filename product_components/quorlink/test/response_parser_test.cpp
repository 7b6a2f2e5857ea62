/*
 * Checks the parser that turns the text of an answer into a tree of nodes, from well-formed input
 * to refused, malformed and node-free input. Most tests widen a UTF-8 text, parse it through the
 * fixture's parser and compare the result code, the tree and the traced lines. Describe flattens a
 * tree into one line, so that a table can hold the expected tree as text. The error codes tell the
 * stages apart: eInvalidArgument for a text refused up front, eUnknownException for a malformed
 * one, and eUnspecified for one without nodes. The last tests cover shared use by threads,
 * interface queries and creation without a needed service.
 */
#include "response_parser.h"

#include "response_parser_fixture.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace quor_service::parsers {
namespace {

using test::Narrow;
using test::Wide;
using uvo::types::u16string_t;

// The tree as one line of text, to compare whole trees in tables:
// name[attr=value,...]="value"{children}
std::string Describe(const ResponseTree& tree);

// An empty value prints nothing, so <a/> and <a></a> look alike in the expected texts. Children
// are printed through the overload for trees, which calls this one again for each node; that is
// why the other is declared above.
std::string Describe(const ResponseNode& node) {
  std::string line = Narrow(node.name);
  if (!node.attributes.empty()) {
    line += "[";
    // The attribute must be taken by reference: the comma is left out where its address equals
    // that of back(), and a copy would never match.
    for (const auto& attribute : node.attributes)
      line += Narrow(attribute.name) + "=" + Narrow(attribute.value) + (&attribute == &node.attributes.back() ? "" : ",");
    line += "]";
  }
  if (!node.value.empty()) line += "=\"" + Narrow(node.value) + "\"";
  if (!node.children.empty()) line += "{" + Describe(node.children) + "}";
  return line;
}

std::string Describe(const ResponseTree& tree) {
  std::string line;
  for (const auto& node : tree) line += (line.empty() ? "" : " ") + Describe(node);
  return line;
}

// Nested(2) gives "<e><e></e></e>": one element in another, each with at most one child, so the
// depth equals the argument.
std::string Nested(int levels, std::string_view name = "e") {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "<" + std::string(name) + ">";
  for (int i = 0; i < levels; ++i) text += "</" + std::string(name) + ">";
  return text;
}

std::string Repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

class ResponseParserTest : public test::ResponseParserFixture {
 protected:
  void SetUp() override {
    ResponseParserFixture::SetUp();
    // Drops whatever creating the parser traced, so a test sees only the lines that parsing wrote.
    tracer_.Clear();
  }

  uvo::result_t Parse(std::string_view utf8, ResponseTree& tree) { return parser_->ParseResponse(Wide(utf8), tree); }

  // The level must match exactly and the text may stand anywhere in the line. An empty text
  // matches each line of that level, which the test for documents without nodes uses.
  bool Traced(std::uint32_t level, std::string_view text) const {
    const auto lines = tracer_.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
      return line.level == level && line.text.find(text) != std::string::npos;
    });
  }
};

// The rows fix the shape of the tree. A comment becomes a node named "<xmlcomment>", while the XML
// declaration and the DOCTYPE leave none. The texts around a child are joined into one value: "x",
// "y" and the CDATA "<z>" give "xy<z>". More than one top-level element is accepted.
TEST_F(ResponseParserTest, BuildsTheTreeOfElementsAttributesTextsAndComments) {
  const struct {
    const char* text;
    const char* tree;
  } cases[] = {
      {"<a/>", "a"},
      {"<a x=\"1\" y=\"2\">t</a>", "a[x=1,y=2]=\"t\""},
      {"<a z='3' b=\"&lt;&amp;&quot;\"/>", "a[z=3,b=<&\"]"},
      {"<a><!--c--><b/></a>", "a{<xmlcomment>=\"c\" b}"},
      {"<?xml version=\"1.0\"?>\n<!-- c --><a/>", "<xmlcomment>=\" c \" a"},
      {"<a>x<b>in</b>y<![CDATA[<z>]]></a>", "a=\"xy<z>\"{b=\"in\"}"},
      {"<r><i k=\"1\"/><i k=\"2\"/><j/></r>", "r{i[k=1] i[k=2] j}"},
      {"<a/><b>2</b>", "a b=\"2\""},
      {"<\xC3\xA4 \xC3\xBC=\"\xE2\x82\xAC\">\xF0\x9D\x84\x9E &#x263A;</\xC3\xA4>",
       "\xC3\xA4[\xC3\xBC=\xE2\x82\xAC]=\"\xF0\x9D\x84\x9E \xE2\x98\xBA\""},
      {"<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", "a"},
      {"\xEF\xBB\xBF<a/>", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ResponseTree tree;
    EXPECT_EQ(Parse(c.text, tree), uvo::sOk);
    EXPECT_EQ(Describe(tree), c.tree);
  }
  EXPECT_TRUE(Traced(800, "brp\tquor_service::parsers::ResponseParser::ParseResponse"));
}

TEST_F(ResponseParserTest, AppendsTheAnswersOfSeveralCallsInOrder) {
  ResponseTree tree;
  ASSERT_EQ(Parse("<first><x/></first>", tree), uvo::sOk);
  ASSERT_EQ(Parse("<second/><third/>", tree), uvo::sOk);
  EXPECT_EQ(Describe(tree), "first{x} second third");
}

// The limit lies between 249 levels, accepted in the next test, and the 250 refused here. The
// hidden markup would mislead a plain count of tags: the "/>" inside x="/>" looks like the end of
// the element, so the depth would seem to stay at zero. The last text asks for a million levels
// and must come back as an ordinary error.
TEST_F(ResponseParserTest, RefusesEmptyAndTooDeepTextsBeforeReadingThem) {
  const std::string refused[] = {
      "",
      "</a>",
      "<a/></a>",
      Nested(250),
      // Markup hidden in attribute values, CDATA sections and comments does not let the
      // elements nest deeper than the limit.
      Repeated("<a x=\"/>\">", 250),
      Repeated("<a><![CDATA[</]]>", 250),
      Repeated("<a><!--</b>-->", 250),
      Repeated("<a x=\"/>\">", 1000000),
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text.substr(0, 40));
    tracer_.Clear();
    // The tree starts with one node, so the size check shows that a refusal neither adds to it nor
    // clears it.
    ResponseTree tree(1);
    EXPECT_EQ(Parse(text, tree), uvo::eInvalidArgument);
    EXPECT_EQ(tree.size(), 1u);
    EXPECT_TRUE(Traced(300, "brp\tInvalid response string"));
  }
}

// Only elements count towards the depth: a declaration or comment beside 249 levels does not tip
// the text over, and a thousand siblings are one level. The parser also takes a raw "<" in an
// attribute value, which strict XML forbids.
TEST_F(ResponseParserTest, AcceptsNestingUpToTheLimit) {
  const std::string accepted[] = {
      Nested(249),
      "<?xml version=\"1.0\"?>" + Nested(249),
      "<!-- c -->" + Nested(249) + "<!-- d -->",
      Repeated("<a/>", 1000),
      "<a x=\"<<<\"/>",
  };
  for (const auto& text : accepted) {
    SCOPED_TRACE(text.substr(0, 40));
    ResponseTree tree;
    EXPECT_EQ(Parse(text, tree), uvo::sOk);
    EXPECT_FALSE(tree.empty());
  }
  ResponseTree tree;
  ASSERT_EQ(Parse(Nested(249), tree), uvo::sOk);
  int depth = 0;
  // Follows the first child from level to level, which is enough because Nested gives each element
  // one child at most.
  for (const ResponseTree* level = &tree; !level->empty(); level = &level->front().children) ++depth;
  EXPECT_EQ(depth, 249);
}

// These texts pass the check made up front and fail while being read. The tree stays empty even
// for "<a/>tail", whose first element is complete, so nothing read before the error reaches the
// caller.
TEST_F(ResponseParserTest, ReportsMalformedTextsAsReaderFailures) {
  const char* malformed[] = {"<a>", "<a x=1/>", "text", "<a><b></a>", "<a x=\"1/>", "<!-- open", "<a/>tail"};
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    tracer_.Clear();
    ResponseTree tree;
    EXPECT_EQ(Parse(text, tree), uvo::eUnknownException);
    EXPECT_TRUE(tree.empty());
    EXPECT_TRUE(Traced(300, "brp\t"));
  }
}

TEST_F(ResponseParserTest, ADocumentWithoutNodesLeavesTheTreeUnchanged) {
  for (const char* text : {"<?xml version=\"1.0\"?>", "   \n", "<!DOCTYPE a>"}) {
    SCOPED_TRACE(text);
    ResponseTree tree;
    ASSERT_EQ(Parse("<kept/>", tree), uvo::sOk);
    // Cleared after the first parse, so the check for level 300 below concerns the second text
    // only.
    tracer_.Clear();
    EXPECT_EQ(Parse(text, tree), uvo::eUnspecified);
    EXPECT_EQ(Describe(tree), "kept");
    EXPECT_FALSE(Traced(300, ""));
  }
}

// Four threads share one parser. Each writes only its own element of trees, and the vector has its
// full size before the first thread starts, so the writes need no lock. The number i is captured
// by value because the loop changes it while the threads run.
TEST_F(ResponseParserTest, ParsesOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::string> trees(4);
  for (std::size_t i = 0; i < trees.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        ResponseTree tree;
        if (parser_->ParseResponse(Wide("<r n=\"" + std::to_string(i) + "\"><c/></r>"), tree) != uvo::sOk) return;
        trees[i] = Describe(tree);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < trees.size(); ++i) EXPECT_EQ(trees[i], "r[n=" + std::to_string(i) + "]{c}");
}

TEST_F(ResponseParserTest, AnswersOnlyItsOwnInterfaces) {
  for (const uvo::iid_t iid : {uvo::iid_t{0}, IQuorResponseParser::Iid}) {
    void* out = nullptr;
    ASSERT_EQ(parser_->QueryInterface(iid, &out), uvo::sOk);
    EXPECT_EQ(out, static_cast<IQuorResponseParser*>(parser_.get()));
    // QueryInterface gave out a counted reference through a raw pointer. Without this Release, the
    // live object count checked in tear-down would not return to its start.
    parser_->Release();
  }
  void* out = nullptr;
  EXPECT_EQ(parser_->QueryInterface(uvo::IAllocator::Iid, &out), uvo::eNoInterface);
  EXPECT_EQ(out, nullptr);
}

// This stands outside the fixture, whose set-up registers both services and demands that creation
// succeeds. Each round leaves one service out, and the reference counts then show that the failed
// creation kept hold of nothing.
TEST(ResponseParserCreation, NeedsTheAllocatorAndTheTracer) {
  const std::int32_t liveObjects = uvo::detail::ModuleLockCount();
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  for (const uvo::iid_t missing : {uvo::IAllocator::Iid, uvo::ITracer::Iid}) {
    uvo::test::TestLocator locator;
    if (missing != uvo::IAllocator::Iid) locator.Set(uvo::IAllocator::Iid, &allocator);
    if (missing != uvo::ITracer::Iid) locator.Set(uvo::ITracer::Iid, &tracer);
    uvo::iface_ptr_t<IQuorResponseParser> parser;
    EXPECT_EQ(CreateResponseParser(&locator, parser), uvo::eNoInterface);
    EXPECT_FALSE(parser);
    EXPECT_EQ(locator.RefCount(), 1);
  }
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveObjects);
  EXPECT_EQ(allocator.RefCount(), 1);
  EXPECT_EQ(tracer.RefCount(), 1);
}

}  // namespace
}  // namespace quor_service::parsers

/*
 * Checks the JSON reader, the tree it builds, the writer and the sinks, mostly by turning trees
 * back into text and comparing. Text enters through a range or a stream source, ReadValue fills a
 * holder with nodes, and Write sends them to a sink under layout options. Holders are raw owning
 * pointers: a test fills one with a released node or empties it to take the node out, and helpers
 * wrap the root so that a partial tree is freed as well. The container tests change trees directly
 * and compare lookups with plain expectations. Large and odd inputs aim at limits, shared blocks,
 * remembered positions and chunk boundaries.
 */
#include <component/uvo/serialization/json_document.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/io/memory_io.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/types/vector.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uvo::json {
namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Helpers

struct ReadResult {
  // Check this before the root: a successful read of `null` leaves the root null too, and a failed
  // read may leave a tree.
  result_t result = sOk;
  node_ptr_t<Node> root;
};

// The holder is handed to the owner whatever the result, so the part of a tree built before a
// failure is freed with the returned object.
ReadResult ReadText(std::string_view text) {
  RangeSource source(text);
  Holder holder = nullptr;
  ReadResult out;
  out.result = ReadValue(source, holder, 0);
  out.root.reset(holder);
  return out;
}

// Takes the same steps as ReadText but pulls the characters out of a stream, so both sources can
// be held to the same answers.
ReadResult ReadThroughIO(std::string_view text) {
  types::byte_vector_t bytes;
  for (char c : text) bytes.push_back(static_cast<unsigned char>(c));
  iface_ptr_t<IIO> io;
  EXPECT_EQ(sOk, memory_io::CreateReadOnlyMemoryIO(bytes, io));
  IoSource source(io.get());
  // Must start as null, since a read that fails before making a node leaves it as it is and the
  // owner below takes it over.
  Holder holder = nullptr;
  ReadResult out;
  out.result = ReadValue(source, holder, 0);
  out.root.reset(holder);
  return out;
}

std::string WriteText(const Node& node, const WriterOptions& options = {}) {
  types::string_t out;
  StringSink sink(out);
  EXPECT_EQ(sOk, node.Write(sink, false, 0, options));
  return std::string(out.view());
}

// Negative indentations with a colon separator put everything on one line without blanks, which
// suits comparing trees as text.
constexpr WriterOptions kCompact{-1, -1, 0};

// Serves as the normal form for comparisons: two inputs with the same content give the same text.
// A null document has no node to write, so it is spelled out here.
std::string Compact(std::string_view text) {
  ReadResult read = ReadText(text);
  EXPECT_EQ(sOk, read.result) << text;
  return read.root ? WriteText(*read.root, kCompact) : "null";
}

// The entry's node (null for an empty holder) by position among entries of one kind.
Node* EntryNode(Node& container, std::uint32_t index, std::uint8_t kind, std::string* name = nullptr) {
  // Array entries have no stored name, so the text of their position is made in this string.
  // Object entries leave it alone and point the range at the member's name.
  types::string_t nameText;
  std::string_view nameRange;
  Holder* holder = nullptr;
  EXPECT_EQ(sOk, container.Entry(index, kind, &nameText, &nameRange, &holder));
  // The range may point into the local string above, which is gone on return, so the caller gets a
  // copy.
  if (name != nullptr) *name = std::string(nameRange);
  return holder != nullptr ? *holder : nullptr;
}

// Takes at most `limit` characters in all.
class LimitedSink final : public ISink {
 public:
  explicit LimitedSink(std::size_t limit) : limit_(limit) {}
  std::uint32_t Put(char c) noexcept override { return Write(&c, 1); }
  // Stops at the first character refused. This keeps a request for a huge indentation short once
  // the sink is full.
  std::uint32_t PutRepeated(std::uint32_t count, char c) noexcept override {
    std::uint32_t taken = 0;
    while (taken < count && Write(&c, 1) == 1) ++taken;
    return taken;
  }
  std::uint32_t Write(const char* text, std::uint32_t count) noexcept override {
    // The content never grows past the limit, so the subtraction cannot wrap; a full sink takes
    // zero.
    const auto taken = static_cast<std::uint32_t>(std::min<std::size_t>(count, limit_ - content.size()));
    content.append(text, taken);
    if (taken < count) set_bad();
    return taken;
  }
  std::string content;

 private:
  std::size_t limit_;
};

// Serves `content` once, then fails every read.
class FailingIO final : public IIO {
 public:
  explicit FailingIO(std::string content) : content_(std::move(content)) {}
  // Counts for real, starting from zero, so that a test can see the source take its reference and
  // give it back.
  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(iid_t, void**) override { return eNoInterface; }
  result_t Read(void* buffer, std::uint32_t count, std::uint32_t* read) override {
    *read = 0;
    if (served_) return eAccessDenied;
    served_ = true;
    *read = static_cast<std::uint32_t>(std::min<std::size_t>(count, content_.size()));
    std::memcpy(buffer, content_.data(), *read);
    return sOk;
  }
  result_t Write(const void*, std::uint32_t, std::uint32_t*) override { return eNotSupported; }
  result_t Seek(std::uint32_t, std::int64_t, std::uint64_t*) override { return eNotSupported; }
  result_t GetPosition(std::uint64_t*) override { return eNotSupported; }
  result_t GetSize(std::uint64_t*) override { return eNotSupported; }
  result_t SetSize(std::uint64_t) override { return eNotSupported; }
  result_t Flush() override { return eNotSupported; }
  std::int32_t refs_ = 0;

 private:
  std::string content_;
  bool served_ = false;
};

// A document with every construct the reader knows, trailing commas included.
constexpr std::string_view kSample =
    R"({"name": "caf\u00e9 \"q\" \ud83d\ude00\/\\", "n": [1, -2.5e3, true, false, null, {}],)"
    "\r\n\t"
    R"("o": {"k": "v", "e": [ ], "t": [1,2,],}, "x": truth,})";

// The codes that malformed or cut-off input may give. A success or another failure, such as one
// from the stream, does not pass.
bool IsReaderFailure(result_t result) {
  return result == eMediaError || result == eInvalidState || result == eUnexpected || result == eNotFound;
}

// ---------------------------------------------------------------------------
// Reading

TEST(JsonReader, ReadsNestedDocumentIntoTree) {
  ReadResult read = ReadText(kSample);
  ASSERT_EQ(sOk, read.result);
  Object* root = read.root->AsObject();
  ASSERT_NE(nullptr, root);
  // The two kinds are counted apart: quoted and bare values on one side, arrays, objects and nulls
  // on the other. Of the six items of `n`, four are values and two, the null and the empty object,
  // are containers.
  std::uint32_t count = 0;
  ASSERT_EQ(sOk, root->Count(&count, kValueEntries));
  EXPECT_EQ(2u, count);  // name, x
  ASSERT_EQ(sOk, root->Count(&count, kContainerEntries));
  EXPECT_EQ(2u, count);  // n, o

  Holder* holder = nullptr;
  ASSERT_EQ(sOk, root->Find("name", &holder));
  Value* name = (*holder)->AsValue();
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(1, name->quoted);
  EXPECT_EQ("caf\xC3\xA9 \"q\" \xF0\x9F\x98\x80/\\"s, std::string(name->text.view()));

  ASSERT_EQ(sOk, root->Find("n", &holder));
  Array* n = (*holder)->AsArray();
  ASSERT_NE(nullptr, n);
  EXPECT_EQ(6u, n->size());
  ASSERT_EQ(sOk, n->Count(&count, kValueEntries));
  EXPECT_EQ(4u, count);
  std::string entryName;
  // The index counts within one kind, while the name tells the place among all items. Container 0
  // is the null at position 4, hence "0004".
  EXPECT_EQ(nullptr, EntryNode(*n, 0, kContainerEntries, &entryName));  // null
  EXPECT_EQ("0004", entryName);
  EXPECT_NE(nullptr, EntryNode(*n, 1, kContainerEntries, &entryName)->AsObject());
  EXPECT_EQ("0005", entryName);
  Value* number = EntryNode(*n, 1, kValueEntries, &entryName)->AsValue();
  EXPECT_EQ("0001", entryName);
  EXPECT_EQ("-2.5e3", std::string(number->text.view()));
  EXPECT_EQ(0, number->quoted);

  ASSERT_EQ(sOk, root->Find("x", &holder));
  EXPECT_EQ("truth", std::string((*holder)->AsValue()->text.view()));
}

TEST(JsonReader, CommaBeforeClosingBracketOrBraceIsIgnored) {
  // Comparing the compact forms also shows that the comma adds no empty item at the end.
  const struct {
    std::string_view withComma;
    std::string_view without;
  } cases[] = {
      {"[1,2,]", "[1,2]"},
      {"[1 , \n ]", "[1]"},
      {R"({"a":1,})", R"({"a":1})"},
      {R"({"a":[{"b":{},},],})", R"({"a":[{"b":{}}]})"},
      {"[ ]", "[]"},
      {"{ }", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Compact(c.without), Compact(c.withComma)) << c.withComma;
}

TEST(JsonReader, MalformedInputFailsWithItsCode) {
  // A wrong character gives eMediaError, as does a string without its closing quote. Input that
  // ends where a value or bracket is still due gives eInvalidState, bad hex digits give
  // eUnexpected, and a name without its colon gives eNotFound.
  const struct {
    std::string_view text;
    result_t expected;
  } cases[] = {
      {"[,1]", eMediaError},
      {"[1,,2]", eMediaError},
      {"{,}", eMediaError},
      {"[1 2]", eMediaError},
      {R"({"a":1 "b":2})", eMediaError},
      {"{a:1}", eMediaError},
      {":", eMediaError},
      {"]", eMediaError},
      {"=", eMediaError},
      {R"({"a"=>1})", eNotFound},  // only ":" separates names and values
      {R"({"a" 1})", eNotFound},
      {R"("\x")", eMediaError},
      {R"("\u12")", eUnexpected},
      {R"("\u12G4")", eUnexpected},
      {R"("abc)", eMediaError},
      {"", eInvalidState},
      {" \r\n\t", eInvalidState},
      {"[", eInvalidState},
      {"[1,", eInvalidState},
      {R"({"a":)", eInvalidState},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, ReadText(c.text).result) << c.text;
    // The two sources differ in one code: a missing colon is eNotFound from a range but
    // eUnexpected from a stream.
    EXPECT_EQ(c.expected == eNotFound ? eUnexpected : c.expected, ReadThroughIO(c.text).result) << c.text;
  }
}

TEST(JsonReader, FailedReadLeavesPartialTree) {
  ReadResult read = ReadText(R"({"a": [1, 2, {"b": "c"}, x y]})");
  EXPECT_EQ(eMediaError, read.result);
  ASSERT_NE(nullptr, read.root);
  Holder* a = nullptr;
  ASSERT_EQ(sOk, read.root->Find("a", &a));
  // The bare `x` is read and kept before the `y` without a comma stops the reader, so the array
  // holds 1, 2, the object and `x`.
  EXPECT_EQ(4u, (*a)->AsArray()->size());
}

// The reader makes its nodes in shared blocks: a node taken out of its holder
// must stay whole after the rest of the tree is gone, in whatever order the
// nodes go (the sanitizer build sees a block freed early or never).
TEST(JsonReader, NodesTakenOutOfAReadTreeOutliveIt) {
  std::string text = "[";
  for (int i = 0; i < 5000; ++i) text += R"({"n": )" + std::to_string(i) + R"(, "s": "item text )" + std::to_string(i) + R"("},)";
  text += "]";
  ReadResult read = ReadText(text);
  ASSERT_EQ(sOk, read.result);
  std::vector<node_ptr_t<Node>> taken;
  for (std::uint32_t i : {0u, 1u, 2500u, 4999u}) {
    Holder* item = nullptr;
    ASSERT_EQ(sOk, read.root->Find(std::to_string(i), &item));
    // Leaves null in the holder, so the array no longer owns the item and each node is destroyed
    // once.
    taken.emplace_back(std::exchange(*item, nullptr));
  }
  Holder* member = nullptr;
  ASSERT_EQ(sOk, taken[1]->Find("s", &member));
  // The member is taken out of an item that has itself been taken out. Its name stays behind with
  // an empty holder, which is why that item later writes "s" as null.
  node_ptr_t<Node> text1(std::exchange(*member, nullptr));
  read.root.reset();
  EXPECT_EQ(R"({"n":2500,"s":"item text 2500"})", WriteText(*taken[2], kCompact));
  // Moves item 4999 down to index 2, the place the last line of the test reads.
  taken.erase(taken.begin() + 2);
  EXPECT_EQ("item text 1", std::string(text1->AsValue()->text.view()));
  EXPECT_EQ(R"({"n":1,"s":null})", WriteText(*taken[1], kCompact));
  EXPECT_EQ(R"({"n":4999,"s":"item text 4999"})", WriteText(*taken[2], kCompact));
}

// Bare tokens are not parsed as numbers or checked against known words, so a number past 64 bits
// survives digit for digit. Backslashes in them are not decoded, and a colon or arrow inside one
// does not end it.
TEST(JsonReader, BareTokensAreKeptVerbatimAndOnlyNullIsEmpty) {
  for (std::string_view token : {"truth", "12abc", "-0", "1e400", "0x1F", "18446744073709551616", "3.14159", "nul",
                                 "NULL", "true", "false", "a:b=>c", R"(a\"b)", R"(\"x)", "nullx"}) {
    const std::string bracketed = std::string("[").append(token).append("]");
    ReadResult read = ReadText(bracketed);
    ASSERT_EQ(sOk, read.result) << token;
    Node* item = EntryNode(*read.root, 0, kValueEntries);
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(token, item->AsValue()->text.view());
    EXPECT_EQ(0, item->AsValue()->quoted);
    EXPECT_EQ(bracketed, WriteText(*read.root, kCompact));
  }
  // An empty document and a null one are told apart by the result alone, since the root is null
  // here as well.
  ReadResult null = ReadText("null");
  EXPECT_EQ(sOk, null.result);
  EXPECT_EQ(nullptr, null.root);
  ReadResult top = ReadText(" 42 ");
  EXPECT_EQ(sOk, top.result);
  EXPECT_EQ("42", std::string(top.root->AsValue()->text.view()));
}

TEST(JsonReader, DecodesEscapes) {
  // A high and a low surrogate escape join into one four-byte character; in the wrong order each
  // becomes U+FFFD. After a lone high one the next escape is looked at afresh, so D83D D83D DE00
  // gives one U+FFFD and one whole character. Expected texts that hold a zero byte need the string
  // suffix to keep it, and splitting a literal keeps a following letter out of the hex escape.
  const struct {
    std::string_view quoted;
    std::string expected;
  } cases[] = {
      {R"("\"\\\/")", "\"\\/"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", "\0"s},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
      // A surrogate escape without its partner becomes U+FFFD.
      {R"("\uD83Dx")", "\xEF\xBF\xBDx"},
      {R"("\uD83D")", "\xEF\xBF\xBD"},
      {R"("\uDE00\uD83D")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\uD83D\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\uD83D\uD83D\uDE00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"("\uD83D\n")", "\xEF\xBF\xBD\n"},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
      {R"("\\")", "\\"},
      {R"("")", ""},
  };
  for (const auto& c : cases) {
    ReadResult read = ReadText(c.quoted);
    ASSERT_EQ(sOk, read.result) << c.quoted;
    EXPECT_EQ(c.expected, std::string(read.root->AsValue()->text.view())) << c.quoted;
  }
}

TEST(JsonReader, StringsAndBlankRunsOfEveryLengthAroundAnEscape) {
  // The reader looks for quotes, backslashes and the end of blanks many
  // characters at a time: put the escape, the closing quote and the end of a
  // run of blanks at every place in and around such a group.
  const struct {
    std::string_view written;
    // Zero stands for the row without an escape, so nothing is inserted into the expected text.
    char read;
  } escapes[] = {{"", 0}, {R"(\")", '"'}, {R"(\\)", '\\'}, {R"(\/)", '/'}, {R"(\n)", '\n'}};
  const std::string_view blankKinds = " \n\t\r";
  for (const auto& escape : escapes) {
    for (std::size_t length = 0; length <= 36; ++length) {
      // Without an escape the position makes no difference, so the step jumps past the end and the
      // body runs once. With one, it takes each place from before the first letter to behind the
      // last: 37 places for a length of 36.
      for (std::size_t at = 0; at <= length; at += escape.read == 0 ? length + 1 : 1) {
        std::string written(length, 'v');
        std::string expected = written;
        // Changing letters instead of one repeated letter make a piece copied to the wrong place
        // visible.
        for (std::size_t i = 0; i < length; ++i) written[i] = expected[i] = static_cast<char>('a' + i % 26);
        written.insert(at, escape.written);
        if (escape.read != 0) expected.insert(at, 1, escape.read);
        std::string blanks(length, ' ');
        // Starting at a different kind of blank for each position brings each kind to the end of a
        // run.
        for (std::size_t i = 0; i < length; ++i) blanks[i] = blankKinds[(i + at) % blankKinds.size()];
        // The same blanks fill each gap, and the same string serves as name and as item, so both
        // paths through the reader meet each length.
        const std::string text = "{" + blanks + "\"" + written + "\"" + blanks + ":" + blanks + "[" + blanks + "\"" +
                                 written + "\"" + blanks + "," + blanks + "7" + blanks + "]" + blanks + "}";
        const std::string where = "escape " + std::string(escape.written) + " length " + std::to_string(length) +
                                  " at " + std::to_string(at);
        ReadResult read = ReadText(text);
        ASSERT_EQ(sOk, read.result) << where;
        std::string name;
        Node* items = EntryNode(*read.root, 0, kContainerEntries, &name);
        EXPECT_EQ(expected, name) << where;
        ASSERT_NE(nullptr, items) << where;
        Node* item = EntryNode(*items, 0, kValueEntries);
        ASSERT_NE(nullptr, item) << where;
        EXPECT_EQ(expected, std::string(item->AsValue()->text.view())) << where;
        item = EntryNode(*items, 1, kValueEntries);
        ASSERT_NE(nullptr, item) << where;
        EXPECT_EQ("7", std::string(item->AsValue()->text.view())) << where;
      }
    }
  }
}

TEST(JsonReader, SurrogatePairEscapeReadsBackAsTheSameUtf16Text) {
  ReadResult read = ReadText(R"("a\uD83D\uDE00b")");
  ASSERT_EQ(sOk, read.result);
  types::u16string_t wide;
  // The pair must be stored as one four-byte UTF-8 character; two separate surrogates in UTF-8
  // would not convert back to the same two units.
  ASSERT_EQ(sOk, text::Utf8ToUtf16(read.root->AsValue()->text.view(), wide));
  EXPECT_EQ(u"a\U0001F600b", std::u16string(wide.view()));
}

TEST(JsonReader, NestingUpToTheLimitReadsAndDeeperFails) {
  // One level of nesting uses up two steps of the reader's depth limit, so half the limit is the
  // deepest array that still reads.
  constexpr std::size_t kLevels = kMaxReadDepth / 2;
  const auto arrays = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const auto objects = [](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
    return text + "1" + std::string(levels, '}');
  };
  EXPECT_EQ(sOk, ReadText(arrays(kLevels)).result);
  EXPECT_EQ(eMediaError, ReadText(arrays(kLevels + 1)).result);
  // The innermost leaf takes a level of its own.
  EXPECT_EQ(sOk, ReadText(objects(kLevels - 1)).result);
  // The number inside takes a level like a container, so this many objects need one level more
  // than there is.
  EXPECT_EQ(eMediaError, ReadText(objects(kLevels)).result);
  // Far deeper input must fail cleanly, not exhaust the stack.
  EXPECT_EQ(eMediaError, ReadText(std::string(1000000, '[')).result);
  // A second source is tried at this depth because the guard has to hold however the characters
  // come in.
  EXPECT_EQ(eMediaError, ReadThroughIO(std::string(1000000, '[')).result);
  // Objects recurse through their members rather than items, so they need their own check.
  EXPECT_EQ(eMediaError, ReadText(objects(100000)).result);
}

TEST(JsonReader, IoSourceReadsAcrossChunkBoundaries) {
  // Slide escapes, tokens, names with the blanks and colon after them and the
  // closing quote over the chunk boundary; a whole chunk follows, so that
  // nothing is read from a buffer the next chunk has overwritten.
  for (std::size_t pad = IoSource::kChunkSize - 72; pad <= IoSource::kChunkSize + 4; ++pad) {
    const std::string text = R"({"p": ")" + std::string(pad, 'x') +
                             R"(\\\"\u00e9\uD83D\uDE00", "n": 12345, "a": [1,], "name"  :  null, "q" :"r", "z": ")" +
                             std::string(IoSource::kChunkSize, 'y') + R"("})";
    ReadResult fromIO = ReadThroughIO(text);
    ASSERT_EQ(sOk, fromIO.result) << pad;
    // The range source sees the whole text at once and has no chunks, so its result serves as the
    // reference.
    EXPECT_EQ(Compact(text), WriteText(*fromIO.root, kCompact)) << pad;
  }
}

TEST(JsonReader, IoSourceReturnsTheReadFailure) {
  // Fills one chunk exactly: the bracket opens the array, the blanks use up the rest, and the
  // reader has to ask again for an item. That second read is the one that fails.
  FailingIO io("[" + std::string(IoSource::kChunkSize - 1, ' '));
  {
    // The source lives in a scope of its own so that the count after it shows the reference given
    // back.
    IoSource source(&io);
    EXPECT_EQ(1, io.refs_);
    Holder holder = nullptr;
    EXPECT_EQ(eAccessDenied, ReadValue(source, holder, 0));
    node_ptr_t<Node> owner(holder);
    // The array was made before the failure and has to reach the caller, who owns it now.
    EXPECT_NE(nullptr, owner->AsArray());
  }
  EXPECT_EQ(0, io.refs_);
}

// Every prefix and every damaged copy of a document either fails with a
// reader code or gives a tree that writes and reads back stably.
TEST(JsonReader, TruncatedAndDamagedInputFailsCleanly) {
  // Prefixes stop short of the last brace, so none of them is a complete document and each has to
  // fail.
  const std::size_t closing = kSample.rfind('}');
  for (std::size_t length = 0; length <= closing; ++length) {
    const std::string_view prefix = kSample.substr(0, length);
    EXPECT_TRUE(IsReaderFailure(ReadText(prefix).result)) << length;
    EXPECT_TRUE(IsReaderFailure(ReadThroughIO(prefix).result)) << length;
  }
  // The suffix keeps the zero byte and what follows it; a plain literal would end there.
  const std::string replacements = "\"\\[]{},:=> \0\x01\xFF"s;
  for (std::size_t i = 0; i < kSample.size(); ++i) {
    std::vector<char> variants(replacements.begin(), replacements.end());
    // Flips the lowest bit, the bit that separates upper from lower case letters, and the top bit
    // that marks non-ASCII bytes.
    for (unsigned char mask : {0x01, 0x20, 0x80}) variants.push_back(static_cast<char>(kSample[i] ^ mask));
    for (char replacement : variants) {
      std::string damaged(kSample);
      damaged[i] = replacement;
      ReadResult read = ReadText(damaged);
      if (UVO_FAILED(read.result)) {
        EXPECT_TRUE(IsReaderFailure(read.result)) << i << " " << static_cast<int>(replacement);
        continue;
      }
      // A damaged copy that reads as null has no node to write back.
      if (read.root == nullptr) continue;
      // Damage may change the content, so the result is not compared with the sample. The text
      // written once must be readable and must come out the same the second time.
      const std::string once = WriteText(*read.root, kCompact);
      ReadResult again = ReadText(once);
      ASSERT_EQ(sOk, again.result) << once;
      EXPECT_EQ(once, WriteText(*again.root, kCompact));
    }
  }
}

// ---------------------------------------------------------------------------
// Writing

// {"a": {"x": 1}, "b": {"y": 2}}
node_ptr_t<Node> TwoMembers() {
  // Built by hand rather than read, so the layout tests do not depend on the reader.
  auto root = NewObject();
  Holder* holder = nullptr;
  const char* names[][2] = {{"a", "x"}, {"b", "y"}};
  const char* values[] = {"1", "2"};
  for (int i = 0; i < 2; ++i) {
    // Insert gives back an empty holder inside the object; the member is complete once a released
    // node has been put into it.
    EXPECT_EQ(sOk, root->Insert(names[i][0], &holder));
    auto inner = NewObject();
    Holder* leaf = nullptr;
    EXPECT_EQ(sOk, inner->Insert(names[i][1], &leaf));
    *leaf = NewValue(values[i], false).release();
    *holder = inner.release();
  }
  return node_ptr_t<Node>(root.release());
}

TEST(JsonWriter, LayoutOptionsGiveTheirExactText) {
  // With a value indent of 4 and a step of 2, the members of the root stand at 2, the inner braces
  // at 2 + 4 = 6 and the inner members at 6 + 2 = 8. The first member's brace stays behind its
  // name while a later one's goes to a line of its own. A step of -1 drops the blanks but not the
  // line breaks; with both at -1 the text is one line.
  const struct {
    WriterOptions options;
    std::string_view expected;
  } cases[] = {
      {{4, 2, 0},
       "{\n"
       "  \"a\": {\n"
       "        \"x\": 1\n"
       "      },\n"
       "  \"b\": \n"
       "      {\n"
       "        \"y\": 2\n"
       "      }\n"
       "}"},
      {{4, 2, 1},
       "{\n"
       "  \"a\" => {\n"
       "        \"x\" => 1\n"
       "      },\n"
       "  \"b\" => \n"
       "      {\n"
       "        \"y\" => 2\n"
       "      }\n"
       "}"},
      {{0, -1, 0}, "{\n\"a\":{\n\"x\":1\n},\"b\":\n{\n\"y\":2\n}\n}"},
      {{-1, -1, 0}, R"({"a":{"x":1},"b":{"y":2}})"},
      {{-1, -1, 1}, R"({"a"=>{"x"=>1},"b"=>{"y"=>2}})"},
      {{-1, 2, 0}, "{   \"a\": {     \"x\": 1 },\n  \"b\": {     \"y\": 2 } }"},
  };
  // One tree serves all layouts, so this also relies on writing to leave the tree unchanged.
  node_ptr_t<Node> root = TwoMembers();
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, WriteText(*root, c.options))
        << c.options.valueIndent << " " << c.options.indentStep << " " << c.options.arrow;
  }
}

TEST(JsonWriter, ArrayItemsEmptyContainersAndNull) {
  ReadResult read = ReadText(R"([1, "s", null, [], {}])");
  ASSERT_EQ(sOk, read.result);
  // Empty containers still get their inner line break, which leaves a blank line between the
  // brackets. The null item is an empty holder and gets its word without a node.
  EXPECT_EQ("[\n  1,\n  \"s\",\n  null,\n  [\n\n  ],\n  {\n\n  }\n]", WriteText(*read.root));
  EXPECT_EQ(R"([1,"s",null,[],{}])", WriteText(*read.root, kCompact));
  EXPECT_EQ("[   1,\n  \"s\",\n  null,\n  [  ],\n  {  } ]", WriteText(*read.root, {-1, 2, 0}));
}

TEST(JsonWriter, EscapesNamesAndQuotedValues) {
  auto root = NewObject();
  Holder* holder = nullptr;
  ASSERT_EQ(sOk, root->Insert("\x01/", &holder));
  *holder = NewValue("a\"b\\c\b\f\n\r\t\x1F\x7F\xC3\xA9", true).release();
  EXPECT_EQ("{\"\\u0001\\/\":\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u001F\x7F\xC3\xA9\"}", WriteText(*root, kCompact));
  // And back again.
  ReadResult read = ReadText(WriteText(*root, kCompact));
  ASSERT_EQ(sOk, read.result);
  std::string name;
  Node* value = EntryNode(*read.root, 0, kValueEntries, &name);
  EXPECT_EQ("\x01/", name);
  EXPECT_EQ("a\"b\\c\b\f\n\r\t\x1F\x7F\xC3\xA9", std::string(value->AsValue()->text.view()));
}

TEST(JsonWriter, WrittenDocumentReadsBackUnchanged) {
  // All of these keep the colon, because text written with arrows does not read back.
  for (const WriterOptions& options :
       {WriterOptions{4, 2, 0}, WriterOptions{0, 0, 0}, kCompact, WriterOptions{-1, 3, 0}, WriterOptions{2, -1, 0}}) {
    ReadResult read = ReadText(kSample);
    ASSERT_EQ(sOk, read.result);
    const std::string text = WriteText(*read.root, options);
    EXPECT_EQ(Compact(kSample), Compact(text)) << text;
  }
}

TEST(JsonWriter, ArrowTextReadsOnlyAfterTheArrowBecomesAColon) {
  node_ptr_t<Node> root = TwoMembers();
  const std::string text = WriteText(*root, {4, 2, 1});
  EXPECT_EQ(eNotFound, ReadText(text).result);
  std::string colons;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // No name or value of this small tree contains the arrow, so each match is a separator and may
    // be replaced.
    const bool arrow = text.compare(i, 2, "=>") == 0;
    colons.push_back(arrow ? ':' : text[i]);
    // Skips the second character of the arrow, which would otherwise be copied behind the colon.
    if (arrow) ++i;
  }
  EXPECT_EQ(WriteText(*root, kCompact), Compact(colons));
}

TEST(JsonWriter, UnquotedEmptyValueFails) {
  auto root = NewArray();
  Holder* holder = nullptr;
  ASSERT_EQ(sOk, root->Append(&holder));
  *holder = NewValue("", false).release();
  types::string_t out;
  StringSink sink(out);
  // A bare value is written as its text alone, and an empty one would leave nothing between the
  // brackets, so the writer refuses it.
  EXPECT_EQ(eInvalidState, root->Write(sink, false, 0, {}));
  (*holder)->AsValue()->quoted = 1;
  // The same node writes once it is marked as quoted, as a pair of quotes has a text form even
  // around nothing.
  EXPECT_EQ("[\"\"]", WriteText(*root, kCompact));
}

TEST(JsonWriter, SinkThatStopsTakingGivesOutOfMemoryAndKeepsWhatItTook) {
  ReadResult read = ReadText(kSample);
  ASSERT_EQ(sOk, read.result);
  const std::string full = WriteText(*read.root);
  // Walks the limit through each cut of the text. The failure must surface wherever the sink fills
  // up, and what arrived before must be an unbroken prefix.
  for (std::size_t limit = 0; limit < full.size(); ++limit) {
    LimitedSink sink(limit);
    EXPECT_EQ(eOutOfMemory, read.root->Write(sink, false, 0, {})) << limit;
    EXPECT_EQ(full.substr(0, limit), sink.content);
  }
  // Room for exactly the whole text is enough; the writer must not ask for one character more.
  LimitedSink sink(full.size());
  EXPECT_EQ(sOk, read.root->Write(sink, false, 0, {}));
  // Indentations past the 32-bit range saturate instead of overflowing.
  constexpr std::int32_t kHuge = std::numeric_limits<std::int32_t>::max();
  LimitedSink small(64);
  EXPECT_EQ(eOutOfMemory, read.root->Write(small, true, kHuge, {kHuge, kHuge, 0}));
}

// ---------------------------------------------------------------------------
// Containers

TEST(JsonArray, IndexNamesInsertFindAndRemove) {
  auto array = NewArray();
  Holder* holder = nullptr;
  for (const char* text : {"a", "c"}) {
    // On the empty array and again on the array of one item, the index is beyond the end and the
    // item goes last.
    ASSERT_EQ(sOk, array->Insert("99", &holder));  // past the end appends
    *holder = NewValue(text, true).release();
  }
  ASSERT_EQ(sOk, array->Insert("1", &holder));
  *holder = NewValue("b", true).release();
  EXPECT_EQ(R"(["a","b","c"])", WriteText(*array, kCompact));

  // An index is digits only: no sign, no blank, no trailing letter and not empty.
  for (std::string_view bad : {"", "1a", "-1", " 1", "+1"}) {
    EXPECT_EQ(eInvalidArgument, array->Insert(bad, &holder)) << bad;
    EXPECT_EQ(eInvalidArgument, array->Find(bad, &holder)) << bad;
    EXPECT_EQ(eInvalidArgument, array->Remove(bad)) << bad;
  }
  // The index is fine here; the missing place for the holder is what fails.
  EXPECT_EQ(eInvalidArgument, array->Insert("0", nullptr));

  // Leading zeros are accepted, so a name that Entry gave out can be passed back to Find.
  ASSERT_EQ(sOk, array->Find("0002", &holder));
  EXPECT_EQ("c", std::string((*holder)->AsValue()->text.view()));
  // 4294967296 is 2^32 and would become 0 in 32 bits, and the last one does not fit 64 bits
  // either. Both must count as past the end instead of wrapping to a real item.
  for (std::string_view past : {"3", "4294967296", "99999999999999999999"}) {
    // Filled with an address that is never used as a holder, so that the check for null proves the
    // call reset it.
    holder = reinterpret_cast<Holder*>(&past);
    // Past the end is sFalse for an array, not a failure, whereas an object answers eNotFound for
    // a missing name.
    EXPECT_EQ(sFalse, array->Find(past, &holder)) << past;
    EXPECT_EQ(nullptr, holder);
    EXPECT_EQ(sFalse, array->Remove(past)) << past;
  }
  EXPECT_EQ(sOk, array->Remove("1"));
  EXPECT_EQ(R"(["a","c"])", WriteText(*array, kCompact));
}

TEST(JsonArray, EntriesAreNamedByPositionAmongAllItems) {
  ReadResult read = ReadText(R"([1, [], "x", null, {}])");
  ASSERT_EQ(sOk, read.result);
  std::string name;
  EntryNode(*read.root, 1, kValueEntries, &name);
  EXPECT_EQ("0002", name);
  // Among the containers the null comes second, behind the empty array, and its name is its
  // position among all five items.
  EXPECT_EQ(nullptr, EntryNode(*read.root, 1, kContainerEntries, &name));
  EXPECT_EQ("0003", name);

  types::string_t nameText("stale");
  std::string_view range = "stale";
  Holder* holder = reinterpret_cast<Holder*>(&range);
  // There are three containers, so index 3 is the first one missing. The stale name, range and
  // holder must all be cleared.
  EXPECT_EQ(eNotFound, read.root->Entry(3, kContainerEntries, &nameText, &range, &holder));
  EXPECT_TRUE(nameText.empty());
  EXPECT_TRUE(range.empty());
  EXPECT_EQ(nullptr, holder);
  EXPECT_EQ(eInvalidArgument, read.root->Entry(0, kValueEntries, nullptr, &range, &holder));
  EXPECT_EQ(eInvalidArgument, read.root->Entry(0, kValueEntries, &nameText, nullptr, &holder));
  EXPECT_EQ(eInvalidArgument, read.root->Entry(0, kValueEntries, &nameText, &range, nullptr));
}

// Names are padded to four digits, but that is a minimum width: position 10000 takes five and must
// not be cut.
TEST(JsonArray, TenThousandAndOneItemsNameTheLastWithFiveDigits) {
  std::string text = "[";
  for (int i = 0; i < 10001; ++i) text += "0,";
  ReadResult read = ReadText(text + "]");
  ASSERT_EQ(sOk, read.result);
  std::string name;
  EntryNode(*read.root, 10000, kValueEntries, &name);
  EXPECT_EQ("10000", name);
}

TEST(JsonArray, HolderAddressesSurviveInsertsAndRemovesAroundThem) {
  auto array = NewArray();
  std::vector<Holder*> holders;
  for (int i = 0; i < 40; ++i) {
    Holder* holder = nullptr;
    ASSERT_EQ(sOk, array->Append(&holder));
    *holder = NewValue(std::to_string(i), false).release();
    holders.push_back(holder);
  }
  Holder* front = nullptr;
  ASSERT_EQ(sOk, array->Insert("0", &front));
  *front = NewValue("f", true).release();
  // Position 20 holds the item 19, because the insert at the front moved everything up by one.
  ASSERT_EQ(sOk, array->Remove("20"));  // the item 19
  for (int i = 0; i < 40; ++i) {
    // The holder of the removed item is gone, so its remembered address must not be read.
    if (i == 19) continue;
    EXPECT_EQ(std::to_string(i), std::string((*holders[i])->AsValue()->text.view())) << i;
    Holder* found = nullptr;
    // Items before the gap sit one place higher because of the new front. Behind it the insert and
    // the removal cancel out, so item 30 is at 30 again.
    ASSERT_EQ(sOk, array->Find(std::to_string(i < 19 ? i + 1 : i), &found));
    EXPECT_EQ(holders[i], found) << i;
  }
  // A removed last slot and a reused one read like any other.
  ASSERT_EQ(sOk, array->Remove("39"));
  Holder* last = nullptr;
  ASSERT_EQ(sOk, array->Append(&last));
  // The slot may have held an item before, but a fresh holder has to start empty or the old
  // pointer would look owned.
  EXPECT_EQ(nullptr, *last);
  EXPECT_EQ(40u, array->size());
}

// Entry remembers where its last answer was; walks in any order, and a
// holder that changes kind, still give the plain answers.
TEST(JsonArray, EntryWalksGiveTheSameAnswersInAnyOrder) {
  ReadResult read = ReadText("[1, {}, 2, null, [], 3, {}, 4]");
  ASSERT_EQ(sOk, read.result);
  Node& array = *read.root;
  // Joins the names for a list of indexes into one text, with a dash where there is no such entry,
  // so a whole walk compares at once.
  const auto names = [&](std::uint8_t kind, std::initializer_list<std::uint32_t> order) {
    std::string out;
    for (std::uint32_t index : order) {
      std::string name;
      types::string_t nameText;
      std::string_view range;
      Holder* holder = nullptr;
      out += array.Entry(index, kind, &nameText, &range, &holder) == sOk ? std::string(range) : "-";
      out += ' ';
    }
    return out;
  };
  EXPECT_EQ("0000 0002 0005 0007 - ", names(kValueEntries, {0, 1, 2, 3, 4}));
  // Going backwards, jumping and repeating shows that the remembered place is a shortcut and not a
  // starting point that can only move forward.
  EXPECT_EQ("0007 0005 0000 0007 0002 ", names(kValueEntries, {3, 2, 0, 3, 1}));
  EXPECT_EQ("0001 0003 0004 0006 - 0004 ", names(kContainerEntries, {0, 1, 2, 3, 4, 2}));

  Holder* third = nullptr;
  ASSERT_EQ(sOk, array.Find("2", &third));
  // A holder is a raw pointer, so the old node has to be destroyed by hand before it is
  // overwritten.
  NodeDestroyer()(*third);
  *third = NewArray().release();  // a value becomes a container
  // Writing through the holder goes past the array, which cannot notice that an item changed kind.
  // The call makes it drop the remembered place, whose count of entries of one kind would now be
  // off by one.
  array.EntriesChanged();
  // The containers are now at 1, 2, 3, 4 and 6, so index 2 gives "0003" where it gave "0004"
  // before.
  EXPECT_EQ("0003 0004 0006 - ", names(kContainerEntries, {2, 3, 4, 5}));
  EXPECT_EQ("0000 0005 0007 - ", names(kValueEntries, {0, 1, 2, 3}));
}

// The counting sink gives the size a save announces to its stream before writing.
// The sinks with a window (counting, stream, buffer) take short texts straight into it:
// texts, names and indentations longer than a window go the long way, and the buffer's
// text runs over several of its blocks.
TEST(JsonWriter, StreamCountingAndBufferSinksAgreeWithTheStringSink) {
  std::string text = "{\"items\": [";
  // The run length and the count of y change at different rates, 11 and 13 long, so the escapes
  // fall at many combinations of places.
  for (int i = 0; i < 3000; ++i) {
    // Escapes at every place of an eight-character group, in names and texts.
    const std::string run(i % 11, 'x');
    text += R"({"n": )" + std::to_string(i) + R"(, "s": "a\u001f/b", ")" + run + "/" + std::string(i / 11 % 13, 'y') + R"(": ")" + run + "/" + run +
            R"(\u001f)" + run + R"(\\)" + run + R"(\")" + "\xC3\xA9\x7F \xFF" + run + "\"},";
  }
  text += "], ";
  std::string longText;
  // Escapes at every place of an eight-character group, among bytes that pass unchanged.
  for (int i = 0; i < 400; ++i) {
    // Runs of 9 to 15 letters put more than one group of eight between two escapes, at changing
    // offsets.
    const std::string run(9 + i % 7, 'a' + i % 26);
    longText += run + "\xC3\xA9\x7F \x21\xE2\x82\xAC\xFF~" + run + "/" + run + "\\u0001" + run + "\\\\" + run + "\\\"";
  }
  // The long text serves as a value and as a name, and the bare number of 20000 digits needs no
  // escaping, so each of these goes through the sinks at a length past short texts.
  text += "\"long\": \"" + longText + "\", \"" + longText + "\": " + std::string(20000, '7') + ", \"deep\": ";
  constexpr int kDepth = 700;
  // Objects stand at even levels and arrays at odd ones. The closing loop runs from the innermost
  // level outwards, so the brackets match.
  for (int i = 0; i < kDepth; ++i) text += i % 2 == 0 ? "{\"d\": " : "[";
  text += "\"end\"";
  for (int i = kDepth - 1; i >= 0; --i) text += i % 2 == 0 ? "}" : "]";
  ReadResult read = ReadText(text + "}");
  ASSERT_EQ(sOk, read.result);
  for (const WriterOptions& options : {WriterOptions{}, kCompact, WriterOptions{-1, 3, 1}, WriterOptions{9, -1, 0}}) {
    const std::string expected = WriteText(*read.root, options);
    // Makes sure the stream sink has to empty its buffer several times along the way, which a
    // shorter text would not show.
    ASSERT_GT(expected.size(), 2u * IoSink::kBufferSize);
    types::byte_vector_t bytes;
    iface_ptr_t<IIO> io;
    ASSERT_EQ(sOk, memory_io::CreateMemoryIO(bytes, io));
    IoSink sink(io.get());
    ASSERT_EQ(sOk, read.root->Write(sink, false, 0, options));
    // The sink still holds the end of the text until it is flushed, so the bytes are complete only
    // after this.
    ASSERT_EQ(sOk, sink.Flush());
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    CountingSink counter;
    ASSERT_EQ(sOk, read.root->Write(counter, false, 0, options));
    EXPECT_EQ(expected.size(), counter.count());

    // What a buffer hands to a stream.
    const auto streamed = [](const BufferSink& buffer) {
      types::byte_vector_t bytes;
      iface_ptr_t<IIO> io;
      EXPECT_EQ(sOk, memory_io::CreateMemoryIO(bytes, io));
      EXPECT_EQ(sOk, buffer.WriteTo(*io));
      return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    BufferSink buffer;
    ASSERT_EQ(sOk, read.root->Write(buffer, false, 0, options));
    ASSERT_TRUE(buffer.good());
    EXPECT_EQ(expected.size(), buffer.size());
    EXPECT_EQ(expected, streamed(buffer));

    // A buffer allowed less than the text keeps what it took and says it failed.
    BufferSink small(expected.size() / 2);
    EXPECT_EQ(eOutOfMemory, read.root->Write(small, false, 0, options));
    EXPECT_FALSE(small.good());
    EXPECT_LT(small.size(), expected.size());
    // How much was kept is taken from the buffer itself, since it may stop before its limit. What
    // matters is that it is an unbroken start of the text.
    EXPECT_EQ(expected.substr(0, small.size()), streamed(small));
  }
}

// Nodes made in an arena's shared blocks may outlive the arena and go in any
// order; enough of them that the blocks grow to the large ones, and twice, so
// that the second document is made in the blocks the first one left.
void CheckArenaDocument() {
  // Each round stores three nodes: the value at 3 * i, the array at 3 * i + 1 and the object at 3
  // * i + 2. The checks below work out from an index which round and kind a node belongs to.
  constexpr int kRounds = 20000;
  std::vector<node_ptr_t<Node>> nodes;
  {
    // Ends with this scope while the nodes stay in the vector, so all that follows runs without
    // the arena.
    NodeArena arena;
    for (int i = 0; i < kRounds; ++i) {
      Value* value = arena.NewValue();
      value->text.assign(std::string(i % 40, 'x'));
      nodes.emplace_back(value);
      nodes.emplace_back(arena.NewArray());
      Object* object = arena.NewObject();
      Holder* holder = nullptr;
      ASSERT_EQ(sOk, object->Insert(std::string("member").append(std::to_string(i)), &holder));
      *holder = arena.NewValue();
      nodes.emplace_back(object);
    }
  }
  // Takes out the even places, which leaves holes spread over all blocks. Index 5, the object of
  // round 1, is odd and still there.
  for (std::size_t i = 0; i < nodes.size(); i += 2) nodes[i].reset();
  EXPECT_EQ(R"({"member1":""})", WriteText(*nodes[5], kCompact));
  // The last blocks first, then every other node of the first ones.
  for (std::size_t i = nodes.size() / 2; i < nodes.size(); ++i) nodes[i].reset();
  for (std::size_t i = 1; i < nodes.size() / 2; i += 4) nodes[i].reset();
  // Steps through the values at odd places: 3 is round 1, 9 is round 3. Some of them, 9 among
  // them, went in the loop before, so a null has to be allowed for.
  for (std::size_t i = 3; i < nodes.size() / 2; i += 6) {
    if (Value* value = nodes[i] ? nodes[i]->AsValue() : nullptr) {
      EXPECT_EQ(std::string(i / 3 % 40, 'x'), std::string(value->text.view())) << i;
    }
  }
  // Searches down from the middle for an object that is left. With 60000 nodes it stops at once at
  // 29999, which is 3 * 9999 + 2 and was spared by both loops, so the name ends in 9999.
  std::size_t last = nodes.size() / 2;
  while (!(nodes[--last] && nodes[last]->AsObject() != nullptr)) {
  }
  ASSERT_GT(last, nodes.size() / 3);
  EXPECT_EQ("{\"member" + std::to_string(last / 3) + "\":\"\"}", WriteText(*nodes[last], kCompact));
  nodes.clear();
}

TEST(JsonArena, NodesOutliveTheArenaAndGoInAnyOrder) {
  // The second pass runs after all nodes of the first are gone, so it is the one that meets blocks
  // used before. The trace tells which pass failed.
  for (int document = 0; document < 2; ++document) {
    SCOPED_TRACE(document);
    CheckArenaDocument();
  }
}

TEST(JsonObject, DuplicateNamesKeepInsertionOrderAndTheFirstWins) {
  ReadResult read = ReadText(R"({"x": 1, "y": {}, "x": 2})");
  ASSERT_EQ(sOk, read.result);
  Node& root = *read.root;
  Holder* holder = nullptr;
  ASSERT_EQ(sOk, root.Find("x", &holder));
  EXPECT_EQ("1", std::string((*holder)->AsValue()->text.view()));

  // Objects have the name at hand and point the range at it, so the string meant for made-up names
  // is left alone.
  types::string_t nameText("untouched");
  std::string_view range;
  ASSERT_EQ(sOk, root.Entry(1, kValueEntries, &nameText, &range, &holder));
  EXPECT_EQ("x", range);
  EXPECT_EQ("untouched", std::string(nameText.view()));
  EXPECT_EQ("2", std::string((*holder)->AsValue()->text.view()));

  // Removes one member, the first of that name; the later duplicate stays and is the one found
  // from now on.
  EXPECT_EQ(sOk, root.Remove("x"));
  EXPECT_EQ(R"({"y":{},"x":2})", WriteText(root, kCompact));
  // Names are compared with case, so the remaining lower-case member does not match.
  EXPECT_EQ(eNotFound, root.Remove("X"));
  holder = reinterpret_cast<Holder*>(&range);
  EXPECT_EQ(eNotFound, root.Find("z", &holder));
  EXPECT_EQ(nullptr, holder);
  EXPECT_EQ(eNotFound, root.Entry(1, kContainerEntries, &nameText, &range, &holder));
  EXPECT_EQ(nullptr, holder);
  EXPECT_EQ(eInvalidArgument, root.Insert("a", nullptr));
  EXPECT_EQ(eInvalidArgument, root.Count(nullptr, kValueEntries));
}

// Large objects find names through an index: it must follow inserts and
// removes, duplicates included, exactly as a scan would.
TEST(JsonObject, FindTellsApartNamesThatDifferInOneCharacter) {
  // Names of one length that differ in their first, a middle or their last
  // character, short ones kept in place and long ones in a block of their own;
  // the name looked for comes last.
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string wanted(length, 'n');
    for (std::size_t i = 0; i < length; ++i) wanted[i] = static_cast<char>('A' + i % 26);
    std::vector<std::string> names;
    // For short names these places coincide: at length 1 all three are 0. The check below keeps
    // the same name from being inserted twice, which would hide the later one from Find.
    for (std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
      std::string other = wanted;
      other[at] = '~';
      if (std::find(names.begin(), names.end(), other) == names.end()) names.push_back(other);
    }
    // One character shorter and one longer than the wanted name, so that a comparison that ignores
    // the length would be caught. At length 1 the shorter one is the empty name.
    names.push_back(wanted.substr(0, length - 1));
    names.push_back(wanted + "~");
    names.push_back(wanted);
    auto object = NewObject();
    for (std::size_t i = 0; i < names.size(); ++i) {
      Holder* holder = nullptr;
      ASSERT_EQ(sOk, object->Insert(names[i], &holder));
      *holder = NewValue(std::to_string(i), false).release();
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      Holder* holder = nullptr;
      // The value is the insertion index, so a wrong match shows which other name was taken for
      // this one.
      ASSERT_EQ(sOk, object->Find(names[i], &holder)) << length << " " << names[i];
      EXPECT_EQ(std::to_string(i), std::string((*holder)->AsValue()->text.view())) << length << " " << names[i];
    }
    Holder* holder = nullptr;
    std::string missing = wanted;
    // Agrees with an existing name in all but the last character, and that character occurs in
    // none of the names.
    missing[length - 1] = '!';
    EXPECT_EQ(eNotFound, object->Find(missing, &holder)) << length;
  }
}

TEST(JsonObject, MembersByPositionInterleaveKinds) {
  ReadResult read = ReadText(R"({"a": 1, "b": {}, "c": null, "a": "x"})");
  ASSERT_EQ(sOk, read.result);
  Object& object = *read.root->AsObject();
  std::vector<std::string> names;
  std::string_view name;
  Holder* holder = nullptr;
  // Ends at the first position without a member, here 4, and that last call is the one that leaves
  // the holder null.
  for (std::uint32_t i = 0; object.MemberAt(i, &name, &holder) == sOk; ++i) names.emplace_back(name);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "a"}), names);
  EXPECT_EQ(nullptr, holder);
  ASSERT_EQ(sOk, object.MemberAt(3, &name, &holder));
  EXPECT_EQ("x", std::string((*holder)->AsValue()->text.view()));
  // A null member has a holder that is empty, while a missing member has no holder at all.
  ASSERT_EQ(sOk, object.MemberAt(2, &name, &holder));
  EXPECT_EQ(nullptr, *holder);
  EXPECT_EQ(eInvalidArgument, object.MemberAt(0, nullptr, &holder));
}

TEST(JsonObject, LargeObjectsFindTheFirstMemberOfANameThroughInsertsAndRemoves) {
  auto object = NewObject();
  // Mirrors the object in insertion order with duplicates kept, and is searched by a plain scan.
  // It must get each insert and remove the object gets.
  std::vector<std::pair<std::string, std::string>> model;  // name, value text
  const auto insert = [&](const std::string& name, const std::string& value) {
    Holder* holder = nullptr;
    ASSERT_EQ(sOk, object->Insert(name, &holder));
    *holder = NewValue(value, true).release();
    model.emplace_back(name, value);
  };
  const auto check = [&](const std::string& name) {
    Holder* holder = nullptr;
    const auto first = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == name; });
    if (first == model.end()) {
      EXPECT_EQ(eNotFound, object->Find(name, &holder)) << name;
      EXPECT_EQ(nullptr, holder);
      return;
    }
    ASSERT_EQ(sOk, object->Find(name, &holder)) << name;
    EXPECT_EQ(first->second, std::string((*holder)->AsValue()->text.view())) << name;
  };
  // Every third name is longer than a member keeps in place.
  const auto nameOf = [](int i) {
    return std::string("m").append(std::to_string(i)).append(i % 3 == 0 ? std::string(30, 'L') : "");
  };
  // Of 40 inserts over 25 names, 0 to 14 come twice and 15 to 24 once, so finding the first and
  // finding any are different answers.
  for (int i = 0; i < 40; ++i) insert(nameOf(i % 25), std::to_string(i));
  // Name 30 was never inserted. Name 0 appears three times: its first removal uncovers the
  // duplicate, the second takes that too, and the third has nothing left to remove.
  const std::string names[] = {nameOf(0), nameOf(3), nameOf(24), nameOf(30), nameOf(14), nameOf(0), nameOf(0)};
  for (const std::string& name : names) check(name);
  for (const std::string& name : names) {
    const auto first = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == name; });
    EXPECT_EQ(first == model.end() ? eNotFound : sOk, object->Remove(name)) << name;
    if (first != model.end()) model.erase(first);
    // Checks all names after each removal, not just the removed one, as a removal could also
    // disturb how others are found. Name 25 does not exist and stays unfound throughout.
    for (int i = 0; i < 26; ++i) check(nameOf(i));
  }
  insert(nameOf(0), "new");
  insert(nameOf(3), "again");
  for (int i = 0; i < 26; ++i) check(nameOf(i));
  // Five of the seven removals took a member, so 40 - 5 + 2 = 37 are left.
  EXPECT_EQ(model.size(), object->size());

  // Many more members: found by name, listed and written in insertion order.
  for (int i = 100; i < 5100; ++i) insert(nameOf(i), std::to_string(i));
  // The range takes in names between 26 and 99 that were never inserted, so misses are tried in
  // the large object as well.
  for (int i = 0; i < 5100; i += 7) check(nameOf(i));
  std::string expected = "{";
  for (std::uint32_t i = 0; i < model.size(); ++i) {
    // A sample is enough here, since the written text below covers the order of all members. All
    // members are values, so an index among the values is also the position.
    if (i % 97 == 0) {
      std::string name;
      EntryNode(*object, i, kValueEntries, &name);
      EXPECT_EQ(model[i].first, name) << i;
    }
    // None of the names and values needs an escape, so the expected text can be put together
    // without the writer.
    expected += (i == 0 ? "\"" : ",\"") + model[i].first + "\":\"" + model[i].second + "\"";
  }
  EXPECT_EQ(expected + "}", WriteText(*object, kCompact));
}

TEST(JsonValue, AnswersContainerOperationsWithNotSupported) {
  auto value = NewValue("1", false);
  // An address that is not a real holder, there to show that a call which fails still resets the
  // pointer.
  Holder* holder = reinterpret_cast<Holder*>(&value);
  std::uint32_t count = 7;
  types::string_t nameText("n");
  std::string_view range = "n";
  EXPECT_EQ(eNotSupported, value->Insert("a", &holder));
  EXPECT_EQ(eNotSupported, value->Remove("a"));
  EXPECT_EQ(eNotSupported, value->Find("a", &holder));
  EXPECT_EQ(nullptr, holder);
  // The count is set to zero even though the call fails, so a caller who ignores the result sees
  // no entries.
  EXPECT_EQ(eNotSupported, value->Count(&count, kValueEntries));
  EXPECT_EQ(0u, count);
  // A missing argument is reported before the lack of support.
  EXPECT_EQ(eInvalidArgument, value->Entry(0, kValueEntries, nullptr, &range, &holder));
  // Set again because Find has already cleared it, and Entry has to be seen clearing it on its
  // own.
  holder = reinterpret_cast<Holder*>(&value);
  EXPECT_EQ(eNotSupported, value->Entry(0, kValueEntries, &nameText, &range, &holder));
  EXPECT_TRUE(nameText.empty());
  EXPECT_TRUE(range.empty());
  EXPECT_EQ(nullptr, holder);
  EXPECT_EQ(value.get(), value->AsValue());
  EXPECT_EQ(nullptr, value->AsArray());
  EXPECT_EQ(nullptr, value->AsObject());
}

}  // namespace
}  // namespace uvo::json

/*
 * Covers cWString, its conversions to and from other text forms, and cStringHandle, which lends a
 * string to an object and writes the result back. The string does its work through the root:
 * memory comes from the root's heap, and service functions are looked up on first use and then
 * kept. The tests therefore count live blocks, bytes and objects, make a chosen heap call or
 * lookup fail, and take the root away. After a failed operation they also check what the string
 * still holds, because callers rely on that.
 */
#include <product/common/wstring.h>

#include <component/uvo/types/basic_string.h>

#include <quindle/io.h>
#include <quindle/string_object.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using quindle::kCodePageNarrow;
using quindle::kCodePageUtf16;
using quindle::kCodePageUtf8;
using quindle::kErrOutOfRange;
using quindle::kOk;
using quindle::kStringNotFound;
using quindle::kStringToEnd;

class WStringTest : public product::test::RootFixture {
 protected:
  // The hook gives the byte total through its pointer argument; the block count it returns is not
  // needed here.
  static std::size_t LiveBytes() {
    std::size_t bytes = 0;
    QuindleTestHooks()->LiveBlocks(&bytes);
    return bytes;
  }
  static std::u16string Of(const cWString& s) { return s.ToStdString(); }
  // Passes no buffer to fill, since the tests use just the number returned.
  static std::size_t LiveObjects() { return QuindleTestHooks()->LiveObjects(nullptr, 0); }
};

// A string without a buffer must still be readable: Text gives a valid empty text and At gives
// zero. Its byte size is 0 and not 2, because no terminator is stored.
TEST_F(WStringTest, ANeverAllocatedStringIsEmpty) {
  const cWString s;
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.buffer, nullptr);
  EXPECT_EQ(std::u16string(s.Text()), u"");
  EXPECT_EQ(s.At(0), 0);
  EXPECT_EQ(s.ByteSizeWithTerminator(), 0u);
  EXPECT_TRUE(s.Equals(u""));
}

// The first reservation is exact. Once a buffer exists, a request for 20 gives 20 + 10 = 30, so
// repeated small growth does not reallocate each time. Sizes in bytes add the terminator: 10 x 2 +
// 2 = 22 and 30 x 2 + 2 = 62. A smaller request changes nothing.
TEST_F(WStringTest, ReserveGrowsByHalfOnceItHasABuffer) {
  cWString s;
  const auto bytes = LiveBytes();
  ASSERT_EQ(s.Reserve(10), kOk);
  EXPECT_EQ(s.Capacity(), 10u);
  EXPECT_EQ(LiveBytes(), bytes + 22) << "capacity x 2 + 2 bytes";
  EXPECT_EQ(s.Reserve(5), kOk);
  EXPECT_EQ(s.Capacity(), 10u);
  ASSERT_EQ(s.Reserve(20), kOk);
  EXPECT_EQ(s.Capacity(), 30u);
  EXPECT_EQ(LiveBytes(), bytes + 62);
}

TEST_F(WStringTest, ReserveKeepsTheTextAndPassesHeapFailuresOn) {
  cWString s(u"kept");
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(s.Reserve(100), quindle::kErrOutOfMemory);
  EXPECT_EQ(Of(s), u"kept");
  // Works without disarming the hook, because an armed failure is spent by the call it hits. The
  // same text before and after shows that the old buffer is given up only once the new one is
  // there.
  ASSERT_EQ(s.Reserve(100), kOk);
  EXPECT_EQ(Of(s), u"kept");
}

// Both ways between cWString and the framework's string: the import stops at a zero character as
// every UTF-16 import does; the copy out takes the length as it stands. A failed import leaves an
// empty string, never a part or the old text.
TEST_F(WStringTest, CopiesWithTheFrameworkString) {
  cWString s;
  ASSERT_EQ(AssignUtf16(s, std::u16string_view(u"a\0b", 3)), kOk);
  EXPECT_EQ(Of(s), u"a");
  ASSERT_EQ(AssignUtf16(s, uvo::types::u16string_t(u"framework text")), kOk);
  EXPECT_EQ(Of(s), u"framework text");
  // "framework text" has 14 characters, so resizing to 16 adds two zeros. They must come through
  // in the copy, which goes by length and does not stop at a zero.
  ASSERT_EQ(s.Resize(16), kOk);
  const uvo::types::u16string_t copy = ToFrameworkString(s);
  EXPECT_EQ(std::u16string(copy.data(), copy.size()), std::u16string(u"framework text\0\0", 16));
  EXPECT_TRUE(ToFrameworkString(cWString()).empty());
  EXPECT_EQ(AssignUtf16(s, u""), kOk);
  EXPECT_TRUE(s.IsEmpty());

  s = u"old";
  QuindleTestHooks()->FailHeapCall(1);
  // Error codes are negative, so this accepts whichever one the import reports for the failed heap
  // call.
  EXPECT_LT(AssignUtf16(s, std::u16string(100, u'x')), 0);
  EXPECT_TRUE(s.IsEmpty());
}

// Assign from a substring and Erase share their range rules.
TEST_F(WStringTest, RangesOfAssignAndErase) {
  struct Case {
    const char* name;
    bool erase;
    tDWORD position;
    tDWORD count;
    tERROR result;
    std::u16string text;  // the string afterwards
  };
  // A position equal to the length is valid and gives an empty range, one past it is refused even
  // with a count of 0. An explicit count must fit: 3 + 3 = 6 exceeds the five characters and is
  // refused, not shortened. kStringToEnd means whatever is left.
  const Case cases[] = {
      {"assign to the end", false, 3, kStringToEnd, kOk, u"de"},
      {"assign a middle part", false, 1, 3, kOk, u"bcd"},
      {"assign at the end", false, 5, kStringToEnd, kOk, u""},
      {"assign past the end", false, 6, kStringToEnd, kErrOutOfRange, u"old"},
      {"assign a count past the end", false, 3, 3, kErrOutOfRange, u"old"},
      {"assign nothing", false, 2, 0, kOk, u""},
      {"erase everything", true, 0, kStringToEnd, kOk, u""},
      {"erase the head", true, 0, 2, kOk, u"cde"},
      {"erase the middle", true, 1, 3, kOk, u"ae"},
      {"erase the tail", true, 3, kStringToEnd, kOk, u"abc"},
      {"erase nothing", true, 5, kStringToEnd, kOk, u"abcde"},
      {"erase past the end", true, 6, 0, kErrOutOfRange, u"abcde"},
      {"erase a count past the end", true, 4, 2, kErrOutOfRange, u"abcde"},
  };
  const cWString source(u"abcde");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assign cases start from "old" so that a refused call can be told from one that copied
    // something; erase cases start from the source's own text.
    cWString target(c.erase ? u"abcde" : u"old");
    const char16_t* const buffer = target.buffer;
    const tERROR result = c.erase ? target.Erase(c.position, c.count) : target.Assign(source, c.position, c.count);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Of(target), c.text);
    if (c.erase) {
      EXPECT_EQ(target.buffer, buffer) << "erasing keeps the buffer";
    }
    if (target.buffer != nullptr) {
      // Code that reads the buffer as a C string needs the terminator at Length after each
      // outcome, a refusal included.
      EXPECT_EQ(target.buffer[target.Length()], 0);
    }
  }
}

// Source and target share one buffer here, so the wanted characters 2 to 4 must not be overwritten
// or freed before they are read.
TEST_F(WStringTest, AssignFromAPartOfItself) {
  cWString s(u"abcdef");
  ASSERT_EQ(s.Assign(s, 2, 3), kOk);
  EXPECT_EQ(Of(s), u"cde");
}

TEST_F(WStringTest, CopiesMovesAndSwaps) {
  cWString a(u"first");
  cWString b(a);
  EXPECT_NE(a.buffer, b.buffer);
  EXPECT_EQ(Of(b), u"first");

  cWString c(std::move(a));
  EXPECT_EQ(a.buffer, nullptr);
  EXPECT_EQ(a.Length(), 0u);
  EXPECT_EQ(Of(c), u"first");

  cWString d(u"second");
  // Taken while d still owns "second". Moving c in frees that buffer and allocates none, hence one
  // block fewer below.
  const auto blocks = LiveBlocks();
  d = std::move(c);
  EXPECT_EQ(Of(d), u"first");
  EXPECT_EQ(c.buffer, nullptr) << "the old buffer is freed, not handed back";
  EXPECT_EQ(LiveBlocks(), blocks - 1);

  d.Swap(b);
  b = "narrow";
  EXPECT_EQ(Of(b), u"narrow");
  b = u"wide";
  EXPECT_EQ(Of(b), u"wide");
}

TEST_F(WStringTest, AppendsStringsAndTexts) {
  cWString s(u"ab");
  ASSERT_EQ(s.Append(cWString(u"cd")), kOk);
  // The appended text lies in the string's own buffer, which may be replaced while the string
  // grows; the doubled text shows it was read in time.
  ASSERT_EQ(s.Append(s), kOk);
  EXPECT_EQ(Of(s), u"abcdabcd");
  // C3 A9 is the UTF-8 form of U+00E9, so two bytes add a single character.
  ASSERT_EQ(s.Append("\xC3\xA9", kCodePageUtf8), kOk);
  EXPECT_EQ(Of(s), u"abcdabcd\u00E9");
  s += cWString(u"!");
  EXPECT_EQ(Of(s), u"abcdabcd\u00E9!");

  // Ten characters plus these 31 exceed the room there is, so Append has to ask the heap. After
  // the failure the old text must be complete, without a part of the new one.
  const cWString longer(u"0123456789012345678901234567890");
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(s.Append(longer), quindle::kErrOutOfMemory);
  EXPECT_EQ(Of(s), u"abcdabcd\u00E9!");
}

TEST_F(WStringTest, AssignsTextsInCodePages) {
  cWString s;
  ASSERT_EQ(s.AssignNarrow("narrow"), kOk);
  EXPECT_EQ(Of(s), u"narrow");
  // The last argument counts bytes: 8 bytes are four UTF-16 units, which stops after "wide".
  ASSERT_EQ(s.Assign(u"wide text", kCodePageUtf16, 8), kOk);
  EXPECT_EQ(Of(s), u"wide");
  // A null text is accepted as an empty one and clears the string, it is not an error.
  ASSERT_EQ(s.Assign(nullptr, kCodePageUtf16), kOk);
  EXPECT_TRUE(s.IsEmpty());
}

TEST_F(WStringTest, ResizeZeroesWhatItAdds) {
  cWString s(u"abcdef");
  ASSERT_EQ(s.Resize(2), kOk);
  EXPECT_EQ(Of(s), u"ab");
  ASSERT_EQ(s.Resize(6), kOk);
  EXPECT_EQ(Of(s), std::u16string(u"ab\0\0\0\0", 6)) << "stale characters would read as text";
  EXPECT_EQ(s.buffer[6], 0);
  // Sets the length back to the first zero, here from 6 to 2. This is the step to take after text
  // was written into a buffer resized beforehand.
  s.CutAtZero();
  EXPECT_EQ(s.Length(), 2u);
}

TEST_F(WStringTest, TrimRemovesExactlyTabLineFeedCarriageReturnAndSpace) {
  struct Case {
    std::u16string text;
    std::u16string left;
    std::u16string right;
  };
  // Vertical tab, form feed, the no-break space U+00A0 and the ideographic space U+3000 stay,
  // though a general white-space test may count some of them. A text made up of the four trimmed
  // characters becomes empty from either side.
  const Case cases[] = {
      {u"", u"", u""},
      {u"plain", u"plain", u"plain"},
      {u" \t\r\nx y\n\r\t ", u"x y\n\r\t ", u" \t\r\nx y"},
      {u"\v\fx\v\f", u"\v\fx\v\f", u"\v\fx\v\f"},
      {u"\u00A0x\u3000", u"\u00A0x\u3000", u"\u00A0x\u3000"},
      {u" \t\r\n", u"", u""},
  };
  for (const auto& c : cases) {
    cWString left(c.text.c_str());
    cWString right(c.text.c_str());
    left.TrimLeft();
    right.TrimRight();
    EXPECT_EQ(Of(left), c.left);
    EXPECT_EQ(Of(right), c.right);
  }
}

TEST_F(WStringTest, ComparesThroughTheService) {
  const cWString s(u"Product");
  EXPECT_TRUE(s.Equals(u"Product"));
  EXPECT_TRUE(s.Equals("Product"));
  EXPECT_TRUE(s.Equals(cWString(u"Product")));
  EXPECT_FALSE(s.Equals(u"product"));
  EXPECT_FALSE(s.Equals(cWString(u"Produc")));
  EXPECT_TRUE(s == "Product");
  EXPECT_TRUE(s != u"Other");
  EXPECT_TRUE(cWString(u"a") != cWString(u"b"));
  EXPECT_TRUE(cWString(u"a") < cWString(u"b"));
  EXPECT_FALSE(cWString(u"b") < cWString(u"a"));
  // A string is not less than itself, which sorting and ordered containers require of operator<.
  EXPECT_FALSE(s < s);
  EXPECT_EQ(s.Compare("Product"), 0);
  // Compare answers with a sign: "Product" sorts before "Zebra" and gives -1, after "Abc" and
  // gives 1.
  EXPECT_EQ(s.Compare("Zebra"), -1);
  EXPECT_EQ(s.Compare(u"Abc"), 1);
  EXPECT_EQ(s.Compare("PRODUCT", quindle::kStringIgnoreCase), 0);
}

TEST_F(WStringTest, FindsPatternsAndCharactersOfASet) {
  const cWString s(u"a\\b\\c.txt");
  EXPECT_EQ(s.Find(u"\\"), 1u);
  // The result counts from the start of the string, not from the position given: searching from 2
  // finds the backslash at index 3.
  EXPECT_EQ(s.Find("\\", 2), 3u);
  EXPECT_EQ(s.Find(cWString(u"c.t")), 4u);
  EXPECT_EQ(s.Find(u"zz"), kStringNotFound);
  EXPECT_EQ(s.Find(u"\\", 0, kStringToEnd, kCodePageUtf16, quindle::kStringFromEnd), 3u);
  EXPECT_EQ(s.Find(u"x", 10), kStringNotFound) << "a position past the end finds nothing";
  EXPECT_EQ(s.FindLastOf(u"\\"), 3u);
  // The argument is a set of characters, not a pattern. The text has no slash, so the full stop at
  // index 5 is the last match.
  EXPECT_EQ(s.FindLastOf(u"./"), 5u);
  EXPECT_EQ(s.FindLastOf(u"q"), kStringNotFound);
  EXPECT_EQ(cWString().FindLastOf(u"a"), kStringNotFound);
}

// TransformCase brings both texts to one case, so that the exact comparison of Equals can be used
// on them. A string without a buffer has nothing to change and still succeeds.
TEST_F(WStringTest, FoldedTextsCompareWithoutCase) {
  cWString a(u"MiXeD Case");
  cWString b(u"mixed CASE");
  ASSERT_EQ(a.TransformCase(), kOk);
  ASSERT_EQ(b.TransformCase(), kOk);
  EXPECT_TRUE(a.Equals(b));
  ASSERT_EQ(a.ToUpper(), kOk);
  EXPECT_EQ(Of(a), u"MIXED CASE");
  cWString empty;
  EXPECT_EQ(empty.TransformCase(), kOk);
}

// The pattern and the replacement come in the code page given; the flags go to every search.
TEST_F(WStringTest, ReplaceAllReplacesEveryOccurrence) {
  constexpr tDWORD kAnyCase = quindle::kStringIgnoreCase;
  struct Case {
    std::u16string text;
    const char* pattern;
    tDWORD flags;
    const char* replacement;
    tERROR result;
    std::u16string after;
  };
  // The search goes on behind the inserted text, so "aaa" with "a" made "aa" ends at six
  // characters and does not run forever. Four quotes are taken as two separate pairs and leave
  // two. Finding nothing is reported as kErrEntryNotFound and an empty pattern as
  // kErrInvalidArgument, both with the text unchanged.
  const Case cases[] = {
      {u"a.b.c", ".", 0, "::", kOk, u"a::b::c"},
      {u"aaa", "a", 0, "aa", kOk, u"aaaaaa"},
      {u"%PATH%\\x", "%PATH%", 0, "", kOk, u"\\x"},
      {u"say \"hi\"", "\"", kAnyCase, "\"\"", kOk, u"say \"\"hi\"\""},
      {u"\"\"\"\"", "\"\"", kAnyCase, "\"", kOk, u"\"\""},
      {u"aXbxc", "x", kAnyCase, "-", kOk, u"a-b-c"},
      {u"aXbxc", "x", 0, "-", kOk, u"aXb-c"},
      {u"%path%\\x", "%PATH%", kAnyCase, "C:", kOk, u"C:\\x"},
      {u"%path%\\x", "%PATH%", 0, "C:", quindle::kErrEntryNotFound, u"%path%\\x"},
      {u"abc", "x", 0, "y", quindle::kErrEntryNotFound, u"abc"},
      {u"", "x", kAnyCase, "y", quindle::kErrEntryNotFound, u""},
      {u"abc", "", 0, "y", quindle::kErrInvalidArgument, u"abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " flags " + std::to_string(c.flags));
    cWString narrow(c.text.c_str());
    EXPECT_EQ(narrow.ReplaceAll(c.pattern, c.flags, c.replacement, kCodePageNarrow), c.result);
    EXPECT_EQ(Of(narrow), c.after);
    // The same texts in UTF-16.
    const std::u16string pattern(c.pattern, c.pattern + std::strlen(c.pattern));
    // Widening char by char is a correct conversion here because the table's texts are plain
    // ASCII.
    const std::u16string replacement(c.replacement, c.replacement + std::strlen(c.replacement));
    cWString wide(c.text.c_str());
    EXPECT_EQ(wide.ReplaceAll(pattern.c_str(), c.flags, replacement.c_str(), kCodePageUtf16), c.result);
    EXPECT_EQ(Of(wide), c.after);
    // The overload for two cWString arguments takes no flags and compares exactly, so it can be
    // held only against the rows with flags 0.
    if (c.flags == 0) {
      cWString exact(c.text.c_str());
      EXPECT_EQ(exact.ReplaceAll(cWString(pattern.c_str()), cWString(replacement.c_str())), c.result);
      EXPECT_EQ(Of(exact), c.after);
    }
  }
  // A path made dotted: every backslash, then every slash.
  cWString path(u"Settings\\Scan/Objects");
  EXPECT_EQ(path.ReplaceAll(cWString(u"\\"), cWString(u".")), kOk);
  EXPECT_EQ(path.ReplaceAll(cWString(u"/"), cWString(u".")), kOk);
  EXPECT_EQ(Of(path), u"Settings.Scan.Objects");
  // Missing texts and texts that do not convert are refused, the string unchanged.
  EXPECT_EQ(path.ReplaceAll("\xFF", 0, ".", kCodePageNarrow), quindle::kErrInvalidArgument);
  // The pattern "." does occur in the path, so the refusal comes from the replacement, whose bytes
  // are not valid UTF-8. Both texts must convert before the string is touched.
  EXPECT_EQ(path.ReplaceAll(".", 0, "\xC0\xAE", kCodePageNarrow), quindle::kErrInvalidArgument);
  EXPECT_EQ(path.ReplaceAll(nullptr, 0, ".", kCodePageNarrow), quindle::kErrInvalidArgument);
  EXPECT_EQ(path.ReplaceAll(".", 0, nullptr, kCodePageNarrow), quindle::kErrInvalidArgument);
  EXPECT_EQ(Of(path), u"Settings.Scan.Objects");
}

TEST_F(WStringTest, SubstringsSizesAndCharacters) {
  const cWString s(u"settings");
  EXPECT_EQ(Of(s.Substring(3, 3)), u"tin");
  EXPECT_EQ(Of(s.Substring(4)), u"ings");
  // Starting past the end of the eight characters gives an empty string, where Assign with such a
  // position reports kErrOutOfRange.
  EXPECT_TRUE(s.Substring(9).IsEmpty());
  EXPECT_EQ(s.ByteSizeWithTerminator(), 18u);
  EXPECT_EQ(s.At(7), u's');
  EXPECT_EQ(s.At(8), 0);
  cWString huge;
  // 0x7FFFFFFF x 2 + 2 is 2^32, which does not fit in 32 bits. The size is then given as 0, so a
  // caller cannot take a wrapped value for a real one.
  huge.length = 0x7FFFFFFF;  // only the length is read
  EXPECT_EQ(huge.ByteSizeWithTerminator(), 0u);
  // Puts the length back in line with the missing buffer before the destructor runs.
  huge.length = 0;
}

TEST_F(WStringTest, ConvertsIntoCharBuffers) {
  struct Case {
    std::size_t characters;
    bool grows;
  };
  // The inline room is 256 bytes and the terminator takes one of them. 255 characters need 256 and
  // stay inline, 256 need 257 and move to a heap block.
  for (const Case c : {Case{200, false}, Case{255, false}, Case{256, true}, Case{300, true}}) {
    SCOPED_TRACE(c.characters);
    const cWString s(std::u16string(c.characters, u'x').c_str());
    const auto blocks = LiveBlocks();
    cCharBuff<256> out;
    // A second heap call would fail: growing happens at most once.
    QuindleTestHooks()->FailHeapCall(2);
    ASSERT_EQ(s.ToCharBuff(kCodePageNarrow, out), kOk);
    QuindleTestHooks()->FailHeapCall(0);
    EXPECT_EQ(out.used, c.characters + 1);
    EXPECT_EQ(std::string(out.Text()), std::string(c.characters, 'x'));
    EXPECT_EQ(!out.IsInline(), c.grows);
    // The grown buffer still belongs to out at this point, so it shows up as one extra block.
    EXPECT_EQ(LiveBlocks(), blocks + (c.grows ? 1 : 0));
  }
}

TEST_F(WStringTest, ConversionFailures) {
  const cWString s(std::u16string(300, u'y').c_str());
  cCharBuff<256> out;
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(s.ToCharBuff(kCodePageNarrow, out), quindle::kErrOutOfMemory);

  char small[4];
  tDWORD written = 0;
  EXPECT_EQ(s.Export(nullptr, 10, kCodePageNarrow, &written), quindle::kErrInvalidArgument);
  // The size needed, 300 characters plus terminator, is reported even though the call fails, so a
  // caller can allocate that much and try again.
  EXPECT_EQ(s.Export(small, sizeof small, kCodePageNarrow, &written), quindle::kErrBufferTooSmall);
  EXPECT_EQ(written, 301u);
  // Three characters and the terminator fill the four bytes exactly, the largest text this buffer
  // takes.
  EXPECT_EQ(cWString(u"abc").Export(small, sizeof small, kCodePageNarrow, &written), kOk);
  EXPECT_STREQ(small, "abc");
}

TEST_F(WStringTest, ConvertsIntoAChunkWithoutABlock) {
  cMemChunk chunk;
  ASSERT_EQ(cWString(u"chunk").ToCharBuff(kCodePageNarrow, chunk), kOk);
  // The terminator is part of used: five characters and one more.
  EXPECT_EQ(chunk.used, 6u);
  EXPECT_STREQ(static_cast<const char*>(chunk.data), "chunk");
}

TEST_F(WStringTest, ConvertsToUtf8AndUtf16Buffers) {
  const cWString s(u"caf\u00E9");
  std::string utf8;
  ASSERT_EQ(s.ToUtf8String(utf8), kOk);
  EXPECT_EQ(utf8, "caf\xC3\xA9");
  cCharBuff<256> wide;
  ASSERT_EQ(s.ToCharBuff(kCodePageUtf16, wide), kOk);
  // The size is in bytes also for UTF-16: four characters and the terminator make 5 x 2 = 10.
  EXPECT_EQ(wide.used, 10u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.Text())), u"caf\u00E9");
}

TEST_F(WStringTest, FormatsNarrowAndWideFormats) {
  cWString s(u"previous");
  ASSERT_EQ(s.Format(kCodePageNarrow, "%s=%d", "n", 42), kOk);
  EXPECT_EQ(Of(s), u"n=42");
  // In a wide format %S takes a UTF-16 argument, and %I64d a 64-bit number.
  ASSERT_EQ(s.Format(kCodePageUtf16, u"%I64d|%S", std::int64_t{-7}, u"w\u00E9"), kOk);
  EXPECT_EQ(Of(s), u"-7|w\u00E9");
  // Much longer than the text held so far, so the formatter has to make room; a length of 400
  // shows that nothing was cut off.
  const std::string longer(400, 'z');
  ASSERT_EQ(s.Format(kCodePageNarrow, "%s", longer.c_str()), kOk);
  EXPECT_EQ(s.Length(), 400u);
}

TEST_F(WStringTest, CopiesIntoAnObjectsTextProperty) {
  hOBJECT file = nullptr;
  ASSERT_EQ(g_QuindleRoot->CreateObject(&file, quindle::kIidIO, quindle::kPidFileIO, 0), kOk);
  EXPECT_EQ(cWString(u"/tmp/name\u00E9").CopyTo(file, quindle::kPropIoName), kOk);
  char16_t name[32] = {};
  tDWORD size = 0;
  // The buffer size is passed in bytes, hence sizeof and not the number of characters.
  ASSERT_EQ(file->system->GetPropertyString(&size, quindle::kPropIoName, name, sizeof name, kCodePageUtf16), kOk);
  EXPECT_EQ(std::u16string(name), u"/tmp/name\u00E9");
  // A missing target object is reported as an error instead of being used.
  EXPECT_EQ(cWString(u"x").CopyTo(nullptr, quindle::kPropIoName), quindle::kErrInvalidArgument);
  file->system->CloseObject();
}

// The steps depend on their order and on the function behind AssignNarrow being unresolved at the
// start. The first call takes the armed failure, and the second looks again and succeeds. The
// failure armed next does not touch the function already kept, so it waits for Format, which needs
// one of its own.
TEST_F(WStringTest, ServiceFunctionsAreResolvedOnceAndRetriedWhenMissing) {
  QuindleTestHooks()->FailOperation("ResolveExport", quindle::kErrNotFound);
  cWString s;
  EXPECT_EQ(s.AssignNarrow("x"), product::kErrNotSupported);
  ASSERT_EQ(s.AssignNarrow("x"), kOk) << "a missing function is asked for again";
  QuindleTestHooks()->FailOperation("ResolveExport", quindle::kErrNotFound);
  EXPECT_EQ(s.AssignNarrow("y"), kOk) << "a resolved function is kept";
  EXPECT_EQ(Of(s), u"y");
  // The failure still waits for the next resolution: the formatter's own.
  EXPECT_EQ(s.Format(kCodePageNarrow, "%d", 1), product::kErrNotSupported);
  EXPECT_EQ(s.Format(kCodePageNarrow, "%d", 1), kOk);
}

TEST_F(WStringTest, WithoutRootNothingIsAllocatedOrFreed) {
  // Created with new so that its destructor can be run while the root is gone.
  cWString* s = new cWString(u"held");
  char16_t* const buffer = s->buffer;
  const auto blocks = LiveBlocks();
  g_QuindleRoot = nullptr;
  {
    cWString fresh;
    EXPECT_EQ(fresh.Reserve(4), product::kErrNoRoot);
    EXPECT_EQ(fresh.AssignNarrow("x"), product::kErrNoRoot);
    EXPECT_EQ(s->Reserve(100), product::kErrNoRoot);
    // Without the root there is no service to compare with, so the answer is false even for the
    // text the string holds.
    EXPECT_FALSE(s->Equals(u"held"));
  }
  delete s;  // the heap went with the root: the buffer is not freed
  // The root has to be back before the buffer is released by hand, through the pointer saved
  // earlier. The unchanged block count shows that delete left it alone.
  g_QuindleRoot = root_;
  EXPECT_EQ(LiveBlocks(), blocks);
  root_->Free(buffer);
}

TEST_F(WStringTest, ThreadsRacingOnFirstUseResolveTheSameFunctions) {
  // Forgets the functions resolved by earlier tests; without this the threads would find them
  // ready and there would be no race.
  ResetStringServiceEntries();
  constexpr int kThreads = 4;
  std::atomic<int> equal{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&equal] {
      cWString s(u"race");
      // Both calls need a service function, and "c" stands at index 2 of "race". A thread that saw
      // a half-finished lookup would fail one of them and be missing from the count.
      if (s.Equals(u"race") && s.Find(u"c") == 2) ++equal;
    });
  }
  // The threads use equal by reference, so they must have ended before it is read and goes out of
  // scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(equal.load(), kThreads);
}

class StringHandleTest : public WStringTest {
 protected:
  // The cast holds only for handles to string objects, which is what the tests pass in.
  static IQuindleString& StringOf(hOBJECT object) { return *reinterpret_cast<IQuindleString*>(object); }
  static std::u16string TextOf(hOBJECT object) {
    // The zeroed array holds 64 characters with the terminator, enough for the short texts
    // compared here.
    char16_t text[64] = {};
    tDWORD size = 0;
    StringOf(object).ExportText(&size, quindle::kStringWholeRange, text, sizeof text, kCodePageUtf16, 0);
    return text;
  }
};

// Bind copies the text into an object owned by the handle, and the handle's destructor copies the
// object's text back. Until then the string keeps its old value, so code that needs the new text
// must let the handle go first. A second Bind is refused, as the handle already has its object.
TEST_F(StringHandleTest, BoundStringGetsTheObjectsTextBackOnce) {
  const std::size_t objects = LiveObjects();
  cWString s(u"before");
  {
    cStringHandle handle(s);
    ASSERT_EQ(handle.LastResult(), kOk);
    ASSERT_NE(handle.Object(), nullptr);
    EXPECT_EQ(TextOf(handle.Object()), u"before");
    EXPECT_EQ(handle.Bind(s), quindle::kErrAlreadyExists);
    ASSERT_EQ(StringOf(handle.Object()).ImportText(nullptr, u"after\u00E9", 0, kCodePageUtf16, 0), kOk);
    EXPECT_EQ(Of(s), u"before") << "nothing is written back before the handle goes";
  }
  EXPECT_EQ(Of(s), u"after\u00E9");
  EXPECT_EQ(s.buffer[s.Length()], 0);
  EXPECT_EQ(LiveObjects(), objects) << "the owned object is closed";
}

// An object left with an empty text must clear the string too; keeping "text" would hide the
// change from the caller.
TEST_F(StringHandleTest, EmptiedObjectClearsTheString) {
  cWString s(u"text");
  {
    cStringHandle handle(s);
    ASSERT_EQ(StringOf(handle.Object()).ImportText(nullptr, u"", 0, kCodePageUtf16, 0), kOk);
  }
  EXPECT_TRUE(s.IsEmpty());
}

TEST_F(StringHandleTest, OpensAFileNamedByAStringObject) {
  const std::size_t objects = LiveObjects();
  const std::string path = ::testing::TempDir() + "string_handle_file";
  hOBJECT name = nullptr;
  ASSERT_EQ(g_QuindleRoot->CreateObjectQuick(&name, quindle::kIidString, quindle::kPidString, 0), kOk);
  ASSERT_EQ(StringOf(name).ImportText(nullptr, path.c_str(), 0, kCodePageNarrow, 0), kOk);
  {
    cStringHandle file(name, quindle::kIoCreateOrReplace, quindle::kIoWrite);
    ASSERT_EQ(file.LastResult(), kOk);
    ASSERT_NE(file.Object(), nullptr);
    // Used as plain bytes: the path is asked for in the narrow code page and read back through a
    // char pointer.
    char16_t seen[256] = {};
    tDWORD size = 0;
    ASSERT_EQ(file.Object()->system->GetPropertyString(&size, quindle::kPropIoName, seen, sizeof seen,
                                                      kCodePageNarrow),
              kOk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen)), path);
  }
  {
    // An opening mode the service does not know gives an error and no object. The handle must
    // remain usable in that state, since its destructor still runs.
    cStringHandle refused(name, 0x12345, quindle::kIoRead);
    EXPECT_EQ(refused.LastResult(), quindle::kErrInvalidArgument);
    EXPECT_EQ(refused.Object(), nullptr);
  }
  // The handles did not take over the name object, so the test closes it itself. The file is
  // removed last, when the handle that opened it is gone.
  name->system->CloseObject();
  EXPECT_EQ(LiveObjects(), objects);
  std::remove(path.c_str());
}

TEST(StringHandleWithoutRoot, FailsWithoutTouchingTheString) {
  ASSERT_EQ(g_QuindleRoot, nullptr);
  cWString s;
  cStringHandle handle;
  EXPECT_EQ(handle.Bind(s), product::kErrNoRoot);
  // A missing name is reported as kErrInvalidArgument even without a root, while binding a string
  // above reports kErrNoRoot.
  cStringHandle file(nullptr, 1, 1);
  EXPECT_EQ(file.LastResult(), quindle::kErrInvalidArgument);
}

}  // namespace

// The root's exported functions: trace and format, the string service, type sizes and date-times,
// resolved the way plug-ins resolve them.
#include <quindle/core.h>
#include <quindle/exports.h>
#include <quindle/plugin.h>
#include <quindle/test_hooks.h>
#include <quindle/type_ids.h>

#include <pal/test_hooks.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

using namespace quindle;

// Checks the functions a root exports by resolving each through its kind and id and calling it
// through the typed pointer, as a plug-in would. Each test loads its own root, and the
// process-wide hooks are reset before the load and after the unload, so trace lines and heap
// counts start afresh. Small helpers wrap the variadic exports and the making and freeing of
// strings. Tables of cases then drive formatting, string editing, comparison, searching, type
// sizes and date-times, and the last test resolves a whole import table at once.
const QlTestHooks& Hooks() {
  return *QuindleTestHooks();
}

struct CallbackLine {
  std::string text;
  tDWORD level;
};
// Global because the trace callback is a free function that the root calls by address; SetUp
// empties it for each test.
std::vector<CallbackLine> g_callbackLines;

tERROR OnTrace(const char* text, void*, tDWORD level) {
  g_callbackLines.push_back({text, level});
  return kOk;
}

class QuindleExports : public ::testing::Test {
 protected:
  void SetUp() override {
    Hooks().Reset();
    g_callbackLines.clear();
    ASSERT_EQ(QuindleLoad(&root_, kQuindleVersion, 0, 0, 0), kOk);
  }
  void TearDown() override {
    EXPECT_EQ(QuindleUnload(root_), kOk);
    Hooks().Reset();
  }

  template <class F>
  F Resolve(tDWORD kind, tDWORD id) {
    // Starts as null, so a failed resolve is reported here and yields a null function pointer.
    QlFunction cell = nullptr;
    EXPECT_EQ(root_->ResolveExport(&cell, kind, id, 0), kOk) << std::hex << kind << ":" << id;
    return reinterpret_cast<F>(cell);
  }

  // The exports take a va_list, so this wrapper turns the variadic arguments into one and ends it
  // after the call.
  tERROR Trace(hOBJECT object, tDWORD level, const char* format, ...) {
    const auto trace = Resolve<QlTraceFunction>(kExportKindCore, kExportTrace);
    va_list args;
    va_start(args, format);
    const tERROR result = trace(object, level, format, args);
    va_end(args);
    return result;
  }

  // The format export into a buffer of `size` bytes: the text written, and the length it needs.
  std::string FormatInto(tDWORD size, tDWORD& needed, const char* format, ...) {
    const auto formatter = Resolve<QlFormatFunction>(kExportKindCore, kExportFormat);
    // The buffer is one byte larger than the size passed on and filled with #, so a missing
    // terminator or a wrong cut shows up in the returned text.
    std::vector<char> buffer(size + 1, '#');
    va_list args;
    va_start(args, format);
    needed = formatter(size == 0 ? nullptr : buffer.data(), size, format, args);
    va_end(args);
    return size == 0 ? std::string() : std::string(buffer.data());
  }

  std::string Format(const char* format, ...) {
    const auto formatter = Resolve<QlFormatFunction>(kExportKindCore, kExportFormat);
    // Holds 511 characters and the terminator; a longer result would be cut, so lengths are tested
    // through FormatInto.
    char buffer[512];
    va_list args;
    va_start(args, format);
    formatter(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
  }

  std::vector<std::string> TraceLog() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < Hooks().TraceCount(); ++i) lines.emplace_back(Hooks().TraceLine(i, nullptr, nullptr));
    return lines;
  }

  // A string made by the import export; freed at the end of the test.
  QlWString Make(std::u16string_view text) {
    QlWString string{};
    // The length is given in bytes, two for each UTF-16 unit, so the view need not be terminated.
    EXPECT_EQ(Import()(&string, 0, 0, text.data(), static_cast<tDWORD>(text.size() * 2), kCodePageUtf16), kOk);
    made_.push_back(string.buffer);
    return string;
  }
  QlStringImportFunction Import() { return Resolve<QlStringImportFunction>(kExportKindStrings, kExportStringImport); }
  void Free(QlWString& string) {
    // The pointer leaves the list before the block is freed, and the string is cleared so that no
    // stale buffer stays in it.
    std::erase(made_, string.buffer);
    EXPECT_EQ(root_->System()->Free(string.buffer), kOk);
    string = {};
  }
  static std::u16string Text(const QlWString& string) { return {string.buffer, string.length}; }

  std::vector<void*> made_;
  IQuindleRoot* root_ = nullptr;

 public:
  ~QuindleExports() override = default;
};

std::string Tagged(const char* text) {
  // The tag is copied by its size, so it need not end in a terminator.
  return std::string(reinterpret_cast<const char*>(kFormatTag), sizeof kFormatTag) + text;
}

// ---------------------------------------------------------------------------
// Trace and format
// ---------------------------------------------------------------------------

TEST_F(QuindleExports, TracedLinesGoToTheLogAndUpToTheLevelToTheCallback) {
  const std::string tagged = Tagged("?\t%s: exception = %S");
  const hOBJECT object = reinterpret_cast<hOBJECT>(root_);
  EXPECT_EQ(root_->System()->SetPropPtr(kPropTraceCallback, reinterpret_cast<void*>(&OnTrace)), kOk);

  // No level set: the callback never hears of it.
  EXPECT_EQ(Trace(object, 300, tagged.c_str(), "Load", u"bad_alloc"), kOk);
  EXPECT_TRUE(g_callbackLines.empty());

  // With the limit at 300, a line of level 300 reaches the callback and one of level 400 does not.
  ASSERT_EQ(root_->System()->SetTraceLevel(0x4000, 300, 0), kOk);
  EXPECT_EQ(Trace(object, 300, tagged.c_str(), "Load", u"bad_alloc"), kOk);
  EXPECT_EQ(Trace(nullptr, 400, "above the level"), kOk);
  ASSERT_EQ(g_callbackLines.size(), 1u);
  EXPECT_EQ(g_callbackLines[0].text, "?\tLoad: exception = bad_alloc");
  EXPECT_EQ(g_callbackLines[0].level, 300u);

  // The log holds all three lines whatever their level, including the one traced before a limit
  // was set, and the tag is gone from the text.
  EXPECT_EQ(TraceLog(), (std::vector<std::string>{"?\tLoad: exception = bad_alloc", "?\tLoad: exception = bad_alloc",
                                                  "above the level"}));
  hOBJECT logged = nullptr;
  tDWORD level = 0;
  Hooks().TraceLine(2, &logged, &level);
  EXPECT_EQ(level, 400u);
  EXPECT_EQ(logged, nullptr);
  Hooks().TraceLine(0, &logged, &level);
  EXPECT_EQ(logged, object);
  EXPECT_EQ(root_->System()->SetPropPtr(kPropTraceCallback, nullptr), kOk);
  // The log keeps whether a line's format was tagged; the literal form is the same bytes.
  EXPECT_TRUE(Hooks().TraceTagged(0));
  EXPECT_FALSE(Hooks().TraceTagged(2));
  // Three lines exist so far, so index 3 is past the end and answers false. The next trace fills
  // that index.
  EXPECT_FALSE(Hooks().TraceTagged(3));
  EXPECT_EQ(Tagged(""), QL_FORMAT_TAG);
  // Part of the tag is no tag: its bytes stay in the line.
  EXPECT_EQ(Trace(nullptr, 300, "\x01\xD8\xAD" "cut"), kOk);
  EXPECT_FALSE(Hooks().TraceTagged(3));
  EXPECT_EQ(TraceLog().back(), "\x01\xD8\xAD" "cut");
}

TEST_F(QuindleExports, FormatLanguage) {
  // The results are computed while the table is built. Short sizes wrap: 70000 - 65536 gives 4464
  // for %hd, and 200 - 256 gives -56 for %hhd. A null string prints as (null), zero with precision
  // 0 prints nothing, and an unknown conversion or a lone % at the end is kept as written. %p pads
  // to two digits per pointer byte.
  const struct {
    std::string got;
    std::string expected;
  } cases[] = {
      {Format("%terr", static_cast<tERROR>(0x80000046u)), "0x80000046 (Invalid argument)"},
      {Format("[%terr]", 0), "[0x00000000 (No error)]"},
      {Format("%I64d|%I64u", std::int64_t{-9000000000}, std::uint64_t{18000000000}), "-9000000000|18000000000"},
      {Format("%lld|%llx", -5LL, 0x123456789ALL), "-5|123456789a"},
      {Format("%hd|%hu|%hhd", 70000, 70000, 200), "4464|4464|-56"},
      {Format("%ld|%lu|%lx", -1, 0xFFFFFFFFu, 0xABCu), "-1|4294967295|abc"},
      {Format("%S|%ls|%hs|%s", nullptr, u"wide", "narrow", nullptr), "(null)|wide|narrow|(null)"},
      {Format("%S", u"\u00e9t\u00e9"), "\u00e9t\u00e9"},
      {Format("%ws|%wS|%wc|%-4ws|", u"\u00e9t\u00e9", u"up", u'\u00e9', u"ab"), "\u00e9t\u00e9|up|\u00e9|ab  |"},
      {Format("%ws", nullptr), "(null)"},
      {Format("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 42, 42), "   42|42   |-0042|+42| 42"},
      {Format("%.3d|%.0d|%#x|%#o|%08X", 7, 0, 255, 8, 0xBEEFu), "007||0xff|010|0000BEEF"},
      {Format("%*d|%-*d|%.*s", 4, 1, 3, 2, 2, "abcdef"), "   1|2  |ab"},
      {Format("%c%c|%5s|%-4S|", 'o', 'k', "ab", u"cd"), "ok|   ab|cd  |"},
      {Format("100%%|%i|%o|%X", -3, 8, 0xABCu), "100%|-3|10|ABC"},
      {Format("%p", reinterpret_cast<void*>(0x1234)), std::string(sizeof(void*) * 2 - 4, '0') + "1234"},
      {Format("%q|%", 1), "%q|%"},
      {Format(Tagged("pmn\t%d").c_str(), 5), "pmn\t5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST_F(QuindleExports, FormatAnswersTheLengthAndCutsAtTheSize) {
  const std::u16string wide(300, u'w');
  tDWORD needed = 0;
  EXPECT_EQ(FormatInto(0, needed, "%S", wide.c_str()), "");
  EXPECT_EQ(needed, 300u);
  // The size includes the terminator, so 10 bytes hold nine characters, and 301 bytes are just
  // enough for all 300. The answered length leaves the terminator out and stays 300 however much
  // was cut.
  EXPECT_EQ(FormatInto(10, needed, "%S", wide.c_str()), std::string(9, 'w'));
  EXPECT_EQ(needed, 300u);
  EXPECT_EQ(FormatInto(301, needed, "%S", wide.c_str()), std::string(300, 'w'));
  EXPECT_EQ(needed, 300u);
}

// ---------------------------------------------------------------------------
// The string service
// ---------------------------------------------------------------------------

TEST_F(QuindleExports, ImportReplacesARangeAndGrowsOnTheRootHeap) {
  const auto import = Import();
  QlWString string = Make(u"Hello");
  // Capacity counts characters without the terminator, which the loop below checks for at
  // buffer[length].
  EXPECT_EQ(string.capacity, 5u);
  // The cases run in order on one string, each starting from the text the one before left, so they
  // cannot be reordered. At length 11, position 12 is past the end, and position 6 with count 6
  // reaches 12, so both are out of range. The lone \xc3 is an unfinished UTF-8 sequence. Failed
  // imports must leave the text unchanged.
  const struct {
    tDWORD position;
    tDWORD count;
    const char* text;
    tCODEPAGE codePage;
    tERROR result;
    std::u16string after;
  } cases[] = {
      {0, 1, "J", kCodePageNarrow, kOk, u"Jello"},
      {5, 0, " world", kCodePageUtf8, kOk, u"Jello world"},
      {12, 0, "!", kCodePageNarrow, kErrOutOfRange, u"Jello world"},
      {6, 6, "x", kCodePageNarrow, kErrOutOfRange, u"Jello world"},
      {3, kStringToEnd, "ly \xc3\xa9", kCodePageUtf8, kOk, u"Jelly \u00e9"},
      {0, 0, "\xc3", kCodePageUtf8, kErrInvalidArgument, u"Jelly \u00e9"},
      {0, kStringToEnd, "", kCodePageNarrow, kOk, u""},
  };
  for (const auto& c : cases) {
    // The length of 0 goes with terminated text, which the import measures itself.
    EXPECT_EQ(import(&string, c.position, c.count, c.text, 0, c.codePage), c.result) << c.text;
    EXPECT_EQ(Text(string), c.after) << c.text;
    EXPECT_EQ(string.buffer[string.length], u'\0');
  }
  // The root owns the buffer: one live block, given back by the caller.
  EXPECT_EQ(Hooks().LiveBlocks(nullptr), 1u);
  // Growing may have moved the buffer, so the pointer noted by Make may no longer match the one in
  // the string; the list is emptied before the current buffer is freed.
  made_.clear();
  Free(string);
  EXPECT_EQ(Hooks().LiveBlocks(nullptr), 0u);
}

TEST_F(QuindleExports, ExportAnswersTheNeededBytes) {
  const auto exporter = Resolve<QlStringExportFunction>(kExportKindStrings, kExportStringExport);
  char small[4] = {'#', '#', '#', '#'};
  tDWORD written = 0;
  EXPECT_EQ(
      exporter(small, sizeof small, kCodePageNarrow, u"ABCDEF", 0, kCodePageUtf16, kStringWithTerminator, &written),
      kErrBufferTooSmall);
  // Six letters and the terminator need 7 bytes. The size is answered even on failure, and the #
  // that is still in place shows that nothing was written at the start of the buffer.
  EXPECT_EQ(written, 7u);
  EXPECT_EQ(small[0], '#');
  char large[8] = {};
  EXPECT_EQ(exporter(large, sizeof large, kCodePageUtf8, u"ABCDEF", 0, kCodePageUtf16, kStringWithTerminator, &written),
            kOk);
  EXPECT_EQ(written, 7u);
  EXPECT_STREQ(large, "ABCDEF");
  // No buffer and no flags: the size without the terminator.
  EXPECT_EQ(exporter(nullptr, 0, kCodePageUtf8, u"\u00e9t\u00e9", 0, kCodePageUtf16, 0, &written), kOk);
  // Each accented letter takes two bytes in UTF-8 and the t takes one, which makes 5.
  EXPECT_EQ(written, 5u);
  char16_t wide[4] = {};
  EXPECT_EQ(exporter(wide, sizeof wide, kCodePageUtf16, "abc", 0, kCodePageNarrow, kStringWithTerminator, &written),
            kOk);
  // Sizes are in bytes for wide output too: three letters and the terminator, at two bytes each.
  EXPECT_EQ(written, 8u);
  EXPECT_EQ(std::u16string(wide), u"abc");
  // The byte 0xff cannot occur in UTF-8, so the conversion fails although there is room.
  EXPECT_EQ(exporter(large, sizeof large, kCodePageUtf16, "\xff", 0, kCodePageUtf8, 0, &written), kErrInvalidArgument);
}

TEST_F(QuindleExports, CompareFindAndSearch) {
  const auto compare = Resolve<QlStringCompareFunction>(kExportKindStrings, kExportStringCompare);
  const auto find = Resolve<QlStringFindFunction>(kExportKindStrings, kExportStringFind);
  const auto search = Resolve<QlStringSearchSetFunction>(kExportKindStrings, kExportStringSearchSet);
  const QlWString abc = Make(u"ABC");
  const QlWString path = Make(u"C:/a");
  const struct {
    const QlWString* string;
    const char16_t* other;
    tDWORD flags;
    std::int32_t order;
  } comparisons[] = {
      {&abc, u"abc", kStringIgnoreCase, 0},
      {&abc, u"abc", 0, -1},
      {&abc, u"ABB", 0, 1},
      {&abc, u"ABC", 0, 0},
      {&path, u"c:\\A", kStringPathCompare, 0},
      {&path, u"c:\\A", kStringIgnoreCase, -1},
  };
  for (const auto& c : comparisons) {
    // Starts at 2, which is none of the expected orders, so an output that was not written is
    // noticed.
    std::int32_t order = 2;
    EXPECT_EQ(compare(c.string, 0, kStringToEnd, c.other, 0, kCodePageUtf16, c.flags, &order), kOk);
    EXPECT_EQ(order, c.order) << Text(*c.string).size() << " flags " << c.flags;
    // Without a place for the order, the result code itself tells equal from unequal.
    EXPECT_EQ(compare(c.string, 0, kStringToEnd, c.other, 0, kCodePageUtf16, c.flags, nullptr),
              c.order == 0 ? kOk : kErrNotEqual);
  }
  std::int32_t order = 2;
  EXPECT_EQ(compare(&abc, 1, 2, "BC", 0, kCodePageNarrow, 0, &order), kOk);
  EXPECT_EQ(order, 0);
  // Position 4 lies past the end of a three-letter string and is refused even with a count of 0.
  EXPECT_EQ(compare(&abc, 4, 0, "", 0, kCodePageNarrow, 0, &order), kErrOutOfRange);

  const QlWString text = Make(u"hello lo, x;y");
  // The text has lo at 3 and at 6. Positions found count from the start of the string, not from
  // where the search began: starting at 4 answers 6, not 2.
  const struct {
    tDWORD position;
    const char* pattern;
    tDWORD flags;
    tDWORD found;
  } finds[] = {
      {0, "lo", 0, 3},
      {0, "lo", kStringFromEnd, 6},
      {4, "lo", 0, 6},
      {0, "LO", 0, kStringNotFound},
      {0, "LO", kStringIgnoreCase, 3},
      {0, "zz", 0, kStringNotFound},
  };
  for (const auto& c : finds) {
    tDWORD found = 0;
    EXPECT_EQ(find(&text, c.position, kStringToEnd, c.pattern, 0, kCodePageNarrow, c.flags, &found), kOk);
    EXPECT_EQ(found, c.found) << c.pattern << " from " << c.position;
  }
  // Mode 1 looks for a character in the set and mode 0 for one outside it. From the end, mode 0
  // with the set xy; passes y at 12, ; at 11 and x at 10, then stops at the space at 9.
  const struct {
    const char* set;
    tDWORD flags;
    tDWORD mode;
    tDWORD found;
  } searches[] = {
      {",;", 0, 1, 8},
      {",;", kStringFromEnd, 1, 11},
      {"hel", 0, 0, 4},
      {"xy;", kStringFromEnd, 0, 9},
      {"#", 0, 1, kStringNotFound},
  };
  for (const auto& c : searches) {
    tDWORD found = 0;
    EXPECT_EQ(search(&text, 0, kStringToEnd, c.set, 0, kCodePageNarrow, c.flags, c.mode, &found), kOk);
    EXPECT_EQ(found, c.found) << c.set << " mode " << c.mode;
  }
  tDWORD found = 0;
  // \xc3 needs a continuation byte and ( is not one. The output is set to the not-found value on
  // this error as well.
  EXPECT_EQ(find(&text, 0, kStringToEnd, "\xc3(", 0, kCodePageUtf8, 0, &found), kErrInvalidArgument);
  EXPECT_EQ(found, kStringNotFound);
}

TEST_F(QuindleExports, CaseMappingInPlace) {
  const auto fold = Resolve<QlStringCaseFunction>(kExportKindStrings, kExportStringFoldCase);
  const auto upper = Resolve<QlStringCaseFunction>(kExportKindStrings, kExportStringUpperCase);
  // The text includes a letter outside the basic plane, stored as a surrogate pair, so mapping
  // single units would miss it. The byte length comes from the number of units, where that pair
  // counts as two.
  std::u16string text = u"\u00c4BC \u0414 \U00010400x";
  EXPECT_EQ(fold(text.data(), static_cast<tDWORD>(text.size() * 2), kCodePageUtf16), kOk);
  EXPECT_EQ(text, u"\u00e4bc \u0434 \U00010428x");
  EXPECT_EQ(upper(text.data(), static_cast<tDWORD>(text.size() * 2), kCodePageUtf16), kOk);
  // The x was lower case to begin with, so upper-casing does not simply restore the starting text.
  EXPECT_EQ(text, u"\u00c4BC \u0414 \U00010400X");
  char narrow[] = "abc";
  // Narrow text is refused with the UTF-8 code page, even if it is plain ASCII.
  EXPECT_EQ(fold(narrow, 3, kCodePageUtf8), kErrInvalidArgument);
}

// ---------------------------------------------------------------------------
// Type sizes, date-times, import tables
// ---------------------------------------------------------------------------

TEST_F(QuindleExports, TypeSizes) {
  const auto size = Resolve<QlTypeSizeFunction>(kExportKindCore, kExportTypeSize);
  // Three kinds of answer are told apart: a byte count, the marker for types without a fixed size,
  // and 0 for ids that are not known. The string, vector and object pointer rows use sizeof, so
  // they follow the platform's layout.
  const struct {
    tDWORD type;
    tDWORD bytes;
  } cases[] = {
      {0x02, 1},
      {0x03, 2},
      {0x04, 4},
      {0x05, 8},
      {0x06, 4},
      {0x1E, 8},
      {0x26, 1},
      {0x09, kTypeSizeNotFixed},
      {0x0A, kTypeSizeNotFixed},
      {0x30, kTypeSizeNotFixed},
      {0x07, 4},
      {0x12, 4},
      {0x13, 8},
      {0x3A, 8},
      {0x38, sizeof(QlWString)},
      {0x40, sizeof(uvo::types::u16string_t)},
      {0x41, sizeof(uvo::types::string_t)},
      {0x3B, sizeof(uvo::types::byte_vector_t)},
      {0x3C, sizeof(uvo::detail::DescribedObjectPtr)},
      {0x01, 0},
      {0x42, 0},
      {0x12345600, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(size(c.type, 0), c.bytes) << std::hex << c.type;
}

TEST_F(QuindleExports, DateTimeShiftAndNow) {
  const auto shift = Resolve<QlDateTimeShiftFunction>(kExportKindCore, kExportDateTimeShift);
  std::uint64_t value = 1000;
  // Three units of the last argument add 300000000, so one unit is 100000000 ticks.
  EXPECT_EQ(shift(&value, 0, 0, 3), kOk);
  EXPECT_EQ(value, 300001000u);
  // One unit of the first amount and minus sixty of the second cancel out, so the value stays the
  // same.
  EXPECT_EQ(shift(&value, 1, -60, 0), kOk);
  EXPECT_EQ(value, 300001000u);
  // Taking off 400000000 would go below zero, so the shift is refused and the value kept.
  EXPECT_EQ(shift(&value, 0, 0, -4), kErrInvalidArgument);
  EXPECT_EQ(value, 300001000u);

  // 2020-01-01 as a file time.
  const std::uint64_t fileTime = 132223104000000000ull;
  // Pins the system clock for the rest of the test, so both exports can be compared with one exact
  // value.
  pal::test::ScopedSystemClock clock(fileTime);
  // File times count steps of 100 ns; multiplying by ten gives steps of 10 ns, after the offset
  // between the two starting points is added.
  const std::uint64_t expected = (fileTime + 504911232000000000ull) * 10;
  for (const tDWORD id : {kExportDateTimeNow, kExportDateTimeNowOut}) {
    std::uint64_t now = 0;
    EXPECT_EQ(Resolve<QlDateTimeNowFunction>(kExportKindTime, id)(&now), kOk);
    EXPECT_EQ(now, expected);
  }
}

TEST_F(QuindleExports, ImportTableFillsTheKnownCells) {
  QlFunction trace = nullptr;
  // Starts as a non-null pointer, so the test can tell that a failed entry is cleared and not
  // merely skipped.
  QlFunction unknown = reinterpret_cast<QlFunction>(&Hooks);
  QlFunction typeSize = nullptr;
  QlImportTableEntry table[] = {{&trace, kExportKindCore, kExportTrace},
                                {&unknown, kExportKindTime, 0x22222222},
                                {&typeSize, kExportKindCore, kExportTypeSize},
                                {nullptr, 0, 0}};
  tDWORD resolved = 0;
  // One unknown entry makes the whole call answer kErrNotFound, yet the entries before and after
  // it are still filled, which gives the count of 2.
  EXPECT_EQ(root_->ResolveImportTable(&resolved, table, 0), kErrNotFound);
  EXPECT_EQ(resolved, 2u);
  EXPECT_NE(trace, nullptr);
  EXPECT_NE(typeSize, nullptr);
  EXPECT_EQ(unknown, nullptr);
  // An entry with a null cell ends the table, so the next call sees just the trace entry and
  // succeeds.
  table[1] = {nullptr, 0, 0};
  EXPECT_EQ(root_->ResolveImportTable(&resolved, table, 0), kOk);
  // The same kind, another id; another kind, the same id.
  QlFunction cell = nullptr;
  // The trace id exists under the core kind, so this fails only because kind and id must match
  // together.
  EXPECT_EQ(root_->ResolveExport(&cell, kExportKindTime, kExportTrace, 0), kErrNotFound);
  EXPECT_EQ(cell, nullptr);
}

}  // namespace

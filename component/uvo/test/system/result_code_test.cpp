/*
 * Checks the lookup from result codes to fixed texts and the mapping from Windows error numbers to
 * result codes. The expected data is pinned by hand in two tables, and the tests compare the
 * library with them over whole 16-bit ranges, so unlisted values are covered as well as listed
 * ones. The library's own code list is expanded into rows and held against the same pinned texts,
 * which means that a code added, renumbered or reworded there must be changed here too. One test
 * depends on thread state, the last error, and sets it just before each call.
 */
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/result_codes.h>

#include <gtest/gtest.h>
#include <pal/windows.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <string_view>

namespace {

using uvo::GetResultCodeText;
using uvo::MakeResult;

// The answer for a code that has no entry. It is a real text of 19 characters, not an empty one,
// so callers can print it without a check.
constexpr std::string_view kUnknown = "Unknown result code";

// Built on the first call and kept for the whole run, so the returned reference stays valid. Keys
// are unsigned, matching the way the codes are written. A repeated key would be dropped silently
// by the map, which is why a test also pins the number of entries.
const std::map<std::uint32_t, std::string_view>& KnownTexts() {
  static const std::map<std::uint32_t, std::string_view> texts = {
      {0x00000000, "No error"},
      {0x00000001, "False"},
      {0x80000001, "Interface not supported"},
      {0x80000040, "Unexpected"},
      {0x80000041, "Out of memory"},
      {0x80000042, "Not supported"},
      {0x80000043, "Not implemented"},
      {0x80000044, "Buffer too small"},
      {0x80000045, "Access denied"},
      {0x80000046, "Invalid argument"},
      {0x8000004A, "Not matched"},
      {0x8000004B, "Unspecified error"},
      {0x8000004C, "Not found"},
      {0x8000004D, "Found"},
      {0x8000004F, "Locked"},
      {0x80000050, "Not locked"},
      {0x80000051, "Operation cancelled"},
      {0x80000057, "Method not found"},
      {0x80000058, "Stack is empty"},
      {0x80000059, "Media error"},
      {0x8000005A, "Invalid signature"},
      {0x8000005B, "Invalid version"},
      {0x8000005C, "Invalid size"},
      {0x8000005D, "Invalid type"},
      {0x8000005E, "Invalid index"},
      {0x80000062, "Out of space"},
      {0x80000063, "Not ready"},
      {0x80000064, "Less than"},
      {0x80000065, "More than"},
      {0x80000066, "Prohibited"},
      {0x80000067, "Already done"},
      {0x80000068, "Need reboot"},
      {0x80000069, "Bases corrupted"},
      {0x8000006A, "Invalid state"},
      {0x8000006B, "Not initialized"},
      {0x8000006C, "Insufficient resources"},
      {0x80000071, "Invalid result"},
      {0x80000072, "Unknown exception"},
      {0x80000076, "Meta information not found"},
      {0x80000077, "Numerical type overflow"},
      {0x80000100, "Class not found"},
      {0x80000101, "Settings are required"},
      {0x80000102, "Unexpected settings"},
      {0x80000103, "Wrong settings type"},
      {0x80000104, "Wrong settings revision"},
      {0x80000105, "Settings not found"},
      {0x80000106, "Object is untrusted"},
      {0x80000180, "Property not found"},
      {0x80000221, "Operation timeout"},
      {0x80010100, "Unspecified platform error"},
      {0x80010101, "Invalid handle"},
      {0x80010102, "File not found"},
      {0x80010103, "Path not found"},
      {0x80010104, "Sharing violation"},
      {0x80010105, "Already exists"},
      {0x80010106, "Wait abandoned"},
      {0x80010107, "Symbol not found"},
      {0x80010108, "Sxs is incorrect"},
      {0x80010109, "Invalid path name"},
      {0x80010110, "Cannot open an anonymous level security token"},
      {0x80010111, "Password is invalid"},
      {0x80010112, "Module not found"},
      {0x80010113, "System image bad signature"},
      {0x80010114, "Cloud file request aborted"},
      {0x80010115, "Memory mapping failed"},
  };
  return texts;
}

TEST(ResultCodeText, NamedEdgeCodes) {
  struct Case {
    std::uint32_t code;
    std::string_view text;
  };
  // The values sit at the edges of the named ranges: 2 follows the last named code without the top
  // bit, and 0x7FFFFFFF is the largest value before that bit is set.
  const Case cases[] = {
      {0, "No error"},
      {1, "False"},
      {2, kUnknown},
      {0x7FFFFFFF, kUnknown},
      {0x8001010C, kUnknown},  // gap in the platform group
      {0x00010102, kUnknown},  // platform group, but not a failure
      {0x80070005, kUnknown},  // Windows errors carried through have no text
      {0x80020226, kUnknown},  // remoting group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    const std::string_view text = GetResultCodeText(MakeResult(c.code));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.size(), c.text.size());
    // The reference points at a NUL-terminated static text.
    EXPECT_EQ(text.data()[text.size()], '\0');
  }
}

// Sizes leave out the terminating NUL: "No error" counts 8, not 9. A size taken from the whole
// array would be one too large.
TEST(ResultCodeText, LengthsOfTextReferences) {
  EXPECT_EQ(GetResultCodeText(0).size(), 8u);
  EXPECT_EQ(GetResultCodeText(1).size(), 5u);
  EXPECT_EQ(GetResultCodeText(2).size(), 19u);
  EXPECT_EQ(GetResultCodeText(uvo::eAnonymousTokenLevel).size(), 45u);
}

// Every value of the general and platform groups, not only the named ones.
TEST(ResultCodeText, GeneralAndPlatformGroupsMatchTheTable) {
  const auto& known = KnownTexts();
  // 49 general and 16 platform entries. A row typed twice would leave the map one short and fail
  // here, before the long loops run.
  ASSERT_EQ(known.size(), 49u + 16u);
  const std::uint32_t firsts[] = {0x00000000, 0x80000000, 0x00010000, 0x80010000};
  for (std::uint32_t first : firsts) {
    // The bound is inclusive, so each pass covers 65536 codes. The highest is 0x8001FFFF, well
    // below the 32-bit limit; a range ending at 0xFFFFFFFF would wrap to 0 and never finish.
    for (std::uint32_t code = first; code <= first + 0xFFFF; ++code) {
      const auto it = known.find(code);
      const std::string_view expected = it == known.end() ? kUnknown : it->second;
      // A fatal check stops at the first mismatch, where a non-fatal one could print thousands of
      // lines for a single shifted entry.
      ASSERT_EQ(GetResultCodeText(MakeResult(code)), expected) << std::hex << code;
    }
  }
}

// The names callers switch on keep their numbers, as constants a case label takes.
constexpr int KindOf(uvo::result_t code) {
  // Case labels need constant expressions with distinct values, so this function stops compiling
  // if one of these names becomes a runtime value or two of them share a number.
  switch (code) {
    case uvo::sOk: return 0;
    case uvo::eOutOfMemory: return 1;
    case uvo::eNotFound: return 2;
    case uvo::eMetaInfoNotFound: return 3;
    default: return -1;
  }
}
// Evaluated while compiling, which also requires MakeResult to work in constant expressions.
// MakeResult(0x80000041) has to reach the eOutOfMemory label and give 1; a renumbered constant
// would fall to the default and give -1.
static_assert(KindOf(0) == 0 && KindOf(MakeResult(0x80000041)) == 1 && KindOf(MakeResult(0x8000004C)) == 2 &&
              KindOf(MakeResult(0x80000076)) == 3);

// Every row of the code list gives its constant the row's code, and the lookup answers the row's
// text, the same text that the pinned table above holds for that number.
TEST(ResultCodeText, EveryListedCodeHasItsConstantAndText) {
  struct Row {
    const char* name;
    uvo::result_t constant;
    std::uint32_t code;
    std::string_view text;
  };
// Each list entry becomes one initializer: the name as text for the trace, the constant of that
// name in uvo, then the listed code and text. The trailing comma lets the entries follow one
// another inside the array braces.
#define ROW(name, code, text) {#name, uvo::name, code, text},
  const Row rows[] = {UVO_RESULT_CODES(ROW)};
#undef ROW
  const auto& known = KnownTexts();
  // Comparing the counts catches a pinned entry that lost its row, which the loop over the rows
  // cannot notice.
  ASSERT_EQ(std::size(rows), known.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The constant is compared as an unsigned 32-bit value, the form in which the row holds its
    // code.
    EXPECT_EQ(static_cast<std::uint32_t>(row.constant), row.code);
    const auto pinned = known.find(row.code);
    // Fatal, because the next line dereferences the iterator.
    ASSERT_NE(pinned, known.end()) << std::hex << row.code;
    EXPECT_EQ(row.text, pinned->second);
    EXPECT_EQ(GetResultCodeText(row.constant), row.text);
    EXPECT_EQ(uvo::GetOwnResultCodeText(row.constant), row.text);
  }
}

// The upper 16 bits must take part in the lookup. 0x80080041 shares its low half with 0x80000041,
// "Out of memory", yet has to come back as unknown.
TEST(ResultCodeText, OtherGroupsAreUnknown) {
  const std::uint32_t codes[] = {0x00020000, 0x80020000, 0x8007000E, 0xFFFF0000, 0xFFFFFFFF, 0x80080041};
  for (std::uint32_t code : codes) EXPECT_EQ(GetResultCodeText(MakeResult(code)), kUnknown) << std::hex << code;
}

struct Win32Case {
  std::uint32_t error;
  std::uint32_t result;
};

// Several errors may share one result, as 1 and 50 both give 0x80000042, so the mapping cannot be
// reversed. Each error number may appear once; the test that loads the table checks this.
constexpr Win32Case kWin32Table[] = {
    {0, 0},
    {1, 0x80000042},     {50, 0x80000042},
    {2, 0x80010102},
    {3, 0x80010103},     {53, 0x80010103},    {267, 0x80010103},
    {5, 0x80000045},
    {6, 0x80010101},
    {8, 0x80000041},
    {21, 0x80000063},
    {24, 0x8000005C},
    {31, 0x8000004B},
    {32, 0x80010104},    {33, 0x80010104},
    {80, 0x80010105},    {183, 0x80010105},
    {87, 0x80000046},    {160, 0x80000046},
    {111, 0x80000044},   {122, 0x80000044},   {234, 0x80000044},
    {112, 0x80000062},
    {123, 0x80010109},
    {126, 0x80010112},
    {127, 0x80010107},
    {393, 0x80010114},
    {637, 0x80010113},
    {995, 0x80000051},
    {1168, 0x8000004C},
    {1347, 0x80010110},
    {1413, 0x8000005E},
    {1450, 0x8000006C},
    {1460, 0x80000221},
    {1630, 0x8000005D},
    {14001, 0x80010108},
};

TEST(ResultFromWin32Error, NamedEdgeValues) {
  // 4 has no table entry, so it is kept in the low half: 0x80070000 | 4.
  EXPECT_EQ(uvo::ResultFromWin32Error(4), MakeResult(0x80070004));
  // A wrapped error is unwrapped first: 0x80070002 becomes 2, whose entry is 0x80010102.
  EXPECT_EQ(uvo::ResultFromWin32Error(0x80070002), MakeResult(0x80010102));
  EXPECT_EQ(uvo::ResultFromWin32Error(0x80070005), MakeResult(0x80000045));
  EXPECT_EQ(uvo::ResultFromWin32Error(0x80070004), MakeResult(0x80070004));
  // A failure value outside the 0x8007 group carries no Windows error to look up, so it collapses
  // to one general platform code.
  EXPECT_EQ(uvo::ResultFromWin32Error(0x80004005), MakeResult(0x80010100));
  // Above 0xFFFF with the top bit clear, a value counts as success and gives 0. A caller that
  // already knows its call failed needs ResultFromFailedWin32Call instead.
  EXPECT_EQ(uvo::ResultFromWin32Error(0x00012345), 0);
  EXPECT_EQ(uvo::ResultFromWin32Error(0x7FFFFFFF), 0);
  EXPECT_EQ(uvo::ResultFromWin32Error(0xFFFF), MakeResult(0x8007FFFF));
}

// Each small value: its table entry, or the error kept in group 7; the same
// error wrapped in an HRESULT maps alike.
TEST(ResultFromWin32Error, EverySmallValueFollowsTheTable) {
  std::map<std::uint32_t, std::uint32_t> table;
  for (const Win32Case& c : kWin32Table) table.emplace(c.error, c.result);
  // emplace ignores a repeated key, so a smaller map means that an error was listed twice, perhaps
  // with two different results.
  ASSERT_EQ(table.size(), std::size(kWin32Table));
  for (std::uint32_t error = 0; error < 0x10000; ++error) {
    const auto it = table.find(error);
    const std::uint32_t expected = it == table.end() ? (0x80070000 | error) : it->second;
    ASSERT_EQ(uvo::ResultFromWin32Error(error), MakeResult(expected)) << error;
    ASSERT_EQ(uvo::ResultFromWin32Error(0x80070000 | error), MakeResult(expected)) << error;
  }
}

// The first three inputs are ones that ResultFromWin32Error turns into 0. This form replaces that
// success with eUnspecified and otherwise agrees with the plain mapping.
TEST(ResultFromFailedWin32Call, NeverGivesSuccess) {
  EXPECT_EQ(uvo::ResultFromFailedWin32Call(0), uvo::eUnspecified);
  EXPECT_EQ(uvo::ResultFromFailedWin32Call(0x00012345), uvo::eUnspecified);
  EXPECT_EQ(uvo::ResultFromFailedWin32Call(0x80070000), uvo::eUnspecified);
  for (const Win32Case& c : kWin32Table) {
    // The zero row expects success, which this function must not return.
    if (c.error == 0) continue;
    EXPECT_EQ(uvo::ResultFromFailedWin32Call(c.error), MakeResult(c.result)) << c.error;
  }
  EXPECT_EQ(uvo::ResultFromFailedWin32Call(4), MakeResult(0x80070004));
}

TEST(ResultFromFailedWin32Call, LastErrorFormReadsTheThreadsLastError) {
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(uvo::ResultFromLastWin32Error(), uvo::eAccessDenied);
  // A call can fail without setting an error. The last error is then 0, and the answer must still
  // be a failure.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(uvo::ResultFromLastWin32Error(), uvo::eUnspecified);
}

}  // namespace

/*
 * Checks MultiByteToWideChar and WideCharToMultiByte for the two code pages CP_UTF8 and CP_ACP,
 * both treated as UTF-8. The helpers call each function twice, once for the size and once for the
 * conversion, and the tests cover valid text, malformed text, terminators, short buffers and
 * refused arguments.
 */
#include <pal/code_pages.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace {

std::u16string ToWide(UINT codePage, std::string_view text) {
  // A null buffer with capacity 0 asks only for the size. The second call must report the same
  // number, so the two passes are checked against each other.
  const int size = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(size), u'\0');
  EXPECT_EQ(MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), size), size);
  return wide;
}

std::string ToNarrow(UINT codePage, std::u16string_view text) {
  const int size =
      WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  EXPECT_EQ(WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                                nullptr),
            size);
  return narrow;
}

TEST(CodePages, ConvertBothWaysInBothUtf8CodePages) {
  for (const UINT codePage : {CP_UTF8, CP_ACP}) {
    SCOPED_TRACE(codePage);
    // The eight bytes become four units: one for the letter, one for the three-byte character and
    // a surrogate pair for the four-byte one.
    EXPECT_EQ(ToWide(codePage, "a\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u20AC\U0001F600");
    EXPECT_EQ(ToNarrow(codePage, u"a\u20AC\U0001F600"), "a\xE2\x82\xAC\xF0\x9F\x98\x80");
  }
}

// A cut sequence gives one replacement character for its two bytes, while each byte of the
// overlong form and of the encoded surrogate gives its own. The literals are split because a
// letter such as b after \x80 would be read as another hexadecimal digit.
TEST(CodePages, MalformedInputBecomesReplacementCharacters) {
  // A stray continuation byte, a cut sequence, an overlong form, an encoded surrogate.
  EXPECT_EQ(ToWide(CP_UTF8, "a\x80" "b\xE2\x82" "c\xC0\xAF" "d\xED\xA0\x80"),
            u"a\uFFFDb\uFFFDc\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFD");
  // Unpaired surrogates.
  EXPECT_EQ(ToNarrow(CP_UTF8, std::u16string_view(u"x\xD800y\xDC00", 4)), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(CodePages, MinusOneCountsTheTerminator) {
  char16_t wide[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, wide, 8), 3);
  // The explicit length makes the comparison include the terminating zero.
  EXPECT_EQ(std::u16string_view(wide, 3), std::u16string_view(u"ab", 3));
  // Filled with x so that the terminator found at index 2 must have been written by the call.
  char narrow[8] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, narrow, 8, nullptr, nullptr), 3);
  EXPECT_EQ(std::string_view(narrow, 3), std::string_view("\xC3\xA9", 3));
}

TEST(CodePages, ShortBufferFailsWith122AndWritesNothing) {
  // The marker characters show whether a failing call touched the buffer.
  char16_t wide[2] = {u'?', u'?'};
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(wide[0], u'?');
  char narrow[2] = {'?', '?'};
  SetLastError(0);
  // The character needs three bytes and the buffer holds two.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, narrow, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(narrow[0], '?');
}

TEST(CodePages, RefuseBadArguments) {
  char16_t wide[4] = {};
  char narrow[4] = {};
  BOOL used = FALSE;
  // The call is stored rather than made while the table is built, so the loop can clear the last
  // error right before it and match the error to its row.
  struct Case {
    const char* what;
    std::function<int()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"null source", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"empty source", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"count below -1", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"negative capacity", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, wide, -1); },
       ERROR_INVALID_PARAMETER},
      {"null buffer with capacity", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4); },
       ERROR_INVALID_PARAMETER},
      {"other code page", [&] { return MultiByteToWideChar(1252, 0, "a", 1, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"flags", [&] { return MultiByteToWideChar(CP_UTF8, 8, "a", 1, wide, 4); }, ERROR_INVALID_FLAGS},
      {"wide null source", [&] { return WideCharToMultiByte(CP_UTF8, 0, nullptr, 1, narrow, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"wide empty source", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 0, narrow, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"default character", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
      {"used-default flag", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, nullptr, &used); },
       ERROR_INVALID_PARAMETER},
      {"wide flags", [&] { return WideCharToMultiByte(CP_UTF8, 0x80, u"a", 1, narrow, 4, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
  };
  // The trace names the row in a failure message, since the checks below are the same line for
  // each of them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace

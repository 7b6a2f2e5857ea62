/*
 * Checks the helper that fills a string from a Windows-style call by trying a first buffer and
 * then growing it on demand. A fake function logs each buffer size offered to it, so the tests can
 * see how many tries were made and how large they were.
 */
#include <component/uvo/system/base/windows_string.h>

#include <gtest/gtest.h>
#include <pal/windows.h>

#include <string>
#include <vector>

namespace {

using uvo::types::u16string_t;

// A Windows-style function over a fixed text: the size protocol of GetCurrentDirectoryW.
struct FixedText {
  std::u16string text;
  std::vector<DWORD> sizes;  // the buffer sizes it was called with

  DWORD operator()(DWORD size, char16_t* buffer) {
    sizes.push_back(size);
    // A buffer must hold the text and its terminator, so a size equal to the length is still too
    // small. With 400 characters and size 260 this returns 401, the size needed; on success the
    // return leaves the terminator out.
    if (size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    text.copy(buffer, text.size());
    buffer[text.size()] = u'\0';
    return static_cast<DWORD>(text.size());
  }
};

TEST(QueryWindowsString, FirstTryThenTheSizeAskedFor) {
  FixedText shortText{u"C:\\work", {}};
  u16string_t target(u"old");
  // Passed by reference so that the sizes are logged in this object and not in a copy.
  ASSERT_EQ(uvo::QueryWindowsString(target, std::ref(shortText)), uvo::sOk);
  EXPECT_EQ(target, u16string_t(u"C:\\work"));
  EXPECT_EQ(shortText.sizes, std::vector<DWORD>{260});

  FixedText longText{std::u16string(400, u'x'), {}};
  ASSERT_EQ(uvo::QueryWindowsString(target, std::ref(longText)), uvo::sOk);
  EXPECT_EQ(target.size(), 400u);
  EXPECT_EQ(longText.sizes, (std::vector<DWORD>{260, 401}));

  // 259 characters fill the first buffer with the terminator.
  FixedText exact{std::u16string(259, u'y'), {}};
  ASSERT_EQ(uvo::QueryWindowsString(target, std::ref(exact)), uvo::sOk);
  EXPECT_EQ(exact.sizes.size(), 1u);
  FixedText oneMore{std::u16string(260, u'y'), {}};
  ASSERT_EQ(uvo::QueryWindowsString(target, std::ref(oneMore)), uvo::sOk);
  EXPECT_EQ(oneMore.sizes, (std::vector<DWORD>{260, 261}));
}

TEST(QueryWindowsString, FailuresLeaveTheTargetAlone) {
  u16string_t target(u"kept");
  EXPECT_EQ(uvo::QueryWindowsString(target,
                                    [](DWORD, char16_t*) -> DWORD {
                                      // A return of 0 means failure, and the result code is taken
                                      // from the last error set here.
                                      SetLastError(ERROR_ACCESS_DENIED);
                                      return 0;
                                    }),
            uvo::eAccessDenied);
  int calls = 0;
  // Always asks for one more than it was offered, so no buffer is ever enough. The helper has to
  // stop after five calls instead of looping forever.
  EXPECT_EQ(uvo::QueryWindowsString(target, [&](DWORD size, char16_t*) -> DWORD { return ++calls, size + 1; }),
            uvo::eUnexpected);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(target, u16string_t(u"kept"));
}

}  // namespace

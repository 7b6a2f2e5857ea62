/*
 * Checks movable global memory blocks and the clipboard that takes them over. A text goes into a
 * locked block, SetClipboardData passes its ownership on, and reading it back locks the block the
 * clipboard still owns. The clipboard outlives a single test, so the fixture empties it after each
 * of its tests.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// A movable block holding the text and its terminating zero.
HGLOBAL TextBlock(const std::u16string& text) {
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  auto* bytes = static_cast<char16_t*>(GlobalLock(block));
  std::memcpy(bytes, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  GlobalUnlock(block);
  return block;
}

// Returns a marker text instead of failing, so a test can tell a clipboard that would not open
// from one without text. The text is copied out before the block is unlocked, and the block is not
// freed because the clipboard owns it.
std::u16string ClipboardText() {
  if (!OpenClipboard(nullptr)) return u"<closed>";
  std::u16string text = u"<none>";
  if (const HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const char16_t*>(GlobalLock(block));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

class ClipboardTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  }
};

TEST(GlobalMemoryTest, HandlesNameBlocksAndRefuseTheRest) {
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 8u);
  void* first = GlobalLock(block);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GlobalLock(block), first);
  EXPECT_TRUE(GlobalUnlock(block));  // one lock left
  // The error is preset to 1 to prove that the last unlock clears it: FALSE with error 0 means the
  // block is now unlocked, while FALSE with ERROR_NOT_LOCKED means it was not locked.
  SetLastError(1);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFree(block), nullptr);
  // Freed: every call refuses it with 6 instead of touching memory.
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // GlobalFree returns null on success and the handle on failure.
  EXPECT_EQ(GlobalFree(block), block);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // An empty block has a valid handle that must still be freed, but no memory to lock, and that is
  // not reported as an error.
  const HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalLock(empty), nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(GlobalFree(empty), nullptr);

  EXPECT_EQ(GlobalAlloc(0, 8), nullptr);  // fixed blocks are not offered
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ClipboardTest, HoldsTheLastTextSetWhileOpen) {
  EXPECT_EQ(ClipboardText(), u"<none>");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(EmptyClipboard());
  const HGLOBAL first = TextBlock(u"first");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, first), first);
  // The clipboard owns the block now: a later one replaces and frees it.
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, TextBlock(u"second")) != nullptr, true);
  EXPECT_EQ(GlobalSize(first), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  const HGLOBAL other = TextBlock(u"x");
  EXPECT_EQ(SetClipboardData(1, other), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A refused block stays with the caller, who has to free it.
  EXPECT_EQ(GlobalFree(other), nullptr);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(ClipboardText(), u"second");
}

TEST_F(ClipboardTest, CallsNeedTheClipboardOpenByTheCaller) {
  const HGLOBAL block = TextBlock(u"t");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);

  ASSERT_TRUE(OpenClipboard(nullptr));
  BOOL openedElsewhere = TRUE;
  DWORD error = 0;
  std::thread([&] {
    openedElsewhere = OpenClipboard(nullptr);
    // The last error belongs to a thread, so it must be read inside the one that made the call.
    // The join makes both results ready before they are checked.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(openedElsewhere);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GlobalFree(block), nullptr);

  {
    // The hook makes OpenClipboard fail with the given error until the end of this block; the
    // calls after it show that the failure leaves nothing behind.
    pal::test::ScopedFailure refused("OpenClipboard", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(OpenClipboard(nullptr));
  }
  EXPECT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(CloseClipboard());
}

}  // namespace

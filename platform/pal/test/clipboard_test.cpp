/*
 * Checks the global memory and clipboard calls of the platform layer, with the last error as the
 * second half of many checks. The first test takes blocks through allocation, locking, unlocking
 * and freeing. The second follows two blocks whose ownership passes to the clipboard, and it ends
 * with the clipboard closed, since its open state is seen by other threads too.
 */
#include <pal/clipboard.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

TEST(GlobalMemory, MovableBlocksLockUnlessEmptyAndBadHandlesFail) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 6u);
  auto* bytes = static_cast<char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  // Six bytes hold the five letters and the terminating zero that EXPECT_STREQ needs below.
  std::memcpy(bytes, "abcde", 6);
  // FALSE is also the answer when the last lock goes; only the last error, 0 or ERROR_NOT_LOCKED,
  // tells the two cases apart.
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_STREQ(static_cast<char*>(GlobalLock(block)), "abcde");
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);

  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalLock(empty), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DISCARDED);
  EXPECT_EQ(GlobalFree(empty), nullptr);

  // A freed handle is a bad one.
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(block), block);
}

TEST(Clipboard, TheOpenerSetsAndReadsAndOtherThreadsWait) {
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 4);
  HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, first), first);
  // The clipboard's block is not the caller's to free.
  EXPECT_EQ(GlobalFree(first), first);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, second), second);
  EXPECT_EQ(GlobalSize(first), 0u);  // replaced and freed
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), second);

  // Starts true, so the check fails if the thread's attempt does not write false over it.
  bool opened = true;
  std::thread other([&] { opened = OpenClipboard(nullptr) != FALSE; });
  other.join();
  EXPECT_FALSE(opened);

  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(GlobalSize(second), 0u);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
}

}  // namespace

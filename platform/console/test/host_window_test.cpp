/*
 * Drives a HostWindow through its handle: messages sent to it must come out of TakeLog as text in
 * sending order, and its child windows must be gone once it is destroyed.
 */
#include "host_window.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(HostWindow, LogsMessagesWithTheirRegisteredNames) {
  HostWindow window;
  ASSERT_TRUE(IsWindow(window.handle()));
  EXPECT_TRUE(window.TakeLog().empty());
  const UINT modified = RegisterWindowMessageA("RWM_QNQWCON_PPN_PAGE_MODIFIED");
  EXPECT_EQ(RegisterWindowMessageW(u"RWM_QNQWCON_PPN_PAGE_MODIFIED"), modified);
  SendMessageA(window.handle(), modified, 0, 0);
  SendMessageW(window.handle(), WM_USER + 1, 3, -1);
  // WM_USER is 0x0400, so the second message, which has no registered name, logs as 0x0401.
  EXPECT_EQ((std::vector<std::string>{"RWM_QNQWCON_PPN_PAGE_MODIFIED 0 0", "0x0401 3 -1"}), window.TakeLog());
  EXPECT_TRUE(window.TakeLog().empty());
}

TEST(HostWindow, ChildWindowsGoWithIt) {
  // Declared outside the block so the handle can still be tested after the window's destructor has
  // run.
  HWND child = nullptr;
  {
    HostWindow window;
    WNDCLASSW description{};
    description.lpfnWndProc = DefWindowProcW;
    description.lpszClassName = u"ConsoleHostWindowTestChild";
    (void)RegisterClassW(&description);
    child = CreateWindowExW(0, u"ConsoleHostWindowTestChild", u"", WS_CHILD, 0, 0, 0, 0, window.handle(), nullptr,
                            nullptr, nullptr);
    ASSERT_TRUE(IsWindow(child));
  }
  EXPECT_FALSE(IsWindow(child));
}

}  // namespace
}  // namespace console

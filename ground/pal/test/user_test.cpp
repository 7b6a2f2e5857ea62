/*
 * Exercises the window and message calls of pal/windows.h from registered names and classes
 * through creation, sending and posting to destruction. The window tests share one class whose
 * procedure appends what it receives to g_received; a test acts, compares the whole list, then
 * clears it before the next step. SetUp empties the list, but creating a window fills it again.
 * The queue tests use the running thread's own queue or a helper thread's. The running thread's
 * queue outlives a test, so each test must take out what it posted.
 */
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(WindowMessages, OneNumberPerNameInAnyCase) {
  const UINT modified = RegisterWindowMessageW(u"RWM_QNQWCON_PPN_PAGE_MODIFIED");
  // Registered names are numbered from 0xC000 up, clear of the WM_USER and WM_APP ranges.
  EXPECT_GE(modified, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageW(u"RWM_QNQWCON_PPN_PAGE_MODIFIED"), modified);
  // The narrow and wide forms must share one table that ignores case, or two callers spelling the
  // name differently would never meet.
  EXPECT_EQ(RegisterWindowMessageA("rwm_qnqwcon_ppn_page_modified"), modified);
  const UINT readOnly = RegisterWindowMessageA("RWM_QNQWCON_PPN_SET_READONLY");
  EXPECT_GE(readOnly, 0xC000u);
  EXPECT_NE(readOnly, modified);

  char16_t name[64] = {};
  // Clipboard formats and registered messages share their names, so this reads the message's name
  // back. The count of 29 leaves out the terminator, and the spelling is that of the first
  // registration, not the later lower-case one.
  EXPECT_EQ(GetClipboardFormatNameW(modified, name, 64), 29);
  EXPECT_EQ(std::u16string(name), u"RWM_QNQWCON_PPN_PAGE_MODIFIED");
  // Cut to the buffer, terminator included.
  EXPECT_EQ(GetClipboardFormatNameW(modified, name, 4), 3);
  EXPECT_EQ(std::u16string(name), u"RWM");
}

TEST(WindowMessages, BadNamesAndNumbers) {
  // One character more than the 255 a name may have.
  const std::u16string tooLong(256, u'x');
  for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"", tooLong.c_str()}) {
    // Clears the thread's last error so that the code read below can only come from the call under
    // test.
    SetLastError(0);
    EXPECT_EQ(RegisterWindowMessageW(name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  SetLastError(0);
  EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  char16_t name[8] = {};
  // 0 and WM_USER are not registered numbers, 0xBFFF is the last one below the range, and 0xFFFF
  // lies within it but has no name here.
  for (const UINT number : {0u, WM_USER, 0xBFFFu, 0xFFFFu}) {
    SetLastError(0);
    EXPECT_EQ(GetClipboardFormatNameW(number, name, 8), 0) << number;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

// One call of the window procedure. The defaulted equality lets a test compare whole vectors,
// which checks the order and the number of messages as well as their contents.
struct Received {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Received&) const = default;
};

// Written without a lock, so the recording windows must get their messages on the test's own
// thread.
std::vector<Received> g_received;
// What the procedure returns for WM_CREATE: 0 lets the creation go on, -1 makes it fail.
LRESULT g_createAnswer = 0;
// The creation parameter last seen. Each creation overwrites it, a child's included, and SetUp
// does not reset it.
void* g_createParam = nullptr;

// Records each message before answering it. WM_APP is answered with wParam + 1, so a sender can
// tell that the result came from here and not from the default procedure.
LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE || message == WM_CREATE) {
    g_createParam = reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams;
    // The lParam is recorded as 0 because it points to a CREATESTRUCTW that is valid only during
    // the call and has no value a test could expect.
    g_received.push_back({window, message, wParam, 0});
    if (message == WM_CREATE) return g_createAnswer;
    // WM_NCCREATE needs a nonzero answer for the creation to go on, and the default procedure
    // gives it.
    return DefWindowProcW(window, message, wParam, lParam);
  }
  g_received.push_back({window, message, wParam, lParam});
  return message == WM_APP ? static_cast<LRESULT>(wParam + 1) : DefWindowProcW(window, message, wParam, lParam);
}

class Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Under --gtest_repeat this runs again. A second registration would fail and put 0 in s_class,
    // which would stop every test in SetUp.
    if (s_class != 0) return;  // classes live as long as the process
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecordingProcedure;
    windowClass.lpszClassName = u"PalRecordingWindow";
    s_class = RegisterClassW(&windowClass);
  }
  void SetUp() override {
    // A fatal failure here keeps the test body from running without its class.
    ASSERT_GE(s_class, 0xC000u);
    g_received.clear();
    g_createAnswer = 0;
  }

  // Makes a top-level window, or a child if a parent is given. The two creation messages stay in
  // g_received.
  static HWND Create(HWND parent, void* param = nullptr) {
    return CreateWindowExW(0, u"PalRecordingWindow", u"", parent != nullptr ? WS_CHILD : 0, 0, 0, 0, 0, parent,
                           nullptr, nullptr, param);
  }

  static ATOM s_class;
};

ATOM Windows::s_class = 0;

TEST_F(Windows, ClassesAreRegisteredOnce) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = RecordingProcedure;
  // The suite's class name in lower case: class names ignore case too, so this counts as a
  // duplicate.
  windowClass.lpszClassName = u"palrecordingwindow";
  SetLastError(0);
  EXPECT_EQ(RegisterClassW(&windowClass), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  windowClass.lpfnWndProc = nullptr;
  // An unused name, so the missing procedure is the only reason left to refuse.
  windowClass.lpszClassName = u"PalOtherWindow";
  SetLastError(0);
  EXPECT_EQ(RegisterClassW(&windowClass), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, u"PalNoSuchWindow", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(Windows, CreateSendAndDestroyWithChildren) {
  int param = 0;
  const HWND parent = Create(nullptr, &param);
  ASSERT_NE(parent, nullptr);
  // Checked before the child is made, since the child's creation replaces g_createParam with null.
  EXPECT_EQ(g_createParam, &param);
  // Names the class by its atom instead of its string.
  const HWND child = CreateWindowExW(0, MAKEINTATOM(s_class), u"", WS_CHILD, 0, 0, 0, 0, parent, nullptr, nullptr,
                                     nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_NE(child, parent);
  EXPECT_TRUE(IsWindow(parent));
  EXPECT_TRUE(IsWindow(child));
  EXPECT_EQ((std::vector<Received>{{parent, WM_NCCREATE, 0, 0},
                                   {parent, WM_CREATE, 0, 0},
                                   {child, WM_NCCREATE, 0, 0},
                                   {child, WM_CREATE, 0, 0}}),
            g_received);
  g_received.clear();

  // The procedure adds one to wParam: 41 comes back as 42. The -1 below shows that a negative
  // lParam arrives unchanged.
  EXPECT_EQ(SendMessageA(parent, WM_APP, 41, 7), 42);
  EXPECT_EQ(SendMessageW(child, WM_APP, 1, -1), 2);
  EXPECT_EQ((std::vector<Received>{{parent, WM_APP, 41, 7}, {child, WM_APP, 1, -1}}), g_received);
  g_received.clear();

  EXPECT_TRUE(DestroyWindow(parent));
  // WM_DESTROY goes from the parent down to the child, WM_NCDESTROY from the child up to the
  // parent, so a parent's last message comes after its children are gone.
  EXPECT_EQ((std::vector<Received>{{parent, WM_DESTROY, 0, 0},
                                   {child, WM_DESTROY, 0, 0},
                                   {child, WM_NCDESTROY, 0, 0},
                                   {parent, WM_NCDESTROY, 0, 0}}),
            g_received);
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  g_received.clear();

  SetLastError(0);
  EXPECT_EQ(SendMessageA(parent, WM_APP, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(child));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  SetLastError(0);
  // A destroyed parent is refused before any message is sent, which the empty list below confirms.
  EXPECT_EQ(Create(parent), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_TRUE(g_received.empty());
  // A new window never takes a destroyed one's handle.
  const HWND next = Create(nullptr);
  EXPECT_NE(next, parent);
  EXPECT_NE(next, child);
  EXPECT_TRUE(DestroyWindow(next));
  EXPECT_FALSE(IsWindow(nullptr));
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x1234)));
}

TEST_F(Windows, CreateAnsweredWithMinusOneGivesNoWindow) {
  g_createAnswer = -1;
  EXPECT_EQ(Create(nullptr), nullptr);
  // Creation messages first, then the two of destruction. The assertion also guards the indexing
  // below.
  ASSERT_EQ(g_received.size(), 4u);
  // Create returned null, so the record is the only source of the handle.
  const HWND gone = g_received[0].window;
  EXPECT_EQ(g_received[2].message, WM_DESTROY);
  EXPECT_EQ(g_received[3].message, WM_NCDESTROY);
  EXPECT_FALSE(IsWindow(gone));
}

TEST_F(Windows, OnlyTheOwningThreadDestroys) {
  const HWND window = Create(nullptr);
  ASSERT_NE(window, nullptr);
  BOOL destroyed = TRUE;
  DWORD error = 0;
  std::thread other([&] {
    destroyed = DestroyWindow(window);
    // The last error belongs to each thread, so it has to be read on the thread that made the
    // call.
    error = GetLastError();
  });
  other.join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(Windows, DispatchSendsWindowMessagesOnly) {
  const HWND window = Create(nullptr);
  g_received.clear();
  MSG message{window, WM_APP, 9, 3, 0, {0, 0}};
  EXPECT_EQ(DispatchMessageA(&message), 10);
  // Without a window there is no procedure to call, so dispatch answers 0 and nothing is recorded.
  message.hwnd = nullptr;
  EXPECT_EQ(DispatchMessageA(&message), 0);
  EXPECT_FALSE(TranslateMessage(&message));
  EXPECT_EQ((std::vector<Received>{{window, WM_APP, 9, 3}}), g_received);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(Windows, PostedMessagesReachTheWindowThroughItsThreadsQueue) {
  const HWND window = Create(nullptr);
  ASSERT_NE(window, nullptr);
  g_received.clear();
  // MAKELPARAM keeps the low 16 bits of each part: -1 becomes 0xFFFF and 2 the high word, giving
  // 0x0002FFFF.
  ASSERT_TRUE(PostMessageW(window, WM_APP, 4, MAKELPARAM(-1, 2)));
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER, 5, 0));
  // Posting only queues; the procedure first runs in DispatchMessageA.
  EXPECT_TRUE(g_received.empty());
  MSG message{};
  ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.hwnd, window);
  EXPECT_EQ(DispatchMessageA(&message), 5);
  ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.hwnd, nullptr);
  EXPECT_EQ(DispatchMessageA(&message), 0);
  EXPECT_EQ((std::vector<Received>{{window, WM_APP, 4, 0x0002FFFF}}), g_received);
  EXPECT_TRUE(DestroyWindow(window));
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(window, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Windows, OwnerThreadAndProcess) {
  const HWND window = Create(nullptr);
  ASSERT_NE(window, nullptr);
  DWORD process = 0;
  EXPECT_EQ(GetWindowThreadProcessId(window, &process), GetCurrentThreadId());
  EXPECT_EQ(process, GetCurrentProcessId());
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
  EXPECT_TRUE(DestroyWindow(window));
  // A marker that shows the failing call leaves the output untouched.
  process = 7;
  SetLastError(0);
  EXPECT_EQ(GetWindowThreadProcessId(window, &process), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(process, 7u);
}

TEST_F(Windows, ForegroundWindowGoesWithItsWindow) {
  const HWND first = Create(nullptr);
  const HWND second = Create(nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(SetForegroundWindow(first));
  EXPECT_EQ(GetForegroundWindow(), first);
  EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(0x1234)));
  EXPECT_EQ(GetForegroundWindow(), first);
  // Destroying another window leaves the foreground alone; destroying the foreground window itself
  // clears it.
  EXPECT_TRUE(DestroyWindow(second));
  EXPECT_EQ(GetForegroundWindow(), first);
  EXPECT_TRUE(DestroyWindow(first));
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST(ThreadQueues, PostWakesAWaitingThread) {
  std::atomic<DWORD> waiterId{0};
  MSG received{};
  // A value GetMessageA does not give, so an answer that was never written would show.
  BOOL answer = -2;
  std::thread waiter([&] {
    waiterId = GetCurrentThreadId();
    answer = GetMessageA(&received, nullptr, 0, 0);
  });
  while (waiterId == 0) std::this_thread::yield();
  // Refused until the waiter's first queue call has made its queue.
  while (!PostThreadMessageA(waiterId, WM_APP + 1, 5, -6)) {
    ASSERT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    std::this_thread::yield();
  }
  // After the join the waiter's plain variables can be read without a race.
  waiter.join();
  EXPECT_EQ(answer, TRUE);
  EXPECT_EQ(received.hwnd, nullptr);
  EXPECT_EQ(received.message, WM_APP + 1);
  EXPECT_EQ(received.wParam, 5u);
  EXPECT_EQ(received.lParam, -6);
  // The queue ended with its thread.
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(waiterId, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(ThreadQueues, ThreadIdZeroAndThreadsWithoutQueue) {
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(0, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  std::atomic<DWORD> idleId{0};
  std::atomic<bool> release{false};
  std::thread idle([&] {
    // This thread makes no queue call and stays alive until released, so the refusal below comes
    // from the missing queue and not from a finished thread.
    idleId = GetCurrentThreadId();
    while (!release) std::this_thread::yield();
  });
  while (idleId == 0) std::this_thread::yield();
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(idleId, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  release = true;
  idle.join();
}

TEST(ThreadQueues, FilterQuitAndLimit) {
  const DWORD self = GetCurrentThreadId();
  ASSERT_TRUE(PostThreadMessageA(self, WM_APP, 1, 0));
  ASSERT_TRUE(PostThreadMessageA(self, WM_USER, 2, 0));
  ASSERT_TRUE(PostThreadMessageA(self, WM_QUIT, 3, 0));
  MSG message{};
  // The filter takes the second message past the first, which stays queued for the unfiltered call
  // that follows.
  EXPECT_EQ(GetMessageA(&message, nullptr, WM_USER, WM_USER), TRUE);
  EXPECT_EQ(message.wParam, 2u);
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.wParam, 1u);
  // FALSE is the answer for WM_QUIT, which ends a message loop, yet the message is still filled
  // in.
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), FALSE);
  EXPECT_EQ(message.message, WM_QUIT);
  SetLastError(0);
  EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(GetMessageA(&message, reinterpret_cast<HWND>(0x1234), 0, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

  int posted = 0;
  while (PostThreadMessageA(self, WM_APP, 0, 0)) ++posted;
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  // The queue was empty before the loop, so the count is the whole limit.
  EXPECT_EQ(posted, 10000);
  // Empties the queue again for later tests on this thread.
  for (int i = 0; i < posted; ++i) ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
}

}  // namespace

/*
 * Starts a thread on a bound member function and checks that its result, high bit included,
 * arrives unchanged as the exit code.
 */
#include <component/uvo/system/threading/thread_runnable.h>

#include <gtest/gtest.h>
#include <pal/windows.h>

namespace {

struct Body {
  uvo::result_t Work() {
    ++runs;
    return static_cast<uvo::result_t>(0x80000051);
  }
  int runs = 0;
};

TEST(ThreadRunnableMemFn, ThreadRunsTheBoundMemberAndExitsWithItsResult) {
  Body body;
  {
    uvo::windows::Thread thread;
    ASSERT_EQ(thread.Start(new uvo::detail::ThreadRunnableMemFn<Body>(&body, &Body::Work)), uvo::sOk);
    // Waiting first matters: a running thread reports STILL_ACTIVE, and the thread uses body on
    // this stack.
    ASSERT_EQ(WaitForSingleObject(thread.NativeHandle(), INFINITE), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.NativeHandle(), &exitCode));
    EXPECT_EQ(exitCode, 0x80000051u);
  }
  // The runnable destroys itself after the run: AddressSanitizer reports a leak otherwise.
  EXPECT_EQ(body.runs, 1);
}

}  // namespace

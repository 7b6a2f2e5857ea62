// The event wrapper over the Windows layer: hand-over, handle replacement and Windows errors.
#include <tgbgui/settings/event_wrapper.h>

#include <component/uvo/rtl/error_handling/win32_error.h>

#include <pal/test_hooks.h>

#include <gtest/gtest.h>

namespace {

// The signal is set with no thread waiting yet, so the event has to hold it until Wait comes. The
// zero-timeout probes return at once; the last one times out because an auto-reset event releases
// one wait per signal.
TEST(EventWrapper, ASetBeforeTheWaitIsTakenOnce) {
  EventWrapper event;
  EXPECT_EQ(event.Handle(), nullptr);
  ASSERT_EQ(event.Create(), uvo::sOk);
  ASSERT_NE(event.Handle(), nullptr);
  EXPECT_EQ(WaitForSingleObject(event.Handle(), 0), WAIT_TIMEOUT) << "created not signalled";
  EXPECT_EQ(event.Set(), uvo::sOk);
  EXPECT_EQ(event.Wait(), uvo::sOk);
  EXPECT_EQ(WaitForSingleObject(event.Handle(), 0), WAIT_TIMEOUT) << "the wait took the signal";
}

TEST(EventWrapper, CreatingAgainClosesTheFirstHandle) {
  EventWrapper event;
  ASSERT_EQ(event.Create(), uvo::sOk);
  const HANDLE first = event.Handle();
  ASSERT_EQ(event.Create(), uvo::sOk);
  EXPECT_NE(event.Handle(), first);
  // Cleared so that the code read below can only come from the SetEvent call on the closed handle.
  SetLastError(0);
  EXPECT_FALSE(SetEvent(first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // A refused creation still lets go of the handle held before.
  pal::test::ScopedFailure refused("CreateEventW", ERROR_NOT_ENOUGH_MEMORY);
  const HANDLE second = event.Handle();
  EXPECT_EQ(event.Create(), uvo::ResultFromWin32Error(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(event.Handle(), nullptr);
  EXPECT_FALSE(SetEvent(second));
}

TEST(EventWrapper, WindowsErrorsBecomeResultCodes) {
  // Create is not called here, so Set passes a null handle to Windows.
  EventWrapper never;
  EXPECT_EQ(never.Set(), uvo::ResultFromWin32Error(ERROR_INVALID_HANDLE));

  EventWrapper event;
  ASSERT_EQ(event.Create(), uvo::sOk);
  {
    // The inner block ends the forced failure before the next step.
    pal::test::ScopedFailure refused("SetEvent", ERROR_ACCESS_DENIED);
    EXPECT_EQ(event.Set(), static_cast<uvo::result_t>(0x80000045u));
  }
  {
    pal::test::ScopedFailure refused("WaitForSingleObject", ERROR_ACCESS_DENIED);
    EXPECT_EQ(event.Wait(), static_cast<uvo::result_t>(0x80000045u));
  }
  // Windows reports abandonment for mutexes, not for events, so only the test hook can lead Wait
  // into that branch.
  pal::test::AbandonNextWait(event.Handle());
  EXPECT_EQ(event.Wait(), static_cast<uvo::result_t>(0x80010106u));

  // Closed behind the wrapper's back: event_ keeps its old value, and both calls report an invalid
  // handle.
  ASSERT_TRUE(CloseHandle(event.Handle()));
  EXPECT_EQ(event.Set(), uvo::ResultFromWin32Error(ERROR_INVALID_HANDLE));
  EXPECT_EQ(event.Wait(), uvo::ResultFromWin32Error(ERROR_INVALID_HANDLE));
}

}  // namespace

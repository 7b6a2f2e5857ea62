/*
 * Checks that a SecurityContext captures the calling thread's impersonation token when constructed
 * and puts it back through Restore or its destructor. The tests impersonate with the process's own
 * token, drop it with RevertToSelf as working code would, and compare the thread's token with a
 * handle opened earlier. Armed pal failures serve both to provoke errors and to show that a call
 * was not made.
 */
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/system/security/windows/security_context.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using uvo::security::SecurityContext;

// Leaves the test's thread without impersonation and without armed failures.
class SecurityContextTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RevertToSelf();
    pal::test::ClearAllFailures();
  }

  // The thread keeps its own reference to the token, so the process handle can be closed here. A
  // failed ASSERT leaves just this helper, so some tests check the thread's token again
  // afterwards.
  static void Impersonate() {
    HANDLE process = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process));
    ASSERT_TRUE(ImpersonateLoggedOnUser(process));
    CloseHandle(process);
  }

  // The thread's token, or null when it does not impersonate.
  static HANDLE ThreadToken() {
    HANDLE token = nullptr;
    // TRUE makes the access check use the process's identity instead of the impersonated one. The
    // caller closes the returned handle.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
      EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
      return nullptr;
    }
    return token;
  }

  static bool IsThreadToken(HANDLE expected) {
    const HANDLE current = ThreadToken();
    // Two handles to one token differ in value, so the objects behind them are compared.
    const bool same = current != nullptr && CompareObjectHandles(current, expected);
    if (current != nullptr) CloseHandle(current);
    return same;
  }
};

TEST_F(SecurityContextTest, AThreadThatDoesNotImpersonateIsLeftAsItWas) {
  SecurityContext context;
  EXPECT_FALSE(context.HasToken());
  EXPECT_EQ(context.CaptureThreadToken(), uvo::eNotFound);

  // Used as a probe: the failure still pending after Restore shows that Restore did not try to
  // impersonate.
  pal::test::FailNext("ImpersonateLoggedOnUser", ERROR_ACCESS_DENIED);
  context.Restore();
  EXPECT_EQ(pal::test::PendingFailures("ImpersonateLoggedOnUser"), 1u);
  EXPECT_EQ(ThreadToken(), nullptr);
}

TEST_F(SecurityContextTest, AnImpersonatingThreadGetsItsTokenBackAfterWorkingAsTheProcess) {
  Impersonate();
  const HANDLE before = ThreadToken();
  ASSERT_NE(before, nullptr);
  {
    SecurityContext context;
    EXPECT_TRUE(context.HasToken());
    EXPECT_TRUE(RevertToSelf());
    EXPECT_EQ(ThreadToken(), nullptr);
  }
  EXPECT_TRUE(IsThreadToken(before));

  SecurityContext context;
  EXPECT_TRUE(RevertToSelf());
  context.Restore();
  EXPECT_FALSE(context.HasToken());
  EXPECT_TRUE(IsThreadToken(before));
  // Restored once: a second restore and the destructor change nothing.
  EXPECT_TRUE(RevertToSelf());
  context.Restore();
  EXPECT_EQ(ThreadToken(), nullptr);
  CloseHandle(before);
}

TEST_F(SecurityContextTest, ACaptureSeesTheThreadAsItIsNow) {
  Impersonate();
  SecurityContext context;
  ASSERT_TRUE(context.HasToken());
  EXPECT_TRUE(RevertToSelf());
  // The new capture finds no token and also drops the one held since construction, so the Restore
  // below has nothing to put back.
  EXPECT_EQ(context.CaptureThreadToken(), uvo::eNotFound);
  EXPECT_FALSE(context.HasToken());
  context.Restore();
  EXPECT_EQ(ThreadToken(), nullptr);
}

TEST_F(SecurityContextTest, OtherCaptureFailuresThrowAndChangeNothing) {
  Impersonate();
  const HANDLE before = ThreadToken();
  ASSERT_NE(before, nullptr);
  pal::test::FailNext("OpenThreadToken", ERROR_ACCESS_DENIED);
  try {
    SecurityContext context;
    ADD_FAILURE() << "no exception";
  } catch (const uvo::CheckResultFailedException& e) {
    EXPECT_EQ(e.ResultCode(), uvo::eAccessDenied);
    EXPECT_EQ(std::string(e.File()), "component\\uvo\\include\\component\\uvo\\system\\security\\windows/security_context");
    EXPECT_EQ(e.Line(), 314);
  }
  EXPECT_TRUE(IsThreadToken(before));
  CloseHandle(before);

  SecurityContext context;
  // Armed after the constructor's own capture, so it hits the explicit call, which returns the
  // code where the constructor throws.
  pal::test::FailNext("OpenThreadToken", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(context.CaptureThreadToken(), uvo::eOutOfMemory);
}

}  // namespace

/*
 * Checks that a thread has a token of its own only while it impersonates, that the token belongs
 * to that one thread, and that wrong handles and injected failures come back as the expected last
 * error. The tests share two helpers: Impersonate puts the process's user on the calling thread,
 * and OpenError turns an attempt to open the thread's token into one error code. Both act on the
 * calling thread, which is why one test runs OpenError on a second thread.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Leaves the calling thread without impersonation, whatever the test did.
class TokensTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RevertToSelf();
    pal::test::ClearAllFailures();
  }

  // Makes the calling thread impersonate the process's user.
  static void Impersonate() {
    HANDLE process = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process));
    ASSERT_TRUE(ImpersonateLoggedOnUser(process));
    EXPECT_TRUE(CloseHandle(process));
  }

  static DWORD OpenError() {
    // Starts non-null, so the null check below shows that a failed open clears the output.
    HANDLE token = reinterpret_cast<HANDLE>(1);
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
      CloseHandle(token);
      return ERROR_SUCCESS;
    }
    EXPECT_EQ(token, nullptr);
    return GetLastError();
  }
};

TEST_F(TokensTest, AThreadHasATokenOnlyWhileItImpersonates) {
  EXPECT_EQ(OpenError(), ERROR_NO_TOKEN);
  Impersonate();
  EXPECT_EQ(OpenError(), ERROR_SUCCESS);
  EXPECT_TRUE(RevertToSelf());
  EXPECT_EQ(OpenError(), ERROR_NO_TOKEN);
  // Reverting a thread that impersonates nobody succeeds as well.
  EXPECT_TRUE(RevertToSelf());
}

TEST_F(TokensTest, ImpersonatingAnImpersonationTokenPutsThatTokenBack) {
  Impersonate();
  HANDLE first = nullptr;
  HANDLE second = nullptr;
  HANDLE process = nullptr;
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, &first));
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &second));
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process));
  EXPECT_NE(first, second);
  EXPECT_TRUE(CompareObjectHandles(first, second));
  // A primary token is impersonated through a new token of its own.
  EXPECT_FALSE(CompareObjectHandles(first, process));

  // The open handles keep the token in being after the revert, so it can be impersonated again.
  EXPECT_TRUE(RevertToSelf());
  ASSERT_TRUE(ImpersonateLoggedOnUser(first));
  HANDLE again = nullptr;
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &again));
  EXPECT_TRUE(CompareObjectHandles(again, second));

  for (HANDLE token : {first, second, process, again}) EXPECT_TRUE(CloseHandle(token));
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(TokensTest, ImpersonationBelongsToOneThread) {
  Impersonate();
  DWORD otherError = ERROR_SUCCESS;
  std::thread other([&] { otherError = OpenError(); });
  other.join();
  EXPECT_EQ(otherError, ERROR_NO_TOKEN);
  EXPECT_EQ(OpenError(), ERROR_SUCCESS);
}

TEST_F(TokensTest, HandlesThatAreNoTokensOrOfAnotherThreadAreRefused) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(ImpersonateLoggedOnUser(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenThreadToken(event, TOKEN_QUERY, TRUE, &token));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(OpenProcessToken(event, TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(event));

  // GetCurrentThread gives a pseudo-handle that means whichever thread uses it. The duplicate is a
  // real handle to this thread, so the other thread below asks for this one's token and not for
  // its own.
  HANDLE self = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  Impersonate();
  EXPECT_TRUE(OpenThreadToken(self, TOKEN_QUERY, TRUE, &token));
  EXPECT_TRUE(CloseHandle(token));
  // Stays ERROR_SUCCESS if the open succeeds, which then fails the check.
  DWORD otherError = ERROR_SUCCESS;
  std::thread other([&] {
    HANDLE notMine = nullptr;
    if (!OpenThreadToken(self, TOKEN_QUERY, TRUE, &notMine)) otherError = GetLastError();
  });
  other.join();
  EXPECT_EQ(otherError, ERROR_NOT_SUPPORTED);
  EXPECT_TRUE(CloseHandle(self));
}

TEST_F(TokensTest, InjectedFailuresReachTheCallers) {
  pal::test::FailNext("OpenThreadToken", ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenError(), ERROR_ACCESS_DENIED);
  pal::test::FailNext("ImpersonateLoggedOnUser", ERROR_ACCESS_DENIED);
  HANDLE process = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE, &process));
  EXPECT_FALSE(ImpersonateLoggedOnUser(process));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The injected error was used up by the first OpenError, and the refused impersonation left the
  // thread without a token.
  EXPECT_EQ(OpenError(), ERROR_NO_TOKEN);
  EXPECT_TRUE(CloseHandle(process));
}

}  // namespace

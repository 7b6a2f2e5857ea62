// The acting principal: the account behind the calling thread's token, looked up on the local
// system, with the Windows layer's failures injected by name.
#include <platform_infrastructure/security_context.h>

#include <product/common/principal_records.h>

#include "root_fixture.h"

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

using security::GetCurrentPrincipalInfo;

// The test that impersonates this user first asserts that the system has an account with the id,
// then expects its name to be nobody.
constexpr DWORD kNobody = 65534;

// Widens byte by byte, which is right for ASCII names only; a multi-byte character would come out
// as several wrong units.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string ComputerName() {
  char16_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  // On input the length is the buffer size with the terminator, on output the number of characters
  // without it, so the string built below has no trailing null.
  EXPECT_TRUE(GetComputerNameW(name, &length));
  return std::u16string(name, length);
}

// Uses the effective user id and returns an empty string when the system has no entry for it.
std::u16string ProcessAccount() {
  const passwd* const entry = getpwuid(geteuid());
  return entry != nullptr ? Utf16(entry->pw_name) : std::u16string();
}

// Each test starts with a record that already holds recognisable texts, so it can tell a record
// that was left alone from one that was cleared or half written.
class SecurityContextTest : public product::test::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    Refill();
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    // Impersonation belongs to the thread, and the next test runs on the same one, so it would
    // otherwise carry over. Injected failures would stay pending in the same way.
    RevertToSelf();
    pal::test::ClearAllFailures();
    info_.Domain.Clear();
    info_.Account.Clear();
    blocksAtStart_ = LiveBlocks();
    RootFixture::TearDown();
  }

  // The calling thread impersonates the user until the test ends.
  static void Impersonate(DWORD user) {
    const HANDLE token = pal::test::CreateUserToken(user);
    ASSERT_NE(token, nullptr);
    ASSERT_TRUE(ImpersonateLoggedOnUser(token));
    // The thread goes on impersonating after the handle is closed, so the token needs no owner in
    // the fixture.
    EXPECT_TRUE(CloseHandle(token));
  }

  // Also called in the middle of a test, after a successful lookup has replaced the texts and
  // before the next check that expects them untouched.
  void Refill() {
    ASSERT_EQ(info_.Domain.Assign(u"earlier domain", quindle::kCodePageUtf16), quindle::kOk);
    ASSERT_EQ(info_.Account.Assign(u"earlier account", quindle::kCodePageUtf16), quindle::kOk);
  }
  void ExpectUnchanged() const {
    EXPECT_EQ(info_.Domain.ToStdString(), u"earlier domain");
    EXPECT_EQ(info_.Account.ToStdString(), u"earlier account");
  }

  cSecurityPrincipalInfo info_;
};

TEST_F(SecurityContextTest, ThreadWithoutImpersonationGetsTheProcessAccount) {
  // Without this, an account that cannot be found would make the comparison below one of two empty
  // strings.
  ASSERT_FALSE(ProcessAccount().empty());
  ASSERT_EQ(GetCurrentPrincipalInfo(info_), uvo::sOk);
  EXPECT_EQ(info_.Domain.ToStdString(), ComputerName());
  EXPECT_EQ(info_.Account.ToStdString(), ProcessAccount());
}

TEST_F(SecurityContextTest, ImpersonatingThreadGetsItsUserWhileOthersGetTheProcessAccount) {
  ASSERT_NE(getpwuid(kNobody), nullptr);
  Impersonate(kNobody);
  ASSERT_EQ(GetCurrentPrincipalInfo(info_), uvo::sOk);
  EXPECT_EQ(info_.Domain.ToStdString(), ComputerName());
  EXPECT_EQ(info_.Account.ToStdString(), u"nobody");

  cSecurityPrincipalInfo other;
  // Starts as an error, so the success checked below must have come from the call on the other
  // thread.
  uvo::result_t otherResult = uvo::eUnexpected;
  std::thread([&] { otherResult = GetCurrentPrincipalInfo(other); }).join();
  EXPECT_EQ(otherResult, uvo::sOk);
  EXPECT_EQ(other.Account.ToStdString(), ProcessAccount());
  EXPECT_EQ(other.Domain.ToStdString(), ComputerName());
}

TEST_F(SecurityContextTest, DomainFollowsTheComputerName) {
  // Has to stay in scope for both the lookup and ComputerName(), because the comparison holds only
  // while both see the replaced name.
  pal::test::ScopedComputerName name("principalhost");
  ASSERT_EQ(GetCurrentPrincipalInfo(info_), uvo::sOk);
  EXPECT_EQ(info_.Domain.ToStdString(), ComputerName());
  EXPECT_NE(info_.Domain.ToStdString().find(u"PRINCIPALHOST"), std::u16string::npos) << "the NetBIOS name";
}

// The lookup is called at most seven times while it answers that the buffers are short. Injected
// answers leave the reported sizes alone, so five of them leave the two real calls that names
// which fit need, and six leave one.
TEST_F(SecurityContextTest, LookupGivesUpAfterSevenShortBufferAnswers) {
  {
    pal::test::ScopedFailure shortBuffers("LookupAccountSidW", ERROR_INSUFFICIENT_BUFFER, 5);
    EXPECT_EQ(GetCurrentPrincipalInfo(info_), uvo::sOk);
    EXPECT_EQ(info_.Account.ToStdString(), ProcessAccount());
  }
  Refill();
  {
    // Six injected answers leave only the seventh call for the real function. It reports the sizes
    // it needs, but no call is left to use them, so the result is 0x80000051.
    pal::test::ScopedFailure shortBuffers("LookupAccountSidW", ERROR_INSUFFICIENT_BUFFER, 6);
    EXPECT_EQ(GetCurrentPrincipalInfo(info_), static_cast<uvo::result_t>(0x80000051u));
    ExpectUnchanged();
  }
  {
    pal::test::ScopedFailure shortBuffers("LookupAccountSidW", ERROR_INSUFFICIENT_BUFFER, 8);
    EXPECT_EQ(GetCurrentPrincipalInfo(info_), static_cast<uvo::result_t>(0x80000051u));
    // Eight answers were prepared and seven calls made, which leaves one. This fixes the limit at
    // exactly seven, where the case above would also pass with fewer calls.
    EXPECT_EQ(pal::test::PendingFailures("LookupAccountSidW"), 1u);
    ExpectUnchanged();
  }
}

TEST_F(SecurityContextTest, UserWithoutAccountIsNoneMapped) {
  constexpr DWORD kUnknownUser = 3987654;
  // The test means something only if the system really lacks this account; the token can be
  // created for the id all the same.
  ASSERT_EQ(getpwuid(kUnknownUser), nullptr);
  Impersonate(kUnknownUser);
  // This is the HRESULT form of Win32 error 1332 (0x534), ERROR_NONE_MAPPED, unlike the access and
  // memory errors in the next test, which become codes of the 0x800000xx kind.
  EXPECT_EQ(GetCurrentPrincipalInfo(info_), static_cast<uvo::result_t>(0x80070534u));
  ExpectUnchanged();
}

// Each step's failure is answered translated and leaves the record as it was; a thread token
// that cannot be found falls back to the process token.
TEST_F(SecurityContextTest, FailuresAreTranslatedAndLeaveTheRecord) {
  struct Case {
    const char* function;
    DWORD error;
    uvo::result_t result;
  };
  // OpenThreadToken appears twice because its error decides the path: access denied ends the call,
  // while not found lets it continue with the process token and succeed.
  const Case cases[] = {
      {"OpenThreadToken", ERROR_ACCESS_DENIED, static_cast<uvo::result_t>(0x80000045u)},
      {"OpenThreadToken", ERROR_NOT_FOUND, uvo::sOk},
      {"GetTokenInformation", ERROR_ACCESS_DENIED, static_cast<uvo::result_t>(0x80000045u)},
      {"CopySid", ERROR_NOT_ENOUGH_MEMORY, static_cast<uvo::result_t>(0x80000041u)},
      {"IsValidSid", ERROR_INVALID_SID, static_cast<uvo::result_t>(0x80000046u)},
      {"LookupAccountSidW", ERROR_ACCESS_DENIED, static_cast<uvo::result_t>(0x80000045u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.error));
    Refill();
    pal::test::ScopedFailure failure(c.function, c.error);
    EXPECT_EQ(GetCurrentPrincipalInfo(info_), c.result);
    // Result codes are signed, so a code with the top bit set, such as 0x80000045, is negative and
    // means failure.
    if (c.result < 0) {
      ExpectUnchanged();
    } else {
      EXPECT_EQ(info_.Account.ToStdString(), ProcessAccount());
    }
    // Proves that the named function was really called and used up its failure. Without it, the
    // case that falls back to the process token would pass even if no failure had been injected.
    EXPECT_EQ(pal::test::PendingFailures(c.function), 0u);
  }
}

}  // namespace

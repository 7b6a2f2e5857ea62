/*
 * Exercises pal's Windows-style token, SID, account lookup and privilege calls on a Unix host,
 * checking both results and last-error codes. The fixtures build on one another: the base one
 * undoes impersonation and drops injected failures after each test, and the derived ones add SID
 * helpers or an open process token. Impersonation is state of the calling thread, while the
 * privilege table is shared by the process's tokens, so each fixture has to restore what its tests
 * change. Failures are armed by function name through the test hooks and hit the next call of that
 * function. The string SID tests keep no such state and run without a fixture.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Leaves the calling thread without impersonation, whatever the test did.
class TokensTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RevertToSelf();
    // A failure armed by a test but never consumed would otherwise hit the first matching call of
    // a later test.
    pal::test::ClearAllFailures();
  }

  // Makes the calling thread impersonate the process's user.
  static void Impersonate() {
    HANDLE process = nullptr;
    // ASSERT_TRUE returns from this helper only, not from the test that called it, so a caller
    // goes on without impersonating and its later expectations fail.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process));
    ASSERT_TRUE(ImpersonateLoggedOnUser(process));
    // The thread stays impersonating after this handle is closed, so callers have nothing to clean
    // up except the impersonation itself.
    EXPECT_TRUE(CloseHandle(process));
  }

  // Turns the state of the calling thread into one code: ERROR_SUCCESS if it has a token,
  // otherwise the last error of the failed open. It looks at whichever thread runs it, which is
  // why a test can call it from a second thread.
  static DWORD OpenError() {
    // Starts as a non-null value so that the null check below proves a failed open overwrites the
    // output.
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
  // Reverting a thread that is not impersonating still succeeds, which is what lets TearDown call
  // it unconditionally.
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
  // Two opens give two different handle values, yet both refer to the one token object the thread
  // holds.
  EXPECT_NE(first, second);
  EXPECT_TRUE(CompareObjectHandles(first, second));
  // A primary token is impersonated through a new token of its own.
  EXPECT_FALSE(CompareObjectHandles(first, process));

  EXPECT_TRUE(RevertToSelf());
  // An impersonation token is put on the thread as it is, unlike the primary token in
  // Impersonate(), so a fresh open must compare equal to the handles taken before the revert.
  ASSERT_TRUE(ImpersonateLoggedOnUser(first));
  HANDLE again = nullptr;
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &again));
  EXPECT_TRUE(CompareObjectHandles(again, second));

  for (HANDLE token : {first, second, process, again}) EXPECT_TRUE(CloseHandle(token));
  // No handle is opened between the two closes, so the old value cannot have been given out again
  // and must be refused.
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(TokensTest, ImpersonationBelongsToOneThread) {
  Impersonate();
  // Starts as ERROR_SUCCESS, so the check after the join fails unless the other thread really
  // stored ERROR_NO_TOKEN.
  DWORD otherError = ERROR_SUCCESS;
  std::thread other([&] { otherError = OpenError(); });
  other.join();
  EXPECT_EQ(otherError, ERROR_NO_TOKEN);
  EXPECT_EQ(OpenError(), ERROR_SUCCESS);
}

TEST_F(TokensTest, HandlesThatAreNoTokensOrOfAnotherThreadAreRefused) {
  // A live handle of the wrong kind: the calls must check the object's type, not just that the
  // handle exists.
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

  HANDLE self = nullptr;
  // GetCurrentThread() gives a pseudo handle that means whichever thread uses it. Duplicating it
  // yields a real handle that still names this thread when the second thread passes it on.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  Impersonate();
  EXPECT_TRUE(OpenThreadToken(self, TOKEN_QUERY, TRUE, &token));
  EXPECT_TRUE(CloseHandle(token));
  DWORD otherError = ERROR_SUCCESS;
  std::thread other([&] {
    HANDLE notMine = nullptr;
    // Success would leave otherError at ERROR_SUCCESS and so fail the check below; a thread's
    // token can be opened only by that thread itself.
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
  // The failure armed for OpenThreadToken was used up by the first OpenError(), so this is the
  // real answer: the refused impersonation left the thread without a token.
  EXPECT_EQ(OpenError(), ERROR_NO_TOKEN);
  EXPECT_TRUE(CloseHandle(process));
}


// ---------------------------------------------------------------------------
// Token users, SIDs and account lookup
// ---------------------------------------------------------------------------

class TokenUserTest : public TokensTest {
 protected:
  // The SID of the token's user, copied out of GetTokenInformation's answer.
  static std::vector<BYTE> UserSid(HANDLE token) {
    // The first call passes no buffer and must fail, but it reports the size needed; the second
    // must then fill exactly that many bytes.
    DWORD needed = 0;
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed);
    DWORD written = 0;
    if (!GetTokenInformation(token, TokenUser, buffer.data(), needed, &written)) {
      ADD_FAILURE() << GetLastError();
      return {};
    }
    EXPECT_EQ(written, needed);
    // User.Sid points into the buffer, which is freed on return, so the SID is copied into a
    // vector of its own length.
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    EXPECT_TRUE(IsValidSid(sid));
    std::vector<BYTE> copy(GetLengthSid(sid));
    EXPECT_TRUE(CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid));
    return copy;
  }

  // Builds S-1-22-1-uid in binary: revision 1, two sub-authorities, the six-byte authority 22 with
  // its high byte first, then sub-authority 1 and the uid, low byte first. Uid 1000 is 0x3E8, so
  // bytes 12 to 15 become E8 03 00 00 on a little-endian host.
  static std::vector<BYTE> ExpectedSid(DWORD uid) {
    std::vector<BYTE> sid = {1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(sid.data() + 12, &uid, sizeof uid);
    return sid;
  }

  // The outcome of one lookup; name and domain stay empty unless ok is set.
  struct Lookup {
    BOOL ok;
    DWORD error;
    std::u16string name;
    std::u16string domain;
  };

  static Lookup LookUp(std::vector<BYTE>& sid) {
    std::u16string name(64, u'?');
    std::u16string domain(64, u'?');
    DWORD nameSize = 64;
    DWORD domainSize = 64;
    SID_NAME_USE use{};
    Lookup result{};
    result.ok = LookupAccountSidW(nullptr, sid.data(), name.data(), &nameSize, domain.data(), &domainSize, &use);
    result.error = result.ok ? ERROR_SUCCESS : GetLastError();
    if (result.ok) {
      EXPECT_EQ(use, SidTypeUser);
      // On success the sizes come back as lengths without the terminator, so they cut off both the
      // terminator and the '?' filling.
      result.name = name.substr(0, nameSize);
      result.domain = domain.substr(0, domainSize);
    }
    return result;
  }
};

TEST_F(TokenUserTest, TokensNameTheirUserAsAUnixUserSid) {
  HANDLE process = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process));
  // The token stands for the effective user, not the real one, which matters when the tests run
  // under a changed uid.
  EXPECT_EQ(UserSid(process), ExpectedSid(geteuid()));

  HANDLE other = pal::test::CreateUserToken(65534);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(UserSid(other), ExpectedSid(65534));
  // Impersonating the other user's primary token gives the thread a token of that user.
  ASSERT_TRUE(ImpersonateLoggedOnUser(other));
  HANDLE thread = nullptr;
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &thread));
  EXPECT_EQ(UserSid(thread), ExpectedSid(65534));

  DWORD needed = 0;
  // A size query for an information class that is not supported fails with ERROR_INVALID_PARAMETER
  // rather than ERROR_INSUFFICIENT_BUFFER, so callers can tell the two apart.
  EXPECT_FALSE(GetTokenInformation(thread, TokenGroups, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  for (HANDLE token : {process, other, thread}) EXPECT_TRUE(CloseHandle(token));
}

TEST_F(TokenUserTest, SidsAreCheckedAndCopiedWhole) {
  std::vector<BYTE> sid = ExpectedSid(1000);
  // Eight bytes of header plus four for each of the two sub-authorities.
  EXPECT_EQ(GetLengthSid(sid.data()), 16u);
  std::vector<BYTE> target(16, 0xCC);
  EXPECT_FALSE(CopySid(15, target.data(), sid.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // One byte too few must leave the target untouched, with no partial copy; the 0xCC filling would
  // show any write.
  EXPECT_EQ(target, std::vector<BYTE>(16, 0xCC));
  EXPECT_TRUE(CopySid(16, target.data(), sid.data()));
  EXPECT_EQ(target, sid);

  struct Case {
    const char* what;
    std::size_t index;
    BYTE value;
  };
  // Only revision 1 is valid, and a SID has at most 15 sub-authorities. A count of 16 would mean 8
  // + 16 * 4 = 72 bytes, far more than the vector holds, so the count must be refused before a
  // length is derived from it.
  for (const Case& c : {Case{"revision", 0, 2}, Case{"sub-authority count", 1, 16}}) {
    std::vector<BYTE> bad = sid;
    bad[c.index] = c.value;
    EXPECT_FALSE(IsValidSid(bad.data())) << c.what;
    EXPECT_EQ(GetLengthSid(bad.data()), 0u) << c.what;
    EXPECT_FALSE(CopySid(16, target.data(), bad.data())) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID) << c.what;
  }
  EXPECT_FALSE(IsValidSid(nullptr));
}

TEST_F(TokenUserTest, LookupGivesTheAccountAndTheNetBiosNameOfTheComputer) {
  pal::test::ScopedComputerName computer("scanner-host.example.org");
  std::vector<BYTE> nobody = ExpectedSid(65534);
  const Lookup found = LookUp(nobody);
  ASSERT_TRUE(found.ok) << found.error;
  EXPECT_EQ(found.name, u"nobody");
  // The domain is the host name up to the first dot, in upper case.
  EXPECT_EQ(found.domain, u"SCANNER-HOST");

  // No account of that uid, and a SID that names no Unix user.
  std::vector<BYTE> unknown = ExpectedSid(0x7FFFFFF0u);
  EXPECT_EQ(LookUp(unknown).error, ERROR_NONE_MAPPED);
  std::vector<BYTE> group = ExpectedSid(65534);
  // Byte 8 is the low byte of the first sub-authority, so this turns S-1-22-1-65534 into
  // S-1-22-2-65534. The uid part still matches an account, and only the changed sub-authority
  // makes the lookup fail.
  group[8] = 2;
  EXPECT_EQ(LookUp(group).error, ERROR_NONE_MAPPED);
}

TEST_F(TokenUserTest, AShortBufferReportsBothSizesWithTerminators) {
  pal::test::ScopedComputerName computer("host");
  std::vector<BYTE> nobody = ExpectedSid(65534);
  struct Case {
    DWORD nameSize;
    DWORD domainSize;
    bool ok;
  };
  // "nobody" needs 7, "HOST" needs 5.
  for (const Case& c : {Case{6, 5, false}, Case{7, 4, false}, Case{0, 0, false}, Case{7, 5, true}}) {
    // The real buffers hold 8 characters whatever size the case claims, so a write past the
    // claimed size lands in the '?' filling and is seen.
    std::u16string name(8, u'?');
    std::u16string domain(8, u'?');
    DWORD nameSize = c.nameSize;
    DWORD domainSize = c.domainSize;
    SID_NAME_USE use{};
    const BOOL ok = LookupAccountSidW(nullptr, nobody.data(), name.data(), &nameSize, domain.data(), &domainSize, &use);
    EXPECT_EQ(ok != FALSE, c.ok) << c.nameSize << "/" << c.domainSize;
    if (c.ok) {
      // Sizes count the terminator when a buffer is too short, but not on success: 7 and 5 there,
      // 6 and 4 here.
      EXPECT_EQ(nameSize, 6u);
      EXPECT_EQ(domainSize, 4u);
      // The explicit length 7 keeps the terminator in the expected string, so the comparison
      // proves that it was written.
      EXPECT_EQ(name.substr(0, 7), std::u16string(u"nobody\0", 7));
      continue;
    }
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Both sizes are reported even if only one was short: with 7/4 the name would fit, yet neither
    // buffer is written.
    EXPECT_EQ(nameSize, 7u);
    EXPECT_EQ(domainSize, 5u);
    EXPECT_EQ(name, std::u16string(8, u'?'));
    EXPECT_EQ(domain, std::u16string(8, u'?'));
  }
  DWORD nameSize = 8;
  DWORD domainSize = 8;
  std::u16string buffer(8, u'?');
  // Both sizes are large enough here, so the refusal can come only from the name of another
  // system.
  EXPECT_FALSE(LookupAccountSidW(u"REMOTE", nobody.data(), buffer.data(), &nameSize, buffer.data(), &domainSize, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(TokenUserTest, InjectedFailuresReachEachFunction) {
  HANDLE process = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process));
  std::vector<BYTE> sid = ExpectedSid(65534);
  std::vector<BYTE> target(16);
  std::vector<BYTE> buffer(64);
  DWORD needed = 0;
  // A successful lookup overwrites these with lengths lacking the terminator, so the lookup entry
  // can succeed only once without resetting them. The injected failure comes first and must leave
  // them at 16.
  DWORD sizes[2] = {16, 16};
  std::u16string text(16, u'?');
  struct Case {
    const char* function;
    std::function<BOOL()> call;
  };
  const Case cases[] = {
      {"GetTokenInformation",
       [&] { return GetTokenInformation(process, TokenUser, buffer.data(), 64, &needed); }},
      {"IsValidSid", [&] { return IsValidSid(sid.data()); }},
      {"CopySid", [&] { return CopySid(16, target.data(), sid.data()); }},
      {"LookupAccountSidW",
       [&] { return LookupAccountSidW(nullptr, sid.data(), text.data(), &sizes[0], text.data(), &sizes[1], nullptr); }},
  };
  for (const Case& c : cases) {
    pal::test::FailNext(c.function, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(c.call()) << c.function;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.function;
    // The same call with the same arguments now succeeds, which shows that the injected failure
    // lasts for one call and that the arguments were not the cause.
    EXPECT_TRUE(c.call()) << c.function;
  }
  EXPECT_TRUE(CloseHandle(process));
}

// The process's privileges: looked up by name, listed by GetTokenInformation, switched by
// AdjustTokenPrivileges; the restore privilege is put back off after each test.
class PrivilegesTest : public TokensTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token_));
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, u"SeRestorePrivilege", &restore_));
    // The table outlives a single token handle, so the privilege is switched off first to give
    // each test the same start.
    Set(restore_, 0);
  }
  void TearDown() override {
    // Needs token_ still open, so it comes before CloseHandle; the base TearDown runs last.
    Set(restore_, 0);
    CloseHandle(token_);
    TokensTest::TearDown();
  }

  void Set(const LUID& luid, DWORD attributes) {
    TOKEN_PRIVILEGES wanted{1, {{luid, attributes}}};
    // The call returns TRUE even for a privilege the token does not list and reports that only
    // through the last error, so this assertion shows no more than that the request was accepted.
    ASSERT_TRUE(AdjustTokenPrivileges(token_, FALSE, &wanted, sizeof wanted, nullptr, nullptr));
  }

  // The listed attributes of a privilege, or -1 when it is not listed.
  long long Attributes(const LUID& luid) {
    DWORD size = 0;
    EXPECT_FALSE(GetTokenInformation(token_, TokenPrivileges, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(size);
    EXPECT_TRUE(GetTokenInformation(token_, TokenPrivileges, buffer.data(), size, &size));
    const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    // TOKEN_PRIVILEGES declares an array of one entry, but the buffer holds PrivilegeCount of
    // them, so the count sets the bound.
    for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
      if (list->Privileges[i].Luid.LowPart == luid.LowPart && list->Privileges[i].Luid.HighPart == luid.HighPart) {
        return list->Privileges[i].Attributes;
      }
    }
    // Attributes are an unsigned 32-bit value, so in the wider return type -1 cannot be mistaken
    // for a real set of flags.
    return -1;
  }

  // Opened in SetUp and closed in TearDown. Set() and Attributes() both work on this member, so a
  // test that swaps it must swap it back.
  HANDLE token_ = nullptr;
  LUID restore_{};
};

TEST_F(PrivilegesTest, TheRestorePrivilegeIsListedAndSwitchedByItsLuid) {
  EXPECT_EQ(Attributes(restore_), 0);
  TOKEN_PRIVILEGES previous{};
  DWORD length = 0;
  TOKEN_PRIVILEGES on{1, {{restore_, SE_PRIVILEGE_ENABLED}}};
  ASSERT_TRUE(AdjustTokenPrivileges(token_, FALSE, &on, sizeof on, &previous, &length));
  // A TRUE result alone is not enough: the last error must also be ERROR_SUCCESS, since a partial
  // assignment returns TRUE as well.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(previous.PrivilegeCount, 1u);
  // The previous state holds the attributes from before the change, so passing it back would undo
  // the switch.
  EXPECT_EQ(previous.Privileges[0].Attributes, 0u);
  EXPECT_EQ(Attributes(restore_), SE_PRIVILEGE_ENABLED);
  // Another token of the process sees the same table.
  HANDLE other = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &other));
  // Attributes() reads token_, so the second token is swapped in for one call. It was opened with
  // TOKEN_QUERY only, and TearDown needs the original with its right to adjust privileges.
  std::swap(other, token_);
  EXPECT_EQ(Attributes(restore_), SE_PRIVILEGE_ENABLED);
  std::swap(other, token_);
  CloseHandle(other);
}

TEST_F(PrivilegesTest, UnknownNamesAndLuidsAreReported) {
  LUID luid{};
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeNoSuchPrivilege", &luid));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
  EXPECT_FALSE(LookupPrivilegeValueW(u"elsewhere", u"SeRestorePrivilege", &luid));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  TOKEN_PRIVILEGES unknown{1, {{{0x7777, 0}, SE_PRIVILEGE_ENABLED}}};
  EXPECT_TRUE(AdjustTokenPrivileges(token_, FALSE, &unknown, sizeof unknown, nullptr, nullptr));
  // This is success with a warning: nothing was assigned, and the unknown LUID is not added to the
  // list either.
  EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
  EXPECT_EQ(Attributes({0x7777, 0}), -1);
  EXPECT_FALSE(AdjustTokenPrivileges(reinterpret_cast<HANDLE>(0x1234), FALSE, &unknown, sizeof unknown, nullptr,
                                     nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PrivilegesTest, InjectedFailuresReachEachFunction) {
  LUID luid{};
  TOKEN_PRIVILEGES on{1, {{restore_, SE_PRIVILEGE_ENABLED}}};
  pal::test::FailNext("LookupPrivilegeValueW", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeRestorePrivilege", &luid));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  pal::test::FailNext("AdjustTokenPrivileges", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(AdjustTokenPrivileges(token_, FALSE, &on, sizeof on, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The injected failure must strike before any change, so the privilege is still off.
  EXPECT_EQ(Attributes(restore_), 0);
}

TEST(StringSid, ConvertsTheTextFormIntoTheBinarySid) {
  struct Case {
    const char16_t* text;
    std::vector<BYTE> bytes;
  };
  // The text gives the authority and sub-authorities as numbers; in binary the authority is six
  // bytes, high byte first, and each sub-authority four bytes, low byte first. So 544, or 0x220,
  // becomes 20 02 00 00. The rows also cover the limits: no sub-authority at all (8 bytes), the
  // largest 32-bit values, an authority above 32 bits written in hexadecimal, and 15
  // sub-authorities (8 + 60 = 68 bytes).
  const Case cases[] = {
      {u"S-1-1-0", {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {u"S-1-5", {1, 0, 0, 0, 0, 0, 0, 5}},
      {u"S-1-5-32-544", {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0}},
      {u"S-1-22-1-4294967295", {1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {u"S-1-4294967295-7", {1, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}},
      {u"S-1-0x123456789ABC-1", {1, 1, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1, 0, 0, 0}},
      {u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15",
       {1, 15, 0, 0, 0, 0, 0, 5, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0,
        8, 0, 0, 0, 9, 0, 0, 0, 10, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0, 13, 0, 0, 0, 14, 0, 0, 0, 15, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(c.text, &sid)) << GetLastError();
    ASSERT_TRUE(IsValidSid(sid));
    // Has to stop the test on a mismatch, because the next line reads that many bytes from the
    // returned SID.
    ASSERT_EQ(GetLengthSid(sid), c.bytes.size());
    EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + c.bytes.size()), c.bytes);
    // The SID is allocated by the conversion and owned by the caller; LocalFree returns null when
    // it has freed it.
    EXPECT_EQ(LocalFree(sid), nullptr);
  }
}

TEST(StringSid, RefusesWhatIsNoSidText) {
  // Several entries lie one step past a limit: 4294967296 is 2^32, too large for a sub-authority
  // or a decimal authority, 0x1000000000000 is 2^48, too large for six bytes, and the last text
  // has 16 sub-authorities. The others are empty or missing parts, another revision, stray
  // characters, and a two-letter alias, which is not accepted in place of the S- form.
  const char16_t* const texts[] = {
      u"",          u"S-1",        u"S-1-",          u"S-2-5",
      u"S-1-5-",    u"S-1--5",     u"S-1-5-x",       u"S-1-5-4294967296", u"S-1-4294967296",
      u"S-1-0x1000000000000", u"S-1-0x", u" S-1-5", u"WD",
      u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16",
  };
  for (const char16_t* text : texts) {
    PSID sid = reinterpret_cast<PSID>(1);
    // Clears the error left by the previous round, which is the same code and would otherwise
    // satisfy the check even if this call set none.
    SetLastError(0);
    EXPECT_FALSE(ConvertStringSidToSidW(text, &sid)) << std::u16string(text).size();
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
    EXPECT_EQ(sid, nullptr);
  }
  PSID sid = nullptr;
  // A null argument is reported differently from bad text, whether it is the input or the output
  // pointer.
  EXPECT_FALSE(ConvertStringSidToSidW(nullptr, &sid));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(ConvertStringSidToSidW(u"S-1-1-0", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

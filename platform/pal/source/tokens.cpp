// Tokens: one primary token of the process and an impersonation slot per thread.
#include "guarded.h"
#include "internal.h"
#include "size_protocol.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace pal::detail {

namespace {

// Both fields are const, so threads share one token without a lock. A change of kind needs a new
// object, as ImpersonateLoggedOnUser makes.
class TokenObject final : public KernelObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Token;

  TokenObject(bool impersonation, uid_t user) noexcept : KernelObject(kKind), impersonation_(impersonation), user_(user) {}
  bool IsImpersonation() const noexcept { return impersonation_; }
  uid_t User() const noexcept { return user_; }

 private:
  const bool impersonation_;
  const uid_t user_;
};

// S-1-22-1-<uid>
constexpr BYTE kUnixUserAuthority[6] = {0, 0, 0, 0, 0, 22};
constexpr DWORD kUnixUserKind = 1;
// Eight header bytes plus two 32-bit sub-authorities: 8 + 2 * 4 = 16.
constexpr DWORD kUserSidLength = offsetof(SID, SubAuthority) + 2 * sizeof(DWORD);

// Writes exactly kUserSidLength bytes, so out must have room for 16. They are copied from locals,
// so out needs no alignment. User 1000 becomes S-1-22-1-1000.
void WriteUserSid(uid_t user, BYTE* out) noexcept {
  SID header{};
  header.Revision = SID_REVISION;
  header.SubAuthorityCount = 2;
  std::memcpy(header.IdentifierAuthority.Value, kUnixUserAuthority, sizeof kUnixUserAuthority);
  std::memcpy(out, &header, offsetof(SID, SubAuthority));
  const DWORD sub[2] = {kUnixUserKind, static_cast<DWORD>(user)};
  std::memcpy(out + offsetof(SID, SubAuthority), sub, sizeof sub);
}

// SIDs come from callers' buffers, so they are read byte-wise without alignment.
DWORD SidLengthOf(const void* sid) noexcept {
  if (sid == nullptr) return 0;
  BYTE head[2];
  std::memcpy(head, sid, 2);
  // A result of 0 means that this is not a SID. Two bytes are read, and the length follows from
  // the second: a count of 2 gives 8 + 2 * 4 = 16, the maximum of 15 gives 68.
  if (head[0] != SID_REVISION || head[1] > SID_MAX_SUB_AUTHORITIES) return 0;
  return static_cast<DWORD>(offsetof(SID, SubAuthority) + head[1] * sizeof(DWORD));
}

std::optional<uid_t> UserOfSid(const void* sid) noexcept {
  // The length check comes first, so the authority and both sub-authorities read below lie within
  // the SID. S-1-5-18 has one sub-authority, hence 12 bytes, and stops here.
  if (SidLengthOf(sid) != kUserSidLength) return std::nullopt;
  const auto* bytes = static_cast<const BYTE*>(sid);
  if (std::memcmp(bytes + offsetof(SID, IdentifierAuthority), kUnixUserAuthority, sizeof kUnixUserAuthority) != 0)
    return std::nullopt;
  DWORD sub[2];
  std::memcpy(sub, bytes + offsetof(SID, SubAuthority), sizeof sub);
  if (sub[0] != kUnixUserKind) return std::nullopt;
  return static_cast<uid_t>(sub[1]);
}

std::optional<std::string> AccountName(uid_t user) {
  std::vector<char> buffer(1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
    // Doubles from 1024 up to 1048576 bytes; ERANGE at that size falls through and gives nullopt.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // Error 0 with a null result means that no such user exists.
    if (error != 0 || found == nullptr) return std::nullopt;
    // pw_name points into buffer, so the text is copied before buffer goes.
    return std::string(found->pw_name);
  }
}

// The effective user is read at the first call and kept from then on. Callers share one object, so
// handles from separate OpenProcessToken calls compare equal in CompareObjectHandles.
const std::shared_ptr<TokenObject>& ProcessToken() {
  // Never destroyed: handles of it may be closed while the process exits.
  static const auto* const token = new std::shared_ptr<TokenObject>(std::make_shared<TokenObject>(false, geteuid()));
  return *token;
}

// Empty while the thread does not impersonate; otherwise an impersonation token, as
// ImpersonateLoggedOnUser converts a primary one before storing it.
thread_local std::shared_ptr<TokenObject> t_impersonation;

bool IsCallingThread(HANDLE thread) {
  if (thread == CurrentThreadPseudoHandle()) return true;
  const std::shared_ptr<KernelObject> object = LookupHandle(thread);
  if (!object || object->Kind() != ObjectKind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Objects are compared, not handle values, since one object can be in the table under several
  // handles. Another thread's slot is thread_local and out of reach here, hence
  // ERROR_NOT_SUPPORTED.
  if (object != CurrentThreadObject()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  return true;
}

BOOL HandOut(std::shared_ptr<KernelObject> object, PHANDLE out) noexcept {
  HANDLE handle = InsertHandle(std::move(object));
  if (handle == nullptr) return FALSE;
  *out = handle;
  return TRUE;
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD /*DesiredAccess*/, PHANDLE TokenHandle) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (TokenHandle == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *TokenHandle = nullptr;
    if (ProcessHandle != CurrentProcessPseudoHandle()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return HandOut(ProcessToken(), TokenHandle);
  });
}

BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD /*DesiredAccess*/, BOOL /*OpenAsSelf*/, PHANDLE TokenHandle) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (TokenHandle == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *TokenHandle = nullptr;
    if (InjectedFailure("OpenThreadToken")) return FALSE;
    if (!IsCallingThread(ThreadHandle)) return FALSE;
    // A separate error for a thread that does not impersonate lets the caller fall back on
    // OpenProcessToken.
    if (!t_impersonation) {
      SetLastError(ERROR_NO_TOKEN);
      return FALSE;
    }
    return HandOut(t_impersonation, TokenHandle);
  });
}

BOOL WINAPI ImpersonateLoggedOnUser(HANDLE hToken) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (InjectedFailure("ImpersonateLoggedOnUser")) return FALSE;
    std::shared_ptr<TokenObject> token = LookupAs<TokenObject>(hToken);
    if (!token) return FALSE;
    // A primary token is turned into a new impersonation token of the same user, so the thread's
    // token does not compare equal to hToken. An impersonation token is shared as it is. Just the
    // slot changes; the thread's Unix user stays the same.
    if (!token->IsImpersonation()) token = std::make_shared<TokenObject>(true, token->User());
    t_impersonation = std::move(token);
    return TRUE;
  });
}

BOOL WINAPI RevertToSelf() {
  t_impersonation.reset();
  return TRUE;
}

BOOL WINAPI CompareObjectHandles(HANDLE hFirstObjectHandle, HANDLE hSecondObjectHandle) {
  const std::shared_ptr<KernelObject> first = LookupHandle(hFirstObjectHandle);
  const std::shared_ptr<KernelObject> second = LookupHandle(hSecondObjectHandle);
  // Two unknown handles both give null, so first must be tested or they would count as equal.
  return first && first == second ? TRUE : FALSE;
}

BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (ReturnLength == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (InjectedFailure("GetTokenInformation")) return FALSE;
    const std::shared_ptr<TokenObject> token = LookupAs<TokenObject>(TokenHandle);
    if (!token) return FALSE;
    if (TokenInformationClass != TokenUser) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Size of the structure with the SID right behind it; on a 64-bit platform 16 + 16 = 32. It is
    // reported before the buffer check, so a first call with a null buffer learns the size to
    // allocate.
    const DWORD needed = static_cast<DWORD>(sizeof(TOKEN_USER)) + kUserSidLength;
    *ReturnLength = needed;
    if (TokenInformation == nullptr || TokenInformationLength < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    auto* user = static_cast<TOKEN_USER*>(TokenInformation);
    auto* sid = reinterpret_cast<BYTE*>(user + 1);
    WriteUserSid(token->User(), sid);
    // Points into the caller's own buffer, so the SID lives as long as that buffer, and a byte
    // copy of the buffer still points at the first one.
    user->User.Sid = sid;
    user->User.Attributes = 0;
    return TRUE;
  });
}

BOOL WINAPI IsValidSid(PSID pSid) {
  if (InjectedFailure("IsValidSid")) return FALSE;
  return SidLengthOf(pSid) != 0 ? TRUE : FALSE;
}

DWORD WINAPI GetLengthSid(PSID pSid) { return SidLengthOf(pSid); }

BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid) {
  if (InjectedFailure("CopySid")) return FALSE;
  const DWORD length = SidLengthOf(pSourceSid);
  if (length == 0) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  if (pDestinationSid == nullptr || nDestinationSidLength < length) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // memmove allows source and destination to overlap.
  std::memmove(pDestinationSid, pSourceSid, length);
  return TRUE;
}

BOOL WINAPI LookupAccountSidW(LPCWSTR lpSystemName, PSID Sid, LPWSTR Name, LPDWORD cchName,
                              LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName, PSID_NAME_USE peUse) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (cchName == nullptr || cchReferencedDomainName == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (InjectedFailure("LookupAccountSidW")) return FALSE;
    if (lpSystemName != nullptr && *lpSystemName != u'\0') {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    if (SidLengthOf(Sid) == 0) {
      SetLastError(ERROR_INVALID_SID);
      return FALSE;
    }
    const std::optional<uid_t> user = UserOfSid(Sid);
    // A well-formed SID of another authority and a user without an account both end in
    // ERROR_NONE_MAPPED.
    const std::optional<std::string> account = user ? AccountName(*user) : std::nullopt;
    if (!account) {
      SetLastError(ERROR_NONE_MAPPED);
      return FALSE;
    }
    WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD computerLength = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(computer, &computerLength)) return FALSE;
    const std::u16string name = Utf8ToUtf16(*account);
    const std::u16string_view domain(computer, computerLength);
    // The strict comparison leaves room for the terminator: "root" needs a count of 5.
    const bool nameFits = Name != nullptr && name.size() < *cchName;
    const bool domainFits = ReferencedDomainName != nullptr && domain.size() < *cchReferencedDomainName;
    // If either buffer is too small, both sizes are reported and neither buffer is filled, so the
    // caller can enlarge both before one retry.
    if (!nameFits || !domainFits) {
      *cchName = static_cast<DWORD>(name.size() + 1);
      *cchReferencedDomainName = static_cast<DWORD>(domain.size() + 1);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    (void)CopyOrReportSize<WCHAR>(name, Name, *cchName);
    (void)CopyOrReportSize<WCHAR>(domain, ReferencedDomainName, *cchReferencedDomainName);
    if (peUse != nullptr) *peUse = SidTypeUser;
    return TRUE;
  });
}

namespace pal::detail::seam {

// Makes a primary token for the given number without checking that such an account exists. The
// caller closes the handle.
HANDLE CreateUserToken(DWORD user) {
  return InsertHandle(std::make_shared<TokenObject>(false, static_cast<uid_t>(user)));
}

}  // namespace pal::detail::seam

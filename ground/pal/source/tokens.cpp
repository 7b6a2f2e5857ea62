// Tokens: one primary token of the process and an impersonation slot per thread.
#include "guarded.h"
#include "internal.h"
#include "size_protocol.h"

#include <pwd.h>
#include <unistd.h>

#include <thread_safety/thread_safety.h>

#include <cstring>
#include <utility>
#include <string_view>
#include <vector>

namespace pal::detail {

namespace {

// Both fields are fixed at construction, so threads can share a token without a lock. Changing the
// kind of a token means making a new object, as ImpersonateLoggedOnUser does.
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
// 8 bytes of revision, count and authority plus two 4-byte subauthorities: 16 bytes.
constexpr DWORD kUserSidLength = offsetof(SID, SubAuthority) + 2 * sizeof(DWORD);

// Needs kUserSidLength writable bytes at `out`, with any alignment, which is why the parts are
// copied with memcpy. User 1000 becomes S-1-22-1-1000.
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
  if (head[0] != SID_REVISION || head[1] > SID_MAX_SUB_AUTHORITIES) return 0;
  return static_cast<DWORD>(offsetof(SID, SubAuthority) + head[1] * sizeof(DWORD));
}

// Inverse of WriteUserSid. The length test comes first: it admits exactly two subauthorities, so
// the reads below stay within the length that the SID states.
std::optional<uid_t> UserOfSid(const void* sid) noexcept {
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
    // getpwuid_r returns its error instead of setting errno. A user without an entry is no error:
    // the result is 0 and `found` stays null.
    const int error = getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
    // The buffer doubles from 1024 bytes up to 1 MiB; if even that is too small, the account
    // counts as not found.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) return std::nullopt;
    // pw_name points into `buffer`, so the name is copied before the buffer goes away.
    return std::string(found->pw_name);
  }
}

// The effective user is read once, on the first call; a later change of it does not show in the
// token. As one object is handed out each time, CompareObjectHandles finds two handles from
// OpenProcessToken equal.
const std::shared_ptr<TokenObject>& ProcessToken() {
  // Never destroyed: handles of it may be closed while the process exits.
  static const auto* const token = new std::shared_ptr<TokenObject>(std::make_shared<TokenObject>(false, geteuid()));
  return *token;
}

// Empty while the thread impersonates nobody. The reference held here keeps the token alive after
// the caller closes the handle it came from.
thread_local std::shared_ptr<TokenObject> t_impersonation;

// The process's privileges, shared by all its tokens.
struct Privilege {
  std::u16string_view name;
  // Low half of the LUID; the high half is 0 for the entries of this table.
  DWORD luid;
  DWORD attributes;
};

struct PrivilegeTable {
  tsa::Mutex mutex;
  Privilege entries[2] TSA_GUARDED_BY(mutex) = {
      {u"SeChangeNotifyPrivilege", 23, SE_PRIVILEGE_ENABLED_BY_DEFAULT | SE_PRIVILEGE_ENABLED},
      {u"SeRestorePrivilege", 18, 0},
  };
};

PrivilegeTable& Privileges() {
  static PrivilegeTable table;
  return table;
}

// The lock must be held for as long as the caller uses the returned entry's attributes, not just
// during the search.
Privilege* FindPrivilege(PrivilegeTable& table, const LUID& luid) noexcept TSA_REQUIRES(table.mutex) {
  if (luid.HighPart != 0) return nullptr;
  for (Privilege& entry : table.entries) {
    if (entry.luid == luid.LowPart) return &entry;
  }
  return nullptr;
}

// Also serves as the offset of entry `count`, which the loops here use to step through a buffer.
// With a 4-byte count and 12-byte entries, entry 1 starts at 16 and two entries take 28 bytes.
DWORD PrivilegesSize(DWORD count) noexcept {
  return static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) + count * sizeof(LUID_AND_ATTRIBUTES));
}

// TOKEN_PRIVILEGES of the table, written entry by entry (callers' buffers need no alignment).
BOOL WritePrivileges(LPVOID out, DWORD length, PDWORD returnLength) {
  PrivilegeTable& table = Privileges();
  tsa::Lock lock(table.mutex);
  const DWORD count = static_cast<DWORD>(std::size(table.entries));
  *returnLength = PrivilegesSize(count);
  // The needed length has been stored by now, so a call with a null buffer works as a size query.
  if (out == nullptr || length < *returnLength) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* bytes = static_cast<BYTE*>(out);
  std::memcpy(bytes, &count, sizeof count);
  for (DWORD i = 0; i < count; ++i) {
    const LUID_AND_ATTRIBUTES entry{{table.entries[i].luid, 0}, table.entries[i].attributes};
    std::memcpy(bytes + PrivilegesSize(i), &entry, sizeof entry);
  }
  return TRUE;
}

// Accepts the pseudo handle or a real handle of the calling thread. Otherwise it sets the last
// error itself, and tells a bad handle from a valid one of another thread, whose thread_local slot
// cannot be reached from here.
bool IsCallingThread(HANDLE thread) {
  if (thread == CurrentThreadPseudoHandle()) return true;
  const std::shared_ptr<KernelObject> object = LookupHandle(thread);
  if (!object || object->Kind() != ObjectKind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (object != CurrentThreadObject()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  return true;
}

BOOL HandOut(std::shared_ptr<KernelObject> object, PHANDLE out) noexcept {
  HANDLE handle = InsertHandle(std::move(object));
  // `out` is left as it was; the callers have already set it to null.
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
    // Only the pseudo handle is accepted as the process.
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
    // ERROR_NO_TOKEN is what callers look for before they turn to the process token instead.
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
    // A primary token is replaced by a new impersonation token for the same user, so the thread's
    // token does not compare equal to the one passed in. An impersonation token is shared as it
    // is.
    if (!token->IsImpersonation()) token = std::make_shared<TokenObject>(true, token->User());
    t_impersonation = std::move(token);
    return TRUE;
  });
}

BOOL WINAPI RevertToSelf() {
  // Succeeds as well when the thread was not impersonating. Handles from OpenThreadToken hold
  // their own reference and stay usable.
  t_impersonation.reset();
  return TRUE;
}

BOOL WINAPI CompareObjectHandles(HANDLE hFirstObjectHandle, HANDLE hSecondObjectHandle) {
  const std::shared_ptr<KernelObject> first = LookupHandle(hFirstObjectHandle);
  const std::shared_ptr<KernelObject> second = LookupHandle(hSecondObjectHandle);
  // The test of `first` keeps two handles that both fail to resolve from comparing equal as null
  // pointers.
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
    // The answer is the same for any valid token, because the table belongs to the process.
    if (TokenInformationClass == TokenPrivileges) {
      return WritePrivileges(TokenInformation, TokenInformationLength, ReturnLength);
    }
    if (TokenInformationClass != TokenUser) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The SID is placed in the caller's buffer right behind the TOKEN_USER, so one length covers
    // both.
    const DWORD needed = static_cast<DWORD>(sizeof(TOKEN_USER)) + kUserSidLength;
    *ReturnLength = needed;
    if (TokenInformation == nullptr || TokenInformationLength < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    // This struct is written in place, unlike the privileges, so the buffer must be aligned for
    // TOKEN_USER.
    auto* user = static_cast<TOKEN_USER*>(TokenInformation);
    auto* sid = reinterpret_cast<BYTE*>(user + 1);
    WriteUserSid(token->User(), sid);
    // Points into the caller's own buffer: the SID lives as long as that buffer, and a bytewise
    // copy of it would still point to the original.
    user->User.Sid = sid;
    user->User.Attributes = 0;
    return TRUE;
  });
}

BOOL WINAPI IsValidSid(PSID pSid) {
  if (InjectedFailure("IsValidSid")) return FALSE;
  // Checks the revision and the subauthority count, not whether the authority or the account
  // exists.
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
  // memmove lets source and destination overlap. Just the SID's own length is copied, even into a
  // larger buffer.
  std::memmove(pDestinationSid, pSourceSid, length);
  return TRUE;
}

namespace {

// Digits of the radix up to the next '-' or the end; false for none, another character or a value
// over `limit`.
bool ReadSidNumber(std::u16string_view& text, unsigned radix, std::uint64_t limit, std::uint64_t& value) noexcept {
  std::size_t at = 0;
  value = 0;
  for (; at < text.size() && text[at] != u'-'; ++at) {
    const char16_t c = text[at];
    unsigned digit = 0;
    if (c >= u'0' && c <= u'9') {
      digit = static_cast<unsigned>(c - u'0');
    } else if (radix == 16 && c >= u'a' && c <= u'f') {
      digit = static_cast<unsigned>(c - u'a' + 10);
    } else if (radix == 16 && c >= u'A' && c <= u'F') {
      digit = static_cast<unsigned>(c - u'A' + 10);
    } else {
      return false;
    }
    value = value * radix + digit;
    // Testing after each digit also rules out overflow: a value within the largest limit used, 48
    // bits, stays far below 64 bits when multiplied by 16.
    if (value > limit) return false;
  }
  if (at == 0) return false;
  // On success the text is empty or starts with '-'; the loop in ConvertStringSidToSidW relies on
  // that.
  text.remove_prefix(at);
  return true;
}

}  // namespace

// Parses the authority, then the subauthorities, and builds the SID in one block. "S-1-22-1-1000"
// gives authority 22, subauthorities 1 and 1000, and 16 bytes. "S-1-5" is accepted too, with no
// subauthorities and 8 bytes.
BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (StringSid == nullptr || Sid == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *Sid = nullptr;
    std::u16string_view text(StringSid);
    const auto invalid = [] {
      SetLastError(ERROR_INVALID_SID);
      return FALSE;
    };
    if (text.substr(0, 4) != u"S-1-") return invalid();
    text.remove_prefix(4);
    std::uint64_t authority = 0;
    const bool hex = text.substr(0, 2) == u"0x" || text.substr(0, 2) == u"0X";
    if (hex) text.remove_prefix(2);
    // A hexadecimal authority may fill all 48 bits, a decimal one only 32.
    if (!ReadSidNumber(text, hex ? 16 : 10, hex ? 0xFFFFFFFFFFFFull : 0xFFFFFFFFull, authority)) return invalid();
    DWORD sub[SID_MAX_SUB_AUTHORITIES] = {};
    BYTE count = 0;
    while (!text.empty()) {
      text.remove_prefix(1);  // the '-'
      std::uint64_t value = 0;
      // The count is tested first, so a subauthority beyond the maximum is refused before it could
      // be written past `sub`. A trailing '-' fails as well, as no digit follows it.
      if (count == SID_MAX_SUB_AUTHORITIES || !ReadSidNumber(text, 10, 0xFFFFFFFFull, value)) return invalid();
      sub[count++] = static_cast<DWORD>(value);
    }
    SID header{};
    header.Revision = SID_REVISION;
    header.SubAuthorityCount = count;
    // The authority is stored with its highest byte first, so the lowest byte goes to index 5: 22
    // becomes 0, 0, 0, 0, 0, 22.
    for (int i = 5; i >= 0; --i, authority >>= 8) header.IdentifierAuthority.Value[i] = static_cast<BYTE>(authority);
    const std::size_t length = offsetof(SID, SubAuthority) + count * sizeof(DWORD);
    // The block passes to the caller, who releases it with LocalFree.
    auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, length));
    if (block == nullptr) return FALSE;
    std::memcpy(block, &header, offsetof(SID, SubAuthority));
    std::memcpy(block + offsetof(SID, SubAuthority), sub, count * sizeof(DWORD));
    *Sid = block;
    return TRUE;
  });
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
    // A SID of another form and a user without an account both end as ERROR_NONE_MAPPED.
    const std::optional<std::string> account = user ? AccountName(*user) : std::nullopt;
    if (!account) {
      SetLastError(ERROR_NONE_MAPPED);
      return FALSE;
    }
    WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Capacity including the terminator on the way in, length without it on the way out, which is
    // why it can size `domain` below.
    DWORD computerLength = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(computer, &computerLength)) return FALSE;
    const std::u16string name = Utf8ToUtf16(*account);
    const std::u16string_view domain(computer, computerLength);
    // Strictly less, to leave room for the terminator.
    const bool nameFits = Name != nullptr && name.size() < *cchName;
    const bool domainFits = ReferencedDomainName != nullptr && domain.size() < *cchReferencedDomainName;
    // Both sizes are reported even if only one buffer is too small, and neither name is copied, so
    // one retry with the reported sizes is enough.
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

// Makes a new primary token on each call, so two tokens for the same user still compare as
// different objects. The user need not have an account.
HANDLE CreateUserToken(DWORD user) {
  return InsertHandle(std::make_shared<TokenObject>(false, static_cast<uid_t>(user)));
}

}  // namespace pal::detail::seam

BOOL WINAPI LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (lpName == nullptr || lpLuid == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (lpSystemName != nullptr && *lpSystemName != 0) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    if (InjectedFailure("LookupPrivilegeValueW")) return FALSE;
    for (const Privilege& entry : Privileges().entries) {
      // The match is exact, including case.
      if (entry.name == std::u16string_view(lpName)) {
        *lpLuid = LUID{entry.luid, 0};
        return TRUE;
      }
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
  });
}

// Works in three steps under one lock: collect the wanted attributes, report the previous ones,
// then apply. A PreviousState buffer that is too small therefore fails the call before any
// privilege has changed.
BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                  DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (!DisableAllPrivileges && NewState == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (InjectedFailure("AdjustTokenPrivileges")) return FALSE;
    if (!LookupAs<TokenObject>(TokenHandle)) return FALSE;
    PrivilegeTable& table = Privileges();
    tsa::Lock lock(table.mutex);
    // The wanted attribute of each table entry, or none for an entry the call leaves alone.
    std::vector<std::pair<Privilege*, DWORD>> changes;
    bool allAssigned = true;
    if (DisableAllPrivileges) {
      // Clears just the enabled bit; a privilege that is enabled by default keeps that mark, going
      // from 3 to 1.
      for (Privilege& entry : table.entries) changes.emplace_back(&entry, entry.attributes & ~SE_PRIVILEGE_ENABLED);
    } else {
      DWORD count = 0;
      // The count and entries are copied out bytewise, so NewState needs no alignment, but it must
      // really hold as many entries as its count says.
      std::memcpy(&count, NewState, sizeof count);
      const auto* bytes = reinterpret_cast<const BYTE*>(NewState);
      for (DWORD i = 0; i < count; ++i) {
        LUID_AND_ATTRIBUTES wanted{};
        std::memcpy(&wanted, bytes + PrivilegesSize(i), sizeof wanted);
        Privilege* const entry = FindPrivilege(table, wanted.Luid);
        if (entry == nullptr) {
          // An unknown LUID does not fail the call; the other entries are still applied and the
          // last error tells of it.
          allAssigned = false;
          continue;
        }
        // Only the enabled bit is taken from the request. If a LUID occurs twice, both values are
        // worked out from the attributes before the call and the later one wins.
        changes.emplace_back(entry, (entry->attributes & ~SE_PRIVILEGE_ENABLED) |
                                        (wanted.Attributes & SE_PRIVILEGE_ENABLED));
      }
    }
    if (PreviousState != nullptr) {
      // Counts the matched entries, including those whose value stays the same. The output has the
      // layout of NewState, so passing it back restores the enabled bits.
      const DWORD needed = PrivilegesSize(static_cast<DWORD>(changes.size()));
      if (ReturnLength != nullptr) *ReturnLength = needed;
      if (BufferLength < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      const DWORD count = static_cast<DWORD>(changes.size());
      auto* bytes = reinterpret_cast<BYTE*>(PreviousState);
      std::memcpy(bytes, &count, sizeof count);
      for (DWORD i = 0; i < count; ++i) {
        const LUID_AND_ATTRIBUTES before{{changes[i].first->luid, 0}, changes[i].first->attributes};
        std::memcpy(bytes + PrivilegesSize(i), &before, sizeof before);
      }
    }
    for (const auto& [entry, attributes] : changes) entry->attributes = attributes;
    // The call returns TRUE even when some privileges were not found, so callers must check the
    // last error after success too. It is set last so that nothing in between overwrites it.
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
  });
}

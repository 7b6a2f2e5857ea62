#include <platform_infrastructure/security_context.h>

#include <product/common/principal_records.h>

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/system/base/handle.h>

#include <pal/windows.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace security {

namespace {

constexpr DWORD kTokenAccess = TOKEN_DUPLICATE | TOKEN_IMPERSONATE | TOKEN_QUERY;
// Enough for the token-user record with the largest SID.
constexpr DWORD kTokenUserBufferSize =
    sizeof(TOKEN_USER) + offsetof(SID, SubAuthority) + SID_MAX_SUB_AUTHORITIES * sizeof(DWORD);
// The first lookup and at most six more.
constexpr int kLookupCalls = 7;

uvo::result_t OpenEffectiveToken(uvo::windows::Handle& token) {
  HANDLE opened = nullptr;
  if (OpenThreadToken(GetCurrentThread(), kTokenAccess, TRUE, &opened)) {
    token.reset(opened);
    return uvo::sOk;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_NO_TOKEN && uvo::ResultFromFailedWin32Call(error) != uvo::eNotFound) {
    return uvo::ResultFromFailedWin32Call(error);
  }
  if (!OpenProcessToken(GetCurrentProcess(), kTokenAccess, &opened)) return uvo::ResultFromLastWin32Error();
  token.reset(opened);
  return uvo::sOk;
}

// The token's user SID, copied; empty when the token names none.
uvo::result_t ReadUserSid(HANDLE token, std::vector<std::uint8_t>& sid) {
  alignas(TOKEN_USER) std::uint8_t buffer[kTokenUserBufferSize] = {};
  DWORD returned = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, kTokenUserBufferSize, &returned)) {
    return uvo::ResultFromLastWin32Error();
  }
  const PSID user = reinterpret_cast<const TOKEN_USER*>(buffer)->User.Sid;
  const DWORD length = user != nullptr ? GetLengthSid(user) : 0;
  try {
    sid.assign(length, 0);
  } catch (const std::bad_alloc&) {
    return uvo::eOutOfMemory;
  }
  if (length != 0 && !CopySid(length, sid.data(), user)) return uvo::ResultFromLastWin32Error();
  return uvo::sOk;
}

// Account name and domain of the SID on the local system; each buffer grows to what the system
// reports (terminator excluded) while it answers that they are too short.
uvo::result_t LookupAccount(PSID sid, std::u16string& name, std::u16string& domain) {
  for (int call = 1;; ++call) {
    DWORD nameLength = static_cast<DWORD>(name.size() + 1);
    DWORD domainLength = static_cast<DWORD>(domain.size() + 1);
    SID_NAME_USE use = SidTypeUser;
    if (LookupAccountSidW(nullptr, sid, name.data(), &nameLength, domain.data(), &domainLength, &use)) {
      name.resize(nameLength);
      domain.resize(domainLength);
      return uvo::sOk;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) return uvo::ResultFromFailedWin32Call(error);
    if (call == kLookupCalls) return uvo::eOperationCancelled;
    name.resize(nameLength != 0 ? nameLength - 1 : 0);
    domain.resize(domainLength != 0 ? domainLength - 1 : 0);
  }
}

}  // namespace

uvo::result_t GetCurrentPrincipalInfo(cSecurityPrincipalInfo& info) {
  uvo::windows::Handle token;
  if (const uvo::result_t opened = OpenEffectiveToken(token); opened < 0) return opened;

  std::vector<std::uint8_t> sid;
  if (const uvo::result_t read = ReadUserSid(token.get(), sid); read < 0) return read;
  if (sid.empty() || !IsValidSid(sid.data())) return uvo::eInvalidArgument;

  std::u16string name;
  std::u16string domain;
  if (const uvo::result_t found = LookupAccount(sid.data(), name, domain); found < 0) return found;

  // Both texts are made before the record changes, so a failure leaves it as it was.
  cWString domainText;
  cWString accountText;
  if (const tERROR made = domainText.Assign(domain.c_str(), quindle::kCodePageUtf16); made < 0) return made;
  if (const tERROR made = accountText.Assign(name.c_str(), quindle::kCodePageUtf16); made < 0) return made;
  info.Domain.Swap(domainText);
  info.Account.Swap(accountText);
  return uvo::sOk;
}

}  // namespace security

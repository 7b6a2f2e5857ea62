// The restore privilege of the process, turned on when the monitor is initialised.
#include "corvane.h"

#include <pal/windows.h>

#include <cstring>
#include <vector>

namespace corvane {
namespace {

bool IsEnabled(HANDLE token, const LUID& luid) {
  DWORD size = 0;
  // This call has no buffer and is expected to fail; it only reports the size needed.
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) return false;
  DWORD count = 0;
  std::memcpy(&count, buffer.data(), sizeof count);
  const std::size_t first = offsetof(TOKEN_PRIVILEGES, Privileges);
  // An entry is read only if it ends inside the buffer. With the list at offset 4 and 12 bytes an
  // entry, the second one needs 4 + 2 * 12 = 28 bytes.
  for (DWORD i = 0; i < count && first + (i + 1) * sizeof(LUID_AND_ATTRIBUTES) <= buffer.size(); ++i) {
    LUID_AND_ATTRIBUTES entry{};
    std::memcpy(&entry, buffer.data() + first + i * sizeof entry, sizeof entry);
    if (entry.Luid.LowPart == luid.LowPart && entry.Luid.HighPart == luid.HighPart) {
      return (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
  }
  // A privilege the token does not list counts as not enabled.
  return false;
}

}  // namespace

void EnableRestorePrivilege() noexcept {
  try {
    HANDLE token = nullptr;
    // The query right is for reading the privileges, the adjust right for changing them.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    LUID luid{};
    if (LookupPrivilegeValueW(nullptr, u"SeRestorePrivilege", &luid) && !IsEnabled(token, luid)) {
      TOKEN_PRIVILEGES wanted{};
      wanted.PrivilegeCount = 1;
      wanted.Privileges[0] = {luid, SE_PRIVILEGE_ENABLED};
      // Can only turn on a privilege the token already holds, never add one. The result is not
      // checked, so initialisation goes on either way.
      AdjustTokenPrivileges(token, FALSE, &wanted, sizeof wanted, nullptr, nullptr);
    }
    CloseHandle(token);
  } catch (...) {
    // The privilege stays as it was; nothing reports it.
  }
}

}  // namespace corvane

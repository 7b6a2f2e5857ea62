#pragma once
// Whether another owner could take a byte range of a file now, for tests of byte-range locks.

#include <pal/windows.h>

namespace pal::test {

// The OVERLAPPED that names a range's first byte to LockFileEx and UnlockFileEx.
inline OVERLAPPED OverlappedAt(ULONGLONG offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// 0 when `file` could lock the range at once (the lock is let go again), else the Windows error.
inline DWORD ProbeFileLock(HANDLE file, DWORD flags, ULONGLONG offset, ULONGLONG length) {
  OVERLAPPED at = OverlappedAt(offset);
  const DWORD low = static_cast<DWORD>(length);
  const DWORD high = static_cast<DWORD>(length >> 32);
  SetLastError(0);
  if (!LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, low, high, &at)) return GetLastError();
  // A lock that cannot be given back shows as an error too.
  if (!UnlockFileEx(file, 0, low, high, &at)) return GetLastError();
  return 0;
}

}  // namespace pal::test

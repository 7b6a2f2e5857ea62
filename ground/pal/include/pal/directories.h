// Directory enumeration, the current directory and moving files.
#pragma once

#include <pal/base.h>
#include <pal/files.h>

// The reparse tag a symbolic link reports in WIN32_FIND_DATAW::dwReserved0.
inline constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000Cu;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
using PWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

enum FINDEX_INFO_LEVELS { FindExInfoStandard = 0, FindExInfoBasic = 1, FindExInfoMaxInfoLevel = 2 };
enum FINDEX_SEARCH_OPS {
  FindExSearchNameMatch = 0,
  FindExSearchLimitToDirectories = 1,
  FindExSearchLimitToDevices = 2,
  FindExSearchMaxSearchOp = 3
};

inline constexpr DWORD FIND_FIRST_EX_CASE_SENSITIVE = 0x00000001u;
inline constexpr DWORD FIND_FIRST_EX_LARGE_FETCH = 0x00000002u;
inline constexpr DWORD FIND_FIRST_EX_ON_DISK_ENTRIES_ONLY = 0x00000004u;
// Not in Windows: names holding a backslash are reported too, so that a caller can tell that it
// met one. Such a name must never be joined into a path, where it would read as two components.
inline constexpr DWORD FIND_FIRST_EX_PAL_BACKSLASH_NAMES = 0x80000000u;

#pragma GCC visibility push(default)
extern "C" {

// The last path component is the pattern ('*' and '?'; "*.*" matches every name; ASCII letters
// match either case unless FIND_FIRST_EX_CASE_SENSITIVE). The folder is read when the search
// starts: "." and ".." first, then the names in order of their upper-case form. A symbolic link
// is reported, not followed: FILE_ATTRIBUTE_REPARSE_POINT, the reparse tag in dwReserved0 and
// the target's directory bit. Names holding a backslash are left out, unless asked for (above).
// A missing folder gives 3, no matching name 2, the end of the search 18. Find handles close with
// FindClose only.
HANDLE WINAPI FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                               FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD dwAdditionalFlags);
HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL WINAPI FindClose(HANDLE hFindFile);

// The process's working directory in Windows form, through the drive mappings (the drive whose
// directory holds it, else an unmapped drive, C: when it is). Windows size protocol.
DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName);

// MoveFileExW without flags: an existing target fails with 183.
BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);

}  // extern "C"
#pragma GCC visibility pop

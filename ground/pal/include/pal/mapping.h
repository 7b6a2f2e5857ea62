// Memory-mapped files: a mapping object over an open file and views of it.
#pragma once

#include <pal/base.h>
#include <pal/handles.h>
#include <pal/memory.h>  // page protections


inline constexpr DWORD FILE_MAP_WRITE = 0x0002u;
inline constexpr DWORD FILE_MAP_READ = 0x0004u;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001Fu;

inline constexpr DWORD ERROR_FILE_INVALID = 1006u;
inline constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132u;

#pragma GCC visibility push(default)
extern "C" {

// A maximum size above the file's extends the file and reserves its blocks, so a full disk fails
// here with 112 and never later while a view is written. Unnamed mappings only (a name: 50).
// CloseHandle closes the mapping; its views keep it, and the file, alive.
HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                                 DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName);
// The offset must be a multiple of 64 KiB (else 1132); a size of 0 maps to the mapping's end.
LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                            DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
// Only the base address of a view (else 487).
BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress);
// Writes the pages of [address, address + size) to the file and waits; size 0 means to the view's end.
BOOL WINAPI FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush);

}  // extern "C"
#pragma GCC visibility pop

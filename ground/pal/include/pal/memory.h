// Virtual memory and the memory status.
#pragma once

#include <pal/base.h>

// VirtualAlloc allocation types and VirtualFree free types
inline constexpr DWORD MEM_COMMIT = 0x00001000u;
inline constexpr DWORD MEM_RESERVE = 0x00002000u;
inline constexpr DWORD MEM_DECOMMIT = 0x00004000u;
inline constexpr DWORD MEM_RELEASE = 0x00008000u;

// Page protections
inline constexpr DWORD PAGE_NOACCESS = 0x01u;
inline constexpr DWORD PAGE_READONLY = 0x02u;
inline constexpr DWORD PAGE_READWRITE = 0x04u;

// An address that is not the base of a region this process reserved.
inline constexpr DWORD ERROR_INVALID_ADDRESS = 487u;

struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;
static_assert(sizeof(MEMORYSTATUSEX) == 64 && sizeof(MEMORYSTATUS) == 56, "the 64-bit Windows layouts");

#pragma GCC visibility push(default)
extern "C" {

// Regions of whole pages. MEM_RESERVE (with or without MEM_COMMIT) makes a new region (a given
// address is refused with 87); MEM_COMMIT alone commits pages of a reserved region, whose pages
// read as zeros when first committed. Protections: PAGE_NOACCESS, PAGE_READONLY, PAGE_READWRITE.
LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect);
// MEM_RELEASE frees a whole region (size 0, its base address; 487 otherwise); MEM_DECOMMIT gives
// pages back and leaves them reserved (size 0 means the whole region).
BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);

// The physical memory (or the test hook's total) and the virtual address space. dwLength must
// be the record's size (87 otherwise).
BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);
// The same in the older record; no result.
void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer);

}  // extern "C"
#pragma GCC visibility pop

// Heaps and local memory.
#pragma once

#include <pal/base.h>

inline constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001u;
inline constexpr DWORD HEAP_GROWABLE = 0x00000002u;
inline constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004u;
inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008u;
inline constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010u;
inline constexpr DWORD HEAP_CREATE_ENABLE_EXECUTE = 0x00040000u;

inline constexpr UINT LMEM_FIXED = 0x0000u;
inline constexpr UINT LMEM_ZEROINIT = 0x0040u;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

using HGLOBAL = void*;
inline constexpr UINT GMEM_MOVEABLE = 0x0002u;
inline constexpr UINT GMEM_ZEROINIT = 0x0040u;

#pragma GCC visibility push(default)
extern "C" {

HANDLE WINAPI GetProcessHeap();
HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize);
BOOL WINAPI HeapDestroy(HANDLE hHeap);
LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes);
BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);

// Local memory: fixed blocks of the process heap (what the layer hands out for LocalFree).
HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
// Null on success (and for null); the block itself, with last error 6, when it is not one.
HLOCAL WINAPI LocalFree(HLOCAL hMem);

// Global memory: movable blocks only. A handle names a block (never its bytes); a handle that
// names none fails with 6. A block of 0 bytes locks to null.
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// The block's bytes, or null: 6 for no block, 0 bytes for a 0-byte block (last error 0).
LPVOID WINAPI GlobalLock(HGLOBAL hMem);
// TRUE while the block stays locked; FALSE with 0 when the last lock goes, with 158 when it was
// not locked, with 6 for no block.
BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
// Null on success; the handle itself, with 6, when it names no block.
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);

}  // extern "C"
#pragma GCC visibility pop

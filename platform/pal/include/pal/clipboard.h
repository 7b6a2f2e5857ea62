// Movable global memory blocks and one clipboard for the process. Nothing leaves the process: the
// clipboard is a table of formats and blocks that the owner of an open clipboard may change.
// Included on its own, not through windows.h.
#pragma once

#include <pal/base.h>
#include <pal/errors.h>
#include <pal/user.h>

// The numbers only these functions answer.
inline constexpr DWORD ERROR_DISCARDED = 157u;
inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418u;

using HGLOBAL = HANDLE;

inline constexpr UINT GMEM_FIXED = 0x0000u;
inline constexpr UINT GMEM_MOVEABLE = 0x0002u;
inline constexpr UINT GMEM_ZEROINIT = 0x0040u;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

inline constexpr UINT CF_TEXT = 1u;
inline constexpr UINT CF_UNICODETEXT = 13u;

#pragma GCC visibility push(default)
extern "C" {

// A block of the size; a movable block of 0 bytes exists but cannot be locked (157).
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// The block's bytes, counting one lock more; null for a bad handle (6) or an empty block (157).
LPVOID WINAPI GlobalLock(HGLOBAL hMem);
// One lock less; FALSE with last error 0 when none is left, 158 when none was held.
BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
// Null when freed, else the handle (6 for a bad one). A block the clipboard holds is the
// clipboard's: freeing it fails.
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
SIZE_T WINAPI GlobalSize(HGLOBAL hMem);

// Open for the calling thread; another thread's open clipboard refuses (5).
BOOL WINAPI OpenClipboard(HWND hWndNewOwner);
BOOL WINAPI CloseClipboard();
// Frees every block the clipboard holds; needs the clipboard open by the caller (1418).
BOOL WINAPI EmptyClipboard();
// The clipboard takes the block for the format (replacing and freeing the one held); null without
// the clipboard open (1418) or with a bad block (6).
HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem);
// The block held for the format, still the clipboard's; null when none (last error 0) or without
// the clipboard open (1418).
HANDLE WINAPI GetClipboardData(UINT uFormat);

}  // extern "C"
#pragma GCC visibility pop

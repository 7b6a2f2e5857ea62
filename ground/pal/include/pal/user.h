// Windows without a screen: window classes, windows as targets of messages, registered window
// messages and thread message queues. Nothing is drawn; a window is its procedure, its parent and
// its owning thread.
#pragma once

#include <pal/atoms.h>
#include <pal/base.h>

struct HWND__;
using HWND = HWND__*;
struct HMENU__;
using HMENU = HMENU__*;
using HICON = void*;
using HCURSOR = void*;
using HBRUSH = void*;

using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

// The lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

struct POINT {
  LONG x;
  LONG y;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

// The messages the layer itself sends.
inline constexpr UINT WM_NULL = 0x0000u;
inline constexpr UINT WM_CREATE = 0x0001u;
inline constexpr UINT WM_DESTROY = 0x0002u;
inline constexpr UINT WM_QUIT = 0x0012u;
inline constexpr UINT WM_NCCREATE = 0x0081u;
inline constexpr UINT WM_NCDESTROY = 0x0082u;
inline constexpr UINT WM_MOUSEMOVE = 0x0200u;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201u;
inline constexpr UINT WM_LBUTTONUP = 0x0202u;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204u;
inline constexpr UINT WM_RBUTTONUP = 0x0205u;
inline constexpr UINT WM_USER = 0x0400u;
inline constexpr UINT WM_APP = 0x8000u;

inline constexpr DWORD WS_OVERLAPPED = 0x00000000u;
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;

// The lParam of two 16-bit halves: `low` in bits 0-15, `high` in bits 16-31.
inline LPARAM MAKELPARAM(LONG low, LONG high) noexcept {
  return static_cast<LPARAM>((static_cast<DWORD>(low) & 0xFFFFu) | ((static_cast<DWORD>(high) & 0xFFFFu) << 16));
}

// A parent that makes a message-only window: no parent.
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3));

// A class named by its atom instead of its name.
inline LPCWSTR MAKEINTATOM(ATOM atom) noexcept {
  return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom));
}

inline constexpr UINT CF_UNICODETEXT = 13u;

#pragma GCC visibility push(default)
extern "C" {

// The number of a window message named `lpString`: the same number for the same name in any
// ASCII letter case, from 0xC000 on. 0 with 87 for an empty or null name or one of more than 255
// characters.
UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString);
UINT WINAPI RegisterWindowMessageA(LPCSTR lpString);
// The name of a registered window message (or window class atom): the characters copied
// without the terminator, cut to fit `cchMaxCount` - 1; 0 with 87 for a number that names none
// or a buffer of no room.
int WINAPI GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount);

// The process's clipboard (no other process sees it). One thread holds it open at a time: a second
// open fails with 5 until it is closed. Only CF_UNICODETEXT is kept; the calls that need it open
// fail with 1418 otherwise.
BOOL WINAPI OpenClipboard(HWND hWndNewOwner);
BOOL WINAPI CloseClipboard();
// Frees the data the clipboard holds.
BOOL WINAPI EmptyClipboard();
// The clipboard takes the block (the earlier one is freed) and answers it; null with 87 for
// another format or no block (the caller keeps it then).
HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem);
// The block the clipboard holds in that format (still the clipboard's); null when none.
HANDLE WINAPI GetClipboardData(UINT uFormat);

// Classes belong to the process; their names compare without regard to ASCII case. Gives the
// class atom, or 0: 87 (no procedure or name), 1410 (the name is taken).
ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass);

// A window of the class (by name or MAKEINTATOM), owned by the calling thread, child of
// `hWndParent` when one is given (HWND_MESSAGE: none). Its procedure receives WM_NCCREATE (FALSE
// ends the creation) and WM_CREATE (-1 ends it and destroys the window), both with a
// CREATESTRUCTW. Null with 1407 (unknown class) or 1400 (a parent that is no window).
HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam);
// Sends WM_DESTROY, destroys the child windows, sends WM_NCDESTROY; then the handle is no window.
// FALSE with 1400 for a handle that is no window, 5 when another thread owns the window.
BOOL WINAPI DestroyWindow(HWND hWnd);
BOOL WINAPI IsWindow(HWND hWnd);
// WM_NCCREATE gives TRUE, every other message 0.
LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// Calls the window's procedure on the calling thread and gives its result; 0 with 1400 for a
// handle that is no window. Texts in messages are passed as they are (the layer's messages carry
// none).
LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// Posts to the queue of the thread that owns the window, for its GetMessageA and DispatchMessageA.
// FALSE with 1400 for a handle that is no window, 1816 when that queue is full.
BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// The thread that owns the window (0 with 1400 for a handle that is no window); the owning
// process's id into `lpdwProcessId` when it is not null.
DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
// One foreground window for the process: null until one is set and after it is destroyed.
HWND WINAPI GetForegroundWindow();
// FALSE for a handle that is no window.
BOOL WINAPI SetForegroundWindow(HWND hWnd);

// Thread queues. A thread has a queue from its first queue call (GetMessageA,
// PostThreadMessageA, CreateWindowExW) until it ends. Posting to thread id 0 or to a thread
// without a queue gives FALSE with 1444; a queue holds at most 10000 messages (then 1816).
BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Waits for a message of the calling thread's queue within [wMsgFilterMin, wMsgFilterMax] (both
// 0: any) and for `hWnd` (null: any; a thread message has a null window). Gives 0 for WM_QUIT,
// -1 with 87 for a null message or 1400 for a window that is none, else nonzero.
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// There is no keyboard: FALSE.
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
// A window's message goes to its procedure (whose result is given); a thread message goes
// nowhere (0).
LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);

}  // extern "C"
#pragma GCC visibility pop

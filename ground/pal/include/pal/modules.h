// Modules and their exported functions.
#pragma once

#include <pal/base.h>

// Any exported function; cast to the real signature before calling. Declared as void(*)() (not
// Win32's INT_PTR(*)()) because that is the one function type g++ lets a cast turn into any
// other without -Wcast-function-type.
using FARPROC = void(WINAPI*)();

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001u;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002u;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004u;

// LoadLibraryExW: the flags searched as LoadLibraryW does.
inline constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008u;
// SetDefaultDllDirectories: the one set of folders served.
inline constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x00001000u;

using DLL_DIRECTORY_COOKIE = PVOID;

#pragma GCC visibility push(default)
extern "C" {

// The system modules ("ntdll.dll", "kernel32.dll", "advapi32.dll") are pseudo modules whose
// GetProcAddress answers from a table of emulated functions; other names are shared objects
// (".dll" becomes ".so").
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
// dlopen of the name (".dll" becomes ".so"); a missing file gives 126, a folder or a file that is
// not a shared object 193, a missing folder of a path 126 as well (Windows does the same). A bare
// name is looked for in the folders of AddDllDirectory first (oldest first), then as dlopen does.
HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
// No file handle; flags 0 and LOAD_WITH_ALTERED_SEARCH_PATH search as LoadLibraryW, others give 87.
HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// Not Windows: takes the oldest load of LoadLibraryW/ExW that failed and was not taken yet, as the
// system loader's text naming the file and why (UTF-8, cut to nSize - 1 bytes, then a zero). FALSE
// (an empty text) when there is none; only the latest 16 are kept.
BOOL WINAPI PalTakeLoadFailure(LPSTR lpText, DWORD nSize);
// Only LOAD_LIBRARY_SEARCH_DEFAULT_DIRS (the application's, the system's and the added folders);
// other flags give 87.
BOOL WINAPI SetDefaultDllDirectories(DWORD DirectoryFlags);
// Adds a fully qualified folder to the search of bare names; null with 87 for a relative or empty
// path. Each call gives a cookie of its own, also for a folder added before.
DLL_DIRECTORY_COOKIE WINAPI AddDllDirectory(PCWSTR NewDirectory);
// Removes the entry of a cookie; FALSE with 87 for a cookie that is no entry (any more).
BOOL WINAPI RemoveDllDirectory(DLL_DIRECTORY_COOKIE Cookie);
// The full path of a module's file, whatever path loaded it (null: the program). A buffer that is
// too small gets as much of the name as fits with a terminator, the answer is nSize and the last
// error 122. A handle that is no module gives 0 with 126.
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// Gives back a reference that GetModuleHandleExW took (system modules hold none).
BOOL WINAPI FreeLibrary(HMODULE hLibModule);

}  // extern "C"
#pragma GCC visibility pop

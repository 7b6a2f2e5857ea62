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

#pragma GCC visibility push(default)
extern "C" {

// The system modules ("ntdll.dll", "kernel32.dll", "advapi32.dll") are pseudo modules whose
// GetProcAddress answers from a table of emulated functions; other names are shared objects
// (".dll" becomes ".so").
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
// dlopen of the name (".dll" becomes ".so"); a missing file gives 126, a folder or a file that is
// not a shared object 193, a missing folder of a path 126 as well (Windows does the same).
HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
// The file of a module (null: the program). A buffer that is too small gets as much of the name
// as fits with a terminator, the answer is nSize and the last error 122. A handle that is no
// module gives 0 with 126.
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// Gives back a reference that GetModuleHandleExW took (system modules hold none).
BOOL WINAPI FreeLibrary(HMODULE hLibModule);

}  // extern "C"
#pragma GCC visibility pop

// The shell's known folders, as far as the product asks for them.
#pragma once

#include <pal/base.h>
#include <pal/user.h>

inline constexpr int CSIDL_DESKTOP = 0;

#pragma GCC visibility push(default)
extern "C" {

// Folder 0 (the desktop) only, without token or flags: XDG_DESKTOP_DIR when it is an absolute
// path, else $HOME/Desktop, in Windows form; E_FAIL without either, E_INVALIDARG for another folder.
HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);

}  // extern "C"
#pragma GCC visibility pop

// Basic types, calling conventions and structures shared by every API family of the layer.
// Names, types and constants follow Win32; WCHAR is UTF-16 (char16_t).
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Calling conventions (meaningless on this target)
// ---------------------------------------------------------------------------
#ifndef WINAPI
#define WINAPI
#endif
#ifndef __stdcall
#define __stdcall
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef APIENTRY
#define APIENTRY
#endif

// ---------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------
using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using SIZE_T = std::size_t;
using SSIZE_T = std::ptrdiff_t;
using LONG_PTR = std::intptr_t;
using INT_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;
using HMODULE = void*;
using HINSTANCE = void*;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using PSTR = char*;
using PCSTR = const char*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using PWSTR = char16_t*;
using PCWSTR = const char16_t*;
using PBOOL = BOOL*;
using LPBOOL = BOOL*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using PLONG = LONG*;
using LPLONG = LONG*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using PULONG = ULONG*;
using BOOLEAN = BYTE;
using DWORDLONG = std::uint64_t;
using PUSHORT = USHORT*;
using NTSTATUS = LONG;
using HRESULT = LONG;
using HLOCAL = void*;

#ifndef TRUE
// BOOL is a 32-bit integer and a nonzero value counts as true, so test a result against zero.
// Comparing with TRUE would reject a result of 2.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A 64-bit count of 100-nanosecond ticks split into two halves, low half first. Its alignment is
// only 4 bytes, so join the halves by shifting or through ULARGE_INTEGER rather than casting the
// pointer to a 64-bit type. High 1 with low 0 is 4294967296 ticks, about 429.5 seconds.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;

// The halves and QuadPart share the same 8 bytes. Low before high matches QuadPart only on a
// little-endian target. The sign lives in HighPart alone: a QuadPart of -2 reads as LowPart
// 0xFFFFFFFE and HighPart -1.
union LARGE_INTEGER {
  // Standard C++ has no unnamed structs; __extension__ keeps pedantic builds quiet about this one.
  // The named twin u must keep the same layout, since both spellings reach the same bytes.
  __extension__ struct {
    DWORD LowPart;
    LONG HighPart;
  };
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

// Here the high half is unsigned too, so the top bit adds to the value: 0x100000005 splits into
// HighPart 1 and LowPart 5.
union ULARGE_INTEGER {
  __extension__ struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

// With 8-byte pointers, padding follows nLength and bInheritHandle, making the size 24 rather than
// 16; fill nLength from sizeof.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// As a path buffer size this includes the terminating zero, leaving 259 characters. It also sizes
// cFileName in WIN32_FIND_DATAW, so changing it changes that structure's layout.
inline constexpr DWORD MAX_PATH = 260u;

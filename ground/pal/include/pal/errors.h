// Error numbers and the per-thread last error.
#pragma once

#include <pal/base.h>

// ---------------------------------------------------------------------------
// Error numbers (GetLastError)
// ---------------------------------------------------------------------------
inline constexpr DWORD NO_ERROR = 0u;
// The same value as NO_ERROR and S_OK, which is why HRESULT_FROM_WIN32 can pass zero through
// unchanged.
inline constexpr DWORD ERROR_SUCCESS = 0u;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1u;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2u;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3u;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4u;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5u;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6u;
// Not interchangeable with ERROR_OUTOFMEMORY (14): E_OUTOFMEMORY carries 14 in its low word, so
// converting this one gives 0x80070008, which does not compare equal to it.
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8u;
inline constexpr DWORD ERROR_BAD_FORMAT = 11u;
inline constexpr DWORD ERROR_INVALID_ACCESS = 12u;
inline constexpr DWORD ERROR_INVALID_DATA = 13u;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14u;
inline constexpr DWORD ERROR_INVALID_DRIVE = 15u;
// The normal end of a FindNextFileW loop. A different number after a FALSE return means that the
// enumeration broke off early.
inline constexpr DWORD ERROR_NO_MORE_FILES = 18u;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19u;
inline constexpr DWORD ERROR_NOT_READY = 21u;
inline constexpr DWORD ERROR_BAD_LENGTH = 24u;
inline constexpr DWORD ERROR_WRITE_FAULT = 29u;
inline constexpr DWORD ERROR_READ_FAULT = 30u;
inline constexpr DWORD ERROR_GEN_FAILURE = 31u;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32u;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33u;
inline constexpr DWORD ERROR_HANDLE_EOF = 38u;
inline constexpr DWORD ERROR_HANDLE_DISK_FULL = 39u;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50u;
inline constexpr DWORD ERROR_BAD_NETPATH = 53u;
inline constexpr DWORD ERROR_NETWORK_ACCESS_DENIED = 65u;
inline constexpr DWORD ERROR_BAD_NET_NAME = 67u;
inline constexpr DWORD ERROR_FILE_EXISTS = 80u;
// E_INVALIDARG is this number in HRESULT form: 87 is 0x57, which HRESULT_FROM_WIN32 turns into
// 0x80070057.
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87u;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109u;
inline constexpr DWORD ERROR_OPEN_FAILED = 110u;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111u;
inline constexpr DWORD ERROR_DISK_FULL = 112u;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120u;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121u;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122u;
inline constexpr DWORD ERROR_INVALID_NAME = 123u;
inline constexpr DWORD ERROR_INVALID_LEVEL = 124u;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126u;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127u;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145u;
inline constexpr DWORD ERROR_NOT_LOCKED = 158u;
inline constexpr DWORD ERROR_BAD_ARGUMENTS = 160u;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161u;
inline constexpr DWORD ERROR_BUSY = 170u;
// Distinct from ERROR_FILE_EXISTS (80); code that looks for an existing target has to test the
// number that its call reports.
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183u;
// Tells a missing variable from an empty one, since GetEnvironmentVariableW returns 0 for both.
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203u;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206u;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223u;
// From here the list is no longer in strict numeric order, so search the whole of it before adding
// an entry: a repeated name fails to compile, but a repeated number does not.
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193u;
inline constexpr DWORD ERROR_MORE_DATA = 234u;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259u;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317u;
inline constexpr DWORD ERROR_DIRECTORY = 267u;
inline constexpr DWORD ERROR_TOO_MANY_POSTS = 298u;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995u;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996u;
// Not a failure: an overlapped operation has started and will finish later, so its buffers must
// stay alive until then.
inline constexpr DWORD ERROR_IO_PENDING = 997u;
inline constexpr DWORD ERROR_NOACCESS = 998u;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004u;
inline constexpr DWORD ERROR_NO_TOKEN = 1008u;
inline constexpr DWORD ERROR_BADDB = 1009u;
inline constexpr DWORD ERROR_BADKEY = 1010u;
inline constexpr DWORD ERROR_CANTOPEN = 1011u;
inline constexpr DWORD ERROR_CANTREAD = 1012u;
inline constexpr DWORD ERROR_CANTWRITE = 1013u;
inline constexpr DWORD ERROR_KEY_DELETED = 1018u;
inline constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060u;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113u;
inline constexpr DWORD ERROR_POSSIBLE_DEADLOCK = 1131u;
inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418u;
inline constexpr DWORD ERROR_NOT_FOUND = 1168u;
inline constexpr DWORD ERROR_OLD_WIN_VERSION = 1150u;
inline constexpr DWORD ERROR_CANCELLED = 1223u;
inline constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300u;
inline constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313u;
inline constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314u;
inline constexpr DWORD ERROR_NONE_MAPPED = 1332u;
inline constexpr DWORD ERROR_INVALID_SID = 1337u;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400u;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407u;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410u;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444u;
inline constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450u;
inline constexpr DWORD ERROR_TIMEOUT = 1460u;
inline constexpr DWORD ERROR_INVALID_DATATYPE = 1804u;
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816u;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17u;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131u;
inline constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921u;

// HRESULTs of the functions that return one (thread descriptions, COM)
inline constexpr HRESULT S_OK = 0;
// A success code, although its name suggests otherwise: SUCCEEDED(S_FALSE) is true. Where the
// difference matters, as with a repeated CoInitializeEx, compare with S_OK directly.
inline constexpr HRESULT S_FALSE = 1;
// The literal is unsigned and too large for a signed 32-bit value, so the cast is needed to
// compile inside braces and to make the code negative. FAILED depends on that sign; the failure
// codes below follow the same pattern.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// Tests only the sign, so it must not be given a raw Win32 error number: ERROR_ACCESS_DENIED is 5,
// which would pass as success.
constexpr bool SUCCEEDED(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) noexcept { return hr < 0; }

// Puts a Win32 error number into the low word under 0x8007, which sets the failure bit and the
// Win32 facility: 5 becomes 0x80070005. Zero stays S_OK. A value with its top bit set is negative
// once cast and comes back unchanged, so converting an HRESULT such as 0x80070057 again does no
// harm. For positive values above 65535 the upper bits are lost: 0x10005 also gives 0x80070005.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) noexcept {
  return static_cast<LONG>(error) <= 0 ? static_cast<HRESULT>(error)
                                       : static_cast<HRESULT>((error & 0x0000FFFFu) | 0x80070000u);
}

// FormatMessageA: only messages of the system's table, with inserts ignored.
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200u;
// A separate bit from FORMAT_MESSAGE_IGNORE_INSERTS, so the two combine with a bitwise OR into
// 0x1200.
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000u;

#pragma GCC visibility push(default)
extern "C" {

// Last error (per thread)
DWORD WINAPI GetLastError();
// Callers set zero before a function whose zero result can also be valid, then read GetLastError
// to tell the cases apart. Both calls must run on the same thread, with nothing between that could
// overwrite the value; save it before cleaning up.
void WINAPI SetLastError(DWORD dwErrCode);

// The system's text for an error number, ended by "\r\n" as Windows writes it; returns the characters
// written without the terminating zero, or 0 with the last error set (an unknown number:
// ERROR_MR_MID_NOT_FOUND; a buffer too small: ERROR_INSUFFICIENT_BUFFER; other flags or a source:
// ERROR_INVALID_PARAMETER). Only the English texts of the errors this layer reports are known.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                            DWORD nSize, void* Arguments);

}  // extern "C"
#pragma GCC visibility pop

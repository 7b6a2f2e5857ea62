// The Windows API subset this product calls, implemented over POSIX.
// Names, types, constants and signatures follow Win32; WCHAR is UTF-16 (char16_t).
#pragma once

#include <pthread.h>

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

#ifndef TRUE
// Win32 treats a nonzero BOOL as success, not just 1, so test results against FALSE or zero;
// comparing with TRUE can reject a call that succeeded.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Counts 100-nanosecond units since the start of 1601 in UTC, split into two 32-bit halves. The
// Unix epoch, 116444736000000000, is high 0x019DB1DE and low 0xD53E8000. The struct is aligned for
// a DWORD, so join the halves through ULARGE_INTEGER rather than casting its address to a 64-bit
// pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;

// All views share the same eight bytes. LowPart comes first because the target is little-endian:
// QuadPart 0x100000002 reads as LowPart 2 and HighPart 1. Unnamed structs are a GNU extension in
// C++, and __extension__ keeps pedantic builds quiet; u gives the same halves in standard syntax.
union LARGE_INTEGER {
  __extension__ struct {
    DWORD LowPart;
    // Signed, because the upper half carries the sign: QuadPart -1 gives HighPart -1 and LowPart
    // 0xFFFFFFFF.
    LONG HighPart;
  };
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

// The unsigned counterpart of LARGE_INTEGER, for values such as a joined FILETIME where the top
// bit is magnitude, not sign.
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

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Calendar time, as FileTimeToSystemTime produces it (month 1-12, day of week 0 = Sunday).
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  // Sits between month and day, so a positional initialiser has to include it: 29 February 2024, a
  // Thursday, starts 2024, 2, 4, 29.
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using PSYSTEMTIME = SYSTEMTIME*;
using LPSYSTEMTIME = SYSTEMTIME*;

// Bias in minutes west of UTC (UTC = local + bias). A transition date with wYear 0 is a
// recurring rule: wDay is the occurrence 1-5 (5 = last) of wDayOfWeek in wMonth.
struct TIME_ZONE_INFORMATION {
  // StandardBias or DaylightBias is added to this, depending on the season. With Bias -60 and
  // DaylightBias -60 the summer total is -120, so 14:00 local is 12:00 UTC.
  LONG Bias;
  WCHAR StandardName[32];
  // The moment standard time begins, which is when daylight time ends, given in the local time in
  // force just before the change. A return at 03:00 on the last Sunday of October is wYear 0,
  // wMonth 10, wDayOfWeek 0, wDay 5, wHour 3. A wMonth of 0 means the zone has no changeover.
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};
using PTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;

// The first seven members repeat TIME_ZONE_INFORMATION in the same order and with the same types,
// so the two structs begin alike; keep them in step when either is edited.
struct DYNAMIC_TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
  WCHAR TimeZoneKeyName[128];
  // A one-byte BOOLEAN, not a four-byte BOOL, so its address must not be handed to code that
  // writes through a PBOOL.
  BOOLEAN DynamicDaylightTimeDisabled;
};
using PDYNAMIC_TIME_ZONE_INFORMATION = DYNAMIC_TIME_ZONE_INFORMATION*;

struct OSVERSIONINFOEXW {
  // By Win32 convention the caller stores the size of the struct here before passing it. With this
  // layout that is 20 + 256 + 6 + 2 = 284 bytes.
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  // A single byte in spite of the w prefix, as is the reserved member after it; widening either
  // would change the struct's size.
  BYTE wProductType;
  BYTE wReserved;
};
using POSVERSIONINFOEXW = OSVERSIONINFOEXW*;
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;

// The physical variants repeat the first four in the same order, offset by 4:
// ComputerNameDnsHostname is 1 and ComputerNamePhysicalDnsHostname is 5. ComputerNameMax is an
// upper bound for range checks, not a name that can be requested.
enum COMPUTER_NAME_FORMAT {
  ComputerNameNetBIOS = 0,
  ComputerNameDnsHostname = 1,
  ComputerNameDnsDomain = 2,
  ComputerNameDnsFullyQualified = 3,
  ComputerNamePhysicalNetBIOS = 4,
  ComputerNamePhysicalDnsHostname = 5,
  ComputerNamePhysicalDnsDomain = 6,
  ComputerNamePhysicalDnsFullyQualified = 7,
  ComputerNameMax = 8
};

// Any exported function; cast to the real signature before calling. Declared as void(*)() (not
// Win32's INT_PTR(*)()) because that is the one function type g++ lets a cast turn into any
// other without -Wcast-function-type.
using FARPROC = void(WINAPI*)();

// Recursive lock owned by one thread at a time.
struct CRITICAL_SECTION {
  // Held by value, and POSIX does not allow a mutex to be used through a copy, so a section must
  // stay at one address from initialisation to deletion. Recursion is an attribute a POSIX mutex
  // gets when it is initialised, so run one of the initialise functions before the first enter.
  pthread_mutex_t Mutex;
  ULONG_PTR SpinCount;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// As a timeout this means no limit, so the longest finite wait is 0xFFFFFFFE milliseconds. A
// computed timeout that wraps to this value turns into an endless wait.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
// Success is zero here, the reverse of a BOOL, so compare a wait result by name instead of testing
// it for truth.
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080u;
inline constexpr DWORD WAIT_ABANDONED_0 = WAIT_ABANDONED;
inline constexpr DWORD WAIT_IO_COMPLETION = 0x000000C0u;
// A normal outcome rather than a failure: the wait ran out of time and the object was not
// acquired. WAIT_FAILED is the result that goes with a last error.
inline constexpr DWORD WAIT_TIMEOUT = 258u;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
// What GetExitCodeThread reports for a thread that has not finished. A thread may itself return
// 259 and then looks as if it were still running, so wait on the handle to learn whether it has
// ended.
inline constexpr DWORD STILL_ACTIVE = 259u;
// Index 0 is a valid slot, so a failed TlsAlloc has to be recognised by this value and not by
// zero.
inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004u;

inline constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001u;
inline constexpr DWORD HEAP_GROWABLE = 0x00000002u;
inline constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004u;
// On HeapReAlloc this concerns the bytes added by growth; the existing contents are kept.
inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008u;
// Makes HeapReAlloc fail when the block cannot be resized where it is, for callers that hold other
// pointers into it.
inline constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010u;
inline constexpr DWORD HEAP_CREATE_ENABLE_EXECUTE = 0x00040000u;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001u;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002u;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004u;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020u;
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040u;
// Meaningful on its own: it says that no other attribute is set, so combining it with another bit
// contradicts it.
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100u;
inline constexpr DWORD FILE_ATTRIBUTE_SPARSE_FILE = 0x00000200u;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400u;
inline constexpr DWORD FILE_ATTRIBUTE_COMPRESSED = 0x00000800u;
inline constexpr DWORD FILE_ATTRIBUTE_OFFLINE = 0x00001000u;
inline constexpr DWORD FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x00002000u;
inline constexpr DWORD FILE_ATTRIBUTE_ENCRYPTED = 0x00004000u;
// Has all bits set, so check for it before testing a single attribute. Otherwise a missing file
// passes the FILE_ATTRIBUTE_DIRECTORY test, since 0xFFFFFFFF & 0x10 is nonzero.
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Includes the terminating zero, so a buffer of this size holds a path of at most 259 UTF-16
// units.
inline constexpr DWORD MAX_PATH = 260u;

// Not an error: the zone is known but has no daylight changeover. Failure is TIME_ZONE_ID_INVALID.
inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0u;
inline constexpr DWORD TIME_ZONE_ID_STANDARD = 1u;
inline constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2u;
inline constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001u;
// The caller gets the handle without a reference, so it must not pass it to FreeLibrary; doing so
// would give back a reference that someone else holds.
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002u;
// Changes the meaning of lpModuleName: it is then an address inside the wanted module, cast to the
// string type, and not text.
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004u;

// Excludes the terminating zero, so a NetBIOS name needs 16 units. DNS names can be longer; for
// those, ask for the required size.
inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15u;

// VerifyVersionInfoW type bits and VerSetConditionMask conditions
inline constexpr DWORD VER_MINORVERSION = 0x00000001u;
// These are single bits, one for each compared field, and can be joined in dwTypeMask. Each field
// named there also needs a condition placed in the mask by VerSetConditionMask.
inline constexpr DWORD VER_MAJORVERSION = 0x00000002u;
inline constexpr DWORD VER_BUILDNUMBER = 0x00000004u;
inline constexpr DWORD VER_PLATFORMID = 0x00000008u;
inline constexpr DWORD VER_SERVICEPACKMINOR = 0x00000010u;
inline constexpr DWORD VER_SERVICEPACKMAJOR = 0x00000020u;
inline constexpr DWORD VER_SUITENAME = 0x00000040u;
inline constexpr DWORD VER_PRODUCT_TYPE = 0x00000080u;
inline constexpr BYTE VER_EQUAL = 1;
inline constexpr BYTE VER_GREATER = 2;
// The running system is the left-hand side: this asks whether its value is at least the one in the
// caller's struct.
inline constexpr BYTE VER_GREATER_EQUAL = 3;
inline constexpr BYTE VER_LESS = 4;
inline constexpr BYTE VER_LESS_EQUAL = 5;
// AND and OR apply to the suite mask instead of an ordering: AND wants all the requested suite
// bits present, OR at least one of them.
inline constexpr BYTE VER_AND = 6;
inline constexpr BYTE VER_OR = 7;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2u;
inline constexpr BYTE VER_NT_WORKSTATION = 1;
inline constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
inline constexpr BYTE VER_NT_SERVER = 3;

// NTSTATUS values of the emulated ntdll functions
inline constexpr NTSTATUS STATUS_SUCCESS = 0;
// The top two bits give the severity: 0x8 starts a warning and 0xC an error. NTSTATUS is signed,
// so both are negative, this one being -2147483643. The usual success test is therefore a value of
// zero or more, which also accepts informational codes.
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = static_cast<NTSTATUS>(0x80000005u);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001u);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002u);
inline constexpr NTSTATUS STATUS_INVALID_INFO_CLASS = static_cast<NTSTATUS>(0xC0000003u);
inline constexpr NTSTATUS STATUS_INFO_LENGTH_MISMATCH = static_cast<NTSTATUS>(0xC0000004u);
inline constexpr NTSTATUS STATUS_ACCESS_VIOLATION = static_cast<NTSTATUS>(0xC0000005u);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008u);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000Du);
inline constexpr NTSTATUS STATUS_NO_MEMORY = static_cast<NTSTATUS>(0xC0000017u);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022u);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023u);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BBu);

// Thread information classes the emulated NtQueryInformationThread/NtSetInformationThread serve.
inline constexpr ULONG ThreadIoPriority = 22u;
// Plain ULONG numbers because the two thread functions take the class as a ULONG, not as an
// enumeration.
inline constexpr ULONG ThreadPagePriority = 24u;

// ---------------------------------------------------------------------------
// Error numbers (GetLastError)
// ---------------------------------------------------------------------------
inline constexpr DWORD NO_ERROR = 0u;
// The same zero as NO_ERROR, and also what the registry functions return on success.
inline constexpr DWORD ERROR_SUCCESS = 0u;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1u;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2u;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3u;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4u;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5u;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6u;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8u;
inline constexpr DWORD ERROR_BAD_FORMAT = 11u;
inline constexpr DWORD ERROR_INVALID_ACCESS = 12u;
inline constexpr DWORD ERROR_INVALID_DATA = 13u;
// A second number for lack of memory beside ERROR_NOT_ENOUGH_MEMORY (8); code that handles the
// condition should accept both.
inline constexpr DWORD ERROR_OUTOFMEMORY = 14u;
inline constexpr DWORD ERROR_INVALID_DRIVE = 15u;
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
// Full disks likewise have two numbers, this one and ERROR_DISK_FULL (112).
inline constexpr DWORD ERROR_HANDLE_DISK_FULL = 39u;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50u;
inline constexpr DWORD ERROR_BAD_NETPATH = 53u;
inline constexpr DWORD ERROR_NETWORK_ACCESS_DENIED = 65u;
inline constexpr DWORD ERROR_BAD_NET_NAME = 67u;
inline constexpr DWORD ERROR_FILE_EXISTS = 80u;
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
inline constexpr DWORD ERROR_BAD_ARGUMENTS = 160u;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161u;
inline constexpr DWORD ERROR_BUSY = 170u;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183u;
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203u;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206u;
// The list is not strictly in numeric order: 193 follows 206, and 267 follows 317. Search for the
// value before adding a constant.
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193u;
// Says that data exists but did not fit. The registry query and enumeration calls return it so
// that the caller can enlarge the buffer and repeat the call.
inline constexpr DWORD ERROR_MORE_DATA = 234u;
// The ordinary end of a registry enumeration, not a fault. It shares the number 259 with
// STILL_ACTIVE, so the meaning depends on which call produced it.
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259u;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317u;
inline constexpr DWORD ERROR_DIRECTORY = 267u;
inline constexpr DWORD ERROR_TOO_MANY_POSTS = 298u;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995u;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996u;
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
inline constexpr DWORD ERROR_NOT_FOUND = 1168u;
inline constexpr DWORD ERROR_OLD_WIN_VERSION = 1150u;
inline constexpr DWORD ERROR_CANCELLED = 1223u;
inline constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314u;
inline constexpr DWORD ERROR_INVALID_SID = 1337u;
inline constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450u;
inline constexpr DWORD ERROR_TIMEOUT = 1460u;
inline constexpr DWORD ERROR_INVALID_DATATYPE = 1804u;

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------
// The layer is one shared library so that handles, last errors and TLS slots are
// process-wide, as on Windows, whichever module calls it.
#pragma GCC visibility push(default)
extern "C" {

// Last error (per thread)
DWORD WINAPI GetLastError();
// Later calls on the same thread may replace the number. Code that cleans up after a failure
// should read GetLastError first and put the value back afterwards.
void WINAPI SetLastError(DWORD dwErrCode);

// Heaps
HANDLE WINAPI GetProcessHeap();
// A maximum size of 0 asks for a heap that can grow; a nonzero one sets a fixed limit.
HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize);
// Releases the whole heap with the blocks still in it, so pointers from it are dead afterwards. It
// is meant for heaps from HeapCreate, not for the shared one from GetProcessHeap.
BOOL WINAPI HeapDestroy(HANDLE hHeap);
LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
// The block may move, so use the returned pointer. On failure the result is null and the old block
// is still allocated; assigning the result straight over the only pointer would leak it.
LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes);
BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
// Failure is the largest SIZE_T value, not 0, because a block may have a size of zero.
SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);

// Critical sections (recursive)
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
// Entering again on the owning thread succeeds at once, and each enter needs its own leave: after
// two enters, other threads stay blocked until the second leave.
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Does not block. It also succeeds when the calling thread is already the owner, so it cannot tell
// whether the section was free.
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Call this once no thread owns or waits for the section; it must be initialised again before
// further use.
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Synchronisation objects and waits
HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                               LPCWSTR lpName);
// If the release would exceed the maximum, it fails and the count is unchanged: at 3 of 4,
// releasing 2 leaves 3.
BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);
// With bManualReset set, the event stays signalled until ResetEvent and lets all waiters through;
// without it, one successful wait consumes the signal. A failed creation returns null, unlike
// CreateFileW.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName);
BOOL WINAPI SetEvent(HANDLE hEvent);
BOOL WINAPI ResetEvent(HANDLE hEvent);
// For waitable objects, threads and files. Heaps, modules and registry keys have their own release
// functions.
BOOL WINAPI CloseHandle(HANDLE hObject);
// A timeout of 0 polls. A successful wait can change the object: it takes one from a semaphore and
// clears an auto-reset event, so a check made this way is also an acquisition.
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);

// Threads and processes
using _beginthreadex_proc_type = unsigned(__stdcall*)(void*);
// Returns the thread handle as an integer, with 0 for failure. The caller owns that handle and
// must close it; closing does not stop the thread. The start routine's return value becomes the
// exit code.
std::uintptr_t _beginthreadex(void* security, unsigned stack_size, _beginthreadex_proc_type start_address,
                              void* arglist, unsigned initflag, unsigned* thrdaddr);
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
DWORD WINAPI GetCurrentThreadId();
DWORD WINAPI GetCurrentProcessId();
// A pseudo handle that means whichever thread uses it. Passing it to another thread names that
// other thread, and it does not need closing.
HANDLE WINAPI GetCurrentThread();
HANDLE WINAPI GetCurrentProcess();
void WINAPI Sleep(DWORD dwMilliseconds);
BOOL WINAPI SwitchToThread();

// Thread-local slots
DWORD WINAPI TlsAlloc();
// Frees the index, not what the slots point to; each thread's data has to be released separately
// beforehand.
BOOL WINAPI TlsFree(DWORD dwTlsIndex);
// Null can mean either a slot that was not set on this thread or a bad index; the last error tells
// them apart.
LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex);
BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);

// Time
void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);

// Calendar time and time zones. The zone comes from TZ (a POSIX rule or a zone name under
// /usr/share/zoneinfo), else /etc/localtime, else UTC; a changed TZ is seen at the next call.
void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
// SYSTEMTIME stops at milliseconds, which are 10000 units, so a round trip drops the remainder:
// 12345 units come back as 10000.
BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);
BOOL WINAPI GetTimeZoneInformationForYear(USHORT wYear, PDYNAMIC_TIME_ZONE_INFORMATION pdtzi,
                                          LPTIME_ZONE_INFORMATION ptzi);
BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                            const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime);
// Local time does not map one to one. When clocks go back from 03:00 to 02:00, 02:30 occurs twice,
// and in spring an hour is skipped, so converting to local and back need not give the original
// instant.
BOOL WINAPI TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                            const SYSTEMTIME* lpLocalTime, LPSYSTEMTIME lpUniversalTime);

// Modules. The system modules ("ntdll.dll", "kernel32.dll", "advapi32.dll") are pseudo modules
// whose GetProcAddress answers from a table of emulated functions; other names are shared
// objects (".dll" becomes ".so").
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
// With no flags a success takes a reference that FreeLibrary must give back. Under
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT there is none to return.
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// Gives back a reference that GetModuleHandleExW took (system modules hold none).
BOOL WINAPI FreeLibrary(HMODULE hLibModule);

// Versions (Windows 10.0 unless PAL_WINDOWS_VERSION=major.minor.servicepack says otherwise)
BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                               DWORDLONG dwlConditionMask);
// Returns the extended mask and leaves its argument as it was, so calls are chained: start from 0,
// add VER_MAJORVERSION, then pass that result in when adding VER_MINORVERSION.
ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition);

// Computer names (the host name, or PAL_COMPUTER_NAME / the test hook when set)
BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize);
// nSize goes both ways and counts UTF-16 units, not bytes: in, the buffer's capacity with the
// terminator; out, on success, the length without it.
BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);

// ntdll (also reachable through GetProcAddress)
NTSTATUS WINAPI NtQueryInformationThread(HANDLE ThreadHandle, ULONG ThreadInformationClass, PVOID ThreadInformation,
                                         ULONG ThreadInformationLength, PULONG ReturnLength);
NTSTATUS WINAPI NtSetInformationThread(HANDLE ThreadHandle, ULONG ThreadInformationClass, PVOID ThreadInformation,
                                       ULONG ThreadInformationLength);
// The ntdll calls report through their return value, so use this to get a GetLastError-style
// number: STATUS_ACCESS_DENIED becomes 5.
ULONG WINAPI RtlNtStatusToDosError(NTSTATUS Status);

// Environment
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
// On success the count excludes the terminator; if the buffer is too small, it is the size needed
// including it. For the value ABC, a buffer of 4 gives 3 and a buffer of 3 gives 4. An empty value
// also gives 0, so the last error is needed to tell it from a missing variable.
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// A null value removes the variable, whereas an empty string is a value.
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);

// Debugger output
void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);

}  // extern "C"
#pragma GCC visibility pop

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------
// A persistent store shared by every process of the user (see platform/pal/README.md). The
// functions return the error number (LSTATUS) and leave the last error alone.
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

// Predefined roots: sign-extended 32-bit values, as 64-bit Windows has them.
#define PAL_PREDEFINED_HKEY(value) (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(value))))
// The conversion through LONG makes the value negative, and widening then fills the upper half
// with ones: 0x80000002 becomes 0xFFFFFFFF80000002. These are macros because a reinterpret_cast
// cannot appear in a constant expression.
#define HKEY_CLASSES_ROOT PAL_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER PAL_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE PAL_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS PAL_PREDEFINED_HKEY(0x80000003u)
#define HKEY_PERFORMANCE_DATA PAL_PREDEFINED_HKEY(0x80000004u)
#define HKEY_CURRENT_CONFIG PAL_PREDEFINED_HKEY(0x80000005u)
#define HKEY_DYN_DATA PAL_PREDEFINED_HKEY(0x80000006u)

inline constexpr DWORD READ_CONTROL = 0x00020000u;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001u;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002u;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004u;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008u;
inline constexpr REGSAM KEY_NOTIFY = 0x0010u;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020u;
// Chooses the 64-bit registry view and grants no right itself, so it is joined to the access bits.
// KEY_WOW64_RES is the mask that covers both view bits.
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100u;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200u;
inline constexpr REGSAM KEY_WOW64_RES = 0x0300u;
inline constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
// Shares READ_CONTROL with KEY_READ: the two are 0x20006 and 0x20019. A nonzero result from
// masking with KEY_WRITE therefore does not prove write access; test KEY_SET_VALUE or
// KEY_CREATE_SUB_KEY instead.
inline constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F0000u | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
                                         KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK;

inline constexpr DWORD REG_NONE = 0u;
// String sizes are in bytes and normally include the terminator, but a writer may have left it
// out, so readers should not rely on finding one.
inline constexpr DWORD REG_SZ = 1u;
inline constexpr DWORD REG_EXPAND_SZ = 2u;
inline constexpr DWORD REG_BINARY = 3u;
inline constexpr DWORD REG_DWORD = 4u;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4u;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5u;
inline constexpr DWORD REG_LINK = 6u;
// A run of zero-terminated strings closed by one more zero, so an empty string cannot be an
// element.
inline constexpr DWORD REG_MULTI_SZ = 7u;
inline constexpr DWORD REG_QWORD = 11u;
inline constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11u;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000u;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x00000001u;
// Written through lpdwDisposition by the create calls, to tell a new key from one that was already
// there.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1u;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2u;

#pragma GCC visibility push(default)
extern "C" {

// Zero is success, so a bare truth test on the result means failure, opposite to the BOOL
// functions. A key opened here is released with RegCloseKey.
LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Opens the key if it exists and creates it otherwise. The const on lpSecurityAttributes applies
// to the pointer parameter, not to the struct it points to.
LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition);
LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition);
LSTATUS WINAPI RegCloseKey(HKEY hKey);
// Deletes a key without subkeys (5 when it has some), in the view of the handle.
LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// The same in the view that samDesired names.
LSTATUS WINAPI RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// lpcchName is the capacity on entry and the name's length on return, so reset it before each call
// or the next longer name will not fit. Deleting subkeys while counting upwards shifts the rest
// and skips some; delete from the highest index down.
LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
// The two lengths use different units: characters for the name, bytes for the data. Both are
// overwritten and need resetting for each index.
LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// The longest name lengths exclude the terminator, so add one when sizing buffers for the
// enumeration calls.
LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
// Passing null for lpData with a valid lpcbData asks for the size alone. The value can change
// before the second call, so be ready for ERROR_MORE_DATA there too.
LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData);
LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData);
LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData);
// cbData is in bytes even for wide text: the string abc with its terminator is 8 here and 4 in the
// narrow version.
LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData);

}  // extern "C"
#pragma GCC visibility pop

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------
// Paths: '\' and '/' both separate; a "\\?\" prefix is dropped; a drive prefix ("C:") maps to a
// directory (default "/"). Share modes are accepted, not enforced.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
inline constexpr DWORD GENERIC_ALL = 0x10000000u;
inline constexpr DWORD FILE_READ_DATA = 0x00000001u;
inline constexpr DWORD FILE_WRITE_DATA = 0x00000002u;
// Granted without FILE_WRITE_DATA, it asks for writes that go to the end of the file.
inline constexpr DWORD FILE_APPEND_DATA = 0x00000004u;

inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
inline constexpr DWORD FILE_SHARE_DELETE = 0x00000004u;

// The dispositions are alternatives, not bits: 1 | 2 would equal OPEN_EXISTING.
inline constexpr DWORD CREATE_NEW = 1u;
// Discards the contents of an existing file, whereas OPEN_ALWAYS keeps them.
inline constexpr DWORD CREATE_ALWAYS = 2u;
inline constexpr DWORD OPEN_EXISTING = 3u;
inline constexpr DWORD OPEN_ALWAYS = 4u;
inline constexpr DWORD TRUNCATE_EXISTING = 5u;

// These share one CreateFileW argument with the FILE_ATTRIBUTE bits and do not overlap them. This
// value equals GENERIC_READ, and the next equals GENERIC_WRITE, so swapped arguments compile
// without complaint.
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
inline constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
// Win32 requires this flag to open a directory with CreateFileW.
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;

inline constexpr DWORD FILE_BEGIN = 0u;
inline constexpr DWORD FILE_CURRENT = 1u;
inline constexpr DWORD FILE_END = 2u;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001u;
// Without this flag a move to another volume fails with ERROR_NOT_SAME_DEVICE rather than turning
// into a copy.
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002u;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008u;

inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17u;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131u;
inline constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921u;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0, GetFileExMaxInfoLevel = 1 };

// The size is high first, the reverse of LARGE_INTEGER, so build it from the parts instead of
// casting: 5 GiB is high 1 and low 0x40000000, giving (1 << 32) + 0x40000000.
struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};
using LPWIN32_FILE_ATTRIBUTE_DATA = WIN32_FILE_ATTRIBUTE_DATA*;

// Left incomplete, so callers can pass a pointer but cannot create one of these objects from this
// declaration.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

#pragma GCC visibility push(default)
extern "C" {

// Failure is INVALID_HANDLE_VALUE, not null, so a null check would let a failed open through.
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Only synchronous calls: a non-null lpOverlapped fails with 87.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped);
// Check the written count as well as the result before treating the whole buffer as stored.
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped);
// The distance is signed and passed by value. Moving by 0 from FILE_CURRENT reports the present
// position through lpNewFilePointer.
BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod);
BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
// Cuts or extends the file at the current file pointer, so position it with SetFilePointerEx
// first.
BOOL WINAPI SetEndOfFile(HANDLE hFile);
BOOL WINAPI FlushFileBuffers(HANDLE hFile);
DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);
// lpFileInformation is untyped; for GetFileExInfoStandard it must point to a
// WIN32_FILE_ATTRIBUTE_DATA.
BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation);
// Returns the length without the terminator when the path fits, otherwise the size needed with it,
// so a result of at least nBufferLength means the buffer was too small. lpFilePart receives a
// pointer into lpBuffer and is valid no longer than that buffer.
DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);
BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);
// Creates the last component alone; missing parents must be made first, from the top down.
BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Across file systems a file is copied next to the target, renamed over it and the source deleted.
BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);

// A 64-bit process: IsWow64Process answers FALSE (a test hook says TRUE) and the redirection
// switches succeed without doing anything.
BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);
BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID* OldValue);
// Takes the value that the disabling call stored, so keep the two calls paired on the same thread.
BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID OldValue);

}  // extern "C"
#pragma GCC visibility pop

#include "ascii.h"
#include "elf_image.h"
#include "guarded.h"
#include "internal.h"
#include "size_protocol.h"

#include "test_seam.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace pal::detail {

namespace {

// ---------------------------------------------------------------------------
// Emulated system modules
// ---------------------------------------------------------------------------

enum class SystemModule { Ntdll, Kernel32, Advapi32 };

constexpr std::string_view kSystemModuleNames[] = {"ntdll", "kernel32", "advapi32"};

// Their handles are the addresses of these bytes: stable, non-null, and never a loader handle.
constinit char g_systemModuleTokens[std::size(kSystemModuleNames)] = {};

HMODULE SystemModuleHandle(SystemModule module) noexcept {
  return &g_systemModuleTokens[static_cast<int>(module)];
}

std::optional<SystemModule> SystemModuleOf(HMODULE handle) noexcept {
  const auto* token = static_cast<const char*>(handle);
  if (token < std::begin(g_systemModuleTokens) || token >= std::end(g_systemModuleTokens)) return std::nullopt;
  return static_cast<SystemModule>(token - std::begin(g_systemModuleTokens));
}

template <class F>
FARPROC AsFarProc(F* function) noexcept {
  return reinterpret_cast<FARPROC>(function);
}

struct EmulatedFunction {
  SystemModule module;
  std::string_view name;
  FARPROC address;
};

#define PAL_KERNEL32(name)                            \
  EmulatedFunction {                                  \
    SystemModule::Kernel32, #name, AsFarProc(&::name) \
  }
#define PAL_NTDLL(name)                            \
  EmulatedFunction {                               \
    SystemModule::Ntdll, #name, AsFarProc(&::name) \
  }
#define PAL_ADVAPI32(name)                            \
  EmulatedFunction {                                  \
    SystemModule::Advapi32, #name, AsFarProc(&::name) \
  }

const EmulatedFunction kEmulatedFunctions[] = {
    PAL_NTDLL(NtQueryInformationThread),
    PAL_NTDLL(NtSetInformationThread),
    PAL_NTDLL(RtlNtStatusToDosError),
    PAL_NTDLL(RtlGetVersion),
    PAL_NTDLL(VerSetConditionMask),
    PAL_ADVAPI32(RegDeleteKeyExA),
    PAL_KERNEL32(GetLastError),
    PAL_KERNEL32(SetLastError),
    PAL_KERNEL32(GetProcessHeap),
    PAL_KERNEL32(HeapCreate),
    PAL_KERNEL32(HeapDestroy),
    PAL_KERNEL32(HeapAlloc),
    PAL_KERNEL32(HeapReAlloc),
    PAL_KERNEL32(HeapFree),
    PAL_KERNEL32(HeapSize),
    PAL_KERNEL32(LocalAlloc),
    PAL_KERNEL32(LocalFree),
    PAL_KERNEL32(InitializeCriticalSection),
    PAL_KERNEL32(InitializeCriticalSectionAndSpinCount),
    PAL_KERNEL32(EnterCriticalSection),
    PAL_KERNEL32(TryEnterCriticalSection),
    PAL_KERNEL32(LeaveCriticalSection),
    PAL_KERNEL32(DeleteCriticalSection),
    PAL_KERNEL32(CreateSemaphoreW),
    PAL_KERNEL32(ReleaseSemaphore),
    PAL_KERNEL32(CreateEventW),
    PAL_KERNEL32(SetEvent),
    PAL_KERNEL32(ResetEvent),
    PAL_KERNEL32(CloseHandle),
    PAL_KERNEL32(WaitForSingleObject),
    PAL_KERNEL32(WaitForSingleObjectEx),
    PAL_KERNEL32(GetExitCodeThread),
    PAL_KERNEL32(GetCurrentThreadId),
    PAL_KERNEL32(GetCurrentProcessId),
    PAL_KERNEL32(GetCurrentThread),
    PAL_KERNEL32(GetCurrentProcess),
    PAL_KERNEL32(Sleep),
    PAL_KERNEL32(SwitchToThread),
    PAL_KERNEL32(GetThreadPriority),
    PAL_KERNEL32(SetThreadPriority),
    PAL_KERNEL32(GetThreadDescription),
    PAL_KERNEL32(SetThreadDescription),
    PAL_KERNEL32(PalGetThreadDescriptionGeneration),
    PAL_KERNEL32(DuplicateHandle),
    PAL_KERNEL32(TlsAlloc),
    PAL_KERNEL32(TlsFree),
    PAL_KERNEL32(TlsGetValue),
    PAL_KERNEL32(TlsSetValue),
    PAL_KERNEL32(GetSystemTimeAsFileTime),
    PAL_KERNEL32(QueryPerformanceCounter),
    PAL_KERNEL32(QueryPerformanceFrequency),
    PAL_KERNEL32(GetTickCount64),
    PAL_KERNEL32(GetTickCount),
    PAL_KERNEL32(GetSystemTime),
    PAL_KERNEL32(GetLocalTime),
    PAL_KERNEL32(FileTimeToSystemTime),
    PAL_KERNEL32(SystemTimeToFileTime),
    PAL_KERNEL32(FileTimeToLocalFileTime),
    PAL_KERNEL32(LocalFileTimeToFileTime),
    PAL_KERNEL32(GetTimeZoneInformation),
    PAL_KERNEL32(GetTimeZoneInformationForYear),
    PAL_KERNEL32(SystemTimeToTzSpecificLocalTime),
    PAL_KERNEL32(TzSpecificLocalTimeToSystemTime),
    PAL_KERNEL32(GetModuleHandleW),
    PAL_KERNEL32(LoadLibraryW),
    PAL_KERNEL32(LoadLibraryExW),
    PAL_KERNEL32(SetDefaultDllDirectories),
    PAL_KERNEL32(AddDllDirectory),
    PAL_KERNEL32(RemoveDllDirectory),
    PAL_KERNEL32(GetModuleFileNameW),
    PAL_KERNEL32(GetTempPathW),
    PAL_KERNEL32(AddAtomW),
    PAL_KERNEL32(FindAtomW),
    PAL_KERNEL32(DeleteAtom),
    PAL_KERNEL32(GetModuleHandleExW),
    PAL_KERNEL32(GetProcAddress),
    PAL_KERNEL32(FreeLibrary),
    PAL_KERNEL32(VerifyVersionInfoW),
    PAL_KERNEL32(GetNativeSystemInfo),
    PAL_KERNEL32(GetSystemInfo),
    PAL_KERNEL32(GetProductInfo),
    PAL_KERNEL32(VerSetConditionMask),
    PAL_KERNEL32(GetComputerNameExW),
    PAL_KERNEL32(GetComputerNameW),
    PAL_KERNEL32(ExpandEnvironmentStringsW),
    PAL_KERNEL32(GetEnvironmentVariableW),
    PAL_KERNEL32(SetEnvironmentVariableW),
    PAL_KERNEL32(OutputDebugStringA),
    PAL_KERNEL32(OutputDebugStringW),
    PAL_KERNEL32(CreateFileW),
    PAL_KERNEL32(ReadFile),
    PAL_KERNEL32(WriteFile),
    PAL_KERNEL32(SetFilePointerEx),
    PAL_KERNEL32(GetFileSizeEx),
    PAL_KERNEL32(SetEndOfFile),
    PAL_KERNEL32(FlushFileBuffers),
    PAL_KERNEL32(GetFileAttributesW),
    PAL_KERNEL32(GetFileAttributesExW),
    PAL_KERNEL32(GetFullPathNameW),
    PAL_KERNEL32(DeleteFileW),
    PAL_KERNEL32(CreateDirectoryW),
    PAL_KERNEL32(MoveFileExW),
    PAL_KERNEL32(DeviceIoControl),
    PAL_KERNEL32(IsWow64Process),
    PAL_KERNEL32(Wow64DisableWow64FsRedirection),
    PAL_KERNEL32(Wow64RevertWow64FsRedirection),
    PAL_KERNEL32(VirtualAlloc),
    PAL_KERNEL32(VirtualFree),
    PAL_KERNEL32(GlobalMemoryStatusEx),
    PAL_KERNEL32(GlobalMemoryStatus),
};

#undef PAL_KERNEL32
#undef PAL_NTDLL
#undef PAL_ADVAPI32

bool EndsWithDll(std::string_view name) noexcept {
  return name.size() >= 4 && LowerAscii(name.substr(name.size() - 4)) == ".dll";
}

// "KERNEL32.DLL", "kernel32" -> the module.
std::optional<SystemModule> FindSystemModule(std::string_view name) {
  std::string key = LowerAscii(name);
  if (EndsWithDll(key)) key.resize(key.size() - 4);
  for (std::size_t i = 0; i < std::size(kSystemModuleNames); ++i) {
    if (key == kSystemModuleNames[i]) return static_cast<SystemModule>(i);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Hidden functions (test hook)
// ---------------------------------------------------------------------------

struct HiddenFunctions {
  tsa::Mutex mutex;
  std::vector<std::pair<SystemModule, std::string>> entries TSA_GUARDED_BY(mutex);
};

constinit std::atomic<int> g_hiddenCount{0};

HiddenFunctions& TheHiddenFunctions() {
  static HiddenFunctions* const hidden = new HiddenFunctions;  // never destroyed: used until the process ends
  return *hidden;
}

bool IsHidden(SystemModule module, std::string_view function) {
  if (g_hiddenCount.load(std::memory_order_relaxed) == 0) return false;
  HiddenFunctions& hidden = TheHiddenFunctions();
  tsa::Lock lock(hidden.mutex);
  return std::any_of(hidden.entries.begin(), hidden.entries.end(),
                     [&](const auto& entry) { return entry.first == module && entry.second == function; });
}

FARPROC FindEmulatedFunction(SystemModule module, std::string_view name) {
  for (const EmulatedFunction& function : kEmulatedFunctions) {
    if (function.module == module && function.name == name) return IsHidden(module, name) ? nullptr : function.address;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Shared objects
// ---------------------------------------------------------------------------

// The program's handle never changes; asking the loader each time costs a loader lock (and, under
// ThreadSanitizer, a rescan of every mapped module) on every function lookup.
HMODULE MainProgram() noexcept {
  static const HMODULE program = dlopen(nullptr, RTLD_LAZY);
  return program;
}

// Never unloaded, so it may be read without the loader's lock.
link_map* ProgramLinkMap() noexcept {
  static link_map* const map = [] {
    link_map* found = nullptr;
    return dlinfo(MainProgram(), RTLD_DI_LINKMAP, &found) == 0 ? found : nullptr;
  }();
  return map;
}

#if defined(__SANITIZE_THREAD__)
#define PAL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PAL_THREAD_SANITIZER 1
#endif
#endif

#ifdef PAL_THREAD_SANITIZER
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

// ThreadSanitizer does not see the loader's lock (ld.so takes it without the interceptors), so it
// would take reads made under it for races with the loader's writes: they are left out of its view,
// as its own dl_iterate_phdr does for the names it hands out.
class ReadsUnderLoaderLock {
 public:
#ifdef PAL_THREAD_SANITIZER
  ReadsUnderLoaderLock() noexcept {
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
  }
  ~ReadsUnderLoaderLock() {
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
  }
#else
  ReadsUnderLoaderLock() noexcept = default;
  ~ReadsUnderLoaderLock() = default;
#endif
  ReadsUnderLoaderLock(const ReadsUnderLoaderLock&) = delete;
  ReadsUnderLoaderLock& operator=(const ReadsUnderLoaderLock&) = delete;
};

// Runs `visit` on the first of the loader's objects while the loader cannot change its list:
// dl_iterate_phdr calls back under the lock that dlopen and dlclose take to link, unlink and free
// an object, so nothing walked from there goes away meanwhile. `visit` must not call the loader,
// whose other lock is taken before this one.
template <class Visit>
void WalkLoadedObjects(const Visit& visit) {
  struct Walk {
    const Visit* visit;
    std::exception_ptr failure;
  } walk{&visit, nullptr};
  dl_iterate_phdr(
      [](dl_phdr_info*, std::size_t, void* data) -> int {
        auto& walk = *static_cast<Walk*>(data);
        [[maybe_unused]] const ReadsUnderLoaderLock underLock;
        link_map* first = ProgramLinkMap();
        while (first != nullptr && first->l_prev != nullptr) first = first->l_prev;
        try {
          (*walk.visit)(first);
        } catch (...) {
          walk.failure = std::current_exception();  // never through the loader's frames
        }
        return 1;
      },
      &walk);
  if (walk.failure) std::rethrow_exception(walk.failure);
}

// Loader handles are link maps; anything else is refused before the loader sees it.
bool IsLoadedObject(HMODULE handle) noexcept {
  bool found = false;
  WalkLoadedObjects([&](link_map* first) noexcept {
    for (link_map* map = first; map != nullptr && !found; map = map->l_next) found = map == handle;
  });
  return found;
}

// The loader's name of a loaded object ("" for the program); nullopt when the handle is none.
std::optional<std::string> LoadedObjectName(HMODULE handle) {
  std::optional<std::string> name;
  WalkLoadedObjects([&](link_map* first) {
    for (link_map* map = first; map != nullptr; map = map->l_next) {
      if (map == handle) {
        name.emplace(map->l_name != nullptr ? map->l_name : "");
        return;
      }
    }
  });
  return name;
}

std::string_view BaseName(std::string_view path) noexcept {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "plugin.dll" -> "plugin.so"; a name without extension gets ".so", as Windows adds ".dll".
std::string SharedObjectName(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (EndsWithDll(path)) {
    path.replace(path.size() - 4, 4, ".so");
  } else if (BaseName(path).find('.') == std::string_view::npos) {
    path += ".so";
  }
  return path;
}

// The loaded object of that name, or null. Takes a reference only when `addReference`.
HMODULE FindLoadedObject(const std::string& name, int extraFlags, bool addReference) {
  void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | extraFlags);
  if (handle == nullptr) {
    // Also found by base name when it was loaded from another directory.
    const std::string_view wanted = BaseName(name);
    std::string found;
    WalkLoadedObjects([&](link_map* first) {
      for (link_map* map = first; map != nullptr; map = map->l_next) {
        if (map->l_name != nullptr && map->l_name[0] != '\0' && BaseName(map->l_name) == wanted) {
          found = map->l_name;
          break;
        }
      }
    });
    // Unloaded since the walk: not found, as it would not have been a moment later.
    if (!found.empty()) handle = dlopen(found.c_str(), RTLD_LAZY | RTLD_NOLOAD | extraFlags);
  }
  if (handle != nullptr && !addReference) dlclose(handle);
  return handle;
}

HMODULE ModuleOfAddress(const void* address, int extraFlags, bool addReference) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) return nullptr;
  if (addReference && map->l_name != nullptr && map->l_name[0] != '\0') {
    if (void* handle = dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD | extraFlags)) return handle;
  }
  return map;
}

// Why dlopen refused `path`: 126 when there is no such file (as Windows answers for a missing
// module, whatever part of the path is missing), 193 when it is there but no loadable module.
DWORD LoadError(const std::string& path) noexcept {
  if (path.find('/') == std::string::npos) return ERROR_MOD_NOT_FOUND;
  struct stat info{};
  if (stat(path.c_str(), &info) != 0) return ERROR_MOD_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

// The system loader's texts of the loads that failed and were not taken yet, oldest first: a
// program that loads modules on another's behalf can say which file failed and why, where the
// error code alone cannot. Only the latest few are kept.
struct LoadFailures {
  static constexpr std::size_t kKept = 16;
  tsa::Mutex mutex;
  std::deque<std::string> texts TSA_GUARDED_BY(mutex);
};

LoadFailures& TheLoadFailures() {
  static LoadFailures* const failures = new LoadFailures;  // never destroyed: loads may fail until the process ends
  return *failures;
}

void NoteLoadFailure(std::string text) {
  LoadFailures& failures = TheLoadFailures();
  tsa::Lock lock(failures.mutex);
  if (failures.texts.size() == LoadFailures::kKept) failures.texts.pop_front();
  failures.texts.push_back(std::move(text));
}

// ---------------------------------------------------------------------------
// Files the loader must not be given
// ---------------------------------------------------------------------------

bool ReadAt(int fd, std::uint64_t offset, std::span<std::byte> bytes) noexcept {
  while (!bytes.empty()) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    const ssize_t got = pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// What a file of this mode is, when it is no regular file.
const char* OtherKindOfFile(mode_t mode) noexcept {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "no regular file";
}

// Why the system loader must not be given the file at `path`, or nothing. The loader opens a
// module with a blocking open (a FIFO in its place hangs it) and maps its segments over the file
// trusting the program headers, so a file cut short faults (SIGBUS) on the first page past the end
// and headers that disagree send it reading or changing memory that no segment maps; Windows
// refuses such an image with ERROR_BAD_EXE_FORMAT. What is missing or cannot be opened the loader
// answers for itself.
//
// The loader opens the file again by its name: there is no way to hand it this descriptor and
// keep the module's name (a /proc/self/fd path would become the name that GetModuleFileNameW,
// $ORIGIN and every debugger and symbolizer see). So the name must still lead to the file that was
// checked, unchanged, once the check is done; a file replaced in the moment after that is not
// covered, and neither is a file cut in place after it is mapped, which faults as any mapped file.
std::optional<std::string> RefusedImage(const std::string& path) {
  // Looked at before it is opened: opening a device or a FIFO may do something of its own.
  struct stat named{};
  if (stat(path.c_str(), &named) != 0) return std::nullopt;
  if (!S_ISREG(named.st_mode)) return path + ": " + OtherKindOfFile(named.st_mode) + ", not a module file";
  // Not blocking, and taking no terminal, should something else have taken the name meanwhile.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat checked{};
  if (file.get() < 0 || fstat(file.get(), &checked) != 0) return std::nullopt;
  if (!S_ISREG(checked.st_mode)) return path + ": " + OtherKindOfFile(checked.st_mode) + ", not a module file";
  const ElfCheck check = CheckElfImage(
      static_cast<std::uint64_t>(checked.st_size),
      [&](std::uint64_t offset, std::span<std::byte> bytes) { return ReadAt(file.get(), offset, bytes); },
      LoaderPageSize());
  if (check.verdict == ElfVerdict::Refused) return path + ": " + check.why;
  struct stat now{};
  if (stat(path.c_str(), &now) != 0 || !SameFile(checked, now)) return path + ": the file changed while it was checked";
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Folders added to the search of bare names
// ---------------------------------------------------------------------------

struct DllDirectories {
  tsa::Mutex mutex;
  // {cookie, POSIX folder}, oldest first; cookies are never used twice.
  std::vector<std::pair<std::uintptr_t, std::string>> entries TSA_GUARDED_BY(mutex);
  std::uintptr_t lastCookie TSA_GUARDED_BY(mutex) = 0;
};

DllDirectories& TheDllDirectories() {
  static DllDirectories* const directories = new DllDirectories;  // never destroyed: used until the process ends
  return *directories;
}

std::vector<std::string> AddedFolders() {
  DllDirectories& directories = TheDllDirectories();
  tsa::Lock lock(directories.mutex);
  std::vector<std::string> folders;
  for (const auto& entry : directories.entries) folders.push_back(entry.second);
  return folders;
}

// The file of a bare name in the first added folder that holds it; empty when none does.
std::string FindInAddedFolders(const std::string& fileName) {
  for (std::string path : AddedFolders()) {
    if (!path.ends_with('/')) path.push_back('/');
    path += fileName;
    struct stat info{};
    if (stat(path.c_str(), &info) == 0) return path;
  }
  return {};
}

std::string ProgramPath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  if (lpLibFileName == nullptr || lpLibFileName[0] == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return GuardedLastError<HMODULE>(nullptr, [&]() -> HMODULE {
    const std::string name = Utf16ToUtf8(lpLibFileName);
    if (const auto system = FindSystemModule(BaseName(name))) return SystemModuleHandle(*system);
    std::string path = name;
    // A path (not a bare name for the linker's search) takes the file functions' drive and prefix
    // rules, and is made full now: the loader keeps the name it was given, which names the module.
    if (path.find_first_of("/\\") != std::string::npos) {
      std::optional<std::string> posix = ToPosixPath(lpLibFileName);
      if (posix) posix = FullPosixPath(std::move(*posix));
      if (!posix) return nullptr;
      path = std::move(*posix);
    }
    path = SharedObjectName(path);
    if (path.find('/') == std::string::npos) {
      if (std::string found = FindInAddedFolders(path); !found.empty()) path = std::move(found);
    }
    // A bare name that only the loader's own search finds (a system library) is left to it.
    if (path.find('/') != std::string::npos) {
      if (std::optional<std::string> refused = RefusedImage(path)) {
        NoteLoadFailure(std::move(*refused));
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
      }
    }
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    const char* const why = dlerror();
    NoteLoadFailure(why != nullptr ? std::string(why) : path + ": cannot be loaded");
    SetLastError(LoadError(path));
    return nullptr;
  });
}

BOOL WINAPI PalTakeLoadFailure(LPSTR lpText, DWORD nSize) {
  if (lpText == nullptr || nSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string text;
  {
    LoadFailures& failures = TheLoadFailures();
    tsa::Lock lock(failures.mutex);
    if (failures.texts.empty()) {
      lpText[0] = '\0';
      return FALSE;
    }
    text = std::move(failures.texts.front());
    failures.texts.pop_front();
  }
  const std::size_t length = std::min<std::size_t>(text.size(), nSize - 1);
  std::memcpy(lpText, text.data(), length);
  lpText[length] = '\0';
  return TRUE;
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (hFile != nullptr || (dwFlags != 0 && dwFlags != LOAD_WITH_ALTERED_SEARCH_PATH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(lpLibFileName);
}

BOOL WINAPI SetDefaultDllDirectories(DWORD DirectoryFlags) {
  if (DirectoryFlags != LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

DLL_DIRECTORY_COOKIE WINAPI AddDllDirectory(PCWSTR NewDirectory) {
  if (NewDirectory == nullptr || NewDirectory[0] == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return GuardedLastError<DLL_DIRECTORY_COOKIE>(nullptr, [&]() -> DLL_DIRECTORY_COOKIE {
    std::optional<std::string> folder = ToPosixPath(NewDirectory);
    if (!folder) return nullptr;
    if (!folder->starts_with('/')) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    DllDirectories& directories = TheDllDirectories();
    tsa::Lock lock(directories.mutex);
    const std::uintptr_t cookie = ++directories.lastCookie;
    directories.entries.emplace_back(cookie, std::move(*folder));
    return reinterpret_cast<DLL_DIRECTORY_COOKIE>(cookie);
  });
}

BOOL WINAPI RemoveDllDirectory(DLL_DIRECTORY_COOKIE Cookie) {
  DllDirectories& directories = TheDllDirectories();
  tsa::Lock lock(directories.mutex);
  const auto wanted = reinterpret_cast<std::uintptr_t>(Cookie);
  const auto found = std::find_if(directories.entries.begin(), directories.entries.end(),
                                  [&](const auto& entry) { return entry.first == wanted; });
  if (Cookie == nullptr || found == directories.entries.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  directories.entries.erase(found);
  return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (lpFilename == nullptr && nSize != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return GuardedLastError<DWORD>(0, [&]() -> DWORD {
    std::string path;
    if (hModule == nullptr || hModule == MainProgram()) {
      path = ProgramPath();
    } else {
      const std::optional<std::string> name = SystemModuleOf(hModule) ? std::nullopt : LoadedObjectName(hModule);
      if (!name) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
      }
      if (name->empty()) {
        path = ProgramPath();
      } else if (name->find('/') == std::string::npos) {
        path = *name;  // the kernel's own object (linux-vdso.so.1) has no file
      } else {
        // Full whatever the loader was given (another caller of dlopen may have given a relative path).
        const std::optional<std::string> full = FullPosixPath(*name);
        if (!full) return 0;
        path = *full;
      }
    }
    if (path.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    const std::u16string wide = Utf8ToUtf16(path);
    if (DWORD length = nSize; CopyOrReportSize(wide, lpFilename, length)) {
      SetLastError(ERROR_SUCCESS);
      return length;
    }
    // Windows truncates to the buffer, terminates the text and answers the buffer's size.
    if (nSize != 0) {
      wide.copy(lpFilename, nSize - 1);
      lpFilename[nSize - 1] = u'\0';
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  });
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, lpModuleName, &module) ? module : nullptr;
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  constexpr DWORD kKnownFlags = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  const bool pin = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0;
  const bool addReference = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0;
  if (phModule != nullptr) *phModule = nullptr;
  if (phModule == nullptr || (dwFlags & ~kKnownFlags) != 0 || (pin && !addReference) ||
      ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0 && lpModuleName == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int extraFlags = pin ? RTLD_NODELETE : 0;
  HMODULE module = nullptr;
  const bool looked = GuardedLastError<bool>(false, [&] {
    if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0) {
      module = ModuleOfAddress(lpModuleName, extraFlags, addReference);
    } else if (lpModuleName == nullptr) {
      module = MainProgram();
    } else {
      const std::string name = Utf16ToUtf8(lpModuleName);
      if (const auto system = FindSystemModule(BaseName(name))) {
        module = SystemModuleHandle(*system);
      } else {
        module = FindLoadedObject(SharedObjectName(name), extraFlags, addReference);
      }
    }
    return true;
  });
  if (!looked) return FALSE;
  if (module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  *phModule = module;
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // Ordinals (names below 0x10000) are not exported here.
  if (reinterpret_cast<std::uintptr_t>(lpProcName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (const auto system = SystemModuleOf(hModule)) {
    FARPROC function = nullptr;
    if (!GuardedLastError<bool>(false, [&] {
          function = FindEmulatedFunction(*system, lpProcName);
          return true;
        })) {
      return nullptr;
    }
    if (function != nullptr) return function;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (hModule == nullptr) hModule = MainProgram();
  if (!IsLoadedObject(hModule)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = dlsym(hModule, lpProcName);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  if (SystemModuleOf(hLibModule)) return TRUE;
  if (hLibModule == nullptr || !IsLoadedObject(hLibModule)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The main program's handle carries no reference.
  if (hLibModule != MainProgram() && dlclose(hLibModule) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace pal::detail::seam {

DWORD SetSystemFunctionHidden(std::string_view module, std::string_view function, bool hide) {
  const auto system = FindSystemModule(module);
  if (!system) return ERROR_MOD_NOT_FOUND;
  const bool known = std::any_of(std::begin(kEmulatedFunctions), std::end(kEmulatedFunctions),
                                 [&](const EmulatedFunction& f) { return f.module == *system && f.name == function; });
  if (!known) return ERROR_PROC_NOT_FOUND;
  HiddenFunctions& hidden = TheHiddenFunctions();
  tsa::Lock lock(hidden.mutex);
  if (hide) {
    hidden.entries.emplace_back(*system, std::string(function));
  } else {
    std::erase_if(hidden.entries,
                  [&](const auto& entry) { return entry.first == *system && entry.second == function; });
  }
  g_hiddenCount.store(static_cast<int>(hidden.entries.size()), std::memory_order_relaxed);
  return ERROR_SUCCESS;
}

void ShowAllSystemFunctions() {
  HiddenFunctions& hidden = TheHiddenFunctions();
  tsa::Lock lock(hidden.mutex);
  hidden.entries.clear();
  g_hiddenCount.store(0, std::memory_order_relaxed);
}

}  // namespace pal::detail::seam

// The registry API over the persistent store: handles, rights, views and the A/W forms.
#include "guarded.h"
#include "internal.h"
#include "registry_store.h"
#include "size_protocol.h"
#include "slot_table.h"

#include "test_seam.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace pal::detail {

namespace {

// ---------------------------------------------------------------------------
// Where the store lives
// ---------------------------------------------------------------------------

std::string DefaultStoreDirectory() {
  // A variable that is set but empty counts as unset. A relative XDG_STATE_HOME is passed over as
  // well, and the search goes on to HOME.
  if (const char* chosen = std::getenv("PAL_REGISTRY_DIR"); chosen != nullptr && *chosen != '\0') return chosen;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::string(state) + "/jyvex-pal";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    // Without a usable HOME the password database decides, and /tmp serves a user who has no entry
    // there. `home` may then point into storage owned by getpwuid, so it is copied into the result
    // at once.
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : "/tmp";
  }
  return std::string(home) + "/.local/state/jyvex-pal";
}

// The process's connection, opened at first use; a test may point it elsewhere.
struct StoreSelection {
  tsa::Mutex mutex;
  // While set, this replaces the lookup in the environment.
  std::optional<std::string> directoryOverride TSA_GUARDED_BY(mutex);
  // Filled by the first successful open and kept until UseRegistryStore takes it out. Open keys
  // share ownership, so a replaced connection lives on until the last key using it is closed.
  std::shared_ptr<RegistryStore> store TSA_GUARDED_BY(mutex);
  // What reads see while there is no store.
  std::shared_ptr<RegistryStore> empty TSA_GUARDED_BY(mutex);
};

StoreSelection& Selection() {
  static StoreSelection* const selection = new StoreSelection;  // never destroyed: keys may close at exit
  return *selection;
}

// Connections a thread uses instead of the process's (test hook), innermost last.
thread_local std::vector<std::shared_ptr<RegistryStore>> t_threadStores;

// Without an override the environment is read again on each call, so a changed variable counts the
// next time a store has to be opened.
std::string SelectedDirectoryLocked(const StoreSelection& selection) TSA_REQUIRES(selection.mutex) {
  return selection.directoryOverride ? *selection.directoryOverride : DefaultStoreDirectory();
}

// Whether a call may create or change the store: only one that writes. Reading opens the store
// read-only; a missing or empty one reads as an empty registry and leaves no file or folder behind.
enum class StoreUse { Read, Write };

// Picks the connection for a call: the thread's innermost one if it has any, otherwise the
// process's. The process's store is opened under the mutex, so two threads making their first call
// together share one connection instead of opening two.
LSTATUS CurrentStore(StoreUse use, std::shared_ptr<RegistryStore>& store) {
  // The list is thread-local, so it is read without the lock. `use` plays no part here:
  // PushThreadRegistryConnection has already opened these with RegistryStore::Open.
  if (!t_threadStores.empty()) {
    store = t_threadStores.back();
    return ERROR_SUCCESS;
  }
  StoreSelection& selection = Selection();
  tsa::Lock lock(selection.mutex);
  if (!selection.store) {
    const std::string directory = SelectedDirectoryLocked(selection);
    const LSTATUS opened = use == StoreUse::Read ? RegistryStore::OpenForReading(directory, selection.store)
                                                 : RegistryStore::Open(directory, selection.store);
    if (opened == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND) && use == StoreUse::Read) {
      if (!selection.empty) {
        if (const LSTATUS made = RegistryStore::OpenEmpty(selection.empty); made != ERROR_SUCCESS) return made;
      }
      store = selection.empty;
      return ERROR_SUCCESS;
    }
    // Other failures go to the caller as they are, and so does "not found" when the call wanted to
    // write.
    if (opened != ERROR_SUCCESS) return opened;
  }
  store = selection.store;
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Key handles
// ---------------------------------------------------------------------------

struct OpenKey {
  // An id means something only in the store it came from, so the two travel together. Sharing
  // ownership also keeps the connection open for as long as the handle exists.
  std::shared_ptr<RegistryStore> store;
  KeyId id = 0;
  // The rights asked for when the key was opened, without the view bits; ResolveWithRights tests
  // later calls against them.
  REGSAM access = 0;
};

// Key handles end in binary 10: never a kernel object handle (those are multiples of four).
using KeyTable = SlotTable<OpenKey, 2>;

KeyTable& Keys() {
  static KeyTable* const table = new KeyTable;  // never destroyed: keys may close at exit
  return *table;
}

LSTATUS InsertKey(OpenKey key, PHKEY result) {
  const std::optional<std::uintptr_t> handle = Keys().Insert(std::move(key));
  // `*result` is written only on success; BeginKeyCall has already set it to null for the failing
  // case.
  if (!handle) return ERROR_NO_SYSTEM_RESOURCES;
  *result = reinterpret_cast<HKEY>(*handle);
  return ERROR_SUCCESS;
}

std::optional<RegistryRoot> PredefinedRoot(HKEY handle) noexcept {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  // The constant is sign-extended from 32 bits, so in a 64-bit process the roots start at
  // 0xFFFFFFFF80000000. A handle of 0xFFFFFFFF80000002 gives 2, the local machine root.
  const auto base = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(static_cast<LONG>(0x80000000u)));
  if (value < base || value - base > 6) return std::nullopt;
  switch (value - base) {
    case 0:
      return RegistryRoot::ClassesRoot;
    case 1:
      return RegistryRoot::CurrentUser;
    case 2:
      return RegistryRoot::LocalMachine;
    case 3:
      return RegistryRoot::Users;
    case 5:
      return RegistryRoot::CurrentConfig;
    default:  // performance data and dynamic data have no store here
      return std::nullopt;
  }
}

constexpr REGSAM kAllRights = KEY_ALL_ACCESS;

// The key behind a handle (a predefined root is fully accessible), or the error number. A key
// opened while there was no store is looked for in the store there is now, if any (always when
// writing).
LSTATUS Resolve(HKEY handle, StoreUse use, OpenKey& key) {
  // Roots have no entry in the key table and are looked up anew on each call. They therefore
  // follow a change of the selected store, while an opened key stays with the connection it was
  // opened on.
  if (const auto root = PredefinedRoot(handle)) {
    std::shared_ptr<RegistryStore> store;
    if (const LSTATUS status = CurrentStore(use, store); status != ERROR_SUCCESS) return status;
    key.id = store->RootKey(*root);
    key.store = std::move(store);
    key.access = kAllRights;
    return ERROR_SUCCESS;
  }
  auto found = Keys().Lookup(reinterpret_cast<std::uintptr_t>(handle));
  if (!found) return ERROR_INVALID_HANDLE;
  key = std::move(*found);
  if (key.store->IsEmptyStandIn()) {
    std::shared_ptr<RegistryStore> store;
    if (const LSTATUS status = CurrentStore(use, store); status != ERROR_SUCCESS) return status;
    if (!store->IsEmptyStandIn()) {
      key.id = store->SameFixedKey(*key.store, key.id);
      // Zero means that the real store has no counterpart for this key, which the caller sees as a
      // key deleted behind its handle.
      if (key.id == 0) return ERROR_KEY_DELETED;
      key.store = std::move(store);
    }
  }
  return ERROR_SUCCESS;
}

// Resolves the handle and checks that it was opened with `needed`.
LSTATUS ResolveWithRights(HKEY handle, StoreUse use, REGSAM needed, OpenKey& key) {
  if (const LSTATUS status = Resolve(handle, use, key); status != ERROR_SUCCESS) return status;
  // All the needed bits must be present, not just one of them. A handle opened with KEY_READ
  // (0x20019) fails a check for KEY_SET_VALUE (0x0002), because the two have no bit in common.
  return (key.access & needed) == needed ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}

LSTATUS ViewOf(REGSAM sam, RegistryView& view) noexcept {
  // KEY_WOW64_RES covers both view flags, 0x0100 for 64-bit and 0x0200 for 32-bit. Either alone
  // passes; both together (0x0300) ask for two views at once and are refused.
  if ((sam & KEY_WOW64_RES) == KEY_WOW64_RES) return ERROR_INVALID_PARAMETER;
  // This is a 64-bit process: its default view is the 64-bit one.
  view = (sam & KEY_WOW64_32KEY) != 0 ? RegistryView::Bits32 : RegistryView::Bits64;
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Text forms
// ---------------------------------------------------------------------------

// Names from A functions, made valid UTF-8 the way the code page conversion would.
std::string NameOf(LPCSTR name) {
  // A null name becomes the empty one, so the store cannot tell the two apart. Callers for which
  // null is an error must check before converting.
  if (name == nullptr) return {};
  return Utf16ToUtf8(Utf8ToUtf16(name));
}

std::string NameOf(LPCWSTR name) {
  return name != nullptr ? Utf16ToUtf8(name) : std::string();
}

// Copies a name with its terminator when `*capacity` (in characters, terminator included)
// allows it; `*capacity` becomes the length without terminator. Too small a buffer gives 234
// and leaves `*capacity` as it was.
template <class Char>
LSTATUS CopyNameText(std::basic_string_view<Char> name, Char* buffer, LPDWORD capacity) {
  // Works on a copy, so that a size reported for too small a buffer does not reach the caller. For
  // "abc", a capacity of 4 becomes 3, while a capacity of 3 gives 234 and stays 3.
  DWORD size = *capacity;
  if (!CopyOrReportSize(name, buffer, size)) return ERROR_MORE_DATA;
  *capacity = size;
  return ERROR_SUCCESS;
}

// Names are held as UTF-8, so the capacity counts bytes here but UTF-16 units in the overload
// below: "é" takes 2 here and 1 there, each plus the terminator.
LSTATUS CopyName(const std::string& name, LPSTR buffer, LPDWORD capacity) {
  return CopyNameText<char>(name, buffer, capacity);
}

LSTATUS CopyName(const std::string& name, LPWSTR buffer, LPDWORD capacity) {
  return CopyNameText<char16_t>(Utf8ToUtf16(name), buffer, capacity);
}

// Keys have no class here: an empty one.
template <class Char>
LSTATUS CopyEmptyClass(Char* buffer, LPDWORD capacity) {
  // Without a capacity the class is skipped, even if a buffer was given, since its size is
  // unknown.
  if (capacity == nullptr) return ERROR_SUCCESS;
  if (buffer == nullptr) {
    *capacity = 0;
    return ERROR_SUCCESS;
  }
  // Even an empty class needs room for its terminator, so a buffer with capacity 0 is too small.
  return CopyNameText<Char>({}, buffer, capacity);
}

void StoreFileTime(ULONGLONG time, PFILETIME out) noexcept {
  if (out == nullptr) return;
  // The cast keeps the low 32 bits: 0x01D9000012345678 is split into low 0x12345678 and high
  // 0x01D90000.
  out->dwLowDateTime = static_cast<DWORD>(time);
  out->dwHighDateTime = static_cast<DWORD>(time >> 32);
}

// The size protocol of value data: null data asks for the size, too small a buffer gives 234
// with the size needed and leaves the buffer alone.
LSTATUS CopyData(const std::vector<BYTE>& data, LPBYTE buffer, LPDWORD size) {
  // QueryValueBody and RegEnumValueA refuse a buffer that comes without a size, so here the caller
  // wants neither data nor size.
  if (size == nullptr) return ERROR_SUCCESS;
  const auto needed = static_cast<DWORD>(data.size());
  if (buffer != nullptr) {
    // With 10 bytes of data, a buffer of 4 gets 234 and a size of 10 with nothing copied; a buffer
    // of 16 gets the 10 bytes and a size of 10.
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  }
  *size = needed;
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Shared bodies of the A and W functions
// ---------------------------------------------------------------------------

// What opening and creating a key check first: the result slot (cleared), the view `sam` asks for
// and the parent handle.
LSTATUS BeginKeyCall(HKEY parent, StoreUse use, REGSAM sam, PHKEY result, RegistryView& view, OpenKey& key) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (const LSTATUS status = ViewOf(sam, view); status != ERROR_SUCCESS) return status;
  // The parent's rights are not tested here, because the two callers differ: CreateKeyBody passes
  // the right to create on to the store, and OpenKeyBody demands none.
  return Resolve(parent, use, key);
}

LSTATUS OpenKeyBody(HKEY parent, const std::string& path, REGSAM sam, PHKEY result) {
  RegistryView view{};
  OpenKey key;
  if (const LSTATUS status = BeginKeyCall(parent, StoreUse::Read, sam, result, view, key); status != ERROR_SUCCESS) {
    return status;
  }
  KeyId id = 0;
  if (const LSTATUS status = key.store->OpenKey(key.id, path, view, id); status != ERROR_SUCCESS) return status;
  // The view has done its work in the lookup above, so its bits are dropped: 0x20119 is kept as
  // 0x20019. The handle does not remember the view; each later call that takes one reads it from
  // its own `sam`.
  return InsertKey(OpenKey{std::move(key.store), id, sam & ~KEY_WOW64_RES}, result);
}

LSTATUS CreateKeyBody(HKEY parent, const std::string& path, REGSAM sam, PHKEY result, LPDWORD disposition) {
  RegistryView view{};
  OpenKey key;
  if (const LSTATUS status = BeginKeyCall(parent, StoreUse::Write, sam, result, view, key); status != ERROR_SUCCESS) {
    return status;
  }
  KeyId id = 0;
  bool created = false;
  // Passed to the store rather than demanded up front, because the path may already exist, and
  // opening an existing key creates nothing.
  const bool mayCreate = (key.access & KEY_CREATE_SUB_KEY) != 0;
  if (const LSTATUS status = key.store->CreateKey(key.id, path, view, mayCreate, id, created);
      status != ERROR_SUCCESS) {
    return status;
  }
  if (const LSTATUS status = InsertKey(OpenKey{std::move(key.store), id, sam & ~KEY_WOW64_RES}, result);
      status != ERROR_SUCCESS) {
    return status;
  }
  // Written last, so a failed call leaves the caller's disposition untouched.
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS DeleteKeyBody(HKEY parent, LPCSTR path, REGSAM sam) {
  // Checked before NameOf, which would turn null into an empty path.
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  RegistryView view{};
  if (const LSTATUS status = ViewOf(sam, view); status != ERROR_SUCCESS) return status;
  OpenKey key;
  // A missing store has nothing to delete.
  if (const LSTATUS status = Resolve(parent, StoreUse::Read, key); status != ERROR_SUCCESS) return status;
  return key.store->DeleteKey(key.id, NameOf(path), view, RegistryStore::DeleteScope::Key);
}

// Shared by the A and W queries, which differ only in `ansi`. A null `data` with a `size` asks for
// the size, and both null just tests that the value exists or fetches its type.
LSTATUS QueryValueBody(HKEY handle, const std::string& name, bool ansi, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey key;
  if (const LSTATUS status = ResolveWithRights(handle, StoreUse::Read, KEY_QUERY_VALUE, key);
      status != ERROR_SUCCESS) {
    return status;
  }
  RegistryValue value;
  if (const LSTATUS status = key.store->GetValue(key.id, name, value); status != ERROR_SUCCESS) return status;
  // Set before the copy, so a caller whose buffer is too small still learns the type.
  if (type != nullptr) *type = value.type;
  // The conversion comes before the size check, so the size reported is that of the form the
  // caller receives, not of the stored one.
  return CopyData(ansi ? AnsiFormOfData(value.type, value.data) : value.data, data, size);
}

LSTATUS SetValueBody(HKEY handle, const std::string& name, DWORD type, const BYTE* data, DWORD size, bool ansi) {
  // Null data is fine with a size of 0 and stores an empty value.
  if (data == nullptr && size != 0) return ERROR_NOACCESS;
  OpenKey key;
  if (const LSTATUS status = ResolveWithRights(handle, StoreUse::Write, KEY_SET_VALUE, key); status != ERROR_SUCCESS) {
    return status;
  }
  const std::span<const BYTE> given(data, data != nullptr ? size : 0);
  // Data from A functions is brought into the stored form first, so a value set through A can be
  // read through W and the other way round.
  if (ansi) return key.store->SetValue(key.id, name, type, StoredFormOfAnsiData(type, given));
  return key.store->SetValue(key.id, name, type, given);
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  // The name conversion allocates, so it runs inside the guarded call together with the rest of
  // the work.
  return GuardedStatus([&] { return OpenKeyBody(hKey, NameOf(lpSubKey), samDesired, phkResult); });
}

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  return GuardedStatus([&] { return OpenKeyBody(hKey, NameOf(lpSubKey), samDesired, phkResult); });
}

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  // Unlike opening, where a null subkey turns into an empty path, creating requires one. The
  // unnamed parameters (class, options and security attributes among them) are ignored.
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  // A test can make this call fail here, before the store is touched; the thread's last error then
  // becomes the status.
  if (InjectedFailure("RegCreateKeyExA")) return static_cast<LSTATUS>(GetLastError());
  return GuardedStatus([&] { return CreateKeyBody(hKey, NameOf(lpSubKey), samDesired, phkResult, lpdwDisposition); });
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  return GuardedStatus([&] { return CreateKeyBody(hKey, NameOf(lpSubKey), samDesired, phkResult, lpdwDisposition); });
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  // A root has no table entry to remove, so closing it succeeds, however often it is done, and
  // leaves it usable.
  if (PredefinedRoot(hKey)) return ERROR_SUCCESS;
  return GuardedStatus([&] {
    // Removing the entry also gives up its share of the store. If UseRegistryStore has replaced
    // that connection meanwhile, closing the last key on it closes the connection.
    return Keys().Remove(reinterpret_cast<std::uintptr_t>(hKey)) ? ERROR_SUCCESS
                                                                  : static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  });
}

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  // With no view flags, ViewOf chooses the 64-bit view; RegDeleteKeyExA lets the caller choose.
  return GuardedStatus([&] { return DeleteKeyBody(hKey, lpSubKey, 0); });
}

LSTATUS WINAPI RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD) {
  return GuardedStatus([&] { return DeleteKeyBody(hKey, lpSubKey, samDesired); });
}

LSTATUS WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  return GuardedStatus([&]() -> LSTATUS {
    OpenKey key;
    if (const LSTATUS status = Resolve(hKey, StoreUse::Read, key); status != ERROR_SUCCESS) return status;
    // A null subkey asks for the contents of the key itself and names the scope accordingly; any
    // other subkey, even an empty string, goes with the tree scope. There is no `sam` here, so the
    // view is fixed.
    return key.store->DeleteKey(key.id, lpSubKey != nullptr ? NameOf(lpSubKey) : std::string(), RegistryView::Bits64,
                                lpSubKey != nullptr ? RegistryStore::DeleteScope::Tree
                                                    : RegistryStore::DeleteScope::Contents);
  });
}

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  return GuardedStatus([&] {
    OpenKey key;
    // The two arguments answer different questions: Read keeps a missing store from being created
    // just to delete from it, while KEY_SET_VALUE is the right the handle must have.
    if (const LSTATUS status = ResolveWithRights(hKey, StoreUse::Read, KEY_SET_VALUE, key); status != ERROR_SUCCESS) {
      return status;
    }
    return key.store->DeleteValue(key.id, NameOf(lpValueName));
  });
}

// The pointer types of `name` and `className` select the char or UTF-16 copy routines, so one body
// serves both forms. No position is kept between calls: the index goes to the store as given.
static LSTATUS EnumKeyBody(HKEY handle, DWORD index, auto* name, LPDWORD nameCapacity, auto* className,
                    LPDWORD classCapacity, PFILETIME lastWriteTime) {
  if (name == nullptr || nameCapacity == nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey key;
  if (const LSTATUS status = ResolveWithRights(handle, StoreUse::Read, KEY_ENUMERATE_SUB_KEYS, key);
      status != ERROR_SUCCESS) {
    return status;
  }
  std::string found;
  ULONGLONG written = 0;
  // The time is requested from the store only if the caller wants it.
  if (const LSTATUS status = key.store->EnumKey(key.id, index, found, lastWriteTime != nullptr ? &written : nullptr);
      status != ERROR_SUCCESS) {
    return status;
  }
  // The name is copied first, so a buffer too small for it leaves the time and the class untouched
  // and the caller can repeat the same index.
  if (const LSTATUS status = CopyName(found, name, nameCapacity); status != ERROR_SUCCESS) return status;
  StoreFileTime(written, lastWriteTime);
  return CopyEmptyClass(className, classCapacity);
}

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                             LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return GuardedStatus(
      [&] { return EnumKeyBody(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime); });
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                             LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return GuardedStatus(
      [&] { return EnumKeyBody(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime); });
}

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpValueName == nullptr || lpcchValueName == nullptr || (lpData != nullptr && lpcbData == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  return GuardedStatus([&] {
    OpenKey key;
    if (const LSTATUS status = ResolveWithRights(hKey, StoreUse::Read, KEY_QUERY_VALUE, key);
        status != ERROR_SUCCESS) {
      return status;
    }
    RegistryValue value;
    if (const LSTATUS status = key.store->EnumValue(key.id, dwIndex, value); status != ERROR_SUCCESS) return status;
    // Comes before the type and the data, which stay untouched if the name does not fit.
    if (const LSTATUS status = CopyName(value.name, lpValueName, lpcchValueName); status != ERROR_SUCCESS) {
      return status;
    }
    if (lpType != nullptr) *lpType = value.type;
    // The name has been delivered by now, even if the data does not fit. For a value named "Path",
    // a name capacity of 16 has become 4, so a caller that retries with a larger data buffer must
    // first set it back to at least 5.
    return CopyData(AnsiFormOfData(value.type, value.data), lpData, lpcbData);
  });
}

LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                                LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                PFILETIME lpftLastWriteTime) {
  return GuardedStatus([&] {
    OpenKey key;
    if (const LSTATUS status = ResolveWithRights(hKey, StoreUse::Read, KEY_QUERY_VALUE, key);
        status != ERROR_SUCCESS) {
      return status;
    }
    RegistryKeyInfo info;
    if (const LSTATUS status = key.store->QueryInfo(key.id, info); status != ERROR_SUCCESS) return status;
    // The only step after the query that can fail, so it comes before the counts: they are written
    // either all or not at all.
    if (const LSTATUS status = CopyEmptyClass(lpClass, lpcchClass); status != ERROR_SUCCESS) return status;
    if (lpcSubKeys != nullptr) *lpcSubKeys = info.subKeys;
    if (lpcbMaxSubKeyLen != nullptr) *lpcbMaxSubKeyLen = info.maxSubKeyNameBytes;
    if (lpcbMaxClassLen != nullptr) *lpcbMaxClassLen = 0;
    if (lpcValues != nullptr) *lpcValues = info.values;
    if (lpcbMaxValueNameLen != nullptr) *lpcbMaxValueNameLen = info.maxValueNameBytes;
    // The longest data in its A form, to match what RegQueryValueExA and RegEnumValueA return; the
    // stored form can differ in length.
    if (lpcbMaxValueLen != nullptr) *lpcbMaxValueLen = info.maxAnsiDataBytes;
    if (lpcbSecurityDescriptor != nullptr) *lpcbSecurityDescriptor = 0;
    StoreFileTime(info.lastWriteTime, lpftLastWriteTime);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  return GuardedStatus([&] { return QueryValueBody(hKey, NameOf(lpValueName), true, lpType, lpData, lpcbData); });
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  return GuardedStatus([&] { return QueryValueBody(hKey, NameOf(lpValueName), false, lpType, lpData, lpcbData); });
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  return GuardedStatus([&] { return SetValueBody(hKey, NameOf(lpValueName), dwType, lpData, cbData, true); });
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  return GuardedStatus([&] { return SetValueBody(hKey, NameOf(lpValueName), dwType, lpData, cbData, false); });
}

// ---------------------------------------------------------------------------
// Test hooks
// ---------------------------------------------------------------------------

namespace pal::detail::seam {

void UseRegistryStore(std::string_view directory) {
  // Locals are destroyed in reverse order, so `previous` must be declared before `lock`. The other
  // way round, closing the old store would run under the mutex and hold up other threads.
  std::shared_ptr<RegistryStore> previous;  // closed outside the lock
  StoreSelection& selection = Selection();
  tsa::Lock lock(selection.mutex);
  // An empty directory removes the override and returns the choice to the environment.
  selection.directoryOverride = directory.empty() ? std::nullopt : std::optional<std::string>(directory);
  // Leaves `store` null, so the next call that needs the process's connection opens the newly
  // selected directory. Connections pushed by a thread are not affected.
  previous = std::move(selection.store);
}

std::string RegistryStoreDirectory() {
  StoreSelection& selection = Selection();
  tsa::Lock lock(selection.mutex);
  // Names the directory without opening it, so there need not be a store in it.
  return SelectedDirectoryLocked(selection);
}

std::string RegistryStoreOverride() {
  StoreSelection& selection = Selection();
  tsa::Lock lock(selection.mutex);
  // Returns an empty string when there is no override, which UseRegistryStore takes to mean the
  // same.
  return selection.directoryOverride.value_or(std::string());
}

void CloseRegistryStore() {
  // Selecting the same override again drops the connection but keeps the choice of directory. The
  // inner call has released the mutex by the time the outer one takes it.
  UseRegistryStore(RegistryStoreOverride());
}

LSTATUS PushThreadRegistryConnection() {
  return GuardedStatus([] {
    std::shared_ptr<RegistryStore> store;
    // Opens a connection of its own to the directory the process uses, even if the process already
    // has one. It uses Open and not OpenForReading, as a writing call would.
    if (const LSTATUS status = RegistryStore::Open(RegistryStoreDirectory(), store); status != ERROR_SUCCESS) {
      return status;
    }
    // Reached only after a successful open, so a failed push must not be matched by a pop.
    t_threadStores.push_back(std::move(store));
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
}

void PopThreadRegistryConnection() {
  // A pop without a push does nothing. Keys opened through the connection hold their own share and
  // keep working after it.
  if (!t_threadStores.empty()) t_threadStores.pop_back();
}

}  // namespace pal::detail::seam

// The registry's persistent store: one SQLite database per directory, shared by every process
// that opens it. Only the registry sources include this.
#pragma once

#include <pal/windows.h>

#include <thread_safety/thread_safety.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pal::detail {

using KeyId = std::int64_t;

// The predefined roots the store keeps a tree for, in the order of their handle values.
enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig, Count };

struct RegistryValue {
  std::string name;  // UTF-8, spelling as first written
  DWORD type = REG_NONE;
  std::vector<BYTE> data;  // as the W functions see it (strings are UTF-16)
};

struct RegistryKeyInfo {
  DWORD subKeys = 0;
  DWORD maxSubKeyNameBytes = 0;  // UTF-8, without terminator
  DWORD values = 0;
  DWORD maxValueNameBytes = 0;  // UTF-8, without terminator
  DWORD maxDataBytes = 0;       // the W form
  DWORD maxAnsiDataBytes = 0;   // the A form (strings as UTF-8)
  ULONGLONG lastWriteTime = 0;
};

// Which tree a path walks in: the 32-bit view sees HKLM\SOFTWARE\WOW6432Node as HKLM\SOFTWARE.
enum class RegistryView { Bits64, Bits32 };

// One connection. Calls are serialised per connection; every change is one transaction, and a
// key's existence is checked inside the transaction that uses it (deleted: ERROR_KEY_DELETED).
class RegistryStore {
 public:
  // Opens (creating if needed) the store in `directory`. Returns the error number on failure.
  static LSTATUS Open(const std::string& directory, std::shared_ptr<RegistryStore>& store);
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  const std::string& Directory() const noexcept { return directory_; }
  KeyId RootKey(RegistryRoot root) const noexcept { return roots_[static_cast<std::size_t>(root)]; }

  // `path` is relative to `start`, components separated by backslashes (UTF-8).
  LSTATUS OpenKey(KeyId start, std::string_view path, RegistryView view, KeyId& key);
  // Creates missing components (only when `mayCreate`; otherwise 5). `created` tells whether the
  // last component was new.
  LSTATUS CreateKey(KeyId start, std::string_view path, RegistryView view, bool mayCreate, KeyId& key, bool& created);
  // Deletes the key at `path` (empty: `start` itself) when it has no subkeys.
  LSTATUS DeleteKey(KeyId start, std::string_view path, RegistryView view);

  LSTATUS SetValue(KeyId key, std::string_view name, DWORD type, std::span<const BYTE> data);
  LSTATUS GetValue(KeyId key, std::string_view name, RegistryValue& value);
  LSTATUS DeleteValue(KeyId key, std::string_view name);
  // Subkeys in case-insensitive name order; values in the order they were first set.
  LSTATUS EnumKey(KeyId key, DWORD index, std::string& name, ULONGLONG& lastWriteTime);
  LSTATUS EnumValue(KeyId key, DWORD index, RegistryValue& value);
  LSTATUS QueryInfo(KeyId key, RegistryKeyInfo& info);

 private:
  class Statement;
  class Transaction;

  explicit RegistryStore(std::string directory) : directory_(std::move(directory)) {}
  void Initialise();
  void RequireKey(KeyId key);
  KeyId FindChild(KeyId parent, std::string_view name);
  KeyId InsertChild(KeyId parent, std::string_view name);
  void Touch(KeyId key);
  KeyId Redirect(KeyId key, RegistryView view) const noexcept;
  template <class F>
  LSTATUS Run(F&& body) noexcept;

  // Where the last enumeration of a key's subkeys or values stopped, so that asking for the next
  // index continues from there instead of counting from the start. Valid only while the store
  // has not changed since.
  struct EnumCursor {
    std::int64_t dataVersion = 0;   // changes committed by other connections
    std::int64_t ownChanges = 0;    // rows changed through this one
    DWORD index = 0;
    std::string name;               // subkeys: the name returned at `index`
    std::int64_t seq = 0;           // values: the order number returned at `index`
  };
  static constexpr std::size_t kMaxCursors = 64;

  std::pair<std::int64_t, std::int64_t> ChangeCounts();
  // The cursor of `key` when it stands at index - 1 of an unchanged store.
  const EnumCursor* CursorBefore(std::unordered_map<KeyId, EnumCursor>& cursors, KeyId key, DWORD index,
                                 std::pair<std::int64_t, std::int64_t> counts) const;
  EnumCursor& CursorOf(std::unordered_map<KeyId, EnumCursor>& cursors, KeyId key);

  std::string directory_;
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
  std::unordered_map<KeyId, EnumCursor> keyCursors_;
  std::unordered_map<KeyId, EnumCursor> valueCursors_;
  tsa::Mutex mutex_;
  std::array<KeyId, static_cast<std::size_t>(RegistryRoot::Count)> roots_{};
  KeyId software_ = 0;
  KeyId wow6432Node_ = 0;
};

// The A form of stored data: strings (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) become UTF-8.
std::vector<BYTE> AnsiFormOfData(DWORD type, std::span<const BYTE> data);
// The stored form of data given to an A function: strings become UTF-16.
std::vector<BYTE> StoredFormOfAnsiData(DWORD type, std::span<const BYTE> data);
bool IsStringType(DWORD type) noexcept;

}  // namespace pal::detail

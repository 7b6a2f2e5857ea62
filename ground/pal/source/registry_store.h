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
  // Opens the store in `directory` for reading: its file read-only, nothing created or changed
  // until the store's first change, which connects again for writing. ERROR_FILE_NOT_FOUND when
  // there is no store yet (no file, an empty one, or one without the store's tables).
  static LSTATUS OpenForReading(const std::string& directory, std::shared_ptr<RegistryStore>& store);
  // An empty registry held in memory: what reads see while no store exists, so that reading
  // creates nothing. Its keys are the predefined roots and HKLM\SOFTWARE with its WOW6432Node.
  static LSTATUS OpenEmpty(std::shared_ptr<RegistryStore>& store);
  bool IsEmptyStandIn() const noexcept { return standIn_; }
  // The id here of a key that every store holds (see OpenEmpty), given its id in `other`; 0 for
  // any other key.
  KeyId SameFixedKey(const RegistryStore& other, KeyId key) const noexcept;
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
  // What a delete takes: the key when it has no subkeys, the key with everything below it, or
  // only its values and subkeys.
  enum class DeleteScope { Key, Tree, Contents };
  // Deletes the key at `path` (empty: `start` itself).
  LSTATUS DeleteKey(KeyId start, std::string_view path, RegistryView view, DeleteScope scope);

  LSTATUS SetValue(KeyId key, std::string_view name, DWORD type, std::span<const BYTE> data);
  LSTATUS GetValue(KeyId key, std::string_view name, RegistryValue& value);
  LSTATUS DeleteValue(KeyId key, std::string_view name);
  // Subkeys in case-insensitive name order; values in the order they were first set. A subkey's
  // last write time is read only when asked for (null: not wanted).
  LSTATUS EnumKey(KeyId key, DWORD index, std::string& name, ULONGLONG* lastWriteTime);
  LSTATUS EnumValue(KeyId key, DWORD index, RegistryValue& value);
  LSTATUS QueryInfo(KeyId key, RegistryKeyInfo& info);

 private:
  class Statement;
  class Transaction;

  RegistryStore(std::string directory, bool standIn) : directory_(std::move(directory)), standIn_(standIn) {}
  // Opens the connection (the stand-in's in memory, else to the store's file) and sets the store
  // up; only a writing connection creates anything.
  LSTATUS Connect(bool write) TSA_EXCLUDES(mutex_);
  void OpenFile(bool write) TSA_REQUIRES(mutex_);
  void Initialise() TSA_REQUIRES(mutex_);
  // Before the first change of a store opened for reading.
  void RequireWritable() TSA_REQUIRES(mutex_);
  void Commit(Transaction& transaction) TSA_REQUIRES(mutex_);
  void RequireKey(KeyId key) TSA_REQUIRES(mutex_);
  KeyId FindChild(KeyId parent, std::string_view name) TSA_REQUIRES(mutex_);
  KeyId InsertChild(KeyId parent, std::string_view name) TSA_REQUIRES(mutex_);
  void Touch(KeyId key) TSA_REQUIRES(mutex_);
  KeyId Redirect(KeyId key, RegistryView view) const noexcept;
  // Runs `body` holding the connection's lock (a lambda says so: [&]() TSA_REQUIRES(mutex_)) and
  // answers its failure as an error number.
  template <class F>
  LSTATUS Run(F&& body) noexcept TSA_EXCLUDES(mutex_);

  // Rows of one key's enumeration read ahead by one query, answered from memory while the store
  // is unchanged: what any connection committed and what this one changed.
  //
  // Every commit, by any connection of any process, rewrites the header of the shared-memory
  // index of the write-ahead log; an unchanged header means nothing was committed. Reading it
  // costs no lock and no system call, where asking SQLite (data_version) costs a read transaction.
  using CommitMark = std::array<unsigned char, 48>;
  struct ChangeCounts {
    bool marked = false;  // `mark` was read (else only the data version tells)
    CommitMark mark{};
    std::int64_t dataVersion = 0;
    std::int64_t ownChanges = 0;
  };
  struct KeyRow {
    std::string name;
    ULONGLONG written = 0;
  };
  struct ValueRow {
    RegistryValue value;
    std::int64_t seq = 0;
  };
  template <class Row>
  struct EnumBatch {
    ChangeCounts counts;
    DWORD first = 0;          // the index of rows.front()
    bool reachesEnd = false;  // nothing follows the last row
    bool complete = true;     // the rows hold every column (else a key's name without its time)
    std::vector<Row> rows;
  };
  template <class Row>
  using EnumBatches = std::unordered_map<KeyId, EnumBatch<Row>>;
  static constexpr std::size_t kMaxBatches = 64;

  // The commit mark as it is now; false when it cannot be read whole.
  bool ReadCommitMark(CommitMark& mark) TSA_REQUIRES(mutex_);
  // Called before the transaction that reads a batch: the mark, then (inside the transaction,
  // after its first read) the counts of the snapshot.
  ChangeCounts CountsBefore() TSA_REQUIRES(mutex_);
  void CountSnapshot(ChangeCounts& counts) TSA_REQUIRES(mutex_);
  // Whether nothing changed since `counts` were taken for a batch.
  bool Unchanged(const ChangeCounts& counts) TSA_REQUIRES(mutex_);
  // The row at `index` of the key's enumeration, from the key's batch while that holds it (with
  // every column when `complete`) and the store is unchanged, else from a batch read now.
  // `read(before, from, count, complete, rows)` fills `rows` with up to `count` rows from index
  // `from` on, `before` being the row at `from - 1` when known (else null); it returns whether the
  // key has no rows after them.
  template <class Row, class Read>
  const Row& EnumRow(EnumBatches<Row>& batches, KeyId key, DWORD index, bool complete, Read&& read)
      TSA_REQUIRES(mutex_);

  std::string directory_;
  bool standIn_;
  // The connection is opened without SQLite's own locks (SQLITE_OPEN_NOMUTEX): every use of it,
  // its statements and what is read ahead through it holds mutex_.
  tsa::Mutex mutex_;
  sqlite3* db_ TSA_GUARDED_BY(mutex_) = nullptr;
  bool writable_ TSA_GUARDED_BY(mutex_) = false;
  std::unordered_map<const char*, sqlite3_stmt*> statements_ TSA_GUARDED_BY(mutex_);
  EnumBatches<KeyRow> keyBatches_ TSA_GUARDED_BY(mutex_);
  EnumBatches<ValueRow> valueBatches_ TSA_GUARDED_BY(mutex_);
  const volatile unsigned char* walIndex_ TSA_GUARDED_BY(mutex_) = nullptr;  // mapped by SQLite; null until found
  // Set while the store is opened, before anyone else can reach it, and never changed after.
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

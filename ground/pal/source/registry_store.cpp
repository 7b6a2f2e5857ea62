#include "registry_store.h"

#include "ascii.h"
#include "internal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

namespace pal::detail {

namespace {

// Waiting this long for another process's transaction is better than failing a call.
constexpr int kBusyTimeoutMs = 30000;
// A key name's component (Windows limit), in UTF-8 bytes here.
constexpr std::size_t kMaxKeyNameBytes = 255 * 3;
constexpr std::string_view kWow6432Node = "WOW6432Node";

constexpr std::string_view kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                           "HKEY_CURRENT_CONFIG"};
static_assert(std::size(kRootNames) == static_cast<std::size_t>(RegistryRoot::Count));

// Internal failure carrying the error number the API returns.
struct StoreError {
  LSTATUS code;
};

[[noreturn]] void Fail(DWORD code) {
  throw StoreError{static_cast<LSTATUS>(code)};
}

DWORD ErrorOfSqlite(int result) noexcept {
  switch (result & 0xFF) {
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
      return ERROR_CANTOPEN;
    case SQLITE_IOERR:
      return ERROR_CANTWRITE;
    default:
      return ERROR_BADDB;
  }
}

void Check(int result) {
  if (result != SQLITE_OK) Fail(ErrorOfSqlite(result));
}

ULONGLONG Now() noexcept {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

// Splits a key path; empty components (a leading or doubled backslash) make the path invalid,
// a single trailing backslash is allowed.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  while (!path.empty()) {
    const std::size_t slash = path.find('\\');
    const std::string_view part = path.substr(0, slash);
    if (part.empty()) Fail(ERROR_BAD_PATHNAME);
    if (part.size() > kMaxKeyNameBytes) Fail(ERROR_INVALID_PARAMETER);
    parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
    if (path.empty()) Fail(ERROR_BAD_PATHNAME);
  }
  return parts;
}

}  // namespace

// ---------------------------------------------------------------------------
// SQLite plumbing
// ---------------------------------------------------------------------------

// A statement of the connection's cache: each text (a literal, known by its address) is
// prepared once and reset after every use. A text already in use is prepared afresh.
class RegistryStore::Statement {
 public:
  Statement(RegistryStore& store, const char* sql) TSA_REQUIRES(store.mutex_)
      : cached_(store.statements_.try_emplace(sql, nullptr).first->second) {
    if (cached_ != nullptr) {
      statement_ = std::exchange(cached_, nullptr);
    } else {
      Check(sqlite3_prepare_v3(store.db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr));
    }
  }
  ~Statement() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    if (cached_ == nullptr) {
      cached_ = statement_;
    } else {
      sqlite3_finalize(statement_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value) {
    Check(sqlite3_bind_int64(statement_, index, value));
    return *this;
  }
  Statement& Bind(int index, std::string_view text) {
    Check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
  }
  Statement& Bind(int index, std::span<const BYTE> blob) {
    // A zero-length blob must not bind as NULL.
    static constexpr BYTE kEmpty = 0;
    Check(sqlite3_bind_blob64(statement_, index, blob.empty() ? &kEmpty : blob.data(), blob.size(), SQLITE_TRANSIENT));
    return *this;
  }

  // True while a row is available.
  bool Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    Fail(ErrorOfSqlite(result));
  }
  void Run() {
    while (Step()) {
    }
  }

  std::int64_t Int(int column) const noexcept { return sqlite3_column_int64(statement_, column); }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                           : std::string();
  }
  std::vector<BYTE> Blob(int column) const {
    const auto* data = static_cast<const BYTE*>(sqlite3_column_blob(statement_, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
    return data != nullptr ? std::vector<BYTE>(data, data + size) : std::vector<BYTE>();
  }

 private:
  // The cache's entry (map nodes stay where they are).
  sqlite3_stmt*& cached_;
  sqlite3_stmt* statement_ = nullptr;
};

// Reads take a deferred transaction, changes an immediate one, so two writers never deadlock
// on upgrading a read lock. Rolls back unless committed.
class RegistryStore::Transaction {
 public:
  Transaction(RegistryStore& store, bool write) TSA_REQUIRES(store.mutex_) : store_(store) {
    if (write) store.RequireWritable();
    Statement(store_, write ? "BEGIN IMMEDIATE" : "BEGIN").Run();
  }
  // Left to the analysis: destructors are not checked, and the transaction lives within the lock.
  ~Transaction() {
    if (done_) return;
    try {
      Statement(store_, "ROLLBACK").Run();
    } catch (...) {
      // Nothing was committed; the connection rolls back when it next begins or closes.
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Committed() noexcept { done_ = true; }

 private:
  RegistryStore& store_;
  bool done_ = false;
};

void RegistryStore::Commit(Transaction& transaction) {
  Statement(*this, "COMMIT").Run();
  transaction.Committed();
}

template <class F>
LSTATUS RegistryStore::Run(F&& body) noexcept {
  try {
    tsa::Lock lock(mutex_);
    body();
    return ERROR_SUCCESS;
  } catch (const StoreError& error) {
    return error.code;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_BADDB;
  }
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

namespace {

std::string StoreFile(const std::string& directory) { return directory + "/registry.db"; }

}  // namespace

LSTATUS RegistryStore::Open(const std::string& directory, std::shared_ptr<RegistryStore>& store) {
  try {
    if (MakePrivateDirectories(directory) != ERROR_SUCCESS) return ERROR_CANTOPEN;
    std::shared_ptr<RegistryStore> opened(new RegistryStore(directory, false));
    const LSTATUS initialised = opened->Connect(true);
    if (initialised != ERROR_SUCCESS) return initialised;
    store = std::move(opened);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

LSTATUS RegistryStore::OpenForReading(const std::string& directory, std::shared_ptr<RegistryStore>& store) {
  try {
    std::shared_ptr<RegistryStore> opened(new RegistryStore(directory, false));
    const LSTATUS initialised = opened->Connect(false);
    if (initialised != ERROR_SUCCESS) return initialised;
    store = std::move(opened);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

LSTATUS RegistryStore::OpenEmpty(std::shared_ptr<RegistryStore>& store) {
  try {
    std::shared_ptr<RegistryStore> opened(new RegistryStore(std::string(), true));
    const LSTATUS initialised = opened->Connect(true);
    if (initialised != ERROR_SUCCESS) return initialised;
    store = std::move(opened);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

KeyId RegistryStore::SameFixedKey(const RegistryStore& other, KeyId key) const noexcept {
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    if (other.roots_[i] == key) return roots_[i];
  }
  if (key == other.software_) return software_;
  if (key == other.wow6432Node_) return wow6432Node_;
  return 0;
}

RegistryStore::~RegistryStore() {
  for (const auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close_v2(db_);
}

LSTATUS RegistryStore::Connect(bool write) {
  return Run([&]() TSA_REQUIRES(mutex_) {
    writable_ = write;
    if (standIn_) {
      Check(sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr));
    } else {
      OpenFile(write);
    }
    Initialise();
  });
}

// The store's name may hold anything another user of the folder put there: only a regular file
// is a store, never one reached through a link, and writing takes it only when it has no other
// name. Its mode is set through the descriptor, so no other file's can change.
void RegistryStore::OpenFile(bool write) {
  const std::string file = StoreFile(directory_);
  const int access = write ? O_RDWR | O_CREAT : O_RDONLY;
  const FileDescriptor own(::open(file.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (own.get() < 0) Fail(errno == ENOENT && !write ? ERROR_FILE_NOT_FOUND : ERROR_CANTOPEN);
  struct stat opened {};
  if (::fstat(own.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) Fail(ERROR_CANTOPEN);
  if (write) {
    if (opened.st_nlink != 1) Fail(ERROR_CANTOPEN);
    // Fails for another user's store, which keeps its mode as it did before.
    if ((opened.st_mode & 07777) != 0600) static_cast<void>(::fchmod(own.get(), 0600));
  } else if (opened.st_size == 0) {
    // An empty file reads as no store: only a change makes it one.
    Fail(ERROR_FILE_NOT_FOUND);
  }
  // SQLite writes the files beside the store by name, even for reading (the shared-memory index),
  // and sets the mode of an empty one: any that stands there must be a plain file with no other
  // name, or another file would be written or have its mode changed.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    struct stat beside {};
    if (::lstat((file + suffix).c_str(), &beside) == 0 && (!S_ISREG(beside.st_mode) || beside.st_nlink != 1)) {
      Fail(ERROR_CANTOPEN);
    }
  }
  const int flags = (write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
  Check(sqlite3_open_v2(file.c_str(), &db_, flags, nullptr));
  // SQLite opens by name, following links: what it opened must be the file checked above.
  const char* used = sqlite3_db_filename(db_, "main");
  struct stat status {};
  if (used == nullptr || ::stat(used, &status) != 0 || status.st_dev != opened.st_dev ||
      status.st_ino != opened.st_ino) {
    Fail(ERROR_CANTOPEN);
  }
}

void RegistryStore::Initialise() {
  Check(sqlite3_busy_timeout(db_, kBusyTimeoutMs));
  // A walk over a large key in name order looks up each row in the table: with the pages held
  // (16 MiB at most) that stays off the file.
  Check(sqlite3_exec(db_, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr));
  if (!writable_) {
    Transaction transaction(*this, false);
    // A store being made has no tables until its maker commits: nothing to read yet.
    if (!Statement(*this, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'keys'").Step()) {
      Fail(ERROR_FILE_NOT_FOUND);
    }
    for (std::size_t i = 0; i < std::size(kRootNames); ++i) roots_[i] = FindChild(0, kRootNames[i]);
    software_ = FindChild(RootKey(RegistryRoot::LocalMachine), "SOFTWARE");
    wow6432Node_ = software_ != 0 ? FindChild(software_, kWow6432Node) : 0;
    if (std::find(roots_.begin(), roots_.end(), 0) != roots_.end() || wow6432Node_ == 0) Fail(ERROR_BADDB);
    return;
  }
  Check(sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr));
  Check(sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr));
  Transaction transaction(*this, true);
  // AUTOINCREMENT keeps ids of deleted keys from coming back, so a stale handle never sees
  // another key. NOCASE folds ASCII letters only, as registry names compare.
  Check(sqlite3_exec(db_,
                     "CREATE TABLE IF NOT EXISTS keys ("
                     " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                     " parent INTEGER NOT NULL,"
                     " name TEXT NOT NULL COLLATE NOCASE,"
                     " written INTEGER NOT NULL,"
                     " UNIQUE (parent, name));"
                     "CREATE TABLE IF NOT EXISTS vals ("
                     " key INTEGER NOT NULL,"
                     " name TEXT NOT NULL COLLATE NOCASE,"
                     " seq INTEGER NOT NULL,"
                     " type INTEGER NOT NULL,"
                     " data BLOB NOT NULL,"
                     " PRIMARY KEY (key, name));"
                     "CREATE INDEX IF NOT EXISTS vals_order ON vals (key, seq);",
                     nullptr, nullptr, nullptr));
  for (std::size_t i = 0; i < std::size(kRootNames); ++i) {
    KeyId root = FindChild(0, kRootNames[i]);
    if (root == 0) root = InsertChild(0, kRootNames[i]);
    roots_[i] = root;
  }
  const KeyId machine = RootKey(RegistryRoot::LocalMachine);
  software_ = FindChild(machine, "SOFTWARE");
  if (software_ == 0) software_ = InsertChild(machine, "SOFTWARE");
  wow6432Node_ = FindChild(software_, kWow6432Node);
  if (wow6432Node_ == 0) wow6432Node_ = InsertChild(software_, kWow6432Node);
  Commit(transaction);
}

void RegistryStore::RequireWritable() {
  if (writable_) return;
  // A connection that writes takes the reading one's place. It must be to the same store: the
  // keys every store holds, which handles already name, are where they were.
  RegistryStore writer(directory_, false);
  if (const LSTATUS connected = writer.Connect(true); connected != ERROR_SUCCESS) Fail(static_cast<DWORD>(connected));
  if (writer.roots_ != roots_ || writer.software_ != software_ || writer.wow6432Node_ != wow6432Node_) {
    Fail(ERROR_BADDB);
  }
  tsa::Lock lock(writer.mutex_);
  for (const auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_ = std::exchange(writer.statements_, {});
  sqlite3_close_v2(db_);
  db_ = std::exchange(writer.db_, nullptr);
  keyBatches_.clear();
  valueBatches_.clear();
  walIndex_ = nullptr;
  writable_ = true;
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

void RegistryStore::RequireKey(KeyId key) {
  Statement statement(*this, "SELECT 1 FROM keys WHERE id = ?1");
  if (!statement.Bind(1, key).Step()) Fail(ERROR_KEY_DELETED);
}

KeyId RegistryStore::FindChild(KeyId parent, std::string_view name) {
  Statement statement(*this, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
  return statement.Bind(1, parent).Bind(2, name).Step() ? statement.Int(0) : 0;
}

KeyId RegistryStore::InsertChild(KeyId parent, std::string_view name) {
  const ULONGLONG now = Now();
  Statement(*this, "INSERT INTO keys (parent, name, written) VALUES (?1, ?2, ?3)")
      .Bind(1, parent)
      .Bind(2, name)
      .Bind(3, static_cast<std::int64_t>(now))
      .Run();
  const KeyId id = sqlite3_last_insert_rowid(db_);
  if (parent != 0) Touch(parent);
  return id;
}

void RegistryStore::Touch(KeyId key) {
  Statement(*this, "UPDATE keys SET written = ?2 WHERE id = ?1")
      .Bind(1, key)
      .Bind(2, static_cast<std::int64_t>(Now()))
      .Run();
}

KeyId RegistryStore::Redirect(KeyId key, RegistryView view) const noexcept {
  return view == RegistryView::Bits32 && key == software_ ? wow6432Node_ : key;
}

LSTATUS RegistryStore::OpenKey(KeyId start, std::string_view path, RegistryView view, KeyId& key) {
  return Run([&]() TSA_REQUIRES(mutex_) {
    const auto parts = SplitPath(path);
    Transaction transaction(*this, false);
    RequireKey(start);
    KeyId current = Redirect(start, view);
    for (const std::string_view part : parts) {
      // The 32-bit view names its own tree by the 64-bit name as well.
      if (current == wow6432Node_ && start != wow6432Node_ && view == RegistryView::Bits32 &&
          EqualsNoCaseAscii(part, kWow6432Node)) {
        continue;
      }
      current = FindChild(current, part);
      if (current == 0) Fail(ERROR_FILE_NOT_FOUND);
      current = Redirect(current, view);
    }
    key = current;
  });
}

LSTATUS RegistryStore::CreateKey(KeyId start, std::string_view path, RegistryView view, bool mayCreate, KeyId& key,
                                 bool& created) {
  return Run([&]() TSA_REQUIRES(mutex_) {
    const auto parts = SplitPath(path);
    Transaction transaction(*this, true);
    RequireKey(start);
    KeyId current = Redirect(start, view);
    bool isNew = false;
    for (const std::string_view part : parts) {
      if (current == wow6432Node_ && start != wow6432Node_ && view == RegistryView::Bits32 &&
          EqualsNoCaseAscii(part, kWow6432Node)) {
        continue;
      }
      KeyId child = FindChild(current, part);
      isNew = child == 0;
      if (isNew) {
        if (!mayCreate) Fail(ERROR_ACCESS_DENIED);
        child = InsertChild(current, part);
      }
      current = Redirect(child, view);
    }
    Commit(transaction);
    key = current;
    created = isNew;
  });
}

LSTATUS RegistryStore::DeleteKey(KeyId start, std::string_view path, RegistryView view, DeleteScope scope) {
  return Run([&]() TSA_REQUIRES(mutex_) {
    const auto parts = SplitPath(path);
    Transaction transaction(*this, true);
    RequireKey(start);
    KeyId current = start;
    for (const std::string_view part : parts) {
      current = FindChild(Redirect(current, view), part);
      if (current == 0) Fail(ERROR_FILE_NOT_FOUND);
    }
    const bool isRoot = std::find(roots_.begin(), roots_.end(), current) != roots_.end();
    if (scope != DeleteScope::Contents && (isRoot || current == software_ || current == wow6432Node_)) {
      Fail(ERROR_ACCESS_DENIED);
    }
    const KeyId emptied = Redirect(current, view);
    if (scope == DeleteScope::Key) {
      Statement children(*this, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
      if (children.Bind(1, current).Step()) Fail(ERROR_ACCESS_DENIED);
    } else {
      // Everything below goes, unless HKLM\SOFTWARE or its 32-bit view is among it.
      Statement kept(*this,
                     "WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent = ?1"
                     " UNION ALL SELECT keys.id FROM keys JOIN below ON keys.parent = below.id)"
                     " SELECT 1 FROM below WHERE id = ?2 OR id = ?3 LIMIT 1");
      if (kept.Bind(1, emptied).Bind(2, software_).Bind(3, wow6432Node_).Step()) Fail(ERROR_ACCESS_DENIED);
      Statement(*this,
                "WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent = ?1"
                " UNION ALL SELECT keys.id FROM keys JOIN below ON keys.parent = below.id)"
                " DELETE FROM vals WHERE key IN (SELECT id FROM below)")
          .Bind(1, emptied)
          .Run();
      Statement(*this,
                "WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent = ?1"
                " UNION ALL SELECT keys.id FROM keys JOIN below ON keys.parent = below.id)"
                " DELETE FROM keys WHERE id IN (SELECT id FROM below)")
          .Bind(1, emptied)
          .Run();
    }
    if (scope == DeleteScope::Contents) {
      Statement(*this, "DELETE FROM vals WHERE key = ?1").Bind(1, emptied).Run();
      Touch(emptied);
    } else {
      Statement parentOf(*this, "SELECT parent FROM keys WHERE id = ?1");
      parentOf.Bind(1, current).Step();
      const KeyId parent = parentOf.Int(0);
      Statement(*this, "DELETE FROM vals WHERE key = ?1").Bind(1, current).Run();
      Statement(*this, "DELETE FROM keys WHERE id = ?1").Bind(1, current).Run();
      Touch(parent);
    }
    Commit(transaction);
  });
}

// ---------------------------------------------------------------------------
// Enumeration
// ---------------------------------------------------------------------------

// A batch starts small (a caller may want only the first names) and doubles while the caller
// walks on; value batches also stop after this much data.
constexpr std::size_t kFirstBatchRows = 16;
constexpr std::size_t kLargestBatchRows = 1024;
constexpr std::size_t kBatchDataBytes = 256 * 1024;

// The write-ahead log's index starts with two copies of its 48-byte header in the first region
// of 32 KiB; a writer updates the second copy, then the first, so equal copies are one header.
constexpr int kWalIndexRegionBytes = 32768;
constexpr std::size_t kWalIndexInitialisedByte = 12;

bool RegistryStore::ReadCommitMark(CommitMark& mark) {
  if (walIndex_ == nullptr) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr) {
      return false;
    }
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kWalIndexRegionBytes, 0, &region) != SQLITE_OK || region == nullptr) {
      return false;
    }
    walIndex_ = static_cast<const volatile unsigned char*>(region);
  }
  // The first copy is read with acquire loads so that the second is read after it, as SQLite's
  // own readers do; a fence would serve too, but ThreadSanitizer cannot follow fences.
  const auto* index = const_cast<const unsigned char*>(walIndex_);
  CommitMark second{};
  for (std::size_t i = 0; i < mark.size(); ++i) mark[i] = __atomic_load_n(index + i, __ATOMIC_ACQUIRE);
  for (std::size_t i = 0; i < second.size(); ++i) {
    second[i] = __atomic_load_n(index + mark.size() + i, __ATOMIC_RELAXED);
  }
  return mark == second && mark[kWalIndexInitialisedByte] != 0;
}

RegistryStore::ChangeCounts RegistryStore::CountsBefore() {
  ChangeCounts counts;
  counts.marked = ReadCommitMark(counts.mark);
  return counts;
}

void RegistryStore::CountSnapshot(ChangeCounts& counts) {
  Statement version(*this, "PRAGMA data_version");
  version.Step();
  counts.dataVersion = version.Int(0);
  counts.ownChanges = sqlite3_total_changes64(db_);
}

bool RegistryStore::Unchanged(const ChangeCounts& counts) {
  if (counts.ownChanges != sqlite3_total_changes64(db_)) return false;
  if (CommitMark now; counts.marked && ReadCommitMark(now)) return now == counts.mark;
  // A writer is busy with the header, or it cannot be read: ask SQLite (a read transaction).
  Statement version(*this, "PRAGMA data_version");
  version.Step();
  return version.Int(0) == counts.dataVersion;
}

template <class Row, class Read>
const Row& RegistryStore::EnumRow(EnumBatches<Row>& batches, KeyId key, DWORD index, bool complete, Read&& read) {
  // While nothing changed the key still exists and its rows are as read.
  if (const auto found = batches.find(key); found != batches.end() && index >= found->second.first) {
    const EnumBatch<Row>& batch = found->second;
    if ((batch.complete || !complete) && Unchanged(batch.counts)) {
      const std::size_t offset = index - batch.first;
      if (offset < batch.rows.size()) return batch.rows[offset];
      if (batch.reachesEnd) Fail(ERROR_NO_MORE_ITEMS);
    }
  }
  // The mark is taken first: a commit from then on shows as a change, even one that the
  // snapshot below already holds.
  ChangeCounts counts = CountsBefore();
  Transaction transaction(*this, false);
  RequireKey(key);
  CountSnapshot(counts);
  if (batches.size() >= kMaxBatches && !batches.contains(key)) batches.clear();
  EnumBatch<Row>& batch = batches[key];
  const bool sameSnapshot =
      batch.counts.dataVersion == counts.dataVersion && batch.counts.ownChanges == counts.ownChanges;
  // The row before `index`, when the batch holds it and nothing changed since: the rows from
  // there on follow it, where any other index is counted from the start.
  const Row* before = nullptr;
  if (sameSnapshot && index > batch.first && std::uint64_t{index} - batch.first <= batch.rows.size()) {
    before = &batch.rows[index - batch.first - 1];
  }
  const bool continues = before != nullptr && std::uint64_t{index} == std::uint64_t{batch.first} + batch.rows.size();
  const std::size_t count = continues ? std::min(batch.rows.size() * 2, kLargestBatchRows) : kFirstBatchRows;
  // A walk that asked for every column once goes on with them.
  const bool full = complete || (continues && batch.complete);
  std::vector<Row> rows;
  const bool ended = read(before, index, count, full, rows);
  batch.counts = counts;
  batch.first = index;
  batch.reachesEnd = ended;
  batch.complete = full;
  batch.rows = std::move(rows);
  if (batch.rows.empty()) Fail(ERROR_NO_MORE_ITEMS);
  return batch.rows.front();
}

LSTATUS RegistryStore::EnumKey(KeyId key, DWORD index, std::string& name, ULONGLONG* lastWriteTime) {
  return Run([&]() TSA_REQUIRES(mutex_) {
    const KeyRow& row = EnumRow(
        keyBatches_, key, index, lastWriteTime != nullptr,
        [&](const KeyRow* before, DWORD from, std::size_t count, bool withTimes, std::vector<KeyRow>& rows)
            TSA_REQUIRES(mutex_) {
          // Names alone come from the index of names; the time of each is a look-up in the table,
          // which costs more the larger the table.
          const char* sql = nullptr;
          if (withTimes) {
            sql = before != nullptr ? "SELECT name, written FROM keys WHERE parent = ?1 AND name > ?2"
                                      " ORDER BY name LIMIT ?3"
                                    : "SELECT name, written FROM keys WHERE parent = ?1"
                                      " ORDER BY name LIMIT ?3 OFFSET ?2";
          } else {
            sql = before != nullptr ? "SELECT name FROM keys WHERE parent = ?1 AND name > ?2 ORDER BY name LIMIT ?3"
                                    : "SELECT name FROM keys WHERE parent = ?1 ORDER BY name LIMIT ?3 OFFSET ?2";
          }
          Statement statement(*this, sql);
          statement.Bind(1, key).Bind(3, static_cast<std::int64_t>(count));
          if (before != nullptr) {
            statement.Bind(2, before->name);
          } else {
            statement.Bind(2, std::int64_t{from});
          }
          rows.reserve(count);
          while (rows.size() < count) {
            if (!statement.Step()) return true;
            rows.push_back({statement.Text(0), withTimes ? static_cast<ULONGLONG>(statement.Int(1)) : 0});
          }
          return false;
        });
    name = row.name;
    if (lastWriteTime != nullptr) *lastWriteTime = row.written;
  });
}

LSTATUS RegistryStore::QueryInfo(KeyId key, RegistryKeyInfo& info) {
  return Run([&]() TSA_REQUIRES(mutex_) {
    Transaction transaction(*this, false);
    RequireKey(key);
    RegistryKeyInfo result;
    Statement keys(*this, "SELECT COUNT(*), IFNULL(MAX(LENGTH(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1");
    keys.Bind(1, key).Step();
    result.subKeys = static_cast<DWORD>(keys.Int(0));
    result.maxSubKeyNameBytes = static_cast<DWORD>(keys.Int(1));
    Statement values(*this, "SELECT name, type, data FROM vals WHERE key = ?1");
    values.Bind(1, key);
    while (values.Step()) {
      ++result.values;
      const std::string name = values.Text(0);
      const std::vector<BYTE> data = values.Blob(2);
      result.maxValueNameBytes = std::max(result.maxValueNameBytes, static_cast<DWORD>(name.size()));
      result.maxDataBytes = std::max(result.maxDataBytes, static_cast<DWORD>(data.size()));
      const auto ansiSize = AnsiFormOfData(static_cast<DWORD>(values.Int(1)), data).size();
      result.maxAnsiDataBytes = std::max(result.maxAnsiDataBytes, static_cast<DWORD>(ansiSize));
    }
    Statement written(*this, "SELECT written FROM keys WHERE id = ?1");
    written.Bind(1, key).Step();
    result.lastWriteTime = static_cast<ULONGLONG>(written.Int(0));
    info = result;
  });
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

LSTATUS RegistryStore::SetValue(KeyId key, std::string_view name, DWORD type, std::span<const BYTE> data) {
  return Run([&]() TSA_REQUIRES(mutex_) {
    Transaction transaction(*this, true);
    RequireKey(key);
    // An existing value keeps its spelling and its place in the enumeration.
    Statement(*this,
              "INSERT INTO vals (key, name, seq, type, data)"
              " VALUES (?1, ?2, (SELECT IFNULL(MAX(seq), 0) + 1 FROM vals WHERE key = ?1), ?3, ?4)"
              " ON CONFLICT (key, name) DO UPDATE SET type = excluded.type, data = excluded.data")
        .Bind(1, key)
        .Bind(2, name)
        .Bind(3, std::int64_t{type})
        .Bind(4, data)
        .Run();
    Touch(key);
    Commit(transaction);
  });
}

LSTATUS RegistryStore::GetValue(KeyId key, std::string_view name, RegistryValue& value) {
  return Run([&]() TSA_REQUIRES(mutex_) {
    Transaction transaction(*this, false);
    RequireKey(key);
    Statement statement(*this, "SELECT name, type, data FROM vals WHERE key = ?1 AND name = ?2");
    if (!statement.Bind(1, key).Bind(2, name).Step()) Fail(ERROR_FILE_NOT_FOUND);
    value.name = statement.Text(0);
    value.type = static_cast<DWORD>(statement.Int(1));
    value.data = statement.Blob(2);
  });
}

LSTATUS RegistryStore::DeleteValue(KeyId key, std::string_view name) {
  return Run([&]() TSA_REQUIRES(mutex_) {
    Transaction transaction(*this, true);
    RequireKey(key);
    Statement(*this, "DELETE FROM vals WHERE key = ?1 AND name = ?2").Bind(1, key).Bind(2, name).Run();
    if (sqlite3_changes(db_) == 0) Fail(ERROR_FILE_NOT_FOUND);
    Touch(key);
    Commit(transaction);
  });
}

LSTATUS RegistryStore::EnumValue(KeyId key, DWORD index, RegistryValue& value) {
  return Run([&]() TSA_REQUIRES(mutex_) {
    const ValueRow& row =
        EnumRow(valueBatches_, key, index, true,
                [&](const ValueRow* before, DWORD from, std::size_t count, bool, std::vector<ValueRow>& rows)
                    TSA_REQUIRES(mutex_) {
                  Statement statement(*this, before != nullptr ? "SELECT name, type, data, seq FROM vals WHERE key = ?1"
                                                                 " AND seq > ?2 ORDER BY seq LIMIT ?3"
                                                               : "SELECT name, type, data, seq FROM vals WHERE key = ?1"
                                                                 " ORDER BY seq LIMIT ?3 OFFSET ?2");
                  statement.Bind(1, key)
                      .Bind(2, before != nullptr ? before->seq : std::int64_t{from})
                      .Bind(3, static_cast<std::int64_t>(count));
                  std::size_t bytes = 0;
                  while (rows.size() < count && bytes < kBatchDataBytes) {
                    if (!statement.Step()) return true;
                    ValueRow& row = rows.emplace_back();
                    row.value.name = statement.Text(0);
                    row.value.type = static_cast<DWORD>(statement.Int(1));
                    row.value.data = statement.Blob(2);
                    row.seq = statement.Int(3);
                    bytes += row.value.data.size();
                  }
                  return false;
                });
    value = row.value;
  });
}

// ---------------------------------------------------------------------------
// Data forms
// ---------------------------------------------------------------------------

bool IsStringType(DWORD type) noexcept {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::vector<BYTE> AnsiFormOfData(DWORD type, std::span<const BYTE> data) {
  if (!IsStringType(type)) return {data.begin(), data.end()};
  // An odd trailing byte is half a character and has no A form.
  std::u16string wide(data.size() / 2, u'\0');
  std::copy_n(data.data(), wide.size() * 2, reinterpret_cast<BYTE*>(wide.data()));
  const std::string narrow = Utf16ToUtf8(wide);
  return {narrow.begin(), narrow.end()};
}

std::vector<BYTE> StoredFormOfAnsiData(DWORD type, std::span<const BYTE> data) {
  if (!IsStringType(type)) return {data.begin(), data.end()};
  const std::u16string wide = Utf8ToUtf16({reinterpret_cast<const char*>(data.data()), data.size()});
  const auto* bytes = reinterpret_cast<const BYTE*>(wide.data());
  return {bytes, bytes + wide.size() * 2};
}

}  // namespace pal::detail

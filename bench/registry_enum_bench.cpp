// Enumerating registry subkeys with RegEnumKeyExW, 10^4 and 10^5 of them under one key, by names
// alone (as the framework's registry storage walks its nodes) and with each key's last write
// time: the time per key should not grow with the count. Beside it, the same names (and times)
// read straight from SQLite over an equal table with one ordered query, stepping through the rows.
#include "bench_support.h"

#include <pal/windows.h>

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace uvo::bench;

constexpr int kRounds = 3;

// Each byte becomes one UTF-16 unit, which is right only for ASCII; the names and counts passed
// here are all ASCII.
std::u16string Widen(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// Names in an order unlike their sorted one, of mixed case, as real keys are.
std::string NameOf(std::size_t i) {
  char name[32];
  // The odd multiplier maps distinct values of i below 2^32 to distinct hex digits, so no two
  // names collide even when case is ignored. For example, 0 gives Key00000000, 1 gives key9e3779b1
  // and 2 gives Key3c6ef362, so creation order differs from sorted order.
  std::snprintf(name, sizeof name, "%s%08zx", i % 2 == 0 ? "Key" : "key", (i * 2654435761u) % 0x100000000u);
  return name;
}

// Nanoseconds per key of a walk by names alone and of one with the write times.
struct PerKey {
  double names = 0;
  double timed = 0;
};

// Creates the keys outside the timed part, then walks them through one handle that stays open
// until both walks are done. RegCreateKeyExW opens a key that already exists, so subkeys left from
// an earlier run under other names would make the count check fail.
PerKey EnumerateRegistry(HKEY parent, std::size_t count) {
  const std::u16string path = u"Bench" + Widen(std::to_string(count));
  HKEY key = nullptr;
  Check(RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS,
        "create parent");
  for (std::size_t i = 0; i < count; ++i) {
    HKEY child = nullptr;
    const std::u16string name = Widen(NameOf(i));
    Check(RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr) == ERROR_SUCCESS,
          "create child");
    // Closed at once, so that at most one child handle is open rather than one per subkey.
    RegCloseKey(child);
  }
  auto walk = [&](bool withTimes) {
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      std::size_t seen = 0;
      KeepBest(best, Seconds([&] {
                 for (DWORD index = 0;; ++index) {
                   WCHAR name[256];
                   // In and out: the call takes the buffer's capacity in characters and writes
                   // back the name's length, so it must be set anew for each index.
                   DWORD size = 256;
                   FILETIME written{};
                   const LSTATUS status = RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr,
                                                        withTimes ? &written : nullptr);
                   // The normal end of the walk, reached at index == count; any other status but
                   // success goes to the check below.
                   if (status == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
                   Check(status == ERROR_SUCCESS, "enumerate");
                   ++seen;
                 }
               }));
      Check(seen == count, "every key seen");
    }
    return NanosecondsPer(best, count);
  };
  PerKey perKey;
  perKey.names = walk(false);
  perKey.timed = walk(true);
  RegCloseKey(key);
  return perKey;
}

// Builds and commits the table before timing starts, so the walks measure reading alone.
PerKey EnumerateSqlite(const std::string& file, std::size_t count) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db) == SQLITE_OK, "open peer");
  // The journal mode is set before BEGIN because SQLite cannot change it to WAL inside a
  // transaction. The UNIQUE constraint makes an index on (parent, name) that inherits NOCASE, so
  // the ordered queries can follow it without a sort.
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL;"
               "CREATE TABLE keys (id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
               " name TEXT NOT NULL COLLATE NOCASE, written INTEGER NOT NULL, UNIQUE (parent, name));"
               "BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO keys (parent, name, written) VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
  // Both parents get the same names, so the table holds 2 * count rows and a walk must select its
  // half through the index.
  for (std::size_t parent = 1; parent <= 2; ++parent) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = NameOf(i);
      sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(parent));
      sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, 133000000000000000);
      Check(sqlite3_step(insert) == SQLITE_DONE, "insert");
      // A stepped statement must be reset before its parameters can be bound again.
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

  auto walk = [&](const char* sql) {
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      std::size_t seen = 0;
      KeepBest(best, Seconds([&] {
                 sqlite3_stmt* select = nullptr;
                 sqlite3_prepare_v2(db, sql, -1, &select, nullptr);
                 // Picks the second parent, whose entries lie after all those of the first in the
                 // index.
                 sqlite3_bind_int64(select, 1, 2);
                 while (sqlite3_step(select) == SQLITE_ROW) {
                   // The same conversion to UTF-16 that the W function makes.
                   const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
                   const std::u16string name(text, text + sqlite3_column_bytes(select, 0));
                   seen += name.empty() ? 0 : 1;
                 }
                 sqlite3_finalize(select);
               }));
      Check(seen == count, "every row seen");
    }
    return NanosecondsPer(best, count);
  };
  PerKey perKey;
  // The index alone can answer this query; the next one must also look up each row in the table
  // for its written column.
  perKey.names = walk("SELECT name FROM keys WHERE parent = ?1 ORDER BY name");
  perKey.timed = walk("SELECT name, written FROM keys WHERE parent = ?1 ORDER BY name");
  sqlite3_close(db);
  return perKey;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/registry-enum-bench-XXXXXX";
  // mkdtemp replaces the X characters in place, so the pattern is a writable array and is copied
  // only afterwards.
  Check(mkdtemp(pattern) != nullptr, "temporary directory");
  const std::string directory = pattern;
  // Set before the first registry call, to a path inside the temporary directory, which is removed
  // as a whole at the end.
  setenv("PAL_REGISTRY_DIR", (directory + "/registry").c_str(), 1);

  std::printf("%-8s %-11s %16s %16s %7s\n", "subkeys", "walk", "RegEnumKeyExW", "SQLite ordered", "ratio");
  for (const std::size_t count : {std::size_t{10000}, std::size_t{100000}}) {
    const PerKey ours = EnumerateRegistry(HKEY_CURRENT_USER, count);
    const PerKey peer = EnumerateSqlite(directory + "/peer" + std::to_string(count) + ".db", count);
    // A ratio above 1 means the registry walk took longer per key: 300 ns against 200 ns prints
    // 1.5.
    std::printf("%-8zu %-11s %13.0f ns %13.0f ns %7.1f   (per key)\n", count, "names", ours.names, peer.names,
                ours.names / peer.names);
    std::printf("%-8zu %-11s %13.0f ns %13.0f ns %7.1f   (per key)\n", count, "with times", ours.timed, peer.timed,
                ours.timed / peer.timed);
  }
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, so leftovers do not change
  // the exit code.
  std::filesystem::remove_all(directory, ignored);
  return 0;
}

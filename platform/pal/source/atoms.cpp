/*
 * Hands out 16-bit atoms for names and counts how often each string name was added. Names such as
 * "#123" map straight to their number and never reach the table. Other names are lowercased as
 * UTF-8 and looked up in one process-wide table. Its lock is held from the search to the change
 * that follows, so two threads adding the same name get the same atom.
 */
#include "ascii.h"
#include "guarded.h"
#include "internal.h"

#include <map>
#include <optional>

namespace pal::detail {

namespace {

constexpr std::size_t kMaxAtomName = 255;
constexpr ATOM kFirstStringAtom = MAXINTATOM;
constexpr ATOM kLastStringAtom = 0xFFFFu;

struct AtomEntry {
  std::string key;  // lowercase, for the lookup by name
  std::uint32_t references = 0;
};

struct AtomTable {
  tsa::Mutex mutex;
  std::map<ATOM, AtomEntry> entries TSA_GUARDED_BY(mutex);
};

AtomTable& TheAtomTable() {
  static AtomTable* const table = new AtomTable;  // never destroyed: atoms live until the process ends
  return *table;
}

// "#123" -> 123; nullopt when the text is not an integer atom's name.
std::optional<ATOM> IntegerAtom(std::u16string_view name) noexcept {
  if (name.size() < 2 || name[0] != u'#') return std::nullopt;
  std::uint32_t value = 0;
  for (const char16_t c : name.substr(1)) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - u'0');
    // Checked after each digit, so value stays below 49152 before the next multiplication and a
    // long run of digits cannot overflow. "#49151" is an integer atom; "#49152" is treated as an
    // ordinary string name.
    if (value >= MAXINTATOM) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<ATOM>(value);
}

// Caller holds the lock.
std::optional<ATOM> FindLocked(AtomTable& table, const std::string& key) TSA_REQUIRES(table.mutex) {
  // The map is ordered by atom, so a lookup by name walks the entries.
  for (const auto& [atom, entry] : table.entries) {
    if (entry.key == key) return atom;
  }
  return std::nullopt;
}

bool CheckName(LPCWSTR name) noexcept {
  if (name == nullptr || name[0] == u'\0' || std::u16string_view(name).size() > kMaxAtomName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

ATOM WINAPI AddAtomW(LPCWSTR lpString) {
  if (!CheckName(lpString)) return 0;
  if (const auto integer = IntegerAtom(lpString)) return *integer;
  return GuardedLastError<ATOM>(0, [&]() -> ATOM {
    const std::string key = LowerAscii(Utf16ToUtf8(lpString));
    AtomTable& table = TheAtomTable();
    tsa::Lock lock(table.mutex);
    if (const auto found = FindLocked(table, key)) {
      ++table.entries[*found].references;
      return *found;
    }
    // The counter is 32 bits wide because a 16-bit ATOM would wrap from 0xFFFF to 0 and the loop
    // would never end. The lowest free value wins, so a deleted atom's number is reused.
    for (std::uint32_t atom = kFirstStringAtom; atom <= kLastStringAtom; ++atom) {
      if (table.entries.find(static_cast<ATOM>(atom)) == table.entries.end()) {
        table.entries.emplace(static_cast<ATOM>(atom), AtomEntry{key, 1});
        return static_cast<ATOM>(atom);
      }
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  });
}

ATOM WINAPI FindAtomW(LPCWSTR lpString) {
  if (!CheckName(lpString)) return 0;
  if (const auto integer = IntegerAtom(lpString)) return *integer;
  return GuardedLastError<ATOM>(0, [&]() -> ATOM {
    const std::string key = LowerAscii(Utf16ToUtf8(lpString));
    AtomTable& table = TheAtomTable();
    tsa::Lock lock(table.mutex);
    if (const auto found = FindLocked(table, key)) return *found;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  });
}

ATOM WINAPI DeleteAtom(ATOM nAtom) {
  if (nAtom != 0 && nAtom < MAXINTATOM) return 0;
  AtomTable& table = TheAtomTable();
  tsa::Lock lock(table.mutex);
  const auto found = table.entries.find(nAtom);
  if (found == table.entries.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nAtom;
  }
  // A name added twice needs two deletes: the count goes 2, 1, 0, and the entry goes with the
  // last.
  if (--found->second.references == 0) table.entries.erase(found);
  return 0;
}

// A table of reference-counted names numbered from 0xC000, compared without regard to ASCII case:
// the local atom table, and the table of window classes and registered window messages. Not
// installed; only the layer's own sources include it.
#pragma once

#include "ascii.h"

#include <pal/windows.h>
#include <thread_safety/thread_safety.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace pal::detail {

class AtomTable {
 public:
  static constexpr ATOM kFirst = 0xC000u;
  static constexpr ATOM kLast = 0xFFFFu;

  // Adds a reference to `name` (UTF-8), a new entry when absent; nullopt when the table is full.
  // Throws std::bad_alloc.
  std::optional<ATOM> Add(const std::string& name) {
    const std::string key = LowerAscii(name);
    tsa::Lock lock(mutex_);
    if (const auto found = FindLocked(key)) {
      ++entries_[*found].references;
      return found;
    }
    for (std::uint32_t atom = kFirst; atom <= kLast; ++atom) {
      if (entries_.find(static_cast<ATOM>(atom)) == entries_.end()) {
        entries_.emplace(static_cast<ATOM>(atom), Entry{key, name, 1});
        return static_cast<ATOM>(atom);
      }
    }
    return std::nullopt;
  }

  std::optional<ATOM> Find(const std::string& name) {
    const std::string key = LowerAscii(name);
    tsa::Lock lock(mutex_);
    return FindLocked(key);
  }

  // Drops a reference; false when the atom is not in the table.
  bool Delete(ATOM atom) {
    tsa::Lock lock(mutex_);
    const auto found = entries_.find(atom);
    if (found == entries_.end()) return false;
    if (--found->second.references == 0) entries_.erase(found);
    return true;
  }

  // The name as first added; nullopt when the atom is not in the table. Throws std::bad_alloc.
  std::optional<std::string> Name(ATOM atom) {
    tsa::Lock lock(mutex_);
    const auto found = entries_.find(atom);
    if (found == entries_.end()) return std::nullopt;
    return found->second.name;
  }

 private:
  struct Entry {
    std::string key;  // lowercase, for the lookup by name
    std::string name;
    std::uint32_t references = 0;
  };

  std::optional<ATOM> FindLocked(const std::string& key) TSA_REQUIRES(mutex_) {
    for (const auto& [atom, entry] : entries_) {
      if (entry.key == key) return atom;
    }
    return std::nullopt;
  }

  tsa::Mutex mutex_;
  std::map<ATOM, Entry> entries_ TSA_GUARDED_BY(mutex_);
};

}  // namespace pal::detail

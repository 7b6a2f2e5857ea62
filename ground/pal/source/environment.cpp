/*
 * Answers the Windows environment calls from the process's own environ block, with UTF-16 at the
 * surface and UTF-8 inside. Reads go through Lookup, which searches under g_environmentMutex and
 * returns a converted copy, so no view into environ outlives the lock. Expansion and the temporary
 * path build on that same lookup. A write sets the variable and removes other spellings of its
 * name under a single hold of the mutex.
 */
#include "ascii.h"
#include "guarded.h"
#include "internal.h"
#include "size_protocol.h"

#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace pal::detail {

namespace {

// Serialises this layer's own reads and writes of the process environment.
constinit tsa::Mutex g_environmentMutex;

// The first '=' of an entry ends its name, so a name containing one could never be found again.
bool IsValidName(std::string_view name) noexcept {
  return !name.empty() && name.find('=') == std::string_view::npos;
}

// Both views point into environ's own strings. They hold only under the lock and until the
// variable is changed or removed.
struct Entry {
  std::string_view name;
  std::string_view value;
};

// Calls `visit` for each well-formed entry of the process environment. Caller holds the lock.
template <class Visit>
void ForEachEntry(Visit visit) TSA_REQUIRES(g_environmentMutex) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    // Only the first '=' separates: "A=b=c" has the value "b=c". Entries without one, or starting
    // with one, are skipped.
    if (equals != std::string_view::npos && equals != 0) {
      if (!visit(Entry{text.substr(0, equals), text.substr(equals + 1)})) {
        return;
      }
    }
  }
}

// Names compare without regard to ASCII case; an exact match wins over a folded one.
// Caller holds the lock.
std::optional<std::string_view> FindLocked(std::string_view name) TSA_REQUIRES(g_environmentMutex) {
  if (!IsValidName(name)) {
    return std::nullopt;
  }
  std::optional<std::string_view> found;
  ForEachEntry([&](const Entry& entry) {
    if (entry.name == name) {
      found = entry.value;
      return false;
    }
    // Keeps the first folded match while the walk goes on looking for an exact one. Given "Path=a"
    // and "PATH=b", asking for "PATH" yields b and asking for "path" yields a.
    if (!found && EqualsNoCaseAscii(entry.name, name)) {
      found = entry.value;
    }
    return true;
  });
  return found;
}

std::optional<std::u16string> Lookup(std::u16string_view name) {
  const std::string narrow = Utf16ToUtf8(name);
  tsa::Lock lock(g_environmentMutex);
  std::optional<std::string_view> value = FindLocked(narrow);
  if (!value) {
    return std::nullopt;
  }
  // The result is converted while the lock is still held, because the view refers to memory that a
  // later write may release.
  return Utf8ToUtf16(*value);
}

// Expands %NAME% references. An unknown name stays as written, a '%' without a partner is
// kept, and scanning resumes after the closing '%' either way.
std::u16string Expand(std::u16string_view source) {
  std::u16string out;
  std::size_t pos = 0;
  while (pos < source.size()) {
    const std::size_t open = source.find(u'%', pos);
    if (open == std::u16string_view::npos) {
      out.append(source.substr(pos));
      break;
    }
    out.append(source.substr(pos, open - pos));
    const std::size_t close = source.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      out.append(source.substr(open));
      break;
    }
    // "%%" gives an empty name, which the lookup refuses, so both signs stay. In "50% of %HOME%"
    // the first pair encloses " of ", and HOME is therefore not expanded.
    const std::u16string_view name = source.substr(open + 1, close - open - 1);
    if (std::optional<std::u16string> value = Lookup(name)) {
      // The value goes straight to the output and is not scanned again, so a reference inside it
      // stays as text.
      out.append(*value);
    } else {
      out.append(source.substr(open, close - open + 1));
    }
    pos = close + 1;
  }
  return out;
}

// The limit itself is refused too, because size plus terminator must still fit in a DWORD.
bool TooLongForDword(const std::u16string& text) noexcept {
  return text.size() >= std::numeric_limits<DWORD>::max();
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (InjectedFailure("ExpandEnvironmentStringsW")) {
    return 0;
  }
  if (lpSrc == nullptr || (lpDst == nullptr && nSize != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return GuardedLastError<DWORD>(0, [&]() -> DWORD {
    const std::u16string expanded = Expand(lpSrc);
    if (TooLongForDword(expanded)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    // This one counts the terminator whether the text fits or not.
    (void)CopyOrSizeNeeded(expanded, lpDst, nSize);
    return static_cast<DWORD>(expanded.size() + 1);
  });
}

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  if (InjectedFailure("GetEnvironmentVariableW")) {
    return 0;
  }
  if (lpName == nullptr || (lpBuffer == nullptr && nSize != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return GuardedLastError<DWORD>(0, [&]() -> DWORD {
    const std::optional<std::u16string> value = Lookup(lpName);
    if (!value) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    if (TooLongForDword(*value)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    // An empty value returns 0 too; the cleared last error tells it from a missing name.
    SetLastError(ERROR_SUCCESS);
    return CopyOrSizeNeeded(*value, lpBuffer, nSize);
  });
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  if (InjectedFailure("SetEnvironmentVariableW")) {
    return FALSE;
  }
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    const std::string name = lpName != nullptr ? Utf16ToUtf8(lpName) : std::string();
    if (!IsValidName(name)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // A null value asks for removal, whereas an empty string is stored as an empty value.
    const std::optional<std::string> value =
        lpValue != nullptr ? std::optional<std::string>(Utf16ToUtf8(lpValue)) : std::nullopt;

    tsa::Lock lock(g_environmentMutex);
    // Setting comes first: if it fails, the other spellings are still in place.
    if (value && setenv(name.c_str(), value->c_str(), 1) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    // One variable per name regardless of case: other spellings go.
    std::vector<std::string> others;
    // Names are copied out before any is removed, since unsetenv alters the array being walked. On
    // removal the exact name is collected as well, and finding none still counts as success.
    ForEachEntry([&](const Entry& entry) {
      if (EqualsNoCaseAscii(entry.name, name) && (!value || entry.name != name)) {
        others.emplace_back(entry.name);
      }
      return true;
    });
    for (const std::string& spelling : others) {
      unsetenv(spelling.c_str());
    }
    return TRUE;
  });
}

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  if (lpBuffer == nullptr && nBufferLength != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return GuardedLastError<DWORD>(0, [&]() -> DWORD {
    std::u16string path = Lookup(u"TMPDIR").value_or(std::u16string());
    // An empty TMPDIR is treated like a missing one, which also guarantees a last character for
    // the next check.
    if (path.empty()) path = u"/tmp/";
    // Callers append a file name directly, so "/var/tmp" becomes "/var/tmp/".
    if (!IsSeparator(path.back())) path.push_back(u'/');
    if (TooLongForDword(path)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    return CopyOrSizeNeeded(path, lpBuffer, nBufferLength);
  });
}

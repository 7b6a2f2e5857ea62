// Directory searches over a listing taken when the search starts, the working directory, and
// moves without replacement.
#include "guarded.h"
#include "internal.h"
#include "size_protocol.h"
#include "slot_table.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pal::detail {

namespace {

// One directory entry as it was when the search started. ListFolder admits only names shorter than
// MAX_PATH, and Fill depends on that limit.
struct FoundEntry {
  std::u16string name;
  // The name with ASCII letters in upper case: the order of the listing.
  std::u16string key;
  DWORD attributes;
  FILETIME created;
  FILETIME accessed;
  FILETIME written;
  std::uint64_t size;
};

// Turns a stored entry into the caller's structure. The copy of the name writes no terminator. It
// comes from the memset, because a name shorter than MAX_PATH leaves at least one zero unit behind
// it.
void Fill(const FoundEntry& entry, WIN32_FIND_DATAW& data) noexcept {
  std::memset(&data, 0, sizeof data);
  data.dwFileAttributes = entry.attributes;
  data.ftCreationTime = entry.created;
  data.ftLastAccessTime = entry.accessed;
  data.ftLastWriteTime = entry.written;
  // The 64-bit size is split into two halves: 0x100000005 bytes gives 1 in the high part and 5 in
  // the low part.
  data.nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(entry.size);
  if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) data.dwReserved0 = IO_REPARSE_TAG_SYMLINK;
  entry.name.copy(data.cFileName, entry.name.size());
}

// A cursor over a finished listing, so files added or removed later do not disturb the search. It
// is held by shared_ptr: a thread inside Next keeps its own reference while another closes the
// handle.
class FindSearch {
 public:
  explicit FindSearch(std::vector<FoundEntry> entries) noexcept : entries_(std::move(entries)) {}

  // Copies the next entry; false at the end.
  bool Next(WIN32_FIND_DATAW& data) {
    tsa::Lock lock(mutex_);
    if (next_ == entries_.size()) return false;
    Fill(entries_[next_++], data);
    return true;
  }

 private:
  // Guards the position only. The entries are const after construction, and two threads sharing a
  // handle each get a different entry.
  tsa::Mutex mutex_;
  const std::vector<FoundEntry> entries_;
  std::size_t next_ TSA_GUARDED_BY(mutex_) = 0;
};

// Find handles are not kernel handles: a table of their own (tag 1), so CloseHandle refuses them
// and FindClose refuses kernel handles, both with 6.
using FindTable = SlotTable<std::shared_ptr<FindSearch>, 1>;

// Never destroyed: detached threads may still search while the process exits.
FindTable& Searches() {
  static FindTable* const table = new FindTable;
  return *table;
}

// Folds ASCII letters only, so u'b' becomes u'B' while accented letters compare as they are.
constexpr char16_t Folded(char16_t c, bool caseSensitive) noexcept {
  return !caseSensitive && c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// '*' matches any run of characters, '?' any one character.
bool Matches(std::u16string_view pattern, std::u16string_view name, bool caseSensitive) noexcept {
  // Without this rewrite "*.*" would demand a dot and miss a name such as "README".
  if (pattern == u"*.*") pattern = u"*";
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::u16string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      // Remembers the star and first lets it match nothing. A later mismatch returns here, and
      // only the latest star is ever retried.
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == u'?' || Folded(pattern[p], caseSensitive) == Folded(name[n], caseSensitive))) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      // Lets the star take one more character and tries again. With "*ab" against "aab", the first
      // try fails at the second 'a', resume goes from 0 to 1, and the rest then matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up, so only trailing stars may remain: "a*" matches "a", but "a?" does not.
  return p == pattern.size();
}

// "." and ".." first, then by upper-case name (and by name where those are equal).
bool ListedBefore(const FoundEntry& a, const FoundEntry& b) noexcept {
  const auto rank = [](const std::u16string& name) { return name == u"." ? 0 : name == u".." ? 1 : 2; };
  if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
  if (a.key != b.key) return a.key < b.key;
  // "File" and "file" share the key "FILE". Comparing the names themselves keeps the order fixed,
  // since std::sort may swap entries that compare equal.
  return a.name < b.name;
}

// Owns an open directory stream and closes it on every way out, exceptions included. The pointer
// must not be null, and copying is disabled because a second closedir on the same stream would be
// invalid.
class DirectoryStream {
 public:
  explicit DirectoryStream(DIR* stream) noexcept : stream_(stream) {}
  ~DirectoryStream() { ::closedir(stream_); }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DIR* Get() const noexcept { return stream_; }

 private:
  DIR* const stream_;
};

// The matching entries of a folder; an empty list with the last error set when it cannot be read.
std::vector<FoundEntry> ListFolder(const std::string& folder, std::u16string_view pattern, bool caseSensitive,
                                   bool backslashNames) {
  DIR* const opened = ::opendir(folder.c_str());
  if (opened == nullptr) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, folder));
    return {};
  }
  const DirectoryStream stream(opened);
  std::vector<FoundEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on every round because the calls further down may have set it.
    errno = 0;
    const dirent* const found = ::readdir(stream.Get());
    if (found == nullptr) {
      if (errno != 0) {
        SetLastError(ErrorFromErrno(errno, folder));
        // A listing that breaks off part way is dropped whole, so the caller never takes it for a
        // complete one.
        return {};
      }
      break;
    }
    std::u16string name = Utf8ToUtf16(found->d_name);
    // A backslash would make one name two path components for every caller.
    if ((!backslashNames && name.find(u'\\') != std::u16string::npos) || name.size() >= MAX_PATH) continue;
    if (!Matches(pattern, name, caseSensitive)) continue;
    DWORD attributes = 0;
    struct stat info {};
    // An entry removed since the folder was read is left out.
    if (!PosixAttributes(folder + '/' + found->d_name, attributes, info)) continue;
    // Folders and links report a size of 0 instead of what the file system stores for them.
    const bool hasSize = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    std::u16string key = name;
    // The key is folded even in a case-sensitive search, so that flag affects which names match
    // but not their order.
    for (char16_t& c : key) c = Folded(c, false);
    entries.push_back(FoundEntry{std::move(name), std::move(key), attributes, ToFileTime(info.st_ctim),
                                 ToFileTime(info.st_atim), ToFileTime(info.st_mtim),
                                 hasSize ? static_cast<std::uint64_t>(info.st_size) : 0u});
  }
  // An empty result counts as a failure for FindFirstFileExW, which relies on the last error being
  // set here.
  if (entries.empty()) SetLastError(ERROR_FILE_NOT_FOUND);
  std::sort(entries.begin(), entries.end(), ListedBefore);
  return entries;
}

std::uintptr_t ValueOf(HANDLE handle) noexcept {
  return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

// Splits the path into folder and pattern, takes the whole listing at once, and registers it under
// a new handle. The first entry is delivered here and the rest by FindNextFileW.
HANDLE WINAPI FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                               FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD dwAdditionalFlags) {
  return GuardedLastError<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    if (InjectedFailure("FindFirstFileExW")) return INVALID_HANDLE_VALUE;
    // Any other flag bit is refused. The large-fetch and on-disk-only flags are accepted but
    // change nothing here.
    constexpr DWORD kKnownFlags = FIND_FIRST_EX_CASE_SENSITIVE | FIND_FIRST_EX_LARGE_FETCH |
                                  FIND_FIRST_EX_ON_DISK_ENTRIES_ONLY | FIND_FIRST_EX_PAL_BACKSLASH_NAMES;
    // Limiting to directories is advisory on Windows too: every match is reported.
    if (lpFileName == nullptr || lpFindFileData == nullptr || lpSearchFilter != nullptr ||
        (fInfoLevelId != FindExInfoStandard && fInfoLevelId != FindExInfoBasic) ||
        (fSearchOp != FindExSearchNameMatch && fSearchOp != FindExSearchLimitToDirectories) ||
        (dwAdditionalFlags & ~kKnownFlags) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    const std::u16string_view text(lpFileName);
    std::size_t split = 0;
    for (std::size_t i = text.size(); i > 0; --i) {
      if (IsSeparator(text[i - 1])) {
        split = i;
        break;
      }
    }
    // "C:*" searches the drive's folder.
    if (split == 0 && text.size() >= 2 && text[1] == u':') split = 2;
    const std::u16string_view pattern = text.substr(split);
    // A path that ends in a separator, such as "dir/", names nothing to look for and does not list
    // the folder.
    if (pattern.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    std::string folder = ".";
    if (split != 0) {
      const std::u16string folderText(text.substr(0, split));
      std::optional<std::string> posix = ToPosixPath(folderText.c_str());
      if (!posix) return INVALID_HANDLE_VALUE;
      folder = std::move(*posix);
    }
    std::vector<FoundEntry> entries =
        ListFolder(folder, pattern, (dwAdditionalFlags & FIND_FIRST_EX_CASE_SENSITIVE) != 0,
                   (dwAdditionalFlags & FIND_FIRST_EX_PAL_BACKSLASH_NAMES) != 0);
    if (entries.empty()) return INVALID_HANDLE_VALUE;
    const auto search = std::make_shared<FindSearch>(std::move(entries));
    // Registered before anything is copied, so when no handle can be had the caller's structure is
    // still untouched.
    const std::optional<std::uintptr_t> handle = Searches().Insert(search);
    if (!handle) {
      SetLastError(ERROR_NO_SYSTEM_RESOURCES);
      return INVALID_HANDLE_VALUE;
    }
    search->Next(*static_cast<WIN32_FIND_DATAW*>(lpFindFileData));
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(*handle);
  });
}

// With no flags set, matching ignores ASCII case and names containing a backslash are left out.
HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  return FindFirstFileExW(lpFileName, FindExInfoStandard, lpFindFileData, FindExSearchNameMatch, nullptr, 0);
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    const std::optional<std::shared_ptr<FindSearch>> search = Searches().Lookup(ValueOf(hFindFile));
    if (!search) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (lpFindFileData == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The position stays at the end, so further calls give the same answer. The handle remains
    // open until FindClose.
    if (!(*search)->Next(*lpFindFileData)) {
      SetLastError(ERROR_NO_MORE_FILES);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (!Searches().Remove(ValueOf(hFindFile))) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return TRUE;
  });
}

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  if (InjectedFailure("GetCurrentDirectoryW")) return 0;
  // A null buffer is accepted only with length 0, the form that asks for the size needed.
  if (lpBuffer == nullptr && nBufferLength != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return GuardedLastError<DWORD>(0, [&]() -> DWORD {
    const std::optional<std::u16string> current = CurrentDirectory();
    if (!current) return 0;
    return CopyOrSizeNeeded(*current, lpBuffer, nBufferLength);
  });
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    const std::optional<std::string> path = ToPosixPath(lpPathName);
    if (!path) return FALSE;
    if (::chdir(path->c_str()) != 0) {
      // Saved at once, because the stat below may overwrite errno.
      const int error = errno;
      struct stat info {};
      // ENOTDIR arises when the target itself is a file and also when a folder on the way to it is
      // one. stat succeeds only in the first case: "a.txt" gives ERROR_DIRECTORY, while "a.txt/b"
      // gets the general translation.
      const bool isFile = error == ENOTDIR && ::stat(path->c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
      SetLastError(isFile ? ERROR_DIRECTORY : ErrorFromErrno(error, *path));
      return FALSE;
    }
    return TRUE;
  });
}

// Passing no replace flag makes an existing target an error. The copy flag permits a move to
// another volume.
BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  if (InjectedFailure("MoveFileW")) return FALSE;
  return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

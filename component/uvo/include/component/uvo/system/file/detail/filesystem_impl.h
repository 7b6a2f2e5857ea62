#pragma once
// Paths on UTF-16 framework strings: joining, absolute long-path forms, lexical normalisation,
// creating a folder with its parents, and the open and descend steps of a directory walk.

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <pal/windows.h>

#include <cstddef>
#include <deque>
#include <string_view>

namespace uvo::filesystem {

// A backslash or a slash; nothing else separates.
constexpr bool IsPathSeparator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

// Appends a backslash unless `path` is empty or ends with a separator, then `component`;
// an empty component changes nothing.
void AppendPathComponent(types::u16string_t& path, const types::u16string_t& component);
// The absolute, normalised path with the "\\?\" prefix; paths that start with two separators
// come back as they are. A relative path is taken below the current folder, a rooted one ("\x")
// below its drive's root, "D:x" below the current folder when D: is its drive, else below "D:\".
// Throws uvo::ResultCodeException when the current folder cannot be read.
types::u16string_t MakeAbsolutePath(const types::u16string_t& path);
// The same, reporting failures as a code.
result_t MakeAbsolutePath(const types::u16string_t& path, types::u16string_t& absolute) noexcept;
// Drops empty and "." components and lets ".." take the component before it, below the root
// (drive, UNC share or long-path forms); ".." left over stays in front of a relative path only.
// A path where nothing is dropped is left as it is.
void NormalizePath(types::u16string_t& path);
// The same walk as NormalizePath, in place and without allocating: every separator becomes "\",
// a first "." of the part below the root stays, and ".." above a rooted path is dropped. A path of
// two characters ending with ":" is left as it is. Never makes a path longer.
void NormalizePathInPlace(types::u16string_t& path) noexcept;
// The end of the root name in [first, last): behind "X:\" for a drive-absolute path, behind "X:" for
// a drive-relative one, behind "\\server\share" for a share, behind the drive, share or device of
// a "\\?\" or "\\.\" path; two leading separators without a share keep both; else `first`.
const char16_t* FindRootNameEnd(const char16_t* first, const char16_t* last) noexcept;
// True for a path that starts with two separators and for a drive path with a separator after the colon.
bool IsAbsolutePath(std::u16string_view path) noexcept;
// Creates the folder and its missing parents. 0x80010103 when no part exists, 0x80010109 when an
// existing part is not a folder.
result_t CreateDirectories(types::u16string_t& path) noexcept;

// One search over a folder: the find handle (INVALID_HANDLE_VALUE when closed) and its current entry.
class FindState {
 public:
  FindState() noexcept = default;
  FindState(FindState&& other) noexcept;
  FindState& operator=(FindState&& other) noexcept;
  FindState(const FindState&) = delete;
  FindState& operator=(const FindState&) = delete;
  ~FindState() { Close(); }

  bool IsOpen() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
  const WIN32_FIND_DATAW& Entry() const noexcept { return entry_; }
  // Moves to the next entry: 0, 1 (S_FALSE) at the end, or the failure.
  result_t Next() noexcept;
  // FindClose; failures are ignored.
  void Close() noexcept;

 private:
  friend class DirectoryHandle;

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW entry_{};
};

class DirectoryHandle {
 public:
  // Starts a search over every entry of the folder `path` in `state` (closing the one it held);
  // relative paths and paths over 246 characters go through their full long-path form.
  // `findFlags` are FindFirstFileExW's additional flags.
  static result_t Open(FindState& state, const types::u16string_t& path, DWORD findFlags = 0) noexcept;
};

// The folders of a walk, innermost on top. Walking: read Current(), Descend() into it when it is
// a folder, then Advance(); when the top folder is done, Pop() and Advance() the one below.
class RecursiveDirectoryIterator {
 public:
  // `findFlags` open every folder walked into (DirectoryHandle::Open).
  explicit RecursiveDirectoryIterator(DWORD findFlags = 0) noexcept : findFlags_(findFlags) {}

  // Puts a folder on top, taking its search.
  void Push(FindState&& state, types::u16string_t path);
  // Opens the current entry of the top folder and puts it on top when it is a folder that is
  // neither "." nor ".." nor a reparse point (a symbolic link is never walked into) nor named with
  // a backslash (which would name another folder), and again
  // for the new top's first entry. A folder that cannot be opened is passed over. 0, or
  // eOutOfMemory.
  result_t Descend() noexcept;

  bool Empty() const noexcept { return stack_.empty(); }
  std::size_t Depth() const noexcept { return stack_.size(); }
  // The top folder's path and its current entry; only while not Empty().
  const types::u16string_t& CurrentFolder() const noexcept { return stack_.back().path; }
  const WIN32_FIND_DATAW& Current() const noexcept { return stack_.back().state.Entry(); }
  // The top folder's next entry: 0, 1 (S_FALSE) when it has no more, or the failure.
  result_t Advance() noexcept { return stack_.back().state.Next(); }
  // Closes the top folder.
  void Pop() noexcept { stack_.pop_back(); }
  // The walk's next entry after the current one: Descend(), then Advance(), popping every folder
  // that is done. 0 with the next entry current, 1 (S_FALSE) when the walk has ended (Empty()), or
  // the failure.
  result_t Next() noexcept;

 private:
  struct Element {
    types::u16string_t path;
    FindState state;
  };

  DWORD findFlags_;
  std::deque<Element> stack_;
};

}  // namespace uvo::filesystem

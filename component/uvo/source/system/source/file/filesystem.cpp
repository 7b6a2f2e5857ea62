#include <component/uvo/system/file/detail/filesystem_impl.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uvo::filesystem {

namespace {

using view_t = std::u16string_view;

constexpr view_t kLongPathPrefix = u"\\\\?\\";
// Longer paths need the long-path form, which only a full path can take.
constexpr std::size_t kLongestPlainPath = 246;

constexpr bool IsLetter(char16_t c) noexcept {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

constexpr char16_t Upper(char16_t c) noexcept {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

bool StartsWithTwoSeparators(view_t path) noexcept {
  return path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
}

// A letter, ':' and a separator at `at`.
bool IsDriveAbsoluteAt(view_t path, std::size_t at) noexcept {
  return path.size() >= at + 3 && IsLetter(path[at]) && path[at + 1] == u':' && IsPathSeparator(path[at + 2]);
}

// "\\?\" or the device form "\\.\".
bool HasDevicePrefix(view_t path) noexcept {
  return path.size() >= 4 && StartsWithTwoSeparators(path) && (path[2] == u'?' || path[2] == u'.') &&
         IsPathSeparator(path[3]);
}

std::size_t ComponentEnd(view_t path, std::size_t from) noexcept {
  while (from < path.size() && !IsPathSeparator(path[from])) ++from;
  return from;
}

// The end of "server\share" starting at `from`, or npos when either is missing.
std::size_t ShareEnd(view_t path, std::size_t from) noexcept {
  const std::size_t server = ComponentEnd(path, from);
  if (server == from || server == path.size()) return view_t::npos;
  const std::size_t share = ComponentEnd(path, server + 1);
  return share == server + 1 ? view_t::npos : share;
}

// How many leading characters form the root that normalisation keeps. Drive roots end behind
// their separator, share roots and other long-path forms at the separator behind them.
std::size_t RootLength(view_t path) noexcept {
  if (HasDevicePrefix(path)) {
    if (IsDriveAbsoluteAt(path, 4)) return 7;
    if (path[2] == u'?' && path.size() > 7 && Upper(path[4]) == u'U' && Upper(path[5]) == u'N' &&
        Upper(path[6]) == u'C' && IsPathSeparator(path[7])) {
      const std::size_t share = ShareEnd(path, 8);
      if (share != view_t::npos) return share;
    }
    // Other forms name a volume or device: up to the first separator, or all of it.
    return ComponentEnd(path, 4);
  } else if (StartsWithTwoSeparators(path)) {
    const std::size_t share = ShareEnd(path, 2);
    if (share != view_t::npos) return share;
  } else if (IsDriveAbsoluteAt(path, 0)) {
    return 3;
  } else if (path.size() >= 2 && IsLetter(path[0]) && path[1] == u':') {
    return 2;  // "X:" followed by a relative path
  }
  // Two leading separators without a share stay two separators: dropping one would turn a
  // network name into a folder of the current drive.
  return StartsWithTwoSeparators(path) ? 2 : 0;
}

// "X:" followed by a relative path, or by nothing.
bool IsDriveRelative(view_t path) noexcept {
  return path.size() >= 2 && IsLetter(path[0]) && path[1] == u':' && !IsDriveAbsoluteAt(path, 0);
}

// Whether `drive` is the drive of a long-path folder ("\\?\C:\w").
bool IsCurrentDrive(char16_t drive, const types::u16string_t& folder) noexcept {
  return IsDriveAbsoluteAt(folder.view(), 4) && Upper(folder[4]) == Upper(drive);
}

// The process's working folder. Throws uvo::ResultCodeException when it cannot be read.
types::u16string_t CurrentDirectory() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  for (;;) {
    if (size == 0) UVO_THROW_RESULT(ResultFromLastWin32Error());
    types::u16string_t buffer(static_cast<types::u16string_t::size_type>(size), u'\0');
    const DWORD length = GetCurrentDirectoryW(size, buffer.data());
    if (length == 0) UVO_THROW_RESULT(ResultFromLastWin32Error());
    if (length < size) {
      buffer.resize(length);
      return buffer;
    }
    // Changed to a longer folder between the two calls.
    size = length;
  }
}

// Ends the string early by writing a NUL into it, and puts the character back.
class CutString {
 public:
  explicit CutString(types::u16string_t& text) noexcept : text_(text) {}
  ~CutString() { Restore(); }
  CutString(const CutString&) = delete;
  CutString& operator=(const CutString&) = delete;

  // The string now reads as its first `length` characters.
  void At(std::size_t length) noexcept {
    Restore();
    if (length >= text_.size()) return;
    position_ = length;
    saved_ = text_[static_cast<types::u16string_t::size_type>(length)];
    text_[static_cast<types::u16string_t::size_type>(length)] = u'\0';
  }

  void Restore() noexcept {
    if (position_ == kNone) return;
    text_[static_cast<types::u16string_t::size_type>(position_)] = saved_;
    position_ = kNone;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  types::u16string_t& text_;
  std::size_t position_ = kNone;
  char16_t saved_ = u'\0';
};

constexpr bool IsPlainDirectory(DWORD attributes) noexcept {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// A folder entry that a walk goes into: never "." or "..", and never a reparse point, which may
// lead anywhere (a link back up would make the walk endless, a link elsewhere leave the tree).
bool IsWalkable(const WIN32_FIND_DATAW& entry) noexcept {
  if (!IsPlainDirectory(entry.dwFileAttributes)) return false;
  const view_t name(entry.cFileName);
  return name != u"." && name != u".." && name.find(u'\\') == view_t::npos;
}

}  // namespace

void AppendPathComponent(types::u16string_t& path, const types::u16string_t& component) {
  if (component.empty()) return;
  if (!path.empty() && !IsPathSeparator(path[path.size() - 1])) path += u'\\';
  path += component;
}

types::u16string_t MakeAbsolutePath(const types::u16string_t& path) {
  const view_t text = path.view();
  if (StartsWithTwoSeparators(text)) return path;
  types::u16string_t absolute;
  if (IsDriveAbsoluteAt(text, 0)) {
    absolute.reserve(static_cast<types::u16string_t::size_type>(kLongPathPrefix.size()) + path.size());
    absolute += kLongPathPrefix;
    absolute += path;
  } else {
    absolute = CurrentDirectory();
    const view_t current = absolute.view();
    if (!HasDevicePrefix(current)) {
      // A share takes the long-path form "\\?\UNC\server\share".
      if (StartsWithTwoSeparators(current)) {
        absolute.replace(0, 1, u"\\\\?\\UNC");
      } else {
        absolute.insert(0, kLongPathPrefix);
      }
    }
    if (IsDriveRelative(text) && !IsCurrentDrive(text[0], absolute)) {
      // "D:name" off the current drive: D:'s own current folder is not known here, so its root.
      absolute.assign(kLongPathPrefix);
      absolute += text.substr(0, 2);
      absolute += u'\\';
      absolute += text.substr(2);
    } else if (IsDriveRelative(text)) {
      AppendPathComponent(absolute, types::u16string_t(text.substr(2)));
    } else if (!text.empty() && IsPathSeparator(text[0])) {
      // Rooted without a drive: below the root of the current folder's drive or share.
      absolute.resize(static_cast<types::u16string_t::size_type>(RootLength(absolute.view())));
      AppendPathComponent(absolute, path);
    } else {
      AppendPathComponent(absolute, path);
    }
  }
  NormalizePath(absolute);
  return absolute;
}

result_t MakeAbsolutePath(const types::u16string_t& path, types::u16string_t& absolute) noexcept {
  return Guarded([&] {
    absolute = MakeAbsolutePath(path);
    return sOk;
  });
}

void NormalizePath(types::u16string_t& path) {
  const view_t text = path.view();
  const std::size_t root = RootLength(text);
  const view_t below = text.substr(root);
  const bool rootEndsWithSeparator = root > 0 && IsPathSeparator(text[root - 1]);
  const bool leadingSeparator = !rootEndsWithSeparator && !below.empty() && IsPathSeparator(below[0]);
  // Above the root of an absolute path there is nothing for ".." to take.
  const bool rooted = rootEndsWithSeparator || leadingSeparator;

  std::vector<view_t> kept;
  bool leadingDot = false;
  bool dropped = false;
  const view_t rest = below.substr(leadingSeparator ? 1 : 0);
  for (std::size_t start = 0, index = 0; !rest.empty() && start <= rest.size(); ++index) {
    const std::size_t end = ComponentEnd(rest, start);
    const view_t component = rest.substr(start, end - start);
    start = end + 1;
    if (component.empty()) {
      dropped = true;
    } else if (component == u".") {
      // "." says "here" only in front of a relative path.
      if (root == 0 && !leadingSeparator && index == 0) {
        leadingDot = true;
      } else {
        dropped = true;
      }
    } else if (component == u"..") {
      if (!kept.empty() && kept.back() != u"..") {
        kept.pop_back();
        dropped = true;
      } else if (rooted) {
        dropped = true;
      } else {
        kept.push_back(component);
      }
    } else {
      kept.push_back(component);
    }
  }
  if (!dropped) return;

  // A relative path whose first name now looks like a drive ("a\\..\\C:x") stays relative.
  if (root == 0 && !leadingSeparator && !kept.empty() && kept.front().size() >= 2 && IsLetter(kept.front()[0]) &&
      kept.front()[1] == u':') {
    leadingDot = true;
  }
  std::u16string normalized(text.substr(0, root));
  if (leadingSeparator) normalized += u'\\';
  if (leadingDot) normalized += kept.empty() ? u"." : u".\\";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i != 0) normalized += u'\\';
    normalized += kept[i];
  }
  path.assign(view_t(normalized));
}

void NormalizePathInPlace(types::u16string_t& path) noexcept {
  using size_type = types::u16string_t::size_type;
  const size_type size = path.size();
  if (size == 0 || (size == 2 && path[1] == u':')) return;
  char16_t* const text = path.data();

  // The root stays as written. A separator that ends it belongs to the part below.
  size_type root = 0;
  if (StartsWithTwoSeparators(path.view())) {
    root = static_cast<size_type>(RootLength(path.view()));
    if (root > 0 && IsPathSeparator(text[root - 1])) --root;
  } else if (size >= 3 && text[1] == u':') {
    root = 2;
  }
  const bool rooted = root < size && IsPathSeparator(text[root]);
  const size_type first = rooted ? root + 1 : root;

  // Segments from the last to the first; the kept ones move to the end of the buffer, so the
  // result is written behind everything still to be read.
  size_type write = size;
  bool written = false;
  size_type pendingUp = 0;
  bool leadingDot = false;
  auto put = [&](const char16_t* segment, size_type length) {
    if (written) text[--write] = u'\\';
    write -= length;
    std::char_traits<char16_t>::move(text + write, segment, length);
    written = true;
  };
  for (size_type end = size;;) {
    size_type start = end;
    while (start > first && !IsPathSeparator(text[start - 1])) --start;
    const view_t segment(text + start, end - start);
    if (segment == u"..") {
      ++pendingUp;
    } else if (segment == u".") {
      // "." says "here" only as the first segment; anywhere else it goes.
      if (start == first) leadingDot = true;
    } else if (!segment.empty()) {
      if (pendingUp > 0) {
        --pendingUp;
      } else {
        put(text + start, static_cast<size_type>(segment.size()));
      }
    }
    if (start == first) break;
    end = start - 1;
  }
  if (!rooted) {
    for (; pendingUp > 0; --pendingUp) put(u"..", 2);
  }
  if (leadingDot) put(u".", 1);
  if (rooted) text[--write] = u'\\';
  std::char_traits<char16_t>::move(text + root, text + write, size - write);
  path.resize(root + (size - write));
}

const char16_t* FindRootNameEnd(const char16_t* first, const char16_t* last) noexcept {
  return first + RootLength(view_t(first, static_cast<std::size_t>(last - first)));
}

bool IsAbsolutePath(std::u16string_view path) noexcept {
  return StartsWithTwoSeparators(path) || (path.size() >= 3 && path[1] == u':' && IsPathSeparator(path[2]));
}

result_t CreateDirectories(types::u16string_t& path) noexcept {
  const view_t text = path.view();
  const std::size_t root = RootLength(text);
  CutString cut(path);

  // Climb to the deepest part that exists.
  std::size_t end = text.size();
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  for (;;) {
    cut.At(end);
    attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) break;
    const result_t failure = ResultFromLastWin32Error();
    if (failure != eFileNotFound && failure != ePathNotFound) return failure;
    std::size_t separator = end;
    while (separator > 0 && !IsPathSeparator(text[separator - 1])) --separator;
    if (separator == 0) return ePathNotFound;
    // Cut in front of the separator, but keep a root whole ("C:\", "\").
    std::size_t shorter = separator - 1;
    if (shorter < root) shorter = root;
    if (shorter == 0) shorter = 1;
    if (shorter >= end) return ePathNotFound;
    end = shorter;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return eInvalidPathName;
  cut.Restore();

  // Create the missing parts, one component at a time.
  while (end < text.size()) {
    std::size_t next = end;
    while (next < text.size() && IsPathSeparator(text[next])) ++next;
    end = ComponentEnd(text, next);
    cut.At(end);
    if (IsPlainDirectory(GetFileAttributesW(path.c_str()))) continue;
    if (CreateDirectoryW(path.c_str(), nullptr)) continue;
    const DWORD error = GetLastError();
    // Another process may have made the same folder since we looked.
    if (error == ERROR_ALREADY_EXISTS && IsPlainDirectory(GetFileAttributesW(path.c_str()))) continue;
    return ResultFromFailedWin32Call(error);
  }
  return sOk;
}

FindState::FindState(FindState&& other) noexcept
    : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)), entry_(other.entry_) {}

FindState& FindState::operator=(FindState&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    entry_ = other.entry_;
  }
  return *this;
}

result_t FindState::Next() noexcept {
  if (FindNextFileW(handle_, &entry_)) return sOk;
  const DWORD error = GetLastError();
  return error == ERROR_NO_MORE_FILES ? sFalse : ResultFromFailedWin32Call(error);
}

void FindState::Close() noexcept {
  if (IsOpen()) FindClose(std::exchange(handle_, INVALID_HANDLE_VALUE));
}

result_t DirectoryHandle::Open(FindState& state, const types::u16string_t& path, DWORD findFlags) noexcept {
  state.Close();
  return Guarded([&]() -> result_t {
    const view_t text = path.view();
    types::u16string_t pattern;
    if (!(StartsWithTwoSeparators(text) || IsDriveAbsoluteAt(text, 0)) || text.size() > kLongestPlainPath) {
      const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
      if (size == 0) return ResultFromLastWin32Error();
      types::u16string_t full(static_cast<types::u16string_t::size_type>(size), u'\0');
      const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
      if (length == 0 || length >= size) return eUnspecified;
      full.resize(length);
      if (!StartsWithTwoSeparators(full.view())) pattern += kLongPathPrefix;
      pattern += full;
    } else {
      pattern = path;
    }
    pattern += !pattern.empty() && pattern[pattern.size() - 1] == u'\\' ? u"*" : u"\\*";

    WIN32_FIND_DATAW entry{};
    const HANDLE handle =
        FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &entry, FindExSearchNameMatch, nullptr, findFlags);
    if (handle == INVALID_HANDLE_VALUE) return ResultFromLastWin32Error();
    state.handle_ = handle;
    state.entry_ = entry;
    return sOk;
  });
}

void RecursiveDirectoryIterator::Push(FindState&& state, types::u16string_t path) {
  stack_.push_back(Element{std::move(path), std::move(state)});
}

result_t RecursiveDirectoryIterator::Descend() noexcept {
  return Guarded([&]() -> result_t {
    while (!stack_.empty() && IsWalkable(Current())) {
      types::u16string_t folder = CurrentFolder();
      AppendPathComponent(folder, types::u16string_t(Current().cFileName));
      FindState state;
      if (UVO_FAILED(DirectoryHandle::Open(state, folder, findFlags_))) break;
      Push(std::move(state), std::move(folder));
    }
    return sOk;
  });
}

result_t RecursiveDirectoryIterator::Next() noexcept {
  result_t status = Descend();
  while (UVO_SUCCEEDED(status) && !stack_.empty()) {
    status = Advance();
    if (status == sOk) break;
    if (status == sFalse) Pop();
  }
  return status;
}

}  // namespace uvo::filesystem

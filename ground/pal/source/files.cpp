// Files over POSIX descriptors: Windows paths, dispositions, access checks and error numbers; the
// desktop folder.
#include "guarded.h"
#include "internal.h"
#include "size_protocol.h"

#include "security_descriptor_mode.h"
#include "test_seam.h"

#include <pal/shell.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace pal::detail {

// ---------------------------------------------------------------------------
// Paths (shared with the other file families through internal.h)
// ---------------------------------------------------------------------------

constexpr std::size_t kDriveCount = 26;

class DriveTable {
 public:
  void Set(char drive, std::string_view directory) {
    const std::optional<std::size_t> index = IndexOf(drive);
    if (!index) return;
    tsa::Lock lock(mutex_);
    std::string& slot = directories_[*index];
    slot.assign(directory);
    // Joining appends the separator; a trailing one would double it.
    while (slot.size() > 1 && slot.back() == '/') slot.pop_back();
  }

  void Clear() {
    tsa::Lock lock(mutex_);
    for (std::string& slot : directories_) slot.clear();
  }

  // The directory a drive stands for; "" for the file-system root.
  std::string DirectoryOf(char16_t drive) const {
    const std::optional<std::size_t> index = IndexOf(drive);
    tsa::SharedLock lock(mutex_);
    if (!index || directories_[*index] == "/") return {};
    return directories_[*index];
  }

  // The drive whose directory holds `posixPath` most closely, and the rest of the path behind it
  // (a view into `posixPath`, never into the table, so it outlives the lock).
  // Outside every mapped directory: an unmapped drive (C: when it is), which reads the path back.
  std::pair<char16_t, std::string_view> DriveOf(std::string_view posixPath) const {
    tsa::SharedLock lock(mutex_);
    std::pair<char16_t, std::string_view> best{u'C', posixPath};
    for (std::size_t step = 0; step < kDriveCount; ++step) {
      const std::size_t i = (step + 2) % kDriveCount;
      if (directories_[i].empty() || directories_[i] == "/") {
        best.first = static_cast<char16_t>(u'A' + i);
        break;
      }
    }
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < kDriveCount; ++i) {
      const std::string& dir = directories_[i];
      if (dir.size() <= bestLength || dir == "/" || posixPath.substr(0, dir.size()) != dir) continue;
      if (posixPath.size() > dir.size() && posixPath[dir.size()] != '/') continue;
      best = {static_cast<char16_t>(u'A' + i), posixPath.substr(dir.size())};
      bestLength = dir.size();
    }
    return best;
  }

 private:
  template <class Char>
  static std::optional<std::size_t> IndexOf(Char drive) noexcept {
    if (drive >= 'a' && drive <= 'z') return static_cast<std::size_t>(drive - 'a');
    if (drive >= 'A' && drive <= 'Z') return static_cast<std::size_t>(drive - 'A');
    return std::nullopt;
  }

  mutable tsa::SharedMutex mutex_;
  std::array<std::string, kDriveCount> directories_ TSA_GUARDED_BY(mutex_);
};

DriveTable& Drives() {
  static DriveTable* const table = new DriveTable;  // never destroyed: calls may come during exit
  return *table;
}

constexpr bool IsDriveLetter(char16_t c) noexcept {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool HasDrivePrefix(std::u16string_view path) noexcept {
  return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':';
}

constexpr std::u16string_view kLongPathPrefix = u"\\\\?\\";

// The POSIX path of a Windows path; nullopt (with the last error set) when it cannot name a file.
std::optional<std::string> ToPosixPath(LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  std::u16string_view path(name);
  if (path.substr(0, kLongPathPrefix.size()) == kLongPathPrefix) path.remove_prefix(kLongPathPrefix.size());
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  std::string result;
  if (HasDrivePrefix(path)) {
    result = Drives().DirectoryOf(path[0]);
    path.remove_prefix(2);
    // "C:name" is relative to the drive's directory, which here is its root.
    if (path.empty() || !IsSeparator(path.front())) result += '/';
  }
  std::string rest = Utf16ToUtf8(path);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  result += rest;
  return result;
}

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

bool IsDirectory(const std::string& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ParentOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The Windows number of a failed POSIX call on `path`: a missing file is 2 when its folder
// exists and 3 when the folder is missing too.
DWORD ErrorFromErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return IsDirectory(ParentOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
      return ERROR_BUSY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    default:
      return ERROR_GEN_FAILURE;
  }
}

void SetErrorFromErrno(const std::string& path) {
  SetLastError(ErrorFromErrno(errno, path));
}

namespace {

// ---------------------------------------------------------------------------
// File objects
// ---------------------------------------------------------------------------

// One byte-range lock taken through a handle; `end` is one past its last byte.
struct LockedRange {
  std::uint64_t start;
  std::uint64_t end;
  bool exclusive;
};

class FileObject final : public KernelObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::File;

  FileObject(int descriptor, bool canRead, bool canWrite) noexcept
      : KernelObject(kKind), descriptor_(descriptor), canRead_(canRead), canWrite_(canWrite) {}
  ~FileObject() override { ::close(descriptor_); }

  int Descriptor() const noexcept { return descriptor_; }
  bool CanRead() const noexcept { return canRead_; }
  bool CanWrite() const noexcept { return canWrite_; }

  // The handle's locks, one entry per successful LockFileEx. A waiting lock call keeps the mutex:
  // calls through one handle take turns, as the handle's own ranges never wait on each other.
  tsa::Mutex& LockMutex() noexcept TSA_RETURN_CAPABILITY(lockMutex_) { return lockMutex_; }
  std::vector<LockedRange>& Locks() noexcept TSA_REQUIRES(lockMutex_) { return locks_; }

 private:
  const int descriptor_;
  const bool canRead_;
  const bool canWrite_;
  tsa::Mutex lockMutex_;
  std::vector<LockedRange> locks_ TSA_GUARDED_BY(lockMutex_);
};

constexpr DWORD kReadRights = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;

int RetryOpen(const char* path, int flags, mode_t mode) noexcept {
  int descriptor;
  do {
    descriptor = ::open(path, flags | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// Opens per disposition; `existed` tells whether the file was there before (CREATE_ALWAYS and
// OPEN_ALWAYS report it through the last error).
int OpenForDisposition(const std::string& path, int accessFlags, DWORD disposition, mode_t mode, bool& existed) {
  existed = false;
  switch (disposition) {
    case CREATE_NEW:
      return RetryOpen(path.c_str(), accessFlags | O_CREAT | O_EXCL, mode);
    case OPEN_EXISTING:
      existed = true;
      return RetryOpen(path.c_str(), accessFlags, mode);
    case TRUNCATE_EXISTING:
      existed = true;
      return RetryOpen(path.c_str(), accessFlags | O_TRUNC, mode);
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: {
      const int truncate = disposition == CREATE_ALWAYS ? O_TRUNC : 0;
      // Create exclusively first, so that "existed" is exact even when another process races us.
      for (;;) {
        int descriptor = RetryOpen(path.c_str(), accessFlags | O_CREAT | O_EXCL, mode);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
        descriptor = RetryOpen(path.c_str(), accessFlags | truncate, mode);
        if (descriptor >= 0 || errno != ENOENT) {
          existed = true;
          return descriptor;
        }
        // A link to a missing file: the exclusive create sees the link, the open misses its
        // target. Creating through the link, as Windows would, ends what would loop for ever.
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
          return RetryOpen(path.c_str(), accessFlags | truncate | O_CREAT, mode);
        }
      }
    }
    default:
      errno = EINVAL;
      return -1;
  }
}

std::shared_ptr<FileObject> LookupFile(HANDLE handle) noexcept {
  return LookupAs<FileObject>(handle);
}

// The status of the file behind a handle; false with the last error set: 6 for a bad handle, 87
// when `out`, the caller's output, is null.
bool HandleStatus(HANDLE handle, const void* out, struct stat& info) noexcept {
  const std::shared_ptr<FileObject> file = LookupFile(handle);
  if (!file) return false;
  if (out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (::fstat(file->Descriptor(), &info) != 0) {
    SetLastError(ErrorFromErrno(errno, {}));
    return false;
  }
  return true;
}

// Unique names: 62 symbols in each of at least six places, drawn again on a clash.
constexpr std::size_t kUniqueRunLength = 6;
constexpr int kUniqueAttempts = 100;
constexpr std::string_view kUniqueAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool FillRandom(std::vector<unsigned char>& bytes) noexcept {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

// A handle that owns `descriptor` from here on; null (the descriptor closed) when the table is full.
HANDLE InsertFile(int descriptor, bool canRead, bool canWrite) {
  std::shared_ptr<FileObject> file;
  try {
    file = std::make_shared<FileObject>(descriptor, canRead, canWrite);
  } catch (...) {
    ::close(descriptor);
    throw;
  }
  return InsertHandle(std::move(file));
}

}  // namespace

FileDescriptorRef LookupFileDescriptor(HANDLE handle) noexcept {
  std::shared_ptr<FileObject> file = LookupFile(handle);
  if (!file) return {};
  const int descriptor = file->Descriptor();
  const bool canRead = file->CanRead();
  const bool canWrite = file->CanWrite();
  return {std::move(file), descriptor, canRead, canWrite};
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

DWORD MakePrivateDirectories(const std::string& directory) {
  if (directory.empty()) return ERROR_PATH_NOT_FOUND;
  for (std::size_t pos = 1; pos <= directory.size(); ++pos) {
    if (pos != directory.size() && directory[pos] != '/') continue;
    const std::string prefix = directory.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return ErrorFromErrno(errno, prefix);
  }
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return ErrorFromErrno(errno, directory);
  return S_ISDIR(info.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

bool ClampedWrite(int descriptor, const BYTE* data, DWORD size, DWORD& written) noexcept {
  written = 0;
  while (written < size) {
    const ssize_t done = ::write(descriptor, data + written, size - written);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<DWORD>(done);
  }
  return true;
}

bool ClampedRead(int descriptor, BYTE* data, DWORD size, DWORD& read) noexcept {
  read = 0;
  while (read < size) {
    const ssize_t done = ::read(descriptor, data + read, size - read);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) break;
    read += static_cast<DWORD>(done);
  }
  return true;
}

namespace {

}  // namespace

FILETIME ToFileTime(const timespec& time) noexcept {
  constexpr std::int64_t kEpochDifference = 11644473600LL;  // seconds from 1601 to 1970
  const std::int64_t ticks = (static_cast<std::int64_t>(time.tv_sec) + kEpochDifference) * 10000000LL +
                             static_cast<std::int64_t>(time.tv_nsec) / 100;
  const auto value = static_cast<std::uint64_t>(ticks < 0 ? 0 : ticks);
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

bool PosixAttributes(const std::string& path, DWORD& attributes, struct stat& info) {
  if (::lstat(path.c_str(), &info) != 0) {
    SetErrorFromErrno(path);
    return false;
  }
  attributes = 0;
  if (S_ISLNK(info.st_mode)) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) info = target;
  }
  if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return true;
}

namespace {

// Attributes of a path and its stat data; false with the last error set when it is not there.
bool QueryAttributes(LPCWSTR name, DWORD& attributes, struct stat& info) {
  const std::optional<std::string> path = ToPosixPath(name);
  return path && PosixAttributes(*path, attributes, info);
}

// ---------------------------------------------------------------------------
// Moving
// ---------------------------------------------------------------------------

// The owner and group of `model` where the process may give them (a failure is no error), then
// its permissions, which a change of owner would otherwise strip of the set-id bits.
bool TakeOwnerAndMode(int descriptor, const struct stat& model) noexcept {
  if (::fchown(descriptor, model.st_uid, model.st_gid) != 0) {
    static_cast<void>(::fchown(descriptor, static_cast<uid_t>(-1), model.st_gid));
  }
  return ::fchmod(descriptor, model.st_mode & 07777) == 0;
}

bool CopyContents(int from, int to) noexcept {
  std::array<BYTE, 64 * 1024> buffer{};
  for (;;) {
    DWORD read = 0;
    if (!ClampedRead(from, buffer.data(), static_cast<DWORD>(buffer.size()), read)) return false;
    if (read == 0) return true;
    DWORD written = 0;
    if (!ClampedWrite(to, buffer.data(), read, written)) return false;
  }
}

// A file moved to another file system: copied into a temporary file next to the target, which is
// renamed over it, so the target is never seen half written; then the source goes.
bool MoveAcrossFileSystems(const std::string& from, const std::string& to, bool replace) {
  struct stat info {};
  if (::stat(from.c_str(), &info) != 0) {
    SetErrorFromErrno(from);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return false;
  }
  const int source = RetryOpen(from.c_str(), O_RDONLY, 0);
  if (source < 0) {
    SetErrorFromErrno(from);
    return false;
  }
  std::string temporary = to + ".XXXXXX";
  const int target = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (target < 0) {
    SetErrorFromErrno(to);
    ::close(source);
    return false;
  }
  bool ok = CopyContents(source, target) && TakeOwnerAndMode(target, info) && ::fsync(target) == 0;
  int error = errno;
  ::close(source);
  if (::close(target) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) {
    ok = replace ? ::rename(temporary.c_str(), to.c_str()) == 0 : ::link(temporary.c_str(), to.c_str()) == 0;
    error = errno;
  }
  ::unlink(temporary.c_str());
  if (!ok) {
    SetLastError(ErrorFromErrno(error, to));
    return false;
  }
  // The copy is in place; a source that cannot be removed leaves two copies, as Windows does.
  if (::unlink(from.c_str()) != 0) {
    SetErrorFromErrno(from);
    return false;
  }
  return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: check, then rename.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// ---------------------------------------------------------------------------
// Full paths
// ---------------------------------------------------------------------------

// Lexical normalisation of the part behind a root: drops empty and "." components, lets ".."
// eat the one before it (never the root), joins with `separator`.
template <class Char>
std::basic_string<Char> NormalizeBelowRoot(std::basic_string_view<Char> rest, Char separator) {
  const auto isDot = [](std::basic_string_view<Char> part) { return part.size() == 1 && part[0] == Char('.'); };
  const auto isDotDot = [](std::basic_string_view<Char> part) {
    return part.size() == 2 && part[0] == Char('.') && part[1] == Char('.');
  };
  std::vector<std::basic_string_view<Char>> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::basic_string_view<Char> part = rest.substr(start, end - start);
    if (isDotDot(part)) {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && !isDot(part)) {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::basic_string<Char> result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) result += separator;
    result += parts[i];
  }
  if (!rest.empty() && IsSeparator(rest.back()) && !parts.empty()) result += separator;
  return result;
}

// The Windows form of an absolute POSIX path, through the drive mappings.
std::u16string WindowsPathOf(const std::string& posix) {
  const auto [drive, rest] = Drives().DriveOf(posix);
  std::u16string result{drive, u':'};
  result += Utf8ToUtf16(rest);
  for (char16_t& c : result) {
    if (c == u'/') c = u'\\';
  }
  if (result.size() == 2) result += u'\\';
  return result;
}

}  // namespace

std::optional<std::string> PosixCurrentDirectory() {
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      SetErrorFromErrno(".");
      return std::nullopt;
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

std::optional<std::u16string> CurrentDirectory() {
  const std::optional<std::string> current = PosixCurrentDirectory();
  if (!current) return std::nullopt;
  return WindowsPathOf(*current);
}

namespace {

// The full Windows form of a path; nullopt with the last error set.
std::optional<std::u16string> FullPathOf(std::u16string_view path) {
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  // The long-path form is taken as it is.
  if (path.substr(0, kLongPathPrefix.size()) == kLongPathPrefix) return std::u16string(path);
  std::u16string root;
  std::u16string rest;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // UNC: the root runs to the share and the separator behind it.
    std::size_t end = 2;
    for (int component = 0; component < 2 && end <= path.size(); ++component) {
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      if (component == 0) ++end;
    }
    end = std::min(end + 1, path.size());
    root = path.substr(0, end);
    for (char16_t& c : root) {
      if (c == u'/') c = u'\\';
    }
    rest = path.substr(end);
  } else if (HasDrivePrefix(path) && path.size() >= 3 && IsSeparator(path[2])) {
    root = {path[0], u':', u'\\'};
    rest = path.substr(3);
  } else {
    std::optional<std::u16string> current = CurrentDirectory();
    if (!current) return std::nullopt;
    const bool currentDrive = !HasDrivePrefix(path) || (path[0] | 0x20) == ((*current)[0] | 0x20);
    if (!currentDrive) {
      // "D:name" on another drive: relative to that drive's root.
      root = {path[0], u':', u'\\'};
      rest = path.substr(2);
    } else if (IsSeparator(path[0])) {
      // Rooted without a drive: the current drive's root.
      root = current->substr(0, 3);
      rest = path.substr(1);
    } else {
      root = current->substr(0, 3);
      rest = current->substr(3);
      if (!rest.empty()) rest += u'\\';
      rest += HasDrivePrefix(path) ? path.substr(2) : path;
    }
  }
  return root + NormalizeBelowRoot<char16_t>(rest, u'\\');
}

// ---------------------------------------------------------------------------
// Byte-range locks
// ---------------------------------------------------------------------------
// Each handle is one open file description, and its locks are open-file-description locks: two
// handles conflict even within one process, and closing one leaves the other's locks alone. Windows
// keeps every lock of a handle apart (shared locks stack, a shared lock may lie over the handle's own
// exclusive one), while the kernel keeps one level per byte and description; so the handle's ranges
// are kept here and the kernel is told only where a byte's strongest level changes.

enum class LockLevel { None, Shared, Exclusive };

// fcntl offsets are signed: bytes from here on can be neither locked nor reached.
constexpr std::uint64_t kLockableEnd = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

LockLevel LevelOver(const std::vector<LockedRange>& locks, std::uint64_t start, std::uint64_t end,
                    const LockedRange* skipped) noexcept {
  LockLevel level = LockLevel::None;
  for (const LockedRange& lock : locks) {
    if (&lock == skipped || lock.start >= end || lock.end <= start) continue;
    if (lock.exclusive) return LockLevel::Exclusive;
    level = LockLevel::Shared;
  }
  return level;
}

bool SetKernelLock(int descriptor, std::uint64_t start, std::uint64_t end, LockLevel level, bool wait) noexcept {
  if (start >= kLockableEnd) return true;
  end = std::min(end, kLockableEnd);
  struct flock request {};
  request.l_type = level == LockLevel::Exclusive ? F_WRLCK : level == LockLevel::Shared ? F_RDLCK : F_UNLCK;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(start);
  request.l_len = static_cast<off_t>(end - start);
  int done;
  do {
    done = ::fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &request);
  } while (done != 0 && errno == EINTR);
  return done == 0;
}

struct LevelChange {
  std::uint64_t start;
  std::uint64_t end;
  LockLevel before;
  LockLevel after;
};

// The stretches of `changed` (an entry of `locks`) where the strongest level differs with and
// without it, from the side before the change to the side after it.
std::vector<LevelChange> LevelChanges(const std::vector<LockedRange>& locks, const LockedRange& changed,
                                      bool addingChanged) {
  std::vector<std::uint64_t> bounds{changed.start, changed.end};
  for (const LockedRange& lock : locks) {
    if (lock.start > changed.start && lock.start < changed.end) bounds.push_back(lock.start);
    if (lock.end > changed.start && lock.end < changed.end) bounds.push_back(lock.end);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  std::vector<LevelChange> changes;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const LockLevel with = LevelOver(locks, bounds[i], bounds[i + 1], nullptr);
    const LockLevel without = LevelOver(locks, bounds[i], bounds[i + 1], &changed);
    const LockLevel before = addingChanged ? without : with;
    const LockLevel after = addingChanged ? with : without;
    if (before == after) continue;
    if (!changes.empty() && changes.back().end == bounds[i] && changes.back().before == before &&
        changes.back().after == after) {
      changes.back().end = bounds[i + 1];
    } else {
      changes.push_back({bounds[i], bounds[i + 1], before, after});
    }
  }
  return changes;
}

DWORD ErrorFromLockErrno(int error) noexcept {
  switch (error) {
    case EAGAIN:
    case EACCES:
      return ERROR_LOCK_VIOLATION;
    case EBADF:
      return ERROR_ACCESS_DENIED;
    case ENOLCK:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ErrorFromErrno(error, {});
  }
}

// The range of a lock call; false (last error 87) for what no lock can name.
bool LockRangeOf(DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED overlapped, LockedRange& range) noexcept {
  if (reserved != 0 || overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::uint64_t start = (std::uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset;
  const std::uint64_t length = (std::uint64_t{high} << 32) | low;
  std::uint64_t end = 0;
  if (__builtin_add_overflow(start, length, &end)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  range.start = start;
  range.end = end;
  return true;
}

std::atomic<bool> g_wow64Process{false};

}  // namespace

std::optional<std::string> FullPosixPath(std::string path) {
  if (!path.starts_with('/')) {
    const std::optional<std::string> current = PosixCurrentDirectory();
    if (!current) return std::nullopt;
    path = *current + '/' + path;
  }
  // Mostly there is nothing to resolve: no empty, "." or ".." component.
  if (path.find("//") == std::string::npos && path.find("/.") == std::string::npos) return path;
  return '/' + NormalizeBelowRoot<char>(std::string_view(path).substr(1), '/');
}

}  // namespace pal::detail

using namespace pal::detail;

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
  return GuardedLastError<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    if (InjectedFailure("CreateFileW")) return INVALID_HANDLE_VALUE;
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING ||
        (dwCreationDisposition == TRUNCATE_EXISTING && (dwDesiredAccess & kWriteRights) == 0)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    const std::optional<std::string> path = ToPosixPath(lpFileName);
    if (!path) return INVALID_HANDLE_VALUE;
    const bool canRead = (dwDesiredAccess & kReadRights) != 0;
    const bool canWrite = (dwDesiredAccess & kWriteRights) != 0;
    const bool truncates = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
    const int accessFlags = canWrite || truncates ? (canRead || !canWrite ? O_RDWR : O_WRONLY) : O_RDONLY;
    std::optional<mode_t> descriptorMode;
    if (lpSecurityAttributes != nullptr && lpSecurityAttributes->lpSecurityDescriptor != nullptr) {
      descriptorMode = ModeOfSecurityDescriptor(lpSecurityAttributes->lpSecurityDescriptor);
      if (!descriptorMode) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return INVALID_HANDLE_VALUE;
      }
    }
    mode_t mode = descriptorMode.value_or(0666);
    if ((dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0) mode &= 0555;
    // A link at the name is not followed: the open fails with 1921 instead.
    const int noFollow = (dwFlagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0 ? O_NOFOLLOW : 0;
    bool existed = false;
    // Without O_NONBLOCK a pipe with no writer would hold the open for ever.
    const int descriptor =
        OpenForDisposition(*path, accessFlags | noFollow | O_NONBLOCK, dwCreationDisposition, mode, existed);
    if (descriptor < 0) {
      SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno, *path));
      return INVALID_HANDLE_VALUE;
    }
    // The descriptor's bits hold exactly, whatever the umask takes away.
    if (descriptorMode && !existed) static_cast<void>(::fchmod(descriptor, mode));
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 ||
        (S_ISDIR(info.st_mode) && (dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0)) {
      ::close(descriptor);
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // Reads and writes wait, as Windows' synchronous ones do; on files and folders the flag means nothing.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      const int flags = ::fcntl(descriptor, F_GETFL);
      if (flags != -1) static_cast<void>(::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK));
    }
    HANDLE handle = InsertFile(descriptor, canRead, canWrite);
    if (handle == nullptr) return INVALID_HANDLE_VALUE;
    const bool reportsExisting = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
    SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  });
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  if (InjectedFailure("ReadFile")) return FALSE;
  const std::shared_ptr<FileObject> file = LookupFile(hFile);
  if (!file) return FALSE;
  if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->CanRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD read = 0;
  const bool ok = ClampedRead(file->Descriptor(), static_cast<BYTE*>(lpBuffer), nNumberOfBytesToRead, read);
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = read;
  if (!ok) {
    SetLastError(errno == EISDIR ? ERROR_INVALID_FUNCTION : ErrorFromErrno(errno, {}));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  if (InjectedFailure("WriteFile")) return FALSE;
  const std::shared_ptr<FileObject> file = LookupFile(hFile);
  if (!file) return FALSE;
  if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToWrite != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD written = 0;
  const bool ok = ClampedWrite(file->Descriptor(), static_cast<const BYTE*>(lpBuffer), nNumberOfBytesToWrite, written);
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = written;
  if (!ok) {
    SetLastError(ErrorFromErrno(errno, {}));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod) {
  const std::shared_ptr<FileObject> file = LookupFile(hFile);
  if (!file) return FALSE;
  const int descriptor = file->Descriptor();
  std::int64_t base = 0;
  switch (dwMoveMethod) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      base = ::lseek(descriptor, 0, SEEK_CUR);
      break;
    case FILE_END: {
      struct stat info {};
      base = ::fstat(descriptor, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  if (base < 0) {
    SetLastError(ErrorFromErrno(errno, {}));
    return FALSE;
  }
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, liDistanceToMove.QuadPart, &target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  const off_t moved = ::lseek(descriptor, static_cast<off_t>(target), SEEK_SET);
  if (moved < 0) {
    SetLastError(ErrorFromErrno(errno, {}));
    return FALSE;
  }
  if (lpNewFilePointer != nullptr) lpNewFilePointer->QuadPart = moved;
  return TRUE;
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  struct stat info {};
  if (!HandleStatus(hFile, lpFileSize, info)) return FALSE;
  lpFileSize->QuadPart = info.st_size;
  return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  struct stat info {};
  if (!HandleStatus(hFile, lpFileInformation, info)) return FALSE;
  DWORD attributes = 0;
  if (S_ISDIR(info.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (!S_ISREG(info.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DEVICE;
  }
  if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  const auto size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0u;
  const auto device = static_cast<std::uint64_t>(info.st_dev);
  const auto index = static_cast<std::uint64_t>(info.st_ino);
  lpFileInformation->dwFileAttributes = attributes;
  // POSIX keeps no creation time; the status change time is the closest.
  lpFileInformation->ftCreationTime = ToFileTime(info.st_ctim);
  lpFileInformation->ftLastAccessTime = ToFileTime(info.st_atim);
  lpFileInformation->ftLastWriteTime = ToFileTime(info.st_mtim);
  lpFileInformation->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  lpFileInformation->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  lpFileInformation->nFileSizeLow = static_cast<DWORD>(size);
  lpFileInformation->nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
  lpFileInformation->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  lpFileInformation->nFileIndexLow = static_cast<DWORD>(index);
  return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  if (InjectedFailure("SetEndOfFile")) return FALSE;
  const std::shared_ptr<FileObject> file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const off_t position = ::lseek(file->Descriptor(), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->Descriptor(), position) != 0) {
    SetLastError(ErrorFromErrno(errno, {}));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  if (InjectedFailure("FlushFileBuffers")) return FALSE;
  const std::shared_ptr<FileObject> file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::fsync(file->Descriptor()) != 0) {
    SetLastError(ErrorFromErrno(errno, {}));
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  return GuardedLastError<DWORD>(INVALID_FILE_ATTRIBUTES, [&]() -> DWORD {
    DWORD attributes = 0;
    struct stat info {};
    return QueryAttributes(lpFileName, attributes, info) ? attributes : INVALID_FILE_ATTRIBUTES;
  });
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
  if (fInfoLevelId != GetFileExInfoStandard || lpFileInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    DWORD attributes = 0;
    struct stat info {};
    if (!QueryAttributes(lpFileName, attributes, info)) return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
    const auto size = S_ISDIR(info.st_mode) ? 0u : static_cast<std::uint64_t>(info.st_size);
    data->dwFileAttributes = attributes;
    // POSIX keeps no creation time; the status change time is the closest.
    data->ftCreationTime = ToFileTime(info.st_ctim);
    data->ftLastAccessTime = ToFileTime(info.st_atim);
    data->ftLastWriteTime = ToFileTime(info.st_mtim);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
  });
}

HRESULT WINAPI SHGetFolderPathW(HWND /*hwnd*/, int csidl, HANDLE /*hToken*/, DWORD /*dwFlags*/, LPWSTR pszPath) {
  if (pszPath == nullptr || csidl != CSIDL_DESKTOP) return E_INVALIDARG;
  return GuardedResult([&]() -> HRESULT {
    std::string folder;
    if (const char* desktop = std::getenv("XDG_DESKTOP_DIR"); desktop != nullptr && *desktop == '/') {
      folder = desktop;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
      folder = std::string(home) + "/Desktop";
    } else {
      return E_FAIL;
    }
    const std::u16string path = WindowsPathOf(folder);
    if (path.size() >= MAX_PATH) return E_FAIL;
    path.copy(pszPath, path.size());
    pszPath[path.size()] = 0;
    return S_OK;
  });
}

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
  if (lpFilePart != nullptr) *lpFilePart = nullptr;
  if (InjectedFailure("GetFullPathNameW")) return 0;
  if (lpFileName == nullptr || (lpBuffer == nullptr && nBufferLength != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return GuardedLastError<DWORD>(0, [&]() -> DWORD {
    const std::optional<std::u16string> full = FullPathOf(lpFileName);
    if (!full) return 0;
    if (full->size() >= std::numeric_limits<DWORD>::max()) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    DWORD length = nBufferLength;
    if (!CopyOrReportSize(*full, lpBuffer, length)) return length;
    if (lpFilePart != nullptr) {
      const std::size_t separator = full->find_last_of(u"\\/");
      const std::size_t part = separator == std::u16string::npos ? 0 : separator + 1;
      *lpFilePart = part < length ? lpBuffer + part : nullptr;
    }
    return length;
  });
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (InjectedFailure("DeleteFileW")) return FALSE;
    const std::optional<std::string> path = ToPosixPath(lpFileName);
    if (!path) return FALSE;
    if (::unlink(path->c_str()) != 0) {
      SetErrorFromErrno(*path);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (InjectedFailure("CreateDirectoryW")) return FALSE;
    const std::optional<std::string> path = ToPosixPath(lpPathName);
    if (!path) return FALSE;
    if (::mkdir(path->c_str(), 0777) != 0) {
      SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, *path));
      return FALSE;
    }
    return TRUE;
  });
}

BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    if (InjectedFailure("MoveFileExW")) return FALSE;
    const std::optional<std::string> from = ToPosixPath(lpExistingFileName);
    if (!from) return FALSE;
    const std::optional<std::string> to = ToPosixPath(lpNewFileName);
    if (!to) return FALSE;
    const bool replace = (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0;
    const bool moved = replace ? ::rename(from->c_str(), to->c_str()) == 0 : RenameNoReplace(*from, *to);
    if (moved) return TRUE;
    if (errno == EXDEV) return MoveAcrossFileSystems(*from, *to, replace) ? TRUE : FALSE;
    // A missing source is reported as such, not as the target's folder.
    const int error = errno;
    struct stat info {};
    SetLastError(error == ENOENT && ::lstat(from->c_str(), &info) != 0 ? ErrorFromErrno(error, *from)
                                                                       : ErrorFromErrno(error, *to));
    return FALSE;
  });
}

HANDLE WINAPI PalCreateUniqueFileW(LPWSTR lpTemplate, DWORD dwDesiredAccess, LPCWSTR lpModelFileName) {
  return GuardedLastError<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    if (InjectedFailure("PalCreateUniqueFileW")) return INVALID_HANDLE_VALUE;
    const std::size_t length = lpTemplate == nullptr ? 0 : std::u16string_view(lpTemplate).size();
    std::size_t end = length;
    while (end > 0 && lpTemplate[end - 1] != u'X') --end;
    std::size_t start = end;
    while (start > 0 && lpTemplate[start - 1] == u'X') --start;
    if (end - start < kUniqueRunLength) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    std::optional<struct stat> model;
    if (lpModelFileName != nullptr) {
      const std::optional<std::string> modelPath = ToPosixPath(lpModelFileName);
      if (!modelPath) return INVALID_HANDLE_VALUE;
      struct stat info {};
      if (::stat(modelPath->c_str(), &info) == 0 && S_ISREG(info.st_mode)) model = info;
    }
    const bool canRead = (dwDesiredAccess & kReadRights) != 0;
    const bool canWrite = (dwDesiredAccess & kWriteRights) != 0;
    const int accessFlags = canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    std::vector<unsigned char> random(end - start);
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
      if (!FillRandom(random)) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
      }
      for (std::size_t i = 0; i < random.size(); ++i) {
        lpTemplate[start + i] = static_cast<char16_t>(kUniqueAlphabet[random[i] % kUniqueAlphabet.size()]);
      }
      const std::optional<std::string> path = ToPosixPath(lpTemplate);
      if (!path) return INVALID_HANDLE_VALUE;
      // O_EXCL fails on any link at the name, dangling ones too: nothing is created through one.
      const int descriptor =
          RetryOpen(path->c_str(), accessFlags | O_CREAT | O_EXCL | O_NOFOLLOW, model ? S_IRUSR | S_IWUSR : 0666);
      if (descriptor < 0) {
        if (errno == EEXIST) continue;
        SetErrorFromErrno(*path);
        return INVALID_HANDLE_VALUE;
      }
      // Left private (0600) when the permissions cannot be set.
      if (model) static_cast<void>(TakeOwnerAndMode(descriptor, *model));
      HANDLE handle = InsertFile(descriptor, canRead, canWrite);
      if (handle == nullptr) ::unlink(path->c_str());
      return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  });
}

BOOL WINAPI LockFileEx(HANDLE hFile, DWORD dwFlags, DWORD dwReserved, DWORD nNumberOfBytesToLockLow,
                       DWORD nNumberOfBytesToLockHigh, LPOVERLAPPED lpOverlapped) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    const std::shared_ptr<FileObject> file = LookupFile(hFile);
    if (!file) return FALSE;
    LockedRange range{};
    if (!LockRangeOf(dwReserved, nNumberOfBytesToLockLow, nNumberOfBytesToLockHigh, lpOverlapped, range)) return FALSE;
    if ((dwFlags & ~(LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK)) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    range.exclusive = (dwFlags & LOCKFILE_EXCLUSIVE_LOCK) != 0;
    const bool wait = (dwFlags & LOCKFILE_FAIL_IMMEDIATELY) == 0;
    tsa::Lock hold(file->LockMutex());
    std::vector<LockedRange>& locks = file->Locks();
    // An exclusive range may not overlap the handle's own locks. Windows would wait for ever on
    // itself without LOCKFILE_FAIL_IMMEDIATELY; failing says the same sooner.
    if (range.exclusive && range.start != range.end && LevelOver(locks, range.start, range.end, nullptr) != LockLevel::None) {
      SetLastError(ERROR_LOCK_VIOLATION);
      return FALSE;
    }
    locks.push_back(range);
    std::vector<LevelChange> changes;
    try {
      changes = LevelChanges(locks, locks.back(), true);
    } catch (...) {
      locks.pop_back();
      throw;
    }
    for (std::size_t done = 0; done < changes.size(); ++done) {
      if (SetKernelLock(file->Descriptor(), changes[done].start, changes[done].end, changes[done].after, wait)) continue;
      const DWORD error = ErrorFromLockErrno(errno);
      // Adding only raises levels, so giving back what was taken never waits.
      while (done-- > 0) {
        (void)SetKernelLock(file->Descriptor(), changes[done].start, changes[done].end, changes[done].before, false);
      }
      locks.pop_back();
      SetLastError(error);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL WINAPI UnlockFileEx(HANDLE hFile, DWORD dwReserved, DWORD nNumberOfBytesToUnlockLow,
                         DWORD nNumberOfBytesToUnlockHigh, LPOVERLAPPED lpOverlapped) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    const std::shared_ptr<FileObject> file = LookupFile(hFile);
    if (!file) return FALSE;
    LockedRange range{};
    if (!LockRangeOf(dwReserved, nNumberOfBytesToUnlockLow, nNumberOfBytesToUnlockHigh, lpOverlapped, range)) {
      return FALSE;
    }
    tsa::Lock hold(file->LockMutex());
    std::vector<LockedRange>& locks = file->Locks();
    // As on Windows, only a range locked exactly so unlocks; of stacked equal ranges the latest goes.
    const auto found = std::find_if(locks.rbegin(), locks.rend(), [&](const LockedRange& lock) {
      return lock.start == range.start && lock.end == range.end;
    });
    if (found == locks.rend()) {
      SetLastError(ERROR_NOT_LOCKED);
      return FALSE;
    }
    // Removing only lowers levels: neither a release nor a downgrade waits or meets a conflict.
    for (const LevelChange& change : LevelChanges(locks, *found, false)) {
      if (!SetKernelLock(file->Descriptor(), change.start, change.end, change.after, false)) {
        SetLastError(ErrorFromLockErrno(errno));
        return FALSE;
      }
    }
    locks.erase(std::next(found).base());
    return TRUE;
  });
}

BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process) {
  if (InjectedFailure("IsWow64Process")) return FALSE;
  if (hProcess != CurrentProcessPseudoHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Wow64Process == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *Wow64Process = g_wow64Process.load(std::memory_order_relaxed) ? TRUE : FALSE;
  return TRUE;
}

BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID* OldValue) {
  if (InjectedFailure("Wow64DisableWow64FsRedirection")) return FALSE;
  if (OldValue == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *OldValue = nullptr;
  return TRUE;
}

BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID /*OldValue*/) {
  if (InjectedFailure("Wow64RevertWow64FsRedirection")) return FALSE;
  return TRUE;
}

namespace pal::detail::seam {

void SetDriveMapping(char drive, std::string_view directory) {
  Drives().Set(drive, directory);
}

void ClearDriveMappings() {
  Drives().Clear();
}

void SetWow64Process(bool wow64) {
  g_wow64Process.store(wow64, std::memory_order_relaxed);
}

}  // namespace pal::detail::seam

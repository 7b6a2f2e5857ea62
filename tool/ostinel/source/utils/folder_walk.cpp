#include "utils/folder_walk.h"

#include <component/uvo/text/utf8.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace ostinel::utils {
namespace {

constexpr std::u16string_view kLongPathPrefix = u"\\\\?\\";
// Well below PATH_MAX: each piece of a long path opened alone, with room for the descriptor's name.
constexpr std::size_t kPiece = PATH_MAX / 2;

uvo::types::u16string_t FromUtf8(std::string_view text) {
  uvo::types::u16string_t wide;
  const uvo::result_t converted = uvo::text::Utf8ToUtf16(text, wide);
  if (converted == uvo::eOutOfMemory) throw std::bad_alloc();
  return wide;
}

// Where `piece`, a view into `path`, ends in it.
std::size_t PieceEnd(const std::string& path, std::string_view piece) noexcept {
  return static_cast<std::size_t>(piece.data() + piece.size() - path.data());
}

std::string DescriptorPath(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

// The name as UTF-16; false, with its bytes that are no UTF-8 text shown as "\xNN", when it is none.
bool NameText(const std::string& name, uvo::types::u16string_t& text) {
  if (UVO_SUCCEEDED(uvo::text::Utf8ToUtf16(name, text))) return true;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 0xF];
    }
  }
  text = FromUtf8(shown);
  return false;
}

uvo::types::u16string_t Joined(const uvo::types::u16string_t& folder, const uvo::types::u16string_t& name) {
  uvo::types::u16string_t joined(folder);
  if (!joined.empty()) joined += u'\\';
  joined += name;
  return joined;
}

}  // namespace

std::string PosixPath(std::u16string_view path) {
  if (path.substr(0, kLongPathPrefix.size()) == kLongPathPrefix) path.remove_prefix(kLongPathPrefix.size());
  std::string posix;
  if (path.size() >= 2 && path[1] == u':' && ((path[0] | 0x20) >= u'a' && (path[0] | 0x20) <= u'z')) {
    path.remove_prefix(2);
    // "C:name" is below the drive's folder too.
    if (path.empty() || (path[0] != u'\\' && path[0] != u'/')) posix = "/";
  }
  std::string rest;
  if (uvo::text::Utf16ToUtf8(path, rest) == uvo::eOutOfMemory) throw std::bad_alloc();
  posix += rest;
  std::replace(posix.begin(), posix.end(), '\\', '/');
  return posix;
}

std::string AccessFailureText(bool folder, std::u16string_view path, int error) {
  return AccessFailureText(folder, path, std::generic_category().message(error));
}

std::string AccessFailureText(bool folder, std::u16string_view path, const std::string& reason) {
  std::string shown;
  if (uvo::text::Utf16ToUtf8(path, shown) == uvo::eOutOfMemory) throw std::bad_alloc();
  return std::string("Can't read or access ") + (folder ? "directory" : "file") + " '" + shown + "'. Reason: " + reason;
}

ReachablePath::ReachablePath(const uvo::types::u16string_t& path) : path_(path) {
  // A UTF-16 unit takes up to three bytes of UTF-8: fewer units than a third of PATH_MAX are
  // short whatever they hold.
  if (path.size() < PATH_MAX / 3) return;
  const std::string posix = PosixPath(path.view());
  if (posix.size() < PATH_MAX) return;
  // Pieces ending before a slash, each opened below the one before; the last, which holds the
  // name, is left to whoever uses the path.
  std::string_view rest(posix);
  // Where the folder open at `folder_` ends in `posix`.
  std::size_t reached = 0;
  while (rest.size() >= kPiece) {
    const std::size_t end = rest.rfind('/', kPiece);
    if (end == std::string_view::npos || end == 0) break;
    const std::string_view piece = rest.substr(0, end);
    const int opened =
        ::openat(folder_ < 0 ? AT_FDCWD : folder_, std::string(piece).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) {
      // Whatever stands there, it is not the folder the path goes through: a file, a link to one
      // or a dangling link would otherwise be taken for the file itself, and a descriptor that
      // could not be had would make the walk stop short.
      const int error = errno;
      failure_ = "Can't open directory '" + posix.substr(0, PieceEnd(posix, piece)) +
                 "' on its way. Reason: " + std::generic_category().message(error);
      return;
    }
    if (folder_ >= 0) ::close(folder_);
    folder_ = opened;
    reached = PieceEnd(posix, piece);
    rest.remove_prefix(end + 1);
    // Below a descriptor no piece may start at the root.
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  if (folder_ < 0) {
    path_ = FromUtf8(rest);
    return;
  }
  // Without /proc, or with another folder mounted over the descriptors', the name below would not
  // lead where the descriptor does: not found, or found elsewhere.
  const std::string descriptorPath = DescriptorPath(folder_);
  struct stat opened {};
  struct stat named {};
  if (::fstat(folder_, &opened) != 0 || ::stat(descriptorPath.c_str(), &named) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    failure_ = "No descriptor folder leads below directory '" + posix.substr(0, reached) + "' (" + descriptorPath +
               " is not that directory): a path this long is reached only through it";
    return;
  }
  path_ = FromUtf8(descriptorPath + '/' + std::string(rest));
}

void ReachablePath::Require() const {
  if (!Reached()) throw std::runtime_error(failure_);
}

ReachablePath::~ReachablePath() {
  if (folder_ >= 0) ::close(folder_);
}

FolderWalk::FolderWalk(const uvo::types::u16string_t& root) {
  const ReachablePath reachable(root);
  if (!reachable.Reached()) throw std::runtime_error(AccessFailureText(true, root.view(), reachable.Failure()));
  const int descriptor = ::open(PosixPath(reachable.Get().view()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) throw std::runtime_error(AccessFailureText(true, root.view(), errno));
  Push(descriptor, {});
}

FolderWalk::~FolderWalk() {
  for (const Level& level : stack_) ::close(level.descriptor);
}

void FolderWalk::Push(int descriptor, uvo::types::u16string_t relative) {
  try {
    stack_.emplace_back();
  } catch (...) {
    ::close(descriptor);
    throw;
  }
  Level& level = stack_.back();
  level.descriptor = descriptor;
  level.relative = std::move(relative);
  // A stream of its own: the descriptor stays for opening the entries.
  const int listed = ::dup(descriptor);
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(listed < 0 ? nullptr : ::fdopendir(listed), ::closedir);
  if (!stream) {
    level.error = errno;
    if (listed >= 0) ::close(listed);
    return;
  }
  for (;;) {
    errno = 0;
    const dirent* const found = ::readdir(stream.get());
    if (found == nullptr) {
      level.error = errno;
      break;
    }
    const std::string_view name(found->d_name);
    if (name != "." && name != "..") level.names.emplace_back(name);
  }
  std::sort(level.names.begin(), level.names.end());
}

bool FolderWalk::Next() {
  while (!stack_.empty()) {
    Level& level = stack_.back();
    if (level.next == level.names.size()) {
      const int error = level.error;
      uvo::types::u16string_t relative = std::move(level.relative);
      ::close(level.descriptor);
      stack_.pop_back();
      if (error == 0) continue;
      // A folder only partly read: reported under its own path.
      current_ = Entry{};
      current_.relative = std::move(relative);
      current_.folder = true;
      current_.error = error;
      current_.parent = stack_.empty() ? -1 : stack_.back().descriptor;
      return true;
    }
    current_ = Entry{};
    current_.name = level.names[level.next++];
    current_.parent = level.descriptor;
    uvo::types::u16string_t name;
    if (!NameText(current_.name, name)) current_.error = EILSEQ;
    current_.relative = Joined(level.relative, name);
    if (::fstatat(level.descriptor, current_.name.c_str(), &current_.status, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry removed since its folder was read is passed over; one that cannot be looked at
      // is reported.
      if (errno == ENOENT) continue;
      if (current_.error == 0) current_.error = errno;
      return true;
    }
    if (S_ISLNK(current_.status.st_mode)) {
      struct stat target {};
      current_.folder = ::fstatat(level.descriptor, current_.name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
      return true;
    }
    if (!S_ISDIR(current_.status.st_mode)) return true;
    current_.folder = true;
    if (current_.error != 0 || name.find(u'\\') != uvo::types::u16string_t::npos) return true;
    const int opened =
        ::openat(level.descriptor, current_.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
      current_.error = errno;
      return true;
    }
    Push(opened, std::move(current_.relative));
  }
  return false;
}

}  // namespace ostinel::utils

#pragma once
// Files reached through open folder descriptors, so that no path handed to the system grows with the
// depth of a tree: a walk of a folder's tree, and a short path to any file however long its own.

#include <component/uvo/types/basic_string.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostinel::utils {

// The POSIX form of a path as the system layer reads it by default: a "\\?\" prefix dropped, a
// drive ("C:") as the root, backslashes as slashes, UTF-8.
std::string PosixPath(std::u16string_view path);

// "Can't read or access <file or directory> '<path>'. Reason: <the text of the POSIX error>".
std::string AccessFailureText(bool folder, std::u16string_view path, int error);
// The same with a reason of the caller's.
std::string AccessFailureText(bool folder, std::u16string_view path, const std::string& reason);

// A path to the file at `path` that the system takes whatever the length of `path`: `path` itself
// when it is short enough, else one below an open descriptor of a folder on its way ("/proc/self/fd/
// N/..."), valid while this object lives. Links on the way are followed as in `path`. A long path
// is reached only when every folder on its way opens, as a folder, and the descriptor folder leads
// to the last one opened; otherwise `Failure` says why, naming the folder (gone, no folder, too many
// open files, no descriptor folder), and the path must not be used: no other file stands in for it.
class ReachablePath {
 public:
  explicit ReachablePath(const uvo::types::u16string_t& path);
  ~ReachablePath();
  ReachablePath(const ReachablePath&) = delete;
  ReachablePath& operator=(const ReachablePath&) = delete;

  bool Reached() const noexcept { return failure_.empty(); }
  // Why the path cannot be reached; empty when it can.
  const std::string& Failure() const noexcept { return failure_; }
  // Throws std::runtime_error with `Failure` when the path cannot be reached.
  void Require() const;
  // Only when reached.
  const uvo::types::u16string_t& Get() const noexcept { return path_; }

 private:
  int folder_ = -1;
  uvo::types::u16string_t path_;
  std::string failure_;
};

// Every entry below a folder, folders first entered through their parent's descriptor. Neither a
// link to a folder nor a folder whose name is no UTF-8 text or holds a backslash is entered: the
// first could leave the tree or walk in a circle, the others would name another folder. Each
// folder's entries come in the order of their names' bytes.
class FolderWalk {
 public:
  struct Entry {
    // Below the walked folder, backslash-separated; the name's bytes shown as "\xNN" where they are
    // no UTF-8 text.
    uvo::types::u16string_t relative;
    // The entry itself, not a link's target.
    struct stat status {};
    // A folder the walk does not enter: a link to one, or one it cannot enter (`error`).
    bool folder = false;
    // Why the entry cannot be listed: EILSEQ for a name that is no UTF-8 text, or the error of
    // opening or reading a folder. 0 when it can.
    int error = 0;
    // The descriptor of the folder holding the entry, open until the walk moves on.
    int parent = -1;
    std::string name;
  };

  // Opens `root` (links followed). Throws std::runtime_error with AccessFailureText when it cannot
  // be read.
  explicit FolderWalk(const uvo::types::u16string_t& root);
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // Moves to the next entry; false when the walk has ended. Throws std::bad_alloc.
  bool Next();
  const Entry& Current() const noexcept { return current_; }

 private:
  struct Level {
    int descriptor = -1;
    uvo::types::u16string_t relative;
    std::vector<std::string> names;
    std::size_t next = 0;
    // The error of reading the folder, reported once its listed entries are done.
    int error = 0;
  };

  // Reads the folder open at `descriptor` (owned from here) onto the stack.
  void Push(int descriptor, uvo::types::u16string_t relative);

  std::vector<Level> stack_;
  Entry current_;
};

}  // namespace ostinel::utils

#pragma once
// Trees whose paths pass the system's path length, made and changed through folder descriptors:
// a path that long cannot be handed to the system whole.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace ostinel::test {

// The folder of level `level` (1 for the first) of a deep tree, relative to its root: each level's
// name is 170 bytes long, so that 25 levels pass 4,096 bytes.
inline std::string DeepFolder(int level) {
  std::string path;
  for (int i = 1; i <= level; ++i) {
    const std::string prefix = (i < 10 ? "d0" : "d") + std::to_string(i) + "_";
    if (!path.empty()) path += '/';
    path += prefix + std::string(170 - prefix.size(), 'x');
  }
  return path;
}

// The file "f<level>.txt" in the folder of `level`, relative to the tree's root.
inline std::string DeepFile(int level) {
  return DeepFolder(level) + "/f" + std::to_string(level) + ".txt";
}

// Writes `content` to the file at `relative` below the folder `root`, making its missing folders.
// Throws std::system_error.
inline void PutDeep(const std::string& root, const std::string& relative, const std::string& content) {
  const auto check = [](bool ok, const std::string& what) {
    if (!ok) throw std::system_error(errno, std::generic_category(), what);
  };
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(folder >= 0, root);
  std::size_t start = 0;
  for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', start)) {
    const std::string name = relative.substr(start, slash - start);
    const bool made = ::mkdirat(folder, name.c_str(), 0755) == 0 || errno == EEXIST;
    const int next = made ? ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    const int error = errno;
    ::close(folder);
    errno = error;
    check(next >= 0, name);
    folder = next;
    start = slash + 1;
  }
  const int file = ::openat(folder, relative.c_str() + start, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int error = errno;
  ::close(folder);
  errno = error;
  check(file >= 0, relative.substr(start));
  const bool written = ::write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(file);
  check(written, relative);
}

// A tree of `levels` levels below `root` with "f<k>.txt" holding "<k>" at each level k.
inline void MakeDeepTree(const std::string& root, int levels) {
  for (int level = 1; level <= levels; ++level) PutDeep(root, DeepFile(level), std::to_string(level));
}

}  // namespace ostinel::test

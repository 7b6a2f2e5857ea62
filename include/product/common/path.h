// Separators of wide paths, and whether a path is there. The separator helpers are templates over
// any UTF-16 string with size(), operator[] and push_back() (std::u16string, uvo::types::u16string_t);
// joining a folder and a name is uvo::filesystem::AppendPathComponent.
#pragma once

#include <component/uvo/system/file/detail/filesystem_impl.h>
#include <quindle/types.h>

#include <cstdint>

namespace product {

using uvo::filesystem::IsPathSeparator;

template <class String>
bool EndsWithPathSeparator(const String& path) noexcept {
  return path.size() != 0 && IsPathSeparator(path[path.size() - 1]);
}

// Appends a backslash unless the path already ends with a separator; an empty path becomes "\".
template <class String>
String& AppendTrailingSeparator(String& path) {
  if (!EndsWithPathSeparator(path)) path.push_back(u'\\');
  return path;
}

// 0 when the system has attributes for the path (they go to *attributes when asked for), else
// the system's error as a result code.
tERROR GetPathAttributes(const char16_t* path, std::uint32_t* attributes = nullptr) noexcept;
// 0 when the path is there, 1 when the file or a folder on its way is missing, else the system's
// error as a result code.
tERROR CheckPathPresence(const char16_t* path) noexcept;

}  // namespace product

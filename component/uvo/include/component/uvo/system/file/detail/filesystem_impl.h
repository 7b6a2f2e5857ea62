#pragma once
// Paths on UTF-16 framework strings: joining, absolute long-path forms, lexical normalisation,
// creating a folder with its parents, and the open and descend steps of a directory walk.

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <pal/windows.h>

namespace uvo::filesystem {

// Appends a backslash unless `path` is empty or ends with a separator, then `component`;
// an empty component changes nothing.
void AppendPathComponent(types::u16string_t& path, const types::u16string_t& component);
// The absolute, normalised path with the "\\?\" prefix; paths that start with two separators
// come back as they are. Throws uvo::ResultCodeException when the current folder cannot be read.
types::u16string_t MakeAbsolutePath(const types::u16string_t& path);
// The same, reporting failures as a code.
result_t MakeAbsolutePath(const types::u16string_t& path, types::u16string_t& absolute) noexcept;
void NormalizePath(types::u16string_t& path);
// Creates the folder and its missing parents. 0x80010103 when no part exists, 0x80010109 when an
// existing part is not a folder.
result_t CreateDirectories(types::u16string_t& path) noexcept;

}  // namespace uvo::filesystem

#pragma once
// The console host's storage and container files: JSON in the containers' typed form. A storage
// file is an object of products, each an object of versions, each an object of sections, each a
// container's object form: {"DRUMO": {"5.2.0.0": {"Product": {...}}}}. Files are written to a
// temporary beside them and renamed over them.

#include <mostrel/console_objects.h>
#include <mostrel/qnpar.h>

#include <string>

namespace console {

// Throw TypedJsonError for content that is not the form (its text names the file),
// std::runtime_error when the file cannot be read or written, and the library's errors.
void LoadStorageFile(const std::string& path, mostrel::MemorySettingsStorage& storage);
void SaveStorageFile(const mostrel::MemorySettingsStorage& storage, const std::string& path);
// Replaces the container's values by the file's, in place: whoever holds the container sees them.
void LoadParamsFile(const std::string& path, QNPAR::Params& params);
void SaveParamsFile(const QNPAR::Params& params, const std::string& path);
// The file's whole content; std::runtime_error naming it when it cannot be read (a folder too).
std::string ReadText(const std::string& path);
// The bytes as the file's whole content, through a temporary beside it.
void WriteText(const std::string& path, const std::string& text);

}  // namespace console

#pragma once
// A file that a check reads.

#include "exception.h"
#include "idata_object.h"
#include "manifest/manifest.h"

#include <string>

namespace ostinel {

// "Can't read or access file '<path>'. Reason: <text>".
class FileException : public uvo::ExceptionBase<FileException, Exception> {
 public:
  FileException(int line, const std::string& message);
};

class File : public IDataObject {
 public:
  // The path is used as given: the processor has already expanded it.
  explicit File(manifest::Text path);
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Directories exist too; "not found" and "path not found" answer false, any other failure throws,
  // and so does a long path whose way cannot be followed (utils::ReachablePath).
  bool Exists() override;
  // Read-only, sequential, shared for reading and deleting.
  uvo::iface_ptr_t<uvo::IIO> Open() override;
  const manifest::Text& Path() const noexcept { return m_path; }

 private:
  const manifest::Text m_path;
};

}  // namespace ostinel

/*
 * Asks the system for a path's attributes and tells an absent path from a failed query.
 */
#include <product/common/path.h>

#include <component/uvo/rtl/error_handling/win32_error.h>

#include <pal/windows.h>

namespace product {

namespace {


}  // namespace

tERROR GetPathAttributes(const char16_t* path, std::uint32_t* attributes) noexcept {
  const DWORD found = GetFileAttributesW(path);
  if (found == INVALID_FILE_ATTRIBUTES) return uvo::ResultFromLastWin32Error();
  if (attributes != nullptr) *attributes = found;
  return quindle::kOk;
}

tERROR CheckPathPresence(const char16_t* path) noexcept {
  const tERROR result = GetPathAttributes(path);
  // Absence is an answer, kFalse, not an error; other failures, such as denied access, pass
  // through.
  return result == quindle::kErrFileNotFound || result == quindle::kErrPathNotFound ? quindle::kFalse : result;
}

}  // namespace product

#include "data_object/file.h"

#include "utils/folder_walk.h"
#include "utils/utils.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/file/file_io.h>
#include <component/uvo/system/file/wow64.h>

#include <pal/windows.h>

#include <boost/format.hpp>

#include <cstdint>
#include <limits>
#include <utility>

namespace ostinel {
namespace {

// Call only inside a handler: the exception being handled becomes the reason.
[[noreturn]] void ThrowAccessError(int line, const manifest::Text& path) {
  const std::string reason = utils::CurrentFailureReason(path);
  throw FileException(
      line,
      (boost::format("Can't read or access file '%1%'. Reason: %2%") % utils::ToNarrow(path.view()) % reason).str());
}

}  // namespace

FileException::FileException(int line, const std::string& message) : ExceptionBase(UVO_SOURCE_FILE, line, message) {}

File::File(manifest::Text path) : m_path(std::move(path)) {}

bool File::Exists() {
  try {
    const utils::ReachablePath reachable(m_path);
    // A long path whose way cannot be followed is no answer: the file may be there all the same.
    reachable.Require();
    if (GetFileAttributesW(reachable.Get().c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const uvo::result_t result = uvo::ResultFromLastWin32Error();
    if (result == uvo::eFileNotFound || result == uvo::ePathNotFound) return false;
    UVO_CHECK_RESULT(result);
  } catch (...) {
    ThrowAccessError(__LINE__, m_path);
  }
  return false;  // a failure code always throws above
}

uvo::iface_ptr_t<uvo::IIO> File::Open() {
  try {
    uvo::wow64::ScopedFsRedirectionOff native;
    const utils::ReachablePath reachable(m_path);
    reachable.Require();
    return utils::OpenRegularFile(
        reachable.Get(), uvo::file::kOpenRead | uvo::file::kShareRead | uvo::file::kShareDelete,
        uvo::file::kAttributeReadOnly | uvo::file::kFlagSequentialScan, std::numeric_limits<std::uint64_t>::max());
  } catch (...) {
    ThrowAccessError(__LINE__, m_path);
  }
}

}  // namespace ostinel

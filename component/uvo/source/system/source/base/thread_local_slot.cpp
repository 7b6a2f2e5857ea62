/*
 * Takes a new TLS index before calling Free on the current one, so a failed allocation leaves the
 * slot as it was.
 */
#include <component/uvo/system/base/thread_local_slot.h>

#include <component/uvo/rtl/error_handling/win32_error.h>

namespace uvo::windows {

result_t ThreadLocalSlot::Allocate() noexcept {
  const DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) return ResultFromLastWin32Error();
  Free();
  index_ = index;
  return sOk;
}

}  // namespace uvo::windows

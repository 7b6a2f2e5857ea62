/*
 * Keeps at most one Windows event handle per object and turns failed calls into result codes from
 * the thread's last error.
 */
#include <tgbgui/settings/event_wrapper.h>

#include <component/uvo/rtl/error_handling/win32_error.h>

EventWrapper::~EventWrapper() {
  if (event_ != nullptr) CloseHandle(event_);
}

uvo::result_t EventWrapper::Create() noexcept {
  if (event_ != nullptr) {
    CloseHandle(event_);
    event_ = nullptr;
  }
  // Auto-reset and not signalled; a failure stores null, so the destructor has nothing to close.
  event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event_ != nullptr ? uvo::sOk : uvo::ResultFromLastWin32Error();
}

uvo::result_t EventWrapper::Set() noexcept { return SetEvent(event_) ? uvo::sOk : uvo::ResultFromLastWin32Error(); }

uvo::result_t EventWrapper::Wait() noexcept {
  switch (WaitForSingleObjectEx(event_, INFINITE, FALSE)) {
    case WAIT_OBJECT_0:
      return uvo::sOk;
    case WAIT_ABANDONED:
      return uvo::eWaitAbandoned;
    default:
      return uvo::ResultFromLastWin32Error();
  }
}

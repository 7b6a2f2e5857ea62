#pragma once

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/result.h>

#include <pal/windows.h>

#include <utility>

namespace uvo::windows {

// Owns one Windows handle; null means none. Closing failures are ignored.
class Handle {
 public:
  Handle() noexcept = default;
  explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  // Closes the held handle and takes `handle`.
  void reset(HANDLE handle = nullptr) noexcept {
    if (HANDLE old = std::exchange(handle_, handle)) CloseHandle(old);
  }
  HANDLE release() noexcept { return std::exchange(handle_, nullptr); }

  // Closes the held handle; the holder is empty afterwards, also when closing
  // fails. 0 when nothing was held or the close succeeded, else the Windows
  // error as a result code.
  result_t Close() noexcept {
    HANDLE old = std::exchange(handle_, nullptr);
    if (old == nullptr || CloseHandle(old)) return sOk;
    return ResultFromLastWin32Error();
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace uvo::windows

#pragma once
// Lets a thread that impersonates a client do work as the process: capture the thread's token,
// RevertToSelf, work, then Restore (or destroy) the context to impersonate the token again.

#include <component/uvo/rtl/result.h>
#include <component/uvo/system/base/handle.h>

#include <pal/windows.h>

namespace uvo::security {

class SecurityContext {
 public:
  // Captures the current thread's token; a thread without one gives a context without a token.
  // Other failures throw uvo::CheckResultFailedException.
  SecurityContext();
  ~SecurityContext() { Restore(); }
  SecurityContext(const SecurityContext&) = delete;
  SecurityContext& operator=(const SecurityContext&) = delete;

  // eNotFound when the thread has no token.
  result_t CaptureThreadToken() noexcept;
  // Impersonates the captured token again and closes it; nothing without one.
  void Restore() noexcept;
  bool HasToken() const noexcept { return static_cast<bool>(token_); }

 private:
  windows::Handle token_;
};

}  // namespace uvo::security

#pragma once
// The exception boundary of every interface method: runs `body` and turns
// whatever it throws into a result code, so no exception crosses an interface.
//
//   result_t Storage::GetName(...) noexcept { return uvo::Guarded([&] { ... return 0; }); }
//
// GuardedWithTrace also traces the exception through the locator's tracer.
// The forms with `cleanup` run it (it must not throw) before the exception is
// converted: an out parameter to clear, a block to free, a stream to reset.
// GuardedOr answers a fixed value instead of converting the exception, for
// boundaries where only allocation can fail or the answer is not a result code.

#include <component/uvo/rtl/error_handling/manage_exception.h>

#include <utility>

namespace uvo {

template <class Body>
result_t Guarded(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return ManageException();
  }
}

template <class Body, class Cleanup>
result_t Guarded(Body&& body, Cleanup&& cleanup) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    std::forward<Cleanup>(cleanup)();
    return ManageException();
  }
}

template <class Body>
result_t GuardedWithTrace(IServiceLocator* locator, const char* prefix, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return ManageExceptionWithTrace(locator, prefix);
  }
}

template <class Body, class Cleanup>
result_t GuardedWithTrace(IServiceLocator* locator, const char* prefix, Body&& body, Cleanup&& cleanup) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    std::forward<Cleanup>(cleanup)();
    return ManageExceptionWithTrace(locator, prefix);
  }
}

template <class T, class Body>
T GuardedOr(T fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fallback;
  }
}

}  // namespace uvo

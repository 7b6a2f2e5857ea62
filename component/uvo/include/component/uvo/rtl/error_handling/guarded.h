#pragma once
// The exception boundary of every interface method: runs `body` and turns
// whatever it throws into a result code, so no exception crosses an interface.
//
//   result_t Storage::GetName(...) noexcept { return uvo::Guarded([&] { ... return 0; }); }
//
// GuardedWithTrace also traces the exception through the locator's tracer,
// GuardedWithTracer through a tracer the caller holds (may be null).
// The forms with `cleanup` run it (it must not throw) before the exception is
// converted: an out parameter to clear, a block to free, a stream to reset.
// GuardedOr answers a fixed value instead of converting the exception, for
// boundaries where only allocation can fail or the answer is not a result code.

#include <component/uvo/rtl/error_handling/manage_exception.h>

#include <utility>

namespace uvo {
namespace detail {

// Runs `body`; when it throws, runs `cleanup` and answers `convert()`, both inside the catch block.
template <class Body, class Cleanup, class Convert>
result_t RunGuarded(Body&& body, Cleanup&& cleanup, Convert convert) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    std::forward<Cleanup>(cleanup)();
    return convert();
  }
}

inline void NoCleanup() noexcept {}
using NoCleanupType = void (*)() noexcept;

}  // namespace detail

template <class Body, class Cleanup = detail::NoCleanupType>
result_t Guarded(Body&& body, Cleanup&& cleanup = detail::NoCleanup) noexcept {
  return detail::RunGuarded(std::forward<Body>(body), std::forward<Cleanup>(cleanup),
                            [] { return ManageException(); });
}

template <class Body, class Cleanup = detail::NoCleanupType>
result_t GuardedWithTrace(IServiceLocator* locator, const char* prefix, Body&& body,
                          Cleanup&& cleanup = detail::NoCleanup) noexcept {
  return detail::RunGuarded(std::forward<Body>(body), std::forward<Cleanup>(cleanup),
                            [=] { return ManageExceptionWithTrace(locator, prefix); });
}

template <class Body, class Cleanup = detail::NoCleanupType>
result_t GuardedWithTracer(ITracer* tracer, const char* prefix, Body&& body,
                           Cleanup&& cleanup = detail::NoCleanup) noexcept {
  return detail::RunGuarded(std::forward<Body>(body), std::forward<Cleanup>(cleanup),
                            [=] { return ManageCurrentException(tracer, prefix); });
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

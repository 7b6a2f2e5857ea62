#pragma once
// The exception boundary of every interface method: runs `body` and turns
// whatever it throws into a result code, so no exception crosses an interface.
//
//   result_t Storage::GetName(...) noexcept { return uvo::Guarded([&] { ... return 0; }); }
//
// GuardedWithTrace also traces the exception through the locator's tracer.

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

template <class Body>
result_t GuardedWithTrace(IServiceLocator* locator, const char* prefix, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return ManageExceptionWithTrace(locator, prefix);
  }
}

}  // namespace uvo

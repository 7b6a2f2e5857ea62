// The layer's exception boundary: no exception leaves an API function. Not installed; only the
// layer's own sources include it.
#pragma once

#include <pal/windows.h>

#include <new>
#include <stdexcept>

namespace pal::detail {

// The error number of the exception being handled: 8 when memory ran out, 31 otherwise.
inline DWORD ErrorOfCurrentException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (const std::length_error&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_GEN_FAILURE;
  }
}

// Runs the body of a function that returns its error number (the registry functions).
template <class F>
LSTATUS GuardedStatus(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return static_cast<LSTATUS>(ErrorOfCurrentException());
  }
}

// Runs the body of a function that reports failure through the last error: an exception gives
// `failed` with the last error set.
template <class R, class F>
R GuardedLastError(R failed, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    SetLastError(ErrorOfCurrentException());
    return failed;
  }
}

// Runs the body of a function that returns an HRESULT (COM and automation).
template <class F>
HRESULT GuardedResult(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return HRESULT_FROM_WIN32(ErrorOfCurrentException());
  }
}

}  // namespace pal::detail

#pragma once
// Conversion of the exception being handled into a result code, for the
// catch-all of every interface boundary. Boundaries use them through uvo::Guarded,
// uvo::GuardedWithTrace and uvo::GuardedWithTracer (guarded.h), not in catch blocks of their own.
//
// The cascade: ResultCodeException family -> its code (0 becomes eUnexpected);
// other uvo::Exception -> eUnknownException; std::bad_alloc, std::length_error
// -> eOutOfMemory; other std::exception and anything else -> eUnknownException.
// None of these throws. Outside a catch block they answer eUnexpected.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/tracer/tracer.h>

namespace uvo {

// Without tracing.
result_t ManageException() noexcept;

// Traces one line at LevelError through `tracer` (nothing when it is null or
// refuses the level): `prefix` (may be null) then, for framework exceptions,
// the display texts of the exception and its nested chain joined by ";", for
// standard exceptions what(); nothing for any other exception.
result_t ManageCurrentException(ITracer* tracer, const char* prefix) noexcept;

// As ManageCurrentException with the locator's tracer; without a locator or a
// tracer from it, as ManageException.
result_t ManageExceptionWithTrace(IServiceLocator* locator, const char* prefix) noexcept;

// The conversions under the name the product's components call them by.
inline result_t ExceptionToResultCode() noexcept { return ManageException(); }
inline result_t ExceptionToResultCode(ITracer* tracer, const char* prefix) noexcept {
  return ManageCurrentException(tracer, prefix);
}

}  // namespace uvo

#pragma once
// How the converter calls the management server's parameter library: library-owned names and
// name lists that free themselves, raising the library's errors, and the boundary that turns
// a library error into a framework result code.
//
// Library objects are held in uvo::iface_ptr_t (they add and drop references as framework
// objects do).

#include <mostrel/qnerr.h>
#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/tracer/tracer.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace params_converter {

// The component name that library failures are reported under.
inline constexpr char16_t kLibraryComponentName[] = u"ParamsConverter";
// The level of those reports.
inline constexpr std::int32_t kLibraryFailureLevel = 5;

// A library copy of a wide text (QNSTD_AllocWSTR), freed with QNSTD_FreeWSTR.
class LibraryWString {
 public:
  explicit LibraryWString(const char16_t* text) : text_(QNSTD_AllocWSTR(text)) {}
  LibraryWString(const LibraryWString&) = delete;
  LibraryWString& operator=(const LibraryWString&) = delete;
  ~LibraryWString() { QNSTD_FreeWSTR(text_); }

  const char16_t* get() const noexcept { return text_; }

 private:
  char16_t* text_;
};

// The names of a container in its order, freed with QNSTD_FreeArrayWSTR.
class LibraryNames {
 public:
  explicit LibraryNames(const QNPAR::Params& params);
  LibraryNames(const LibraryNames&) = delete;
  LibraryNames& operator=(const LibraryNames&) = delete;
  ~LibraryNames() { QNSTD_FreeArrayWSTR(names_); }

  std::size_t size() const noexcept { return names_.count; }
  const char16_t* operator[](std::size_t index) const noexcept { return names_.items[index]; }

 private:
  QNSTD::WstrArray names_;
};

// Throws the library error of module "QNSTD" with `code` and `param` (may be null).
[[noreturn]] void ThrowLibraryError(std::int32_t code, const char16_t* param, const char* file, std::int32_t line);

// For a caught library error (the catcher's reference, null accepted): reports it with
// QNERR::SayFailure, releases it and throws uvo::RuntimeError with its message, file and line.
// A null error stands for a fresh "QNSTD" 1183 error made at `file` and `line`.
[[noreturn]] void RethrowAsFrameworkError(QNERR::Error* error, const char* file, std::int32_t line);

// The exception boundary of the converter's operations and storage nodes: runs `body`; a
// library error goes through RethrowAsFrameworkError, and every exception then becomes a
// result code traced through `tracer` (uvo::GuardedWithTracer).
template <class Body>
uvo::result_t GuardedLibraryCall(uvo::ITracer* tracer, const char* file, std::int32_t line, Body&& body) noexcept {
  return uvo::GuardedWithTracer(tracer, nullptr, [&]() -> uvo::result_t {
    try {
      return std::forward<Body>(body)();
    } catch (QNERR::Error* error) {
      RethrowAsFrameworkError(error, file, line);
    }
  });
}

}  // namespace params_converter

// Library errors and boundaries recorded at the calling line.
#define TRENVIK_THROW_LIBRARY_ERROR(code, param) \
  ::params_converter::ThrowLibraryError((code), (param), UVO_SOURCE_FILE, __LINE__)
#define TRENVIK_GUARDED_LIBRARY_CALL(tracer, body) \
  ::params_converter::GuardedLibraryCall((tracer), UVO_SOURCE_FILE, __LINE__, (body))

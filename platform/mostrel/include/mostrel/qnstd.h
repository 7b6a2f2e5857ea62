#pragma once
// The management server library's base of reference-counted objects and its wide strings.
// Wide text is UTF-16 (char16_t), NUL-terminated.

#include <cstddef>
#include <cstdint>

namespace QNSTD {

// Every library object: the first two operations add and drop a reference; the release that
// reaches zero destroys the object. Counts are atomic.
class QNBase {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;

 protected:
  virtual ~QNBase() = default;
};

// A library-owned array of library-owned wide strings.
struct WstrArray {
  char16_t** items = nullptr;
  std::size_t count = 0;
};

// Error codes of module "QNSTD".
enum : std::int32_t {
  STDE_NOMEMORY = 1181,    // allocation failed
  STDE_BADPARAM = 1182,    // invalid argument (null pointer, null value)
  STDE_UNEXPECTED = 1183,  // unexpected failure
  STDE_EXISTS = 1184,      // a value of that name already exists
  STDE_BADTYPE = 1185,     // a value is not of the expected type
  STDE_NOTFOUND = 1186,    // no value of that name
  STDE_RANGE = 1187,       // index outside an array
  STDE_CONVERT = 1188,     // text conversion failed
};

}  // namespace QNSTD

// A library copy of `text` (null gives null); free it with QNSTD_FreeWSTR.
char16_t* QNSTD_AllocWSTR(const char16_t* text);
// Frees a copy made by QNSTD_AllocWSTR; null is accepted.
void QNSTD_FreeWSTR(char16_t* text);
// Replaces the content of `array` with `count` null strings (its items are set by the caller
// with QNSTD_AllocWSTR).
void QNSTD_AllocArrayWSTR(std::size_t count, QNSTD::WstrArray& array);
// Frees every string and the array, and leaves it empty; an empty array is accepted.
void QNSTD_FreeArrayWSTR(QNSTD::WstrArray& array);

// Parameter containers written as JSON text that keeps every value's type, so that a reader can
// restore the container: texts, booleans and 32-bit integers bare, arrays bare, every other type as
// {"type":...,"value":...}. No white space anywhere.
#pragma once

#include <mostrel/qnpar.h>

#include <pal/oleaut.h>

#include <string>

namespace product::connector::helpers {

// The container's object form appended to `out`; answers `out`. Throws the library's errors and
// std::bad_alloc.
std::u16string& WriteJsonParamsObject(std::u16string& out, const QNPAR::Params& params);
// One value's form appended to `out`. Null (an empty array element, a container value without a
// container, an unknown type, a non-finite number) is written as null.
std::u16string& WriteJsonValue(std::u16string& out, const QNPAR::Value* value);

// A new system string of the container's JSON text in *out, which the caller frees with
// SysFreeString. False, with *out as it was, for a null argument or when writing fails (a library
// error is reported to its failure log).
bool WriteParamsAsJsonString(const QNPAR::Params* params, BSTR* out) noexcept;
// No file writer exists: always false.
bool WriteParamsAsJsonFile() noexcept;

}  // namespace product::connector::helpers

// One value deep inside a management-server parameter container, addressed by a single path text:
// the container names and the value name joined by backslashes.
#pragma once

#include <mostrel/qnpar.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <string>
#include <vector>

namespace plugin {

// Splits at every '\', empty parts included: all parts but the last are the container names, the
// last is the value name. False only for no path at all (null).
bool SplitParamsPath(const char16_t* path, std::vector<std::u16string>& names, std::u16string& value_name);

// True, with a new reference in `out`, when the value exists. A library error (a missing container
// on the path among them) is reported to the library's failure log and answers false.
bool GetParamsValueByPath(const QNPAR::Params* params, const char16_t* path, QNPAR::Value** out);
// True when the value was written; a library error is reported as above and answers false.
bool ReplaceParamsValueByPath(QNPAR::Params* params, const char16_t* path, QNPAR::Value* value);

// A new value of type V set from the argument, with its one reference held.
template <class V, class A>
uvo::iface_ptr_t<V> NewQnValue(A argument) {
  uvo::iface_ptr_t<V> value;
  QNPAR::CreateValue(argument, value.put());
  return value;
}

// Grows the array by one and puts the value at its new last position. Library errors propagate.
void AppendArrayValue(QNPAR::ArrayValue* array, QNPAR::Value* value);

}  // namespace plugin

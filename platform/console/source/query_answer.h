#pragma once
// The query by interface name (QNSTD::QNBaseQI slot 2) of a console object of one interface.

#include <mostrel/qnerr.h>
#include <mostrel/qnstd.h>

#include <string_view>

namespace console {

// True and `object` with a new reference for "QNSTD::QNBaseQI" and `own`; false and null for
// any other name. A null `out` throws STDE_RANGE of "QNSTD".
template <class Interface>
bool AnswerQuery(Interface* object, std::string_view own, const char* name, void** out) {
  if (out == nullptr) QNERR_throwError("QNSTD", QNSTD::STDE_RANGE, __FILE__, __LINE__, u"ppObject");
  const std::string_view wanted = name != nullptr ? name : "";
  if (wanted == "QNSTD::QNBaseQI" || wanted == own) {
    object->AddRef();
    *out = object;
    return true;
  }
  *out = nullptr;
  return false;
}

}  // namespace console

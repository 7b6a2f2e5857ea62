/*
 * Reads or replaces a value inside nested containers. A walk goes down a null-terminated list of
 * names, and the last name is then handled in the container it reaches. The walk raises on a
 * missing or non-container step, so it never creates levels.
 */
#include <mostrel/qnpar.h>

#include "library_object.h"

#include <component/uvo/rtl/iface_ptr.h>

#include <utility>

namespace {

// The container named last in `names`, kept alive by `holder`; null for the empty path (the start
// container itself).
QNPAR::Params* WalkContainers(const QNPAR::Params* params, const char16_t* const* names,
                              uvo::iface_ptr_t<QNPAR::Value>& holder) {
  if (params == nullptr) mostrel::Raise(QNSTD::STDE_BADPARAM);
  QNPAR::Params* reached = nullptr;
  for (; names != nullptr && *names != nullptr; ++names) {
    uvo::iface_ptr_t<QNPAR::Value> next;
    if (!params->GetValueNoThrow(*names, next.put())) mostrel::Raise(QNSTD::STDE_NOTFOUND, *names);
    if (next == nullptr || next->GetType() != QNPAR::Value::PARAMS_T) mostrel::Raise(QNSTD::STDE_BADTYPE, *names);
    reached = static_cast<QNPAR::ParamsValue*>(next.get())->GetValue();
    params = reached;
    // `reached` is borrowed from this value, so the value must outlive the walk; the previous
    // level is released only now, after it has been read.
    holder = std::move(next);
  }
  return reached;
}

}  // namespace

void QNPAR_GetValueByPath(const QNPAR::Params* params, const char16_t* const* names, const char16_t* name,
                          QNPAR::Value** out) {
  mostrel::CheckOut(out);
  if (name == nullptr) mostrel::Raise(QNSTD::STDE_BADPARAM);
  uvo::iface_ptr_t<QNPAR::Value> holder;
  // Only the walk raises for a missing name: for a missing last name the boolean answer is
  // dropped.
  const QNPAR::Params* reached = WalkContainers(params, names, holder);
  (reached != nullptr ? reached : params)->GetValueNoThrow(name, out);
}

void QNPAR_ReplaceValueByPath(QNPAR::Params* params, const char16_t* const* names, const char16_t* name,
                              QNPAR::Value* value) {
  if (name == nullptr) mostrel::Raise(QNSTD::STDE_BADPARAM);
  uvo::iface_ptr_t<QNPAR::Value> holder;
  QNPAR::Params* reached = WalkContainers(params, names, holder);
  (reached != nullptr ? reached : params)->ReplaceValue(name, value);
}

/*
 * Nothing here opens a window: a call is recorded, then returns the preset answer, which holds
 * until it is set again. Records pile up in call order until cleared.
 */
#include "app_control.h"

#include "typed_json.h"

#include <mostrel/qnerr.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/text/digits.h>

#include <utility>

namespace console {

// ------------------------------------------------------------------------------ analyzer

AclAnalyzer* AclAnalyzer::Create() {
  return new AclAnalyzer();
}

bool AclAnalyzer::Analyze(HWND window, QNPAR::Params* acl) {
  // The text is written during the call because the container is only borrowed; the stored address
  // adds no reference.
  analyses_.push_back({window, acl, acl != nullptr ? WriteParamsJson(*acl) : std::string("null")});
  return answer_;
}

// ---------------------------------------------------------------------------- categories

AppCategories* AppCategories::Create() {
  return new AppCategories();
}

bool AppCategories::AddCategory(QNPAR::Params** out) {
  // Recorded before the check, so a call with a null `out` throws but still counts.
  calls_.emplace_back("add");
  if (out == nullptr) QNERR_throwError("QNSTD", QNSTD::STDE_BADPARAM, __FILE__, __LINE__, u"out");
  *out = nullptr;
  uvo::iface_ptr_t<QNPAR::Params> answer;
  QNPAR_CreateParams(answer.put());
  // Independent of the returned flag: without an id the caller gets an empty container, even when
  // the answer is true.
  if (addedId_) {
    uvo::iface_ptr_t<QNPAR::BinaryValue> id;
    QNPAR::CreateValue(QNPAR::binary_wrapper_t{addedId_->data(), addedId_->size()}, id.put());
    answer->AddValue(u"uuid", id.get());
  }
  *out = answer.detach();
  return addAnswer_;
}

bool AppCategories::EditCategory(QNPAR::BinaryValue* id) {
  std::string call = "edit ";
  if (id == nullptr) {
    call += "null";
  } else {
    const auto* const bytes = static_cast<const std::uint8_t*>(id->GetValue());
    // The length is not checked against 16; a value with null bytes leaves "edit " with nothing
    // after the space.
    if (bytes != nullptr) uvo::text::AppendHexBytes(call, bytes, bytes + id->GetSize());
  }
  calls_.push_back(std::move(call));
  return editAnswer_;
}

}  // namespace console

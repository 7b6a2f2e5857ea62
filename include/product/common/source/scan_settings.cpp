/*
 * Builds scan objects with an optional path, and copies a held string back to its target.
 */
#include <product/common/scan_settings.h>

cScanObject::cScanObject(tDWORD type, const char16_t* path, tDWORD /*unused*/) : Type(type) {
  if (path != nullptr) Path.Assign(path, quindle::kCodePageUtf16);
}

namespace product {

void StringWriteBack::WriteBack() noexcept {
  cWString* const target = target_;
  // Cleared before the assignment, so a second call finds no target.
  target_ = nullptr;
  if (target != nullptr && value_ != nullptr && target != value_) target->Assign(*value_);
  value_ = nullptr;
}

}  // namespace product

/*
 * Closes system object handles, either owned or merely borrowed.
 */
#include <product/common/object_handle.h>

namespace {

// The field is emptied before the close, so a failed close is not repeated.
tERROR CloseObjectOf(hOBJECT& object) noexcept { return QlSystemOf(std::exchange(object, nullptr))->CloseObject(); }

}  // namespace

tERROR cObjectHandle::Close() noexcept {
  // A borrowed handle is only forgotten.
  if (object_ == nullptr || !owned_) {
    object_ = nullptr;
    return quindle::kOk;
  }
  return CloseObjectOf(object_);
}

void cObjectHandle::Reset(hOBJECT object, bool owned) noexcept {
  Close();
  object_ = object;
  owned_ = owned;
}

tERROR cOwnedObject::Close() noexcept { return object_ != nullptr ? CloseObjectOf(object_) : quindle::kOk; }

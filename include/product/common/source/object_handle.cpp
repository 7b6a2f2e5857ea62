#include <product/common/object_handle.h>

namespace {

tERROR CloseObjectOf(hOBJECT& object) noexcept {
  const hOBJECT closing = object;
  object = nullptr;
  return QlSystemOf(closing)->CloseObject();
}

}  // namespace

cObjectHandle& cObjectHandle::operator=(cObjectHandle&& other) noexcept {
  if (this != &other) {
    Close();
    object_ = other.object_;
    owned_ = other.owned_;
    other.object_ = nullptr;
  }
  return *this;
}

tERROR cObjectHandle::Close() noexcept {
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

hOBJECT cObjectHandle::Detach() noexcept {
  const hOBJECT object = object_;
  object_ = nullptr;
  return object;
}

hOBJECT* cObjectHandle::Put() noexcept {
  Reset();
  return &object_;
}

cOwnedObject& cOwnedObject::operator=(cOwnedObject&& other) noexcept {
  if (this != &other) {
    Close();
    object_ = other.object_;
    other.object_ = nullptr;
  }
  return *this;
}

tERROR cOwnedObject::Close() noexcept { return object_ != nullptr ? CloseObjectOf(object_) : quindle::kOk; }

hOBJECT cOwnedObject::Detach() noexcept {
  const hOBJECT object = object_;
  object_ = nullptr;
  return object;
}

hOBJECT* cOwnedObject::Put() noexcept {
  Close();
  return &object_;
}

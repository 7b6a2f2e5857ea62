/*
 * Sets the open mode and access of an I/O object and compares serializable objects through
 * SerObjCell. cStringHandle sets the same two properties before CreateObjectDone.
 */
#include <product/common/settings_helpers.h>

#include <product/common/ser_obj.h>

#include <quindle/io.h>

namespace product {

namespace {

tERROR SetDword(hOBJECT object, tPROPID property, tDWORD value) noexcept {
  // Both pointers are needed, as the property is set through the object's system interface.
  if (object == nullptr || object->system == nullptr) return quindle::kErrInvalidArgument;
  return object->system->SetPropertyDword(property, value);
}

}  // namespace

bool IsSerializableEqual(const cSerializable* a, const cSerializable* b) noexcept { return SerObjCell::Equal(a, b); }

tERROR SetCreateOrReplaceMode(hOBJECT object) noexcept {
  return SetDword(object, quindle::kPropIoOpenMode, quindle::kIoCreateOrReplace);
}

tERROR SetWriteAccess(hOBJECT object) noexcept { return SetDword(object, quindle::kPropIoAccess, quindle::kIoWrite); }

}  // namespace product

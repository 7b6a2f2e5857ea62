// Whether a sink's script variable covers exactly its field: the GUI reads and writes as many bytes
// as the binding's type id gives, so a type id of another size reads half a value or writes over
// what lies beside the field.
#pragma once

#include <ornwick/items.h>
#include <quindle/type_ids.h>

#include <gtest/gtest.h>

namespace tgbgui::test {

// For plain values (type ids below 67, no flags); the binding as a sink's GetBinding answers it.
template <class Field>
::testing::AssertionResult BindsField(const void* binding, const Field& field) {
  if (binding == nullptr) return ::testing::AssertionFailure() << "no binding";
  const auto& bound = *static_cast<const CItemBinding*>(binding);
  if (bound.address != static_cast<const void*>(&field)) {
    return ::testing::AssertionFailure() << "the binding is not at the field";
  }
  if (bound.typeId >= quindle::kFirstClassTypeId || bound.flags != 0) {
    return ::testing::AssertionFailure() << "type id " << bound.typeId << " with flags " << bound.flags
                                         << " is no plain value";
  }
  const tDWORD size = quindle::PrimitiveTypeSize(bound.typeId);
  if (size != sizeof(Field)) {
    return ::testing::AssertionFailure() << "type id " << bound.typeId << " covers " << size << " bytes of a field of "
                                         << sizeof(Field);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tgbgui::test

// The settings object an item's fields are bound to: dialogs take their input structure this way.
#pragma once

#include <ornwick/items.h>

#include <product/common/ser_obj.h>

// The object of class T (or based on it) bound to the item's fields, the nearest binding first;
// null without an item, a binder or such an object.
template <class T>
T* BoundObject(CItemBase* item) {
  CFieldsBinder* const binder = item != nullptr ? item->GetFieldsBinder() : nullptr;
  cSerializable* const object = binder != nullptr ? binder->GetBoundObject(kSerIdOf<T>) : nullptr;
  return object != nullptr && object->IsBasedOn(kSerIdOf<T>) ? static_cast<T*>(object) : nullptr;
}

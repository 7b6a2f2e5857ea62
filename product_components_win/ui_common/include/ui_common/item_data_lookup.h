// How operators reach the data an item is bound to: the object its data root holds by name and
// serialization id, and the object its fields binder holds for a serialization id, each searched
// from the item up its parents. The GUI library answers both; the host of the dialogs installs the
// answers (tests install their own).
#pragma once

#include <quindle/types.h>

#include <product/common/serializable.h>

class CItemBase;

namespace product::ui {

struct ItemDataLookup {
  // The data root's object of that name (null: the unnamed one) and class; null for none.
  cSerializable* (*dataRootObject)(CItemBase* item, const char* name, tDWORD serId) = nullptr;
  // Whether the item has a fields binder.
  bool (*hasFieldsBinder)(CItemBase* item) = nullptr;
  // The object the fields binder has bound for that class; null for none.
  cSerializable* (*boundObject)(CItemBase* item, tDWORD serId) = nullptr;
};

// Replaces the installed lookup (all null: nothing is found).
void SetItemDataLookup(const ItemDataLookup& lookup) noexcept;

// Null for a null item, without a lookup, or when the object found is not based on serId.
cSerializable* FindDataRootObject(CItemBase* item, const char* name, tDWORD serId);
bool HasFieldsBinder(CItemBase* item);
cSerializable* FindBoundObject(CItemBase* item, tDWORD serId);

}  // namespace product::ui

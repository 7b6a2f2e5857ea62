// The evaluation context the GUI library hands to every script node it runs. Nodes pass it on to
// their arguments unchanged; the operators that read it name the fields they use.
#pragma once

#include <quindle/types.h>

struct cSerializable;
class CRootItem;
class CItemBase;

namespace ornwick {
// changeFlags: the script changed the data it was run over.
inline constexpr tDWORD kContextDataChanged = 2;
}  // namespace ornwick

struct cNodeContext {
  CRootItem* rootItem = nullptr;   // the GUI root item of the dialog
  CItemBase* item = nullptr;       // the item the script runs for
  cSerializable* data = nullptr;   // the settings object under the item, or null
  tDWORD changeFlags = 0;
};

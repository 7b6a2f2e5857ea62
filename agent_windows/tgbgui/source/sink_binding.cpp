/*
 * Binds fields of a sink through the root of an item, given either the field itself or a name to
 * find in a table; a missing root or unknown name gives null.
 */
#include <tgbgui/sink_binding.h>

#include <cstring>

void* BindSinkField(CItemBase* item, void* field, tDWORD typeId, tDWORD flags) {
  CRootItem* const root = item != nullptr ? item->GetRoot() : nullptr;
  return root != nullptr ? root->CreateBinding(field, typeId, flags) : nullptr;
}

void* BindSinkVariable(CItemBase* item, const char* name, std::span<const SinkVariable> variables) {
  if (name == nullptr) return nullptr;
  for (const SinkVariable& variable : variables) {
    // Case matters and the first match wins, so a later entry of the same name is not reached.
    if (std::strcmp(name, variable.name) == 0) return BindSinkField(item, variable.field, variable.type, variable.flags);
  }
  return nullptr;
}

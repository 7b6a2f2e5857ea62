// Script variables a sink publishes: each one a member of the sink bound through the item's root.
#pragma once

#include <ornwick/items.h>
#include <quindle/types.h>

#include <span>

// A variable of the item's root bound to a sink's member; null without a root.
void* BindSinkField(CItemBase* item, void* field, tDWORD typeId, tDWORD flags = 0);

// One variable of a sink's table: its name, the member, the binding type and flags.
struct SinkVariable {
  const char* name;
  void* field;
  tDWORD type;
  tDWORD flags = 0;
};

// The binding of the variable of that name in the table; null for a null or unknown name.
void* BindSinkVariable(CItemBase* item, const char* name, std::span<const SinkVariable> variables);

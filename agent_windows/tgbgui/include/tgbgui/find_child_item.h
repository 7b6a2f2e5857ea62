// Finding an item of a dialog by name below another item.
#pragma once

class CItemBase;

// The first item below `item` (children in order, each child's subtree before the next child)
// whose identifier is `name` and, when `type` is given, whose type is `type`; null when none.
// The item itself is not looked at.
CItemBase* FindChildItem(CItemBase* item, const char* name, const char* type = nullptr);

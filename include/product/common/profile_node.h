// The key tree of the settings upgrade: a mirror of stored settings keys with their named values,
// on the root heap, and the searches over it. Names compare through the string service (UTF-16,
// no flags).
#pragma once

#include <product/common/upgrade_names.h>
#include <product/common/vector.h>
#include <product/common/wstring.h>

#include <list>

// One named value of a key; the two words hold the value as the key-tree reader stores it.
struct TProfileValue {
  cWString name;
  tDWORD first = 0;
  tDWORD second = 0;
};

struct TProfileNode;

// A path through the key tree: {node, index of the next subkey to visit}, first the start node.
struct TProfileKeyPathEntry {
  TProfileNode* node;
  tDWORD next;
};
using TProfileKeyPath = std::list<TProfileKeyPathEntry>;

// One key: its name, its values and its subkeys in stored order. Copies are deep; a copy the
// heap refused is short of what it could not hold.
struct TProfileNode {
  cWString name;
  cVector<TProfileValue> values;
  cVector<TProfileNode> subkeys;

  // Frees the subkeys (recursively), the values and the name.
  void Clear() noexcept;

  // Removes the first subkey named by the length characters of name; 0x8000004C when none.
  tERROR RemoveSubkey(const char16_t* name, tDWORD length);
  // The first name of the list must be this key's; each further name picks the first subkey of
  // that name. The key reached, or null.
  TProfileNode* FindPath(TStrIter& names);
  TProfileNode* FindPath(const char16_t* names) {
    TNamesIter iterator(names);
    return FindPath(iterator);
  }
  // The path (pre-order, depth first) from this key to the first key of that name, this key
  // included; empty when there is none.
  void FindByName(const char16_t* name, TProfileKeyPath& path);
  // The first key of that name and the names from this key to it joined as a key path; null and
  // an empty path when there is none.
  TProfileNode* FindByNameWithPath(const char16_t* name, cWString& path);
  // From this key, the first subkey of each name the list yields, each appended to the path. The
  // key reached; null and an empty path when a name has no subkey.
  TProfileNode* WalkNames(TStrIter& names, cWString& path);

  // The first subkey of that name, or null.
  TProfileNode* FindSubkey(const char16_t* name);
};

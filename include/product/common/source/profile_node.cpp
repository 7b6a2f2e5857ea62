/*
 * Searches and trims a tree of named nodes that hold subkeys and values. Lookups either follow a
 * list of names level by level or search the whole tree for one name, and some also build the
 * joined key path of the node reached. Returned nodes are pointers into the tree, not copies.
 */
#include <product/common/profile_node.h>

#include "string_service.h"

namespace {

// The name against length characters of a text, as the string service compares them.
bool NameEquals(const cWString& name, const char16_t* text, tDWORD length) {
  const QlStringCompareFunction compare = product::strings::Compare();
  if (compare == nullptr) return false;
  // A byte count of 0 would mean "up to the terminator".
  if (length == 0) text = u"";
  // The length is passed in bytes: 3 characters make 6. A result of 0 or more counts as a match.
  return compare(&name, 0, quindle::kStringToEnd, text, length * static_cast<tDWORD>(sizeof(char16_t)),
                 quindle::kCodePageUtf16, 0, nullptr) >= 0;
}

}  // namespace

void TProfileNode::Clear() noexcept {
  subkeys.Clear();
  values.Clear();
  // Clear would keep the block.
  cWString freed;
  name.Swap(freed);
}

tERROR TProfileNode::RemoveSubkey(const char16_t* text, tDWORD length) {
  const tDWORD count = subkeys.Count();
  for (tDWORD i = 0; i < count; ++i) {
    if (NameEquals(subkeys[i].name, text, length)) {
      subkeys.Remove(i);
      return quindle::kOk;
    }
  }
  return quindle::kErrEntryNotFound;
}

TProfileNode* TProfileNode::FindSubkey(const char16_t* wanted) {
  for (TProfileNode& subkey : subkeys) {
    if (subkey.name.Equals(wanted)) return &subkey;
  }
  return nullptr;
}

TProfileNode* TProfileNode::FindPath(TStrIter& names) {
  // The first name must be this node's own; WalkNames instead starts with the subkeys.
  const char16_t* first = names.Next();
  if (first == nullptr || !name.Equals(first)) return nullptr;
  TProfileNode* current = this;
  for (const char16_t* next = names.Next(); next != nullptr; next = names.Next()) {
    current = current->FindSubkey(next);
    if (current == nullptr) return nullptr;
  }
  return current;
}

void TProfileNode::FindByName(const char16_t* wanted, TProfileKeyPath& path) {
  path.clear();
  path.push_back({this, 0});
  // Depth-first search with path as its stack, so on a match it holds the way from this node to
  // the found one, and it is empty if nothing matches.
  while (!path.empty()) {
    TProfileKeyPathEntry& last = path.back();
    if (last.next == 0 && last.node->name.Equals(wanted)) return;
    if (last.next < last.node->subkeys.Count()) {
      // next is advanced before push_back, which may move the entries and leave last dangling.
      TProfileNode* const subkey = &last.node->subkeys[last.next++];
      path.push_back({subkey, 0});
    } else {
      path.pop_back();
    }
  }
}

TProfileNode* TProfileNode::FindByNameWithPath(const char16_t* wanted, cWString& path) {
  path.Clear();
  TProfileKeyPath found;
  FindByName(wanted, found);
  if (found.empty()) return nullptr;
  cWString joined;
  for (const TProfileKeyPathEntry& entry : found) {
    if (AppendKeyPath(joined, entry.node->name) < 0) return nullptr;
  }
  // The path is handed over only when complete; on failure the caller's stays empty.
  path.Swap(joined);
  return found.back().node;
}

TProfileNode* TProfileNode::WalkNames(TStrIter& names, cWString& path) {
  TProfileNode* current = this;
  for (const char16_t* next = names.Next(); next != nullptr; next = names.Next()) {
    current = current->FindSubkey(next);
    if (current == nullptr || AppendKeyPath(path, current->name) < 0) {
      // Also drops whatever path held on entry, since names are appended to it.
      path.Clear();
      return nullptr;
    }
  }
  return current;
}

/*
 * Searches and edits the trees behind the settings: application groups, resources, and the
 * two-level lists of trusted apps and exclusions. In those two-level lists a group entry carries a
 * name and its Children carry the records. The lists store entries by value, so adding or removing
 * one can invalidate pointers to its neighbours.
 */
#include <product/common/settings_tree_helpers.h>

#include <string>
#include <string_view>

namespace product {
namespace hips {
namespace {

constexpr tDWORD kTopBit = 0x80000000u;

}  // namespace

cApplication* FindTreeNodeByName(cApplication& node, const char16_t* name, bool topBitOnly) {
  if (name == nullptr || *name == u'\0') return nullptr;
  // When the starting node lacks the top bit, nothing below it is searched. Further down, a node
  // without the bit is passed over and the walk goes on.
  if (topBitOnly && (node.Id & kTopBit) == 0) return nullptr;
  if (node.Name.Equals(name)) return &node;
  HipsGroupTreeIterator walk(node);
  while (cApplication* group = walk.Next(false)) {
    if (topBitOnly && (group->Id & kTopBit) == 0) continue;
    if (group->Name.Equals(name)) return group;
  }
  return nullptr;
}

void RemoveResourceById(cResource& node, tDWORD id) {
  // The starting node has no parent list here to be removed from, so its own id is ignored.
  if (node.Id == id) return;
  cResource* parent = nullptr;
  cResource* const found = FindResourceNodeById(node, id, &parent);
  if (found == nullptr || parent == nullptr) return;
  cVector<cResource, cSimpleMover<cResource>>& siblings = parent->Children;
  for (tDWORD i = 0; i < siblings.Count(); ++i) {
    // The match is by address, not by id, so the entry removed is the very one the search
    // returned.
    if (&siblings[i] == found) {
      siblings.Remove(i);
      return;
    }
  }
}

}  // namespace hips

cBLTrustedAppForUI* FindTrustedAppForUI(TrustedAppEntries& groups, const cBLTrustedAppForUI& key) {
  constexpr tDWORD kSlashesAlike = 0x8000000u;
  for (cBLTrustedAppForUI& group : groups) {
    // Group entries themselves are not compared, just the entries below them.
    for (cBLTrustedAppForUI& entry : group.Children) {
      if (entry.Trusted3.Compare(key.Trusted3.Text(), kSlashesAlike) == 0) return &entry;
    }
  }
  return nullptr;
}

namespace {

// The entry for the stored record below the group entry named exactly the name, the group entry
// (value 1) added first. The name and the record may lie in entries that a growing list relocates:
// both are taken first.
template <class Entry, class NameOwner, class Stored>
Entry* AddBelowNamedGroup(cVector<Entry, catalogue::MoverFor<Entry>>& groups, cWString NameOwner::*nameField,
                          const char16_t* groupName, const Stored& stored) {
  // A null group name is treated as empty and matches a group whose name is empty.
  const std::u16string name = groupName != nullptr ? groupName : u"";
  const Entry entry(stored);
  Entry* group = nullptr;
  for (Entry& candidate : groups) {
    const cWString& candidateName = candidate.*nameField;
    if (std::u16string_view(candidateName.Text(), candidateName.Length()) == name) {
      group = &candidate;
      break;
    }
  }
  if (group == nullptr) {
    group = groups.Add();
    if (group == nullptr) return nullptr;
    group->UIValue = 1;
    group->*nameField = name.c_str();
  }
  return group->Children.AddCopy(entry);
}

}  // namespace

cBLTrustedAppForUI* FindOrAddTrustedAppForUI(TrustedAppEntries& groups, const char16_t* groupName,
                                             const cBLTrustedApp& app) {
  // The group is looked up, but the app is not: adding the same app twice gives two entries below
  // the group.
  return AddBelowNamedGroup(groups, &cBLTrustedAppForUI::UIText, groupName, app);
}

cDetectExcludeForUI* AddExclusionToGroupTree(ExclusionEntries& groups, const char16_t* groupName,
                                             const cDetectExclude& exclusion) {
  // A group entry's name is its first text.
  return AddBelowNamedGroup(groups, &cDetectExcludeForUI::Exclude3, groupName, exclusion);
}

}  // namespace product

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
  if (node.Id == id) return;
  cResource* parent = nullptr;
  cResource* const found = FindResourceNodeById(node, id, &parent);
  if (found == nullptr || parent == nullptr) return;
  cVector<cResource, cSimpleMover<cResource>>& siblings = parent->Children;
  for (tDWORD i = 0; i < siblings.Count(); ++i) {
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
    for (cBLTrustedAppForUI& entry : group.Children) {
      if (entry.Trusted3.Compare(key.Trusted3.Text(), kSlashesAlike) == 0) return &entry;
    }
  }
  return nullptr;
}

cBLTrustedAppForUI* FindOrAddTrustedAppForUI(TrustedAppEntries& groups, const char16_t* groupName,
                                             const cBLTrustedApp& app) {
  // The name and the application may lie in entries that a growing list relocates: both are taken
  // first.
  const std::u16string name = groupName != nullptr ? groupName : u"";
  const cBLTrustedAppForUI entry(app);
  cBLTrustedAppForUI* group = nullptr;
  for (cBLTrustedAppForUI& candidate : groups) {
    if (std::u16string_view(candidate.UIText.Text(), candidate.UIText.Length()) == name) {
      group = &candidate;
      break;
    }
  }
  if (group == nullptr) {
    group = groups.Add();
    if (group == nullptr) return nullptr;
    group->UIValue = 1;
    group->UIText = name.c_str();
  }
  return group->Children.AddCopy(entry);
}

}  // namespace product

// What the editors do on the settings trees: walk an item tree, find an application group by name,
// add and remove resources with the parent links kept right, and find or add trusted
// applications and exclusions below their group entries.
#pragma once

#include <product/common/app_control_groups.h>
#include <product/common/exclusions.h>
#include <product/common/resource_tree.h>
#include <product/common/trusted_apps.h>
#include <product/common/vector.h>

namespace product {

// Pre-order walk below a start item (not visited itself) over any item that owns a vector of its
// own kind as Children (device descriptions, reset items). Null once the walk is over, and null
// when the root heap refuses the walk's stack.
template <class Item>
class cTreeWalker {
 public:
  explicit cTreeWalker(Item& start) noexcept : current_(&start) {}

  Item* Next() {
    for (;;) {
      if (stack_.IsEmpty() && stack_.AddCopy(Frame{current_, index_}) == nullptr) return nullptr;
      if (current_ != nullptr && index_ < current_->Children.Count()) break;
      stack_.Remove(stack_.Count() - 1);
      if (stack_.IsEmpty()) return nullptr;
      const Frame& top = stack_[stack_.Count() - 1];
      current_ = top.node;
      index_ = top.next;
    }
    Item* const parent = current_;
    Item* const child = &parent->Children[index_++];
    stack_[stack_.Count() - 1] = Frame{parent, index_};
    Item* const below = child->Children.IsEmpty() ? nullptr : child;
    // Without room for the child's frame the walk stays with the parent: the child's subtree is
    // passed over.
    if (stack_.AddCopy(Frame{below, 0}) != nullptr) {
      current_ = below;
      index_ = 0;
    }
    return child;
  }

 private:
  struct Frame {
    Item* node = nullptr;
    tDWORD next = 0;
  };

  Item* current_;
  tDWORD index_ = 0;
  cVector<Frame> stack_;
};

namespace hips {

// The node itself or the first group below it, pre-order, named exactly the name (the string
// service's comparison). With topBitOnly only groups whose id has bit 31 set take part, and a node
// without it answers null at once. Null for a null or empty name.
cApplication* FindTreeNodeByName(cApplication& node, const char16_t* name, bool topBitOnly);

// The tree part of resources and application groups.
template <class Node>
struct BaseNode {
  // Points every node below the node at its parent.
  static void RelinkChildren(Node& node) {
    TreeWalk<Node> walk(node);
    while (walk.Next() != nullptr) {
    }
  }

  // A copy of the source (which may lie in this tree) as the node's last child, every link below
  // the node restored; null, and nothing changed, when the children cannot grow.
  static Node* AddChild(Node& node, const Node& source) {
    if (node.Children.AddCopy(source) == nullptr) return nullptr;
    RelinkChildren(node);
    return &node.Children[node.Children.Count() - 1];
  }
};

// Removes the resource with the id from below the node, with its subtree; the node's own id, or an
// id no resource below has, removes nothing.
void RemoveResourceById(cResource& node, tDWORD id);

}  // namespace hips

using TrustedAppEntries = cVector<cBLTrustedAppForUI, catalogue::MoverFor<cBLTrustedAppForUI>>;

// The first application entry below any group entry whose application path equals the key's, '/'
// and '\' alike; null for none.
cBLTrustedAppForUI* FindTrustedAppForUI(TrustedAppEntries& groups, const cBLTrustedAppForUI& key);

// A new application entry for the application below the group entry of exactly that name, the
// group entry (value 1) added first when there is none. Null when the heap refuses either entry;
// a group entry added before stays.
cBLTrustedAppForUI* FindOrAddTrustedAppForUI(TrustedAppEntries& groups, const char16_t* groupName,
                                             const cBLTrustedApp& app);

using ExclusionEntries = cVector<cDetectExcludeForUI, catalogue::MoverFor<cDetectExcludeForUI>>;

// A new entry with the exclusion's own fields (no children) below the group entry whose first text
// is exactly the name, the group entry (value 1) added first when there is none. Null when the heap
// refuses either entry; a group entry added before stays.
cDetectExcludeForUI* AddExclusionToGroupTree(ExclusionEntries& groups, const char16_t* groupName,
                                             const cDetectExclude& exclusion);

}  // namespace product

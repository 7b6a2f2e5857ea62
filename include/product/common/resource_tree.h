// The HIPS resource tree: a node is a resource or a group of resources (kind 0).
#pragma once

#include <product/common/catalogue.h>
#include <product/common/tree_walk.h>

#include <cstddef>
#include <cstring>

struct cResource;
// Nodes relocate as bytes (their texts, vectors and description pointer do not point into the
// node); the children of a moved node are then re-linked to its new place.
template <>
inline constexpr bool product::kMovesAsBytes<cResource> = true;
template <>
struct cSimpleMover<cResource> {
  static void MoveElements(cResource* target, cResource* source, tDWORD count) noexcept;
};

// Kind and flags: the low five bits are the resource kind. The description object is of any class.
#define cResource_FIELDS(F)                 \
  F(Value, Id, tDWORD, 0)                   \
  F(Value, ParentId, tDWORD, 0)             \
  F(Vector, Children, cResource, )          \
  F(Value, KindFlags, tDWORD, 0x20)         \
  F(Text, Name, , nullptr)                  \
  F(Pointer, Description, cSerializable, )
PRODUCT_SETTINGS_CLASS(cResource, 0xBF8D0B00u, product::catalogue::RowBase)
  product::hips::NodeLink<cResource> Parent;

  tDWORD Kind() const noexcept { return KindFlags & 0x1F; }
  // A description object and no children.
  bool IsLeaf() const noexcept { return !Description.IsEmpty() && Children.IsEmpty(); }
  // Set on a resource that a list added without a flag of its own.
  static constexpr tDWORD kAddedByList = 0x400;

  // Points every child's parent link at this node.
  void RelinkChildren() noexcept {
    for (cResource& child : Children) child.Parent = this;
  }
  // The source's id pair and children, the copied children linked to this node. 0, or the code of
  // the children's copy.
  tERROR AssignChildren(const cResource& source) {
    if (this == &source) return quindle::kOk;
    Id = source.Id;
    ParentId = source.ParentId;
    const tERROR copied = Children.Assign(source.Children);
    RelinkChildren();
    return copied;
  }
  void MarkAddedByList() noexcept { KindFlags |= kAddedByList; }
};

inline void cSimpleMover<cResource>::MoveElements(cResource* target, cResource* source, tDWORD count) noexcept {
  if (source == nullptr || target == nullptr || target == source || count == 0) return;
  std::memmove(static_cast<void*>(target), static_cast<const void*>(source), std::size_t{count} * sizeof(cResource));
  for (tDWORD i = 0; i < count; ++i) target[i].RelinkChildren();
}

#define PRODUCT_RESOURCE_TREE_ROWS(ROW) ROW(cResource, product_catalogue_NoPart)

namespace product::hips {

inline constexpr tDWORD kResourceRootId = 1;

using ResourceTreeIterator = TreeWalk<cResource>;

// The resource with the id: the start node first (its *parent null), then depth first (*parent
// its parent link); null for none.
inline cResource* FindResourceNodeById(cResource& start, tDWORD id, cResource** parent = nullptr) {
  cResource* const found = FindNodeById(start, id);
  if (parent != nullptr) *parent = found != nullptr && found != &start ? static_cast<cResource*>(found->Parent) : nullptr;
  return found;
}

}  // namespace product::hips

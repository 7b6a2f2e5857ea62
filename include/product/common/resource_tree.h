// The HIPS resource tree: a node is a resource or a group of resources (kind 0).
#pragma once

#include <product/common/catalogue.h>
#include <product/common/tree_walk.h>

struct cResource;
template <>
inline constexpr bool product::kMovesAsBytes<cResource> = false;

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
  // Points every child's parent link at this node.
  void RelinkChildren() noexcept {
    for (cResource& child : Children) child.Parent = this;
  }
};

#define PRODUCT_RESOURCE_TREE_ROWS(ROW) ROW(cResource, product_catalogue_NoPart)

namespace product::hips {

inline constexpr tDWORD kResourceRootId = 1;

using ResourceTreeIterator = TreeWalk<cResource>;

}  // namespace product::hips

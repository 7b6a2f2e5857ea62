// The application-control group tree: groups with their chain rules, and the HIPS rules' other
// axis.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/tree_walk.h>

#define cApplicationChainGroup_FIELDS(F) \
  F(Value, First, tDWORD, 0)             \
  F(Value, Second, tDWORD, 0)            \
  F(Vector, Values, tDWORD, )
PRODUCT_SETTINGS_CLASS(cApplicationChainGroup, 0xBF8D3E00u, product::catalogue::RowBase)
};

struct cApplication;
template <>
inline constexpr bool product::kMovesAsBytes<cApplication> = false;

// Flags bit 0 is the mark of the two mark helpers.
#define cApplication_FIELDS(F)                   \
  F(Value, Id, tDWORD, 0)                        \
  F(Value, ParentId, tDWORD, 0)                  \
  F(Vector, Children, cApplication, )            \
  F(Value, Flags, tDWORD, 0)                     \
  F(Value, Value1, tDWORD, 0)                    \
  F(Value, Value2, tDWORD, 0)                    \
  F(Value, Value3, tDWORD, 0)                    \
  F(Text, Name, , nullptr)                       \
  F(Text, Text2, , nullptr)                      \
  F(Text, Text3, , nullptr)                      \
  F(Vector, ChainGroups, cApplicationChainGroup, ) \
  F(Vector, Values, tDWORD, )                    \
  F(Text, Text4, , nullptr)
PRODUCT_SETTINGS_CLASS(cApplication, 0xBF8D1300u, product::catalogue::RowBase)
  product::hips::NodeLink<cApplication> Parent;
};

#define PRODUCT_APP_CONTROL_GROUPS_ROWS(ROW)              \
  ROW(cApplicationChainGroup, product_catalogue_NoPart) \
  ROW(cApplication, product_catalogue_NoPart)

namespace product::hips {

inline constexpr tDWORD kGroupRootId = 0x80000001u;

// The group with the id: the root first, then depth first.
inline cApplication* FindHipsGroupById(cApplication& root, tDWORD id) { return FindNodeById(root, id); }

}  // namespace product::hips

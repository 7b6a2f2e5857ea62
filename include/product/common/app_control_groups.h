// The application-control group tree: groups with their chain rules, and the HIPS rules' other
// axis.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/tree_walk.h>

#include <cstdint>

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

  bool IsMarked() const noexcept { return (Flags & 0x1) != 0; }
  void SetMark() noexcept { Flags |= 0x1; }
  // An application's 64-bit hash lies in the second and third values, low word first.
  std::uint64_t Hash() const noexcept { return (static_cast<std::uint64_t>(Value3) << 32) | Value2; }
  void SetHash(std::uint64_t hash) noexcept {
    Value2 = static_cast<tDWORD>(hash);
    Value3 = static_cast<tDWORD>(hash >> 32);
  }
};

#define PRODUCT_APP_CONTROL_GROUPS_ROWS(ROW)              \
  ROW(cApplicationChainGroup, product_catalogue_NoPart) \
  ROW(cApplication, product_catalogue_NoPart)

namespace product::hips {

inline constexpr tDWORD kGroupRootId = 0x80000001u;

using HipsGroupTreeIterator = TreeWalk<cApplication>;

// The group with the id: the root first, then depth first.
inline cApplication* FindHipsGroupById(cApplication& root, tDWORD id) { return FindNodeById(root, id); }

// The code of a predefined trust group by its exact name: 0 trusted, 1 restricted low, 2 restricted
// high, 3 untrusted; -1 for any other text (null counts as empty).
std::int32_t TrustGroupCode(const char16_t* name) noexcept;
// The same for a name held on the root heap, given back once compared.
std::int32_t TrustGroupCode(cWString name) noexcept;
// The name of the group's top-level group (parent id the root's), following parent links; empty
// for no group, at the root or at a missing link. *top receives the top-level group when found.
cWString GetTopGroupName(cApplication* group, cApplication** top = nullptr);
// The larger of 0x40000000 and one more than the highest id below the root, top bit cleared.
tDWORD NextFreeGroupId(cApplication& root);
// One more than the largest application id (0 or more) of the tree; 1 for none.
tDWORD NextApplicationId(cApplication& root);

// The built-in trust groups by id: 0x80000003 trusted (0), 0x80000005 restricted low (1),
// 0x80000006 restricted high (2), 0x80000007 untrusted (3); any other id -1.
std::int32_t TrustGroupCodeById(tDWORD id) noexcept;
// The reverse: codes 0 to 2 their group, any other code the untrusted group.
tDWORD TrustGroupIdByCode(std::int32_t code) noexcept;

}  // namespace product::hips

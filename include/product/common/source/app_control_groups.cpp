/*
 * Maps the four trust groups between name, id and a code from 0 to 3, and searches the application
 * tree for a group's top ancestor and for unused ids. The code indexes the name table and the id
 * table alike. Nothing is kept between calls, so a new id must be in the tree before the next is
 * asked for.
 */
#include <product/common/app_control_groups.h>

#include <string_view>

namespace product::hips {

namespace {

std::int32_t TrustGroupCodeOf(std::u16string_view text) noexcept {
  static constexpr const char16_t* kNames[] = {u"QNAppTrusted", u"QNAppRestrictedLow", u"QNAppRestrictedHi",
                                               u"QNAppUntrusted"};
  for (std::int32_t code = 0; code < 4; ++code) {
    if (text == kNames[code]) return code;
  }
  return -1;
}

}  // namespace

std::int32_t TrustGroupCode(const char16_t* name) noexcept {
  return TrustGroupCodeOf(name != nullptr ? std::u16string_view(name) : std::u16string_view());
}

std::int32_t TrustGroupCode(cWString name) noexcept {
  return TrustGroupCodeOf(std::u16string_view(name.Text(), name.Length()));
}

cWString GetTopGroupName(cApplication* group, cApplication** top) {
  if (top != nullptr) *top = nullptr;
  uvo::types::vector_t<const cApplication*> seen;
  for (cApplication* node = group; node != nullptr; node = node->Parent) {
    // The root names itself as parent and would pass the test below; reached from a descendant it
    // ends the climb with an empty name, while asked for directly it gives its own.
    if (node->Id == kGroupRootId && node->ParentId == kGroupRootId && node != group) break;
    // A node met twice means the parent links form a loop, which would never end.
    for (const cApplication* met : seen) {
      if (met == node) return cWString();
    }
    if (node->ParentId == kGroupRootId) {
      if (top != nullptr) *top = node;
      return node->Name;
    }
    seen.push_back(node);
  }
  return cWString();
}

tDWORD NextFreeGroupId(cApplication& root) {
  tDWORD next = 0x40000000u;
  TreeWalk<cApplication> walk(root);
  while (cApplication* group = walk.Next()) {
    // Without bit 31, 0x80000007 counts as 7 and leaves the start value alone, while 0xC0000002
    // counts as 0x40000002 and makes the next id 0x40000003.
    const tDWORD id = group->Id & 0x7FFFFFFFu;
    if (id >= next) next = id + 1;
  }
  return next;
}

tDWORD NextApplicationId(cApplication& root) {
  tDWORD next = 1;
  const auto consider = [&next](const cApplication& node) {
    // Ids with bit 31 set turn negative and are passed over: 5 and 0x80000003 give 6.
    const auto id = static_cast<std::int32_t>(node.Id);
    if (id >= 0 && static_cast<tDWORD>(id) >= next) next = static_cast<tDWORD>(id) + 1;
  };
  consider(root);
  TreeWalk<cApplication> walk(root);
  while (const cApplication* node = walk.Next()) consider(*node);
  return next;
}

namespace {

// Same order as the names in TrustGroupCodeOf; reordering one table alone would pair names with
// wrong ids.
constexpr tDWORD kTrustGroupIds[] = {0x80000003u, 0x80000005u, 0x80000006u, 0x80000007u};

}  // namespace

std::int32_t TrustGroupCodeById(tDWORD id) noexcept {
  for (std::int32_t code = 0; code < 4; ++code) {
    if (kTrustGroupIds[code] == id) return code;
  }
  return -1;
}

// Any code outside 0 to 2, including the -1 of a failed lookup, gives the last id, 0x80000007.
tDWORD TrustGroupIdByCode(std::int32_t code) noexcept { return code >= 0 && code < 3 ? kTrustGroupIds[code] : kTrustGroupIds[3]; }

}  // namespace product::hips

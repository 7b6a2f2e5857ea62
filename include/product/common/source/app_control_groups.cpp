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
    if (node->Id == kGroupRootId && node->ParentId == kGroupRootId && node != group) break;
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
    const tDWORD id = group->Id & 0x7FFFFFFFu;
    if (id >= next) next = id + 1;
  }
  return next;
}

}  // namespace product::hips

#include <taskview/threat_statistics.h>

#include <product/common/app_control_groups.h>
#include <product/common/hips_settings.h>

#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

PRODUCT_DESCRIBE_SETTINGS_CLASS(cThreatStatistics, product_catalogue_NoPart)

namespace {

::product::CatalogueNode g_nodes[] = {PRODUCT_CATALOGUE_NODE(cThreatStatistics, product_catalogue_NoPart)};

// Parent steps from the group to the root of the tree; the root and a group outside the tree are
// at 0. A group met twice ends the walk: parent ids in a cycle would never reach the root.
tDWORD HipsGroupDepth(cApplication& root, tDWORD id) {
  cApplication* group = product::hips::FindHipsGroupById(root, id);
  if (group == nullptr) return 0;
  std::unordered_set<const cApplication*> seen;
  tDWORD depth = 0;
  while (group != &root && seen.insert(group).second) {
    cApplication* const parent = product::hips::FindHipsGroupById(root, group->ParentId);
    if (parent == nullptr) break;
    ++depth;
    group = parent;
  }
  return depth;
}

struct GroupIdHash {
  std::size_t operator()(tDWORD id) const noexcept {
    std::uint32_t hash = 0x811C9DC5u;
    for (int i = 0; i < 4; ++i) {
      hash ^= (id >> (8 * i)) & 0xFFu;
      hash *= 0x01000193u;
    }
    return hash;
  }
};

}  // namespace

namespace taskview {

const product::CatalogueNode* const g_TaskViewClasses = product::LinkNodes(g_nodes);

void SortHipsRulesByGroupDepth(cHipsSettings& settings) {
  auto& rules = settings.Rules;
  std::unordered_map<tDWORD, tDWORD, GroupIdHash> depths;
  std::multimap<tDWORD, CHipsRuleItem, std::greater<>> ordered;
  for (tDWORD i = 0; i < rules.Count(); ++i) {
    const tDWORD id = rules[i].AppGroupId;
    auto found = depths.find(id);
    if (found == depths.end()) found = depths.emplace(id, HipsGroupDepth(settings.Groups, id)).first;
    ordered.emplace(found->second, rules[i]);
  }
  tDWORD index = 0;
  for (auto& [depth, rule] : ordered) rules[index++].CopyFields(rule);
}

}  // namespace taskview

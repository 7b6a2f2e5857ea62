// The threat statistics record a task view shows for a running task, and the HIPS rule order a
// view stores.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/settings_catalogue.h>

struct cHipsSettings;

// What the agent's threats provider counts for one task.
#define cThreatStatistics_FIELDS(F)        \
  F(Value, TaskId, std::int32_t, -1)       \
  F(Value, Detected, tDWORD, 0)            \
  F(Value, Neutralized, tDWORD, 0)         \
  F(Value, Untreated, tDWORD, 0)           \
  F(Value, Deleted, tDWORD, 0)             \
  F(Value, Quarantined, tDWORD, 0)         \
  F(Value, ScannedObjects, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cThreatStatistics, 0x135B00, product::catalogue::RowBase)
};

namespace taskview {

// The descriptors of the view's records, for the module's list.
extern const product::CatalogueNode* const g_TaskViewClasses;

// Rules of deeper application groups first, equal depths in their previous order.
void SortHipsRulesByGroupDepth(cHipsSettings& settings);

}  // namespace taskview

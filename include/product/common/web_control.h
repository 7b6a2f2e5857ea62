// Web control: address categories and their editable forms, the rules, the schedules, the policy
// settings, and the records of the access test (a request with the settings to test, the rules
// that applied). The fields' meanings are their descriptors' consumers', so fields are numbered
// as they lie.
#pragma once

#include <product/common/byte_block.h>
#include <product/common/catalogue.h>
#include <product/common/task_settings.h>

#define cQlWebCtrlUrlCategory_FIELDS(F) \
  F(Text, Name, , nullptr)              \
  F(Vector, Addresses, cWString, )
PRODUCT_SETTINGS_CLASS(cQlWebCtrlUrlCategory, 0x404F97ADu, product::catalogue::RowBase)
};

// A plain category assigned to it gives the name and addresses: the editor value stays.
#define cQlWebCtrlUrlCategoryForUI_FIELDS(F) F(Value, EditorValue, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cQlWebCtrlUrlCategoryForUI, 0xCEF25678u, cQlWebCtrlUrlCategory)
};

// One entry of the editors' lists that show addresses and categories together: kind 0 is one
// address (in Name), kind 1 a category with its addresses.
#define cQlWebCtrlUrlAndUrlCategoryForUI_FIELDS(F) \
  F(Value, Kind, tDWORD, 0)                        \
  F(Text, Entry2, , nullptr)                       \
  F(Text, Name, , nullptr)                         \
  F(Vector, Addresses, cWString, )
PRODUCT_SETTINGS_CLASS(cQlWebCtrlUrlAndUrlCategoryForUI, 0xD13B852Bu, product::catalogue::RowBase)
};

// The last value means what the settings' default-rule value means.
#define cQlWebCtrlRule_FIELDS(F)      \
  F(Text, Name, , nullptr)            \
  F(Value, Rule2, tDWORD, 1)          \
  F(Value, Rule3, tDWORD, 0)          \
  F(Vector, Rule4, cWString, )        \
  F(Vector, Rule5, cWString, )        \
  F(Value, Rule6, tDWORD, 0)          \
  F(Vector, Rule7, tDWORD, )          \
  F(Vector, Rule8, tDWORD, )          \
  F(Value, Rule9, tDWORD, 0)          \
  F(Vector, Rule10, cWString, )       \
  F(Value, Rule11, tDWORD, 0)         \
  F(Value, RuleValue, tDWORD, 1)
PRODUCT_SETTINGS_CLASS(cQlWebCtrlRule, 0xC288AC46u, product::catalogue::RowBase)
};

// A named schedule: the week-hour mask of the whole week unless narrowed.
#define cQlWebControlSchedule_FIELDS(F) \
  F(Value, Number, tDWORD, 0)           \
  F(Text, Name, , nullptr)              \
  F(Block, Mask, 21, ::product::FullWeekHourMask())
PRODUCT_SETTINGS_CLASS(cQlWebControlSchedule, 0xE4D29ACAu, product::catalogue::RowBase)
};

// The policy root. A source that is not web-control settings gives its task settings part only.
// A list the heap cannot grow keeps its old entries; the fields after it are copied still.
#define cQlWebCtrlSettings_FIELDS(F)                 \
  F(Vector, Categories, cQlWebCtrlUrlCategory, )     \
  F(Vector, Schedules, cQlWebControlSchedule, )      \
  F(Vector, Rules, cQlWebCtrlRule, )                 \
  F(Value, DefaultRuleValue, tDWORD, 1)              \
  F(Text, Settings5, , nullptr)                      \
  F(Text, Settings6, , nullptr)                      \
  F(Text, Settings7, , nullptr)                      \
  F(Text, Settings8, , nullptr)                      \
  F(Text, Settings9, , nullptr)
PRODUCT_SETTINGS_CLASS(cQlWebCtrlSettings, 0x37CFECF7u, cTaskSettings)
};

namespace product {

// The number a new schedule takes: one more than the largest, 1 when there is none (a number
// rules already use is never given twice).
inline tDWORD NewWebControlScheduleNumber(const decltype(cQlWebCtrlSettings::Schedules)& schedules) noexcept {
  tDWORD largest = 0;
  for (const cQlWebControlSchedule& schedule : schedules) {
    if (schedule.Number > largest) largest = schedule.Number;
  }
  return largest + 1;
}

}  // namespace product

// A request to the access test with the settings to test it against.
#define cWebControlTestAccessInput_FIELDS(F)   \
  F(Text, Request1, , nullptr)                 \
  F(Value, Request2, tDWORD, 1)                \
  F(Vector, Request3, tDWORD, )                \
  F(Vector, Request4, tDWORD, )                \
  F(Text, Request5, , nullptr)                 \
  F(Value, Request6, tDWORD, 1)                \
  F(Value, Request7, tDWORD, 0)                \
  F(Value, Request8, tDWORD, 0)                \
  F(Class, Settings, cQlWebCtrlSettings, )
PRODUCT_SETTINGS_CLASS(cWebControlTestAccessInput, 0x0E41B9C1u, product::catalogue::RowBase)
};

// An empty rule name is the default rule, which the test dialog names itself.
#define cWebControlTestAccessAppliedRule_FIELDS(F) \
  F(Value, Applied1, tDWORD, 0)                    \
  F(Text, RuleName, , nullptr)
PRODUCT_SETTINGS_CLASS(cWebControlTestAccessAppliedRule, 0x4AEB001Fu, product::catalogue::RowBase)
};

#define cWebControlTestAccessOutput_FIELDS(F) F(Vector, AppliedRules, cWebControlTestAccessAppliedRule, )
PRODUCT_SETTINGS_CLASS(cWebControlTestAccessOutput, 0x38DCC844u, product::catalogue::RowBase)
};

#define PRODUCT_WEB_CONTROL_ROWS(ROW)                                 \
  ROW(cQlWebCtrlUrlCategory, product_catalogue_NoPart)                \
  ROW(cQlWebCtrlUrlCategoryForUI, product_catalogue_NoPart)           \
  ROW(cQlWebCtrlUrlAndUrlCategoryForUI, product_catalogue_NoPart)     \
  ROW(cQlWebCtrlRule, product_catalogue_NoPart)                       \
  ROW(cQlWebControlSchedule, product_catalogue_NoPart)                \
  ROW(cQlWebCtrlSettings, product_catalogue_NoPart)                   \
  ROW(cWebControlTestAccessInput, product_catalogue_NoPart)           \
  ROW(cWebControlTestAccessAppliedRule, product_catalogue_NoPart)     \
  ROW(cWebControlTestAccessOutput, product_catalogue_NoPart)

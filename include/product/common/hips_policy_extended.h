// The extended HIPS policy a module's reputation record carries: a file description, extended
// rules and the category list.
#pragma once

#include <product/common/catalogue.h>

#include <cstdint>

#define HipsFileDescription_FIELDS(F) \
  F(Text, Text1, , nullptr)           \
  F(Text, Text2, , nullptr)
PRODUCT_SETTINGS_CLASS(HipsFileDescription, 0xBF8BCB00u, product::catalogue::RowBase)
};

// Lists make items only by copying.
#define HipsExRuleItem_FIELDS(F) \
  F(Value, Value1, tDWORD, 0)    \
  F(Value, Value2, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(HipsExRuleItem, 0xBF8BCC00u, product::catalogue::RowBase)
};

#define HipsExtendedRules_FIELDS(F) F(Vector, Rules, HipsExRuleItem, )
PRODUCT_SETTINGS_CLASS(HipsExtendedRules, 0xBF8BCD00u, product::catalogue::RowBase)
};

#define HipsCategoryList_FIELDS(F) F(Vector, Categories, std::uint8_t, )
PRODUCT_SETTINGS_CLASS(HipsCategoryList, 0xBF8BD100u, product::catalogue::RowBase)
};

#define HipsPolicyExtended_FIELDS(F)                \
  F(Class, FileDescription, HipsFileDescription, ) \
  F(Class, ExtendedRules, HipsExtendedRules, )     \
  F(Class, Categories, HipsCategoryList, )
PRODUCT_SETTINGS_CLASS(HipsPolicyExtended, 0xBF8BCA00u, product::catalogue::RowBase)
};

#define PRODUCT_HIPS_POLICY_EXTENDED_ROWS(ROW)         \
  ROW(HipsFileDescription, product_catalogue_NoPart) \
  ROW(HipsExRuleItem, product_catalogue_NoPart)      \
  ROW(HipsExtendedRules, product_catalogue_NoPart)   \
  ROW(HipsCategoryList, product_catalogue_NoPart)    \
  ROW(HipsPolicyExtended, product_catalogue_NoPart)

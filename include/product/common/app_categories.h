// The running applications the activity monitor service reports, each with the categories it
// belongs to. Applications and categories come from the service and are only copied; the list
// holder starts empty. The fields' meanings are their descriptors' consumers', so fields are
// numbered as they lie.
#pragma once

#include <product/common/catalogue.h>

#define cAppCategory_FIELDS(F)    \
  F(Text, Category1, , nullptr)   \
  F(Text, Category2, , nullptr)   \
  F(Text, Category3, , nullptr)
PRODUCT_SETTINGS_CLASS(cAppCategory, 0xAF2D5C0Bu, product::catalogue::RowBase)
};

#define cAppCategories_FIELDS(F) F(Vector, Categories, cAppCategory, )
PRODUCT_SETTINGS_CLASS(cAppCategories, 0x0D5065D2u, product::catalogue::RowBase)
};

#define cRunningApplicationInfo_FIELDS(F)    \
  F(Text, Application1, , nullptr)          \
  F(Text, Application2, , nullptr)          \
  F(Value, Application3, tDWORD, 0)         \
  F(Value, Application4, tDWORD, 0)         \
  F(Value, Application5, tDWORD, 0)         \
  F(Value, Application6, tDWORD, 0)         \
  F(Class, Categories, cAppCategories, )
PRODUCT_SETTINGS_CLASS(cRunningApplicationInfo, 0x3C28074Eu, product::catalogue::RowBase)
};

#define cRunningApplicationsInfo_FIELDS(F) F(Vector, Applications, cRunningApplicationInfo, )
PRODUCT_SETTINGS_CLASS(cRunningApplicationsInfo, 0x97F20A85u, product::catalogue::RowBase)
};

#define PRODUCT_APP_CATEGORIES_ROWS(ROW)                      \
  ROW(cAppCategory, product_catalogue_NoPart)                 \
  ROW(cAppCategories, product_catalogue_NoPart)               \
  ROW(cRunningApplicationInfo, product_catalogue_NoPart)      \
  ROW(cRunningApplicationsInfo, product_catalogue_NoPart)

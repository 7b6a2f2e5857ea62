// Settings classes of the upgrade tests: a profile-level object with its "settings" behind a
// pointer, component settings with every kind of field the tree mirrors, and the product's
// settings with the notification settings embedded. Ids are the tests' own.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/notification_settings.h>
#include <product/common/settings_catalogue.h>

namespace upgrade::test {
// Live UpgTestItem objects (constructed minus destroyed).
int& LiveItems();
// Counts the objects it is a member of.
struct LiveCounter {
  LiveCounter() noexcept { ++LiveItems(); }
  LiveCounter(const LiveCounter&) noexcept { ++LiveItems(); }
  LiveCounter& operator=(const LiveCounter&) noexcept = default;
  ~LiveCounter() { --LiveItems(); }
};
}  // namespace upgrade::test

#define UpgTestItem_FIELDS(F) \
  F(Value, weight, tDWORD, 0) \
  F(Text, label, , nullptr)
PRODUCT_SETTINGS_CLASS(UpgTestItem, 0x7E5A0100u, product::catalogue::RowBase)
  upgrade::test::LiveCounter counter;
};

#define UpgTestComponent_FIELDS(F)          \
  F(Value, enabled, tDWORD, 0)              \
  F(Value, level, tDWORD, 0)                \
  F(Value, DefGr, tDWORD, 0)                \
  F(Value, wide, std::uint64_t, 0)          \
  F(Text, title, , nullptr)                 \
  F(Vector, numbers, tDWORD, )              \
  F(Vector, items, UpgTestItem, )           \
  F(Class, inner, UpgTestItem, )            \
  F(Pointer, extra, UpgTestItem, )
PRODUCT_SETTINGS_CLASS(UpgTestComponent, 0x7E5A0200u, cPolicySettings)
};

#define UpgTestProductSettings_FIELDS(F)                  \
  F(Text, SettingsVersion, , u"5.2.0.0")                  \
  F(Value, BasesOldPeriod, tDWORD, 0)                     \
  F(Class, NSettingsNDP, cBLNotifySettings_NDP, )
PRODUCT_SETTINGS_CLASS(UpgTestProductSettings, 0x7E5A0300u, cPolicySettings)
};

#define UpgTestProfileSettings_FIELDS(F)   \
  F(Value, enabled, tDWORD, 0)             \
  F(Value, level, tDWORD, 0)               \
  F(Pointer, settings, cSerializable, )
PRODUCT_SETTINGS_CLASS(UpgTestProfileSettings, 0x7E5A0400u, cPolicySettings)
};

#define UPG_TEST_ROWS(ROW)                                \
  ROW(UpgTestItem, product_catalogue_NoPart)              \
  ROW(UpgTestComponent, product_catalogue_NoPart)         \
  ROW(UpgTestProductSettings, product_catalogue_NoPart)   \
  ROW(UpgTestProfileSettings, product_catalogue_NoPart)

namespace upgrade::test {

// The rows above, linked for registration with the root.
const product::CatalogueNode* UpgradeTestRows();
}  // namespace upgrade::test

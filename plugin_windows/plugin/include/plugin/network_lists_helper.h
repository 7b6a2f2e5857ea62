// The product settings' six network-list values as a policy object of their own, which a group
// policy stores in its ".NETWORKLISTS" section.
#pragma once

#include <product/common/general_settings.h>
#include <product/common/settings_catalogue.h>

#define cQWNetworkListsHelper_FIELDS(F) \
  F(Value, NetworkList1, tDWORD, 0)     \
  F(Value, NetworkList2, tDWORD, 0)     \
  F(Value, NetworkList3, tDWORD, 0)     \
  F(Value, NetworkList4, tDWORD, 0)     \
  F(Value, NetworkList5, tDWORD, 0)     \
  F(Value, NetworkList6, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cQWNetworkListsHelper, 0x13CA00, cPolicySettings)
  // The names the helper's fields and the product settings' fields share.
  static constexpr const char* kFieldNames[] = {"NetworkList1", "NetworkList2", "NetworkList3",
                                                "NetworkList4", "NetworkList5", "NetworkList6"};

  // The six values of the settings with their mandatory bits; none gives an empty helper.
  explicit cQWNetworkListsHelper(const cBLSettings* source);
  // The six values (only the mandatory ones with `onlyMandatory`) into the settings, then all six
  // mandatory bits.
  void CopyTo(cBLSettings& settings, bool onlyMandatory) const;
  // The six values of the settings set to 0.
  static void ClearValues(cBLSettings& settings) noexcept;
};

#define PLUGIN_NETWORK_LISTS_HELPER_ROWS(ROW) ROW(cQWNetworkListsHelper, product_catalogue_NoPart)

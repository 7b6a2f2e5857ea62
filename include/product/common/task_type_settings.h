// The settings of three task types the console's pages check before they store a policy: the
// on-demand scan's scope, the firewall's networks and the agent's connection to its protection
// servers; and the GUI's own settings.
#pragma once

#include <product/common/scan_settings.h>
#include <product/common/task_settings.h>

// A scan task's settings: the protection settings, then the objects it scans.
#define cScanObjectsSettings_FIELDS(F) F(Vector, ScanObjects, cScanObject, )
PRODUCT_SETTINGS_CLASS(cScanObjectsSettings, 0xBF7E5000u, cProtectionSettings)
};

// One network the firewall knows, by its id, with its two flag words.
#define cNetZone_FIELDS(F)     \
  F(Value, Id, tDWORD, 0)      \
  F(Value, Flags, tDWORD, 0)   \
  F(Value, Options, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cNetZone, 0x5D10100u, product::catalogue::RowBase)
};

#define cFirewallSettings_FIELDS(F) F(Vector, NetworkList, cNetZone, )
PRODUCT_SETTINGS_CLASS(cFirewallSettings, 0xEE5D5000u, cTaskSettings)
};

// The agent's connection to its protection servers: through the integration server (mode 1) or an
// explicit server list (mode 2), and the tag the agent reports itself under.
#define QuindleRemoteServicesProviderSettings_FIELDS(F) \
  F(Value, connectionMode, tDWORD, 0)                    \
  F(Text, quorLogin, , nullptr)                          \
  F(Vector, quorPassword, std::uint8_t, )                       \
  F(Text, quorAddress, , nullptr)                        \
  F(Value, quorPort, tDWORD, 0)                          \
  F(Vector, quorCertificate, std::uint8_t, )                    \
  F(Value, encryptionEnabled, tDWORD, 0)                 \
  F(Vector, protectionServers, cWString, )               \
  F(Value, taggingEnabled, tDWORD, 0)                    \
  F(Text, tag, , nullptr)

namespace product {
PRODUCT_SETTINGS_CLASS(QuindleRemoteServicesProviderSettings, 0x51C29A42u, cTaskSettings)
  static constexpr tDWORD kThroughIntegrationServer = 1;
  static constexpr tDWORD kServerList = 2;
};
}  // namespace product
using product::QuindleRemoteServicesProviderSettings;

// The GUI's own settings, those of the product's "Gui" profile: the language the GUI shows, when
// set, in place of the "%Localization%" macro's.
#define cGuiSettings_FIELDS(F) F(Text, Localization, , nullptr)
PRODUCT_SETTINGS_CLASS(cGuiSettings, 0x131E00u, cTaskSettings)
};

#define PRODUCT_TASK_TYPE_SETTINGS_ROWS(ROW)             \
  ROW(cScanObjectsSettings, product_catalogue_NoPart)    \
  ROW(cNetZone, product_catalogue_NoPart)                \
  ROW(cFirewallSettings, product_catalogue_NoPart)       \
  ROW(QuindleRemoteServicesProviderSettings, product_catalogue_NoPart) \
  ROW(cGuiSettings, product_catalogue_NoPart)

// Small records the product script nodes exchange: a MAC address, a pair of them as numbers, a
// 16-byte digest, the RDW settings blob, the task manager's account list and the product state.
#pragma once

#include <product/common/settings_catalogue.h>

#include <cstdint>

// An address of up to 8 bytes and how many of them are used.
#define cMacAddress_FIELDS(F)        \
  F(Block, Address, 8, )             \
  F(Value, Count, std::uint8_t, 0)
PRODUCT_SETTINGS_CLASS(cMacAddress, 0xA300, product::catalogue::RowBase)
};

// Two addresses as numbers: the first octet of the text in byte 5, the last in byte 0.
#define cMacAddressPair_FIELDS(F)      \
  F(Value, First, std::uint64_t, 0)    \
  F(Value, Second, std::uint64_t, 0)
PRODUCT_SETTINGS_CLASS(cMacAddressPair, 0xBF8D2300u, product::catalogue::RowBase)
};

#define cHash16_FIELDS(F) F(Block, Digest, 16, )
PRODUCT_SETTINGS_CLASS(cHash16, 0xA00, product::catalogue::RowBase)
};

// The RDW service's settings: the configuration file the administrator imported, whole (empty:
// none loaded).
#define cRdwSettings_FIELDS(F) F(Vector, Blob, std::uint8_t, )
PRODUCT_SETTINGS_CLASS(cRdwSettings, 0x1DD15BDBu, product::catalogue::RowBase)
};

// The accounts the task manager knows, as the per-user settings list them.
#define cAccountList_FIELDS(F) F(Vector, Accounts, cWString, )
PRODUCT_SETTINGS_CLASS(cAccountList, 0x22A900, product::catalogue::RowBase)
};

// The product's state as the GUI stub holds it; a roaming-suppression value other than 0 keeps the
// dialogs from asking the management server's connector whether the host roams.
#define cProductState_FIELDS(F) F(Value, RoamingSuppression, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cProductState, 0x220200, product::catalogue::RowBase)
};

#define PRODUCT_SCRIPT_NODE_RECORDS_ROWS(ROW)        \
  ROW(cMacAddress, product_catalogue_NoPart)         \
  ROW(cMacAddressPair, product_catalogue_NoPart)     \
  ROW(cHash16, product_catalogue_NoPart)             \
  ROW(cRdwSettings, product_catalogue_NoPart)        \
  ROW(cAccountList, product_catalogue_NoPart)       \
  ROW(cProductState, product_catalogue_NoPart)

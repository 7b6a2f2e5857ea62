// Small records the product script nodes exchange: a MAC address, a pair of them as numbers, and a
// 16-byte digest.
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

#define PRODUCT_SCRIPT_NODE_RECORDS_ROWS(ROW)        \
  ROW(cMacAddress, product_catalogue_NoPart)         \
  ROW(cMacAddressPair, product_catalogue_NoPart)     \
  ROW(cHash16, product_catalogue_NoPart)

// Network connections and the per-application statistics the firewall task reports.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/network_address.h>
#include <product/common/task_settings.h>

#include <cstdint>

// One connection: three byte values (the second 2 by default), a 16-bit value, two addresses, a
// 32-bit value and two 64-bit counters.
#define cFwConnection_FIELDS(F)            \
  F(Value, Field1, std::uint8_t, 0)        \
  F(Value, Field2, std::uint8_t, 2)        \
  F(Value, Field3, std::uint8_t, 0)        \
  F(Value, Field4, std::uint16_t, 0)       \
  F(Class, Address1, cIP, )                \
  F(Class, Address2, cIP, )                \
  F(Value, Field7, tDWORD, 0)              \
  F(Value, Count1, std::uint64_t, 0)       \
  F(Value, Count2, std::uint64_t, 0)
PRODUCT_SETTINGS_CLASS(cFwConnection, 0xBF8D2200u, product::catalogue::RowBase)
};

// One application's statistics: its opened ports and its connections; lists make items only by
// copying.
#define cAppStatistics_FIELDS(F)           \
  F(Value, AppId, tDWORD, 0)               \
  F(Value, Value, std::uint64_t, 0)        \
  F(Text, AppName, , nullptr)              \
  F(Vector, OpenedPorts, cFwConnection, )  \
  F(Vector, Connections, cFwConnection, )
PRODUCT_SETTINGS_CLASS(cAppStatistics, 0xBF8D1500u, product::catalogue::RowBase)
};
template <>
inline constexpr bool product::kMovesAsBytes<cAppStatistics> = true;

// A task statistics record with one entry per application. A task statistics source gives its
// four values and leaves the entries.
#define cHIPSStatisticsEx_FIELDS(F) F(Vector, Apps, cAppStatistics, )
PRODUCT_SETTINGS_CLASS(cHIPSStatisticsEx, 0xBF8D1600u, cTaskStatistics)
};

#define PRODUCT_APP_STATISTICS_ROWS(ROW)          \
  ROW(cFwConnection, product_catalogue_NoPart)  \
  ROW(cAppStatistics, product_catalogue_NoPart) \
  ROW(cHIPSStatisticsEx, product_catalogue_NoPart)

// Statistics the console asks of the agent side: traffic counters in total, per period and per
// application, the traffic report that combines them, and the aggregated statistics request and
// answer, which holds per protection profile a list of statistics objects of any class.
#pragma once

#include <product/common/catalogue.h>

#include <cstdint>

// Two 64-bit counters.
#define cTrafficCount_FIELDS(F)             \
  F(Value, Counter1, std::uint64_t, 0)      \
  F(Value, Counter2, std::uint64_t, 0)
PRODUCT_SETTINGS_CLASS(cTrafficCount, 0x22AD00, product::catalogue::RowBase)
};

// The total and the counters of each period.
#define cTrafficData_FIELDS(F)         \
  F(Class, Total, cTrafficCount, )     \
  F(Vector, Periods, cTrafficCount, )
PRODUCT_SETTINGS_CLASS(cTrafficData, 0x22AE00, product::catalogue::RowBase)
};

// The traffic of one application; the agent side sends these, lists make them by copying.
#define cAppTrafficData_FIELDS(F)      \
  F(Value, Application, tDWORD, 0)     \
  F(Class, Total, cTrafficCount, )     \
  F(Vector, Periods, cTrafficCount, )
PRODUCT_SETTINGS_CLASS(cAppTrafficData, 0x22AF00, product::catalogue::RowBase)
};

// Embeds the traffic data without being based on it: a traffic data source is refused.
#define cTrafficReportStatistics_FIELDS(F)          \
  F(Class, Traffic, cTrafficData, )                 \
  F(Vector, Applications, cAppTrafficData, )
PRODUCT_SETTINGS_CLASS(cTrafficReportStatistics, 0x22B000, product::catalogue::RowBase)
};

// A protection profile's statistics objects, each of its own class and owned by the entry.
#define cBLAggStatisticsProfile_FIELDS(F)                \
  F(Text, ProfileName, , nullptr)                        \
  F(Vector, Statistics, cSerObj<cSerializable>, )
PRODUCT_SETTINGS_CLASS(cBLAggStatisticsProfile, 0x22A000, product::catalogue::RowBase)
};

// In a request the three values are the window's start and end (seconds since 1970) and the kind
// of statistics asked for.
#define cBLAggStatistics_FIELDS(F)                 \
  F(Text, Name, , nullptr)                         \
  F(Value, WindowStart, tDWORD, 0)                 \
  F(Value, WindowEnd, tDWORD, 0)                   \
  F(Value, Kind, tDWORD, 0)                        \
  F(Vector, Profiles, cBLAggStatisticsProfile, )
PRODUCT_SETTINGS_CLASS(cBLAggStatistics, 0x229F00, product::catalogue::RowBase)
};

#define PRODUCT_TRAFFIC_STATISTICS_ROWS(ROW)               \
  ROW(cTrafficCount, product_catalogue_NoPart)             \
  ROW(cTrafficData, product_catalogue_NoPart)              \
  ROW(cAppTrafficData, product_catalogue_NoPart)           \
  ROW(cTrafficReportStatistics, product_catalogue_NoPart)  \
  ROW(cBLAggStatisticsProfile, product_catalogue_NoPart)   \
  ROW(cBLAggStatistics, product_catalogue_NoPart)

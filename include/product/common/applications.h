// What the console shows about applications known to application control and about processes
// running on a managed computer: an application's full description with its cloud reputation,
// lists of descriptions, the run-time, instance and network figures of a running application, the
// program-list entry that combines both, and an entry of the application trees. Fields without a
// name of their own are numbered as they lie.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/process_records.h>
#include <product/common/trusted_apps.h>

#include <cstdint>

// The cloud reputation's sharing flags.
#define HipsWoCGroupSharing_FIELDS(F)    \
  F(Value, Sharing1, std::uint8_t, 0)    \
  F(Value, Sharing2, std::uint8_t, 0)    \
  F(Value, Sharing3, std::uint8_t, 0)    \
  F(Value, Sharing4, std::uint8_t, 0)
PRODUCT_SETTINGS_CLASS(HipsWoCGroupSharing, 0xBF8BCE00u, product::catalogue::RowBase)
};

#define HipsWoCGeoSharingItem_FIELDS(F)   \
  F(Value, Geo1, std::uint16_t, 0)        \
  F(Value, Geo2, std::uint8_t, 0)
PRODUCT_SETTINGS_CLASS(HipsWoCGeoSharingItem, 0xBF8BCF00u, product::catalogue::RowBase)
};

// An application's cloud reputation; the time stamp comes from a file time.
#define cWoCInfo_FIELDS(F)                              \
  F(Value, UsersCount, tDWORD, 0)                       \
  F(DateTime, TimeStamp, , 0)                           \
  F(Value, WoC3, tDWORD, 0)                             \
  F(Class, GroupSharing, HipsWoCGroupSharing, )         \
  F(Vector, GeoSharing, HipsWoCGeoSharingItem, )
PRODUCT_SETTINGS_CLASS(cWoCInfo, 0xBF8BD700u, product::catalogue::RowBase)
};

// An application's full description; its identifier is what cloud requests use.
#define cApplicationInfo_FIELDS(F)                \
  F(Value, ApplicationId, std::uint64_t, 0)       \
  F(Class, Group, cGroupInfo, )                   \
  F(Class, Rating, cSecurityRating, )             \
  F(Class, Execution, cFileExecuteInfo, )         \
  F(Class, Reputation, cWoCInfo, )                \
  F(Value, Info6, tDWORD, 0)                      \
  F(Value, Info7, tDWORD, 1)
PRODUCT_SETTINGS_CLASS(cApplicationInfo, 0xBF8BB600u, product::catalogue::RowBase)
};

// A list of descriptions. A copy that cannot grow the list keeps the old elements.
#define cApplications_FIELDS(F)                  \
  F(Value, Applications1, tDWORD, 0xFFFF)        \
  F(Vector, Applications, cApplicationInfo, )
PRODUCT_SETTINGS_CLASS(cApplications, 0xBF8BB700u, product::catalogue::RowBase)
};

#define cProcessRunTimeInfo_FIELDS(F)      \
  F(Value, RunTime1, tDWORD, 0)            \
  F(Value, RunTime2, tDWORD, 0)            \
  F(Value, RunTime3, tDWORD, 0)            \
  F(Value, RunTime4, tDWORD, 0)            \
  F(Value, RunTime5, tDWORD, 0)            \
  F(Value, RunTime6, tDWORD, 0)            \
  F(Value, RunTime7, tDWORD, 0)            \
  F(Value, RunTime8, tDWORD, 0)            \
  F(Value, RunTime9, tDWORD, 0)            \
  F(Value, RunTime10, std::uint64_t, 0)    \
  F(Value, RunTime11, std::uint64_t, 0)
PRODUCT_SETTINGS_CLASS(cProcessRunTimeInfo, 0xBF8BA100u, product::catalogue::RowBase)
};

#define cRunningInstances_FIELDS(F) F(Value, Count, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cRunningInstances, 0xBF8B9A00u, product::catalogue::RowBase)
};

// The count, then the instances; a plain count assigned to it leaves the instances alone.
#define cRunningInstancesEx_FIELDS(F) F(Vector, Instances, std::uint64_t, )
PRODUCT_SETTINGS_CLASS(cRunningInstancesEx, 0xBF8B9B00u, cRunningInstances)
};

#define cNetworkInfo_FIELDS(F)        \
  F(Value, Network1, tDWORD, 0)       \
  F(Value, Network2, tDWORD, 0)       \
  F(Value, Network3, tDWORD, 0)       \
  F(Value, Network4, tDWORD, 0)       \
  F(Value, Network5, tDWORD, 0)       \
  F(Value, Network6, tDWORD, 0)       \
  F(Value, Network7, tDWORD, 0)       \
  F(Value, Network8, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cNetworkInfo, 0xBF8BB800u, product::catalogue::RowBase)
};

// A running application: its process description, then what it runs as and uses.
#define cRunningAppInfo_FIELDS(F)              \
  F(Value, Running1, tDWORD, 0)                \
  F(Value, Running2, tDWORD, 0)                \
  F(Value, Running3, tDWORD, 0)                \
  F(Class, RunningGroup, cGroupInfo, )         \
  F(Class, RunTime, cProcessRunTimeInfo, )     \
  F(Class, Network, cNetworkInfo, )            \
  F(Vector, Running7, std::uint64_t, )         \
  F(Value, Running8, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cRunningAppInfo, 0xBF8BB900u, cProcessInfo)
  // Where the program list keeps what it reads: the sampling key, the unique ids, the CPU usage in
  // percent, the date-time it was last missed (0 while seen) and the ancestors, farthest first.
  tDWORD& ProcessKey() noexcept { return Running1; }
  tDWORD ProcessKey() const noexcept { return Running1; }
  std::uint64_t& UniqueId() noexcept { return RunTime.RunTime10; }
  std::uint64_t UniqueId() const noexcept { return RunTime.RunTime10; }
  std::uint64_t& ParentUniqueId() noexcept { return RunTime.RunTime11; }
  tDWORD ApplicationId() const noexcept { return static_cast<tDWORD>(Process4); }
  tDWORD& CpuUsage() noexcept { return Running3; }
  tDATETIME& Disappeared() noexcept { return Process8; }
  decltype(Running7)& Ancestors() noexcept { return Running7; }
};

// A program-list entry: the application's description, then its running data, which a bare
// description assigned to it leaves alone.
#define cProgramInfo_FIELDS(F) F(Class, Running, cRunningAppInfo, )
PRODUCT_SETTINGS_CLASS(cProgramInfo, 0xBF8BBB00u, cApplicationInfo)
};

// The running applications of a host, as the process-list provider posts them.
#define cRunningAppsInfo_FIELDS(F) F(Vector, Running, cRunningAppInfo, )
PRODUCT_SETTINGS_CLASS(cRunningAppsInfo, 0xBF8BBA00u, product::catalogue::RowBase)
};

// An entry of the application trees: an id and its text. Lists move entries as bytes.
#define cTreeItemInfo_FIELDS(F)  \
  F(Value, Id, tDWORD, 0)        \
  F(Text, Text, , nullptr)
PRODUCT_SETTINGS_CLASS(cTreeItemInfo, 0xBF8D1900u, product::catalogue::RowBase)
  // The text is copied; the string handed over goes back to the root heap with the parameter.
  cTreeItemInfo(tDWORD id, cWString text);
};
template <>
inline constexpr bool product::kMovesAsBytes<cTreeItemInfo> = true;

#define PRODUCT_APPLICATIONS_ROWS(ROW)                  \
  ROW(HipsWoCGroupSharing, product_catalogue_NoPart)    \
  ROW(HipsWoCGeoSharingItem, product_catalogue_NoPart)  \
  ROW(cWoCInfo, product_catalogue_NoPart)               \
  ROW(cApplicationInfo, product_catalogue_NoPart)       \
  ROW(cApplications, product_catalogue_NoPart)          \
  ROW(cProcessRunTimeInfo, product_catalogue_NoPart)    \
  ROW(cRunningInstances, product_catalogue_NoPart)      \
  ROW(cRunningInstancesEx, product_catalogue_NoPart)    \
  ROW(cNetworkInfo, product_catalogue_NoPart)           \
  ROW(cRunningAppInfo, product_catalogue_NoPart)        \
  ROW(cProgramInfo, product_catalogue_NoPart)           \
  ROW(cRunningAppsInfo, product_catalogue_NoPart)       \
  ROW(cTreeItemInfo, product_catalogue_NoPart)

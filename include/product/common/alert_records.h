// The records the alert and system-watch views show: an executable module's description, a short
// system-watch event, an entry of a process's activity history and a program of the process
// parentage view.
#pragma once

#include <product/common/catalogue.h>

#include <cstdint>

#define cModuleInfo_FIELDS(F)                \
  F(Text, ProductName, , nullptr)            \
  F(Text, FileVersion, , nullptr)            \
  F(Text, Organization, , nullptr)           \
  F(Text, ProductVersion, , nullptr)         \
  F(Text, FileDescription, , nullptr)        \
  F(Value, VersionHigh, tDWORD, 0)           \
  F(Value, VersionLow, tDWORD, 0)            \
  F(Value, CreationTime, std::int32_t, -1)   \
  F(Value, ModificationTime, std::int32_t, -1) \
  F(Value, FileSize, std::uint64_t, 0)       \
  F(Text, FileName, , nullptr)               \
  F(Text, FilePath, , nullptr)               \
  F(Value, Flags, tDWORD, 0)                 \
  F(Value, Attributes, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cModuleInfo, 0x8200, product::catalogue::RowBase)
};

#define cSysWatchInfoLite_FIELDS(F) \
  F(Value, EventKind, tDWORD, 0)    \
  F(Value, ProcessId, tDWORD, 0)    \
  F(Value, Result, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cSysWatchInfoLite, 0xBF8B9600, product::catalogue::RowBase)
};

// The agent fills every value; the construction state is zero rather than whatever the memory held.
#define cHistoryEntry_FIELDS(F)         \
  F(Value, Time, std::uint64_t, 0)      \
  F(Value, Action, tDWORD, 0)           \
  F(Value, ProcessId, tDWORD, 0)        \
  F(Value, ParentProcessId, tDWORD, 0)  \
  F(Text, Description, , nullptr)
PRODUCT_SETTINGS_CLASS(cHistoryEntry, 0x134100, product::catalogue::RowBase)
};

// The two times are framework date-time values that the process views convert from file times.
#define cProgramEntry_FIELDS(F)          \
  F(Text, ImagePath, , nullptr)          \
  F(Value, ProcessId, tDWORD, 0)         \
  F(DateTime, StartTime, , 0)            \
  F(DateTime, EndTime, , 0)              \
  F(Value, ParentProcessId, tDWORD, 0)   \
  F(Text, CommandLine, , nullptr)        \
  F(Value, SessionId, tDWORD, 0)         \
  F(Text, UserName, , nullptr)           \
  F(Value, Flags, tDWORD, 0)             \
  F(Text, ProductName, , nullptr)        \
  F(Text, Vendor, , nullptr)             \
  F(Value, Verdict, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cProgramEntry, 0x134200, product::catalogue::RowBase)
};

#define PRODUCT_ALERT_RECORDS_ROWS(ROW)            \
  ROW(cModuleInfo, product_catalogue_NoPart)       \
  ROW(cSysWatchInfoLite, product_catalogue_NoPart) \
  ROW(cHistoryEntry, product_catalogue_NoPart)     \
  ROW(cProgramEntry, product_catalogue_NoPart)

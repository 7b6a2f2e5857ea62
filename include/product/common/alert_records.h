// The records the alert and system-watch views show: an executable module's description, a short
// system-watch event, an entry of a process's activity history, a program of the process
// parentage view, and the process and alert an alert dialog binds.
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

// One event of a process's activity history: its kind and its 64-bit time in two words, as the
// agent reports them; the leading value is not shown. The agent fills every value; the
// construction state is zero rather than whatever the memory held.
#define cHistoryEntry_FIELDS(F)         \
  F(Value, Time, std::uint64_t, 0)      \
  F(Value, Action, tDWORD, 0)           \
  F(Value, EventTimeLow, tDWORD, 0)     \
  F(Value, EventTimeHigh, tDWORD, 0)    \
  F(Text, Description, , nullptr)
PRODUCT_SETTINGS_CLASS(cHistoryEntry, 0x134100, product::catalogue::RowBase)
  std::uint64_t EventTime() const noexcept { return std::uint64_t{EventTimeHigh} << 32 | EventTimeLow; }
  void SetEventTime(std::uint64_t time) noexcept {
    EventTimeLow = static_cast<tDWORD>(time);
    EventTimeHigh = static_cast<tDWORD>(time >> 32);
  }
};

// A process of the parentage view: the process, how it was created and by whom. The two times are
// framework date-time values that the process views convert from file times.
#define cProgramEntry_FIELDS(F)          \
  F(Text, ProcessName, , nullptr)        \
  F(Value, ProcessId, tDWORD, 0)         \
  F(DateTime, CreationTime, , 0)         \
  F(DateTime, ExecutionTime, , 0)        \
  F(Value, ParentProcessId, tDWORD, 0)   \
  F(Text, CommandLine, , nullptr)        \
  F(Value, CreatorId, tDWORD, 0)         \
  F(Text, CreatorName, , nullptr)        \
  F(Value, CreationKind, tDWORD, 0)      \
  F(Text, OriginText, , nullptr)         \
  F(Text, SourceText, , nullptr)         \
  F(Value, Marker, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cProgramEntry, 0x134200, product::catalogue::RowBase)
};

// The process an alert dialog shows, as its fields binder holds it.
#define cAlertProcessInfo_FIELDS(F)      \
  F(Value, ProcessId, tDWORD, 0)         \
  F(Text, ProcessName, , nullptr)
PRODUCT_SETTINGS_CLASS(cAlertProcessInfo, 0xF0800, product::catalogue::RowBase)
};

// The alert an alert dialog shows; only its event type is read here.
#define cAlertInfo_FIELDS(F) F(Value, EventType, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cAlertInfo, 0xBF8D0900, product::catalogue::RowBase)
  // The event type of an alert whose process is known by name only.
  static constexpr tDWORD kProcessByName = 24;
};

#define PRODUCT_ALERT_RECORDS_ROWS(ROW)            \
  ROW(cModuleInfo, product_catalogue_NoPart)       \
  ROW(cSysWatchInfoLite, product_catalogue_NoPart) \
  ROW(cHistoryEntry, product_catalogue_NoPart)     \
  ROW(cProgramEntry, product_catalogue_NoPart)     \
  ROW(cAlertProcessInfo, product_catalogue_NoPart) \
  ROW(cAlertInfo, product_catalogue_NoPart)

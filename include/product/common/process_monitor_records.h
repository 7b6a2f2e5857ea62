// The process monitor's records: its settings (the trusted applications handed to the host's
// exclusion service, and values the monitor only passes on), the event record it posts for other
// components, the answers of the process investigation queries and the company-name record.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/task_settings.h>
#include <product/common/trusted_apps.h>

#include <cstdint>
#include <cstring>

// Only the trusted applications are read by the monitor; the other values travel on in the
// settings broadcast, their meaning the receivers'.
#define cProcessMonitorSettings_FIELDS(F)        \
  F(Vector, TrustedApps, cBLTrustedApp, )        \
  F(Value, Option1, tDWORD, 1)                   \
  F(Value, Option2, tDWORD, 1)                   \
  F(Value, Option3, tDWORD, 1)                   \
  F(Value, Option4, tDWORD, 0)                   \
  F(Value, Option5, tDWORD, 0)                   \
  F(Value, Option6, tDWORD, 1)                   \
  F(Value, Option7, tDWORD, 1)                   \
  F(Value, Option8, tDWORD, 172800)              \
  F(Value, Option9, tDWORD, 3600)                \
  F(Value, Option10, tDWORD, 172800)             \
  F(Value, Option11, tDWORD, 5)                  \
  F(Value, Switch, std::uint8_t, 0)              \
  F(Value, Period1, tDWORD, 1800000)             \
  F(Value, Period2, tDWORD, 86400)               \
  F(Value, Period3, tDWORD, 1800000)
PRODUCT_SETTINGS_CLASS(cProcessMonitorSettings, 0xBF8B5000u, cTaskSettings)
};

// One side of a process-monitor event: a kind and five data words (the rest of the block unused).
#define cProcessMonitorEventItem_FIELDS(F)   \
  F(Value, Kind, std::uint16_t, 0)           \
  F(Block, Data, 24, )
PRODUCT_SETTINGS_CLASS(cProcessMonitorEventItem, 0xBF8BC700u, product::catalogue::RowBase)
  // Data word `index` (0 to 5), in the block's byte order.
  std::uint32_t Word(unsigned index) const noexcept {
    std::uint32_t value = 0;
    std::memcpy(&value, Data.data() + index * sizeof value, sizeof value);
    return value;
  }
  void SetWord(unsigned index, std::uint32_t value) noexcept {
    std::memcpy(Data.data() + index * sizeof value, &value, sizeof value);
  }
};

// The record the monitor's event interface posts as message (0xCC540336, 0xCC540343); the event
// type says which values are filled (1, 3 or 4).
#define cProcessMonitorEvent_FIELDS(F)              \
  F(Value, Value1, tDWORD, 0)                       \
  F(Value, Value2, tDWORD, 0)                       \
  F(Class, Item1, cProcessMonitorEventItem, )       \
  F(Value, Word1, std::uint16_t, 0)                 \
  F(Class, Item2, cProcessMonitorEventItem, )       \
  F(Value, Word2, std::uint16_t, 0)                 \
  F(Value, EventType, tDWORD, 0)                    \
  F(Value, Flag, std::uint8_t, 0)
PRODUCT_SETTINGS_CLASS(cProcessMonitorEvent, 0xBF8BC800u, product::catalogue::RowBase)
};

// The answers of the investigation queries, field by field from the investigator's elements.
#define cInvestigationProcess_FIELDS(F)   \
  F(Value, Value1, tDWORD, 0)             \
  F(Value, Value2, tDWORD, 0)             \
  F(Text, Text, , nullptr)                \
  F(Value, Value3, tDWORD, 0)             \
  F(Value, Value4, tDWORD, 0)             \
  F(Value, Value5, tDWORD, 0)             \
  F(Value, Value6, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cInvestigationProcess, 0xBF8BD200u, product::catalogue::RowBase)
};

#define cInvestigationObject_FIELDS(F)   \
  F(Text, Text, , nullptr)               \
  F(Value, Value, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cInvestigationObject, 0xBF8BD300u, product::catalogue::RowBase)
};

#define cInvestigationObjectPair_FIELDS(F)     \
  F(Class, First, cInvestigationObject, )      \
  F(Class, Second, cInvestigationObject, )
PRODUCT_SETTINGS_CLASS(cInvestigationObjectPair, 0xBF8BD400u, product::catalogue::RowBase)
};

#define cInvestigationObjectList_FIELDS(F)     \
  F(Text, Text, , nullptr)                     \
  F(Vector, Objects, cInvestigationObject, )
PRODUCT_SETTINGS_CLASS(cInvestigationObjectList, 0xBF8BD500u, product::catalogue::RowBase)
};

// A company or vendor name, rewritten in place by the monitor's name normalisation.
#define cCompanyName_FIELDS(F) F(Text, Name, , nullptr)
PRODUCT_SETTINGS_CLASS(cCompanyName, 0xBF8BA000u, product::catalogue::RowBase)
};

#define PRODUCT_PROCESS_MONITOR_ROWS(ROW)                   \
  ROW(cProcessMonitorSettings, product_catalogue_NoPart)    \
  ROW(cProcessMonitorEventItem, product_catalogue_NoPart)   \
  ROW(cProcessMonitorEvent, product_catalogue_NoPart)       \
  ROW(cInvestigationProcess, product_catalogue_NoPart)      \
  ROW(cInvestigationObject, product_catalogue_NoPart)       \
  ROW(cInvestigationObjectPair, product_catalogue_NoPart)   \
  ROW(cInvestigationObjectList, product_catalogue_NoPart)   \
  ROW(cCompanyName, product_catalogue_NoPart)

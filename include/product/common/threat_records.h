// Scanned, detected and infected objects as the protection components report them, the same
// three stages for objects kept in quarantine or backup storage with the stored object itself,
// and report events. Every object record starts with a task header; the fields' meanings are
// their descriptors' consumers', so fields are numbered as they lie after the base part.
#pragma once

#include <product/common/alert_records.h>
#include <product/common/scan_settings.h>
#include <product/common/task_settings.h>

#include <cstdint>

#define cObjectInfo_FIELDS(F)              \
  F(Value, Object1, tDWORD, 0)             \
  F(Value, Object2, tDWORD, 0)             \
  F(Value, Object3, tDWORD, 1)             \
  F(Value, Object4, tDWORD, 0xFFFFFFFFu)   \
  F(Text, Object5, , nullptr)              \
  F(Value, Object6, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cObjectInfo, 0xF0400, cTaskHeader)
};

#define cDetectObjectInfo_FIELDS(F)         \
  F(Text, Detect1, , nullptr)               \
  F(Value, Detect2, tDWORD, 0)              \
  F(Value, Detect3, tDWORD, 0)              \
  F(Value, Detect4, tDWORD, 0)              \
  F(Value, Detect5, tDWORD, 0)              \
  F(Value, Detect6, tDWORD, 0)              \
  F(Text, Detect7, , nullptr)               \
  F(Text, Detect8, , nullptr)               \
  F(Value, Detect9, tDWORD, 0)              \
  F(Value, Detect10, tDWORD, 0)             \
  F(Value, Detect11, tDWORD, 0)             \
  F(Value, Detect12, std::uint64_t, 0)      \
  F(Value, Detect13, tDWORD, 0)             \
  F(Text, Detect14, , nullptr)              \
  F(Value, Detect15, tDWORD, 0)             \
  F(Value, Detect16, std::uint64_t, 0)      \
  F(Value, Detect17, tDWORD, 0)             \
  F(Value, Detect18, tDWORD, 0)             \
  F(Value, Detect19, tDWORD, 0)             \
  F(Value, Detect20, tDWORD, 0)             \
  F(Value, Detect21, tDWORD, 0)             \
  F(Value, Detect22, tDWORD, 0)             \
  F(Vector, Detect23, tDWORD, )             \
  F(Value, Detect24, std::uint64_t, 0)      \
  F(Vector, Detect25, std::uint8_t, )       \
  F(Vector, Detect26, std::uint8_t, )       \
  F(Vector, Detect27, std::uint8_t, )       \
  F(Value, Detect28, tDWORD, 0)             \
  F(Value, Detect29, tDWORD, 0)             \
  F(Value, Detect30, tDWORD, 0)             \
  F(Value, Detect31, tDWORD, 0)             \
  F(Value, Detect32, tDWORD, 0)             \
  F(Value, Detect33, tDWORD, 0)             \
  F(Value, Detect34, tDWORD, 0)             \
  F(Text, Detect35, , nullptr)              \
  F(Text, Detect36, , nullptr)              \
  F(Value, Detect37, tDWORD, 0)             \
  F(Value, Detect38, tDWORD, 0)             \
  F(Block, Detect39, 16, )
PRODUCT_SETTINGS_CLASS(cDetectObjectInfo, 0xF2400, cObjectInfo)
};

// The protection settings in force when the object was found, then the framework's byte vector
// and UTF-16 string, copied by their own assignments.
#define cInfectedObjectInfo_FIELDS(F)                 \
  F(Value, Infected1, tDWORD, 1)                      \
  F(Text, Infected2, , nullptr)                       \
  F(Text, Infected3, , nullptr)                       \
  F(Value, Infected4, std::uint64_t, 0)               \
  F(Value, Infected4a, tDWORD, 0)                     \
  F(Value, Infected4b, tDWORD, 0)                     \
  F(Vector, Infected5, std::uint8_t, )                \
  F(Value, Infected6, tDWORD, 0xFFFFFFFFu)            \
  F(Value, Infected7, tDWORD, 0)                      \
  F(Value, Infected8, tDWORD, 0)                      \
  F(Value, Infected9, tDWORD, 0)                      \
  F(Class, Infected10, cProtectionSettings, )         \
  F(Value, Infected11, std::uint64_t, ~std::uint64_t{0}) \
  F(ByteVector, Infected12, , )                       \
  F(WideString, Infected13, , )
PRODUCT_SETTINGS_CLASS(cInfectedObjectInfo, 0xF2300, cDetectObjectInfo)
};

#define cQBDetectObjectInfo_FIELDS(F)       \
  F(Text, QBDetect1, , nullptr)             \
  F(Value, QBDetect2, tDWORD, 0)            \
  F(Value, QBDetect3, tDWORD, 0)            \
  F(Value, QBDetect4, tDWORD, 0)            \
  F(Value, QBDetect5, tDWORD, 0)            \
  F(Value, QBDetect6, tDWORD, 0)            \
  F(Text, QBDetect7, , nullptr)             \
  F(Text, QBDetect8, , nullptr)             \
  F(Value, QBDetect9, tDWORD, 0)            \
  F(Value, QBDetect10, tDWORD, 0)           \
  F(Value, QBDetect11, tDWORD, 0)           \
  F(Value, QBDetect12, std::uint64_t, 0)    \
  F(Block, QBDetect13, 16, )                \
  F(Value, QBDetect14, tDWORD, 0)           \
  F(Text, QBDetect15, , nullptr)            \
  F(Value, QBDetect16, tDWORD, 0)           \
  F(Value, QBDetect17, std::uint64_t, 0)    \
  F(Value, QBDetect17a, tDWORD, 0)          \
  F(Value, QBDetect17b, tDWORD, 0)          \
  F(Value, QBDetect17c, tDWORD, 0)          \
  F(Value, QBDetect17d, tDWORD, 0)          \
  F(Value, QBDetect17e, tDWORD, 0)          \
  F(Value, QBDetect17f, tDWORD, 0)          \
  F(Vector, QBDetect18, tDWORD, )           \
  F(Value, QBDetect19, std::uint64_t, 0)    \
  F(Vector, QBDetect20, std::uint8_t, )     \
  F(Vector, QBDetect21, std::uint8_t, )     \
  F(Vector, QBDetect22, std::uint8_t, )     \
  F(Value, QBDetect23, tDWORD, 0)           \
  F(Value, QBDetect24, tDWORD, 0)           \
  F(Value, QBDetect25, tDWORD, 0)           \
  F(Value, QBDetect26, tDWORD, 0)           \
  F(Value, QBDetect27, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cQBDetectObjectInfo, 0xF0600, cObjectInfo)
};

#define cQBInfectedObjectInfo_FIELDS(F)                  \
  F(Value, QBInfected1, tDWORD, 1)                       \
  F(Text, QBInfected2, , nullptr)                        \
  F(Text, QBInfected3, , nullptr)                        \
  F(Value, QBInfected4, std::uint64_t, 0)                \
  F(Value, QBInfected4a, tDWORD, 0)                      \
  F(Value, QBInfected4b, tDWORD, 0)                      \
  F(Vector, QBInfected5, std::uint8_t, )                 \
  F(Value, QBInfected6, tDWORD, 0xFFFFFFFFu)             \
  F(Value, QBInfected7, tDWORD, 0)                       \
  F(Value, QBInfected8, tDWORD, 0)                       \
  F(Text, QBInfected9, , nullptr)                        \
  F(Value, QBInfected10, tDWORD, 0)                      \
  F(Value, QBInfected11, tDWORD, 0)                      \
  F(Class, QBInfected12, cProtectionSettings, )          \
  F(Value, QBInfected13, std::uint64_t, ~std::uint64_t{0})
PRODUCT_SETTINGS_CLASS(cQBInfectedObjectInfo, 0xF0500, cQBDetectObjectInfo)
};

// The stored object itself, of any class.
#define cQBObject_FIELDS(F)              \
  F(Value, Stored1, tDWORD, 0)           \
  F(Value, Stored2, tDWORD, 0)           \
  F(Value, Stored3, tDWORD, 0)           \
  F(Value, Stored4, tDWORD, 0)           \
  F(Value, Stored5, tDWORD, 0)           \
  F(Pointer, StoredObject, cSerializable, )
PRODUCT_SETTINGS_CLASS(cQBObject, 0xF2000, cQBInfectedObjectInfo)
};

// The event structure of a report event, after its task header.
#define tag_Event_FIELDS(F)             \
  F(Value, Event1, tDWORD, 0)           \
  F(Value, Event2, tDWORD, 0)           \
  F(Value, Event3, tDWORD, 0)           \
  F(Value, Event4, tDWORD, 0)           \
  F(Value, Event5, tDWORD, 0)           \
  F(Value, Event6, tDWORD, 0)           \
  F(Value, Event7, tDWORD, 0)           \
  F(Value, Event8, tDWORD, 0)           \
  F(Value, Event9, tDWORD, 0)           \
  F(Value, Event10, tDWORD, 0)          \
  F(Value, Event11, tDWORD, 0)          \
  F(Value, Event12, tDWORD, 0)          \
  F(Value, Event13, tDWORD, 0)          \
  F(Value, Event14, tDWORD, 0)          \
  F(Value, Event15, tDWORD, 0)          \
  F(Value, Event16, tDWORD, 0)          \
  F(Value, Event17, tDWORD, 0)          \
  F(Value, Event18, tDWORD, 0)          \
  F(Value, Event19, tDWORD, 0)          \
  F(Value, Event20, tDWORD, 0)          \
  F(Value, Event21, tDWORD, 0)          \
  F(Value, Event22, tDWORD, 0)          \
  F(Value, Event23, tDWORD, 0)          \
  F(Value, Event24, tDWORD, 0)          \
  F(Value, Event25, tDWORD, 0)          \
  F(Value, Event26, std::uint16_t, 0)   \
  F(Value, Event27, std::uint8_t, 0)
PRODUCT_SETTINGS_PART(tag_Event)
};

#define cReportEvent_FIELDS(F)
PRODUCT_SETTINGS_CLASS_WITH_PART(cReportEvent, 0xBF8E0100u, cTaskHeader, tag_Event)
};

// A system-watch event with the three report events it carries.
#define cSysWatchInfo_FIELDS(F)           \
  F(Class, FirstEvent, cReportEvent, )    \
  F(Class, SecondEvent, cReportEvent, )   \
  F(Class, ThirdEvent, cReportEvent, )
PRODUCT_SETTINGS_CLASS(cSysWatchInfo, 0xBF8B9500u, cSysWatchInfoLite)
};

#define PRODUCT_THREAT_RECORDS_ROWS(ROW)                 \
  ROW(cObjectInfo, product_catalogue_NoPart)             \
  ROW(cDetectObjectInfo, product_catalogue_NoPart)       \
  ROW(cInfectedObjectInfo, product_catalogue_NoPart)     \
  ROW(cQBDetectObjectInfo, product_catalogue_NoPart)     \
  ROW(cQBInfectedObjectInfo, product_catalogue_NoPart)   \
  ROW(cQBObject, product_catalogue_NoPart)               \
  ROW(cReportEvent, tag_Event)                           \
  ROW(cSysWatchInfo, product_catalogue_NoPart)

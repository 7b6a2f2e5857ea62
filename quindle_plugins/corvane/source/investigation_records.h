#pragma once
// PROVISIONAL until the catalogue's rows land.
#include <product/common/catalogue.h>
#include <cstring>

#define cInvestigationProcess_FIELDS(F) \
  F(Value, Value1, tDWORD, 0)         \
  F(Value, Value2, tDWORD, 0)         \
  F(Text, Text, , nullptr)              \
  F(Value, Value3, tDWORD, 0)       \
  F(Value, Value4, tDWORD, 0)        \
  F(Value, Value5, tDWORD, 0)        \
  F(Value, Value6, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cInvestigationProcess, 0xBF8BD200u, product::catalogue::RowBase)
};

#define cInvestigationObject_FIELDS(F) \
  F(Text, Text, , nullptr)             \
  F(Value, Value, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cInvestigationObject, 0xBF8BD300u, product::catalogue::RowBase)
};

#define cInvestigationObjectPair_FIELDS(F) \
  F(Class, First, cInvestigationObject, )  \
  F(Class, Second, cInvestigationObject, )
PRODUCT_SETTINGS_CLASS(cInvestigationObjectPair, 0xBF8BD400u, product::catalogue::RowBase)
};

#define cInvestigationObjectList_FIELDS(F) \
  F(Text, Text, , nullptr)                 \
  F(Vector, Objects, cInvestigationObject, )
PRODUCT_SETTINGS_CLASS(cInvestigationObjectList, 0xBF8BD500u, product::catalogue::RowBase)
};

namespace corvane {
// The download query's out record: the object, then the process that downloaded it.
struct InvestigationDownload : cSerializable {
  cInvestigationObject object;
  cInvestigationProcess process;
};
}  // namespace corvane

#define cProcessMonitorEventItem_FIELDS(F)   \
  F(Value, Kind, std::uint16_t, 0)           \
  F(Block, Data, 24, )
PRODUCT_SETTINGS_CLASS(cProcessMonitorEventItem, 0xBF8BC700u, product::catalogue::RowBase)
  std::uint32_t Word(unsigned index) const noexcept {
    std::uint32_t value = 0;
    std::memcpy(&value, Data.data() + index * sizeof value, sizeof value);
    return value;
  }
  void SetWord(unsigned index, std::uint32_t value) noexcept {
    std::memcpy(Data.data() + index * sizeof value, &value, sizeof value);
  }
};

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

#define cCompanyName_FIELDS(F) F(Text, Name, , nullptr)
PRODUCT_SETTINGS_CLASS(cCompanyName, 0xBF8BA000u, product::catalogue::RowBase)
};

#pragma once
// PROVISIONAL until the catalogue's rows land.
#include <product/common/catalogue.h>

#define cInvestigationProcess_FIELDS(F) \
  F(Value, ValueOne, tDWORD, 0)         \
  F(Value, ValueTwo, tDWORD, 0)         \
  F(Text, Text, , nullptr)              \
  F(Value, ValueThree, tDWORD, 0)       \
  F(Value, ValueFour, tDWORD, 0)        \
  F(Value, ValueFive, tDWORD, 0)        \
  F(Value, ValueSix, tDWORD, 0)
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

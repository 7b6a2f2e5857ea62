// Records the GUI code hands to the GUI root or keeps in its dialogs: message parameters, the error
// record shown to the user, the items of the settings reset dialog, a connection as the firewall
// activity list shows it, a progress value, and named groups of objects. The fields' meanings are their descriptors'
// consumers', so fields are numbered as they lie.
#pragma once

#include <product/common/app_statistics.h>
#include <product/common/catalogue.h>
#include <product/common/scan_settings.h>

#define cMsgParams_FIELDS(F)     \
  F(Value, Param1, tDWORD, 0)    \
  F(Value, Param2, tDWORD, 0)    \
  F(Value, Param3, tDWORD, 0)    \
  F(Value, Param4, tDWORD, 0)    \
  F(Value, Param5, tDWORD, 0)    \
  F(Value, Param6, tDWORD, 0)    \
  F(Text, Text1, , nullptr)      \
  F(Text, Text2, , nullptr)      \
  F(Text, Text3, , nullptr)      \
  F(Text, Text4, , nullptr)
PRODUCT_SETTINGS_CLASS(cMsgParams, 0x132800, product::catalogue::RowBase)
};

// Message parameters assigned to it leave the code and the text.
#define cGuiErrorInfo_FIELDS(F)          \
  F(Value, ErrorValue, tDWORD, 0)        \
  F(Value, ErrorCode, tERROR, 0)         \
  F(Text, ErrorText, , nullptr)
PRODUCT_SETTINGS_CLASS(cGuiErrorInfo, 0x130600, cMsgParams)
  // The record of a failed operation's code, everything else empty.
  explicit cGuiErrorInfo(tERROR code) noexcept : ErrorCode(code) {}
};

struct cResetItem;
template <>
inline constexpr bool product::kMovesAsBytes<cResetItem> = false;

// One item of the reset dialog's tree with the items below it. An item of a plain list assigned to
// it leaves the children and the value.
#define cResetItem_FIELDS(F)            \
  F(Vector, Children, cResetItem, )     \
  F(Value, ResetValue, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cResetItem, 0x131400, cEnabledStrItem)
};

// A connection assigned to it leaves the value and the text.
#define cGuiFwActivity_FIELDS(F)          \
  F(Value, ActivityValue, tDWORD, 0)      \
  F(Text, ActivityText, , nullptr)
PRODUCT_SETTINGS_CLASS(cGuiFwActivity, 0x131600, cFwConnection)
};
template <>
inline constexpr bool product::kMovesAsBytes<cGuiFwActivity> = true;

#define cProgressInfo_FIELDS(F) F(Value, Progress, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cProgressInfo, 0x131900, product::catalogue::RowBase)
};

// A named group of objects of any class, each owned through the root.
#define cNamedGroup_FIELDS(F)                  \
  F(Text, Name, , nullptr)                     \
  F(Vector, Objects, cSerObj<cSerializable>, )
PRODUCT_SETTINGS_CLASS(cNamedGroup, 0x13F100, product::catalogue::RowBase)
};

// A named list of named groups; the three values are its users'.
#define cNamedGroupList_FIELDS(F)    \
  F(Text, Name, , nullptr)           \
  F(Value, Value1, tDWORD, 0)        \
  F(Value, Value2, tDWORD, 0)        \
  F(Value, Value3, tDWORD, 0)        \
  F(Vector, Groups, cNamedGroup, )
PRODUCT_SETTINGS_CLASS(cNamedGroupList, 0x13F000, product::catalogue::RowBase)
};

// One host the agent banned, as the banned hosts list shows it: the address text and the time
// of the ban.
#define BannedHostData_FIELDS(F)   \
  F(Text, Address, , nullptr)      \
  F(DateTime, BanTime, , 0)
PRODUCT_SETTINGS_CLASS(BannedHostData, 0xF20323A7u, product::catalogue::RowBase)
};

#define PRODUCT_GUI_RECORDS_ROWS(ROW)               \
  ROW(cMsgParams, product_catalogue_NoPart)         \
  ROW(cGuiErrorInfo, product_catalogue_NoPart)      \
  ROW(cResetItem, product_catalogue_NoPart)         \
  ROW(cGuiFwActivity, product_catalogue_NoPart)     \
  ROW(cProgressInfo, product_catalogue_NoPart)      \
  ROW(cNamedGroup, product_catalogue_NoPart)        \
  ROW(cNamedGroupList, product_catalogue_NoPart)    \
  ROW(BannedHostData, product_catalogue_NoPart)

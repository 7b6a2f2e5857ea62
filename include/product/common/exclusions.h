// What protection leaves alone: a detection exclusion, the editable form of the exclusions editor
// (group entries at the top, UI value 1 and the group's key in the first text, with their
// exclusions among the children) and a global exclusion from the decoding of encrypted traffic.
// The fields' meanings are their descriptors' consumers', so fields are numbered as they lie.
#pragma once

#include <product/common/catalogue.h>
#include <product/common/scan_settings.h>

#define cDetectExclude_FIELDS(F)            \
  F(Value, Exclude1, tDWORD, 1)             \
  F(Value, Exclude2, tDWORD, 0)             \
  F(Text, Exclude3, , nullptr)              \
  F(Class, FirstMask, cObjectPathMask, )    \
  F(Text, Exclude5, , nullptr)              \
  F(Class, SecondMask, cObjectPathMask, )   \
  F(Vector, Exclude7, cWString, )           \
  F(Value, Exclude8, tDWORD, 0)             \
  F(Text, Exclude9, , nullptr)
PRODUCT_SETTINGS_CLASS(cDetectExclude, 0xF0F00u, product::catalogue::RowBase)
};

struct cDetectExcludeForUI;
template <>
inline constexpr bool product::kMovesAsBytes<cDetectExcludeForUI> = false;

// A stored exclusion assigned to an entry gives its own part only: the UI value and the children
// stay.
#define cDetectExcludeForUI_FIELDS(F)          \
  F(Value, UIValue, tDWORD, 0)                 \
  F(Vector, Children, cDetectExcludeForUI, )
PRODUCT_SETTINGS_CLASS(cDetectExcludeForUI, 0x503A00D1u, cDetectExclude)
  // A stored exclusion as an entry of its own, without children.
  explicit cDetectExcludeForUI(const cDetectExclude& stored) : cDetectExclude(stored) {}
};

#define cTrafficDecodingGlobalExclusion_FIELDS(F) \
  F(Text, Exclusion1, , nullptr)                  \
  F(Text, Exclusion2, , nullptr)                  \
  F(Text, Exclusion3, , nullptr)                  \
  F(Text, Exclusion4, , nullptr)
PRODUCT_SETTINGS_CLASS(cTrafficDecodingGlobalExclusion, 0x9C4C0400u, product::catalogue::RowBase)
};

#define PRODUCT_EXCLUSION_ROWS(ROW)                   \
  ROW(cDetectExclude, product_catalogue_NoPart)       \
  ROW(cDetectExcludeForUI, product_catalogue_NoPart)  \
  ROW(cTrafficDecodingGlobalExclusion, product_catalogue_NoPart)

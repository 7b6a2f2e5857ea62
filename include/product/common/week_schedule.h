// Week schedules: seven per-day lists of time ranges in seconds of the day (0 to 86400), the
// days in the order the week-mask conversion reads them as days 1 to 6, then 0.
#pragma once

#include <product/common/catalogue.h>

// A time range of one day; kind 1 is a covered range, kind 2 one cleared from a covered day.
#define cDayTimeRange_FIELDS(F) \
  F(Value, Type, tDWORD, 1)     \
  F(Value, Start, tDWORD, 0)    \
  F(Value, End, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cDayTimeRange, 0x800, product::catalogue::RowBase)
  // The arguments come in the order start, end, kind; the fields lie as kind, start, end.
  cDayTimeRange(tDWORD start, tDWORD end, tDWORD kind) noexcept : Type(kind), Start(start), End(end) {}
};

// A fresh schedule covers the whole week: each day starts with one range {1, 0, 86400}.
#define cWeekTimeSpace_FIELDS(F)                                      \
  F(Vector, Monday, cDayTimeRange, cDayTimeRange(0, 86400, 1))        \
  F(Vector, Tuesday, cDayTimeRange, cDayTimeRange(0, 86400, 1))       \
  F(Vector, Wednesday, cDayTimeRange, cDayTimeRange(0, 86400, 1))     \
  F(Vector, Thursday, cDayTimeRange, cDayTimeRange(0, 86400, 1))      \
  F(Vector, Friday, cDayTimeRange, cDayTimeRange(0, 86400, 1))        \
  F(Vector, Saturday, cDayTimeRange, cDayTimeRange(0, 86400, 1))      \
  F(Vector, Sunday, cDayTimeRange, cDayTimeRange(0, 86400, 1))
PRODUCT_SETTINGS_CLASS(cWeekTimeSpace, 0x900, product::catalogue::RowBase)
};

#define PRODUCT_WEEK_SCHEDULE_ROWS(ROW)          \
  ROW(cDayTimeRange, product_catalogue_NoPart)   \
  ROW(cWeekTimeSpace, product_catalogue_NoPart)

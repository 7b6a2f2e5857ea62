// The traffic monitor's settings and the entries of its two update lists: the ports it watches and
// the processes it takes in, each list extended from the update files the console keeps.
#pragma once

#include <product/common/task_settings.h>

#include <cstdint>
#include <string_view>

// A watched port with its description.
#define cTmPort_FIELDS(F)               \
  F(Value, Enabled, tDWORD, 1)          \
  F(Value, Port, std::uint16_t, 0)      \
  F(Text, Description, , nullptr)
PRODUCT_SETTINGS_CLASS(cTmPort, 0x9C4C0000u, product::catalogue::RowBase)
  cTmPort(std::uint16_t port, const cWString& description) : Port(port), Description(description) {}
};

// An included process: the text before '=' is its key, the text after it its value.
#define cTmInclude_FIELDS(F)            \
  F(Value, Enabled, tDWORD, 1)          \
  F(Text, ValueText, , nullptr)         \
  F(Text, KeyText, , nullptr)
PRODUCT_SETTINGS_CLASS(cTmInclude, 0x9C4C0200u, product::catalogue::RowBase)
  // Splits the line at its first '=', each side trimmed of tabs, line breaks and spaces; without
  // '=' the whole trimmed line is the key and the value is empty.
  cTmInclude(tDWORD enabled, std::u16string_view line);
};

#define cTrafficMonitorSettings_FIELDS(F) \
  F(Vector, Ports, cTmPort, )             \
  F(Vector, Includes, cTmInclude, )
PRODUCT_SETTINGS_CLASS(cTrafficMonitorSettings, 0x9C4C5000u, cTaskSettings)
};

#define PRODUCT_TRAFFIC_MONITOR_ROWS(ROW)     \
  ROW(cTmPort, product_catalogue_NoPart)      \
  ROW(cTmInclude, product_catalogue_NoPart)   \
  ROW(cTrafficMonitorSettings, product_catalogue_NoPart)

// The plug-in's trace settings, read at each load of the older framework: whether the trace file
// is written, up to which level, and its folder and first free name.
#pragma once

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>
#include <string>

struct PluginTraceConfiguration {
  bool fileEnabled = false;    // "TraceFileEnable" == 1
  std::uint32_t maxLevel = 0;  // "TraceFileMaxLevel"
  std::u16string filePath;     // folder joined with the first free name
};

// Load step 7: reads the three values and chooses the first free trace-file name. Throws
// uvo::CheckResultFailedException with the code when no name can be made.
PluginTraceConfiguration ReadPluginTraceConfiguration();

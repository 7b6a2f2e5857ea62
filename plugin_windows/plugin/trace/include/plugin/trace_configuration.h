// The plug-in's trace settings, read at each load of the older framework: whether the trace file
// is written, up to which level, and its folder and first free name. The readers answer result
// codes and never throw: a missing or odd registry value only selects the default.
#pragma once

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>
#include <string>

// HKLM keys (64-bit view) of the product's trace settings and of its environment.
inline constexpr const char16_t* kTraceSettingsKey =
    u"SOFTWARE\\PlovexLab\\Components\\34\\Products\\DRUMO\\5.2.0.0\\DRUMO5_2\\Trace\\Default";
inline constexpr const char16_t* kTraceEnvironmentKey =
    u"SOFTWARE\\PlovexLab\\Components\\34\\Products\\DRUMO\\5.2.0.0\\DRUMO5_2\\environment";

// The parts of a trace-file name: "<product>.<v0>.<v1>.<v3>.<v2>_<MM>.<DD>_<hh>.<mm>_<pid>.
// <component>[(<counter>)].<extension>", time and process id taken when the name is made.
struct TraceFileNameParts {
  uvo::types::u16string_t product;
  std::uint32_t version[4] = {};
  uvo::types::u16string_t component;
  std::uint32_t counter = 0;
  uvo::types::u16string_t extension;
};

// "TraceFileEnable": true only for a DWORD of exactly 1. On failure false and the error's code.
uvo::result_t ReadTraceFileEnable(const char16_t* keyPath, bool& enabled) noexcept;
// "TraceFileMaxLevel": the DWORD's value, 0 on failure.
uvo::result_t ReadTraceFileMaxLevel(const char16_t* keyPath, std::uint32_t& level) noexcept;
// "TraceRoot" (REG_SZ only): the trace folder, empty on failure.
uvo::result_t ReadTraceRoot(const char16_t* keyPath, uvo::types::u16string_t& folder) noexcept;
// The name for the current local time and process id; 0, or the code of the failure.
uvo::result_t MakeTraceFileName(const TraceFileNameParts& parts, uvo::types::u16string_t& name) noexcept;

// `folder` joined with the first name of `parts` (counter raised from its value) at which nothing
// exists yet. Throws uvo::CheckResultFailedException when a name cannot be made.
uvo::types::u16string_t ChooseFreeTraceFilePath(const uvo::types::u16string_t& folder, TraceFileNameParts& parts);

struct PluginTraceConfiguration {
  bool fileEnabled = false;    // "TraceFileEnable" == 1
  std::uint32_t maxLevel = 0;  // "TraceFileMaxLevel"
  std::u16string filePath;     // folder joined with the first free name
};

// Load step 7: reads the three values and chooses the first free trace-file name. Throws
// uvo::CheckResultFailedException with the code when no name can be made.
PluginTraceConfiguration ReadPluginTraceConfiguration();

// The plug-in's trace file switched on in the registry store that the console host is given
// (PAL_REGISTRY_DIR), for tests that read what a run traced.
#pragma once

#include <plugin/trace_configuration.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <string>

namespace plugin::test {

// The trace file on up to `level`, written into `traces` (the product's "TraceRoot"), for every
// load over the store in the folder `registry`.
inline void EnableTraceFile(const std::string& registry, const std::u16string& traces, DWORD level) {
  const pal::test::ScopedRegistryStore store(registry);
  HKEY settings = nullptr;
  HKEY environment = nullptr;
  const REGSAM access = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTraceSettingsKey, 0, nullptr, 0, access, nullptr, &settings, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTraceEnvironmentKey, 0, nullptr, 0, access, nullptr, &environment, nullptr),
      ERROR_SUCCESS);
  const DWORD enabled = 1;
  EXPECT_EQ(RegSetValueExW(settings, u"TraceFileEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled),
                           sizeof enabled),
            ERROR_SUCCESS);
  EXPECT_EQ(
      RegSetValueExW(settings, u"TraceFileMaxLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level),
      ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(environment, u"TraceRoot", 0, REG_SZ, reinterpret_cast<const BYTE*>(traces.c_str()),
                           static_cast<DWORD>((traces.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(settings);
  RegCloseKey(environment);
}

}  // namespace plugin::test

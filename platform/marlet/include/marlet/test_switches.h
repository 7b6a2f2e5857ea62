#pragma once
// Test-only exports of marlet_legacy.so, looked up by name; the plug-in never calls them.

#include <marlet/application_core_startup.h>

namespace marlet {

struct TestSwitches {
  uvo::result_t startResult = 0;     // a negative code: Start answers it after keeping the record
  uvo::result_t creationResult = 0;  // a negative code: creating class 0x97E38358 answers it
};

// "marletSetTestSwitches": replaces the switches (null: back to none).
using SetTestSwitchesFn = void (*)(const TestSwitches* switches);
inline constexpr const char* kSetTestSwitchesExport = "marletSetTestSwitches";

// "marletCopyLastStartup": the record of the last Start into *out; 0x8000004C before any Start.
using CopyLastStartupFn = uvo::result_t (*)(ApplicationCoreStartup* out);
inline constexpr const char* kCopyLastStartupExport = "marletCopyLastStartup";

}  // namespace marlet

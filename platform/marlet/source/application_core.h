#pragma once
// The application core of marlet_legacy.so: the entry object (class 0x97E38358) and what its Start
// sets up, and the test switches.

#include <marlet/application_core_startup.h>
#include <marlet/test_switches.h>

#include <component/uvo/rtl/module_entry.h>

#include <cstdint>
#include <span>

namespace marlet {

// The keys under which Start registers the host's thread manager and shared pool.
inline constexpr std::uint32_t kThreadManagerKey = 0x88130F32;
inline constexpr std::uint32_t kThreadPoolKey = 0x1B494082;

std::span<const uvo::ModuleClassEntry> ModuleClasses() noexcept;

void SetTestSwitches(const TestSwitches* switches) noexcept;
uvo::result_t CopyLastStartup(ApplicationCoreStartup* out) noexcept;

}  // namespace marlet

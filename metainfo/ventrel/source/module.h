#pragma once
// The module's class table.

#include <component/uvo/rtl/module_entry.h>

#include <span>

namespace ventrel {

// The proxy/stub factory over the module's PS map; the registry's id is in its header.
inline constexpr uvo::clsid_t kAgentReportsPSFactoryClassId = 0x0F56EC08;

std::span<const uvo::ModuleClassEntry> ModuleClasses() noexcept;

}  // namespace ventrel

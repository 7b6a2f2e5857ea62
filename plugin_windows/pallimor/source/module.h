#pragma once
// The module's class table, shared by its entry and by the registrar, which creates the
// product event locator through the same factories the host gets.

#include <component/uvo/rtl/module_entry.h>

#include <span>

namespace pallimor {

// The proxy/stub factory over the module's PS map; the other three ids are in the classes' headers.
inline constexpr uvo::clsid_t kPlatformPSFactoryClassId = 0x18DDA1BA;

std::span<const uvo::ModuleClassEntry> ModuleClasses() noexcept;

}  // namespace pallimor

#pragma once
// The module's class table, which its entry points and the tests dispatch over.

#include <component/uvo/rtl/module_entry.h>

#include <span>

namespace selvane {

std::span<const uvo::ModuleClassEntry> ModuleClasses() noexcept;

}  // namespace selvane

#pragma once
// The memory cache manager of the system module.

#include <component/uvo/rtl/module_entry.h>

namespace uvo {

inline constexpr clsid_t kMemoryCacheManagerClassId = 0x81AC2EDF;

ModuleClassEntry MemoryCacheManagerClass() noexcept;

}  // namespace uvo

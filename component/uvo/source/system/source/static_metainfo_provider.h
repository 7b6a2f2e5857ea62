#pragma once
// The system module's static metainfo providers over the framework's tables A, B and C.

#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/system/static_metainfo_provider.h>

namespace uvo {

// The class-table rows of the three providers (tables A, B and C).
ModuleClassEntry StaticMetaInfoTableAClass() noexcept;
ModuleClassEntry StaticMetaInfoTableBClass() noexcept;
ModuleClassEntry StaticMetaInfoTableCClass() noexcept;

}  // namespace uvo

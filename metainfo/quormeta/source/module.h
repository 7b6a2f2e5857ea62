#pragma once
// quormeta's class table: the client records' descriptor registry and the proxy/stub factory of
// the client's remote interfaces.

#include <component/uvo/rtl/module_entry.h>

#include <span>

namespace quormeta {

// The registry's id is kTypeDescriptorRegistryClassId (type_registry.h).
inline constexpr uvo::clsid_t kClientPSFactoryClassId = 0x7540D816;

std::span<const uvo::ModuleClassEntry> ModuleClasses() noexcept;

}  // namespace quormeta

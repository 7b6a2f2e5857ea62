/*
 * Binds the descriptor registry and the proxy/stub factory to their class ids in a constant table,
 * returned as a span that stays valid as long as the module is loaded.
 */
#include "module.h"

#include "client_ps_map.h"
#include "type_registry.h"

namespace quormeta {

namespace {

constexpr uvo::ModuleClassEntry kModuleClasses[] = {
    uvo::ModuleClass<quor_service::QuorClientSDMapNamespace::TypeDescriptorStaticRegistry>(
        quor_service::QuorClientSDMapNamespace::kTypeDescriptorRegistryClassId),
    uvo::ModuleClass<quor_service::QuorClientPSFactory>(kClientPSFactoryClassId),
};

}  // namespace

std::span<const uvo::ModuleClassEntry> ModuleClasses() noexcept {
  return kModuleClasses;
}

}  // namespace quormeta

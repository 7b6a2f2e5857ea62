// The module's class table: two classes, each with a generic factory of its own.

#include "module.h"

#include "report_ps.h"
#include "type_registry.h"

namespace ventrel {
namespace {

// Ids are matched in this order.
constexpr uvo::ModuleClassEntry kModuleClasses[] = {
    uvo::ModuleClass<product::agent_reports::AgentReportsPSFactory>(kAgentReportsPSFactoryClassId),
    uvo::ModuleClass<product::agent_reports::AgentReportsSDMapNamespace::TypeDescriptorStaticRegistry>(
        product::agent_reports::AgentReportsSDMapNamespace::kTypeDescriptorRegistryClassId),
};

}  // namespace

std::span<const uvo::ModuleClassEntry> ModuleClasses() noexcept {
  return kModuleClasses;
}

}  // namespace ventrel

// The module's class table: four classes, each with a generic factory of its own.

#include "module.h"

#include "event_locator.h"
#include "events_dispatcher.h"
#include "metainfo_registrar.h"
#include "platform_ps.h"

namespace pallimor {

namespace {

// Ids are matched in this order; the registrar reaches the event locator through it too.
constexpr uvo::ModuleClassEntry kModuleClasses[] = {
    uvo::ModuleClass<meta_info::ProductPsFactory>(kPlatformPSFactoryClassId),
    uvo::ModuleClass<product::JyProductEventsDispatcher>(product::kJyProductEventsDispatcherClassId),
    uvo::ModuleClass<meta_info::ProductEventLocator>(meta_info::kProductEventLocatorClassId),
    uvo::ModuleClass<meta_info::MetaInfoRegistrar>(meta_info::kMetaInfoRegistrarClassId),
};

}  // namespace

std::span<const uvo::ModuleClassEntry> ModuleClasses() noexcept {
  return kModuleClasses;
}

}  // namespace pallimor

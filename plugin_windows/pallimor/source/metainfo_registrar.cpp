/*
 * Puts one event locator made from this module's own class table into the global registry's chain
 * and takes it out again. FinalConstruct looks up the registry and has to succeed first, because
 * both public calls refuse to work while registry_ is empty. RegisterMetaInfo and
 * UnregisterMetaInfo hold lock_ for their whole run, so productLocator_ and registered_ are never
 * seen half changed.
 */
#include "metainfo_registrar.h"

#include "module.h"

#include <pallimor/event_locator.h>

#include <component/uvo/rtl/objclient.h>
#include <component/uvo/text/format.h>
#include <component/uvo/trace/trace_stream.h>

namespace meta_info {
namespace {

constexpr const char kFinalConstruct[] = "metainfo\t[meta_info::MetaInfoRegistrar::FinalConstruct] ";
constexpr const char kRegister[] = "metainfo\t[meta_info::MetaInfoRegistrar::RegisterMetaInfo] ";
constexpr const char kUnregister[] = "metainfo\t[meta_info::MetaInfoRegistrar::UnregisterMetaInfo] ";

void TraceFailure(uvo::ITracer* tracer, const char* where, const char* what, uvo::result_t code) noexcept {
  UVO_TRACE(tracer, uvo::trace::LevelError,
            where << what << ", error code = 0x" << uvo::text::MakeHexField(static_cast<std::uint32_t>(code)));
}

}  // namespace

MetaInfoRegistrar::MetaInfoRegistrar(uvo::IServiceLocator* locator) : locator_(locator) {
  uvo::GetInterface(tracer_, locator);
}

uvo::result_t MetaInfoRegistrar::FinalConstruct() noexcept {
  // TryGetInterface reports a missing registry as a code; GetInterface, used in the constructor,
  // throws, and an exception must not leave a noexcept method.
  const uvo::result_t found = uvo::TryGetInterface(registry_, locator_.get());
  if (UVO_FAILED(found))
    TraceFailure(tracer_.get(), kFinalConstruct, "Can't get global Service locator registry", found);
  return found;
}

uvo::result_t MetaInfoRegistrar::RegisterMetaInfo() noexcept {
  uvo::CriticalSectionLock hold(lock_);
  if (!registry_) {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelError, kRegister << "Object not initialized");
    return uvo::eNotInitialized;
  }
  if (registered_) {
    // Stops before Register, whose CreateInstance would overwrite productLocator_, the very
    // pointer RemoveLocator needs later to find the entry in the chain.
    TraceFailure(tracer_.get(), kRegister, "Product Service locator is registered already", uvo::eAlreadyExists);
    return uvo::eAlreadyExists;
  }
  return Register();
}

uvo::result_t MetaInfoRegistrar::Register() noexcept {
  uvo::iface_ptr_t<uvo::IObjectFactory> factory;
  {
    uvo::iface_ptr_t<uvo::IObject> created;
    uvo::result_t result =
        uvo::DispatchModuleClass(pallimor::ModuleClasses(), locator_.get(), meta_info::kProductEventLocatorClassId,
                                 created.put());
    // created is only there to be asked for its factory interface, and is skipped when the
    // dispatch failed and left nothing to ask.
    if (UVO_SUCCEEDED(result)) result = created->QueryInterface(uvo::IObjectFactory::Iid, factory.put_void());
    if (UVO_FAILED(result)) {
      TraceFailure(tracer_.get(), kRegister, "Can't get product event locator factory", result);
      return result;
    }
  }
  uvo::result_t result = factory->CreateInstance(locator_.get(), uvo::IServiceLocator::Iid, productLocator_.put_void());
  if (UVO_FAILED(result)) {
    TraceFailure(tracer_.get(), kRegister, "Can't create product PS-factory registry", result);
    return result;
  }
  result = registry_->AddLocator(productLocator_.get());
  if (UVO_FAILED(result)) {
    TraceFailure(tracer_.get(), kRegister, "Can't register product Service locator", result);
    return result;
  }
  // Set last, so any failure above leaves it false and RegisterMetaInfo can be called again.
  registered_ = true;
  return uvo::sOk;
}

uvo::result_t MetaInfoRegistrar::UnregisterMetaInfo() noexcept {
  uvo::CriticalSectionLock hold(lock_);
  if (!registry_) {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelError, kUnregister << "Object not initialized");
    return uvo::eNotInitialized;
  }
  const uvo::result_t result = registry_->RemoveLocator(productLocator_.get());
  if (UVO_FAILED(result)) {
    TraceFailure(tracer_.get(), kUnregister, "Can't unregister product Service locator", result);
    return result;
  }
  // A failed removal returns earlier with both fields untouched, so a repeated call still has the
  // same pointer to remove.
  productLocator_.reset();
  registered_ = false;
  return uvo::sOk;
}

}  // namespace meta_info

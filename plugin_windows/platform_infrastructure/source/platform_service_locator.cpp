/*
 * Builds the plug-in's service locator and takes it down again. A request for a known id is
 * answered from a field of the locator; other ids go to a chain of locators that starts with a
 * service registry. Build loads the services module and fills the fields step by step, handing the
 * half-built locator to each new service so that it can look up the earlier ones. Release empties
 * the fields and unloads the module last, because most of the services run code from it.
 */
#include <platform_infrastructure/platform_service_locator.h>

#include <platform_infrastructure/service_locator_registry.h>

#include <product_components/trace_helpers/module_object.h>
#include <product_components/trace_helpers/tracer_configuration.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/file/detail/filesystem_impl.h>
#include <component/uvo/system/memory/allocators.h>
#include <component/uvo/system/service_registry.h>

#include <utility>

namespace {

using uvo::iface_ptr_t;
using uvo::iid_t;
using uvo::result_t;

// The chain's first locator: the framework's service registry, embedded in a counted object that
// answers the locator and registry interfaces itself.
class CountedServiceRegistry : public uvo::IServiceLocator, public uvo::IServiceRegistry {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IServiceLocator>,
                        uvo::InterfaceEntry<uvo::IServiceLocator::Iid, uvo::IServiceLocator>,
                        uvo::InterfaceEntry<uvo::IServiceRegistry::Iid, uvo::IServiceRegistry>>;

  result_t GetInterface(iid_t iid, std::uint32_t parameter, void** out) noexcept override {
    // With parameter 0 these two ids mean this object itself, which is how a caller gets the
    // registry to add services to. With another parameter they are looked up in the table like the
    // rest.
    if (parameter == 0 && (iid == uvo::IServiceLocator::Iid || iid == uvo::IServiceRegistry::Iid))
      return static_cast<uvo::IServiceLocator*>(this)->QueryInterface(iid, out);
    return table_.GetInterface(iid, parameter, out);
  }
  result_t Register(uvo::clsid_t classId, const iid_t* begin, const iid_t* end, IObject* service) noexcept override {
    return table_.Register(classId, begin, end, service);
  }
  result_t Unregister(uvo::clsid_t classId) noexcept override { return table_.Unregister(classId); }

 private:
  uvo::ServiceRegistry table_;
};

// Creates a counted object of this binary, without the services module. The new object starts with
// one reference, which attach takes over without adding another.
template <class Impl, class T>
void CreateSimple(iface_ptr_t<T>& out) {
  uvo::Object<Impl, uvo::SimpleObjectFactory>* object = nullptr;
  const result_t created = uvo::Object<Impl, uvo::SimpleObjectFactory>::Create(nullptr, &object);
  if (UVO_FAILED(created)) throw uvo::CreateInstanceException(0, created);
  out.attach(object);
}

constexpr iid_t kMetainfoRegistryIid = 0x9F0EFFD8;
constexpr iid_t kPSFactoryRegistrationIid = 0x3E301F74;
constexpr iid_t kBinarySerializerIid = 0x239FC1DB;
constexpr iid_t kStorageSerializerIid = 0x16FB48D6;
constexpr iid_t kMemoryCacheManagerIid = 0xA574505F;

// An empty field answers as an unknown id: it exists only while the locator is built or released.
result_t Answer(uvo::IObject* service, iid_t iid, void** out) noexcept {
  if (service == nullptr) {
    *out = nullptr;
    return uvo::eNoInterface;
  }
  return service->QueryInterface(iid, out);
}

}  // namespace

namespace tgbmain {

// Answers for the locator object alone; the services behind it are reached through GetInterface.
result_t RootServiceLocator::QueryInterface(iid_t iid, void** out) noexcept {
  if (out == nullptr) return uvo::eInvalidArgument;
  if (iid != uvo::IObject::Iid && iid != uvo::IServiceLocator::Iid) {
    *out = nullptr;
    return uvo::eNoInterface;
  }
  AddRef();
  *out = static_cast<uvo::IServiceLocator*>(this);
  return uvo::sOk;
}

// An id listed in the switch is settled by its field and does not go on to the chain, even when
// the field is empty or the service refuses the interface. The parameter matters only to the
// chain.
result_t RootServiceLocator::GetInterface(iid_t iid, std::uint32_t parameter, void** out) noexcept {
  if (out == nullptr) return uvo::eInvalidArgument;
  switch (iid) {
    case uvo::IAllocator::Iid:
      return Answer(allocator_.get(), iid, out);
    case uvo::ITracer::Iid:
      return Answer(tracer_.get(), iid, out);
    case kMetainfoRegistryIid:
    case 0xFE7DA4E6:  // IMetaInfoProvider
    case 0xA53230CB:  // IStructMetaInfoRegistry
      return Answer(metainfoRegistry_.get(), iid, out);
    case 0x75D05098:  // IPSFactoryRegistry2
    case 0xA96F285B:  // IPSFactoryRegistry
    case kPSFactoryRegistrationIid:
      return Answer(psFactoryRegistry_.get(), iid, out);
    case kBinarySerializerIid:
      return Answer(binarySerializer_.get(), iid, out);
    case kStorageSerializerIid:
      return Answer(storageSerializer_.get(), iid, out);
    default:
      break;
  }
  // IServiceLocatorRegistry with parameter 0 is answered by the chain object itself, so further
  // locators can be added through this locator. Before the chain is built the answer is
  // eNoInterface.
  const result_t answer =
      locatorRegistry_ ? locatorRegistry_->GetInterface(iid, parameter, out) : uvo::eNoInterface;
  // The chain leaves in *out whatever its last locator wrote, so it is cleared here for callers
  // that look only at the pointer.
  if (answer == uvo::eNoInterface) *out = nullptr;
  return answer;
}

// The chain goes first and the tracer and allocator last, so services can still use those two
// while they are released. Fields already emptied by ReleasePlatformInfrastructure are skipped.
RootServiceLocator::~RootServiceLocator() {
  locatorRegistry_.reset();
  storageSerializer_.reset();
  binarySerializer_.reset();
  psFactoryRegistry_.reset();
  metainfoRegistry_.reset();
  tracer_.reset();
  allocator_.reset();
}

result_t PlatformServiceLocator::GetInterface(iid_t iid, std::uint32_t parameter, void** out) noexcept {
  if (out == nullptr) return uvo::eInvalidArgument;
  if (iid == kMemoryCacheManagerIid || iid == 0xE6F54175 || iid == 0x9B94957F)
    return Answer(memoryCacheManager_.get(), iid, out);
  const result_t answer = RootServiceLocator::GetInterface(iid, parameter, out);
  if (answer == uvo::eNoInterface) *out = nullptr;
  return answer;
}

// Runs before the base destructor, so the cache manager goes while the other services still exist.
PlatformServiceLocator::~PlatformServiceLocator() { memoryCacheManager_.reset(); }

}  // namespace tgbmain

PlatformInfrastructure::PlatformInfrastructure(const uvo::types::u16string_t& pluginFolder, bool traceEnabled,
                                               std::uint32_t traceMaxLevel,
                                               const uvo::types::u16string_t& traceFilePath) {
  // The destructor does not run for an object whose constructor throws, so a partly built state
  // has to be released here.
  try {
    Build(pluginFolder, traceEnabled, traceMaxLevel, traceFilePath);
  } catch (...) {
    ReleasePlatformInfrastructure(*this);
    throw;
  }
}

PlatformInfrastructure::~PlatformInfrastructure() { ReleasePlatformInfrastructure(*this); }

void PlatformInfrastructure::Build(const uvo::types::u16string_t& pluginFolder, bool traceEnabled,
                                   std::uint32_t traceMaxLevel, const uvo::types::u16string_t& traceFilePath) {
  locator_.assign(new tgbmain::PlatformServiceLocator);
  tgbmain::PlatformServiceLocator& locator = *locator_;

  uvo::types::u16string_t moduleFile(pluginFolder);
  uvo::filesystem::AppendPathComponent(moduleFile, uvo::types::u16string_t(u"tovrin"));
  moduleFile.append(u".dll");
  // Stored in the member at once, so each later throw, including the one for the missing export,
  // leads to its release in the constructor's handler.
  servicesModule_ = LoadLibraryW(moduleFile.c_str());
  if (servicesModule_ == nullptr)
    throw uvo::CheckResultFailedException::FromSystemError(UVO_SOURCE_FILE, __LINE__, GetLastError());
  // A module that cannot say whether it may go is not taken; the export itself is never called.
  if (GetProcAddress(servicesModule_, "uvoCanUnloadModule") == nullptr)
    throw uvo::CheckResultFailedException::FromSystemError(UVO_SOURCE_FILE, __LINE__, GetLastError());

  // Comes before everything that receives the locator, so that the tracer and the module's
  // services can already ask for the allocator.
  CreateSimple<uvo::AllocStd>(locator.allocator_);

  iface_ptr_t<uvo::IServiceLocatorRegistry> registry;
  CreateSimple<uvo::ServiceLocatorRegistry>(registry);
  iface_ptr_t<uvo::IServiceLocator> services;
  CreateSimple<CountedServiceRegistry>(services);
  // As the first entry, the service registry is asked before any locator added later.
  UVO_CHECK_RESULT(registry->AddLocator(services.get()));
  UVO_CHECK_RESULT(registry->QueryInterface(uvo::IServiceLocator::Iid, locator.locatorRegistry_.put_void()));
  services.reset();

  UVO_CHECK_RESULT(product::helpers::CreateTracer(&locator, &servicesModule_, traceEnabled, traceMaxLevel,
                                                  traceFilePath, locator.tracer_.put()));

  // Each object sees the services stored before it, so none may need a later one.
  const auto create = [&](uvo::clsid_t classId, iid_t iid, iface_ptr_t<uvo::IObject>& out) {
    UVO_CHECK_RESULT(product::helpers::CreateModuleObject(servicesModule_, &locator, classId, iid, out.put_void()));
  };
  create(0xD7F83506, kMetainfoRegistryIid, locator.metainfoRegistry_);
  create(0x59E90960, kPSFactoryRegistrationIid, locator.psFactoryRegistry_);
  // Both serializers wait in locals until the second one exists. While they are being created the
  // locator answers eNoInterface for either id, and if the second fails neither is stored.
  iface_ptr_t<uvo::IObject> binarySerializer;
  create(0x7BBEDF0D, kBinarySerializerIid, binarySerializer);
  iface_ptr_t<uvo::IObject> storageSerializer;
  create(0x79131E29, kStorageSerializerIid, storageSerializer);
  locator.binarySerializer_ = std::move(binarySerializer);
  locator.storageSerializer_ = std::move(storageSerializer);
  create(0x81AC2EDF, kMemoryCacheManagerIid, locator.memoryCacheManager_);
}

// Works on a partly built holder and may be repeated: empty fields are skipped and the module
// handle is taken out before it is freed.
void ReleasePlatformInfrastructure(PlatformInfrastructure& holder) noexcept {
  if (tgbmain::PlatformServiceLocator* locator = holder.locator_.get()) {
    // The fields are emptied one by one, not left to the locator's destructor: if someone still
    // holds a reference to the locator, its services would otherwise outlive their module. Such a
    // holder gets eNoInterface from then on.
    locator->memoryCacheManager_.reset();
    locator->binarySerializer_.reset();
    locator->storageSerializer_.reset();
    locator->metainfoRegistry_.reset();
    locator->psFactoryRegistry_.reset();
    locator->locatorRegistry_.reset();
    locator->tracer_.reset();
    locator->allocator_.reset();
  }
  holder.locator_.reset();
  if (HMODULE module = std::exchange(holder.servicesModule_, nullptr)) FreeLibrary(module);
}

// The module's class table: six classes, each created through its creation function.

#include "module.h"

#include "module_classes.h"
#include "quorlink_factory_impl.h"
#include "quorlink_impl.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>

namespace quor_service {

namespace {

// The factory of one class: its creation function runs the class's step after creation, then the
// caller's interface is asked; the creation reference goes in every case, so an unanswered
// interface destroys the new object.
template <class I, uvo::result_t (*Create)(uvo::IServiceLocator*, I**)>
class CreatorFactory : public uvo::IObjectFactory {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IObjectFactory>,
                                          uvo::InterfaceEntry<uvo::IObjectFactory::Iid, uvo::IObjectFactory>>;

  uvo::result_t CreateInstance(uvo::IServiceLocator* locator, uvo::iid_t iid, void** out) noexcept override {
    if (out == nullptr) return uvo::eInvalidArgument;
    *out = nullptr;
    uvo::iface_ptr_t<I> object;
    const uvo::result_t created = uvo::Guarded([&] { return Create(locator, object.put()); });
    if (UVO_FAILED(created)) return created;
    if (!object) return uvo::eUnexpected;
    return object->QueryInterface(iid, out);
  }

 protected:
  CreatorFactory() = default;
  ~CreatorFactory() = default;
};

template <class I, uvo::result_t (*Create)(uvo::IServiceLocator*, I**)>
constexpr uvo::ModuleClassEntry CreatorClass(uvo::clsid_t classId) noexcept {
  return uvo::ModuleFactoryClass<CreatorFactory<I, Create>>(classId);
}

// Matched in this order.
constexpr uvo::ModuleClassEntry kModuleClasses[] = {
    CreatorClass<IQuorClient, &QuorClientImpl::Create>(kClientClassId),
    CreatorClass<IQuorClientFactory, &CreateClientFactory>(kClientFactoryClassId),
    CreatorClass<security::IQuorCertificateReceiver, &security::CreateCertificateReceiver>(
        kCertificateReceiverClassId),
    CreatorClass<security::IQuorCertificateDecoder, &security::CreateCertificateDecoder>(kCertificateDecoderClassId),
    CreatorClass<security::IQuorCertificateValidator, &security::CreateCertificateValidator>(
        kCertificateValidatorClassId),
    CreatorClass<connection::IQuorConnectionInfoProvider, &connection::CreateConnectionInfoProvider>(
        kConnectionInfoProviderClassId),
};

}  // namespace

std::span<const uvo::ModuleClassEntry> ModuleClasses() noexcept {
  return kModuleClasses;
}

}  // namespace quor_service

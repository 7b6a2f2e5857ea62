#pragma once
// The client factory the host creates first: it makes client objects on its own locator.

#include <quorlink/interfaces.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

namespace quor_service {

class QuorClientFactoryImpl : public IQuorClientFactory {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, IQuorClientFactory>, uvo::InterfaceEntry<IQuorClientFactory::Iid, IQuorClientFactory>>;

  // Throws uvo::GetInterfaceException without an allocator or a tracer.
  explicit QuorClientFactoryImpl(uvo::IServiceLocator* locator);
  QuorClientFactoryImpl(const QuorClientFactoryImpl&) = delete;
  QuorClientFactoryImpl& operator=(const QuorClientFactoryImpl&) = delete;

  // A client that is not yet constructed; the caller constructs it next.
  uvo::result_t CreateClient(IQuorClient** client) noexcept override;

 protected:
  ~QuorClientFactoryImpl() = default;

 private:
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
};

// A new client factory, its IQuorClientFactory in `*factory`.
uvo::result_t CreateClientFactory(uvo::IServiceLocator* locator, IQuorClientFactory** factory) noexcept;

}  // namespace quor_service

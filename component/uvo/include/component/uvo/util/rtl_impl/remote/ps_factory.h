#pragma once
// Proxy/stub factories over PS maps. A module lists its remotable interfaces in a map of rows;
// the static factory serves the whole map and is what the module registers with the host's PS
// factory registry, the template factory serves one row (what GetFactory hands out), the fast
// factory serves a fixed table by row index.
//
//   constexpr PSMapRow kRows[] = {{&MyProxy::Create, &MyStub::Create, sizeof(MyProxy), sizeof(MyStub), IMy::Iid}};
//   constexpr PSMap kMyMap{kRows, 1};
//   CreateObjectInstance<ProxyStubStaticFactory<kMyMap>, LocatorObjectFactory>(locator, factory);

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/system/ps_factory_registry.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/vector.h>
#include <component/uvo/util/rtl_impl/remote/call_protocol.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>
#include <component/uvo/util/rtl_impl/remote/transport.h>

#include <cstdint>

namespace uvo {

// The creation context travels with its version tag: the pair must be (non-null, kCreationContextVersion).
struct IProxyStubFactory : IObject {
  static constexpr iid_t Iid = 0x0CB0DB9C;

  // `key` is an interface id or a row index, depending on the factory.
  virtual result_t CreateProxy(std::uint32_t key, const remoting::CreationContext* context, std::uint32_t version,
                               std::uint32_t handleLow, std::uint32_t handleHigh, void** out) = 0;
  virtual result_t CreateStub(std::uint32_t key, const remoting::CreationContext* context, std::uint32_t version,
                              IObject* object, void** out) = 0;

 protected:
  ~IProxyStubFactory() = default;
};

namespace detail {

struct ProxyStubFactoryEntry {
  iface_ptr_t<IProxyStubFactory> factory;
  std::uint32_t rowIndex = 0;
  std::uint32_t interfaceId = 0;
};
using ProxyStubFactoryEntries = types::vector_t<ProxyStubFactoryEntry>;

struct IProxyStubFactoryExplorer : IObject {
  static constexpr iid_t Iid = 0x1058C6CD;

  // One entry per row served; entries beyond them are released. The entries' factory carries
  // the rows and creates by row index.
  virtual result_t Explore(ProxyStubFactoryEntries* entries) = 0;

 protected:
  ~IProxyStubFactoryExplorer() = default;
};

}  // namespace detail
}  // namespace uvo

namespace uvo::remoting::detail {

// Construct the proxy (stub) in `memory`, the row's size from the context's allocator. The caller
// frees the memory when a creator fails, so a creator destroys what it built before failing.
using ProxyCreatorFn = result_t (*)(void* memory, const CreationContext& context, RemoteHandle handle,
                                    void** out) noexcept;
using StubCreatorFn = result_t (*)(void* memory, const CreationContext& context, IObject* object, void** out) noexcept;

struct PSMapRow {
  ProxyCreatorFn proxyCreator;
  StubCreatorFn stubCreator;
  std::uint16_t proxySize;
  std::uint16_t stubSize;
  iid_t interfaceId;
};

struct PSMap {
  const PSMapRow* rows;
  std::uint32_t count;
};

// The creators of a row whose proxy and stub classes are not there yet: eNotSupported, and
// nothing is allocated for them.
result_t UnboundProxyCreator(void* memory, const CreationContext& context, RemoteHandle handle, void** out) noexcept;
result_t UnboundStubCreator(void* memory, const CreationContext& context, IObject* object, void** out) noexcept;
constexpr PSMapRow UnboundRow(iid_t iid) noexcept {
  return {&UnboundProxyCreator, &UnboundStubCreator, 0, 0, iid};
}
bool IsUnbound(const PSMapRow& row) noexcept;
// What a template factory serves until it is bound.
extern const PSMapRow kUnboundRow;

// The stub creator of a row served by a stub class on StubBase6; the row's stub size is
// sizeof(StubObject3<Stub>). The object must answer the stub's interface (eNoInterface).
template <class Stub>
result_t StubRowCreator(void* memory, const CreationContext& context, IObject* object, void** out) noexcept {
  *out = nullptr;
  if (object == nullptr) return eInvalidArgument;
  iface_ptr_t<typename Stub::Interface> target;
  const result_t found = object->QueryInterface(Stub::Interface::Iid, target.put_void());
  if (UVO_FAILED(found)) return found;
  if (!target) return eNoInterface;
  return StubObject3<Stub>::Construct(memory, context, target.get(), out);
}

// eInvalidVersion unless the pair is (non-null, kCreationContextVersion).
result_t CheckContext(const CreationContext* context, std::uint32_t version) noexcept;
// The row of `iid`, scanning from the first; null when none.
const PSMapRow* FindRow(const PSMap& map, iid_t iid) noexcept;
// Memory from the context's allocator, the row's creator, and the memory freed when it fails.
result_t CreateProxyFromRow(const PSMapRow& row, const CreationContext& context, RemoteHandle handle,
                            void** out) noexcept;
result_t CreateStubFromRow(const PSMapRow& row, const CreationContext& context, IObject* object, void** out) noexcept;

// What every factory keeps: its locator, allocator and tracer, one reference each.
class PSFactoryServices {
 protected:
  // Throws GetInterfaceException when the allocator or the tracer is missing.
  explicit PSFactoryServices(IServiceLocator* locator);
  PSFactoryServices(const PSFactoryServices&) = delete;
  PSFactoryServices& operator=(const PSFactoryServices&) = delete;
  ~PSFactoryServices() = default;

  // IPSFactory's creation: the context assembled from the locator and the connection.
  result_t CreateProxyForConnection(const PSMapRow& row, IConnection* connection, std::uint32_t handleLow,
                                    std::uint32_t handleHigh, void** out) noexcept;
  result_t CreateStubForObject(const PSMapRow& row, IObject* object, void** out) noexcept;
  // The fast factory of Explore's entries: it carries the rows explored, so the entries create
  // by row index. `rows` must outlive every factory (rows of static maps).
  result_t CreateEntryFactory(const PSMapRow* rows, std::uint32_t count,
                              iface_ptr_t<IProxyStubFactory>& factory) noexcept;
  IServiceLocator* Locator() const noexcept { return locator_.get(); }

 private:
  iface_ptr_t<IServiceLocator> locator_;
  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
};

// Serves a fixed table by row index, and by interface id through IPSFactory.
class ProxyStubFastFactory : public IProxyStubFactory,
                             public uvo::detail::IProxyStubFactoryExplorer,
                             public IPSFactory,
                             private PSFactoryServices {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IProxyStubFactory>, InterfaceEntry<IProxyStubFactory::Iid, IProxyStubFactory>,
                   InterfaceEntry<uvo::detail::IProxyStubFactoryExplorer::Iid, uvo::detail::IProxyStubFactoryExplorer>,
                   InterfaceEntry<IPSFactory::Iid, IPSFactory>>;

  ProxyStubFastFactory(IServiceLocator* locator, const PSMapRow* rows, std::uint32_t count);

  result_t CreateProxy(std::uint32_t index, const CreationContext* context, std::uint32_t version,
                       std::uint32_t handleLow, std::uint32_t handleHigh, void** out) noexcept override;
  result_t CreateStub(std::uint32_t index, const CreationContext* context, std::uint32_t version, IObject* object,
                      void** out) noexcept override;
  result_t Explore(uvo::detail::ProxyStubFactoryEntries* entries) noexcept override;
  result_t CreateProxy(iid_t iid, IConnection* connection, std::uint32_t handleLow, std::uint32_t handleHigh,
                       void** out) noexcept override;
  result_t CreateStub(iid_t iid, IObject* object, void** out) noexcept override;

 protected:
  ~ProxyStubFastFactory() = default;

 private:
  const PSMapRow* rows_;
  std::uint32_t count_;
};

// Serves one row, bound after creation.
class PSFactoryImplTemplate : public IProxyStubFactory,
                              public uvo::detail::IProxyStubFactoryExplorer,
                              public IPSFactory,
                              private PSFactoryServices {
 public:
  using interface_map = ProxyStubFastFactory::interface_map;

  explicit PSFactoryImplTemplate(IServiceLocator* locator);

  // Called once, before the factory is handed out; the row must outlive the factory and every
  // factory its Explore hands out (rows of static maps).
  void Bind(const PSMapRow& row) noexcept { row_ = &row; }

  result_t CreateProxy(std::uint32_t iid, const CreationContext* context, std::uint32_t version,
                       std::uint32_t handleLow, std::uint32_t handleHigh, void** out) noexcept override;
  result_t CreateStub(std::uint32_t iid, const CreationContext* context, std::uint32_t version, IObject* object,
                      void** out) noexcept override;
  result_t Explore(uvo::detail::ProxyStubFactoryEntries* entries) noexcept override;
  result_t CreateProxy(iid_t iid, IConnection* connection, std::uint32_t handleLow, std::uint32_t handleHigh,
                       void** out) noexcept override;
  result_t CreateStub(iid_t iid, IObject* object, void** out) noexcept override;

 protected:
  ~PSFactoryImplTemplate() = default;

 private:
  const PSMapRow* row_;
};

// Serves a whole map by interface id; what a module registers with the PS factory registry
// (ICompositePSFactoryRegistry::Register), which then finds the template factory of each row.
class ProxyStubStaticFactoryImpl : public IProxyStubFactory,
                                   public uvo::detail::IProxyStubFactoryExplorer,
                                   public IPSFactoryRegistry2,
                                   private PSFactoryServices {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IProxyStubFactory>, InterfaceEntry<IProxyStubFactory::Iid, IProxyStubFactory>,
                   InterfaceEntry<uvo::detail::IProxyStubFactoryExplorer::Iid, uvo::detail::IProxyStubFactoryExplorer>,
                   InterfaceEntry<IPSFactoryRegistry2::Iid, IPSFactoryRegistry2>,
                   InterfaceEntry<IPSFactoryRegistry::Iid, IPSFactoryRegistry2>>;

  ProxyStubStaticFactoryImpl(IServiceLocator* locator, const PSMap& map);

  result_t CreateProxy(std::uint32_t iid, const CreationContext* context, std::uint32_t version,
                       std::uint32_t handleLow, std::uint32_t handleHigh, void** out) noexcept override;
  result_t CreateStub(std::uint32_t iid, const CreationContext* context, std::uint32_t version, IObject* object,
                      void** out) noexcept override;
  result_t Explore(uvo::detail::ProxyStubFactoryEntries* entries) noexcept override;
  // A static map cannot change: eNotSupported.
  result_t RegisterFactory(std::uint32_t id, IObject* factory) noexcept override;
  result_t UnregisterFactory(std::uint32_t id) noexcept override;
  // The IPSFactory of a template factory bound to the row of `iid`.
  result_t GetFactory(std::uint32_t iid, IObject** out) noexcept override;
  result_t GetFactoryIds(types::vector_t<std::uint32_t>* ids) noexcept override;

 protected:
  ~ProxyStubStaticFactoryImpl() = default;

 private:
  const PSMap& map_;
};

// The static factory of one module's map, creatable from a locator alone.
template <const PSMap& Map>
class ProxyStubStaticFactory : public ProxyStubStaticFactoryImpl {
 public:
  explicit ProxyStubStaticFactory(IServiceLocator* locator) : ProxyStubStaticFactoryImpl(locator, Map) {}

 protected:
  ~ProxyStubStaticFactory() = default;
};

// The framework's own interfaces, in the map's fixed order. Rows stay unbound (eNotSupported)
// until their per-interface proxies and stubs exist.
extern const PSMap SystemPSMap;

}  // namespace uvo::remoting::detail

namespace uvo::remoting {

inline constexpr clsid_t kSystemPSFactoryClassId = 0x2839FB5E;

// The class-table entry of the system static factory, for the framework module's dispatch.
ModuleClassEntry SystemPSFactoryClass() noexcept;

// The remoting layer's classes by class id, with the contract of a module's uvoGetObjectFactory.
result_t GetRemotingObjectFactory(IServiceLocator* locator, clsid_t classId, IObject** out);

}  // namespace uvo::remoting

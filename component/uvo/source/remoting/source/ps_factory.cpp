/*
 * Creates proxies and stubs from tables whose rows tie an interface id to creator functions and
 * object sizes. Three factories share this: ProxyStubFastFactory finds a row by index or id,
 * PSFactoryImplTemplate serves the one row bound to it, and ProxyStubStaticFactoryImpl searches a
 * whole map. Calls that bring a CreationContext go straight to the row functions; calls without
 * one let PSFactoryServices build it from the service locator first. Explore hands out a fast
 * factory with row indexes, so that later calls can skip the search by id. The system map's
 * factory is published through the module class table at the end.
 */
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/serialization/engine/engine.h>
#include <component/uvo/system/metainfo.h>

#include <iterator>

namespace uvo::remoting::detail {

// Stands in a row that has no proxy class. Its address doubles as the mark IsUnbound looks for,
// and since it ignores the memory argument it can be called with null.
result_t UnboundProxyCreator(void*, const CreationContext&, RemoteHandle, void** out) noexcept {
  if (out != nullptr) *out = nullptr;
  return eNotSupported;
}

// The stub side of the same arrangement, with a signature of its own because stubs are created
// from an object and not from a handle.
result_t UnboundStubCreator(void*, const CreationContext&, IObject*, void** out) noexcept {
  if (out != nullptr) *out = nullptr;
  return eNotSupported;
}

// Gives a new PSFactoryImplTemplate a row to point at until Bind is called, so its methods can
// read row_ without a null test.
const PSMapRow kUnboundRow = UnboundRow(0);

// One placeholder is enough for the whole row to count as unbound.
bool IsUnbound(const PSMapRow& row) noexcept {
  return row.proxyCreator == &UnboundProxyCreator || row.stubCreator == &UnboundStubCreator;
}

// A null context and a wrong version get the same answer, eInvalidVersion. The version must match
// exactly, neither older nor newer will do. Callers dereference the context only after this has
// succeeded.
result_t CheckContext(const CreationContext* context, std::uint32_t version) noexcept {
  return context != nullptr && version == kCreationContextVersion ? sOk : eInvalidVersion;
}

// A linear search in which the first match wins, so a second row with the same id is not reached.
// The result points into the map's table and is valid as long as that table. An empty map gives
// null without rows being read.
const PSMapRow* FindRow(const PSMap& map, iid_t iid) noexcept {
  for (std::uint32_t i = 0; i < map.count; ++i)
    if (map.rows[i].interfaceId == iid) return &map.rows[i];
  return nullptr;
}

namespace {

// Allocates the block, then lets the creator build the object in it. It is a template because
// proxies are created from a handle and stubs from an object, while the handling of memory and
// errors is the same.
template <class Creator, class Argument>
result_t CreateInRowMemory(Creator creator, std::uint16_t size, const CreationContext& context, Argument argument,
                           void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (context.allocator == nullptr) return eNoInterface;
  // The size is a 16-bit value from the row, so an object can take up at most 65,535 bytes.
  void* memory = context.allocator->Alloc(size);
  if (memory == nullptr) return eOutOfMemory;
  // After a success the block belongs to the new object and is not freed here.
  const result_t created = creator(memory, context, argument, out);
  if (UVO_FAILED(created)) {
    // A creator that fails must leave the block alone, because it is freed here; a second Free
    // would release it twice. *out is cleared afterwards because the creator may already have
    // written to it.
    context.allocator->Free(memory);
    *out = nullptr;
  }
  return created;
}

// Rows without their classes answer before anything is allocated.
template <class Creator, class Argument>
result_t CreateFromRow(const PSMapRow& row, Creator creator, std::uint16_t size, const CreationContext& context,
                       Argument argument, void** out) noexcept {
  // The placeholder creators ignore the memory they are given, so null is enough for them.
  if (IsUnbound(row)) return creator(nullptr, context, argument, out);
  return CreateInRowMemory(creator, size, context, argument, out);
}

}  // namespace

// Creator and size have to come from the same half of the row, since the object is built in a
// block of exactly that size.
result_t CreateProxyFromRow(const PSMapRow& row, const CreationContext& context, RemoteHandle handle,
                            void** out) noexcept {
  return CreateFromRow(row, row.proxyCreator, row.proxySize, context, handle, out);
}

result_t CreateStubFromRow(const PSMapRow& row, const CreationContext& context, IObject* object, void** out) noexcept {
  return CreateFromRow(row, row.stubCreator, row.stubSize, context, object, out);
}

// ---------------------------------------------------------------------------------------------

PSFactoryServices::PSFactoryServices(IServiceLocator* locator) : locator_(locator) {
  // The outcome is not tested here. The two methods that build a context check both pointers and
  // answer eNoInterface if one is missing.
  GetInterface(allocator_, locator);
  GetInterface(tracer_, locator);
}

namespace {

// The services every proxy and stub takes from the locator.
struct LocatorServices {
  // These members hold the services while a CreationContext carries bare pointers to them, so the
  // struct must stay alive until the creator has returned.
  iface_ptr_t<IBinarySerializer> serializer;
  iface_ptr_t<ISerializationEngine> serializationService;
  iface_ptr_t<IMetaInfoProvider> metaInfo;

  // Stops at the first service that is missing. After a false result some members may be set and
  // others not, so the caller gives up instead of using them.
  bool Find(IServiceLocator* locator) noexcept {
    if (locator == nullptr) return false;
    return UVO_SUCCEEDED(TryGetInterface(serializer, locator)) && serializer &&
           UVO_SUCCEEDED(TryGetInterface(serializationService, locator)) && serializationService &&
           UVO_SUCCEEDED(TryGetInterface(metaInfo, locator)) && metaInfo;
  }
};

}  // namespace

// Supplies the context for callers that have only a connection. The tracer is required here,
// although ProxyBase6::Initialize would accept a context without one.
result_t PSFactoryServices::CreateProxyForConnection(const PSMapRow& row, IConnection* connection,
                                                     std::uint32_t handleLow, std::uint32_t handleHigh,
                                                     void** out) noexcept {
  if (!locator_ || !allocator_ || !tracer_) return eNoInterface;
  LocatorServices services;
  if (!services.Find(locator_.get())) return eNoInterface;
  // The registry comes from the connection itself, not from the locator, because a proxy has to be
  // registered with the connection its handle belongs to.
  const auto stubRegistry = query_interface_cast<IStubRegistry>(connection);
  if (!stubRegistry) return eNoInterface;
  // The context borrows what it points to. services and stubRegistry go away when this method
  // returns, so the creator has to take references of its own, as ProxyBase6::Initialize does with
  // assign.
  const CreationContext context{locator_.get(),
                                allocator_.get(),
                                tracer_.get(),
                                services.serializer.get(),
                                services.serializationService.get(),
                                connection,
                                stubRegistry.get(),
                                services.metaInfo.get(),
                                0};
  // The handle arrives as two 32-bit halves and is joined into one value for the creator.
  return CreateProxyFromRow(row, context, MakeHandle(handleLow, handleHigh), out);
}

result_t PSFactoryServices::CreateStubForObject(const PSMapRow& row, IObject* object, void** out) noexcept {
  if (!locator_ || !allocator_ || !tracer_) return eNoInterface;
  LocatorServices services;
  if (!services.Find(locator_.get())) return eNoInterface;
  // The two nulls are the connection and the stub registry, which are not known when a stub is
  // made. A stub creator must not depend on them; ProxyBase6::Initialize would refuse such a
  // context with eNoInterface.
  const CreationContext context{locator_.get(),
                                allocator_.get(),
                                tracer_.get(),
                                services.serializer.get(),
                                services.serializationService.get(),
                                nullptr,
                                nullptr,
                                services.metaInfo.get(),
                                0};
  return CreateStubFromRow(row, context, object, out);
}

// Passes the table on by pointer. The fast factory keeps that pointer without copying rows, so the
// table must outlive the factory and the entries that refer to it.
result_t PSFactoryServices::CreateEntryFactory(const PSMapRow* rows, std::uint32_t count,
                                               iface_ptr_t<IProxyStubFactory>& factory) noexcept {
  return CreateObjectInstance<ProxyStubFastFactory, LocatorObjectFactory>(locator_.get(), factory, rows, count);
}

namespace {

// Explore's answer for `count` rows: the one fast factory in every entry.
result_t FillEntries(IProxyStubFactory* factory, const PSMapRow* rows, std::uint32_t count,
                     uvo::detail::ProxyStubFactoryEntries* entries) noexcept {
  // Tested before Guarded starts; the resize inside it may throw when memory runs out.
  if (entries == nullptr) return eInvalidArgument;
  return Guarded([&] {
    entries->resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      auto& entry = (*entries)[i];
      entry.factory = iface_ptr_t<IProxyStubFactory>(factory);
      // The position in the table is the index that the factory's CreateProxy and CreateStub
      // expect. Entry 2 of a three-row table gets rowIndex 2, which later selects rows_[2] without
      // a search. The factory must therefore have been built over these same rows.
      entry.rowIndex = i;
      entry.interfaceId = rows[i].interfaceId;
    }
    return sOk;
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ProxyStubFastFactory::ProxyStubFastFactory(IServiceLocator* locator, const PSMapRow* rows, std::uint32_t count)
    : PSFactoryServices(locator), rows_(rows), count_(rows == nullptr ? 0 : count) {}

// Takes a rowIndex as given out by Explore. With three rows, indexes 0 to 2 are valid and 3 gives
// eNotFound. A null table was given a count of 0 by the constructor, so no index gets through.
result_t ProxyStubFastFactory::CreateProxy(std::uint32_t index, const CreationContext* context, std::uint32_t version,
                                           std::uint32_t handleLow, std::uint32_t handleHigh, void** out) noexcept {
  if (index >= count_) return eNotFound;
  const result_t checked = CheckContext(context, version);
  if (UVO_FAILED(checked)) return checked;
  return CreateProxyFromRow(rows_[index], *context, MakeHandle(handleLow, handleHigh), out);
}

result_t ProxyStubFastFactory::CreateStub(std::uint32_t index, const CreationContext* context, std::uint32_t version,
                                          IObject* object, void** out) noexcept {
  if (index >= count_) return eNotFound;
  const result_t checked = CheckContext(context, version);
  if (UVO_FAILED(checked)) return checked;
  return CreateStubFromRow(rows_[index], *context, object, out);
}

// This object already is a fast factory over the table, so it puts itself into the entries instead
// of creating another one.
result_t ProxyStubFastFactory::Explore(uvo::detail::ProxyStubFactoryEntries* entries) noexcept {
  return FillEntries(this, rows_, count_, entries);
}

// The form for callers without a context: the row is found by id and the context is built from the
// locator and the connection.
result_t ProxyStubFastFactory::CreateProxy(iid_t iid, IConnection* connection, std::uint32_t handleLow,
                                           std::uint32_t handleHigh, void** out) noexcept {
  if (out == nullptr || connection == nullptr) return eInvalidArgument;
  *out = nullptr;
  const PSMapRow* row = FindRow(PSMap{rows_, count_}, iid);
  if (row == nullptr) return eNotFound;
  return CreateProxyForConnection(*row, connection, handleLow, handleHigh, out);
}

// Needs no connection, only the object that the stub will call.
result_t ProxyStubFastFactory::CreateStub(iid_t iid, IObject* object, void** out) noexcept {
  if (out == nullptr || object == nullptr) return eInvalidArgument;
  *out = nullptr;
  const PSMapRow* row = FindRow(PSMap{rows_, count_}, iid);
  if (row == nullptr) return eNotFound;
  return CreateStubForObject(*row, object, out);
}

// ---------------------------------------------------------------------------------------------

PSFactoryImplTemplate::PSFactoryImplTemplate(IServiceLocator* locator)
    : PSFactoryServices(locator), row_(&kUnboundRow) {}

// Knows one interface. Another id gives eNoInterface, where the factories that search a table
// answer eNotFound.
result_t PSFactoryImplTemplate::CreateProxy(std::uint32_t iid, const CreationContext* context, std::uint32_t version,
                                            std::uint32_t handleLow, std::uint32_t handleHigh, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (iid != row_->interfaceId) return eNoInterface;
  const result_t checked = CheckContext(context, version);
  if (UVO_FAILED(checked)) return checked;
  return CreateProxyFromRow(*row_, *context, MakeHandle(handleLow, handleHigh), out);
}

// Unlike the handle of a proxy, which is passed on unchecked, the object is tested for null before
// the id and the context are looked at.
result_t PSFactoryImplTemplate::CreateStub(std::uint32_t iid, const CreationContext* context, std::uint32_t version,
                                           IObject* object, void** out) noexcept {
  if (out == nullptr || object == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (iid != row_->interfaceId) return eNoInterface;
  const result_t checked = CheckContext(context, version);
  if (UVO_FAILED(checked)) return checked;
  return CreateStubFromRow(*row_, *context, object, out);
}

// The single entry has rowIndex 0, counted from row_ and not from the table the row came from. The
// fast factory points at the row and not at this object, so the entries do not need this factory
// to stay alive.
result_t PSFactoryImplTemplate::Explore(uvo::detail::ProxyStubFactoryEntries* entries) noexcept {
  iface_ptr_t<IProxyStubFactory> fast;
  const result_t created = CreateEntryFactory(row_, 1, fast);
  if (UVO_FAILED(created)) return created;
  return FillEntries(fast.get(), row_, 1, entries);
}

result_t PSFactoryImplTemplate::CreateProxy(iid_t iid, IConnection* connection, std::uint32_t handleLow,
                                            std::uint32_t handleHigh, void** out) noexcept {
  if (out == nullptr || connection == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (iid != row_->interfaceId) return eNoInterface;
  return CreateProxyForConnection(*row_, connection, handleLow, handleHigh, out);
}

result_t PSFactoryImplTemplate::CreateStub(iid_t iid, IObject* object, void** out) noexcept {
  if (out == nullptr || object == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (iid != row_->interfaceId) return eNoInterface;
  return CreateStubForObject(*row_, object, out);
}

// ---------------------------------------------------------------------------------------------

ProxyStubStaticFactoryImpl::ProxyStubStaticFactoryImpl(IServiceLocator* locator, const PSMap& map)
    : PSFactoryServices(locator), map_(map) {}

// The context is checked before the id, so a wrong version is reported even for an interface the
// map does not have. *out is not written on these early returns.
result_t ProxyStubStaticFactoryImpl::CreateProxy(std::uint32_t iid, const CreationContext* context,
                                                 std::uint32_t version, std::uint32_t handleLow,
                                                 std::uint32_t handleHigh, void** out) noexcept {
  const result_t checked = CheckContext(context, version);
  if (UVO_FAILED(checked)) return checked;
  const PSMapRow* row = FindRow(map_, iid);
  if (row == nullptr) return eNotFound;
  return CreateProxyFromRow(*row, *context, MakeHandle(handleLow, handleHigh), out);
}

result_t ProxyStubStaticFactoryImpl::CreateStub(std::uint32_t iid, const CreationContext* context,
                                                std::uint32_t version, IObject* object, void** out) noexcept {
  const result_t checked = CheckContext(context, version);
  if (UVO_FAILED(checked)) return checked;
  const PSMapRow* row = FindRow(map_, iid);
  if (row == nullptr) return eNotFound;
  return CreateStubFromRow(*row, *context, object, out);
}

result_t ProxyStubStaticFactoryImpl::Explore(uvo::detail::ProxyStubFactoryEntries* entries) noexcept {
  // Tested here as well as in FillEntries, so that no factory is created for a call that has
  // nowhere to put the entries.
  if (entries == nullptr) return eInvalidArgument;
  iface_ptr_t<IProxyStubFactory> fast;
  const result_t created = CreateEntryFactory(map_.rows, map_.count, fast);
  if (UVO_FAILED(created)) return created;
  return FillEntries(fast.get(), map_.rows, map_.count, entries);
}

// The map is fixed when the factory is constructed, so adding a factory is refused, and so is
// removing one below.
result_t ProxyStubStaticFactoryImpl::RegisterFactory(std::uint32_t, IObject*) noexcept {
  return eNotSupported;
}

result_t ProxyStubStaticFactoryImpl::UnregisterFactory(std::uint32_t) noexcept {
  return eNotSupported;
}

// Creates a new single-interface factory on each successful call; none are kept for reuse. *out is
// written only on success.
result_t ProxyStubStaticFactoryImpl::GetFactory(std::uint32_t iid, IObject** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  const PSMapRow* row = FindRow(map_, iid);
  if (row == nullptr) return eNotFound;
  Object<PSFactoryImplTemplate, LocatorObjectFactory>* object = nullptr;
  const result_t created = Object<PSFactoryImplTemplate, LocatorObjectFactory>::Create(Locator(), &object);
  if (UVO_FAILED(created)) return created;
  // Create passes just the locator, so the object starts on kUnboundRow. It has to be bound before
  // the pointer is handed out, or the caller would get a factory without its interface.
  object->Bind(*row);
  *out = static_cast<IPSFactory*>(object);
  return sOk;
}

// Lists the ids in table order. An id that appears in two rows is listed twice, although
// GetFactory would bind the first of them both times.
result_t ProxyStubStaticFactoryImpl::GetFactoryIds(types::vector_t<std::uint32_t>* ids) noexcept {
  if (ids == nullptr) return eInvalidArgument;
  return Guarded([&] {
    ids->resize(map_.count);
    for (std::uint32_t i = 0; i < map_.count; ++i) (*ids)[i] = map_.rows[i].interfaceId;
    return sOk;
  });
}

}  // namespace uvo::remoting::detail

namespace uvo::remoting {

// Ties the class id to a static factory over SystemPSMap, so a client can ask the module for it by
// id.
ModuleClassEntry SystemPSFactoryClass() noexcept {
  return ModuleClass<detail::ProxyStubStaticFactory<detail::SystemPSMap>>(kSystemPSFactoryClassId);
}

namespace {

// The dispatch below is defined from this table, so another class of this module has to be added
// here to be found through it.
const ModuleClassEntry kRemotingClasses[] = {SystemPSFactoryClass()};

}  // namespace

UVO_DEFINE_MODULE_DISPATCH(GetRemotingObjectFactory, kRemotingClasses)

}  // namespace uvo::remoting

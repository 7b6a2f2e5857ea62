#pragma once
// The part every proxy object shares: the services and the connection a proxy calls through, the
// remote handle, the reference count, and the calls themselves (a method call, the remote
// QueryInterface and the remote service locator's GetInterface).
//
//   // in a proxy method:
//   ArgumentsAbstraction6<...> call(...);
//   const result_t sent = base.SyncMethodProxy5({Iid, 3, 0}, call);
//   return UVO_FAILED(sent) ? sent : result;

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/util/rtl_impl/remote/call_protocol.h>
#include <component/uvo/util/rtl_impl/remote/message_rope.h>
#include <component/uvo/util/rtl_impl/remote/transport.h>

#include <atomic>
#include <cstdint>

namespace uvo::remoting {

// The source position that the proxy side's check lines name.
inline constexpr const char kProxyBaseSourceFile[] = "component/uvo/include/component/uvo/util/rtl_impl/remote/proxy_base_impl";

class ProxyBase6 : private ObjectModuleAutoLockTyped<ProxyBase6> {
 public:
  // Count 1, no services yet.
  ProxyBase6() noexcept = default;
  ProxyBase6(const ProxyBase6&) = delete;
  ProxyBase6& operator=(const ProxyBase6&) = delete;
  ~ProxyBase6() = default;

  // Takes one reference on each service of the context and keeps the handle. The context must
  // carry the allocator, both serialization services, the connection, its stub registry and the
  // metainfo provider (the tracer may be absent): eNoInterface otherwise, and nothing is kept.
  result_t Initialize(const CreationContext& context, RemoteHandle handle) noexcept;

  std::int32_t AddRef() noexcept { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // At zero the stub registry may keep the proxy (answer 1); otherwise `destroy` destroys the
  // proxy object in place and its memory goes back to the allocator (answer 0).
  std::int32_t Release(void* memory, void (*destroy)(void* memory) noexcept) noexcept;

  // One synchronous call: 0 when a valid reply was received and demarshalled.
  result_t SyncMethodProxy5(const MethodDescriptor& descriptor, detail::IArgumentsAbstraction6& call) noexcept;
  // As a rope when the connection carries ropes, else as one flat copy of stream 1.
  result_t DoSendReceiveWithRopes(RemoteHandle handle, std::uint32_t methodId, const rope_v1::ChunkNode* request,
                                  OutPacket& reply) noexcept;
  // The QueryInterface of proxy objects: a proxy for another facet of the remote object.
  result_t InternalQueryInterface(iid_t iid, void** out) noexcept;
  // GetInterface of a remote service locator (special method 1001, flat form).
  result_t RemoteGetInterface(iid_t iid, std::uint32_t parameter, void** out) noexcept;

  IAllocator* Allocator() const noexcept { return allocator_.get(); }
  IBinarySerializer* Serializer() const noexcept { return serializer_.get(); }
  ISerializationEngine* SerializationService() const noexcept { return serializationService_.get(); }
  IConnection* Connection() const noexcept { return connection_.get(); }
  IStubRegistry* StubRegistry() const noexcept { return stubRegistry_.get(); }
  ITracer* Tracer() const noexcept { return tracer_.get(); }
  IMetaInfoProvider* MetaInfo() const noexcept { return metaInfo_.get(); }
  RemoteHandle Handle() const noexcept { return handle_; }
  std::uint8_t Flags() const noexcept { return flags_; }
  bool NullPointers() const noexcept { return (flags_ & context_flags::NullPointers) != 0; }
  std::int32_t RefCount() const noexcept { return refCount_.load(std::memory_order_relaxed); }

 private:
  void TraceCallFailure(const char* text, result_t code, const MethodDescriptor& descriptor) const noexcept;
  void TraceQueryFailure(const char* text, result_t code, iid_t iid) const noexcept;

  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<IBinarySerializer> serializer_;
  iface_ptr_t<ISerializationEngine> serializationService_;
  iface_ptr_t<IConnection> connection_;
  // The connection's rope form, when it has one.
  iface_ptr_t<IRopeTransport> ropes_;
  iface_ptr_t<IStubRegistry> stubRegistry_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IMetaInfoProvider> metaInfo_;
  RemoteHandle handle_ = 0;
  std::uint8_t flags_ = 0;
  std::atomic<std::int32_t> refCount_{1};
};

// Interfaces that never cross a connection; a proxy refuses them with eNotSupported.
bool IsNeverRemoted(iid_t iid) noexcept;

// Reads the 12-byte reply of special method 1001: *remoteResult gets its first word; for a
// non-negative one a proxy for the handle that follows is made through the connection's stub
// registry into *out. Fails with eRemoteInvalidData for a short reply or when no proxy can be
// made, and then releases the remote reference that the reply carried.
result_t ParseGetInterfaceReply(const std::uint8_t* data, std::uint32_t size, IConnection* connection,
                                ITracer* tracer, iid_t iid, void** out, result_t* remoteResult) noexcept;

}  // namespace uvo::remoting

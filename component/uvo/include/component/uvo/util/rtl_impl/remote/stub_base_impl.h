#pragma once
// The part every stub object shares: the services a served call uses, the reference count, the
// two serving entries (flat buffers and ropes), the common call procedure, the remote
// QueryInterface (method 1000) and the priority a call carries, applied to the serving thread
// for the duration of the call.
//
//   // a stub of interface I, with one method of argument tuple Args at index 0:
//   class FooStub : public StubBase6<IFoo> {
//     result_t Dispatch(MethodDescriptor& d, const rope_v1::ChunkNode* in, OutPacket& out,
//                       IConnection* c) noexcept override {
//       if ((d.methodId & kMethodIndexMask) == 0) return InvokeMethod<Args>(d, 0, &CallFoo, in, out, c);
//       return MethodNotFound(d, in, out, c);
//     }
//   };
//   detail::StubObject3<FooStub>::Create(context, target, &stub);

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/util/rtl_impl/remote/argument_abstraction.h>
#include <component/uvo/util/rtl_impl/remote/call_protocol.h>
#include <component/uvo/util/rtl_impl/remote/message_rope.h>
#include <component/uvo/util/rtl_impl/remote/transport.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace uvo::remoting {

// The source position that the stub side's check lines name.
inline constexpr const char kStubBaseSourceFile[] = "component/uvo/include/component/uvo/util/rtl_impl/remote/stub_base_impl";

// The serving thread's values before a call changed them; only the kinds in `changed` are put back.
struct SavedPriority {
  std::uint16_t changed = 0;
  std::int32_t thread = 0;
  std::int32_t io = 2;
  std::int32_t memory = 5;
};

// Applies the kinds that `staticAttributes` allows and the record asks for to the calling
// thread; a null record changes nothing.
SavedPriority ApplyCallPriority(const CallPriority* record, std::uint16_t staticAttributes) noexcept;
void RestoreCallPriority(const SavedPriority& saved) noexcept;

// The stub's hook for a controller of the target; the framework's stubs have none.
template <class I>
struct NoController {};

class AbstractStub6 : public IObjectStub2, public IObjectStub3, private ObjectModuleAutoLockTyped<AbstractStub6> {
 public:
  AbstractStub6(const AbstractStub6&) = delete;
  AbstractStub6& operator=(const AbstractStub6&) = delete;

  std::int32_t AddRef() noexcept override { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // At zero the stub is destroyed and its memory goes back to its allocator.
  std::int32_t Release() noexcept override;
  result_t QueryInterface(iid_t iid, void** out) noexcept override;

  // Flat entry: the buffer becomes a rope (stream 1, and a copy of the same bytes in stream 999);
  // on success *reply holds the reply's stream 1.
  result_t Invoke(std::uint32_t methodId, const void* data, std::uint32_t size, ByteVector* reply,
                  IConnection* connection) noexcept override;
  // Rope entry: builds the descriptor and hands the request to Dispatch.
  result_t Invoke(std::uint32_t methodId, const rope_v1::ChunkNode* request, OutPacket* reply,
                  IConnection* connection) noexcept override;
  result_t Reserved1() noexcept override { return sOk; }

  // Reads the request into `call`, calls the target, writes the reply. Never throws.
  result_t InvokeAbstractedMethod6(const MethodDescriptor& descriptor, detail::IArgumentsAbstraction6& call,
                                   const rope_v1::ChunkNode* request, OutPacket& reply, IConnection* connection,
                                   IObject* target) noexcept;
  // Method 1000: a stub handle for another interface of `target`; the 12-byte reply carries the
  // registry's result and the handle.
  result_t InvokeSpecialMethod4(const MethodDescriptor& descriptor, const rope_v1::ChunkNode* request,
                                OutPacket& reply, IConnection* connection, IObject* target) noexcept;

  IAllocator* Allocator() const noexcept { return allocator_.get(); }
  ITracer* Tracer() const noexcept { return tracer_.get(); }
  IServiceLocator* Locator() const noexcept { return locator_.get(); }
  bool NullPointers() const noexcept { return (flags_ & context_flags::NullPointers) != 0; }
  std::int32_t RefCount() const noexcept { return refCount_.load(std::memory_order_relaxed); }

 protected:
  AbstractStub6() noexcept = default;
  virtual ~AbstractStub6() = default;

  // Takes one reference on each service of the context; eNoInterface (nothing kept) when the
  // allocator, a serialization service or the metainfo provider is missing.
  result_t InitializeServices(const CreationContext& context) noexcept;

  virtual iid_t InterfaceId() const noexcept = 0;
  virtual IObject* TargetObject() const noexcept = 0;
  // One interface's dispatcher: the method handlers, 1000 to InvokeSpecialMethod4, the rest
  // to MethodNotFound.
  virtual result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                            IConnection* connection) noexcept = 0;

  // The dispatcher's default: 1000 is served, every other method id gives eMethodNotFound.
  result_t MethodNotFound(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                          IConnection* connection) noexcept;

 private:
  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<IBinarySerializer> serializer_;
  iface_ptr_t<ISerializationEngine> serializationService_;
  iface_ptr_t<IServiceLocator> locator_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IMetaInfoProvider> metaInfo_;
  std::uint8_t flags_ = 0;
  std::atomic<std::int32_t> refCount_{1};
};

template <class I, class Controller = NoController<I>>
class StubBase6 : public AbstractStub6 {
 public:
  using Interface = I;

  result_t Initialize(const CreationContext& context, I* target) noexcept {
    if (target == nullptr) return eInvalidArgument;
    const result_t result = InitializeServices(context);
    if (UVO_SUCCEEDED(result)) target_.assign(target);
    return result;
  }
  I* Target() const noexcept { return target_.get(); }

 protected:
  iid_t InterfaceId() const noexcept override { return I::Iid; }
  IObject* TargetObject() const noexcept override { return target_.get(); }
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override {
    return MethodNotFound(descriptor, request, reply, connection);
  }

  // One method's stub entry: the call's storage on the stack, then the common procedure.
  template <class Args>
  result_t InvokeMethod(MethodDescriptor& descriptor, std::uint16_t staticAttributes,
                        typename detail::CallAbstraction6<I, Args>::Invoker invoker, const rope_v1::ChunkNode* request,
                        OutPacket& reply, IConnection* connection) noexcept {
    descriptor.staticAttributes = staticAttributes;
    detail::CallAbstraction6<I, Args> call(invoker);
    return InvokeAbstractedMethod6(descriptor, call, request, reply, connection, target_.get());
  }

 private:
  iface_ptr_t<I> target_;
};

// The stub of interface 0: only method 1000.
using ObjectStub = StubBase6<IObject>;

// The stub of the serving process's service locator: method 1001 (GetInterface), the rest as
// any stub of interface 0x84B5BC07.
class ServiceLocatorStub : public StubBase6<IServiceLocator> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;
};

namespace detail {

// A stub object in memory from its context's allocator.
template <class Stub>
class StubObject3 final : public Stub {
 public:
  // *out gets the stub's IObjectStub2 with the creation reference.
  static result_t Create(const CreationContext& context, typename Stub::Interface* target, void** out) noexcept {
    if (out == nullptr) return eInvalidArgument;
    *out = nullptr;
    if (context.allocator == nullptr) return eNoInterface;
    void* memory = context.allocator->Alloc(sizeof(StubObject3));
    if (memory == nullptr) return eOutOfMemory;
    const result_t result = Construct(memory, context, target, out);
    if (UVO_FAILED(result)) context.allocator->Free(memory);
    return result;
  }

  // As Create in `memory` (sizeof(StubObject3) bytes from the context's allocator), which stays
  // the caller's on failure: a PS map row's stub creator.
  static result_t Construct(void* memory, const CreationContext& context, typename Stub::Interface* target,
                            void** out) noexcept {
    *out = nullptr;
    auto* stub = ::new (memory) StubObject3;
    const result_t result = stub->Initialize(context, target);
    if (UVO_FAILED(result)) {
      stub->~StubObject3();
      return result;
    }
    *out = static_cast<IObjectStub2*>(stub);
    return sOk;
  }

  void* Destroy() noexcept override {
    void* memory = this;
    this->~StubObject3();
    return memory;
  }

 private:
  StubObject3() noexcept = default;
  ~StubObject3() override = default;
};

}  // namespace detail
}  // namespace uvo::remoting

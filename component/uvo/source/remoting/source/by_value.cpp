/*
 * Moves an object to the peer by sending its state and building it anew there. A QueryInterface on
 * the proxy fetches the state, has a factory make the object, puts it in the proxy's place in the
 * stub registry and then tells the sender to drop its copy. The stub creates a state provider on
 * the first request for the state and keeps it until that last message arrives. Both sides rely on
 * the class id being the first four bytes of the data, in little-endian order.
 */
#include "by_value.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/util/rtl_impl/remote/message_rope.h>

#include <cstring>
#include <new>
#include <utility>

namespace uvo::remoting::detail {

namespace {

// GetMarshalledState puts this many bytes in front of the state and Transfer takes them off again;
// the two must agree.
constexpr std::uint32_t kClassIdSize = 4;

}  // namespace

// Builds the proxy in memory supplied by the caller. On failure just the destructor runs and the
// memory stays the caller's. On success Release frees it through the allocator of base_, so the
// memory must come from that allocator.
result_t ByValueProxy::Construct(void* memory, const CreationContext& context, RemoteHandle handle,
                                 void** out) noexcept {
  *out = nullptr;
  auto* proxy = ::new (memory) ByValueProxy;
  const result_t result = proxy->base_.Initialize(context, handle);
  if (UVO_FAILED(result)) {
    proxy->~ByValueProxy();
    return result;
  }
  // Kept for Transfer, which looks up the object factory there; it may be null, and the transfer
  // then fails with eNoInterface.
  proxy->locator_.assign(context.locator);
  *out = static_cast<IMarshalByValue*>(proxy);
  return sOk;
}

std::int32_t ByValueProxy::Release() noexcept {
  // fetch_sub gives the count before the decrement, so the last holder sees 1 and gets 0. The
  // acquire-release order makes what other threads did before their own Release visible to the
  // destructor.
  const std::int32_t count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count != 0) return count;
  // Taken out before the destructor runs: base_ ends with the object, and the memory still has to
  // be freed afterwards.
  iface_ptr_t<IAllocator> allocator(base_.Allocator());
  this->~ByValueProxy();
  if (allocator) allocator->Free(this);
  return 0;
}

result_t ByValueProxy::CreateStateProvider(StateContext context, IStateProvider** provider) noexcept {
  // The reference in context.object is handed over with the call, even one that fails.
  // GetMarshalledState adds a reference before such a call for this reason.
  if (context.object != nullptr) context.object->Release();
  if (provider != nullptr) *provider = nullptr;
  return eNotSupported;
}

// On success both rpc and created are set, and the registry holds the new object in place of the
// proxy. Once the object exists, later failures reset created, so the caller never gets one that
// the registry did not accept.
result_t ByValueProxy::Transfer(iface_ptr_t<ISyncRpcWithFiles>& rpc, iface_ptr_t<IObject>& created) noexcept {
  ITracer* tracer = base_.Tracer();
  const RemoteHandle handle = base_.Handle();
  // Held through the remote call and the rebuilding, so transfers through one proxy run one after
  // another.
  CriticalSectionLock lock(lock_);
  // What was received lives in these until it has moved into the new object; leaving the
  // scope closes any file still here.
  ByteVector data{abi_v1_allocator(base_.Allocator())};
  FileList files{abi_v1_allocator(base_.Allocator())};

  result_t result = base_.Connection()->QueryInterface(ISyncRpcWithFiles::Iid, rpc.put_void());
  // Success with a null pointer is turned into a failure, here and after the later lookups, so
  // that the pointers can be used without further tests.
  if (UVO_SUCCEEDED(result) && !rpc) result = eNoInterface;
  if (UVO_FAILED(result)) {
    UVO_TRACE(tracer, trace::LevelError,
              "UVO remoting: syncRPC does not implement the interface for transferring marshalled state of an "
              "object. While trying to reconstruct object "
                  << HandleText{handle} << " marshalled by value.");
    return result;
  }

  // Method 0 goes without data or files: the handle alone says whose state is wanted.
  result = rpc->SendReceiveWithFiles(HandleLow(handle), HandleHigh(handle), 0, 0, nullptr, nullptr, &data, &files);
  if (UVO_FAILED(result)) {
    UVO_TRACE(tracer, trace::LevelError,
              "UVO remoting: Error in SendReceiveWithFiles. While obtaining data to reconstruct object "
                  << HandleText{handle} << " marshalled by value.");
    return result;
  }

  if (data.size() < kClassIdSize) {
    UVO_TRACE(tracer, trace::LevelError,
              "UVO remoting: marshalled data for object " << HandleText{handle} << " is too small.");
    return eInvalidSize;
  }
  // The bytes 78 56 34 12 give class id 0x12345678. If nothing follows them, the state is empty,
  // which is still valid here.
  const std::uint32_t classId = LoadLittleEndian32(data.data());
  data.erase(data.begin(), data.begin() + kClassIdSize);

  iface_ptr_t<IObjectFactory2> factory;
  result = locator_ ? locator_->GetInterface(IObjectFactory2::Iid, 0, factory.put_void()) : eNoInterface;
  if (UVO_SUCCEEDED(result) && !factory) result = eNoInterface;
  if (UVO_FAILED(result)) {
    UVO_TRACE(tracer, trace::LevelError,
              "UVO remoting: unable to retrieve IObjectFactory2 from the service locator. While marshalling by value "
                  << HandleText{handle});
    return result;
  }

  iface_ptr_t<IMarshalledObjectFactory> objectFactory;
  // The received class id selects a factory for such objects, not the object itself; that comes
  // from CreateFromState below.
  result = factory->CreateInstance(classId, IMarshalledObjectFactory::Iid, locator_.get(), 0, 0, 0, 0,
                                   objectFactory.put_void());
  if (UVO_SUCCEEDED(result) && !objectFactory) result = eNoInterface;
  if (UVO_FAILED(result)) {
    UVO_TRACE(tracer, trace::LevelError,
              "UVO remoting: unable to create IMarshalledObjectFactory from the IObjectFactory2. While marshalling by "
              "value "
                  << HandleText{handle});
    return result;
  }

  // The bytes and files now belong to state. Files that the factory leaves in it are closed when
  // it goes out of scope.
  MarshalledState state{classId, std::move(data), std::move(files)};
  result = objectFactory->CreateFromState(&state, IMarshalByValue::Iid, created.put_void());
  if (UVO_SUCCEEDED(result) && !created) result = eUnexpected;
  if (UVO_FAILED(result)) {
    created.reset();
    UVO_TRACE(tracer, trace::LevelError,
              "UVO remoting: Error reconstructing object " << HandleText{handle} << " marshalled by value.");
    return result;
  }

  iface_ptr_t<IStubRegistry2> registry;
  result = base_.StubRegistry()->QueryInterface(IStubRegistry2::Iid, registry.put_void());
  if (UVO_SUCCEEDED(result) && !registry) result = eNoInterface;
  if (UVO_FAILED(result)) {
    // Without its place in the registry the new object must not be handed out, so it is dropped
    // along with the error.
    created.reset();
    UVO_TRACE(tracer, trace::LevelError, "UVO remoting: StubRegistry does not implement modern interface.");
    return result;
  }

  result = registry->ReplaceProxy(HandleLow(handle), HandleHigh(handle), IMarshalByValue::Iid, created.get());
  if (UVO_FAILED(result)) {
    created.reset();
    UVO_TRACE(tracer, trace::LevelError,
              "UVO remoting: StubRegistry failed to replace the temporary proxy object with reconstructed marshalled "
              "by value object.");
    return result;
  }
  return sOk;
}

// The pointer given out belongs to the rebuilt object, not to this proxy. A call with a valid out
// runs the whole transfer, and if that fails *out stays null.
result_t ByValueProxy::QueryInterface(iid_t iid, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  iface_ptr_t<ISyncRpcWithFiles> rpc;
  iface_ptr_t<IObject> created;
  const result_t transferred = Transfer(rpc, created);
  if (UVO_FAILED(transferred)) return transferred;

  // The sender may drop its copy of the state now; that it fails changes nothing here.
  const RemoteHandle handle = base_.Handle();
  // Building the reply vector or sending may throw. Guarded turns that into a result, which is
  // traced and has no effect on the answer.
  const result_t released = Guarded([&] {
    ByteVector reply{abi_v1_allocator(base_.Allocator())};
    return rpc->SendReceive(HandleLow(handle), HandleHigh(handle), kReleaseStateMethod, 0, nullptr, &reply);
  });
  if (UVO_FAILED(released)) {
    UVO_TRACE(base_.Tracer(), trace::LevelError,
              "UVO remoting: SendReceive failed when sending a request to release the object state blobs.");
  }
  // The local reference in created ends with this function; the caller lives on the one obtained
  // here.
  return created->QueryInterface(iid, out);
}

result_t ByValueStub::Initialize(const CreationContext& context, IMarshalByValue* object) noexcept {
  if (object == nullptr) return eInvalidArgument;
  const result_t result = InitializeServices(context);
  // The object is taken just when the services are in place, so a failed Initialize holds no
  // reference to it.
  if (UVO_SUCCEEDED(result)) object_.assign(object);
  return result;
}

result_t ByValueStub::QueryInterface(iid_t iid, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  // These ids are answered here because the connection finds the state through this interface;
  // others go to the base stub. The cast matters, since the caller will read the pointer as that
  // interface.
  if (iid == 0 || iid == IMarshalledStateSource::Iid) {
    *out = static_cast<IMarshalledStateSource*>(this);
    AddRef();
    return sOk;
  }
  return AbstractStub6::QueryInterface(iid, out);
}

// Serves a single method, the release of the state. The state itself is fetched through
// GetMarshalledState and does not pass through here.
result_t ByValueStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode*, OutPacket&,
                               IConnection*) noexcept {
  if (descriptor.methodId == kReleaseStateMethod) {
    // A later request for the state finds no provider and creates a new one.
    provider_.reset();
    return sOk;
  }
  UVO_TRACE(Tracer(), trace::LevelError,
            "UVO remoting: A stub for marshalled-by-value object is called with unsupported methodId "
                << descriptor.methodId);
  return eNotImplemented;
}

// The provider is kept between calls, so a repeated request before the release message asks the
// same provider again and its context goes unused.
result_t ByValueStub::GetMarshalledState(StateContext context, MarshalledState* state) noexcept {
  if (state == nullptr) return eInvalidArgument;
  if (!provider_) {
    // The context's object is borrowed, but CreateStateProvider takes over a reference, so one is
    // added for it to consume.
    if (context.object != nullptr) context.object->AddRef();
    result_t result = object_->CreateStateProvider(context, provider_.put());
    if (UVO_SUCCEEDED(result) && !provider_) result = eUnexpected;
    if (UVO_FAILED(result)) {
      // Leaves no half-made provider behind, so the next request tries to create one again.
      provider_.reset();
      UVO_TRACE(Tracer(), trace::LevelError, "UVO remoting: cannot marshal an object for pass-by-value call.");
      return result;
    }
  }
  const result_t got = provider_->GetState(state);
  if (UVO_FAILED(got)) {
    UVO_TRACE(Tracer(), trace::LevelError,
              "UVO remoting: error obtaining the state of the object for marshalling by value.");
    return got;
  }
  ByteVector& data = state->data;
  const std::size_t size = data.size();
  try {
    // The vector may throw when it grows, which must not leave this noexcept function.
    data.resize(size + kClassIdSize);
  } catch (...) {
    return eOutOfMemory;
  }
  // For 10 bytes of state the vector now has 14: bytes 0 to 9 move to 4 to 13, and the class id
  // then fills 0 to 3. The two areas overlap, so memcpy would not do, and the id must be stored
  // after the move.
  std::memmove(data.data() + kClassIdSize, data.data(), size);
  StoreLittleEndian32(data.data(), state->classId);
  return sOk;
}

}  // namespace uvo::remoting::detail

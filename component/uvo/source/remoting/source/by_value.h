#pragma once
// The proxy and stub of objects marshalled by value (the system map's row 0x3D9008F7). The
// receiver first holds a temporary proxy; its first QueryInterface fetches the object's state
// from the sender's stub, re-creates the object here and has the stub registry put it in the
// proxy's place.

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/util/rtl_impl/remote/marshal_by_value.h>
#include <component/uvo/util/rtl_impl/remote/proxy_base_impl.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

#include <atomic>
#include <cstdint>

namespace uvo::remoting::detail {

// Sent to the by-value stub once the receiver holds its own copy: the stub drops the state.
inline constexpr std::uint32_t kReleaseStateMethod = 1002;

class ByValueProxy final : public IMarshalByValue {
 public:
  using Interface = IMarshalByValue;

  std::int32_t AddRef() noexcept override { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // At zero the proxy goes without asking the stub registry: it was only a stand-in.
  std::int32_t Release() noexcept override;
  // Re-creates the object from the sender's state and answers from it.
  result_t QueryInterface(iid_t iid, void** out) noexcept override;
  // A stand-in has no state to give.
  result_t CreateStateProvider(StateContext context, IStateProvider** provider) noexcept override;

  // The row's proxy creator.
  static result_t Construct(void* memory, const CreationContext& context, RemoteHandle handle, void** out) noexcept;

 private:
  ByValueProxy() noexcept = default;
  ~ByValueProxy() = default;

  // Steps up to the replacement in the registry, under the transfer lock.
  result_t Transfer(iface_ptr_t<ISyncRpcWithFiles>& rpc, iface_ptr_t<IObject>& created) noexcept;

  ProxyBase6 base_;
  CriticalSection lock_;
  iface_ptr_t<IServiceLocator> locator_;
  std::atomic<std::int32_t> refCount_{1};
};

class ByValueStub : public AbstractStub6, public IMarshalledStateSource {
 public:
  using Interface = IMarshalByValue;

  std::int32_t AddRef() noexcept override { return AbstractStub6::AddRef(); }
  std::int32_t Release() noexcept override { return AbstractStub6::Release(); }
  result_t QueryInterface(iid_t iid, void** out) noexcept override;

  result_t GetMarshalledState(StateContext context, MarshalledState* state) noexcept override;

  result_t Initialize(const CreationContext& context, IMarshalByValue* object) noexcept;

 protected:
  ByValueStub() noexcept = default;
  ~ByValueStub() override = default;

  iid_t InterfaceId() const noexcept override { return IMarshalByValue::Iid; }
  IObject* TargetObject() const noexcept override { return object_.get(); }
  // Only method 1002; nothing else is served, method 1000 included.
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override;

 private:
  iface_ptr_t<IMarshalByValue> object_;
  iface_ptr_t<IStateProvider> provider_;
};

// The proxy keeps its own count (its release never asks the registry), so the row is built
// here rather than by ProxyStubRow.
constexpr PSMapRow ByValueRow() noexcept {
  static_assert(sizeof(ByValueProxy) <= 0xFFFF && sizeof(StubObject3<ByValueStub>) <= 0xFFFF);
  return {&ByValueProxy::Construct, &StubRowCreator<ByValueStub>, static_cast<std::uint16_t>(sizeof(ByValueProxy)),
          static_cast<std::uint16_t>(sizeof(StubObject3<ByValueStub>)), IMarshalByValue::Iid};
}

}  // namespace uvo::remoting::detail

#pragma once
// The proxy objects of remoted interfaces. An interface's proxy class derives from ProxyImpl<I>
// and implements I's methods through Call; ProxyObject3 completes it into the object that a PS
// map row creates, and ProxyStubRow builds the row from the proxy and stub classes.
//
//   class TaskHandleProxy : public ProxyImpl<ITaskHandle> {
//    public:
//     result_t Wait() override { return Call<signatures::Signature9>(0); }
//     result_t WaitFor(std::uint32_t ms) override { return Call<signatures::Signature36>(1, ms); }
//     result_t Cancel() override { return Call<signatures::Signature9>(2); }
//   };
//   constexpr PSMapRow kRows[] = {ProxyStubRow<TaskHandleProxy, TaskHandleStub>()};

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/util/rtl_impl/remote/argument_abstraction.h>
#include <component/uvo/util/rtl_impl/remote/call_protocol.h>
#include <component/uvo/util/rtl_impl/remote/proxy_base_impl.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace uvo::remoting::detail {

template <class I>
class ProxyImpl : public I {
 public:
  using Interface = I;

  std::int32_t AddRef() override { return base_.AddRef(); }
  // Another facet of the remote object, through the connection.
  result_t QueryInterface(iid_t iid, void** out) override { return base_.InternalQueryInterface(iid, out); }

  ProxyBase6& Base() noexcept { return base_; }

 protected:
  ProxyImpl() = default;
  ProxyImpl(const ProxyImpl&) = delete;
  ProxyImpl& operator=(const ProxyImpl&) = delete;
  ~ProxyImpl() = default;

  // One call of the method at `index` (its slot after the IObject operations): the call's
  // failure when it has one, else the remote method's own result.
  template <class Args, class... Params>
  result_t Call(std::uint16_t index, Params&&... params) noexcept {
    ArgumentsAbstraction6<Args> call(std::forward<Params>(params)...);
    const result_t sent = base_.SyncMethodProxy5(MethodDescriptor{I::Iid, index, 0}, call);
    return UVO_FAILED(sent) ? sent : call.Result();
  }

  ProxyBase6 base_;
};

template <class Proxy>
class ProxyObject3 final : public Proxy {
 public:
  using Interface = typename Proxy::Interface;

  std::int32_t Release() override { return this->base_.Release(this, &Destroy); }

  // A PS map row's proxy creator: builds in `memory` (the row's size, from the context's
  // allocator), which stays the caller's when the base cannot be initialised.
  static result_t Construct(void* memory, const CreationContext& context, RemoteHandle handle, void** out) noexcept {
    *out = nullptr;
    auto* proxy = ::new (memory) ProxyObject3;
    const result_t result = proxy->base_.Initialize(context, handle);
    if (UVO_FAILED(result)) {
      proxy->~ProxyObject3();
      return result;
    }
    *out = static_cast<Interface*>(proxy);
    return sOk;
  }

 private:
  ProxyObject3() = default;
  ~ProxyObject3() = default;

  static void Destroy(void* memory) noexcept { static_cast<ProxyObject3*>(memory)->~ProxyObject3(); }
};

template <class Proxy, class Stub>
constexpr PSMapRow ProxyStubRow() noexcept {
  static_assert(std::is_same_v<typename Proxy::Interface, typename Stub::Interface>);
  static_assert(sizeof(ProxyObject3<Proxy>) <= 0xFFFF && sizeof(StubObject3<Stub>) <= 0xFFFF);
  return {&ProxyObject3<Proxy>::Construct, &StubRowCreator<Stub>,
          static_cast<std::uint16_t>(sizeof(ProxyObject3<Proxy>)), static_cast<std::uint16_t>(sizeof(StubObject3<Stub>)),
          Proxy::Interface::Iid};
}

}  // namespace uvo::remoting::detail

#pragma once
// uvo::detail::SystemServiceHolder: the object that the system module hands out around a service
// implementation (the scheduler, the thread services). It keeps the implementation alive, counts
// the calls in progress, and once shut down answers every call with eInvalidState without
// reaching the implementation; the shutdown waits for the calls in progress before it releases it.
//
//   class SchedulerService final : public detail::SystemServiceHolder<SchedulerImpl>, public IScheduler, ... {
//    public:
//     using interface_map = InterfaceMap<..., InterfaceEntry<IShutdown::Iid, IShutdown>>;
//     explicit SchedulerService(IServiceLocator* locator) : SystemServiceHolder(locator) {}
//     result_t StartScheduling() noexcept override {
//       return Forward([](SchedulerImpl& impl) { return impl.StartScheduling(); });
//     }
//   };
//   classes.push_back(ModuleClass<SchedulerService>(kSchedulerClassId));
//
// The implementation is a framework object of its own (memory from the locator's allocator, the
// live-object count raised) made with the holder's locator; its FinalConstruct, when it has one,
// runs when the holder's does, and a failure there fails the creation of both.

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/result.h>
#include <pal/windows.h>

#include <atomic>
#include <cstdint>

namespace uvo::detail {

template <class Impl>
class SystemServiceHolder : public IShutdown {
 public:
  // The first call waits for the calls in progress and releases the implementation; later calls give sFalse.
  result_t Shutdown() noexcept override {
    if (stopping_.fetch_add(1) != 0) return sFalse;
    for (std::uint32_t polls = 1; active_.load() != 0; ++polls) {
      if (polls % 1000 == 0) Sleep(1);
    }
    if (Impl* impl = impl_.exchange(nullptr)) impl->Release();
    return sOk;
  }

  result_t FinalConstruct() noexcept {
    using ImplObject = Object<Impl, LocatorObjectFactory>;
    ImplObject* object = nullptr;
    result_t result = ImplObject::Create(locator_.get(), &object);
    if (UVO_FAILED(result)) return result;
    if (object == nullptr) return eUnexpected;
    if constexpr (HasFinalConstruct<Impl>) {
      result = Guarded([&] { return static_cast<Impl*>(object)->FinalConstruct(); });
      if (UVO_FAILED(result)) {
        object->Release();
        return result;
      }
    }
    impl_.store(object);
    return sOk;
  }

 protected:
  explicit SystemServiceHolder(IServiceLocator* locator) noexcept : locator_(locator) {}
  ~SystemServiceHolder() {
    if (Impl* impl = impl_.exchange(nullptr)) impl->Release();
  }
  SystemServiceHolder(const SystemServiceHolder&) = delete;
  SystemServiceHolder& operator=(const SystemServiceHolder&) = delete;

  // Runs `call(impl)` as one call in progress; eInvalidState once shutdown has begun.
  template <class Call>
  result_t Forward(Call&& call) noexcept {
    active_.fetch_add(1);
    result_t result = eInvalidState;
    if (stopping_.load() == 0) {
      if (Impl* impl = impl_.load()) result = Guarded([&] { return call(*impl); });
    }
    active_.fetch_sub(1);
    return result;
  }

  IServiceLocator* ServiceLocator() const noexcept { return locator_.get(); }

 private:
  iface_ptr_t<IServiceLocator> locator_;
  std::atomic<std::int32_t> active_{0};
  std::atomic<std::int32_t> stopping_{0};
  std::atomic<Impl*> impl_{nullptr};
};

}  // namespace uvo::detail

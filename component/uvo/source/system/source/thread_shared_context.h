#pragma once
// uvo::ThreadSharedContext: hands out shared, counted thread-local storage slots.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/threading/thread_shared_context.h>
#include <component/uvo/tracer/tracer.h>

namespace uvo {

class ThreadSharedContext : public IThreadSharedContext {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IThreadSharedContext>, InterfaceEntry<IThreadSharedContext::Iid, IThreadSharedContext>>;

  // Takes the locator's allocator, from which the slot holders come, and its tracer.
  explicit ThreadSharedContext(IServiceLocator* locator);
  ThreadSharedContext(const ThreadSharedContext&) = delete;
  ThreadSharedContext& operator=(const ThreadSharedContext&) = delete;

  result_t AcquireTlsSlot(ITlsSlot** slot) noexcept override;
  result_t ReleaseTlsSlot(ITlsSlot** slot) noexcept override;

 protected:
  ~ThreadSharedContext() = default;

 private:
  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IServiceLocator> locator_;
  // Serialises the holders' creation, counts and release.
  CriticalSection lock_;
};

}  // namespace uvo

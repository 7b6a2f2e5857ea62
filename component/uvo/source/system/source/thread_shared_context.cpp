/*
 * Hands out thread-local storage indexes behind counted holders that callers share through one
 * slot pointer. Acquiring on a null pointer allocates a holder and an index; acquiring again on
 * the same pointer adds a user, and the last release frees both and nulls the pointer. One lock
 * covers the pointer test and the count, so callers that share a slot must pass the same variable,
 * set to null before the first acquire.
 */
#include "thread_shared_context.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/objclient.h>

#include <pal/windows.h>

#include <cstdint>
#include <new>

namespace uvo {
namespace {

constexpr const char* kSourceFile = "component/uvo/source/system/source/thread_shared_context";
constexpr std::int32_t kLineNoTlsIndex = 28;

class TlsSlotHolder final : public ITlsSlot {
 public:
  result_t GetValue(void** value) noexcept override {
    if (value == nullptr) return eInvalidArgument;
    *value = TlsGetValue(index_);
    return sOk;
  }
  result_t SetValue(void* value) noexcept override {
    (void)TlsSetValue(index_, value);
    return sOk;
  }

  DWORD index_ = TLS_OUT_OF_INDEXES;
  // Already counts the caller that creates the holder: two acquires and two releases give 1, 2, 1,
  // 0.
  std::int32_t users_ = 1;
};

void FreeHolder(TlsSlotHolder* holder, IAllocator* allocator) noexcept {
  holder->~TlsSlotHolder();
  allocator->Free(holder);
}

}  // namespace

ThreadSharedContext::ThreadSharedContext(IServiceLocator* locator) {
  GetInterface(allocator_, locator);
  GetInterface(tracer_, locator);
  locator_.assign(locator);
}

result_t ThreadSharedContext::AcquireTlsSlot(ITlsSlot** slot) noexcept {
  if (slot == nullptr) return eInvalidArgument;
  CriticalSectionLock hold(lock_);
  return Guarded([&] {
    // The cast below is unchecked, so a non-null pointer must have come from this method.
    if (*slot != nullptr) {
      ++static_cast<TlsSlotHolder*>(*slot)->users_;
      return sOk;
    }
    void* block = allocator_->Alloc(static_cast<std::uint32_t>(sizeof(TlsSlotHolder)));
    if (block == nullptr) throw std::bad_alloc();
    auto* holder = ::new (block) TlsSlotHolder();
    holder->index_ = TlsAlloc();
    if (holder->index_ == TLS_OUT_OF_INDEXES) {
      // Never a holder without an index, even when the system left no error to map.
      const result_t code = ResultFromLastWin32Error();
      // The error code is read before this call, because freeing may overwrite the thread's last
      // error.
      FreeHolder(holder, allocator_.get());
      throw SystemException(kSourceFile, kLineNoTlsIndex, code);
    }
    *slot = holder;
    return sOk;
  });
}

result_t ThreadSharedContext::ReleaseTlsSlot(ITlsSlot** slot) noexcept {
  if (slot == nullptr) return eInvalidArgument;
  CriticalSectionLock hold(lock_);
  if (*slot == nullptr) return eInvalidArgument;
  auto* holder = static_cast<TlsSlotHolder*>(*slot);
  if (--holder->users_ == 0) {
    (void)TlsFree(holder->index_);
    holder->index_ = TLS_OUT_OF_INDEXES;
    FreeHolder(holder, allocator_.get());
    *slot = nullptr;
  }
  return sOk;
}

}  // namespace uvo

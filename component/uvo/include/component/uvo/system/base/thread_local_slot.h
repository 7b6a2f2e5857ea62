#pragma once

#include <component/uvo/rtl/result.h>

#include <pal/windows.h>

#include <utility>

namespace uvo::windows {

// Owns one thread-local slot index; TLS_OUT_OF_INDEXES means none.
class ThreadLocalSlot {
 public:
  ThreadLocalSlot() noexcept = default;
  ThreadLocalSlot(ThreadLocalSlot&& other) noexcept : index_(std::exchange(other.index_, TLS_OUT_OF_INDEXES)) {}
  ThreadLocalSlot& operator=(ThreadLocalSlot&& other) noexcept {
    if (this != &other) {
      Free();
      index_ = std::exchange(other.index_, TLS_OUT_OF_INDEXES);
    }
    return *this;
  }
  ThreadLocalSlot(const ThreadLocalSlot&) = delete;
  ThreadLocalSlot& operator=(const ThreadLocalSlot&) = delete;
  ~ThreadLocalSlot() { Free(); }

  // Takes a new slot (freeing a held one); the mapped Windows error on failure.
  result_t Allocate() noexcept;
  // Frees a held slot, ignoring failure.
  void Free() noexcept {
    if (index_ != TLS_OUT_OF_INDEXES) {
      TlsFree(index_);
      index_ = TLS_OUT_OF_INDEXES;
    }
  }

  bool IsAllocated() const noexcept { return index_ != TLS_OUT_OF_INDEXES; }
  DWORD Index() const noexcept { return index_; }
  void* GetValue() const noexcept { return TlsGetValue(index_); }
  bool SetValue(void* value) const noexcept { return TlsSetValue(index_, value) != FALSE; }

 private:
  DWORD index_ = TLS_OUT_OF_INDEXES;
};

}  // namespace uvo::windows

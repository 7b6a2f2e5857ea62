#pragma once
// The allocator reference that framework containers store: one pointer to an
// IAllocator, or null for the process heap. Containers cross module
// boundaries, so the reference keeps the allocator alive while it is used.

#include <component/uvo/rtl/allocator.h>

#include <cstdint>
#include <utility>

namespace uvo {

class abi_v1_allocator {
 public:
  abi_v1_allocator() noexcept = default;
  // Takes a new reference to a non-null allocator.
  explicit abi_v1_allocator(IAllocator* allocator) noexcept : allocator_(allocator) {
    if (allocator_ != nullptr) allocator_->AddRef();
  }
  abi_v1_allocator(const abi_v1_allocator& other) noexcept : abi_v1_allocator(other.allocator_) {}
  abi_v1_allocator(abi_v1_allocator&& other) noexcept : allocator_(std::exchange(other.allocator_, nullptr)) {}
  abi_v1_allocator& operator=(abi_v1_allocator other) noexcept {
    swap(other);
    return *this;
  }
  ~abi_v1_allocator() { reset(); }

  void reset() noexcept {
    if (IAllocator* allocator = std::exchange(allocator_, nullptr)) allocator->Release();
  }
  void swap(abi_v1_allocator& other) noexcept { std::swap(allocator_, other.allocator_); }
  IAllocator* get() const noexcept { return allocator_; }

  // Throws std::bad_alloc when the allocator or the heap has no memory left.
  void* allocate(std::uint32_t bytes) const;
  // Null when no memory is left.
  void* try_allocate(std::uint32_t bytes) const noexcept;
  void deallocate(void* block) const noexcept;

  friend bool operator==(const abi_v1_allocator& a, const abi_v1_allocator& b) noexcept {
    return a.allocator_ == b.allocator_;
  }

 private:
  IAllocator* allocator_ = nullptr;
};

inline void swap(abi_v1_allocator& a, abi_v1_allocator& b) noexcept { a.swap(b); }

namespace windows::memory {

// Stateless resource over the process heap.
struct default_heap_resource {
  static void* allocate(std::uint32_t bytes) noexcept;
  static void deallocate(void* block) noexcept;
};

}  // namespace windows::memory
}  // namespace uvo

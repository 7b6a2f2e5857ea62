/*
 * Allocates from the IAllocator if one is set and from the process heap otherwise. try_allocate
 * reports failure as null, which allocate turns into std::bad_alloc. A block does not record where
 * it came from, so it must be freed through an abi_v1_allocator with the same allocator pointer.
 */
#include <component/uvo/types/abi_allocator.h>

#include <pal/windows.h>

#include <new>

namespace uvo {

void* abi_v1_allocator::try_allocate(std::uint32_t bytes) const noexcept {
  return allocator_ != nullptr ? allocator_->Alloc(bytes) : windows::memory::default_heap_resource::allocate(bytes);
}

void* abi_v1_allocator::allocate(std::uint32_t bytes) const {
  void* block = try_allocate(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void abi_v1_allocator::deallocate(void* block) const noexcept {
  if (allocator_ != nullptr) {
    allocator_->Free(block);
  } else {
    windows::memory::default_heap_resource::deallocate(block);
  }
}

namespace windows::memory {

void* default_heap_resource::allocate(std::uint32_t bytes) noexcept { return ::HeapAlloc(::GetProcessHeap(), 0, bytes); }

void default_heap_resource::deallocate(void* block) noexcept {
  if (block != nullptr) ::HeapFree(::GetProcessHeap(), 0, block);
}

}  // namespace windows::memory
}  // namespace uvo

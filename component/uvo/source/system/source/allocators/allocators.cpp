/*
 * Supplies memory blocks either from the C runtime or from a private Win32 heap owned by one
 * allocator object. The factory creates the object, then a heap, and joins them with AdoptHeap;
 * Alloc, Realloc and Free then work on that heap until the destructor destroys it. The two heap
 * allocators differ in whether Alloc zeroes the block.
 */
#include <component/uvo/system/memory/allocators.h>

#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>

#include <cstdlib>

namespace uvo {

void* AllocStd::Alloc(std::uint32_t size) noexcept { return std::malloc(size); }

void* AllocStd::Realloc(void* block, std::uint32_t size) noexcept {
  if (block == nullptr) return std::malloc(size);
  // The C library leaves realloc to size 0 to the implementation, so the case is settled here: the
  // block is freed, and the null result does not mean failure.
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

void AllocStd::Free(void* block) noexcept { std::free(block); }

HeapAllocatorBase::~HeapAllocatorBase() { AdoptHeap(nullptr); }

void HeapAllocatorBase::AdoptHeap(HANDLE heap) noexcept {
  // Destroying a heap releases the blocks still in it, so pointers taken from the old heap are
  // dead after this.
  if (heap_ != nullptr) (void)HeapDestroy(heap_);
  heap_ = heap;
}

void* HeapAllocatorBase::Realloc(void* block, std::uint32_t size) noexcept {
  if (block == nullptr) return HeapAlloc(heap_, 0, size);
  if (size == 0) {
    (void)HeapFree(heap_, 0, block);
    return nullptr;
  }
  return HeapReAlloc(heap_, 0, block, size);
}

void HeapAllocatorBase::Free(void* block) noexcept {
  if (block != nullptr) (void)HeapFree(heap_, 0, block);
}

void* HeapAllocator::Alloc(std::uint32_t size) noexcept { return HeapAlloc(Heap(), 0, size); }

void* ZeroingHeapAllocator::Alloc(std::uint32_t size) noexcept { return HeapAlloc(Heap(), HEAP_ZERO_MEMORY, size); }

AllocatorsFactory::AllocatorsFactory(IServiceLocator* locator) : locator_(locator) {
  GetInterface(allocator_, locator);
}

result_t AllocatorsFactory::CreateAllocator(std::uint32_t flags, IAllocator** out) noexcept {
  // Bit 0 alone decides: flags 2 gives the plain allocator, flags 3 the zeroing one.
  if ((flags & 1u) == 0) return CreateHeapAllocator<HeapAllocator>(out);
  return CreateHeapAllocator<ZeroingHeapAllocator>(out);
}

result_t AllocatorsFactory::CreateDefaultAllocator(IAllocator** out) noexcept {
  return CreateHeapAllocator<HeapAllocator>(out);
}

template <class Allocator>
result_t AllocatorsFactory::CreateHeapAllocator(IAllocator** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  iface_ptr_t<Object<Allocator, SimpleObjectFactory>> allocator;
  const result_t created = Object<Allocator, SimpleObjectFactory>::Create(locator_.get(), allocator.put());
  if (UVO_FAILED(created)) return created;
  HANDLE heap = HeapCreate(0, 0, 0);
  // On this path the smart pointer still owns the allocator and releases it, and *out stays null.
  if (heap == nullptr) return eUnspecified;
  allocator->AdoptHeap(heap);
  *out = allocator.detach();
  return sOk;
}

}  // namespace uvo

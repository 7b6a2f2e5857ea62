#pragma once
// The framework's allocators: uvo::AllocStd over the C run-time heap, and two
// allocators over private Windows heaps (plain and zero-filling) that the
// allocators factory creates. Releasing a heap allocator frees every block
// it handed out at once.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>

#include <pal/windows.h>

#include <cstdint>

namespace uvo {

inline constexpr clsid_t kAllocatorsFactoryClassId = 0x50346620;

struct IAllocatorsFactory : IObject {
  static constexpr iid_t Iid = 0x8B877874;
  // Bit 0 of `flags` asks for zero-filled blocks; other bits are ignored.
  virtual result_t CreateAllocator(std::uint32_t flags, IAllocator** out) = 0;
  virtual result_t CreateDefaultAllocator(IAllocator** out) = 0;

 protected:
  ~IAllocatorsFactory() = default;
};

// Blocks stay valid after the allocator is released.
class AllocStd : public IAllocator {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IAllocator>, InterfaceEntry<IAllocator::Iid, IAllocator>>;

  void* Alloc(std::uint32_t size) noexcept override;
  void* Realloc(void* block, std::uint32_t size) noexcept override;
  void Free(void* block) noexcept override;
};

// Common part of the private-heap allocators: owns its heap.
class HeapAllocatorBase : public IAllocator {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IAllocator>, InterfaceEntry<IAllocator::Iid, IAllocator>>;

  HeapAllocatorBase() noexcept = default;
  HeapAllocatorBase(const HeapAllocatorBase&) = delete;
  HeapAllocatorBase& operator=(const HeapAllocatorBase&) = delete;

  // Takes ownership of `heap`; a heap held before is destroyed.
  void AdoptHeap(HANDLE heap) noexcept;

  // Grown parts are never zero-filled.
  void* Realloc(void* block, std::uint32_t size) noexcept override;
  void Free(void* block) noexcept override;

 protected:
  ~HeapAllocatorBase();
  HANDLE Heap() const noexcept { return heap_; }

 private:
  HANDLE heap_ = nullptr;
};

class HeapAllocator : public HeapAllocatorBase {
 public:
  void* Alloc(std::uint32_t size) noexcept override;
};

class ZeroingHeapAllocator : public HeapAllocatorBase {
 public:
  void* Alloc(std::uint32_t size) noexcept override;
};

// Creates private-heap allocators on request.
class AllocatorsFactory : public IAllocatorsFactory {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IAllocatorsFactory>, InterfaceEntry<IAllocatorsFactory::Iid, IAllocatorsFactory>>;

  explicit AllocatorsFactory(IServiceLocator* locator);

  result_t CreateAllocator(std::uint32_t flags, IAllocator** out) noexcept override;
  result_t CreateDefaultAllocator(IAllocator** out) noexcept override;

 private:
  template <class Allocator>
  result_t CreateHeapAllocator(IAllocator** out) noexcept;

  iface_ptr_t<IAllocator> allocator_;
  // Serves the trace of a failed allocator construction.
  iface_ptr_t<IServiceLocator> locator_;
};

}  // namespace uvo

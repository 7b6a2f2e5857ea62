#pragma once

#include <component/uvo/rtl/object.h>

#include <cstdint>

namespace uvo {

struct IAllocator : IObject {
  static constexpr iid_t Iid = 0x9CCA5603;
  // Null when no memory is left.
  virtual void* Alloc(std::uint32_t size) = 0;
  // A null block allocates; a size of 0 frees the block and returns null.
  virtual void* Realloc(void* block, std::uint32_t size) = 0;
  virtual void Free(void* block) = 0;

 protected:
  ~IAllocator() = default;
};

}  // namespace uvo

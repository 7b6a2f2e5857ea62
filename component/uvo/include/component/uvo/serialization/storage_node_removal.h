#pragma once
// Removal of a child by position, for storages whose children may share a
// name (an XML element may hold several "item" elements, and removal by name
// takes the first).

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>

#include <cstdint>

namespace uvo {

// Optional on storage nodes: removes the child at
// a 0-based position (in the order of GetNode by index) with everything below
// it; ePathNotFound past the end.
struct IStorageNodeRemoval : IObject {
  static constexpr iid_t Iid = 0x3E5A0C71;

  virtual result_t RemoveNodeAt(std::uint32_t index) = 0;

 protected:
  ~IStorageNodeRemoval() = default;
};

}  // namespace uvo

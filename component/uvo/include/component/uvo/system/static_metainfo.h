#pragma once
// The system module's static metainfo providers: the framework's descriptor tables A to C
// (serialization/framework_descriptors.h), answered read-only.

#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/framework_descriptors.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace uvo {

inline constexpr clsid_t kStaticMetaInfoTableAClassId = 0xCA52FE06;  // 26 descriptors
inline constexpr clsid_t kStaticMetaInfoTableBClassId = 0x525425F5;  // 14
inline constexpr clsid_t kStaticMetaInfoTableCClassId = 0xE8A0F48B;  // 3

}  // namespace uvo

namespace uvo::remoting::detail {

// Appends the serialization ids of `table` to `ids` in table order, after reserving room for
// all; eOutOfMemory when that fails.
result_t CollectElementPointers(serialization::DescriptorTable table, types::vector_t<std::uint32_t>* ids) noexcept;

}  // namespace uvo::remoting::detail

#pragma once
// The transformator of specific data: fields flagged ser::kFlagTransformedData
// that hold a byte vector are handed to it before they are written and after
// they are read (for example to encrypt them at rest). A serializer holds it
// with a reference; it is optional.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace uvo {

struct ISpecificDataTransformator : IObject {
  static constexpr iid_t Iid = 0x3B1F6C52;

  // Both operations answer:
  //   1   the bytes in [begin, end) are to be used unchanged;
  //   0   `output` holds the bytes to use instead;
  //   < 0 a failure, returned by the serializer as it is.
  // `field` is the field's record (with the specific-data flag cleared).
  virtual result_t Store(const SerFieldDescriptor* field, const std::uint8_t* begin, const std::uint8_t* end,
                         types::byte_vector_t* output) = 0;
  virtual result_t Restore(const SerFieldDescriptor* field, const std::uint8_t* begin, const std::uint8_t* end,
                           types::byte_vector_t* output) = 0;

 protected:
  ~ISpecificDataTransformator() = default;
};

}  // namespace uvo

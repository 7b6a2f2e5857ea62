#pragma once
// The chained error object of a failed serialization, whatever its medium:
// one object per failing structure level, the head being the innermost
// failure and each element holding the next (outer) one. GetText of the head
// names the whole path from the outermost level inwards:
//   "Outer::list[2] -> Item::name: Value not found"
// Media add their own interface for details (the storage serializer's node,
// the binary serializer's offset).

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace uvo {

struct ISerializationError : IObject {
  static constexpr iid_t Iid = 0x04850B50;

  virtual result_t GetResult(result_t* result) = 0;
  // The path from the outermost failing level to this one, ": " and the code's message.
  virtual result_t GetText(types::u16string_t* text) = 0;

 protected:
  ~ISerializationError() = default;
};

// Where one level failed. The texts belong to the error object.
struct SerializationErrorDetails {
  const char* descriptorName;   // "" without a descriptor
  const char* fieldName;        // "" without a field
  bool plainField;              // the field's flags are below 0x1000
  std::int32_t index;           // the failing container item, -1 when none
  SerObjDescriptor descriptor;  // header copy; fields and helper point to the original's
  SerFieldDescriptor field;     // record copy; zero without a field
};

namespace serialization {

// Puts one chain element in front of `path`: "Descriptor::field", "[index]"
// unless the index is -1, and " -> " when it is not the chain's first
// element. Walking a chain from its head and calling this for each element
// gives the path from the outermost level to the innermost. Throws std::bad_alloc.
void PrependErrorPathElement(std::string& path, std::string_view descriptorName, std::string_view fieldName,
                             std::int32_t index, bool firstElement);

}  // namespace serialization
}  // namespace uvo

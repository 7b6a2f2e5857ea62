#pragma once
// The chained error object of a failed serialization, whatever its medium:
// one object per failing structure level, the head being the innermost
// failure and each element holding the next (outer) one. GetText of the head
// names the whole path from the outermost level inwards:
//   "Outer::list[2] -> Item::name: Value not found"
// Media add their own interface for details (the storage serializer's node,
// the binary serializer's offset).

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/text/conversion.h>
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

// What the error object of one failing level records, whatever its medium:
// the result, copies of the descriptor's header and the field record, their
// names and the failing item's index.
class ErrorRecord {
 public:
  // Throws std::bad_alloc.
  ErrorRecord(result_t result, const SerObjDescriptor* descriptor, const SerFieldDescriptor* field, std::int32_t index);

  result_t Result() const noexcept { return result_; }
  // The texts point into this record.
  SerializationErrorDetails Details() const noexcept {
    return SerializationErrorDetails{
        descriptorName_.c_str(), fieldName_.c_str(), plainField_, index_, descriptor_, field_};
  }
  void PrependPathElement(std::string& path, bool firstElement) const {
    PrependErrorPathElement(path, descriptorName_, fieldName_, index_, firstElement);
  }

 private:
  result_t result_;
  std::string descriptorName_;
  std::string fieldName_;
  bool plainField_ = false;
  std::int32_t index_;
  SerObjDescriptor descriptor_{};
  SerFieldDescriptor field_{};
};

// GetText of a chain's head: the path of every element from the outermost
// level inwards, ": " and `message`. Error is an ErrorRecord whose NextError()
// gives the next element or null.
template <class Error>
result_t ChainText(const Error& head, std::string_view message, types::u16string_t* text) noexcept {
  if (text == nullptr) return eInvalidArgument;
  return Guarded([&] {
    std::string path;
    for (const Error* error = &head; error != nullptr; error = error->NextError())
      error->PrependPathElement(path, error == &head);
    path.append(": ").append(message);
    *text = text::MultiByteToWide(path);
    return sOk;
  });
}

}  // namespace serialization
}  // namespace uvo

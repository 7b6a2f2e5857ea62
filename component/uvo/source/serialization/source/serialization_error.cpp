/*
 * Builds readable paths to the place where serialization failed, and snapshots the failing
 * descriptor, field and index into an error record.
 */
#include <component/uvo/serialization/serialization_error.h>

#include <component/uvo/text/digits.h>

namespace uvo::serialization {

void PrependErrorPathElement(std::string& path, std::string_view descriptorName, std::string_view fieldName,
                             std::int32_t index, bool firstElement) {
  // Elements go in from the innermost outwards: with path "B::y", adding A, x and index 2 gives
  // "A::x[2] -> B::y". Index -1 means no index.
  std::string element;
  // The 20 covers "::", the brackets, the arrow and up to 11 characters of index.
  element.reserve(descriptorName.size() + fieldName.size() + 20);
  element.append(descriptorName).append("::").append(fieldName);
  if (index != -1) {
    element.push_back('[');
    text::AppendDecimal(element, index);
    element.push_back(']');
  }
  if (!firstElement) element.append(" -> ");
  path.insert(0, element);
}

ErrorRecord::ErrorRecord(result_t result, const SerObjDescriptor* descriptor, const SerFieldDescriptor* field,
                         std::int32_t index)
    : result_(result), index_(index) {
  // Either pointer may be null, as may a name; the matching members then keep their defaults.
  if (descriptor != nullptr) {
    descriptor_ = *descriptor;
    if (descriptor->name != nullptr) descriptorName_ = descriptor->name;
  }
  if (field != nullptr) {
    field_ = *field;
    plainField_ = field->flags < 0x1000;
    if (field->name != nullptr) fieldName_ = field->name;
  }
}

}  // namespace uvo::serialization

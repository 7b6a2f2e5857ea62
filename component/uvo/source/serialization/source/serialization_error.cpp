#include <component/uvo/serialization/serialization_error.h>

namespace uvo::serialization {

void PrependErrorPathElement(std::string& path, std::string_view descriptorName, std::string_view fieldName,
                             std::int32_t index, bool firstElement) {
  std::string element;
  element.reserve(descriptorName.size() + fieldName.size() + 20);
  element.append(descriptorName).append("::").append(fieldName);
  if (index != -1) element.append("[").append(std::to_string(index)).append("]");
  if (!firstElement) element.append(" -> ");
  path.insert(0, element);
}

}  // namespace uvo::serialization

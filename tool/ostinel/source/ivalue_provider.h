#pragma once
// The bytes a check compares: the data object's content, its digest, or nothing.

#include "idata_object.h"

#include <component/uvo/types/vector.h>

#include <memory>

namespace ostinel {

class IValueProvider {
 public:
  virtual ~IValueProvider() = default;
  // Replaces the content of `value`.
  virtual void GetValue(const std::shared_ptr<IDataObject>& object, uvo::types::byte_vector_t& value) = 0;
};

}  // namespace ostinel

#pragma once
// What a check reads: a file or a registry value, which may or may not exist.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/io/io.h>

namespace ostinel {

class IDataObject {
 public:
  virtual ~IDataObject() = default;
  virtual bool Exists() = 0;
  // A readable stream over the object's bytes; throws when it cannot be read.
  virtual uvo::iface_ptr_t<uvo::IIO> Open() = 0;
};

}  // namespace ostinel

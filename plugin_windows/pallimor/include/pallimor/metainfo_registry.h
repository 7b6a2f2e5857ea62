#pragma once
// The registration of the product's event services in the host's chain of service locators.

#include <component/uvo/rtl/object.h>

namespace meta_info {

inline constexpr uvo::clsid_t kMetaInfoRegistrarClassId = 0xAE8D0A8D;

struct IMetaInfoRegistry : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x0ECFFEE2;
  // Chains a new product event locator; 0x80010105 while one is chained already.
  virtual uvo::result_t RegisterMetaInfo() = 0;
  // Takes the chained product event locator out again.
  virtual uvo::result_t UnregisterMetaInfo() = 0;

 protected:
  ~IMetaInfoRegistry() = default;
};

}  // namespace meta_info

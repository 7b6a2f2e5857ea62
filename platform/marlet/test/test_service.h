#pragma once
// The interfaces of marlet_test_service.so's class.

#include <component/uvo/rtl/object.h>

namespace marlet::test {

inline constexpr uvo::clsid_t kTestServiceClassId = 0x7E570001;
// A table of descriptors (uvo::IStructMetaInfoRegistry) that knows none.
inline constexpr uvo::clsid_t kTestDescriptorsClassId = 0x7E570002;

struct ITestService : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x7E57A001;
  // The locator the object was created with (not referenced).
  virtual uvo::IServiceLocator* Locator() = 0;

 protected:
  ~ITestService() = default;
};

struct ITestServiceOther : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x7E57A002;

 protected:
  ~ITestServiceOther() = default;
};

}  // namespace marlet::test

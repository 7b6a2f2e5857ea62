#pragma once
// The framework host's way from its services to the older framework's root that runs beside it:
// a service of the plug-in's uvo service locator (the root's property 0x20C000E7).

#include <component/uvo/rtl/object.h>

class IQuindleRoot;

namespace quindle {

struct IRootAccess : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xEF9425BB;
  // 3: the root behind the host; a negative code when there is none.
  virtual uvo::result_t GetRoot(IQuindleRoot** root) = 0;

 protected:
  ~IRootAccess() = default;
};

}  // namespace quindle

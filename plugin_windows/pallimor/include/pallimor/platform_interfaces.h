#pragma once
// Interfaces that other components implement and that cross processes through this module's
// proxies and stubs; only their declarations live here.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>

namespace modify_installation {

struct IModifyTaskFacade : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xA9F350BF;
  // `state` travels both ways.
  virtual uvo::result_t QueryState(bool& state) = 0;
  virtual uvo::result_t Execute() = 0;

 protected:
  ~IModifyTaskFacade() = default;
};

}  // namespace modify_installation

namespace product {

struct ILocalizationProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x47A5B0D6;
  virtual uvo::result_t GetLocalizedString(const uvo::types::u16string_t& section, const uvo::types::u16string_t& key,
                                           uvo::types::u16string_t& text) = 0;

 protected:
  ~ILocalizationProvider() = default;
};

}  // namespace product

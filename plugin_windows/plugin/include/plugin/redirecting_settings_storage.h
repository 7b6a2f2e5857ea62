// A settings storage that keeps nothing itself: every section written into it becomes a member of
// one container, so that code which saves into a storage can fill a container instead. Reading
// and every other operation do nothing.
#pragma once

#include <plugin/qn_base_impl.h>

#include <mostrel/qnpar.h>
#include <mostrel/qnprss.h>

#include <component/uvo/rtl/iface_ptr.h>

namespace product::connector::helpers {

class RedirectingToParamsSettingsStorage : public QNSTD::QNBaseImpl<QNPRSS::SettingsStorage, 0> {
 public:
  // Holds a reference to the target while it lives.
  explicit RedirectingToParamsSettingsStorage(QNPAR::Params* target) : target_(target) {}

  void ReadSection(const char16_t*, const char16_t*, const char16_t*, QNPAR::Params**) override {}
  void Operation4(const void*, const void*, const void*, const void*) override {}
  void Operation5(const void*, const void*, const void*, const void*) override {}
  void Operation6(const void*, const void*, const void*, const void*) override {}
  // The section stored under its name with the container's put (a second write replaces it);
  // product and version are not looked at. The container library's errors pass through.
  void WriteSection(const char16_t* product, const char16_t* version, const char16_t* section,
                    QNPAR::Params* params) override;
  void Operation8(const void*, const void*, const void*, const void*) override {}
  void CreateSection(const char16_t*, const char16_t*, const char16_t*) override {}
  void Operation10(const void*, const void*, const void*) override {}
  void Operation11(const void*) override {}
  void Operation12(const void*, const void*, const void*) override {}
  void Operation13(const void*, const void*, const void*, const void*, const void*) override {}
  void Operation14(const void*, const void*, const void*, const void*) override {}
  void Operation15(const void*, const void*, const void*, const void*, const void*) override {}

 private:
  uvo::iface_ptr_t<QNPAR::Params> target_;
};

}  // namespace product::connector::helpers

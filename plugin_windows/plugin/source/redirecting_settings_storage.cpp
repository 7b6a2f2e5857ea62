/*
 * Stores a settings section, wrapped as a value, in a target container under the section's name,
 * replacing a value already there; product and version play no part.
 */
#include <plugin/redirecting_settings_storage.h>

namespace product::connector::helpers {

void RedirectingToParamsSettingsStorage::WriteSection(const char16_t* /*product*/, const char16_t* /*version*/,
                                                      const char16_t* section, QNPAR::Params* params) {
  uvo::iface_ptr_t<QNPAR::ParamsValue> value;
  QNPAR::CreateValue(params, value.put());
  target_->ReplaceValue(section, value.get());
}

}  // namespace product::connector::helpers

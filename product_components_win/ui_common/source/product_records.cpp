/*
 * Decides whether a flag word and an organization text identify the maker, and provides an
 * expression node that reads an id from a per-user settings object. The flags are tested first:
 * with either signature bit missing, the text is never looked at.
 */
#include <ui_common/product_records.h>

#include <product/common/per_user_settings.h>
#include <product/common/ser_obj.h>

namespace product::ui {

namespace {

constexpr std::uint32_t kSignatureBits = 0x4 | 0x8;
constexpr std::u16string_view kMakerName = u"PLOVEX";

bool MakerNameAt(std::u16string_view text) noexcept {
  for (std::size_t i = 0; i < kMakerName.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - 32);
    } else if (c < u'A' || c > u'Z') {
      return false;
    }
    if (c != kMakerName[i]) return false;
  }
  return true;
}

}  // namespace

bool IsMakerApplication(std::uint32_t flags, std::u16string_view vendor) noexcept {
  if ((flags & kSignatureBits) != kSignatureBits) return false;
  if (vendor.size() < kMakerName.size()) return false;
  // Stopping where six characters remain keeps MakerNameAt inside the text, as it checks no length
  // itself: "My Plovex" has nine, so starts 0 to 3 are tried and 3 matches.
  for (std::size_t at = 0; at + kMakerName.size() <= vendor.size(); ++at) {
    if (MakerNameAt(vendor.substr(at))) return true;
  }
  return false;
}

bool IsOwnSignedModule(const tgbgui::ModuleInfoRecord& module) noexcept {
  return IsMakerApplication(module.flags[0], module.organization.view());
}

bool cNodeSettingsByUserSerId::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeSettingsByUserSerId::Exec");
  if (!execute) return true;
  cSerObj<cTaskSettingsPerUser> settings;
  if (args_[0] != nullptr) {
    cNodeValue value;
    cSerializable* const object = EvalArg(args_[0], context, value).GetObject(cTaskSettingsPerUser::kSerId);
    if (object != nullptr) settings.Assign(object, true);
  }
  // A missing argument and an argument that yields no such object both end as a cleared result,
  // not as a failure.
  if (settings.Get() == nullptr) {
    result.Clear();
    return true;
  }
  result.SetUInt32(settings->UserSettingsSerId());
  return true;
}

}  // namespace product::ui

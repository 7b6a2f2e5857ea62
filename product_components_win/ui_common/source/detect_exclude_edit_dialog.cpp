/*
 * Checks and completes the object text of a detection exclusion. OnInit looks up the edit field,
 * and OnOk holds the dialog back with a balloon while CheckExclusionObjectText reports a problem.
 * That check works on the text alone. BeforeApply does ask the file system, and adds a trailing
 * backslash to a mask that names an existing directory.
 */
#include <ui_common/detect_exclude_edit_dialog.h>

#include <tgbgui/find_child_item.h>
#include <tgbgui/root_sink.h>

#include <gui_runtime/task_manager_object.h>
#include <platform_infrastructure/scoped_invisibility.h>

#include <product/common/exclusions.h>

#include <ornwick/items.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <pal/windows.h>

#include <array>
#include <string_view>

namespace product::ui {
namespace {

constexpr char kSourceFile[] = "product_components_win/ui_common/source/detect_exclude_edit_dialog";
constexpr char kObjectNotSpecified[] = "ObjectNotSpecified";
constexpr char kWrongExclusionPath[] = "WrongExclusionPath";
// Bit 0 of the object part's flags word.
constexpr tDWORD kObjectGiven = 1;

constexpr std::array<std::u16string_view, 22> kReservedNames = {
    u"CON",  u"PRN",  u"AUX",  u"NUL",  u"COM1", u"COM2", u"COM3", u"COM4", u"COM5", u"COM6", u"COM7",
    u"COM8", u"COM9", u"LPT1", u"LPT2", u"LPT3", u"LPT4", u"LPT5", u"LPT6", u"LPT7", u"LPT8", u"LPT9",
};

bool IsSeparator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

// Only each name's first occurrence counts, as a whole component.
bool HasReservedComponent(std::u16string_view upper) noexcept {
  for (const std::u16string_view name : kReservedNames) {
    const std::size_t at = upper.find(name);
    if (at == std::u16string_view::npos) continue;
    const std::size_t end = at + name.size();
    // "C:\CON\A" has CON at 3 between two separators and is a hit; in "C:\CONFIG" an F follows, so
    // it is not.
    if ((at == 0 || IsSeparator(upper[at - 1])) && (end == upper.size() || IsSeparator(upper[end]))) return true;
  }
  return false;
}

}  // namespace

// Returns the hint id of the first failed test, or nullptr when the text passes.
const char* CheckExclusionObjectText(const cWString& text) {
  const std::u16string object = text.ToStdString();
  if (object.empty() || object == u"*") return kObjectNotSpecified;
  if (object.find_first_of(u"<>\"|") != std::u16string::npos) return kWrongExclusionPath;
  // Both the last and the first colon must be at index 1, which allows a single colon after one
  // leading character. "C:\a:b" fails here with its last colon at 4, while "::" passes here and
  // fails below with its first at 0.
  if (const std::size_t last = object.rfind(u':'); last != std::u16string::npos && last != 1) return kWrongExclusionPath;
  if (const std::size_t first = object.find(u':'); first != std::u16string::npos && first != 1) {
    return kWrongExclusionPath;
  }
  if (object.find_first_not_of(u' ') == std::u16string::npos) return kWrongExclusionPath;
  // The reserved names are upper case, so a raised copy is compared and the caller's text stays as
  // typed.
  cWString upper(text);
  upper.ToUpper();
  if (HasReservedComponent(upper.ToStdString())) return kWrongExclusionPath;
  return nullptr;
}

void CDetectExcludeEditDlg::OnInit() {
  m_pValue = Item() != nullptr ? FindChildItem(Item(), "Value", "edit") : nullptr;
}

bool CDetectExcludeEditDlg::OnOk() {
  if (m_pValue == nullptr) return false;
  cNodeValue value;
  m_pValue->GetValue(value);
  cWString object;
  value.ToWString(object);
  if (const char* const hint = CheckExclusionObjectText(object); hint != nullptr) {
    CRootItem* const root = Item() != nullptr ? Item()->GetRoot() : nullptr;
    if (root != nullptr) root->ShowBalloon(m_pValue, hint, 0);
    return false;
  }
  return CSettingsDlg::OnOk();
}

void CDetectExcludeEditDlg::BeforeApply(tWord data, tWord flag) {
  auto* const object = reinterpret_cast<cSerializable*>(data);
  if (flag != 0 || object == nullptr || !object->IsBasedOn(cDetectExclude::kSerId)) return;
  auto& exclusion = *static_cast<cDetectExclude*>(object);
  if ((exclusion.FirstMask.Recursive & kObjectGiven) == 0 || exclusion.FirstMask.Mask.IsEmpty()) return;
  // Expansion works on a copy, so the stored mask keeps its macros.
  cWString path(exclusion.FirstMask.Mask);
  // The product may rewrite the text (its macros); the answer does not matter.
  tgbgui::ExpandMacroThroughProduct(path);
  // The mask was not empty before the expansion; an empty result would make Length() - 1 below
  // wrap around.
  if (path.IsEmpty()) throw uvo::CheckFailedException(kSourceFile, __LINE__);
  if (IsSeparator(path.At(path.Length() - 1))) return;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  {
    const ScopedInvisibility::BySendMsg::Parametrized invisible(g_TaskManager);
    attributes = GetFileAttributesW(path.Text());
  }
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a path that does not exist
  // would look like a directory.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    exclusion.FirstMask.Mask.Append(u"\\", quindle::kCodePageUtf16);
  }
}

CItemSink* CreateDetectExcludeEditDlgSink(CItemBase* item, void* context) {
  return new CDetectExcludeEditDlg(context, item);
}

}  // namespace product::ui

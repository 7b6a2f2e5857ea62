/*
 * Lets the user pick an application and writes the resulting text into the caller's string.
 * BrowseForApplication first tries a popup menu, whose outcome decides between a finished choice,
 * giving up and the plain file dialog. The file dialog is also the fallback when the menu cannot
 * be built or filled. Both routes end in HandOver, which passes the text on as UTF-8.
 */
#include <tgbgui/browse_records.h>

#include <tgbgui/dialog_binding.h>

#include <gui_runtime/gui_stub_access.h>
#include <ornwick/items.h>

#include <product/common/trusted_apps.h>

#include <component/uvo/rtl/scope_guard.h>

#include <string>

namespace {

// What the application menu left to do.
enum class MenuOutcome { kChosen, kNothing, kBrowseForFile };

// The text through the GUI root's text output, as UTF-8, into the caller's string.
bool HandOver(CRootItem& root, const cWString& text, cWString& output) {
  std::string utf8;
  if (text.ToUtf8String(utf8) < 0) return false;
  return root.OutputText(&output, utf8.c_str(), quindle::kCodePageUtf8) >= 0;
}

// Needs root.m_pTopItem to be set, which the caller checks. A dismissed menu or dialog ends the
// browse, while a menu that cannot load its list falls through to the file dialog.
MenuOutcome RunApplicationMenu(CRootItem& root, CItemBase& menu, CItemBase& owner, CItemBase* at, cWString& output) {
  if (!menu.LoadData("AppList")) return MenuOutcome::kBrowseForFile;
  std::int32_t x = 0;
  std::int32_t y = 0;
  CItemBase* const top = root.m_pTopItem;
  const bool positioned = top->UsesPositionedMenus() && top->GetWindowPosition(at, &x, &y);
  CItemBase* const entry = menu.TrackMenu(positioned, x, y);
  if (entry == nullptr) return MenuOutcome::kNothing;
  if (entry->m_strItemId == "Browse") return MenuOutcome::kBrowseForFile;

  cBLTrustedApp application;
  CDialogBindingViewT<cSerializable> dialog(&application);
  if (dialog.DoModal(&owner, "BrowseInstalledSoftwareDialog", 3, 0, true, 0) != 1) return MenuOutcome::kNothing;
  // A failed handover counts as nothing chosen, so the user is not sent on to a second dialog.
  return HandOver(root, application.Trusted3, output) ? MenuOutcome::kChosen : MenuOutcome::kNothing;
}

}  // namespace

cWString DefaultUserName() { return cWString(u".DEFAULT"); }

bool BrowseForApplication(CItemBase* item, cWString& output) {
  CRootItem* const root = plugin::GuiStubGuiRoot();
  if (root == nullptr) return false;
  // Without an item the menu hangs on the top item's dialog, and stands where the top item says.
  CItemBase* const from = item != nullptr ? item : root->m_pTopItem;
  CItemBase* const owner = from != nullptr ? from->GetOwner(1, 0, nullptr, nullptr) : nullptr;
  if (root->m_pTopItem != nullptr && owner != nullptr) {
    // The guard destroys the menu at the end of this block, before the file dialog opens.
    const uvo::ScopeGuard menu(owner->CreatePopupMenu("BrowseForAppMenu"), [](CItemBase* made) { made->Destroy(); });
    if (menu.Get() != nullptr) {
      const MenuOutcome outcome = RunApplicationMenu(*root, *menu.Get(), *owner, from, output);
      if (outcome != MenuOutcome::kBrowseForFile) return outcome == MenuOutcome::kChosen;
    }
  }
  CBrowseObjectInfo info("BrowseForFile", 0x204, item);
  return root->BrowseObject(&info) && HandOver(*root, info.Name, output);
}

bool QueryGlobalServiceText(cWString& /*path*/) noexcept { return false; }

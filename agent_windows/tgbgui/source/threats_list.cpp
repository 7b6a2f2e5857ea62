/*
 * Shows a message box through the gui root, passing the caption id on as an integer, and answers 0
 * when there is no root.
 */
#include <tgbgui/threats_list.h>

#include <gui_runtime/gui_stub_access.h>
#include <ornwick/items.h>

#include <cstdint>

tDWORD ShowGuiMessageBox(CItemBase* parent, const char* textId, const char* captionId, tDWORD style) {
  CRootItem* const root = plugin::GuiStubGuiRoot();
  if (root == nullptr) return 0;
  return root->ShowMessageBox(parent, textId, reinterpret_cast<std::uintptr_t>(captionId), style, nullptr, 0, 0);
}

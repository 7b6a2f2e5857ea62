#include <tgbgui/error_message_box.h>

#include <gui_runtime/gui_stub_access.h>
#include <ornwick/items.h>
#include <product/common/gui_records.h>

namespace {

constexpr tDWORD kIconError = 0x10;
constexpr tDWORD kIconWarning = 0x30;
constexpr tDWORD kIconInformation = 0x40;

}  // namespace

tDWORD ErrorMessageIcon(tERROR code) noexcept {
  if (code < 0) return kIconError;
  return code == 0 ? kIconInformation : kIconWarning;
}

tDWORD ShowErrorMessageBox(CItemBase* parent, cGuiErrorInfo& info, const char* textId, tDWORD argument) {
  // Through the stub: a thread without a root gets one rather than a call on nothing.
  CRootItem* const root = plugin::GuiStubGuiRoot();
  if (root == nullptr) return 0;
  return root->ShowMessageBox(parent, textId, argument, ErrorMessageIcon(info.ErrorCode), &info, 0, 0);
}

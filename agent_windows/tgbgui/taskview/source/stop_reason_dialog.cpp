#include <taskview/stop_reason_dialog.h>

#include <ornwick/items.h>

#include <cstring>

namespace product::ui {

namespace {
constexpr tDWORD kBindingWideText = 64;
}

void* AskStopReasonDialog::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || std::strcmp(name, "StopReason") != 0 || m_pItem == nullptr) return nullptr;
  CRootItem* const root = m_pItem->GetRoot();
  return root != nullptr ? root->CreateBinding(&m_Reason, kBindingWideText, 0) : nullptr;
}

}  // namespace product::ui

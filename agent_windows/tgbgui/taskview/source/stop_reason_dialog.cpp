/*
 * Exposes the dialog's reason text to scripts as StopReason, so the code that opened the dialog
 * can read it after the dialog closes.
 */
#include <taskview/stop_reason_dialog.h>

#include <ornwick/items.h>
#include <quindle/type_ids.h>

#include <cstring>

namespace product::ui {

void* AskStopReasonDialog::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || std::strcmp(name, "StopReason") != 0 || m_pItem == nullptr) return nullptr;
  CRootItem* const root = m_pItem->GetRoot();
  return root != nullptr ? root->CreateBinding(&m_Reason, quindle::kTypeWideString, 0) : nullptr;
}

}  // namespace product::ui

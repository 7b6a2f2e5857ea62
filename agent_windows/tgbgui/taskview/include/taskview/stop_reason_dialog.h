// The dialog that asks the administrator why protection components are being switched off.
#pragma once

#include <tgbgui/dialog_binding.h>

#include <product/common/wstring.h>

namespace product::ui {

class AskStopReasonDialog : public CDialogBindingViewT<cSerializable> {
 public:
  AskStopReasonDialog() noexcept : CDialogBindingViewT<cSerializable>(nullptr) {}

  // "StopReason" is the reason text (binding type 64); no other name is the dialog's own.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;

  const cWString& Reason() const noexcept { return m_Reason; }
  cWString& Reason() noexcept { return m_Reason; }

 private:
  cWString m_Reason;
};

}  // namespace product::ui

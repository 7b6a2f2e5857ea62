// The dialog that asks the administrator why protection components are being switched off.
#pragma once

#include <tgbgui/dialog_binding.h>

#include <component/uvo/types/basic_string.h>

namespace product::ui {

class AskStopReasonDialog : public CDialogBindingViewT<cSerializable> {
 public:
  AskStopReasonDialog() noexcept : CDialogBindingViewT<cSerializable>(nullptr) {}

  // "StopReason" is the reason text (binding type 64); no other name is the dialog's own.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;

  const uvo::types::u16string_t& Reason() const noexcept { return m_Reason; }
  uvo::types::u16string_t& Reason() noexcept { return m_Reason; }

 private:
  // A framework string, as the variable's binding type says: the GUI writes that kind of string.
  uvo::types::u16string_t m_Reason;
};

}  // namespace product::ui

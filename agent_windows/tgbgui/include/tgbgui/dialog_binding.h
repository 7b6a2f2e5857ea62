// Dialogs that show one settings object: the view binds the dialog's fields to an object it does
// not own; the binding owns its object.
#pragma once

#include <tgbgui/dialog_sink.h>

#include <product/common/ser_obj.h>

// Refresh the controls from the bound data.
inline constexpr tDWORD kEventDialogDataChanged = 0xc1d5efa5u;

template <class T>
class CDialogBindingViewT : public CDialogSink {
 public:
  explicit CDialogBindingViewT(T* data) noexcept : m_pData(data) {}

  void OnCreate() override {
    if (CDialogItem* item = TypedItem()) item->BindData(m_pData, 0, 0);
  }
  void OnEvent(tDWORD eventId, void* /*data*/) override {
    if (eventId != kEventDialogDataChanged) return;
    if (CDialogItem* item = TypedItem()) item->UpdateData(1, 0);
  }

  T* Data() const noexcept { return m_pData; }

 protected:
  T* m_pData = nullptr;
};

template <class T>
class CDialogBindingT : public CDialogBindingViewT<T>, public cSerObj<T> {
 public:
  // Holds a copy of the source (empty without one); the view shows that copy.
  explicit CDialogBindingT(const cSerializable* source = nullptr) noexcept : CDialogBindingViewT<T>(nullptr) {
    // The copy is of the source's own class: T may be a base that cannot be made on its own.
    if (source != nullptr && source->IsBasedOn(kSerIdOf<T>) && cSerObj<T>::Create(source->GetSerId()) >= 0 &&
        cSerObj<T>::Get()->Assign(source, false, false) < 0) {
      cSerObj<T>::Clear();
    }
    this->m_pData = cSerObj<T>::Get();
  }

  // 57: before the dialog's data is applied; settings dialogs override it.
  virtual void BeforeApply(CItemSink::tWord /*first*/, CItemSink::tWord /*second*/) {}
};

// The emergency access dialog of device control: an access code for one device, generated and
// applied by the device-control service, kept as text, saved to and loaded from a file and
// exchanged through the clipboard.
#pragma once

#include <tgbgui/dialog_sink.h>
#include <tgbgui/node.h>
#include <tgbgui/node_value.h>

#include <product/common/device_control.h>
#include <product/common/device_info.h>
#include <product/common/wstring.h>

#include <cstdint>
#include <optional>

class CDCEmergencyAccess : public CDialogSink {
 public:
  enum Operation : tDWORD { kGenerate, kApply, kSave, kLoad, kCopy, kPaste };
  // The dialog's operators, each over the sink, one type per operator name.
  template <Operation kOperation>
  class cNodeDcOperator;
  using cNodeDcGenerateContainer = cNodeDcOperator<kGenerate>;  // "gen_container"
  using cNodeDcApplyContainer = cNodeDcOperator<kApply>;        // "apply_container"
  using cNodeDcSaveContainer = cNodeDcOperator<kSave>;          // "save_container"
  using cNodeDcLoadContainer = cNodeDcOperator<kLoad>;          // "load_container"
  using cNodeDcCopyContainer = cNodeDcOperator<kCopy>;          // "copy_container"
  using cNodeDcPastContainer = cNodeDcOperator<kPaste>;         // "past_container"

  CDCEmergencyAccess() noexcept = default;
  ~CDCEmergencyAccess() override;

  // "HoursCount", "KeyValue", "FileName", "AccessDevice", "AccessError"; other names none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  // The item's "FileName" value becomes the file name.
  void OnCreate() override;  // 8
  // The device the owner holds.
  void OnInit() override;  // 12

  // An operator's work: its value, the result code. Generating for no device gives none.
  std::optional<tERROR> Generate();
  tERROR Apply();
  tERROR Save();
  tERROR Load();
  tERROR Copy();
  tERROR Paste();

  cDcDeviceInfo* Device() const noexcept { return m_pDevice; }
  void SetDevice(cDcDeviceInfo* device) noexcept { m_pDevice = device; }
  tDWORD& Hours() noexcept { return m_nHours; }
  cWString& Code() noexcept { return m_strCode; }
  cWString& FileName() noexcept { return m_strFileName; }
  const cDcEmergencyAccessRule& AccessDevice() const noexcept { return m_AccessDevice; }
  tERROR AccessError() const noexcept { return m_nAccessError; }

 private:
  void RefreshItem();

  cDcDeviceInfo* m_pDevice = nullptr;  // the opener's
  tDWORD m_nHours = 24;
  cWString m_strCode;
  cWString m_strFileName;
  cDcEmergencyAccessRule m_AccessDevice;
  tERROR m_nAccessError = 0;
};

// The operator's work runs when it is executed over a live sink; its value is the work's result
// code.
template <CDCEmergencyAccess::Operation kOperation>
class CDCEmergencyAccess::cNodeDcOperator : public cNode {
 public:
  explicit cNodeDcOperator(CDCEmergencyAccess& sink) noexcept : m_sink(sink) {}
  bool Exec(cNodeValue& result, cNodeContext* /*context*/, bool execute) override {
    if (!execute) {
      result.Clear();
      return true;
    }
    std::int64_t value = 0;
    if constexpr (kOperation == kGenerate) {
      const std::optional<tERROR> generated = m_sink.Generate();
      // Without a device the value stays as it was.
      if (!generated) return true;
      value = *generated;
    } else if constexpr (kOperation == kApply) {
      value = m_sink.Apply();
    } else if constexpr (kOperation == kSave) {
      value = m_sink.Save();
    } else if constexpr (kOperation == kLoad) {
      value = m_sink.Load();
    } else if constexpr (kOperation == kCopy) {
      value = m_sink.Copy();
    } else {
      static_assert(kOperation == kPaste);
      value = m_sink.Paste();
    }
    result.SetInt64(value);
    return true;
  }

 private:
  CDCEmergencyAccess& m_sink;
};

namespace product::ui {

// The sink factory's creator for a "DCEmergencyAccess" dialog, owned by the caller until attached.
CItemSink* CreateDcEmergencyAccessSink(CItemBase* item, void* context);

}  // namespace product::ui

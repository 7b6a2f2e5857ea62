// The device trees of device control: all devices the device-control service knows, grouped by
// type and model, with connected and emergency-access marks, ticked where trusted-device rules
// name them; and what the flat device list shares with it.
#pragma once

#include <ui_common/list_view.h>
#include <ui_common/tree_view.h>

#include <product/common/device_control.h>
#include <product/common/device_info.h>
#include <product/common/vector.h>

namespace product::ui {

// Flag bits of a shown device.
inline constexpr tDWORD kDeviceGroup = 1;
inline constexpr tDWORD kDeviceConnected = 2;
inline constexpr tDWORD kDeviceEmergency = 4;
inline constexpr tDWORD kDeviceTypeGroup = 8;
inline constexpr tDWORD kDeviceKnownModel = 16;
inline constexpr tDWORD kDeviceNode = 32;
inline constexpr tDWORD kDeviceUnknownModel = 64;

// Device types whose trusted devices apply to everyone rather than to the device's users.
bool IsEveryoneDeviceType(tDWORD type) noexcept;
// A rule for a ticked device of the flat list: codes, texts 1 to 3 and its users.
tERROR RuleFromDevice(const cDcDeviceInfoForUI& device, cDcTrustedDeviceRule& rule);
// A device as a list shows it, appended: codes and texts 1 to 3; null when the heap refused.
cDcDeviceInfoForUI* ShownDevice(cVector<cDcDeviceInfoForUI>& shown, const cDcDeviceInfo& device);
// The list's dialog over an owned copy of the selected device, which goes afterwards; the
// dialog's result, or 0x80000042 without a selected device.
tERROR OpenDialogOverSelected(CListViewSink& list, CItemBase* item, cNode* argument);

}  // namespace product::ui

class CConnectedDevicesList : public CSerTreeView {
 public:
  class cNodeEmergencyAccess;
  using Devices = cVector<cDcDeviceInfoForUI>;
  using Rules = decltype(cDeviceControlSettings::TrustedDevices);

  CConnectedDevicesList() noexcept;
  ~CConnectedDevicesList() override;

  // "create", "apply"; other names the tree view's.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  // Loads the tree from the service, then binds the buttons.
  void OnInit() override;  // 12
  // The tree shows its root node.
  bool OnSetType(tDWORD typeId) override;  // 39
  // A vector of trusted-device rules ticks the nodes they name.
  bool OnSetValue(cNodeValue& value) override;  // 40
  // The ticked nodes as rules into the given vector.
  bool OnGetValue(cNodeValue& value) override;  // 41
  bool Query43() override { return true; }    // 43: as a vector view answers
  tDWORD GetElementType() override { return cDcDeviceInfoForUI::kSerId; }  // 64
  // Type groups and groups of unknown models cannot be edited.
  bool CanOperateItem(const CListRow& row, tDWORD operation) override;

  // Builds the tree from the service's devices and emergency rules: 0 or the failing call's code.
  tERROR LoadTree();
  // The service's emergency rules mark their device nodes again.
  void RefreshEmergencyMarks();

  cDcDeviceInfoForUI& Tree() noexcept { return *m_pTree; }

 private:
  cDcDeviceInfoRequest m_Request;
  cDcDeviceInfoForUI* m_pTree = nullptr;  // the root node, on the root heap
  Devices m_Flat;
};

namespace product::ui {

// The sink factory's creator of a "tree.ConnectedDevicesList" list, owned by the caller until
// attached.
CItemSink* CreateConnectedDevicesTreeSink(CItemBase* item, void* context);

}  // namespace product::ui

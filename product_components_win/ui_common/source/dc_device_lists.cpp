// The trusted and connected device lists of device control.
#include <ui_common/dc_device_lists.h>
#include <ui_common/feature_lists.h>

#include <tgbgui/dc_operators.h>
#include <tgbgui/node_value.h>

#include <product/common/ser_obj.h>

#include <gui_runtime/gui_stub_access.h>

#include <quindle/device_control_service.h>

#include <algorithm>
#include <cstring>

namespace product::ui {

// Shows the devices known to the device-control service, as a flat list and as a tree, and
// exchanges the user's choice with vectors of trusted-device rules. Both classes copy the
// service's answer into storage of their own, mark the entries that match the rules when a value
// is set, and turn the marked entries back into rules when the value is read. The flat list keeps
// a copy of the rules and marks again after each fetch, while the tree marks only when a value is
// set, so its nodes have to be loaded by then. Fetching devices or setting a value raises the
// change counter and reloads the rows.
bool IsEveryoneDeviceType(tDWORD type) noexcept { return type == 2 || type == 5 || type == 8 || type == 9 || type == 10; }

// Copies the identifying fields and then chooses the principals by type: a device of type 5 gets
// the everyone principals whatever its own list holds, while one of type 3 passes on its own. An
// error can come only from this last step, when the other fields are already written, so a failed
// call leaves a half-filled rule.
tERROR RuleFromDevice(const cDcDeviceInfoForUI& device, cDcTrustedDeviceRule& rule) {
  rule.DeviceCode = device.DeviceCode;
  rule.DeviceType = device.DeviceType;
  rule.DeviceName = device.DeviceName;
  rule.DeviceId = device.DeviceId;
  rule.HardwareId = device.HardwareId;
  if (IsEveryoneDeviceType(device.DeviceType)) return SetEveryonePrincipals(rule.Principals);
  return rule.Principals.Assign(device.Principals);
}

// Appends an entry and returns it so that the caller can complete it, or returns null when the
// vector cannot grow. Selection, principals and UIValue are not set here; each caller adds what
// its view needs.
cDcDeviceInfoForUI* ShownDevice(cVector<cDcDeviceInfoForUI>& shown, const cDcDeviceInfo& device) {
  cDcDeviceInfoForUI* const added = shown.Add();
  if (added == nullptr) return nullptr;
  added->DeviceCode = device.DeviceCode;
  added->DeviceType = device.DeviceType;
  added->DeviceName = device.DeviceName;
  added->DeviceId = device.DeviceId;
  added->HardwareId = device.HardwareId;
  return added;
}

}  // namespace product::ui

namespace {

using product::ui::kMerged;

// The vector a value refers to, when it is one of trusted-device rules.
CConnectedDevicesListSink::Rules* BoundRules(const cNodeValue& value) noexcept {
  // The cast below checks nothing itself, so the type id has to be compared first. A value of
  // another type gives null, which the callers answer with false.
  const cNodeDataRef* const reference = value.GetDataRef();
  if (reference == nullptr || reference->data == nullptr || reference->typeId != cDcTrustedDeviceRule::kSerId) {
    return nullptr;
  }
  return static_cast<CConnectedDevicesListSink::Rules*>(reference->data);
}

}  // namespace

// ---- CDcTrustedDevice ----

CDcTrustedDevice::Rules* CDcTrustedDevice::BoundRules() const noexcept {
  // The cast depends on all three tests: something must be bound, its elements must be
  // trusted-device rules, and the vector must not be one of pointers, whose elements are laid out
  // differently.
  if (vector == nullptr || typeId != cDcTrustedDeviceRule::kSerId || cVectorHnd::IsPointerVector()) return nullptr;
  return reinterpret_cast<Rules*>(vector);
}

// Lets the dialog work on a copy of the rules inside a temporary settings object, so that a
// cancelled or failed dialog leaves the bound vector as it was.
tERROR CDcTrustedDevice::AddItem(CItemBase* item, cNode* argument) {
  Rules* const rules = BoundRules();
  if (rules == nullptr) return quindle::kErrInvalidArgument;
  cDeviceControlSettings settings;
  if (const tERROR copied = settings.TrustedDevices.Assign(*rules); copied < 0) return copied;
  // An item passed in wins. Without one the dialog belongs to the add button, or to the edit
  // button where there is no add button.
  CItemBase* const dialogItem = item != nullptr ? item : ButtonItem(kAdd) != nullptr ? ButtonItem(kAdd) : ButtonItem(kEdit);
  const tERROR result = EditItemData(dialogItem, &settings, CListRow{}, argument);
  if (result == quindle::kOk) rules->Assign(settings.TrustedDevices);
  // kMerged counts as a change as well, although the copy is not written back for it. The rules
  // are assigned before this point so that the reloaded rows read the new content.
  if ((result == quindle::kOk || result == kMerged) && List() != nullptr) {
    ++m_nChangeCounter;
    List()->ReloadRows();
    List()->ContentChanged();
  }
  return result;
}

// ---- CConnectedDevicesListSink ----

// "get_AllDevice", "get_ConnectedDevice": 1 once the devices were fetched, else 0.
class CConnectedDevicesListSink::cNodeGetDevice : public cNode {
 public:
  // The node keeps a reference to the list, so the list has to live at least as long as the node.
  cNodeGetDevice(CConnectedDevicesListSink& list, bool connectedOnly) noexcept
      : m_list(list), m_bConnectedOnly(connectedOnly) {}
  bool Exec(cNodeValue& result, cNodeContext* /*context*/, bool /*execute*/) override {
    // Zero is set first so that each early way out reports "not fetched". The method returns true
    // in all cases, so the script learns of a failed fetch only from this value.
    result.SetUInt32(0);
    if (!plugin::HasGuiStub()) return true;
    if (m_list.FetchDevices(m_bConnectedOnly)) result.SetUInt32(1);
    return true;
  }

 private:
  CConnectedDevicesListSink& m_list;
  bool m_bConnectedOnly;
};

// "create", "apply": the dialog the script names over a copy of the selected device.
class CConnectedDevicesListSink::cNodeEmergencyAccess : public cNodeArgs<2> {
 public:
  cNodeEmergencyAccess(cNode** args, CConnectedDevicesListSink& list) noexcept : cNodeArgs<2>(args), m_list(list) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    result.Clear();
    if (!execute || Argument(0) == nullptr || !plugin::HasGuiStub()) return true;
    // The second argument describes the dialog when there is one, otherwise the first does. The
    // dialog's result is not passed on; the script gets the cleared value.
    product::ui::OpenDialogOverSelected(m_list, context != nullptr ? context->item : nullptr,
                                        Argument(1) != nullptr ? Argument(1) : Argument(0));
    return true;
  }

 private:
  CConnectedDevicesListSink& m_list;
};

CConnectedDevicesListSink::~CConnectedDevicesListSink() {
  // The view must not outlive its devices.
  Unbind();
  m_Devices.Clear();
}

// Names handled here take precedence over those of CVectorView, which receives the others and a
// null name. "create" and "apply" give the same node here, whereas in the tree they behave
// differently.
cNode* CConnectedDevicesListSink::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    if (std::strcmp(name, "get_AllDevice") == 0) return new cNodeGetDevice(*this, false);
    if (std::strcmp(name, "get_ConnectedDevice") == 0) return new cNodeGetDevice(*this, true);
    if (std::strcmp(name, "create") == 0 || std::strcmp(name, "apply") == 0) return new cNodeEmergencyAccess(args, *this);
  }
  return CVectorView::CreateOperator(name, args, allocator);
}

// The requested type is ignored: the value set on this list holds rules, but its rows are devices.
// The view is bound to m_Devices only while nothing is bound yet, so a repeated call keeps the
// existing binding.
bool CConnectedDevicesListSink::OnSetType(tDWORD /*typeId*/) {
  if (vector == nullptr) InitTypedDataRef(*this, &m_Devices, cDcDeviceInfoForUI::kSerId, 0);
  return CListViewSink::OnSetType(cDcDeviceInfoForUI::kSerId);
}

// Stores a copy of the rules before marking. If the value arrives before the first fetch, there is
// nothing to mark yet, and FetchDevices applies the stored copy once the devices are there.
bool CConnectedDevicesListSink::OnSetValue(cNodeValue& value) {
  const Rules* const rules = BoundRules(value);
  if (rules == nullptr) return false;
  if (m_TrustedRules.Assign(*rules) < 0) return false;
  MarkTrustedDevices();
  ++m_nChangeCounter;
  if (CListItem* const list = List()) list->ReloadRows();
  return true;
}

// Builds the rules from the marked devices alone: with three devices of which one is selected,
// exactly one rule comes out. When adding or filling a rule fails, the vector keeps the rules
// written so far and the result is false.
bool CConnectedDevicesListSink::OnGetValue(cNodeValue& value) {
  Rules* const rules = BoundRules(value);
  if (rules == nullptr) return false;
  rules->Clear();
  for (const cDcDeviceInfoForUI& device : m_Devices) {
    if (device.Selected == 0) continue;
    cDcTrustedDeviceRule* const rule = rules->Add();
    if (rule == nullptr || product::ui::RuleFromDevice(device, *rule) < 0) return false;
  }
  return true;
}

// Replaces the shown devices with a fresh answer from the service. The old devices are dropped
// only after the call has succeeded, so a missing service or a failed call leaves the visible rows
// alone.
bool CConnectedDevicesListSink::FetchDevices(bool connectedOnly) {
  IQuindleDeviceControlService* const service = GetDeviceControlService();
  if (service == nullptr) return false;
  m_Request.Devices.Clear();
  const tERROR result =
      connectedOnly ? service->GetConnectedDevices(&m_Request) : service->GetAllDevices(&m_Request);
  if (result < 0) return false;
  m_Devices.Clear();
  // Reserves twice the number of devices plus two, so 3 devices reserve 8 entries and an empty
  // answer still reserves 2.
  if (m_Devices.Reserve(m_Request.Devices.Count() * 2 + 2) < 0) return false;
  for (const cDcDeviceInfo& device : m_Request.Devices) {
    if (product::ui::ShownDevice(m_Devices, device) == nullptr) return false;
  }
  // The entries were just created without a selection, so the stored rules must be applied again
  // before the rows reload.
  MarkTrustedDevices();
  ++m_nChangeCounter;
  if (CListItem* const list = List()) list->ReloadRows();
  return true;
}

// A device is trusted when code, type and id all agree with a rule; HardwareId plays no part here,
// unlike in the tree. If several rules match, the first one supplies the principals.
void CConnectedDevicesListSink::MarkTrustedDevices() {
  // Clearing first removes the marks of rules that are no longer in the stored copy.
  for (cDcDeviceInfoForUI& device : m_Devices) device.Selected = 0;
  for (cDcDeviceInfoForUI& device : m_Devices) {
    const auto rule = std::find_if(m_TrustedRules.begin(), m_TrustedRules.end(), [&](const cDcTrustedDeviceRule& r) {
      return r.DeviceCode == device.DeviceCode && r.DeviceType == device.DeviceType && r.DeviceId.Equals(device.DeviceId);
    });
    if (rule == m_TrustedRules.end()) continue;
    device.Selected = 1;
    // The device carries the rule's principals so that RuleFromDevice can write them back for
    // types that do not always get everyone.
    device.Principals.Assign(rule->Principals);
  }
}

namespace product::ui {

// Opens the dialog over a copy of the selected device. Without a list, a selection or a row of the
// right type it returns kErrNotSupported and opens nothing. The copy ends with this call and is
// not written back to the row here.
tERROR OpenDialogOverSelected(CListViewSink& list, CItemBase* item, cNode* argument) {
  CListRow row;
  CListItem* const items = list.List();
  const auto* const selected =
      items != nullptr && list.SelectedRow(row) ? static_cast<const cSerializable*>(items->GetRowData(&row)) : nullptr;
  // The row data is first taken as the serializable base, because its real type must be known
  // before the cast to a device below.
  if (selected == nullptr || !selected->IsBasedOn(cDcDeviceInfoForUI::kSerId)) return kErrNotSupported;
  cDcDeviceInfoForUI copy(*static_cast<const cDcDeviceInfoForUI*>(selected));
  return list.EditItemData(item, &copy, row, argument);
}

}  // namespace product::ui

// ---- CConnectedDevicesList ----

namespace {

using product::ui::kDeviceConnected;
using product::ui::kDeviceEmergency;
using product::ui::kDeviceGroup;
using product::ui::kDeviceKnownModel;
using product::ui::kDeviceNode;
using product::ui::kDeviceTypeGroup;
using product::ui::kDeviceUnknownModel;

// The only operation that CanOperateItem of the tree ever refuses.
constexpr tDWORD kOperationEdit = 1;

bool IsUnknownModel(const cWString& model) { return model.IsEmpty() || model.Equals("Unrecognized"); }

// Two unknown models count as equal even when their texts differ, so devices with an empty model
// and with "Unrecognized" share one model node. An empty model and "X1" stay apart.
bool SameModel(const cWString& a, const cWString& b) {
  return (IsUnknownModel(a) && IsUnknownModel(b)) || a.Equals(b);
}

// Every node below the root, each before its children.
template <class F>
void ForEachNode(cDcDeviceInfoForUI& parent, F&& visit) {
  for (cDcDeviceInfoForUI& child : parent.Children) {
    // The visitor is handed down by reference, so one object with its captured state serves the
    // whole walk. It must not add or remove children of the node being walked.
    visit(child);
    ForEachNode(child, visit);
  }
}

// Searches depth first and tests a node before its children, so a model node is found ahead of the
// devices below it. The root itself is not tested. The result points into the tree and is invalid
// once LoadTree rebuilds the children.
template <class F>
cDcDeviceInfoForUI* FindNode(cDcDeviceInfoForUI& parent, F&& match) {
  for (cDcDeviceInfoForUI& child : parent.Children) {
    if (match(child)) return &child;
    if (cDcDeviceInfoForUI* const found = FindNode(child, match)) return found;
  }
  return nullptr;
}

}  // namespace

// "create": the dialog over a copy of the selected node; "apply": over a new device, after which
// the emergency marks are fetched again.
class CConnectedDevicesList::cNodeEmergencyAccess : public cNodeArgs<2> {
 public:
  cNodeEmergencyAccess(cNode** args, CConnectedDevicesList& tree, bool apply) noexcept
      : cNodeArgs<2>(args), m_tree(tree), m_bApply(apply) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    result.Clear();
    if (!execute || Argument(0) == nullptr || !plugin::HasGuiStub()) return true;
    CItemBase* const item = context != nullptr ? context->item : nullptr;
    cNode* const argument = Argument(1) != nullptr ? Argument(1) : Argument(0);
    if (!m_bApply) {
      product::ui::OpenDialogOverSelected(m_tree, item, argument);
      return true;
    }
    // The dialog gets a device that belongs to no row, hence the empty CListRow, and the device is
    // dropped afterwards. The marks are fetched again only if the dialog did not fail.
    cDcDeviceInfoForUI fresh;
    if (m_tree.EditItemData(item, &fresh, CListRow{}, argument) >= 0) m_tree.RefreshEmergencyMarks();
    return true;
  }

 private:
  CConnectedDevicesList& m_tree;
  bool m_bApply;
};

// The root is stored only when its creation succeeds, which is why the other methods test m_pTree
// before they use it.
CConnectedDevicesList::CConnectedDevicesList() noexcept {
  cSerializable* cell = nullptr;
  if (product::SerObjCell::Create(cell, cDcDeviceInfoForUI::kSerId) >= 0) m_pTree = static_cast<cDcDeviceInfoForUI*>(cell);
}

// The root came from SerObjCell::Create, so it is given back through SerObjCell::Clear and not
// with delete.
CConnectedDevicesList::~CConnectedDevicesList() {
  m_Flat.Clear();
  cSerializable* cell = m_pTree;
  product::SerObjCell::Clear(cell);
}

cNode* CConnectedDevicesList::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    if (std::strcmp(name, "create") == 0) return new cNodeEmergencyAccess(args, *this, false);
    if (std::strcmp(name, "apply") == 0) return new cNodeEmergencyAccess(args, *this, true);
  }
  return CSerTreeView::CreateOperator(name, args, allocator);
}

// The tree is loaded before the base class initialises, so that the base finds the nodes in place.
void CConnectedDevicesList::OnInit() {
  LoadTree();
  CSerTreeView::OnInit();
}

// Binds the view to the root device, whatever type was requested. The base class's OnSetValue is
// called by name because the override in this class expects a vector of rules and would refuse the
// root.
bool CConnectedDevicesList::OnSetType(tDWORD /*typeId*/) {
  if (!CSerTreeView::OnSetType(cDcDeviceInfoForUI::kSerId) || m_pTree == nullptr) return false;
  cNodeValue root;
  root.SetObject(m_pTree);
  CSerTreeView::OnSetValue(root);
  return true;
}

// Transfers the rules to the nodes. A rule with a HardwareId is matched by model and its DeviceId
// is ignored; one without needs an equal DeviceId. As LoadTree empties the HardwareId of device
// nodes, a rule for model "M1" marks the model node, and a rule with only the id "D7" marks the
// single device. Rules without a matching node are skipped.
bool CConnectedDevicesList::OnSetValue(cNodeValue& value) {
  const Rules* const rules = BoundRules(value);
  if (rules == nullptr || m_pTree == nullptr) return false;
  ForEachNode(*m_pTree, [](cDcDeviceInfoForUI& node) { node.Selected = 0; });
  for (const cDcTrustedDeviceRule& rule : *rules) {
    const bool byModel = !rule.HardwareId.IsEmpty();
    cDcDeviceInfoForUI* const node = FindNode(*m_pTree, [&](const cDcDeviceInfoForUI& n) {
      return n.DeviceCode == rule.DeviceCode && n.DeviceType == rule.DeviceType && n.HardwareId.Equals(rule.HardwareId) &&
             (byModel || n.DeviceId.Equals(rule.DeviceId));
    });
    if (node == nullptr) continue;
    node->Selected = 1;
    node->Principals.Assign(rule.Principals);
    node->DisplayText = rule.DisplayText;
  }
  ++m_nChangeCounter;
  if (CListItem* const list = List()) list->ReloadRows();
  return true;
}

// Writes one rule for each selected node, whether it is a model or a single device. ForEachNode
// cannot be stopped early, so after the first failure the complete flag turns the remaining visits
// into no-ops and becomes the result.
bool CConnectedDevicesList::OnGetValue(cNodeValue& value) {
  Rules* const rules = BoundRules(value);
  if (rules == nullptr || m_pTree == nullptr) return false;
  rules->Clear();
  bool complete = true;
  ForEachNode(*m_pTree, [&](const cDcDeviceInfoForUI& node) {
    if (node.Selected == 0 || !complete) return;
    cDcTrustedDeviceRule* const rule = rules->Add();
    if (rule == nullptr) {
      complete = false;
      return;
    }
    rule->DeviceCode = node.DeviceCode;
    rule->DeviceType = node.DeviceType;
    // A device without a name of its own is stored under its substitute name.
    rule->DeviceName = node.DeviceName.IsEmpty() ? node.SubstituteName : node.DeviceName;
    rule->DeviceId = node.DeviceId;
    rule->HardwareId = node.HardwareId;
    rule->DeviceText4 = node.DeviceText4;
    rule->DisplayText = node.DisplayText;
    // An empty list of principals is written as everyone. This matters for model nodes, which
    // LoadTree creates without principals.
    const tERROR users = node.Principals.IsEmpty() ? product::SetEveryonePrincipals(rule->Principals)
                                                   : rule->Principals.Assign(node.Principals);
    if (users < 0) complete = false;
  });
  return complete;
}

// Only editing is restricted, and only on type nodes and unknown-model nodes. The devices below an
// unknown model carry neither flag and stay editable, as does a row without data.
bool CConnectedDevicesList::CanOperateItem(const CListRow& row, tDWORD operation) {
  if (operation != kOperationEdit || List() == nullptr) return true;
  const auto* const node = static_cast<const cDcDeviceInfoForUI*>(List()->GetRowData(&row));
  return node == nullptr || (node->UIValue & (kDeviceTypeGroup | kDeviceUnknownModel)) == 0;
}

// Builds a tree of three levels, type, model and device, from a sorted flat list. Without a
// service it returns kOk and leaves the tree as it is. Running out of memory during the build
// leaves the part built so far.
tERROR CConnectedDevicesList::LoadTree() {
  if (m_pTree == nullptr) return quindle::kErrOutOfMemory;
  IQuindleDeviceControlService* const service = GetDeviceControlService();
  if (service == nullptr) return quindle::kOk;
  cDcDeviceInfoRequest connected;
  cDcEmergencyAccessRules emergency;
  service->GetConnectedDevices(&connected);
  m_Request.Devices.Clear();
  service->GetAllDevices(&m_Request);
  // This is checked before m_Flat and the children are cleared, so a failure here keeps the
  // previous tree.
  if (const tERROR result = service->GetEmergencyAccessRules(&emergency); result < 0) return result;

  m_Flat.Clear();
  for (const cDcDeviceInfo& device : m_Request.Devices) {
    cDcDeviceInfoForUI* const shown = product::ui::ShownDevice(m_Flat, device);
    if (shown == nullptr) return quindle::kErrOutOfMemory;
    shown->DeviceText4 = device.DeviceText4;
    shown->DeviceText5 = device.DeviceText5;
    shown->SubstituteName = device.SubstituteName;
    // Each device starts with everyone as its principals; OnSetValue replaces them where a rule
    // matches.
    if (const tERROR users = product::SetEveryonePrincipals(shown->Principals); users < 0) return users;
    // The generic parameter lets the same test run over devices and over emergency rules. The
    // flags are combined, so one device can be both connected and under emergency access.
    const auto sameId = [&](const auto& other) { return other.DeviceId.Equals(device.DeviceId); };
    if (std::any_of(connected.Devices.begin(), connected.Devices.end(), sameId)) shown->UIValue |= kDeviceConnected;
    if (std::any_of(emergency.Rules.begin(), emergency.Rules.end(), sameId)) shown->UIValue |= kDeviceEmergency;
  }
  // The loop below compares a device only with the group opened last. Devices of one type, and
  // within it of one model, must therefore be adjacent, or a group would appear twice.
  product::SortDevices(m_Flat.begin(), m_Flat.end());

  m_pTree->Children.Clear();
  cDcDeviceInfoForUI* typeNode = nullptr;
  cDcDeviceInfoForUI* modelNode = nullptr;
  // Devices of types 3, 3 and 5, all of model "A", give two type nodes with one model node each,
  // holding two devices and one.
  for (const cDcDeviceInfoForUI& device : m_Flat) {
    if (typeNode == nullptr || typeNode->DeviceType != device.DeviceType) {
      typeNode = m_pTree->Children.Add();
      if (typeNode == nullptr) return quindle::kErrOutOfMemory;
      typeNode->DeviceCode = device.DeviceCode;
      typeNode->DeviceType = device.DeviceType;
      typeNode->DisplayText = device.DisplayText;
      typeNode->UIValue = kDeviceGroup | kDeviceTypeGroup;
      // A new type needs its own model node even if the next device has the same model; otherwise
      // that device would be added below the previous type.
      modelNode = nullptr;
    }
    if (modelNode == nullptr || !SameModel(modelNode->HardwareId, device.HardwareId)) {
      modelNode = typeNode->Children.Add();
      if (modelNode == nullptr) return quindle::kErrOutOfMemory;
      modelNode->DeviceCode = device.DeviceCode;
      modelNode->DeviceType = device.DeviceType;
      modelNode->HardwareId = device.HardwareId;
      modelNode->DeviceName = device.DeviceName;
      modelNode->SubstituteName = device.SubstituteName;
      modelNode->DisplayText = device.DisplayText;
      modelNode->UIValue = kDeviceGroup | (IsUnknownModel(device.HardwareId) ? kDeviceUnknownModel : kDeviceKnownModel);
    }
    cDcDeviceInfoForUI* const node = modelNode->Children.AddCopy(device);
    if (node == nullptr) return quindle::kErrOutOfMemory;
    // The model is kept on the parent only. With it emptied here, OnSetValue can find this node by
    // its DeviceId, and a rule made from it names one device and not the whole model.
    node->HardwareId.Clear();
    node->UIValue |= kDeviceNode;
  }
  ++m_nChangeCounter;
  if (CListItem* const list = List()) list->ReloadRows();
  return quindle::kOk;
}

// Adds the emergency mark to devices already in the tree without rebuilding it, so selection and
// principals survive. Marks are only added here; LoadTree computes them anew.
void CConnectedDevicesList::RefreshEmergencyMarks() {
  IQuindleDeviceControlService* const service = GetDeviceControlService();
  if (service == nullptr || m_pTree == nullptr) return;
  cDcEmergencyAccessRules emergency;
  if (service->GetEmergencyAccessRules(&emergency) < 0) return;
  for (const cDcEmergencyAccessRule& rule : emergency.Rules) {
    cDcDeviceInfoForUI* const node = FindNode(*m_pTree, [&](const cDcDeviceInfoForUI& n) {
      // The flag limits the search to real devices, since type and model nodes are created without
      // a DeviceId.
      return (n.UIValue & kDeviceNode) != 0 && n.DeviceId.Equals(rule.DeviceId);
    });
    if (node != nullptr) node->UIValue |= kDeviceEmergency;
  }
  if (CListItem* const list = List()) list->ReloadRows();
}

namespace product::ui {

CItemSink* CreateConnectedDevicesTreeSink(CItemBase* /*item*/, void* /*context*/) { return new CConnectedDevicesList(); }

}  // namespace product::ui

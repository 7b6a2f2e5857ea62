/*
 * Checks three list sinks for devices and trusted device rules against a service whose answers
 * each test scripts. A test fills lists_, the sink fetches through ServiceLists::Fill, and the
 * test then inspects the devices, ticks and marks the sink made of them. Rules go in through
 * OnSetValue, where they tick entries, and come back out through OnGetValue, built from the ticked
 * entries. The tree fetches while it is being made, so its lists must be filled first; the flat
 * list fetches only when one of its operators runs.
 */
#include <ui_common/dc_device_lists.h>
#include <ui_common/feature_lists.h>

#include <tgbgui/node_value.h>

#include "dc_service_fixture.h"
#include "list_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using product::ui::kDeviceConnected;
using product::ui::kDeviceEmergency;
using product::ui::kDeviceGroup;
using product::ui::kDeviceKnownModel;
using product::ui::kDeviceNode;
using product::ui::kDeviceTypeGroup;
using product::ui::kDeviceUnknownModel;
using Rules = decltype(cDeviceControlSettings::TrustedDevices);

// The last two strings default to empty rather than null, so a short entry such as {5, "usb-1",
// "Stick"} still gives AddDevice a valid string for each field. The pointers are not copied, so
// they must outlive the spec; the tests use literals.
struct DeviceSpec {
  tDWORD type;
  const char* id;
  const char* model;
  const char* name = "";
  const char* substitute = "";
};

// A fatal assertion needs a void function and leaves only this one, so the caller's loop would go
// on after a failed Add.
void AddDevice(decltype(cDcDeviceInfoRequest::Devices)& devices, const DeviceSpec& spec) {
  cDcDeviceInfo* const device = devices.Add();
  ASSERT_NE(device, nullptr);
  device->DeviceCode = 1;
  device->DeviceType = spec.type;
  device->DeviceId = spec.id;
  device->HardwareId = spec.model;
  device->DeviceName = spec.name;
  device->SubstituteName = spec.substitute;
}

// Returns the rule inside the container, so a caller can set further fields such as DisplayText in
// the same statement. Without a user, Principals stays empty, which the tree turns into the
// Everyone account, S-1-1-0, when it gives the rule back.
cDcTrustedDeviceRule& AddRule(Rules& rules, tDWORD type, const char* id, const char* model, const char* user = nullptr) {
  cDcTrustedDeviceRule* const rule = rules.Add();
  rule->DeviceCode = 1;
  rule->DeviceType = type;
  rule->DeviceId = id;
  rule->HardwareId = model;
  if (user != nullptr) {
    cDcPrincipal* const principal = rule->Principals.Add();
    principal->Account = user;
    principal->Kind = 1;
  }
  return *rule;
}

// The value refers to the caller's rules by address. OnGetValue therefore writes straight into
// them, and they must outlive the value.
cNodeValue RulesValue(Rules& rules) {
  cNodeValue value;
  value.SetDataRef(cNodeDataRef{&rules, cDcTrustedDeviceRule::kSerId, 0x20});
  return value;
}

// Flattens the accounts into one comparable string: bob of kind 1 gives "bob/1", and a second
// account would follow after a semicolon. No accounts give an empty string.
std::string Accounts(const decltype(cDcTrustedDeviceRule::Principals)& principals) {
  std::string text;
  for (const cDcPrincipal& principal : principals) {
    std::string account;
    principal.Account.ToUtf8String(account);
    text += (text.empty() ? "" : ";") + account + "/" + std::to_string(principal.Kind);
  }
  return text;
}

// What the service stand-in lists: devices connected, all devices and the emergency rules.
struct ServiceLists {
  std::vector<DeviceSpec> connected;
  std::vector<DeviceSpec> all;
  std::vector<const char*> emergencyIds;
  tERROR emergencyAnswer = quindle::kOk;

  // The operation number decides what out really is, and the casts are unchecked: 3 and 4 bring a
  // device request, 5 the emergency rules. Any other operation leaves out untouched and succeeds.
  // The context is the ServiceLists given to SetFill.
  static tERROR Fill(tDWORD operation, cSerializable* out, void* context) {
    const auto& lists = *static_cast<const ServiceLists*>(context);
    if (operation == 3 || operation == 4) {
      auto& devices = static_cast<cDcDeviceInfoRequest*>(out)->Devices;
      for (const DeviceSpec& spec : operation == 3 ? lists.connected : lists.all) AddDevice(devices, spec);
    } else if (operation == 5) {
      for (const char* id : lists.emergencyIds) {
        cDcEmergencyAccessRule* const rule = static_cast<cDcEmergencyAccessRules*>(out)->Rules.Add();
        rule->DeviceId = id;
      }
      // The ids are already in out at this point, so a failing answer arrives together with filled
      // rules.
      return lists.emergencyAnswer;
    }
    return quindle::kOk;
  }
};

// Builds a dialog whose child 0 serves the flat sink and child 1 the tree sink. The sinks
// themselves are made by MakeFlat or MakeTree, so each test creates only the one it needs.
class DcDeviceListsTest : public tgbgui::test::DcServiceFixture {
 protected:
  void SetUp() override {
    DcServiceFixture::SetUp();
    product::ui::test::UseRuntimeTypeSizes();
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s",
                                          "dialog d\n  list flat\n  list tree - | childs(Children)\n  button Add\n"));
    dialog_ = ornwick::test::Build(gui_, "s");
    ASSERT_NE(dialog_, nullptr);
    flatItem_ = dynamic_cast<CListItem*>(dialog_->GetChild(0));
    treeItem_ = dynamic_cast<CListItem*>(dialog_->GetChild(1));
    ASSERT_NE(treeItem_, nullptr);
    Service().SetFill(&ServiceLists::Fill, &lists_);
    // The description's children expression.
    ornwick::test::SetCompiledValueExpression(gui_, "Children", [](void* current, cNodeValue& value) {
      value.SetDataRef({&static_cast<cDcDeviceInfoForUI*>(current)->Children, cDcDeviceInfoForUI::kSerId, 0});
      return true;
    });
  }
  void TearDown() override {
    // The service holds the address of lists_, a member of this fixture, so it must forget it
    // before the fixture goes away.
    Service().SetFill(nullptr, nullptr);
    // The items hold plain pointers to the sinks, so they are detached before the resets below
    // destroy them. An item can be null here because TearDown also runs when an assertion in SetUp
    // failed.
    for (CListItem* item : {flatItem_, treeItem_}) {
      if (item != nullptr) item->SetSink(nullptr, false);
    }
    flat_.reset();
    tree_.reset();
    // This pointer is global and would otherwise carry over into later tests of the same process.
    g_QlTypeSizeFunction = nullptr;
    DcServiceFixture::TearDown();
  }

  void MakeFlat() {
    flat_ = std::make_unique<CConnectedDevicesListSink>();
    flatItem_->SetSink(flat_.get(), false);
    ASSERT_TRUE(flat_->OnSetType(cDcTrustedDeviceRule::kSerId));
  }
  // OnInit loads the tree, so lists_ must be complete before this call. Changes made later show
  // only after another LoadTree.
  void MakeTree() {
    tree_ = std::make_unique<CConnectedDevicesList>();
    treeItem_->SetSink(tree_.get(), false);
    ASSERT_TRUE(tree_->OnSetType(cDcTrustedDeviceRule::kSerId));
    tree_->OnInit();
  }
  // Creates the operator, runs it once and destroys it. The function returns a value, so it cannot
  // use a fatal assertion; an unknown name is reported and gives an empty value.
  cNodeValue RunFlat(const char* name) {
    cNode* node = flat_->CreateOperator(name, nullptr, nullptr);
    EXPECT_NE(node, nullptr) << name;
    cNodeValue result;
    if (node == nullptr) return result;
    node->Exec(result, &context_, true);
    node->Destroy();
    return result;
  }
  // Walks child indices down from the root: {1, 0} is the first model below the second type group,
  // and an empty path is the root. The path must exist in the tree.
  cDcDeviceInfoForUI& Node(std::initializer_list<tDWORD> path) {
    cDcDeviceInfoForUI* node = &tree_->Tree();
    for (const tDWORD index : path) node = &node->Children[index];
    return *node;
  }

  ServiceLists lists_;
  CItemBase* dialog_ = nullptr;
  CListItem* flatItem_ = nullptr;
  CListItem* treeItem_ = nullptr;
  std::unique_ptr<CConnectedDevicesListSink> flat_;
  std::unique_ptr<CConnectedDevicesList> tree_;
};

TEST_F(DcDeviceListsTest, TickedFlatDevicesGiveRulesForEveryoneOrForTheirUsers) {
  lists_.connected = {{5, "usb-1", "Stick"}, {7, "cam-1", "Camera"}, {7, "cam-2", "Camera"}};
  MakeFlat();
  Rules given;
  AddRule(given, 5, "usb-1", "", "alice");
  AddRule(given, 7, "cam-1", "", "bob");
  // The id alone would match cam-2, but that device has type 7, so this shows that type and id
  // must both agree.
  AddRule(given, 8, "cam-2", "", "carol");  // another type: no tick
  cNodeValue value = RulesValue(given);
  ASSERT_TRUE(flat_->OnSetValue(value));

  // Fetching twice shows each device once, ticked after the kept rules.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(RunFlat("get_ConnectedDevice").ToInt64(), 1);
    ASSERT_EQ(flat_->Devices().Count(), 3u);
  }
  const tDWORD ticks[] = {1, 1, 0};
  for (tDWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(flat_->Devices()[i].Selected, ticks[i]) << i;
    EXPECT_EQ(flat_->Devices()[i].UIValue, kDeviceGroup) << i;
  }

  Rules out;
  // Put there to show that OnGetValue replaces the contents: appending would give three rules
  // instead of the two ticked ones.
  AddRule(out, 9, "stale", "");
  cNodeValue outValue = RulesValue(out);
  ASSERT_TRUE(flat_->OnGetValue(outValue));
  ASSERT_EQ(out.Count(), 2u);
  EXPECT_EQ(out[0].DeviceType, 5u);
  // This rule went in for alice and comes out for everyone, while the type 7 rule below keeps bob,
  // so accounts are not simply passed through.
  EXPECT_EQ(Accounts(out[0].Principals), "S-1-1-0/2");
  EXPECT_EQ(out[1].DeviceType, 7u);
  // The given rule had no model; this one comes from the fetched device.
  EXPECT_EQ(out[1].HardwareId.ToStdString(), u"Camera");
  EXPECT_EQ(Accounts(out[1].Principals), "bob/1");

  // The other fetch asks for all devices.
  EXPECT_EQ(RunFlat("get_AllDevice").ToInt64(), 1);
  // lists_.all is empty, so the three connected devices must have been replaced, not added to.
  // With the two rounds above this is the third service call, hence index 2 below.
  EXPECT_EQ(flat_->Devices().Count(), 0u);
  const std::vector<QlDeviceControlCall> calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].operation, 4u);
}

TEST_F(DcDeviceListsTest, TheTreeGroupsByTypeAndModelWithItsMarks) {
  lists_.connected = {{3, "m1-a", "M1"}};
  // The service order is mixed on purpose. Sorting gives type 1 before type 3, and type 3 splits
  // into the unknown model with u-1 and e-1 and the model M1 with m1-a and m1-b.
  lists_.all = {{3, "m1-a", "M1", "Stick A"}, {1, "x-1", "X"},           {3, "u-1", "Unrecognized"},
                {3, "m1-b", "M1", "Stick B"}, {3, "e-1", "", "", "Sub"}};
  lists_.emergencyIds = {"m1-a"};
  MakeTree();
  cDcDeviceInfoForUI& root = tree_->Tree();
  ASSERT_EQ(root.Children.Count(), 2u);
  EXPECT_EQ(Node({0}).DeviceType, 1u);
  EXPECT_EQ(Node({0}).UIValue, kDeviceGroup | kDeviceTypeGroup);
  EXPECT_EQ(Node({1}).DeviceType, 3u);
  ASSERT_EQ(Node({1}).Children.Count(), 2u);
  // Empty and unrecognized models count as one unknown model, sorted first.
  EXPECT_EQ(Node({1, 0}).UIValue, kDeviceGroup | kDeviceUnknownModel);
  EXPECT_EQ(Node({1, 0}).Children.Count(), 2u);
  EXPECT_EQ(Node({1, 1}).UIValue, kDeviceGroup | kDeviceKnownModel);
  EXPECT_EQ(Node({1, 1}).HardwareId.ToStdString(), u"M1");
  ASSERT_EQ(Node({1, 1}).Children.Count(), 2u);
  for (const tDWORD i : {0u, 1u}) {
    const cDcDeviceInfoForUI& device = Node({1, 1, i});
    // The model is held by the parent node and emptied on the device, which leaves the device to
    // be identified by its id.
    EXPECT_TRUE(device.HardwareId.IsEmpty());
    EXPECT_NE(device.UIValue & kDeviceNode, 0u);
    EXPECT_EQ(Accounts(device.Principals), "S-1-1-0/2");
    const bool marked = device.DeviceId.Equals("m1-a");
    EXPECT_EQ(device.UIValue, kDeviceGroup | kDeviceNode | (marked ? kDeviceConnected | kDeviceEmergency : 0u));
  }

  // Type groups and unknown models refuse editing; known models and devices allow it.
  treeItem_->ReloadRows();
  struct Case {
    std::vector<tDWORD> path;
    bool editable;
  };
  // Row paths start with the root's own row, so they are one index longer than the paths given to
  // Node: row {0, 1, 1} is Node({1, 1}), the model M1.
  const Case cases[] = {{{0, 1}, false}, {{0, 1, 0}, false}, {{0, 1, 1}, true}, {{0, 1, 1, 0}, true}};
  for (const Case& c : cases) {
    const CListRow row{ornwick::test::RowNodeAt(treeItem_, c.path), 0};
    ASSERT_NE(row.node, nullptr) << ::testing::PrintToString(c.path);
    EXPECT_EQ(tree_->CanOperateItem(row, 1), c.editable) << ::testing::PrintToString(c.path);
    EXPECT_TRUE(tree_->CanOperateItem(row, 2));
  }
}

// A rule with a model and no id ticks the model node, and one with an id ticks that device.
// Ticking a model does not tick the devices below it.
TEST_F(DcDeviceListsTest, TreeRulesTickModelsOrDevicesAndComeBackInTreeOrder) {
  lists_.all = {{3, "m1-a", "M1", "Stick A"}, {3, "m1-b", "M1"}, {3, "e-1", "", "", "Sub"}};
  MakeTree();
  Rules given;
  AddRule(given, 3, "", "M1", "alice").DisplayText = "whole model";
  AddRule(given, 3, "e-1", "").DisplayText = "one device";
  cNodeValue value = RulesValue(given);
  ASSERT_TRUE(tree_->OnSetValue(value));
  EXPECT_EQ(Node({0, 1}).Selected, 1u);  // the model node
  EXPECT_EQ(Node({0, 1, 0}).Selected, 0u);
  EXPECT_EQ(Node({0, 1, 1}).Selected, 0u);
  EXPECT_EQ(Node({0, 0, 0}).Selected, 1u);  // the device whose model was emptied
  EXPECT_EQ(Node({0, 1}).DisplayText.ToStdString(), u"whole model");

  Rules out;
  cNodeValue outValue = RulesValue(out);
  ASSERT_TRUE(tree_->OnGetValue(outValue));
  // The model rule was given first but comes out second, because the unknown model is sorted ahead
  // of M1.
  ASSERT_EQ(out.Count(), 2u);
  // The unknown model's device first: its name falls back to the sixth text; no users: everyone.
  EXPECT_EQ(out[0].DeviceName.ToStdString(), u"Sub");
  EXPECT_EQ(out[0].DisplayText.ToStdString(), u"one device");
  EXPECT_EQ(Accounts(out[0].Principals), "S-1-1-0/2");
  EXPECT_EQ(out[1].HardwareId.ToStdString(), u"M1");
  EXPECT_EQ(out[1].DisplayText.ToStdString(), u"whole model");
  EXPECT_EQ(Accounts(out[1].Principals), "alice/1");
}

// The device list itself succeeds with one device, so an empty tree shows that a failure in the
// later step discards everything. MakeTree has already loaded once; LoadTree is repeated to see
// its answer.
TEST_F(DcDeviceListsTest, AFailingEmergencyListLeavesTheTreeEmpty) {
  lists_.all = {{3, "m1-a", "M1"}};
  lists_.emergencyAnswer = static_cast<tERROR>(0x80000045u);
  MakeTree();
  EXPECT_EQ(tree_->LoadTree(), static_cast<tERROR>(0x80000045u));
  EXPECT_TRUE(tree_->Tree().Children.IsEmpty());
}

// The dialog the test stands in for: what it does to the edited settings, and its result.
class ScriptedTrustedDevices : public CDcTrustedDevice {
 public:
  // Adds its rule whatever the answer is, so a failing case proves that the edit was dropped and
  // not merely absent. The cast is unchecked: m_pEditObject must point to device control settings
  // by the time this runs.
  tERROR OnEditItem(CItemBase* /*item*/) override {
    auto* settings = static_cast<cDeviceControlSettings*>(m_pEditObject);
    AddRule(settings->TrustedDevices, 2, "added", "");
    return answer;
  }
  tERROR answer = quindle::kOk;
};

TEST_F(DcDeviceListsTest, AddingTrustedDevicesReplacesTheRulesOnlyWhenTheDialogSucceeds) {
  struct Case {
    tERROR answer;
    std::vector<std::u16string> ids;
  };
  // 0x48 lacks the top bit that 0x8000004B has, yet it leaves the rules alone too, so a code
  // without that bit is not enough to count as success.
  const Case cases[] = {{quindle::kOk, {u"kept", u"added"}}, {0x48, {u"kept"}}, {static_cast<tERROR>(0x8000004Bu), {u"kept"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Rules rules;
    AddRule(rules, 1, "kept", "");
    ScriptedTrustedDevices list;
    flatItem_->SetSink(&list, false);
    ASSERT_TRUE(list.OnSetType(cDcTrustedDeviceRule::kSerId));
    cNodeValue value = RulesValue(rules);
    ASSERT_TRUE(list.OnSetValue(value));
    list.answer = c.answer;
    EXPECT_EQ(list.AddItem(nullptr, nullptr), c.answer);
    std::vector<std::u16string> ids;
    for (const cDcTrustedDeviceRule& rule : rules) ids.push_back(rule.DeviceId.ToStdString());
    EXPECT_EQ(ids, c.ids);
    // The list is local to this pass, so the item must drop its pointer now; TearDown would come
    // too late.
    flatItem_->SetSink(nullptr, false);
    list.Unbind();
  }
}

}  // namespace

// The notification editor: presets over every event of the edited copy, the defaults, the write
// back into the "Product" profile and the group rows of the tree list.
#include <taskview/notification_dialog.h>

#include <product/common/ser_obj.h>
#include <tgbgui/node_value.h>
#include <ui_common/profile.h>

#include "remote_agent_fixture.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Channels = std::vector<tDWORD>;

// Flattens the flags so that a whole set compares in one step; Flag1 is at index 0 and Flag4 at
// index 3.
Channels Of(const cBLNotifySettingsSet_NDP& set) { return {set.Flag1, set.Flag2, set.Flag3, set.Flag4, set.Flag5}; }
void SetAll(cBLNotifySettingsSet_NDP& set, tDWORD value) {
  set.Flag1 = set.Flag2 = set.Flag3 = set.Flag4 = set.Flag5 = value;
}

// Every channel starts at 1, so a channel that an operator clears shows up as a change. The
// reference returned is to the element inside the group, not to a copy.
cBLNotifySettingsPerId_NDP& AddEvent(cBLNotifySettingsPerSeverity_NDP& group, tDWORD importance, tDWORD eventId) {
  cBLNotifySettingsPerId_NDP* const event = group.Events.Add();
  event->Severity = importance;
  event->EventId = eventId;
  SetAll(event->Channels, 1);
  return *event;
}

// Gives each test a dialog whose edited copy holds one component with one group of four events,
// with importance 1 to 4 and ids 101 to 104. Tests change that copy directly and then run the
// dialog's operators on it.
class NotificationDialogTest : public tgbgui::test::RemoteAgentFixture {
 protected:
  void SetUp() override {
    RemoteAgentFixture::SetUp();
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, product::ui::g_ProfileClasses), quindle::kOk);
    dialog_ = std::make_unique<cNotificationDlg>(0, gui_);
    component_ = dialog_->Copy().Components.Add();
    component_->ComponentId = 999999;
    group_ = component_->Severities.Add();
    group_->Severity = 1;
    for (tDWORD importance = 1; importance <= 4; ++importance) AddEvent(*group_, importance, 100 + importance);
  }
  void TearDown() override {
    // The dialog was built on gui_, so it goes before the base fixture is torn down. From here on
    // component_ and group_ point at nothing usable.
    dialog_.reset();
    RemoteAgentFixture::TearDown();
  }

  // Builds the named operator through the dialog, executes it once and returns its result as a
  // bool. Slots without an argument stay null, which is how the tests leave arguments out;
  // anything beyond two is ignored.
  bool Run(const char* name, std::vector<cNodeValue> arguments) {
    cNode* args[2] = {};
    for (std::size_t i = 0; i < arguments.size() && i < 2; ++i) args[i] = new tgbgui::test::TestNode(arguments[i]);
    cNode* const node = dialog_->CreateOperator(name, args, nullptr);
    EXPECT_NE(node, nullptr);
    cNodeValue result;
    node->Exec(result, nullptr, true);
    node->Destroy();
    return result.ToBool();
  }
  std::vector<Channels> EventChannels() const {
    std::vector<Channels> all;
    for (const cBLNotifySettingsPerId_NDP& event : group_->Events) all.push_back(Of(event.Channels));
    return all;
  }

  std::unique_ptr<cNotificationDlg> dialog_;
  // Both pointers lead into the copy held by dialog_ and are valid only as long as it lives.
  cBLNotifySettingsPerComponent_NDP* component_ = nullptr;
  cBLNotifySettingsPerSeverity_NDP* group_ = nullptr;
};

TEST_F(NotificationDialogTest, PresetsSwitchChannelsByImportance) {
  // The channels hold one row per event in the order SetUp added them, so row 0 is importance 1
  // and row 3 is importance 4.
  struct Case {
    cNodeValue preset;
    tDWORD stored;
    std::vector<Channels> channels;
  };
  // Preset 3, passed as a string to cover the conversion, leaves channels 1, 2 and 4 on for
  // importance 1 and 2, but only channel 4 for importance 3 and 4. Preset 4 extends the wider set
  // to importance 3, and presets 5, 2 and 6 to all four events.
  const Case cases[] = {
      {cNodeValue(1u), 1, {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}}},
      {cNodeValue("3"), 3, {{1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 1, 0}}},
      {cNodeValue(4u), 4, {{1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}, {0, 0, 0, 1, 0}}},
      {cNodeValue(5u), 5, {{1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}}},
      {cNodeValue(2u), 2, {{1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}}},
      {cNodeValue(6u), 6, {{1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}}},
  };
  for (const Case& c : cases) {
    // Starting again from all ones keeps a case from depending on channels the previous preset
    // cleared.
    for (cBLNotifySettingsPerId_NDP& event : group_->Events) SetAll(event.Channels, 1);
    EXPECT_TRUE(Run("set_preset", {c.preset}));
    EXPECT_EQ(EventChannels(), c.channels) << c.stored;
    EXPECT_EQ(dialog_->Copy().Preset, c.stored);
  }
}

TEST_F(NotificationDialogTest, DefaultsResetKnownEventsAndKeepChannelFour) {
  const auto table = DefaultNotificationTable();
  ASSERT_FALSE(table.empty());
  ASSERT_FALSE(table[0].severities.empty());
  ASSERT_FALSE(table[0].severities[0].events.empty());
  // The first default event is planted in the copy by matching its component id, severity and
  // event id, so the test follows the table's contents instead of fixed numbers.
  const DefaultNotificationEvent known = table[0].severities[0].events[0];
  component_->ComponentId = table[0].componentId;
  group_->Severity = table[0].severities[0].severity;
  group_->Events[0].EventId = known.eventId;

  EXPECT_TRUE(Run("set_component_preset", {cNodeValue(0u), cNodeValue(7u)}));
  EXPECT_EQ(dialog_->Copy().Preset, 0u);
  cBLNotifySettingsSet_NDP expected;
  expected.SetFromBits(known.flags);
  const Channels channels = Of(group_->Events[0].Channels);
  EXPECT_EQ(channels[0], expected.Flag1);
  EXPECT_EQ(channels[1], expected.Flag2);
  EXPECT_EQ(channels[2], expected.Flag3);
  // Expected to be the 1 that AddEvent set, whatever the table's flags say for this channel.
  EXPECT_EQ(channels[3], 1u);
  EXPECT_EQ(channels[4], expected.Flag5);
  // An event the table does not know loses every channel but the fourth.
  group_->Events[1].EventId = 0xFFFFFFF0u;
  // Preset 0 applies the defaults through this operator too, with a single argument.
  EXPECT_TRUE(Run("set_preset", {cNodeValue(0u)}));
  EXPECT_EQ(Of(group_->Events[1].Channels), (Channels{0, 0, 0, 1, 0}));
}

TEST_F(NotificationDialogTest, ArgumentsTheOperatorsNeed) {
  // No call below passes 9, so finding it afterwards shows that Preset was not written. The two
  // operators differ in their answer: set_preset without arguments returns false, while
  // set_component_preset with one returns true and still changes nothing here.
  dialog_->Copy().Preset = 9;
  EXPECT_FALSE(Run("set_preset", {}));
  EXPECT_EQ(dialog_->Copy().Preset, 9u);
  // The component preset needs its second argument.
  EXPECT_TRUE(Run("set_component_preset", {cNodeValue(3u)}));
  EXPECT_EQ(dialog_->Copy().Preset, 9u);
}

TEST_F(NotificationDialogTest, ApplyWritesPresetAndComponentsIntoTheProductProfile) {
  cSerObj<CProfile> tree;
  ASSERT_EQ(tree.Create(), quindle::kOk);
  CProfile* const product = tree->AddChild();
  ASSERT_NE(product, nullptr);
  product->Name = cWString(u"Product");
  ASSERT_EQ(product->Config.Settings.Create(cBLSettings::kSerId), quindle::kOk);
  // The profile tree has to be bound before OnInit, after which the dialog is expected to have
  // found the settings of the child named "Product". The binding is removed at the end, while tree
  // is still alive.
  gui_->BindNamedData("_profiles", tree.Get());
  {
    cNotificationDlg dialog(0, gui_);
    dialog.OnInit();
    ASSERT_NE(dialog.Settings(), nullptr);
    cBLNotifySettingsPerComponent_NDP* const added = dialog.Copy().Components.Add();
    added->ComponentId = 4242;
    dialog.Copy().Preset = 4;
    dialog.OnApply();
    const cBLNotifySettings_NDP& stored = dialog.Settings()->NSettingsNDP;
    EXPECT_EQ(stored.Preset, 4u);
    // Compared with the copy's own count rather than with 1, since OnInit may have put components
    // there already; the added one is therefore looked up at the end.
    ASSERT_EQ(stored.Components.Count(), dialog.Copy().Components.Count());
    EXPECT_EQ(stored.Components[stored.Components.Count() - 1].ComponentId, 4242u);
  }
  gui_->BindNamedData("_profiles", nullptr);
}

// A group row combines its events channel by channel. The first event here has nothing set and the
// second has channels 2 and 5, so the row reads 0, 1, 0, 0, 1. A group without events reads all
// zeros.
TEST_F(NotificationDialogTest, GroupRowsShowTheFirstSetFlagOfTheirEvents) {
  cSerObj<cBLNotifySettingsPerComponent_NDP> component;
  ASSERT_EQ(component.Create(), quindle::kOk);
  cBLNotifySettingsPerSeverity_NDP* const busy = component->Severities.Add();
  busy->Severity = 1;
  AddEvent(*busy, 1, 1).Channels = cBLNotifySettingsSet_NDP();
  cBLNotifySettingsPerId_NDP& second = AddEvent(*busy, 1, 2);
  SetAll(second.Channels, 0);
  second.Channels.Flag2 = 1;
  second.Channels.Flag5 = 1;
  // busy and second are used again after this call, so the test relies on Add leaving earlier
  // elements in place.
  component->Severities.Add()->Severity = 3;  // no events

  CNotificationList list(nullptr);
  list.OnInit();
  EXPECT_FALSE(list.OnSetType(cBLNotifySettingsPerId_NDP::kSerId));
  cNodeValue value;
  value.SetObject(component.Get());
  ASSERT_TRUE(list.OnSetValue(value));
  EXPECT_EQ(list.Component(), component.Get());
  EXPECT_EQ(Of(list.GroupRow(1).Channels), (Channels{0, 1, 0, 0, 1}));
  EXPECT_EQ(Of(list.GroupRow(3).Channels), (Channels{0, 0, 0, 0, 0}));
  // Rows: group 1, its two events, group 3.
  ASSERT_EQ(list.Rows().size(), 4u);
  EXPECT_EQ(list.GetItem(0), &list.GroupRow(1));
  EXPECT_EQ(list.GetItem(2), &busy->Events[1]);
  // Four rows take the indexes 0 to 3, the empty group included, so 4 is the first index past the
  // end and yields null.
  EXPECT_EQ(list.GetItem(4), nullptr);

  // A later value only refreshes the flags of the component held.
  second.Channels.Flag1 = 1;
  cSerObj<cBLNotifySettingsPerComponent_NDP> other;
  ASSERT_EQ(other.Create(), quindle::kOk);
  cNodeValue otherValue;
  otherValue.SetObject(other.Get());
  ASSERT_TRUE(list.OnSetValue(otherValue));
  EXPECT_EQ(list.Component(), component.Get());
  EXPECT_EQ(Of(list.GroupRow(1).Channels), (Channels{1, 1, 0, 0, 1}));
}

}  // namespace

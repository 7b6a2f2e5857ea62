// "reset" over a settings reseter double, "initFrom" over network resources and activities, and
// "exit_policy" to the task manager.
#include <tgbgui/settings_operators.h>
#include <tgbgui/settings_reseter.h>

#include <gui_runtime/task_manager_object.h>
#include <product/common/network_service.h>
#include <quindle/core.h>
#include <quindle/task_manager.h>

#include "gui_root_fixture.h"
#include "gui_stub_double.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tgbgui::test::ObjectValue;
using tgbgui::test::MakeOperator;
using tgbgui::test::TestNode;

using SettingsOperatorTest = product::test::SettingsCatalogueFixture;

// ---- "initFrom" ----

std::vector<std::pair<tDWORD, tDWORD>> Ports(const cFwPortList& list) {
  // Turns the list into plain pairs so that a whole port list can be compared, order included.
  std::vector<std::pair<tDWORD, tDWORD>> ports;
  for (const cFwPort& port : list) ports.emplace_back(port.First, port.Last);
  return ports;
}

TEST_F(SettingsOperatorTest, InitFromFillsAServiceFromTheActivity) {
  struct Case {
    std::uint8_t direction;
    std::uint16_t firstPort, secondPort;
    std::vector<std::pair<tDWORD, tDWORD>> first, second;  // the lists afterwards
  };
  // The direction picks both the port and the list. Direction 2 with ports 50000 and 443 puts 443
  // to 443 on the first list and leaves 80 on the second. Direction 1 with 3389 and 50000 leaves
  // the first list empty and appends 3389 after 80.
  const Case cases[] = {
      {2, 50000, 443, {{443, 443}}, {{80, 80}}},            // outgoing: the far port on the first list
      {5, 50000, 8443, {{8443, 8443}}, {{80, 80}}},
      {1, 3389, 50000, {}, {{80, 80}, {3389, 3389}}},         // incoming: after the ranges it had
      {4, 22, 50000, {}, {{80, 80}, {22, 22}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.direction));
    cSerObj<cNetworkServiceResourceData> service;
    cSerObj<cNetworkActivityRecord> activity;
    ASSERT_EQ(service.Create(), quindle::kOk);
    ASSERT_EQ(activity.Create(), quindle::kOk);
    // Flags left from an ICMP service; they must be gone afterwards, leaving just the protocol
    // flag, so the operator replaces the flags and doesn't add to them.
    service->Flags = product::kServiceIcmpCodeSet | product::kServiceIcmpTypeSet;
    *service->SecondPorts.Add() = cFwPort();
    // A range that is already there tells appending from overwriting.
    service->SecondPorts[0].First = service->SecondPorts[0].Last = 80;
    activity->Direction = c.direction;
    // Protocol 6 is TCP, which has ports.
    activity->Protocol = 6;
    activity->FirstPort = c.firstPort;
    activity->SecondPort = c.secondPort;
    auto node = MakeOperator<cNodeInitFrom, 2>({new TestNode(ObjectValue(service.Get())), new TestNode(ObjectValue(activity.Get()))});
    cNodeValue result("stale");
    ASSERT_TRUE(node->Exec(result, nullptr, true));
    // The result is the very target object, filled in place and not a copy.
    EXPECT_EQ(result.GetObject(quindle::kAnyClass), service.Get());
    EXPECT_EQ(service->Flags, product::kServiceProtocolSet);
    EXPECT_EQ(service->Protocol, 6);
    EXPECT_EQ(service->Direction, c.direction);
    EXPECT_EQ(Ports(service->FirstPorts), c.first);
    EXPECT_EQ(Ports(service->SecondPorts), c.second);
  }
}

TEST_F(SettingsOperatorTest, InitFromGivesAnIpRangeTheActivitysAddress) {
  cSerObj<cIpRangeResourceData> range;
  cSerObj<cNetworkActivityRecord> activity;
  ASSERT_EQ(range.Create(), quindle::kOk);
  ASSERT_EQ(activity.Create(), quindle::kOk);
  ASSERT_TRUE(activity->Address.FromString("10.1.2.3"));
  auto node = MakeOperator<cNodeInitFrom, 2>({new TestNode(ObjectValue(range.Get())), new TestNode(ObjectValue(activity.Get()))});
  cNodeValue result;
  ASSERT_TRUE(node->Exec(result, nullptr, true));
  ASSERT_EQ(range->Addresses.Count(), 1u);
  char text[64] = {};
  range->Addresses[0].Mask.ToString(text, sizeof(text));
  // A single address becomes a range with the full 32-bit mask, so it matches that one host.
  EXPECT_STREQ(text, "10.1.2.3/32");
}

TEST_F(SettingsOperatorTest, InitFromChangesNothingOfOtherPairs) {
  cSerObj<cNetworkServiceResourceData> service;
  // A port object is a valid object but not an activity, so this tests the type check and not a
  // missing source.
  cSerObj<cFwPort> other;
  ASSERT_EQ(service.Create(), quindle::kOk);
  ASSERT_EQ(other.Create(), quindle::kOk);
  service->Flags = product::kServiceIcmpTypeSet;
  // A source of another type: the target stays as it was and is the result.
  auto node = MakeOperator<cNodeInitFrom, 2>({new TestNode(ObjectValue(service.Get())), new TestNode(ObjectValue(other.Get()))});
  cNodeValue result;
  ASSERT_TRUE(node->Exec(result, nullptr, true));
  EXPECT_EQ(result.GetObject(quindle::kAnyClass), service.Get());
  EXPECT_EQ(service->Flags, product::kServiceIcmpTypeSet);
  // No target: an empty result; not executing: only the result is cleared.
  auto empty = MakeOperator<cNodeInitFrom, 2>({new TestNode(cNodeValue("text")), new TestNode(ObjectValue(service.Get()))});
  // The first argument is text and holds no object, so there is nothing to fill or to return.
  cNodeValue cleared("stale");
  ASSERT_TRUE(empty->Exec(cleared, nullptr, true));
  EXPECT_EQ(cleared.GetKind(), cNodeValue::kEmpty);
  // The previous call left the value empty, so it is filled again to show that the next call
  // clears it.
  cleared = cNodeValue("stale");
  // This node does have a usable target, so the empty result comes from the false execute argument
  // alone.
  ASSERT_TRUE(node->Exec(cleared, nullptr, false));
  EXPECT_EQ(cleared.GetKind(), cNodeValue::kEmpty);
}

// ---- "exit_policy" ----

struct ExitHandler {
  // Records what was sent and returns the answer chosen by the test.
  static tERROR Answer(void* context, hOBJECT, tDWORD, tDWORD msgId, hOBJECT msgContext, void* buffer, tDWORD* length) {
    auto* self = static_cast<ExitHandler*>(context);
    self->ids.push_back(msgId);
    self->contexts.push_back(msgContext);
    // Counts only a payload of exactly four bytes; with another size the list of numbers stays
    // short and the comparison fails.
    if (buffer != nullptr && length != nullptr && *length == sizeof(std::uint32_t)) {
      std::uint32_t number = 0;
      // Copied bytewise because the buffer is untyped and its alignment isn't known here.
      std::memcpy(&number, buffer, sizeof(number));
      self->numbers.push_back(number);
    }
    return self->answer;
  }
  tERROR answer = 0;
  std::vector<tDWORD> ids;
  std::vector<hOBJECT> contexts;
  std::vector<std::uint32_t> numbers;
};

TEST_F(SettingsOperatorTest, ExitPolicySendsTheNumberToTheTaskManager) {
  hOBJECT manager = nullptr;
  ASSERT_EQ(RootSystem().CreateObjectQuick(&manager, quindle::kIidTaskManager, quindle::kPidTaskManager, 0), quindle::kOk);
  tgbgui::test::GuiStubDouble stub;
  tgbgui::test::ScopedGuiStub installed(stub);
  ExitHandler handler;
  // The hook keeps the handler's address. The loop assigns new contents to the same object, so the
  // registration stays valid for every row.
  QuindleTestHooks()->SetMessageHandler(cNodeExitPolicy::kMsgClassExitPolicy, 0, ExitHandler::Answer, &handler);
  struct Case {
    const char* text;
    tERROR answer;
    bool withManager;
    std::int64_t result;
    std::vector<std::uint32_t> sent;
  };
  // "12abc" sends its leading number, 12. "-1" is sent as 0xFFFFFFFF, the same bits seen as
  // unsigned. An answer of 1 still gives the result 1, while the error code gives 0. Without a
  // manager nothing is sent and the result is 0.
  const Case cases[] = {
      {"12abc", 0, true, 1, {12}},
      {"7", 1, true, 1, {7}},
      {"-1", static_cast<tERROR>(0x80000045u), true, 0, {0xFFFFFFFFu}},
      {"12", 0, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    handler = ExitHandler{c.answer, {}, {}, {}};
    g_TaskManager = c.withManager ? manager : nullptr;
    auto node = MakeOperator<cNodeExitPolicy, 1>({new TestNode(cNodeValue(c.text))});
    EXPECT_FALSE(node->Query());
    cNodeValue result;
    ASSERT_TRUE(node->Exec(result, nullptr, true));
    EXPECT_EQ(result.ToInt64(), c.result);
    // The result is an integer on failure too, so a refused message gives 0 and not an empty
    // value.
    EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(handler.numbers, c.sent);
    if (!c.sent.empty()) {
      EXPECT_EQ(handler.ids, std::vector<tDWORD>{0});
      EXPECT_EQ(handler.contexts, std::vector<hOBJECT>{nullptr});
    }
  }
  // The global is cleared before the manager is closed, so it doesn't keep a pointer to a closed
  // object.
  g_TaskManager = nullptr;
  QuindleTestHooks()->SetMessageHandler(cNodeExitPolicy::kMsgClassExitPolicy, 0, nullptr, nullptr);
  EXPECT_EQ(QlSystemOf(manager)->CloseObject(), quindle::kOk);
}

// ---- "reset" ----

// What the reseter's operations were asked, in order.
struct ReseterLog {
  // Static because the operations receive no context pointer for a log; SetUp and each row have to
  // clear it.
  static inline std::vector<std::string> steps;
  static inline cResetCfgItem* resetItem = nullptr;
  static void Init(CSettingsReseter& reseter, CItemBase* item, const char* name) {
    // Kept as an address to compare with what the condition saw; it isn't read through after the
    // reseter is gone.
    resetItem = &reseter.ResetItem();
    // Writes "-" for a missing item and "(none)" for a missing name, so "init reset Hips" is the
    // button with a profile.
    steps.push_back(std::string("init ") + (item != nullptr ? item->m_strItemId : "-") + " " + (name != nullptr ? name : "(none)"));
  }
  static void Reset(CSettingsReseter&) { steps.push_back("reset"); }
  static void Destroy(CSettingsReseter&) noexcept { steps.push_back("destroy"); }
};
// A condition that keeps the context it ran in.
class Condition final : public TestNode {
 public:
  using TestNode::TestNode;
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    // Copies the context, as the test looks at it after Exec has returned.
    if (context != nullptr) seen = *context;
    return TestNode::Exec(result, context, execute);
  }
  cNodeContext seen{};
};

// Stands in for the real reseter operations; the last entry stays null.
constexpr CSettingsReseter::Operations kReseterDouble = {&ReseterLog::Init, &ReseterLog::Reset, &ReseterLog::Destroy, nullptr};

class ResetTest : public tgbgui::test::CatalogueGuiRootFixture {
 protected:
  void SetUp() override {
    CatalogueGuiRootFixture::SetUp();
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "page", "dialog page\n  group box\n    button reset\n"));
    page_ = ornwick::test::Build(gui_, "page");
    ASSERT_NE(page_, nullptr);
    // The operations are shared by the whole process, so TearDown sets them back to null.
    CSettingsReseter::SetOperations(&kReseterDouble);
    ReseterLog::steps.clear();
  }
  void TearDown() override {
    CSettingsReseter::SetOperations(nullptr);
    CatalogueGuiRootFixture::TearDown();
  }

  CItemBase* page_ = nullptr;
};

TEST_F(ResetTest, ATrueConditionResetsAndMarksTheContextChanged) {
  struct Case {
    cNodeValue condition;
    const char* profile;  // null: no second argument
    bool resets;
  };
  // The integer 0 is set against the text "0": the number is false, the text is true because it
  // isn't empty.
  cNodeValue zero;
  zero.SetInt64(0);
  const Case cases[] = {
      {cNodeValue("0"), "Hips", true},  // any non-empty text holds
      {cNodeValue(""), nullptr, false},
      {zero, nullptr, false},
  };
  CItemBase* const button = ornwick::test::FindItem(page_, "reset");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resets);
    ReseterLog::steps.clear();
    // The raw pointer is kept beside the node so that the context it saw can be read after Exec.
    auto* const condition = new Condition(c.condition);
    auto node = MakeOperator<cNodeResetSettings, 2>({static_cast<TestNode*>(condition), c.profile != nullptr ? new TestNode(cNodeValue(c.profile)) : nullptr});
    // Starts with flag 1 set, so the test can tell adding a flag from overwriting the flags.
    cNodeContext context{gui_, button, nullptr, 1};
    cNodeValue result("stale");
    ASSERT_TRUE(node->Exec(result, &context, true));
    // The condition runs over the reset item, for the owning dialog, with cleared flags.
    EXPECT_EQ(condition->seen.rootItem, gui_);
    EXPECT_EQ(condition->seen.item, page_);
    EXPECT_EQ(static_cast<void*>(condition->seen.data), static_cast<void*>(ReseterLog::resetItem));
    EXPECT_EQ(condition->seen.changeFlags, 0u);
    // The reseter is set up before the condition is known, because the condition needs its reset
    // item.
    std::vector<std::string> expected = {std::string("init reset ") + (c.profile != nullptr ? c.profile : "(none)")};
    if (c.resets) expected.push_back("reset");
    // Destroy is expected whether or not the reset happened, so a false condition leaves no
    // reseter behind.
    expected.push_back("destroy");
    EXPECT_EQ(ReseterLog::steps, expected);
    // A reset adds 2 to the 1 already there, giving 3; without one the flags stay at 1.
    EXPECT_EQ(context.changeFlags, c.resets ? 3u : 1u);
    // A false condition gives an empty result and not an integer 0; the stale text is cleared
    // either way.
    EXPECT_EQ(result.GetKind(), c.resets ? cNodeValue::kInteger : cNodeValue::kEmpty);
    if (c.resets) {
      EXPECT_TRUE(result.ToBool());
    }
  }
}

}  // namespace

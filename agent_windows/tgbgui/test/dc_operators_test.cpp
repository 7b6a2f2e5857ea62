// The device-control operators over the GUI stub's device-control service and the GUI root's
// object resolution.
#include <tgbgui/dc_operators.h>
#include <tgbgui/item_sink.h>
#include <tgbgui/report_operators.h>

#include <gui_runtime/task_manager_object.h>

#include <product/common/device_control.h>
#include <product/common/device_info.h>
#include <product/common/ser_obj.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <quindle/device_control_service.h>
#include <quindle/plugin.h>
#include <quindle/task_manager.h>

#include "dc_service_fixture.h"
#include "gui_stub_double.h"
#include "root_fixture.h"
#include "test_nodes.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tgbgui::test::TestNode;

// A failure code: its top bit is set, so as a tERROR it is negative, which the tests below use to
// tell a failure from success.
constexpr tERROR kRefused = static_cast<tERROR>(0x80000045u);

using DcOperatorTest = tgbgui::test::DcServiceFixture;

// ---------------------------------------------------------------------------
// "usernameformatdc"
// ---------------------------------------------------------------------------

TEST_F(DcOperatorTest, PrincipalsAreJoinedUnderTheNamesTheRootResolves) {
  // The root gets a display name for the first account and an empty one for "Blank". The empty
  // answer must not blank out the principal: its own account name is used instead.
  ornwick::test::SetObjectInfo(gui_, "S-1-5-32-544", "BUILTIN\\Administrators");
  ornwick::test::SetObjectInfo(gui_, "Blank", "");
  struct Case {
    std::vector<const char*> names;
    const char* expected;
  };
  // A separator goes in only when there is text before it. "A", "", "B" grows from "A" to "A;" to
  // "A;;B", while "", "B" is still empty at the second name and gives "B" without a leading
  // semicolon.
  const Case cases[] = {
      {{"Users", "Admins"}, "Users;Admins"},
      {{"Users", "S-1-5-32-544"}, "Users;BUILTIN\\Administrators"},
      {{"Blank"}, "Blank"},
      {{}, ""},
      {{"A", "", "B"}, "A;;B"},
      {{"", "B"}, "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    {
      // Declared before the operator, and so destroyed after it: the data reference only points at
      // this list.
      product::DcPrincipals principals;
      for (const char* name : c.names) principals.Add()->Account = name;
      cNodeValue reference;
      reference.SetDataRef({&principals, cDcPrincipal::kSerId, 0x20});
      cNode* args[1] = {new TestNode(reference)};
      cNodeUserNameFormatDc node(args);
      cNodeValue result;
      node.Exec(result, &context_, true);
      EXPECT_STREQ(result.GetText(), c.expected);
    }
  }
  // The cases hold 2 + 2 + 1 + 0 + 3 + 2 = 10 principals, so the empty names are asked for as
  // well.
  EXPECT_EQ(ornwick::test::ObjectInfoRequests(gui_).size(), 10u) << "every principal asked for";
}

TEST_F(DcOperatorTest, UserNameFormatKeepsWhatItCannotRead) {
  cNodeValue number(7u);
  struct Case {
    const char* what;
    bool withArgument;
    bool execute;
    cNodeValue argument;
    tDWORD kind;  // of the result afterwards
  };
  cNodeValue wrongType;
  tDWORD data = 0;
  // A data reference whose type id isn't that of a principal, so the operator must not read the
  // number as a list.
  wrongType.SetDataRef({&data, 4, 0});
  // Without the flag or the argument the result keeps the text it came with. Otherwise the
  // argument's value lands in the result, and stays there when it isn't a list of principals: the
  // integer gives an integer, the foreign reference a reference.
  const Case cases[] = {
      {"no execute flag", true, false, number, cNodeValue::kText},
      {"no argument", false, true, number, cNodeValue::kText},
      {"an integer", true, true, number, cNodeValue::kInteger},
      {"another type", true, true, wrongType, cNodeValue::kDataRef},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cNode* args[1] = {c.withArgument ? new TestNode(c.argument) : nullptr};
    cNodeUserNameFormatDc node(args);
    cNodeValue result("as passed");
    node.Exec(result, &context_, c.execute);
    EXPECT_EQ(result.GetKind(), c.kind);
  }
}

// ---------------------------------------------------------------------------
// "gen_container", "apply_container"
// ---------------------------------------------------------------------------

TEST_F(DcOperatorTest, GenerateContainerAsksForTheDefaultUserAndStoresTheTextUpToItsFirstZero) {
  // The array is 14 bytes: eight of text, a zero, "tail" and the closing zero. The service is
  // given all of them through sizeof, and what reaches the target ends at the first zero.
  static const char kContent[] = "EAC:1234\0tail";
  ASSERT_EQ(Service().SetAnswers(kContent, sizeof kContent, quindle::kOk, quindle::kOk), quindle::kOk);
  cSerObj<cDcDeviceInfo> device;
  ASSERT_EQ(device.Create(), quindle::kOk);
  cNodeValue deviceValue;
  deviceValue.SetObject(device.Get());
  cNodeValue number;
  // One more than 32 bits can hold: the service receives only the low half, 5.
  number.SetInt64(0x100000005ll);

  // This operator does its work whatever the execute flag says, unlike the one that applies a
  // container.
  for (const bool execute : {true, false}) {
    SCOPED_TRACE(execute);
    // The pointer is kept because the answer goes into the second operand, not into the result; it
    // is read while the operator is still alive.
    auto* target = new TestNode;
    cNode* args[3] = {new TestNode(deviceValue), target, new TestNode(number)};
    cNodeDcGenerateContainer node(args);
    cNodeValue result("as passed");
    node.Exec(result, &context_, execute);
    EXPECT_STREQ(result.GetText(), "as passed") << "the result is never set";
    ASSERT_EQ(target->Stored().size(), 1u);
    EXPECT_STREQ(target->Stored()[0].GetText(), "EAC:1234");
  }
  const std::vector<QlDeviceControlCall> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].operation, 0u);
  EXPECT_EQ(calls[0].device, device.Get());
  EXPECT_STREQ(calls[0].userName, ".DEFAULT");
  EXPECT_EQ(calls[0].number, 5u);
  // One line for each of the two runs, and it is written on success too.
  EXPECT_EQ(StubLines(500), std::vector<std::string>(
                                2, "gui\tGUI::Create Emergency Access Container DEVICE_CONTROL: " + CodeText(0)));
}

TEST_F(DcOperatorTest, GenerateContainerStoresNothingWithoutAContainer) {
  cSerObj<cDcDeviceInfo> device;
  ASSERT_EQ(device.Create(), quindle::kOk);
  // A valid object of another class, so the last case tests the check of the type and not one for
  // null.
  cSerObj<cDcPrincipal> notADevice;
  ASSERT_EQ(notADevice.Create(), quindle::kOk);
  enum Missing { kNothing, kStub, kTaskManager, kService, kDevice };
  struct Case {
    const char* what;
    Missing missing;
    tERROR answer;
    std::size_t calls;
    std::vector<std::string> lines200;
  };
  // Only the failing service is reached, so only it counts a call. Of the other cases just the
  // missing service leaves a line at level 200; the rest end silently.
  const std::vector<Case> cases = {
      {"a failing service", kNothing, kRefused, 1, {}},
      {"no GUI stub", kStub, quindle::kOk, 0, {}},
      {"no task manager", kTaskManager, quindle::kOk, 0, {}},
      {"no service", kService, quindle::kOk, 0,
       {"gui\tGUI::Can't get DEVICE_CONTROL service: " + CodeText(static_cast<tERROR>(0x800000C5u))}},
      {"no device", kDevice, quindle::kOk, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the trace, so that the lines compared below belong to this case.
    QuindleTestHooks()->Reset();
    // Takes the place of the fixture's stub for one round, so each case can leave out a part
    // without touching the shared one.
    tgbgui::test::GuiStubDouble stub;
    stub.gui = manager_;
    if (c.missing != kService) stub.services["DeviceControlService"] = service_;
    // Set in every case, but the first one still makes its call: the code matters only when the
    // service itself is missing.
    stub.serviceResults["DeviceControlService"] = static_cast<tERROR>(0x800000C5u);
    plugin::InstallGuiStub(c.missing == kStub ? nullptr : &stub);
    g_TaskManager = c.missing == kTaskManager ? nullptr : manager_;
    ASSERT_EQ(Service().SetAnswers("x", 1, c.answer, quindle::kOk), quindle::kOk);
    // Calls are compared as a difference, so those logged by earlier cases don't count.
    const std::size_t before = Calls().size();

    cNodeValue deviceValue;
    // The cast gives both arms of the conditional one type, the common base; the two classes
    // wouldn't convert to each other.
    deviceValue.SetObject(c.missing == kDevice ? static_cast<cSerializable*>(notADevice.Get()) : device.Get());
    auto* target = new TestNode;
    cNode* args[3] = {new TestNode(deviceValue), target, new TestNode(cNodeValue(1u))};
    cNodeDcGenerateContainer node(args);
    cNodeValue result;
    node.Exec(result, &context_, true);
    EXPECT_TRUE(target->Stored().empty());
    EXPECT_EQ(Calls().size() - before, c.calls);
    EXPECT_EQ(StubLines(200), c.lines200);
    if (c.answer < 0) {
      EXPECT_EQ(StubLines(500), std::vector<std::string>{
                                    "gui\tGUI::Create Emergency Access Container DEVICE_CONTROL: " + CodeText(c.answer)});
    }
  }
  // The doubles of the loop are gone by now; without this the installed stub would be a destroyed
  // object.
  plugin::InstallGuiStub(&stub_);
}

TEST_F(DcOperatorTest, ApplyContainerHandsTheTextToTheServiceAndAnswersItsCode) {
  struct Case {
    const char* what;
    const char* text;
    bool execute;
    bool withService;
    tERROR answer;
    // The marker can't collide with a real answer here: kRefused as a signed 32-bit number is
    // -2147483579.
    std::int64_t expected;  // the result; -1: left as passed
    std::size_t calls;
  };
  // An empty text isn't filtered out; it reaches the service as a call with no content. A missing
  // service answers 0, the same as success, so only the trace line tells the two apart.
  const Case cases[] = {
      {"a container", "EAC:1234", true, true, quindle::kOk, 0, 1},
      {"an empty text", "", true, true, kRefused, static_cast<std::int32_t>(kRefused), 1},
      {"no execute flag", "EAC", false, true, quindle::kOk, -1, 0},
      {"no service", "EAC", true, false, quindle::kOk, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuindleTestHooks()->Reset();
    // The entry is taken out of the fixture's own stub and put back at the end of the round, as
    // the next case may need it.
    if (!c.withService) stub_.services.erase("DeviceControlService");
    ASSERT_EQ(Service().SetAnswers(nullptr, 0, quindle::kOk, c.answer), quindle::kOk);
    const std::size_t before = Calls().size();
    cNode* args[2] = {new TestNode(cNodeValue(c.text)), nullptr};
    cNodeDcApplyContainer node(args);
    cNodeValue result("as passed");
    node.Exec(result, &context_, c.execute);
    if (c.expected == -1) {
      EXPECT_STREQ(result.GetText(), "as passed");
    } else {
      ASSERT_EQ(result.GetKind(), cNodeValue::kInteger);
      EXPECT_EQ(result.ToInt64(), c.expected);
    }
    const std::vector<QlDeviceControlCall> calls = Calls();
    ASSERT_EQ(calls.size() - before, c.calls);
    if (c.calls == 1) {
      EXPECT_EQ(calls.back().operation, 1u);
      // Built from pointer and size, so the size is checked along with the bytes: a zero sent
      // after the text would make the strings differ.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(calls.back().content), calls.back().contentSize), c.text);
      EXPECT_EQ(StubLines(500),
                std::vector<std::string>{"gui\tGUI::Apply Emergency Access Container: " + CodeText(c.answer)});
    }
    if (!c.withService) {
      // The code in the line is the fixture's kOk, since only the service was removed and not the
      // result set for it.
      EXPECT_EQ(StubLines(200), std::vector<std::string>{"gui\tGUI::Can't get DEVICE_CONTROL service: " +
                                                         CodeText(quindle::kOk)});
    }
    stub_.services["DeviceControlService"] = service_;
  }
}

// ---------------------------------------------------------------------------
// "is_default_dc_attributes"
// ---------------------------------------------------------------------------

TEST_F(DcOperatorTest, IsDefaultDcAttributesAnswersOneForTheDefaultRule) {
  // The rule the operator takes for the default: one entry with one allowed operation as Add makes
  // it and the everyone principal.
  product::ui::DcRuleAttributesVector defaults;
  cDcRuleAttributes* rule = defaults.Add();
  rule->AllowedOperations.Add();
  rule->Principals.AddCopy(cDcPrincipal(product::kEveryonePrincipal));
  product::ui::DcRuleAttributesVector custom;
  custom.AddCopy(*rule);
  // The copy differs from the default in this one field, which is enough to make it custom.
  custom[0].Principals[0].Kind = 1;
  tDWORD plain = 0;

  const auto reference = [](void* data, tDWORD typeId) {
    cNodeValue value;
    value.SetDataRef({data, typeId, 0x20});
    return value;
  };
  struct Case {
    const char* what;
    bool withArgument;
    cNodeValue argument;
    tDWORD kind;       // of the result
    std::int64_t value;  // an integer result's
    tDWORD level;
    const char* line;
  };
  // An argument that can't be judged is passed on as the result: the integer stays 7, the
  // references stay references. The missing one leaves the text from before. Each of these
  // failures has a line at level 200, the two real answers one at 500.
  const Case cases[] = {
      {"default", true, reference(&defaults, cDcRuleAttributes::kSerId), cNodeValue::kInteger, 1, 500,
       "gui\t[IsDefaultDcAttrs::Exec] Rule is default"},
      {"custom", true, reference(&custom, cDcRuleAttributes::kSerId), cNodeValue::kInteger, 0, 500,
       "gui\t[IsDefaultDcAttrs::Exec] Rule is custom"},
      {"an integer", true, cNodeValue(7u), cNodeValue::kInteger, 7, 200,
       "gui\t[IsDefaultDcAttrs::Exec] Parameter is not a vector"},
      {"no data", true, reference(nullptr, cDcRuleAttributes::kSerId), cNodeValue::kDataRef, 0, 200,
       "gui\t[IsDefaultDcAttrs::Exec] Parameter is not a vector"},
      {"another type", true, reference(&plain, 4), cNodeValue::kDataRef, 0, 200,
       "gui\t[IsDefaultDcAttrs::Exec] Element type is incorect"},
      {"no argument", false, cNodeValue(), cNodeValue::kText, 0, 200, "gui\t[IsDefaultDcAttrs::Exec] Parameter is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuindleTestHooks()->Reset();
    cNode* args[1] = {c.withArgument ? new TestNode(c.argument) : nullptr};
    cNodeIsDefaultDcAttributes node(args);
    cNodeValue result("as passed");
    // The execute flag is off in every case, and the operator answers all the same.
    node.Exec(result, &context_, false);
    ASSERT_EQ(result.GetKind(), c.kind);
    if (c.kind == cNodeValue::kInteger) {
      EXPECT_EQ(result.ToInt64(), c.value);
    }
    EXPECT_EQ(StubLines(c.level), std::vector<std::string>{c.line});
  }
}

}  // namespace

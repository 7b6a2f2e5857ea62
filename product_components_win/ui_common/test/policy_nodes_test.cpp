// Password strength, the computer name and the user requests to the connector.
#include <ui_common/policy_nodes.h>

#include <product/common/general_settings.h>
#include <product/common/script_node_records.h>
#include <product/common/ser_obj.h>

#include <gui_runtime/task_manager_object.h>
#include <quindle/connector_messages.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include <agent/information_provider_stand_ins.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <pal/scoped_environment.h>
#include <pal/test_hooks.h>
#include <tgbgui/field_node.h>

#include "gui_stub_double.h"
#include "misc_nodes_fixture.h"

#include <string>
#include <vector>

namespace product::ui {
namespace {

using tgbgui::test::TestNode;

class PolicyNodesTest : public test::MiscNodesFixture {
 protected:
  template <class Node>
  cNodeValue Run(const cNodeValue& argument, bool execute = true) {
    cNode* args[2] = {new TestNode(argument), nullptr};
    Node node(args);
    cNodeValue result("before");
    node.Exec(result, &context_, execute);
    return result;
  }
};

TEST_F(PolicyNodesTest, PasswordNeedsEightUnitsOfThreeGroups) {
  struct Case {
    const char16_t* password;
    bool strong;
    unsigned groups;
  } const cases[] = {
      {u"abcDEF12", true, 3},  {u"abcd1234", false, 2}, {u"aB1!x", false, 0}, {u"abcdefg", false, 0},
      {u"abc 1234", true, 3},  {u"ABCD12!?", true, 3},  {u"abcdefgh", false, 1}, {u"", false, 0},
      {u"aB1!aB1!", true, 3},  {u"a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e91", false, 2},
  };
  for (const Case& c : cases) {
    unsigned groups = 99;
    EXPECT_EQ(MeetsPasswordRequirements(c.password, groups), c.strong) << std::string(c.password, c.password + 0);
    EXPECT_EQ(groups, c.groups);
    const cNodeValue result = Run<cNodeCheckPasswordRequirements>(cNodeValue(c.password));
    EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(result.ToBool(), c.strong);
  }
}

TEST_F(PolicyNodesTest, WeakPasswordTracesSizeAndGroupsNeverTheText) {
  Run<cNodeCheckPasswordRequirements>(cNodeValue(u"aB1!x"));
  Run<cNodeCheckPasswordRequirements>(cNodeValue(u"secretpw"));
  EXPECT_EQ(LinesAt(500), (std::vector<std::string>{"Password don't meet requirements, size = 5 groups count:0",
                                                     "Password don't meet requirements, size = 8 groups count:1"}));
  for (const auto& line : tracer_.Lines()) {
    EXPECT_EQ(line.text.find("aB1!x"), std::string::npos);
    EXPECT_EQ(line.text.find("secretpw"), std::string::npos);
  }
}

TEST_F(PolicyNodesTest, PasswordWithoutArgumentThrowsOnlyWhenEvaluated) {
  cNode* none[1] = {nullptr};
  cNodeCheckPasswordRequirements node(none);
  cNodeValue result("x");
  node.Exec(result, &context_, false);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
  EXPECT_THROW(node.Exec(result, &context_, true), uvo::CheckFailedException);
}

TEST_F(PolicyNodesTest, HostNameComesFromTheDnsNameElseTheShortName) {
  pal::test::ScopedComputerName name("host.example.org");
  cWString read;
  ASSERT_EQ(GetComputerDnsName(read), 0);
  EXPECT_EQ(read.ToStdString(), u"host.example.org");
  {
    pal::test::ScopedHiddenSystemFunction hidden("kernel32", "GetComputerNameExW");
    cWString fallback;
    EXPECT_EQ(GetComputerDnsName(fallback), 0);
    EXPECT_FALSE(fallback.IsEmpty());
  }
  cNodeGetHostName node;
  cNodeValue result;
  node.Exec(result, &context_, false);
  EXPECT_STREQ(result.GetText(), "host.example.org");
}

TEST_F(PolicyNodesTest, HostNameFailureTracesTheCodeAndLeavesEmpty) {
  pal::test::ScopedFailure ex("GetComputerNameExW", 5);
  pal::test::ScopedFailure plain("GetComputerNameW", 5);
  cNodeGetHostName node;
  cNodeValue result("before");
  node.Exec(result, &context_, true);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
  const auto lines = LinesAt(300);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("product::ui::cNodeGetHostName::ExecGetHostname() has failed: -", 0), 0u) << lines[0];

  cNodeContext withoutItem;
  cNodeValue untouched("kept");
  node.Exec(untouched, &withoutItem, true);
  EXPECT_STREQ(untouched.GetText(), "kept");
}

TEST_F(PolicyNodesTest, ShortHashOfTheEmptyTextFoldsTheDigestOfNoBytes) {
  // MD5 of no bytes: d41d8cd98f00b204 e9800998ecf8427e.
  const cNodeValue result = Run<cNodeShortHashMD5>(cNodeValue(u""));
  EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
  EXPECT_EQ(static_cast<std::uint64_t>(result.ToInt64()), 0x7af0f86341859d3dull);
}

TEST_F(PolicyNodesTest, ShortHashContinuesTheDigestWhenTheRestartFlagIsFalse) {
  // Hashing "a" then "b" without a restart between them equals hashing "ab" at once.
  auto* text = new TestNode(cNodeValue(u"a"));
  auto* restart = new TestNode(cNodeValue(1u));
  cNode* args[2] = {text, restart};
  cNodeShortHashMD5 node(args);
  cNodeValue first;
  node.Exec(first, &context_, true);
  text->SetAnswer(cNodeValue(u"b"));
  restart->SetAnswer(cNodeValue(0u));
  cNodeValue continued;
  node.Exec(continued, &context_, true);

  EXPECT_EQ(continued.ToInt64(), Run<cNodeShortHashMD5>(cNodeValue(u"ab")).ToInt64());
  EXPECT_NE(first.ToInt64(), continued.ToInt64());

  restart->SetAnswer(cNodeValue(1u));
  cNodeValue restarted;
  node.Exec(restarted, &context_, true);
  EXPECT_EQ(restarted.ToInt64(), Run<cNodeShortHashMD5>(cNodeValue(u"b")).ToInt64());
}

TEST_F(PolicyNodesTest, ShortHashOfANonTextIsEmpty) {
  EXPECT_EQ(Run<cNodeShortHashMD5>(cNodeValue(5u)).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Run<cNodeShortHashMD5>(cNodeValue(u"x"), false).GetKind(), cNodeValue::kEmpty);
}

TEST_F(PolicyNodesTest, UrlSupportOpensTheUrlAndKeepsTheResult) {
  ornwick::test::ClearItemCalls();
  EXPECT_STREQ(Run<cNodeUrlSupport>(cNodeValue("https://example.com/help")).GetText(), "before");
  std::vector<std::string> opened;
  for (const auto& call : ornwick::test::ItemCalls()) {
    if (call.op == "OpenUrl") opened.push_back(call.text);
  }
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/help"});
  EXPECT_EQ(Run<cNodeUrlSupport>(cNodeValue("x"), false).GetKind(), cNodeValue::kEmpty);
}

TEST_F(PolicyNodesTest, DateTimeFormatsTheValueOrAnswersTimeUnknownInADialog) {
  // 1970-01-01 00:00:00 UTC in 100-ns ticks since 1582-10-15.
  constexpr std::uint64_t kStamp = 0x1B21DD213814000ull;
  cWString expected;
  ASSERT_GE(FormatDateTime(2, kStamp, expected), 0);
  std::string expectedText;
  ASSERT_GE(expected.ToUtf8String(expectedText), 0);
  std::string unknown;
  gui_->GetLocString(unknown, -2, nullptr, "TimeUnknown", "", 0, 0, 0);
  cNodeValue number;
  number.SetInt64(static_cast<std::int64_t>(kStamp));
  const struct {
    const char* what;
    cNodeValue argument;
    std::string text;
  } cases[] = {
      {"a number", number, expectedText},
      {"its text", cNodeValue(std::to_string(kStamp).c_str()), expectedText},
      {"no number", cNodeValue("abc"), unknown},
      {"before the calendar", cNodeValue(1u), unknown},
  };
  for (const auto& test : cases) {
    const cNodeValue result = Run<cNodeUvoDateTime>(test.argument);
    ASSERT_NE(result.GetText(), nullptr) << test.what;
    EXPECT_EQ(std::string(result.GetText()), test.text) << test.what;
  }
  cWString text;
  EXPECT_LT(FormatDateTime(2, 0, text), 0);
  // Outside a dialog the value's text stays.
  context_.rootItem = nullptr;
  EXPECT_STREQ(Run<cNodeUvoDateTime>(cNodeValue("abc")).GetText(), "abc");
  EXPECT_STREQ(Run<cNodeUvoDateTime>(cNodeValue(u"x"), false).GetText(), "before");
}

// ---- Mandatory policy fields ----

// A field reference whose owner is a fresh object the test shapes, or none.
class TestFieldRef final : public cNodeFieldRef {
 public:
  using MakeOwner = cSerializable* (*)();
  TestFieldRef(const char* name, MakeOwner make) noexcept : name_(name), make_(make) {}
  const char* FieldName() override { return name_; }
  cSerializable* GetOwner(cNodeContext* /*context*/) override { return make_ != nullptr ? make_() : nullptr; }

 private:
  const char* name_;
  MakeOwner make_;
};

cSerializable* ReportSettingsWithReport3Mandatory() {
  cSerObj<cBLReportSettings> settings;
  if (settings.Create() != 0) return nullptr;
  settings->Mark("Report3");
  settings->Lock("Report4");
  return settings.Detach();
}

cSerializable* NoPolicySection() {
  cSerObj<cHash16> hash;
  return hash.Create() == 0 ? hash.Detach() : nullptr;
}

TEST_F(PolicyNodesTest, MandatoryBitOfTheFieldInItsOwningPolicySection) {
  struct Case {
    const char* what;
    cNode* argument;
    int expected;  // -1: empty
  } const cases[] = {
      {"marked", new TestFieldRef("Report3", &ReportSettingsWithReport3Mandatory), 1},
      {"only locked", new TestFieldRef("Report4", &ReportSettingsWithReport3Mandatory), 0},
      {"unknown field", new TestFieldRef("Nothing", &ReportSettingsWithReport3Mandatory), 0},
      {"no policy section", new TestFieldRef("Digest", &NoPolicySection), -1},
      {"no owner", new TestFieldRef("Report3", nullptr), -1},
      {"no field reference", new TestNode(cNodeValue(tDWORD{1})), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cNode* args[1] = {c.argument};
    cNodeIsMandatoried node(args);
    cNodeValue result("before");
    node.Exec(result, &context_, true);
    if (c.expected < 0) {
      EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
    } else {
      EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
      EXPECT_EQ(result.ToInt64(), c.expected);
    }
  }
}

// ---- Uncontrolled applications ----

class UncontrolledAppTest : public PolicyNodesTest {
 protected:
  void SetUp() override {
    PolicyNodesTest::SetUp();
    app_ctrl::facade::ModuleInfoRecord own;
    own.flags[0] = 0xC;
    own.organization = u"Plovex Lab";
    app_ctrl::facade::ModuleInfoRecord unsigned_;
    unsigned_.organization = u"Plovex Lab";
    modules_.Set(u"/opt/plovex/agent", own);
    modules_.Set(u"C:\\Windows\\explorer.exe", unsigned_);
    modules_.Set(std::uint64_t{1}, own);
    modules_.Set(std::uint64_t{2}, unsigned_);
    app_ctrl::facade::ApplicationInfoRecord explorer;
    explorer.moduleId = 2;
    explorer.imagePath = u"c:\\windows\\EXPLORER.EXE";
    applications_.Set(10, explorer);
    app_ctrl::facade::ApplicationInfoRecord other = explorer;
    other.imagePath = u"C:\\Tools\\explorer.exe";
    applications_.Set(11, other);
    app_ctrl::facade::ApplicationInfoRecord agent;
    agent.moduleId = 1;
    applications_.Set(12, agent);
  }
  cNodeValue Ask(const cNodeValue& argument) {
    cNode* args[1] = {new TestNode(argument)};
    cNodeIsUncontrolledApp node(args, &modules_, &applications_);
    cNodeValue result("before");
    node.Exec(result, &context_, true);
    return result;
  }

  agent::ModuleInfoProviderStandIn modules_;
  agent::ApplicationInfoByIdProviderStandIn applications_;
  const pal::test::ScopedEnvironmentVariable systemRoot_{"SystemRoot", "C:\\Windows"};
};

TEST_F(UncontrolledAppTest, OwnSignedModulesAndExplorerByItsId) {
  struct Case {
    const char* what;
    cNodeValue argument;
    int expected;  // -1: empty
  } const cases[] = {
      {"own module by path", cNodeValue(u"/opt/plovex/agent"), 1},
      {"Explorer by its path", cNodeValue(u"C:\\Windows\\explorer.exe"), 0},
      {"Explorer by its id", cNodeValue(tDWORD{10}), 1},
      {"another explorer.exe", cNodeValue(tDWORD{11}), 0},
      {"own module by id", cNodeValue(tDWORD{12}), 1},
      {"id 0", cNodeValue(tDWORD{0}), -1},
      {"neither text nor number", cNodeValue(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const cNodeValue result = Ask(c.argument);
    if (c.expected < 0) {
      EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
    } else {
      EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
      EXPECT_EQ(result.ToInt64(), c.expected);
    }
  }
  // Explorer's module is asked for by the key its application record names.
  EXPECT_EQ(modules_.Calls()[2], (agent::ProviderCall{3, 2, {}, 0}));
}

TEST_F(UncontrolledAppTest, ExplorerIsNotRecognisedWhenTheFolderCannotBeExpanded) {
  pal::test::FailNext("ExpandEnvironmentStringsW", ERROR_INVALID_PARAMETER);
  const cNodeValue result = Ask(cNodeValue(tDWORD{10}));
  EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
  EXPECT_EQ(result.ToInt64(), 0);
}

TEST_F(UncontrolledAppTest, AProviderFailureThrowsItsCodeAndMissingProvidersGiveNothing) {
  EXPECT_THROW(Ask(cNodeValue(tDWORD{99})), uvo::CheckResultFailedException) << "unknown application";
  EXPECT_THROW(Ask(cNodeValue(u"/unknown")), uvo::CheckResultFailedException) << "unknown module";
  app_ctrl::facade::ApplicationInfoRecord keyless;
  keyless.moduleId = 5;
  applications_.Set(13, keyless);
  EXPECT_THROW(Ask(cNodeValue(tDWORD{13})), uvo::CheckResultFailedException) << "unknown module key";

  cNode* args[1] = {new TestNode(cNodeValue(u"/opt/plovex/agent"))};
  cNodeIsUncontrolledApp node(args, nullptr, &applications_);
  cNodeValue result("before");
  node.Exec(result, &context_, true);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
  EXPECT_FALSE(node.Query());
}

// ---- User requests through the task manager ----

class UserRequestTest : public PolicyNodesTest {
 protected:
  void SetUp() override {
    PolicyNodesTest::SetUp();
    ASSERT_EQ(RootSystem().CreateObjectQuick(&manager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0),
              quindle::kOk);
    g_TaskManager = manager_;
    QuindleTestHooks()->SetMessageHandler(quindle::kMsgClassConnector, quindle::kMsgUserRequest, &Receive, this);
    QuindleTestHooks()->SetMessageHandler(quindle::kMsgClassConnector, quindle::kMsgRoamingState, &Roaming, this);
  }
  static tERROR Roaming(void* context, hOBJECT, tDWORD, tDWORD, hOBJECT, void* buffer, tDWORD* length) {
    auto& self = *static_cast<UserRequestTest*>(context);
    if (buffer == nullptr || length == nullptr || *length != sizeof(tDWORD)) return quindle::kErrUnexpected;
    *static_cast<tDWORD*>(buffer) = self.roaming_;
    return self.answer_;
  }
  void TearDown() override {
    QuindleTestHooks()->SetMessageHandler(quindle::kMsgClassConnector, quindle::kMsgUserRequest, nullptr, nullptr);
    QuindleTestHooks()->SetMessageHandler(quindle::kMsgClassConnector, quindle::kMsgRoamingState, nullptr, nullptr);
    g_TaskManager = nullptr;
    if (manager_ != nullptr) {
      EXPECT_EQ(QlSystemOf(manager_)->CloseObject(), quindle::kOk);
    }
    PolicyNodesTest::TearDown();
  }
  // The connector's side: what it was handed, and the answer the test set.
  static tERROR Receive(void* context, hOBJECT, tDWORD, tDWORD, hOBJECT text, void* buffer, tDWORD* length) {
    auto& self = *static_cast<UserRequestTest*>(context);
    ++self.received_;
    self.text_ = reinterpret_cast<const cWString*>(text)->ToStdString();
    self.buffer_ = buffer;
    self.serializable_ = length == quindle::SerializableLengthWord();
    return self.answer_;
  }
  cNodeValue Send(const cNodeValue& request, const char* text) {
    cNode* args[2] = {new TestNode(request), new TestNode(cNodeValue(text))};
    cNodeSendUserRequest node(args);
    cNodeValue result("before");
    node.Exec(result, &context_, true);
    return result;
  }

  hOBJECT manager_ = nullptr;
  tERROR answer_ = 1;
  tDWORD roaming_ = 0;
  int received_ = 0;
  std::u16string text_;
  void* buffer_ = reinterpret_cast<void*>(1);
  bool serializable_ = false;
};

TEST_F(UserRequestTest, SendsTheTextAndTheRequestOrANullBuffer) {
  cSerObj<cHash16> request;
  ASSERT_EQ(request.Create(), 0);
  cNodeValue object;
  object.SetObject(request.Get());
  const cNodeValue sent = Send(object, "unlock");
  EXPECT_EQ(sent.GetKind(), cNodeValue::kInteger);
  EXPECT_TRUE(sent.ToBool());
  EXPECT_EQ(text_, u"unlock");
  EXPECT_EQ(buffer_, request.Get());
  EXPECT_TRUE(serializable_);

  EXPECT_TRUE(Send(cNodeValue(), "no object").ToBool());
  EXPECT_EQ(buffer_, nullptr) << "sent without a request object all the same";
  EXPECT_EQ(received_, 2);
}

TEST_F(UserRequestTest, AnUnhandledRequestIsFalseAndTraced) {
  answer_ = 0;
  const cNodeValue sent = Send(cNodeValue(), "x");
  EXPECT_EQ(sent.GetKind(), cNodeValue::kInteger);
  EXPECT_FALSE(sent.ToBool());
  EXPECT_EQ(LinesAt(300), (std::vector<std::string>{
                              "product::ui::cNodeSendUserRequest::ExecNotification is sent but it's not handled, need "
                              "to check connector's state: 0"}));
  g_TaskManager = nullptr;
  answer_ = 1;
  EXPECT_FALSE(Send(cNodeValue(), "x").ToBool()) << "no task manager";
  EXPECT_EQ(received_, 1);
}

TEST_F(UserRequestTest, RoamingQueryUnlessTheProductStateSuppressesIt) {
  cSerObj<cProductState> state;
  ASSERT_EQ(state.Create(), 0);
  tgbgui::test::GuiStubDouble stub;
  stub.productState = state.Get();
  const tgbgui::test::ScopedGuiStub installed(stub);
  const auto ask = [this] {
    cNode* args[1] = {nullptr};
    cNodeNeedNotifyQV node(args);
    cNodeValue result("before");
    node.Exec(result, &context_, true);
    return result;
  };
  struct Case {
    const char* what;
    tDWORD suppression;
    tDWORD roaming;
    tERROR answer;
    int expected;  // -1: empty
  } const cases[] = {
      {"not roaming", 0, 0, 1, 1},
      {"roaming", 0, 7, 1, 0},
      {"suppressed", 1, 0, 1, -1},
      {"not handled", 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state->RoamingSuppression = c.suppression;
    roaming_ = c.roaming;
    answer_ = c.answer;
    const cNodeValue result = ask();
    if (c.expected < 0) {
      EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
    } else {
      EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
      EXPECT_EQ(result.ToBool(), c.expected == 1);
    }
  }
  EXPECT_EQ(LinesAt(600), (std::vector<std::string>{"product::ui::cNodeNeedNotifyQV::ExecFailed to query roaming state: 0"}));

  stub.productState = nullptr;
  answer_ = 1;
  EXPECT_EQ(ask().GetKind(), cNodeValue::kEmpty) << "no product state";
}

}  // namespace
}  // namespace product::ui

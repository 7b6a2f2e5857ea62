/*
 * Drives the emergency access dialog's sink through its named operators, against a scripted
 * service that records each call. The operators share one code string: generating fills it,
 * applying sends it to the service, and the file and clipboard operators store it and bring it
 * back. Each run leaves its result code in the value, which the tests compare along with the
 * recorded calls and the log lines. The GUI stub and the task manager are global, so a test that
 * swaps them has to put them back.
 */
#include <ui_common/dc_emergency_access.h>

#include <product/common/ser_obj.h>
#include <tgbgui/node_value.h>

#include <pal/heap.h>
#include <pal/user.h>

#include "dc_service_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr tERROR kRefused = static_cast<tERROR>(0x80000045u);
// The operators give this answer themselves when the GUI stub, the task manager or the clipboard
// text is lacking. kRefused, in contrast, is fed in through the service, so the two origins can be
// told apart.
constexpr tERROR kUnexpected = static_cast<tERROR>(0x8000004Bu);

// The sink is a member and the dialog only points to it, so TearDown detaches it before the
// members are destroyed.
class DcEmergencyAccessTest : public tgbgui::test::DcServiceFixture {
 protected:
  void SetUp() override {
    DcServiceFixture::SetUp();
    ASSERT_EQ(device_.Create(), quindle::kOk);
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n"));
    dialog_ = dynamic_cast<CDialogItem*>(ornwick::test::Build(gui_, "s"));
    ASSERT_NE(dialog_, nullptr);
    dialog_->SetSink(&sink_, false);
  }
  void TearDown() override {
    // The dialog is null when SetUp stopped at an assertion before building it, and TearDown runs
    // even then.
    if (dialog_ != nullptr) dialog_->SetSink(nullptr, false);
    // The clipboard belongs to the whole session, so text copied by one test would still be there
    // for the next.
    EmptyTheClipboard();
    DcServiceFixture::TearDown();
  }

  // The operator's value after one run (execute as given), starting from `start`.
  cNodeValue Run(const char* name, bool execute = true, cNodeValue start = cNodeValue()) {
    cNode* node = sink_.CreateOperator(name, nullptr, nullptr);
    EXPECT_NE(node, nullptr) << name;
    if (node == nullptr) return start;
    node->Exec(start, &context_, execute);
    node->Destroy();
    return start;
  }
  // Opening fails while another window holds the clipboard. The function then returns without
  // closing, since only a successful open may be paired with a close.
  static void EmptyTheClipboard() {
    if (!OpenClipboard(nullptr)) return;
    EmptyClipboard();
    CloseClipboard();
  }

  cSerObj<cDcDeviceInfo> device_;
  CDialogItem* dialog_ = nullptr;
  CDCEmergencyAccess sink_;
};

TEST_F(DcEmergencyAccessTest, GenerateAsksForTheDefaultUserAndTheHoursAndShowsTheCode) {
  // The array holds 12 bytes with a zero after the sixth. All 12 are handed to the service, and
  // the code must end at that first zero, giving "EAC:99".
  static const char kContent[] = "EAC:99\0rest";
  ASSERT_EQ(Service().SetAnswers(kContent, sizeof kContent, quindle::kOk, quindle::kOk), quindle::kOk);

  // Without a device the value stays as it was.
  EXPECT_STREQ(Run("gen_container", true, cNodeValue("before")).GetText(), "before");
  EXPECT_TRUE(Calls().empty());

  sink_.SetDevice(device_.Get());
  sink_.Hours() = 36;
  EXPECT_EQ(Run("gen_container").ToInt64(), 0);
  EXPECT_EQ(sink_.Code().ToStdString(), u"EAC:99");
  const std::vector<QlDeviceControlCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].device, device_.Get());
  // No user was set on the sink, so this is the name it uses by default.
  EXPECT_STREQ(calls[0].userName, ".DEFAULT");
  EXPECT_EQ(calls[0].number, 36u);
  EXPECT_EQ(StubLines(500),
            std::vector<std::string>{"gui\tGUI::Create Emergency Access Container DEVICE_CONTROL: " + CodeText(0)});

  // Only evaluated: nothing runs and the value is cleared.
  EXPECT_EQ(Run("gen_container", false, cNodeValue("x")).GetKind(), cNodeValue().GetKind());
  EXPECT_EQ(Calls().size(), 1u);
}

// Each case takes away one thing the operators depend on. Only the missing service is logged;
// without the stub or the task manager the operators answer kUnexpected and write no line.
TEST_F(DcEmergencyAccessTest, WithoutTheServiceGenerateAndApplyAnswerWhy) {
  const tERROR missing = static_cast<tERROR>(0x800000C5u);
  struct Case {
    const char* what;
    bool withStub;
    bool withManager;
    tERROR expected;
    std::vector<std::string> lines200;
  };
  const std::vector<Case> cases = {
      {"no service", true, true, missing, {"gui\tGUI::Can't get DEVICE_CONTROL service: " + CodeText(missing)}},
      {"no GUI stub", false, true, kUnexpected, {}},
      {"no task manager", true, false, kUnexpected, {}},
  };
  sink_.SetDevice(device_.Get());
  for (const Case& c : cases) {
    for (const char* name : {"gen_container", "apply_container"}) {
      SCOPED_TRACE(std::string(c.what) + " " + name);
      // Clears the lines logged by the previous pass, since the comparison below expects exactly
      // this pass's lines.
      QuindleTestHooks()->Reset();
      tgbgui::test::GuiStubDouble stub;
      stub.gui = manager_;
      stub.serviceResults["DeviceControlService"] = missing;
      plugin::InstallGuiStub(c.withStub ? &stub : nullptr);
      g_TaskManager = c.withManager ? manager_ : nullptr;
      EXPECT_EQ(Run(name).ToInt64(), c.expected);
      EXPECT_EQ(StubLines(200), c.lines200);
    }
  }
  EXPECT_TRUE(Calls().empty());
  // The stub installed last was local to the loop and no longer exists, and the last case left the
  // task manager null. Both must be restored before TearDown runs.
  plugin::InstallGuiStub(&stub_);
  g_TaskManager = manager_;
}

// Applying takes two calls: operation 2 decodes the code into a rule, then operation 1 applies it.
// Here decoding succeeds and applying is refused, so the decoded rule must stay available next to
// the error.
TEST_F(DcEmergencyAccessTest, ApplyStoresTheDecodedRuleAndTheApplyResult) {
  ASSERT_EQ(Service().SetAnswers(nullptr, 0, quindle::kOk, kRefused), quindle::kOk);
  Service().SetFill(
      [](tDWORD operation, cSerializable* out, void*) -> tERROR {
        // Only the decoding call passes an emergency rule as out, so the cast below is valid for
        // operation 2 alone.
        if (operation != 2) return quindle::kOk;
        auto* rule = static_cast<cDcEmergencyAccessRule*>(out);
        rule->DeviceName = "Camera";
        rule->EmergencyData[0] = 7;
        return quindle::kOk;
      },
      nullptr);
  sink_.Code() = "EAC:42";
  EXPECT_EQ(Run("apply_container").ToInt64(), kRefused);
  EXPECT_EQ(sink_.AccessError(), kRefused);
  EXPECT_EQ(sink_.AccessDevice().DeviceName.ToStdString(), u"Camera");
  EXPECT_EQ(sink_.AccessDevice().EmergencyData[0], 7);
  const std::vector<QlDeviceControlCall> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].operation, 2u);
  EXPECT_EQ(calls[1].operation, 1u);
  // The content is compared by its recorded size: six bytes for "EAC:42", with no terminating zero
  // counted.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(calls[1].content), calls[1].contentSize), "EAC:42");
  EXPECT_EQ(StubLines(500), std::vector<std::string>{"gui\tGUI::Apply Emergency Access Container: " + CodeText(kRefused)});
  Service().SetFill(nullptr, nullptr);
}

TEST_F(DcEmergencyAccessTest, SavingAndLoadingAFileRestoresTheCode) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "dc_emergency_access_test.key";
  // Clears a file left by an interrupted run; removing a file that does not exist is no error.
  std::filesystem::remove(file);
  sink_.FileName() = file.string().c_str();
  // The letter outside ASCII shows that the text survives being written to the file and read back.
  sink_.Code() = u"EAC:Zürich-17";
  EXPECT_EQ(Run("save_container").ToInt64(), 0);
  // Overwrites the code so that only a working load can bring the saved one back.
  sink_.Code() = "other";
  EXPECT_EQ(Run("load_container").ToInt64(), 0);
  EXPECT_EQ(sink_.Code().ToStdString(), u"EAC:Zürich-17");
  std::filesystem::remove(file);

  // A missing file leaves the code; without the task manager nothing is read or written.
  EXPECT_LT(Run("load_container").ToInt64(), 0);
  EXPECT_EQ(sink_.Code().ToStdString(), u"EAC:Zürich-17");
  g_TaskManager = nullptr;
  EXPECT_EQ(Run("save_container").ToInt64(), kUnexpected);
  EXPECT_EQ(Run("load_container").ToInt64(), kUnexpected);
  // The file was removed above, so its absence shows that the refused save stopped before creating
  // it.
  EXPECT_FALSE(std::filesystem::exists(file));
  g_TaskManager = manager_;
}

TEST_F(DcEmergencyAccessTest, CopyAndPasteGoThroughTheClipboard) {
  sink_.Code() = "EAC:5";
  EXPECT_EQ(Run("copy_container").ToInt64(), 0);
  sink_.Code() = "changed";
  EXPECT_EQ(Run("past_container").ToInt64(), 0);
  EXPECT_EQ(sink_.Code().ToStdString(), u"EAC:5");

  // An empty code cannot be copied: its empty block cannot be locked.
  QuindleTestHooks()->Reset();
  sink_.Code().Clear();
  EXPECT_EQ(Run("copy_container").ToInt64(), kUnexpected);
  EXPECT_EQ(StubLines(500), (std::vector<std::string>{"gui\tGUI::try to copy container",
                                                      "gui\tGUI::Copy container don't manage buffer",
                                                      "gui\tGUI::Copy Container result: " + CodeText(kUnexpected)}));

  // Without text on the clipboard pasting empties the code.
  EmptyTheClipboard();
  sink_.Code() = "kept?";
  QuindleTestHooks()->Reset();
  EXPECT_EQ(Run("past_container").ToInt64(), kUnexpected);
  // A failed paste loses the old code, unlike a failed load, which keeps it.
  EXPECT_TRUE(sink_.Code().IsEmpty());
  EXPECT_EQ(StubLines(500), (std::vector<std::string>{"gui\tGUI::try past container",
                                                      "gui\tGUI::Past container don't get clipboard data",
                                                      "gui\tGUI::Past Container result: " + CodeText(kUnexpected)}));
}

// Every instantiation has the same signature, so the table below can keep one plain function
// pointer per node type.
template <class Node>
bool IsA(cNode* node) {
  return dynamic_cast<Node*>(node) != nullptr;
}

TEST_F(DcEmergencyAccessTest, EachOperatorNameGivesItsOwnNodeType) {
  struct Case {
    const char* name;
    bool (*isOfType)(cNode*);
  };
  const Case cases[] = {
      {"gen_container", &IsA<CDCEmergencyAccess::cNodeDcGenerateContainer>},
      {"apply_container", &IsA<CDCEmergencyAccess::cNodeDcApplyContainer>},
      {"save_container", &IsA<CDCEmergencyAccess::cNodeDcSaveContainer>},
      {"load_container", &IsA<CDCEmergencyAccess::cNodeDcLoadContainer>},
      {"copy_container", &IsA<CDCEmergencyAccess::cNodeDcCopyContainer>},
      {"past_container", &IsA<CDCEmergencyAccess::cNodeDcPastContainer>},
  };
  for (const Case& c : cases) {
    cNode* node = sink_.CreateOperator(c.name, nullptr, nullptr);
    ASSERT_NE(node, nullptr) << c.name;
    EXPECT_TRUE(c.isOfType(node)) << c.name;
    node->Destroy();
  }
}

// Other case, a trailing space, an empty name and a null pointer all yield no operator instead of
// a near match.
TEST_F(DcEmergencyAccessTest, OperatorsAndVariablesAreMatchedExactly) {
  for (const char* name : {"GEN_CONTAINER", "gen_container ", "", "create"}) {
    EXPECT_EQ(sink_.CreateOperator(name, nullptr, nullptr), nullptr) << name;
  }
  EXPECT_EQ(sink_.CreateOperator(nullptr, nullptr, nullptr), nullptr);
  struct Case {
    const char* name;
    const void* address;
    tDWORD typeId;
  };
  // Comparing addresses shows that each binding reaches the sink's own field, so an edit in the
  // dialog changes what the operators use.
  const Case cases[] = {
      {"HoursCount", &sink_.Hours(), 4},
      {"KeyValue", &sink_.Code(), 0x38},
      {"FileName", &sink_.FileName(), 0x38},
      {"AccessDevice", &sink_.AccessDevice(), cDcEmergencyAccessRule::kSerId},
  };
  for (const Case& c : cases) {
    auto* binding = static_cast<CItemBinding*>(sink_.GetBinding(c.name, 0, 0));
    ASSERT_NE(binding, nullptr) << c.name;
    EXPECT_EQ(binding->address, c.address) << c.name;
    EXPECT_EQ(binding->typeId, c.typeId) << c.name;
  }
  EXPECT_NE(sink_.GetBinding("AccessError", 0, 0), nullptr);
  EXPECT_EQ(sink_.GetBinding("hourscount", 0, 0), nullptr);
  // Nothing has set the hours in this test, so this is the initial value.
  EXPECT_EQ(sink_.Hours(), 24u);
}

TEST_F(DcEmergencyAccessTest, TheDeviceComesFromTheOpenerAndTheFileNameFromTheItem) {
  ornwick::test::SetPropertyValue(dialog_, "FileName", cNodeValue("C:\\keys\\a.key"));
  sink_.OnCreate();
  EXPECT_EQ(sink_.FileName().ToStdString(), u"C:\\keys\\a.key");
  // OnCreate takes the file name from the item's property, but the device is picked up only by
  // OnInit, once data has been bound to the dialog.
  EXPECT_EQ(sink_.Device(), nullptr);
  dialog_->BindData(device_.Get(), 0, 0);
  sink_.OnInit();
  EXPECT_EQ(sink_.Device(), device_.Get());
  // Unbinds the device so that the dialog no longer refers to it during teardown.
  dialog_->BindData(nullptr, 0, 0);
}

}  // namespace

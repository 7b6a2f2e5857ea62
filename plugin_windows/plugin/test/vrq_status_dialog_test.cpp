// The integrity-monitor status dialog's reset: the console's GUI call, its answer as the script's
// truth, and the trace of the call's code.
#include <plugin/vrq_status_dialog.h>

#include <plugin/gui_stub.h>

#include <mostrel/console_objects.h>

#include "plugin_services_fixture.h"
#include "root_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace product::ui {
namespace {

constexpr const char16_t kCall[] = u"ResetIntegrityMonitorVrqReasonsGuiCall";

// The fixture owns both ends of the call under test: the GUI stub that the plug-in reaches through
// g_GuiStub, and the in-memory call list. The two are not joined in SetUp, so a test that wants an
// answer must pass calls_ to stub_ itself.
class VrqStatusDialogTest : public tgbgui::test::PluginServicesFixture<product::test::RootFixture> {
 protected:
  void SetUp() override {
    PluginServicesFixture::SetUp();
    g_GuiStub = &stub_;
    mostrel::CreateMemoryGuiCalls(calls_.put());
  }
  // The global is cleared before the base teardown and before stub_ is destroyed, so it cannot
  // dangle into the next test.
  void TearDown() override {
    g_GuiStub = nullptr;
    PluginServicesFixture::TearDown();
  }

  // Runs the operator once through create, Exec and Destroy. If creation fails, the expectation is
  // recorded and a default value comes back instead of a null dereference.
  cNodeValue Reset() {
    VrqStatusDialog dialog;
    cNode* node = dialog.CreateOperator("reset_integrity_monitor_vrq_reasons", nullptr, nullptr);
    EXPECT_NE(node, nullptr);
    cNodeValue result;
    if (node != nullptr) {
      node->Exec(result, nullptr, true);
      node->Destroy();
    }
    return result;
  }

  cGuiStub stub_;
  uvo::iface_ptr_t<mostrel::MemoryGuiCalls> calls_;
};

TEST_F(VrqStatusDialogTest, WithoutGuiCallsTheResetIsFalse) {
  const cNodeValue result = Reset();
  EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
  EXPECT_FALSE(result.ToBool());
  EXPECT_TRUE(calls_->GetCalls().empty());
}

TEST_F(VrqStatusDialogTest, TheCallsCodeDecidesAndIsTraced) {
  stub_.SetGuiCalls(calls_.get());
  struct Case {
    std::int32_t code;
    bool answer;
  };
  // Only zero counts as success: a positive code such as 5 is false just like a negative one.
  for (const Case& c : {Case{0, true}, Case{5, false}, Case{-2147483647, false}}) {
    SCOPED_TRACE(c.code);
    calls_->SetAnswer(kCall, c.code, nullptr);
    // Each pass compares the whole trace, so lines from the previous pass must go first.
    tracer_.Clear();
    EXPECT_EQ(Reset().ToBool(), c.answer);
    const std::vector<std::string> expected = {
        "product::ui::ResetIntegrityMonitorVrqReasons::Exec",
        "product::ui::ResetIntegrityMonitorVrqReasons::ExeccallResult = " + std::to_string(c.code)};
    EXPECT_EQ(LinesAt(700), expected);
  }
  // The call list is not cleared in the loop, so it holds one record for each of the three codes.
  const std::vector<mostrel::GuiCallRecord> expected(3, mostrel::GuiCallRecord{kCall, false, 15000});
  EXPECT_EQ(calls_->GetCalls(), expected);
}

TEST_F(VrqStatusDialogTest, OtherOperatorNamesMakeNothing) {
  VrqStatusDialog dialog;
  // The first name is the real one without its ending, so a prefix match is not enough.
  for (const char* name : {"reset_integrity_monitor_vrq", "update_integrity_monitor_events", ""}) {
    EXPECT_EQ(dialog.CreateOperator(name, nullptr, nullptr), nullptr) << name;
  }
}

}  // namespace
}  // namespace product::ui

// The administration UI over the GUI stub: its fixed answers, the stub settings' copy, the field
// mask of the HIPS settings class, the GUI variables and the calling thread's GUI root.
#include <plugin/admin_ui.h>
#include <plugin/core_settings.h>
#include <plugin/gui_stub.h>
#include <plugin/plugin_module.h>

#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include <product/common/script_node_records.h>
#include <product/common/service_task_settings.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using quindle::kOk;

// A class derived from the HIPS task settings with a mask of its own.
#define DerivedHips_FIELDS(F) F(Mask, Extra, , )
PRODUCT_SETTINGS_CLASS(DerivedHips, 0x22d1ff, cHipsTaskSettings)
};
PRODUCT_DESCRIBE_SETTINGS_CLASS(DerivedHips, product_catalogue_NoPart)

class AdminUiTest : public product::test::SettingsRowsTest {
 protected:
  void SetUp() override {
    SettingsRowsTest::SetUp();
    ASSERT_EQ(product::RegisterDescriptors(*g_QuindleRoot, plugin::g_CoreSettings), kOk);
    ASSERT_EQ(g_QuindleRoot->RegisterDescriptor(&DerivedHips::Descriptor()), kOk);
    ASSERT_EQ(root_->CreateObjectQuick(&taskManager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0), kOk);
    g_TaskManager = taskManager_;
    blocksAtStart_ = LiveBlocks();
    stub_ = std::make_unique<cGuiStub>();
    g_GuiStub = stub_.get();
  }
  void TearDown() override {
    g_GuiStub = nullptr;
    stub_.reset();
    g_TaskManager = nullptr;
    QlSystemOf(taskManager_)->CloseObject();
    SettingsRowsTest::TearDown();
  }

  static cProductState* NewState(tDWORD suppression) {
    auto* state = static_cast<cProductState*>(Created(cProductState::kSerId));
    state->RoamingSuppression = suppression;
    return state;
  }

  product::ui::AdminUi ui_;
  hOBJECT taskManager_ = nullptr;
  std::unique_ptr<cGuiStub> stub_;
};

TEST_F(AdminUiTest, FixedAnswersWhateverTheState) {
  for (const bool withStub : {true, false}) {
    SCOPED_TRACE(withStub ? "with a stub" : "without");
    g_GuiStub = withStub ? stub_.get() : nullptr;
    EXPECT_EQ(ui_.GetUiKind(), 1u);
    EXPECT_EQ(ui_.GetUserName(), ".DEFAULT");
    EXPECT_TRUE(ui_.HandleRequest(10, 0, 0, 0, 0));
    EXPECT_EQ(ui_.GetTaskManager(), taskManager_);
  }
}

TEST_F(AdminUiTest, CurrentValueIsTheStubsFieldAndZeroWithoutAStub) {
  EXPECT_EQ(ui_.GetCurrentValue(), 0u);
  stub_->SetCurrentValue(0x2A);
  EXPECT_EQ(ui_.GetCurrentValue(), 0x2Au);
  g_GuiStub = nullptr;
  EXPECT_EQ(ui_.GetCurrentValue(), 0u);
}

TEST_F(AdminUiTest, GetStubSettingsCopiesTheStubsObject) {
  cSerObj<cSerializable> holder;
  // The stub holds none: the holder is emptied.
  ASSERT_EQ(holder.Create(cProductState::kSerId), kOk);
  EXPECT_EQ(ui_.GetStubSettings(holder), kOk);
  EXPECT_TRUE(holder.IsEmpty());

  stub_->HoldSettings(NewState(5));
  // Into an empty holder, as a copy of its own.
  EXPECT_EQ(ui_.GetStubSettings(holder), kOk);
  ASSERT_FALSE(holder.IsEmpty());
  EXPECT_NE(holder.Get(), stub_->StubSettings());
  EXPECT_TRUE(Equal(*holder, *stub_->StubSettings()));
  // Into the object a holder has.
  const cSerializable* const kept = holder.Get();
  static_cast<cProductState*>(stub_->StubSettings())->RoamingSuppression = 6;
  EXPECT_EQ(ui_.GetStubSettings(holder), kOk);
  EXPECT_EQ(holder.Get(), kept);
  EXPECT_EQ(static_cast<const cProductState*>(kept)->RoamingSuppression, 6u);

  g_GuiStub = nullptr;
  EXPECT_EQ(ui_.GetStubSettings(holder), kOk);
  EXPECT_TRUE(holder.IsEmpty());
}

TEST_F(AdminUiTest, SetAllFieldMaskBitsSetsTheMaskTheHipsClassAdds) {
  const cFieldMask none{};
  cFieldMask all;
  for (tDWORD& word : all.words) word = 0xFFFFFFFFu;

  cHipsTaskSettings hips;
  EXPECT_TRUE(ui_.SetAllFieldMaskBits(&hips));
  EXPECT_EQ(hips.HipsMandatoryFields, all);
  EXPECT_EQ(hips.LockedFields, none);
  EXPECT_EQ(hips.MandatoriedFields, none);
  EXPECT_EQ(hips.HipsPolicy.MandatoriedFields, none);
  EXPECT_EQ(hips.TaskFlags, 1u);

  // A class based on it: that class's mask only.
  DerivedHips derived;
  EXPECT_TRUE(ui_.SetAllFieldMaskBits(&derived));
  EXPECT_EQ(derived.HipsMandatoryFields, all);
  EXPECT_EQ(derived.Extra, none);

  // Another class, or none.
  cPolicySettings policy;
  EXPECT_FALSE(ui_.SetAllFieldMaskBits(&policy));
  EXPECT_EQ(policy.LockedFields, none);
  EXPECT_EQ(policy.MandatoriedFields, none);
  EXPECT_FALSE(ui_.SetAllFieldMaskBits(nullptr));
}

TEST_F(AdminUiTest, GuiVariablesAndGlobalsAreCopiedInAndOut) {
  cGuiVariables variables;
  variables.Field3 = 42;
  variables.Field2 = cWString(u"C:\\browsed");
  EXPECT_EQ(&ui_.SetGuiVariables(variables), &stub_->GuiVariables());
  EXPECT_EQ(stub_->GuiVariables().Field3, 42u);

  cGuiVariables out;
  EXPECT_EQ(&ui_.GetGuiVariables(out), &out);
  EXPECT_EQ(out.Field3, 42u);
  EXPECT_TRUE(out.Field2.Equals(u"C:\\browsed"));
  // A copy: the stub's stays as it was.
  out.Field3 = 1;
  EXPECT_EQ(stub_->GuiVariables().Field3, 42u);

  stub_->GuiGlobals().Field4 = 0x1234;
  cGuiGlobals globals;
  EXPECT_EQ(ui_.GetGuiGlobals(globals).Field4, 0x1234u);
}

TEST_F(AdminUiTest, ServicesAndTheGuiObjectComeFromTheStub) {
  QuindleTestHooks()->SetService("ReportDB", taskManager_, 0);
  stub_->ObjectInitDone();
  EXPECT_NE(ui_.GetGuiObject(), nullptr);
  EXPECT_EQ(ui_.GetGuiObject(), stub_->GuiObject());
  EXPECT_EQ(ui_.GetReportDbService(), taskManager_);
  EXPECT_EQ(ui_.GetReportDbService(), taskManager_);
  EXPECT_EQ(QuindleTestHooks()->ServiceReferences("ReportDB"), 1u) << "loaded once";
  EXPECT_EQ(ui_.GetAvService(), nullptr);
  EXPECT_EQ(ui_.GetProductServices(), nullptr);
}

TEST_F(AdminUiTest, TheThreadsRootCountsOnlyForARecordOfTheThread) {
  const DWORD slot = TlsAlloc();
  const DWORD savedIndex = g_GuiRootTlsIndex;
  g_GuiRootTlsIndex = slot;
  int item = 0;
  auto* const stale = reinterpret_cast<CRootItem*>(&item);
  // A slot left from an earlier load, which another thread's record of this load holds.
  TlsSetValue(slot, stale);
  GuiRootContext other;
  other.rootItem = stale;
  other.threadId = GetCurrentThreadId() + 1;
  stub_->ThreadContexts().push_back(&other);

  CRootItem* const made = ui_.GetGuiRoot();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, stale);
  EXPECT_EQ(ui_.GetGuiRoot(), made);
  g_GuiStub = nullptr;
  EXPECT_EQ(ui_.GetGuiRoot(), nullptr);

  // The other record is the test's, its item not the base GUI's; the made root goes with the stub.
  other.rootItem = nullptr;
  std::erase(stub_->ThreadContexts(), &other);
  g_GuiRootTlsIndex = savedIndex;
  TlsFree(slot);
}

}  // namespace

// The GUI roots of console threads and of localization over the loaded runtime and the base GUI:
// one root a thread, one localization root, what each root is made with, and refused roots.
#include <plugin/core_settings.h>
#include <plugin/gui_controller.h>
#include <plugin/gui_roots.h>
#include <plugin/gui_stub.h>
#include <plugin/plugin_module.h>
#include <plugin/root_sink_adm.h>

#include <ornwick/test_api.h>
#include <product/common/gui_records.h>
#include <tgbgui/error_message_box.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

namespace {

using quindle::kOk;

const std::u16string kThreadRootName = u"DRUMO_ap_plugin_gui_root";
const std::u16string kLocalizationRootName = u"DRUMO_ap_plugin_loc_root";

class GuiRootsTest : public product::test::SettingsRowsTest {
 protected:
  void SetUp() override {
    SettingsRowsTest::SetUp();
    ASSERT_EQ(product::RegisterDescriptors(*g_QuindleRoot, plugin::g_CoreSettings), kOk);
    if (g_GuiRootTlsIndex == TLS_OUT_OF_INDEXES) g_GuiRootTlsIndex = TlsAlloc();
    TlsSetValue(g_GuiRootTlsIndex, nullptr);
    CGUIRootRegistry::Create();
    ornwick::test::SetRootAnswers({});
    ornwick::test::ClearBaseGuiCalls();
    ornwick::test::ClearItemCalls();
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    Uninstall();
    CGUIRootRegistry::Destroy();
    ornwick::test::SetRootAnswers({});
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    TlsSetValue(g_GuiRootTlsIndex, nullptr);
    SettingsRowsTest::TearDown();
  }

  void Install() {
    stub_ = std::make_unique<cGuiStub>();
    g_GuiStub = stub_.get();
  }
  void Uninstall() {
    g_GuiStub = nullptr;
    stub_.reset();
  }

  static std::vector<ornwick::test::BaseGuiCall> CallsOf(const std::string& op) {
    std::vector<ornwick::test::BaseGuiCall> calls;
    for (const auto& call : ornwick::test::BaseGuiCalls()) {
      if (call.op == op) calls.push_back(call);
    }
    return calls;
  }
  // The checks asked of a root item, as "op(argument)".
  static std::vector<std::string> ChecksOf(const CRootItem* item) {
    std::vector<std::string> checks;
    for (const auto& call : ornwick::test::ItemCalls()) {
      if (call.item == item && call.op.rfind("check", 0) == 0) {
        checks.push_back(call.op + "(" + std::to_string(call.first) + ")");
      }
    }
    return checks;
  }
  // The unnamed root the automation server lists, its lookup lock dropped.
  static CRootItem* ListedRoot() {
    CRootItem* const listed = CGUIRootRegistry::Find(u"");
    if (listed != nullptr) listed->Unlock();
    return listed;
  }

  std::unique_ptr<cGuiStub> stub_;
};

TEST_F(GuiRootsTest, WithoutAStubThereIsNoRoot) {
  EXPECT_EQ(GetGuiRoot(), nullptr);
  EXPECT_EQ(CreateLocalizationRoot(), nullptr);
  EXPECT_TRUE(ornwick::test::BaseGuiCalls().empty());
}

TEST_F(GuiRootsTest, EachThreadHasOneRootAndOnlyTheFirstIsListed) {
  ornwick::test::SetRootAnswers({.globalsValue = 0x5a5au});
  Install();
  CRootItem* const first = GetGuiRoot();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetGuiRoot(), first);
  CRootItem* other = nullptr;
  std::thread([&] { other = GetGuiRoot(); }).join();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  // The scripted GUI reaches the thread's root through the installed stub.
  plugin::InstallGuiStub(stub_.get());
  EXPECT_EQ(plugin::GuiStubGuiRoot(), first);
  plugin::InstallGuiStub(nullptr);
  EXPECT_EQ(ListedRoot(), first);

  const auto created = CallsOf("create");
  ASSERT_EQ(created.size(), 2u);
  for (const auto& call : created) {
    EXPECT_EQ(call.rootName, kThreadRootName);
    EXPECT_EQ(call.flags, 3u);
    EXPECT_NE(dynamic_cast<CRootSinkAdm*>(call.sink), nullptr);
  }
  // One session per root, started under the console thread's empty name.
  const auto started = CallsOf("init");
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].name, "");
  for (CRootItem* item : {first, other}) {
    EXPECT_EQ(item->m_nFlags, 3u | kPluginRootFlag);
    EXPECT_EQ(ChecksOf(item), (std::vector<std::string>{"checkCreated(0)", "checkPrepared(1)"}));
    EXPECT_EQ(static_cast<CRootSinkAdm*>(item->m_pSink)->Field4, 0x5a5au);
  }
}

TEST_F(GuiRootsTest, TheLocalizationRootIsMadeOnceWithOneCheck) {
  ornwick::test::SetRootAnswers({.globalsValue = 7});
  Install();
  CRootItem* const root = CreateLocalizationRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(CreateLocalizationRoot(), root);
  const auto created = CallsOf("create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].rootName, kLocalizationRootName);
  EXPECT_EQ(created[0].flags, 0u);
  EXPECT_EQ(CallsOf("init").at(0).name, cGuiStub::kControllerName);
  EXPECT_EQ(root->m_nFlags, kPluginRootFlag);
  EXPECT_EQ(ChecksOf(root), std::vector<std::string>{"checkCreated(0)"});
  EXPECT_EQ(static_cast<CRootSinkAdm*>(root->m_pSink)->Field4, 7u);
  // Not a console thread's root.
  EXPECT_EQ(ListedRoot(), nullptr);
  EXPECT_NE(GetGuiRoot(), root);
}

TEST_F(GuiRootsTest, ARefusedRootGivesNothingAndEndsItsSession) {
  struct Case {
    const char* name;
    ornwick::test::RootAnswers answers;
    bool localization;
    bool made;
    // A thread's record goes with its refused root; the localization record stays, its session
    // ended only when a made item is refused.
    bool sessionEnded;
  };
  const Case cases[] = {
      {"no item", {.create = false}, false, false, true},
      {"no item for localization", {.create = false}, true, false, false},
      {"first check", {.checkCreated = false}, false, false, true},
      {"first check for localization", {.checkCreated = false}, true, false, true},
      {"second check", {.checkPrepared = false}, false, false, true},
      {"second check is not asked for localization", {.checkPrepared = false}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ornwick::test::ClearBaseGuiCalls();
    ornwick::test::SetRootAnswers(c.answers);
    Install();
    CRootItem* const root = c.localization ? CreateLocalizationRoot() : GetGuiRoot();
    EXPECT_EQ(root != nullptr, c.made);
    if (!c.made) {
      EXPECT_EQ(CallsOf("unload").size(), c.sessionEnded ? 1u : 0u);
      EXPECT_EQ(ornwick::test::LiveItems(), 0u);
      EXPECT_EQ(ListedRoot(), nullptr);
      EXPECT_TRUE(stub_->ThreadContexts().empty());
      EXPECT_EQ(TlsGetValue(g_GuiRootTlsIndex), nullptr);
      // Asked again, the base GUI is tried again.
      ornwick::test::SetRootAnswers({});
      EXPECT_NE(c.localization ? CreateLocalizationRoot() : GetGuiRoot(), nullptr);
    }
    Uninstall();
    TlsSetValue(g_GuiRootTlsIndex, nullptr);
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
  }
}

TEST_F(GuiRootsTest, TheStubTakesItsRootsOffTheListAndALaterLoadMakesNewOnes) {
  Install();
  ASSERT_NE(GetGuiRoot(), nullptr);
  ASSERT_NE(ListedRoot(), nullptr);
  Uninstall();
  // The listing held the item until the stub took it off.
  EXPECT_EQ(ListedRoot(), nullptr);
  EXPECT_EQ(ornwick::test::LiveItems(), 0u);

  // The slot still holds the item of the stub before.
  ASSERT_NE(TlsGetValue(g_GuiRootTlsIndex), nullptr);
  ornwick::test::ClearBaseGuiCalls();
  Install();
  CRootItem* const renewed = GetGuiRoot();
  ASSERT_NE(renewed, nullptr);
  EXPECT_EQ(CallsOf("create").size(), 1u);
  EXPECT_EQ(ListedRoot(), renewed);
  ASSERT_EQ(stub_->ThreadContexts().size(), 1u);
  EXPECT_EQ(stub_->ThreadContexts()[0]->rootItem, renewed);
}

// A thread that shows an error before it had a root gets its own root for the message box.
TEST_F(GuiRootsTest, AnErrorShownOnAThreadWithoutARootMakesItsRoot) {
  Install();
  plugin::InstallGuiStub(stub_.get());
  ornwick::test::ClearMessageBoxCalls();
  CRootItem* made = nullptr;
  std::thread([&] {
    cGuiErrorInfo info(0);
    ShowErrorMessageBox(nullptr, info, "SettingsOperationError", 0);
    made = static_cast<CRootItem*>(TlsGetValue(g_GuiRootTlsIndex));
  }).join();
  plugin::InstallGuiStub(nullptr);
  ASSERT_NE(made, nullptr);
  const auto calls = ornwick::test::MessageBoxCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].root, made);
  EXPECT_EQ(calls[0].thread, made->m_nThreadId);
  ornwick::test::ClearMessageBoxCalls();
}

}  // namespace

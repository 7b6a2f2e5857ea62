// The exports: interface names, the pairing of InitPlugin and DeinitPlugin, the tracer pointer and
// RootTrace before a load.

#include "loader_test_support.h"

#include <gui_runtime/root_trace.h>
#include <plugin/csifacesimpl.h>
#include <plugin/quindleloader.h>

#include <tgbgui/modal_runs.h>

#include <mostrel/library_log.h>
#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include <component/uvo/tracer/tracer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <thread>

namespace {

using plugin::test::Hooks;
using plugin::test::LoaderFolder;
using plugin::test::PluginModuleIn;
using plugin::test::RootTraceLines;

TEST(QueryPluginInterface, AnswersTheNamesOfItsClassesExactly) {
  struct Case {
    const char* name;
    bool answered;
  } const cases[] = {
      {"QNPlugin::IPropGrouping", true},
      {"QNPlugin::INHTaskpadLinkGrouping", true},
      {"QNPlugin::ICompatibilityInfo", true},
      {"QNPlugin::IContextMenuExtender", true},
      {"QNPlugin::IDefaultsProvider", true},
      {"QNPlugin::IDefaultsProvider2", true},
      {"QNPlugin::IFirstTimeProductSetup", true},
      // Other letter case, extra characters, nothing.
      {"QNPlugin::IPropgrouping", false},
      {"QNPlugin::IPropGrouping2", false},
      {"", false},
  };
  int sentinel = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = &sentinel;
    EXPECT_EQ(QueryPluginInterface(c.name, &out), c.answered ? 1 : 0);
    EXPECT_EQ(out != nullptr, c.answered);
    if (out != nullptr) {
      EXPECT_EQ(static_cast<QNSTD::QNBaseQI*>(out)->Release(), 0u);
    }
  }
  EXPECT_EQ(QueryPluginInterface("QNPlugin::IPropGrouping", nullptr), 0);
  void* out = &sentinel;
  EXPECT_EQ(QueryPluginInterface(nullptr, &out), 0);
  EXPECT_EQ(out, nullptr);
}

class InitPluginTest : public plugin::test::LoaderFixture {
 protected:
  void TearDown() override {
    // Whatever a failing case left: the pair of the library's counter back to 0, nothing loaded.
    while (g_PluginInitCount.load() > 0) DeinitPlugin();
    LoaderFixture::TearDown();
  }

  static bool Loaded() { return g_QuindleRoot != nullptr; }

  PluginModuleIn plugin_{LoaderFolder("complete")};
};

TEST_F(InitPluginTest, SecondDeinitOfTwoInitsUnloads) {
  EXPECT_EQ(GetTracer(), nullptr);
  EXPECT_EQ(RootTrace(g_QuindleRoot, 300, "ADM\tbefore"), static_cast<tERROR>(0x80000040u));
  EXPECT_EQ(RootTraceLines(), std::vector<std::string>{});

  const mostrel::StartupState before = mostrel::GetStartupState();
  EXPECT_EQ(InitPlugin(), 0);
  EXPECT_EQ(InitPlugin(), 0);
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(GetTracer(), TheQuindleLoader().Tracer());
  EXPECT_NE(GetTracer(), nullptr);
  DeinitPlugin();
  EXPECT_TRUE(Loaded());
  DeinitPlugin();
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(GetTracer(), nullptr);
  // The management server's libraries are started and stopped on every call.
  const mostrel::StartupState after = mostrel::GetStartupState();
  EXPECT_EQ(after.std_count, before.std_count);
  EXPECT_EQ(after.par_count, before.par_count);
}

// A console call still under way (an automation call whose member runs a dialog) in which the
// console deinitialises: the whole teardown, the runtime's part with the unload, waits until that
// call has returned, whichever of the GUI's guards is the outermost one.
TEST_F(InitPluginTest, ADeinitialisationInsideARunTearsDownAsOneWhenTheConsolesCallReturns) {
  ASSERT_EQ(InitPlugin(), 0);
  mostrel::ClearStartupCalls();
  {
    const tgbgui::ConsoleBoundary automationCall;
    {
      const tgbgui::ModalRunGuard listEdit;
      {
        const tgbgui::ModalRunGuard dialog;
        DeinitPlugin();
      }
    }
    EXPECT_TRUE(Loaded());
    EXPECT_NE(GetTracer(), nullptr);
    EXPECT_EQ(mostrel::GetStartupState().calls, std::vector<std::string>{});
  }
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(mostrel::GetStartupState().calls,
            (std::vector<std::string>{"QNPAR_Deinitialize", "QNSTD_Deinitialize"}));
}

// The console's interface set whose first question is answered inside a modal run (as a dialog the
// plug-in shows meanwhile would run), in which the console deinitialises; it refuses every name.
class DeinitialisingInterfaceSet final : public QNPlugin::IQNInterfaceSet {
 public:
  std::int32_t GetInterface(const char16_t*, void*) override {
    if (!asked_) {
      asked_ = true;
      const tgbgui::ModalRunGuard run;
      DeinitPlugin();
      loadedAfterDeinit_ = g_QuindleRoot != nullptr;
    }
    return 0;
  }
  bool Asked() const { return asked_; }
  bool LoadedAfterDeinit() const { return loadedAfterDeinit_; }

 private:
  bool asked_ = false;
  bool loadedAfterDeinit_ = false;
};

// Every operation the console calls is its entry: a deinitialisation inside a run that one of them
// opened waits for it, and is done when it returns, whichever object's operation it was.
TEST_F(InitPluginTest, ADeinitialisationInsideARunOfAnyConsoleOperationTearsDownWhenItReturns) {
  struct Case {
    const char* name;
    void (*call)(QNPlugin::IQNInterfaceSet& set);
  } const cases[] = {
      {"a configurator's SetInterfaces",
       [](QNPlugin::IQNInterfaceSet& set) {
         QNPlugin::IQNConfigurator* const configurator = GetAccessor()->CreateConfigurator(0, 0, nullptr);
         ASSERT_NE(configurator, nullptr);
         configurator->SetInterfaces(&set);
         configurator->Release();
       }},
      {"the taskpad links' GetGrouping",
       [](QNPlugin::IQNInterfaceSet& set) {
         void* out = nullptr;
         ASSERT_EQ(QueryPluginInterface("QNPlugin::INHTaskpadLinkGrouping", &out), 1);
         auto* const grouping = static_cast<QNPlugin::INHTaskpadLinkGrouping*>(out);
         if (QNPAR::Params* const groups = grouping->GetGrouping(&set)) groups->Release();
         grouping->Release();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(InitPlugin(), 0);
    DeinitialisingInterfaceSet set;
    c.call(set);
    EXPECT_TRUE(set.Asked());
    EXPECT_TRUE(set.LoadedAfterDeinit()) << "the teardown ran inside the run";
    EXPECT_FALSE(Loaded()) << "the teardown still waits after the operation returned";
  }
}

// Two console threads asking at once share one decoder; the unload closes it, so the runtime
// reports no object left open.
TEST_F(InitPluginTest, DecoderIsMadeOnceAndClosedAtUnload) {
  EXPECT_EQ(TheQuindleLoader().Base64Decoder(), nullptr);
  ASSERT_EQ(InitPlugin(), 0);
  hOBJECT seen[2] = {};
  std::thread first([&] { seen[0] = TheQuindleLoader().Base64Decoder(); });
  std::thread second([&] { seen[1] = TheQuindleLoader().Base64Decoder(); });
  first.join();
  second.join();
  EXPECT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  DeinitPlugin();
  EXPECT_EQ(Hooks().ReportCount(), 0u) << Hooks().Report(0);
  EXPECT_EQ(TheQuindleLoader().Base64Decoder(), nullptr);
}

TEST_F(InitPluginTest, StrayDeinitLeavesTheNextPairMatched) {
  DeinitPlugin();
  EXPECT_EQ(g_PluginInitCount.load(), 0);
  EXPECT_EQ(InitPlugin(), 0);
  EXPECT_TRUE(Loaded());
  DeinitPlugin();
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(g_PluginInitCount.load(), 0);
}

// The defaults provider loads the framework before it keeps the console's set: a failed load
// raises 1185 of "QNSTD" and the set is not kept.
TEST_F(InitPluginTest, DefaultsProviderKeepsNoSetWhenTheLoadFails) {
  void* made = nullptr;
  ASSERT_EQ(QueryPluginInterface("QNPlugin::IDefaultsProvider2", &made), 1);
  auto* const provider = static_cast<CDefaultsProvider*>(static_cast<QNPlugin::IDefaultsProvider2*>(made));
  auto* const set = reinterpret_cast<QNPlugin::IQNInterfaceSet*>(&made);
  Hooks().FailOperation("QuindleLoad", quindle::kErrOutOfMemory);
  try {
    provider->SetInterfaces(set);
    ADD_FAILURE() << "no error";
  } catch (QNERR::Error* error) {
    EXPECT_EQ(std::string(error->GetModuleName()), "QNSTD");
    EXPECT_EQ(error->GetId(), 1185);
    error->Release();
  }
  EXPECT_EQ(provider->Interfaces(), nullptr);
  EXPECT_FALSE(Loaded());
  provider->SetInterfaces(set);
  EXPECT_EQ(provider->Interfaces(), set);
  EXPECT_EQ(provider->Release(), 0u);
  TheQuindleLoader().UnloadQuindle();
}

TEST_F(InitPluginTest, FailedLoadIsAnsweredAndCounted) {
  Hooks().FailOperation("QuindleLoad", quindle::kErrOutOfMemory);
  EXPECT_EQ(InitPlugin(), quindle::kErrOutOfMemory);
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(GetTracer(), nullptr);
  EXPECT_EQ(g_PluginInitCount.load(), 1);
  // The next init loads; one deinit short of the two inits keeps it loaded.
  EXPECT_EQ(InitPlugin(), 0);
  DeinitPlugin();
  EXPECT_TRUE(Loaded());
  DeinitPlugin();
  EXPECT_FALSE(Loaded());
}

// While the older framework cannot be loaded the console's objects answer nothing: no task-pad
// links, no configurator, and the events container as the console gave it.
TEST_F(InitPluginTest, ConsoleObjectsAnswerNothingWhileTheLoadFails) {
  CTaskpadLinkGrouping* const pad = new CTaskpadLinkGrouping();
  Hooks().FailOperation("QuindleLoad", quindle::kErrOutOfMemory);
  EXPECT_EQ(pad->GetGrouping(nullptr), nullptr);
  pad->Release();

  Hooks().FailOperation("QuindleLoad", quindle::kErrOutOfMemory);
  EXPECT_EQ(GetAccessor()->CreateConfigurator(0, 0, nullptr), nullptr);

  QNPAR::Params* events = nullptr;
  QNPAR_CreateParams(&events);
  QNPAR::IntValue* kept = nullptr;
  QNPAR::CreateValue(7, &kept);
  events->AddValue(u"Kept", kept);
  kept->Release();
  Hooks().FailOperation("QuindleLoad", quindle::kErrOutOfMemory);
  GetAccessor()->GetEvents(events);
  QNSTD::WstrArray names;
  events->GetNames(names);
  const std::vector<std::u16string> listed(names.items, names.items + names.count);
  QNSTD_FreeArrayWSTR(names);
  events->Release();
  EXPECT_EQ(listed, std::vector<std::u16string>{u"Kept"});
  EXPECT_FALSE(Loaded());
}

}  // namespace

// The loader of the older framework: the plug-in's folder and core library path, a complete load
// and unload from a folder laid out as installed, descriptors, and failed loads that leave nothing.

#include "loader_test_support.h"

#include <gui_runtime/root_trace.h>
#include <plugin/admin_ui.h>
#include <plugin/gui_automation_server.h>
#include <plugin/gui_stub.h>
#include <plugin/profile_adm.h>
#include <plugin/quindleloader.h>

#include <ui_common/profile_operators.h>
#include <ui_common/rbac_helper.h>

#include <product/common/quindle_result.h>
#include <product/common/settings_catalogue.h>

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/system/threading/timer.h>
#include <trenvik/params_converter.h>
#include <ventrel/agent_reports.h>

#include <quindle/core.h>
#include <quindle/registry.h>
#include <quindle/task_manager.h>
#include <quindle/thread_pool.h>

#include "system_module/runnable_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <thread>

namespace {

using plugin::test::ClassRegistered;
using plugin::test::Hooks;
using plugin::test::FolderSearched;
using plugin::test::ModuleGone;
using plugin::test::LoaderFolder;
using plugin::test::PluginModuleIn;
using plugin::test::RootTraceLines;
using plugin::test::Wide;

TEST(PluginPaths, FolderKeepsADrivesRootSeparator) {
  struct Case {
    std::u16string path;
    std::u16string folder;
    std::u16string core;
  };
  const Case cases[] = {
      {u"C:\\plugin.dll", u"C:\\", u"C:\\qlcore.dll"},
      {u"C:\\a\\plugin.dll", u"C:\\a", u"C:\\a\\qlcore.dll"},
      {u"/opt/console/plugins/plugin.so", u"/opt/console/plugins", u"/opt/console/plugins\\qlcore.dll"},
      {u"C:/a/b/plugin.dll", u"C:/a/b", u"C:/a/b\\qlcore.dll"},
      {u"plugin.dll", u"", u"qlcore.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(PluginFolderOf(c.path), c.folder);
    EXPECT_EQ(CoreLibraryPath(PluginFolderOf(c.path)), c.core);
  }
}

class QuindleLoaderTest : public plugin::test::LoaderFixture {
 protected:
  // Modules a load from the complete folder brings in besides the core library, and still holds.
  static constexpr const char* kModules[] = {"tovrin.so",  "marlet_legacy.so", "pallimor.so",
                                             "selvane.so", "ventrel.so",       "trenvik.so"};

  static std::vector<std::string> LoadedModules() {
    std::vector<std::string> loaded;
    for (const char* name : kModules) {
      if (!ModuleGone(LoaderFolder("complete") + "/" + name)) loaded.emplace_back(name);
    }
    return loaded;
  }

  PluginModuleIn plugin_{LoaderFolder("complete")};
};

TEST_F(QuindleLoaderTest, LoadsOnceAndUnloadsEverything) {
  ASSERT_EQ(LoadedModules(), std::vector<std::string>{});
  {
    CQuindleLoader loader;
    ASSERT_EQ(loader.LoadQuindle(), 0);
    IQuindleRoot* const root = g_QuindleRoot;
    ASSERT_NE(root, nullptr);
    EXPECT_NE(loader.Tracer(), nullptr);
    EXPECT_NE(g_TaskManager, nullptr);
    // The GUI's nodes find the product profile the loader made.
    EXPECT_NE(g_ProductProfile, nullptr);
    EXPECT_EQ(product::ui::GetProductProfile(), static_cast<CProfile*>(g_ProductProfile));
    EXPECT_NE(loader.Environment(), nullptr);
    EXPECT_NE(loader.MetaInfoRegistry(), nullptr);
    EXPECT_NE(loader.ApplicationInfrastructure(), nullptr);
    EXPECT_NE(g_QlTypeSizeFunction, nullptr);
    EXPECT_NE(g_SetUpEnvironment, nullptr);
    EXPECT_EQ(root->System()->GetPropPtr(quindle::kPropServiceLocator), loader.Platform()->Locator());
    EXPECT_EQ(LoadedModules(), std::vector<std::string>(std::begin(kModules), std::end(kModules)));
    EXPECT_TRUE(FolderSearched());

    const std::vector<std::string> lines = RootTraceLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ADM\tMetainfo was successfully registered"), lines.end());

    // A second load answers 0 and changes nothing.
    const uvo::ITracer* const tracer = loader.Tracer();
    const hOBJECT taskManager = g_TaskManager;
    EXPECT_EQ(loader.LoadQuindle(), 0);
    EXPECT_EQ(g_QuindleRoot, root);
    EXPECT_EQ(loader.Tracer(), tracer);
    EXPECT_EQ(g_TaskManager, taskManager);

    EXPECT_EQ(loader.UnloadQuindle(), 0);
    EXPECT_EQ(g_QuindleRoot, nullptr);
    EXPECT_EQ(loader.Tracer(), nullptr);
    EXPECT_EQ(g_TaskManager, nullptr);
    EXPECT_EQ(product::ui::GetProductProfile(), nullptr);
    EXPECT_EQ(loader.Environment(), nullptr);
    EXPECT_EQ(loader.MetaInfoRegistry(), nullptr);
    EXPECT_EQ(loader.ApplicationInfrastructure(), nullptr);
    EXPECT_EQ(loader.Platform(), nullptr);
    // Nothing still points into the unloaded core.
    EXPECT_EQ(g_QlTypeSizeFunction, nullptr);
    EXPECT_EQ(g_SetUpEnvironment, nullptr);
    EXPECT_EQ(RootTrace(nullptr, 300, "after"), static_cast<tERROR>(0x80000040u));
  }
  EXPECT_EQ(Hooks().ReportCount(), 0u) << Hooks().Report(0);
  EXPECT_EQ(LoadedModules(), std::vector<std::string>{});
  EXPECT_FALSE(FolderSearched());
}

// The console's answer to the events call, as the events dialog reads it: the locator's converter
// and the metainfo provider's descriptor of the agent's event list, from the configured modules.
TEST_F(QuindleLoaderTest, TheLocatorConvertsAnAgentsEventsThroughTheConfiguredModules) {
  CQuindleLoader loader;
  ASSERT_EQ(loader.LoadQuindle(), 0);
  {
    uvo::IServiceLocator* const locator = loader.Platform()->Locator();
    uvo::iface_ptr_t<params_converter::IParamsConverter> converter;
    ASSERT_EQ(locator->GetInterface(params_converter::IParamsConverter::Iid, 0, converter.put_void()), uvo::sOk);
    uvo::iface_ptr_t<uvo::IMetaInfoProvider> provider;
    ASSERT_EQ(locator->GetInterface(uvo::IMetaInfoProvider::Iid, 0, provider.put_void()), uvo::sOk);
    const uvo::SerObjDescriptor* descriptor = nullptr;
    ASSERT_EQ(provider->GetMetaInfo(product::agent_reports::Events::SerializationId, &descriptor), uvo::sOk);
    ASSERT_NE(descriptor, nullptr);

    product::agent_reports::Events sent;
    for (const std::uint16_t id : {7, 8}) {
      product::agent_reports::Event event;
      event.eventId = id;
      event.timestamp = 0x1122334455667788ull + id;
      event.eventSeverity = 3;
      event.objectName = u"c:\\watched\\file.txt";
      event.detectName = u"changed";
      sent.events.push_back(event);
    }
    QNPAR::Params* params = nullptr;
    ASSERT_EQ(converter->ObjectToParams(uvo::detail::DescribedObjectPtr(&sent, descriptor), params), uvo::sOk);
    product::agent_reports::Events received;
    QNPAR::Params* unconsumed = nullptr;
    EXPECT_EQ(converter->ParamsToObject(params, 0, uvo::detail::DescribedObjectPtr(&received, descriptor), unconsumed),
              uvo::sOk);
    EXPECT_EQ(unconsumed, nullptr);
    params->Release();
    ASSERT_EQ(received.events.size(), sent.events.size());
    for (std::size_t i = 0; i < sent.events.size(); ++i) {
      EXPECT_EQ(received.events[i].eventId, sent.events[i].eventId);
      EXPECT_EQ(received.events[i].timestamp, sent.events[i].timestamp);
      EXPECT_EQ(received.events[i].eventSeverity, sent.events[i].eventSeverity);
      EXPECT_EQ(received.events[i].objectName, sent.events[i].objectName);
      EXPECT_EQ(received.events[i].detectName, sent.events[i].detectName);
    }
  }
  EXPECT_EQ(loader.UnloadQuindle(), 0);
  EXPECT_EQ(LoadedModules(), std::vector<std::string>{});
}

// The plug-in's scheduled work (the events dialog's refresh, the integration server's checks) runs
// on the configured timer; the timer and its private pool go with the unload.
TEST_F(QuindleLoaderTest, TheLocatorsTimerRunsScheduledWorkAndGoesWithTheUnload) {
  uvo::test::ProbeRunnable task;
  {
    CQuindleLoader loader;
    ASSERT_EQ(loader.LoadQuindle(), 0);
    {
      uvo::iface_ptr_t<uvo::ITimer> timer;
      ASSERT_EQ(loader.Platform()->Locator()->GetInterface(uvo::ITimer::Iid, 0, timer.put_void()), uvo::sOk);
      ASSERT_EQ(timer->Set(&task, 0), uvo::sOk);
      task.WaitFinished();
    }
    EXPECT_EQ(loader.UnloadQuindle(), 0);
  }
  EXPECT_EQ(Hooks().ReportCount(), 0u) << Hooks().Report(0);
  EXPECT_EQ(LoadedModules(), std::vector<std::string>{});
}

TEST_F(QuindleLoaderTest, UnloadWithoutRootTouchesNothing) {
  CQuindleLoader loader;
  EXPECT_EQ(loader.UnloadQuindle(), 0);
  EXPECT_EQ(RootTraceLines(), std::vector<std::string>{});
  EXPECT_EQ(loader.Platform(), nullptr);
}

// A serializable class the root registers and never instantiates.
struct InertHelper final : uvo::SerObjDescriptorHelper {
  void Construct(void*, const void*) const override {}
  void* Create(const void*, uvo::IAllocator*) const override { return nullptr; }
  void Destroy(void*) const noexcept override {}
  void Assign(const void*, void*) const override {}
  bool Move(void*, void*) const noexcept override { return false; }
};
const InertHelper kInertHelper;
const cSerDescField kNoFields[] = {{0, nullptr, quindle::kFieldsEnd, 0, 0, nullptr, nullptr, nullptr, 0}};
const cSerDescriptor kInertDescriptor = {0x7E5A0100, "Inert", 8, kNoFields, &kInertHelper};
// One the root refuses: it has no fields.
const cSerDescriptor kBrokenDescriptor = {0x7E5A0200, "Broken", 8, nullptr, &kInertHelper};

TEST_F(QuindleLoaderTest, DescriptorsOfEveryListAreRegisteredAndOnesKnownAlreadyAreNoFailure) {
  cSerDescriptorListNode first{&kInertDescriptor, nullptr};
  cSerDescriptorListNode again{&kInertDescriptor, nullptr};
  const cSerDescriptorListNode* firstList = &first;
  const cSerDescriptorListNode* secondList = &again;
  const SerDescriptorListLink firstLink(firstList);
  const SerDescriptorListLink secondLink(secondList);

  CQuindleLoader loader;
  ASSERT_EQ(loader.LoadQuindle(), 0);
  const cSerDescriptor* found = nullptr;
  EXPECT_EQ(g_QuindleRoot->FindDescriptor(&found, kInertDescriptor.serId, nullptr), 0);
  EXPECT_EQ(found, &kInertDescriptor);
  // The settings classes' catalogue follows the plug-in's own list.
  found = nullptr;
  EXPECT_EQ(g_QuindleRoot->FindDescriptor(&found, cPolicySettings::kSerId, nullptr), 0);
  EXPECT_EQ(found, &cPolicySettings::Descriptor());
  EXPECT_EQ(loader.UnloadQuindle(), 0);
}

TEST_F(QuindleLoaderTest, RefusedDescriptorFailsTheLoad) {
  cSerDescriptorListNode broken{&kBrokenDescriptor, nullptr};
  const cSerDescriptorListNode* list = &broken;
  const SerDescriptorListLink link(list);
  CQuindleLoader loader;
  EXPECT_EQ(loader.LoadQuindle(), QuindleErrorFromUvoResult(QlErrorToUvoResult(quindle::kErrInvalidArgument)));
  EXPECT_EQ(g_QuindleRoot, nullptr);
  EXPECT_EQ(LoadedModules(), std::vector<std::string>{});
}

// After a failed load: no root, tracer, task manager, search-path entry or module of the load.
void ExpectNothingLeft(const CQuindleLoader& loader, const std::string& folder) {
  EXPECT_EQ(g_QuindleRoot, nullptr);
  EXPECT_EQ(loader.Tracer(), nullptr);
  EXPECT_EQ(g_TaskManager, nullptr);
  EXPECT_EQ(loader.Platform(), nullptr);
  for (const char* name : {"tovrin.so", "marlet_legacy.so", "pallimor.so", "selvane.so"}) {
    EXPECT_TRUE(ModuleGone(folder + "/" + name)) << name;
  }
  EXPECT_FALSE(FolderSearched());
}

TEST_F(QuindleLoaderTest, FailedStepsLeaveNothingBehind) {
  struct Case {
    const char* operation;
    tERROR code;
  };
  // Steps after the root exists: the bridge, the parameter plug-in, the import table, the
  // environment, the task manager.
  const Case cases[] = {
      {"SetProperty", quindle::kErrReadOnly},
      {"LoadPlugin", quindle::kErrNotFound},
      {"ResolveImportTable", quindle::kErrNotFound},
      {"CreateObject", quindle::kErrOutOfMemory},
      {"QuindleLoad", quindle::kErrAlreadyExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    Hooks().Reset();
    CQuindleLoader loader;
    Hooks().FailOperation(c.operation, c.code);
    EXPECT_EQ(loader.LoadQuindle(), QuindleErrorFromUvoResult(QlErrorToUvoResult(c.code)));
    ExpectNothingLeft(loader, LoaderFolder("complete"));
    EXPECT_EQ(Hooks().ReportCount(), 0u) << Hooks().Report(0);
  }
}

TEST_F(QuindleLoaderTest, MissingCoreEntryOrServicesModuleLeaveNothingBehind) {
  struct Case {
    const char* folder;
    tERROR code;
    const char* module;  // of the folder, loaded during the attempt
  };
  const Case cases[] = {
      {"without_core_entry", static_cast<tERROR>(0x800001C4u), "qlcore.so"},
      // The framework's own code for a module not found.
      {"without_services", uvo::ResultFromWin32Error(ERROR_MOD_NOT_FOUND), "tovrin.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const PluginModuleIn plugin(LoaderFolder(c.folder));
    CQuindleLoader loader;
    EXPECT_EQ(loader.LoadQuindle(), QuindleErrorFromUvoResult(c.code));
    ExpectNothingLeft(loader, LoaderFolder(c.folder));
    EXPECT_TRUE(ModuleGone(LoaderFolder(c.folder) + "/" + c.module));
    // A later load from a sound folder is not disturbed by what the failure left.
  }
  CQuindleLoader loader;
  EXPECT_EQ(loader.LoadQuindle(), 0);
  EXPECT_EQ(loader.UnloadQuindle(), 0);
}

// ------------------------------------------------------------------------------ the message loop

// The loader with the automation server's module attached, as the library entry attaches it.
class MessageLoopTest : public QuindleLoaderTest {
 protected:
  void SetUp() override {
    QuindleLoaderTest::SetUp();
    plugin::AttachGuiAutomationModule();
  }
  void TearDown() override {
    Hooks().HoldPoolTasks(false);
    plugin::DetachGuiAutomationModule();
    QuindleLoaderTest::TearDown();
  }
};

// The loader's own record of its loop, which the console cannot see (the loop's behaviour through
// the console host is message_loop_test.cpp's): its thread, its starting flag, its task and pool.
TEST_F(MessageLoopTest, TheLoaderRecordsItsLoopFromLoadToUnload) {
  CQuindleLoader loader;
  for (const char* round : {"first load", "second load"}) {
    SCOPED_TRACE(round);
    ASSERT_EQ(loader.LoadQuindle(), 0);
    EXPECT_NE(loader.MessageLoopThreadId(), 0u);
    EXPECT_NE(loader.MessageLoopThreadId(), GetCurrentThreadId());
    EXPECT_FALSE(loader.MessageLoopStarting());
    EXPECT_NE(loader.TaskId(), cThreadTaskBase::kNoTask);
    EXPECT_NE(loader.Pool(), nullptr);
    EXPECT_NE(g_GuiStub, nullptr);
    EXPECT_NE(g_AdminUi, nullptr);
    EXPECT_NE(plugin::ui::GetHipsMandatoryFlagsSetter(), nullptr);

    EXPECT_EQ(loader.UnloadQuindle(), 0);
    EXPECT_EQ(loader.MessageLoopThreadId(), 0u);
    EXPECT_EQ(loader.TaskId(), cThreadTaskBase::kNoTask);
    EXPECT_EQ(loader.Pool(), nullptr);
    EXPECT_EQ(g_GuiStub, nullptr);
    EXPECT_EQ(g_AdminUi, nullptr);
    EXPECT_EQ(plugin::ui::GetHipsMandatoryFlagsSetter(), nullptr);
  }
  EXPECT_EQ(Hooks().ReportCount(), 0u) << Hooks().Report(0);
}

// A loop that cannot start fails the load with no task, no pool and no flag left standing.
TEST_F(MessageLoopTest, ALoopThatCannotStartFailsTheLoadWithoutATask) {
  struct Case {
    const char* name;
    bool held;        // the pool's task never starts
    tERROR failure;   // else the pool's creation fails with this
    tERROR expected;
  };
  const Case cases[] = {
      {"the pool cannot be made", false, quindle::kErrOutOfMemory, quindle::kErrOutOfMemory},
      {"the pool's task never starts", true, 0, QuindleErrorFromUvoResult(uvo::eOperationTimeout)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hooks().HoldPoolTasks(c.held);
    Hooks().FailCreation(quindle::kIidThreadPool, c.failure);
    CQuindleLoader loader;
    tERROR result = 0;
    plugin::test::RunWhileTheClockMoves([&] { result = loader.LoadQuindle(); });
    Hooks().HoldPoolTasks(false);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(loader.TaskId(), cThreadTaskBase::kNoTask);
    EXPECT_EQ(loader.Pool(), nullptr);
    EXPECT_EQ(loader.MessageLoopThreadId(), 0u);
    EXPECT_FALSE(loader.MessageLoopStarting());
    ExpectNothingLeft(loader, LoaderFolder("complete"));
    EXPECT_EQ(g_GuiStub, nullptr);
    EXPECT_EQ(g_AdminUi, nullptr);
    EXPECT_FALSE(ClassRegistered(plugin::GuiControllerClsid()));
    EXPECT_EQ(Hooks().ReportCount(), 0u) << Hooks().Report(0);

    // Once the cause is gone, the loader loads as before.
    EXPECT_EQ(loader.LoadQuindle(), 0);
    EXPECT_NE(loader.MessageLoopThreadId(), 0u);
    EXPECT_EQ(loader.UnloadQuindle(), 0);
  }
}

// The pool's owner as the loader is one.
struct PoolOwner : cThreadPoolBase {
  ~PoolOwner() { DestroyPool(); }
};

TEST_F(MessageLoopTest, APoolThatCannotBeMadeIsNotKept) {
  struct Case {
    const char* operation;
    tERROR code;
  };
  const Case cases[] = {
      {"CreateObject", quindle::kErrOutOfMemory},
      {"SetProperty", quindle::kErrReadOnly},
      {"CreateObjectDone", quindle::kErrNotFound},
  };
  IQuindleRoot* root = nullptr;
  PluginModuleIn core(LoaderFolder("complete"));
  const HMODULE coreModule = LoadLibraryW(Wide(LoaderFolder("complete") + "/qlcore.so").c_str());
  const auto load = reinterpret_cast<QlLoadFunction>(GetProcAddress(coreModule, "QuindleLoad"));
  const auto unload = reinterpret_cast<QlUnloadFunction>(GetProcAddress(coreModule, "QuindleUnload"));
  ASSERT_EQ(load(&root, kQuindleVersion, 0, 0, 0), 0);
  const std::size_t objectsBefore = Hooks().LiveObjects(nullptr, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    PoolOwner owner;
    Hooks().FailOperation(c.operation, c.code);
    EXPECT_EQ(owner.CreatePool(*root->System()), c.code);
    EXPECT_EQ(owner.Pool(), nullptr);
    EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), objectsBefore);
  }
  {
    PoolOwner owner;
    ASSERT_EQ(owner.CreatePool(*root->System()), 0);
    EXPECT_NE(owner.Pool(), nullptr);
  }
  EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), objectsBefore);
  EXPECT_EQ(unload(root), 0);
  FreeLibrary(coreModule);
}

}  // namespace

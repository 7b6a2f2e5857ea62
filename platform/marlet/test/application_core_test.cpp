// The application core of marlet_legacy.so over a test locator: what Start registers, what a
// failure undoes, what the core's release takes down and what stays.

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/system/service_registry.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/system/threading/timer.h>

#include "module_fixture.h"
#include "support/module_library.h"
#include "support/stack_object.h"
#include "support/temp_directory.h"
#include "system_module/runnable_fixtures.h"
#include "support/test_services.h"
#include "test_service.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using marlet::test::ITestService;
using marlet::test::ITestServiceOther;
using marlet::test::kTestServiceClassId;
using marlet::test::Wide;
using uvo::iface_ptr_t;

// The tables registered with it, in order; Register and Unregister answer `answer` while it fails.
class RecordingComposite final : public uvo::test::StackObject<uvo::ICompositeMetaInfoRegistry> {
 public:
  // A refused table is not recorded, so `registered` holds only the tables that were accepted and
  // not yet taken back.
  uvo::result_t Register(uvo::IStructMetaInfoRegistry* registry) override {
    if (UVO_FAILED(answer)) return answer;
    registered.push_back(registry);
    return uvo::sOk;
  }
  // Drops the first match; a table that was never accepted, or was already removed, answers
  // eNotFound.
  uvo::result_t Unregister(uvo::IStructMetaInfoRegistry* registry) override {
    const auto found = std::find(registered.begin(), registered.end(), registry);
    if (found == registered.end()) return uvo::eNotFound;
    registered.erase(found);
    return uvo::sOk;
  }
  std::vector<uvo::IStructMetaInfoRegistry*> registered;
  uvo::result_t answer = uvo::sOk;
};

// The locator the tests hand to Start: a service registry, which answers every id it holds, the
// allocator and tracer that the host's objects are made with, and the metainfo registry's
// composite face.
class CoreLocator final : public uvo::test::StackObject<uvo::IServiceLocator> {
 public:
  // The ids in the cases are answered before the registry is asked, so a service registered under
  // one of them would not be seen here. `parameter` matters only to the registry.
  uvo::result_t GetInterface(uvo::iid_t iid, std::uint32_t parameter, void** out) override {
    if (out == nullptr) return uvo::eInvalidArgument;
    switch (iid) {
      case uvo::ICompositeMetaInfoRegistry::Iid:
        return composite_.QueryInterface(iid, out);
      case uvo::IServiceRegistry::Iid:
        return registry_.QueryInterface(iid, out);
      case uvo::IAllocator::Iid:
        return allocator_.QueryInterface(iid, out);
      case uvo::ITracer::Iid:
        return tracer_.QueryInterface(iid, out);
      default:
        // Whatever code the registry fails with, the caller sees eNoInterface and a null pointer.
        if (const uvo::result_t found = registry_.GetInterface(iid, parameter, out); UVO_SUCCEEDED(found)) return found;
        *out = nullptr;
        return uvo::eNoInterface;
    }
  }

  // Asks with parameter 0, which finds a service under whatever key it was registered: the tests
  // register under 0x100 and still expect an answer here. It also checks that success and a
  // non-null pointer go together. The reference taken is dropped on return, so asking keeps no
  // module loaded.
  bool Answers(uvo::iid_t iid) {
    iface_ptr_t<uvo::IObject> object;
    const uvo::result_t result = GetInterface(iid, 0, object.put_void());
    EXPECT_EQ(UVO_SUCCEEDED(result), static_cast<bool>(object));
    return UVO_SUCCEEDED(result);
  }

  // Takes the services that stay registered (the shared pool) down, as the plug-in's release does.
  void Clear() { registry_.Clear(); }

  uvo::test::CapturingTracer& Tracer() noexcept { return tracer_; }
  RecordingComposite& Composite() noexcept { return composite_; }

 private:
  RecordingComposite composite_;
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  // Declared last and so destroyed first: services still registered go while the tracer and the
  // allocator they may use are alive.
  uvo::ServiceRegistry registry_;
};

std::u16string ServicesModulePath() {
  std::string path = TOVRIN_MODULE_FILE;
  path.resize(path.size() - 3);  // without ".so", as the plug-in names it
  return Wide(path);
}

class ApplicationCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A configuration line may name only a file in the configuration's own folder, so the test
    // module is linked there under a plain name.
    ASSERT_EQ(::symlink(MARLET_TEST_SERVICE_FILE, folder_.File("service.so").c_str()), 0);
    startup_.servicesModule = std::u16string_view(ServicesModulePath());
    startup_.servicesModuleAgain = startup_.servicesModule;
    startup_.dataFolder = std::u16string_view(u"/data");
    startup_.settingsName = std::u16string_view(u"settings");
    startup_.dataName = std::u16string_view(u"data");
    startup_.configurationFiles.push_back(uvo::types::u16string_t(std::u16string_view(Wide(configuration_))));
  }
  // The test body's own pointers are gone by now. Once the registry is cleared as well, a count of
  // 1 shows that nothing made during the test still holds the locator.
  void TearDown() override {
    locator_.Clear();
    EXPECT_EQ(locator_.RefCount(), 1);
  }

  // The temporary stream closes at the end of the statement, so the text is on disk before Start
  // reads it. A second call replaces the earlier text.
  void WriteConfiguration(const std::string& text) { std::ofstream(configuration_, std::ios::binary) << text; }

  // The entry object is released on return, so after a successful start `instance` alone stands
  // for the running core. When no entry could be created, the answer is eUnexpected rather than a
  // call through a null pointer.
  uvo::result_t Start(iface_ptr_t<uvo::IObject>& instance) {
    iface_ptr_t<marlet::IApplicationCoreEntry> entry = marlet_.Entry(&locator_);
    if (!entry) return uvo::eUnexpected;
    return entry->Start(&locator_, startup_, instance.put());
  }

  bool ServiceModuleLoaded() const { return uvo::test::ModuleLibrary::IsLoaded(MARLET_TEST_SERVICE_FILE); }

  // The order matters: `configuration_` is built from `folder_`, and `marlet_`, being last, is
  // destroyed first, which frees the module while the locator is still alive.
  uvo::test::TempDirectory folder_;
  std::string configuration_ = folder_.File("configuration.zcf");
  marlet::ApplicationCoreStartup startup_;
  CoreLocator locator_;
  marlet::test::LoadedMarlet marlet_;
};

// An empty configuration is enough for Start to succeed, so only the record is in play. Two fields
// are emptied on purpose: they have to arrive empty, without shifting the fields after them.
TEST_F(ApplicationCoreTest, RecordArrivesFieldByField) {
  WriteConfiguration("");
  startup_.reserved3.clear();
  startup_.reserved4.clear();
  iface_ptr_t<uvo::IObject> instance;
  ASSERT_EQ(Start(instance), uvo::sOk);
  marlet::ApplicationCoreStartup seen;
  ASSERT_EQ(marlet_.copyLastStartup(&seen), uvo::sOk);
  EXPECT_EQ(seen.servicesModule.view(), ServicesModulePath());
  EXPECT_EQ(seen.servicesModuleAgain.view(), ServicesModulePath());
  EXPECT_TRUE(seen.reserved3.empty());
  EXPECT_TRUE(seen.reserved4.empty());
  EXPECT_EQ(seen.dataFolder.view(), u"/data");
  EXPECT_EQ(seen.settingsName.view(), u"settings");
  EXPECT_EQ(seen.dataName.view(), u"data");
  ASSERT_EQ(seen.configurationFiles.size(), 1u);
  EXPECT_EQ(seen.configurationFiles[0].view(), Wide(configuration_));
}

TEST_F(ApplicationCoreTest, ConfiguredServiceAnswersUntilTheCoreIsReleased) {
  WriteConfiguration("# a test service\nservice.so 0x7E570001 0x100 0x7E57A001 0x7E57A002\n");
  iface_ptr_t<uvo::IObject> instance;
  ASSERT_EQ(Start(instance), uvo::sOk);
  ASSERT_TRUE(instance);
  EXPECT_TRUE(locator_.Answers(ITestService::Iid));
  EXPECT_TRUE(locator_.Answers(ITestServiceOther::Iid));
  {
    // Scoped so that this reference is gone before the core is released; a living object would
    // keep the module loaded and fail the last check.
    iface_ptr_t<ITestService> service;
    ASSERT_EQ(locator_.GetInterface(ITestService::Iid, 0x100, service.put_void()), uvo::sOk);
    EXPECT_EQ(service->Locator(), &locator_) << "made with the caller's locator";
  }
  EXPECT_TRUE(ServiceModuleLoaded());
  instance.reset();
  for (uvo::iid_t iid : {ITestService::Iid, ITestServiceOther::Iid}) {
    // Starts out non-null, pointing at itself, so the null check below proves that the call wrote
    // to it.
    void* out = &out;
    EXPECT_EQ(locator_.GetInterface(iid, 0, &out), uvo::eNoInterface);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_FALSE(ServiceModuleLoaded()) << "no object of the module lives: it is unloaded";
}

TEST_F(ApplicationCoreTest, ADescriptorTableJoinsTheMetainfoRegistryWhileTheCoreRuns) {
  WriteConfiguration("service.so 0x7E570001 0x100 0x7E57A001\nservice.so 0x7E570002 0x200 0xA53230CB\n");
  iface_ptr_t<uvo::IObject> instance;
  ASSERT_EQ(Start(instance), uvo::sOk);
  iface_ptr_t<uvo::IStructMetaInfoRegistry> table;
  ASSERT_EQ(locator_.GetInterface(uvo::IStructMetaInfoRegistry::Iid, 0x200, table.put_void()), uvo::sOk);
  // Compared by pointer: the composite must hold the very object that the locator hands out under
  // key 0x200, and nothing from the first line, which serves no descriptor table.
  EXPECT_EQ(locator_.Composite().registered, std::vector<uvo::IStructMetaInfoRegistry*>{table.get()});
  // Both references have to go before the unload check: the test's own first, then the core's.
  table.reset();
  instance.reset();
  EXPECT_TRUE(locator_.Composite().registered.empty());
  EXPECT_FALSE(ServiceModuleLoaded());

  // A table the registry refuses fails the start, which undoes the lines before it. A new start
  // runs over a locator whose shared pool the plug-in's release took.
  locator_.Clear();
  locator_.Composite().answer = uvo::eFound;
  EXPECT_EQ(Start(instance), uvo::eFound);
  EXPECT_FALSE(instance);
  EXPECT_FALSE(locator_.Answers(ITestService::Iid));
  EXPECT_FALSE(ServiceModuleLoaded());
}

TEST_F(ApplicationCoreTest, ModuleWithAnObjectAliveStaysLoaded) {
  WriteConfiguration("service.so 0x7E570001 0x100 0x7E57A001\n");
  iface_ptr_t<uvo::IObject> instance;
  ASSERT_EQ(Start(instance), uvo::sOk);
  iface_ptr_t<ITestService> held;
  ASSERT_EQ(locator_.GetInterface(ITestService::Iid, 0, held.put_void()), uvo::sOk);
  instance.reset();
  EXPECT_FALSE(locator_.Answers(ITestService::Iid));
  EXPECT_TRUE(ServiceModuleLoaded());
  // Released while the module is still loaded, since the code that destroys the object lives in
  // it.
  held.reset();
  // The core kept its load of the module; give it back so that later tests start unloaded.
  void* module = dlopen(MARLET_TEST_SERVICE_FILE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  // RTLD_NOLOAD loads nothing, but it counts one more reference on a module that is already
  // present. The first dlclose gives that one back, the second gives back the load the core kept.
  dlclose(module);
  dlclose(module);
  EXPECT_FALSE(ServiceModuleLoaded());
}

TEST_F(ApplicationCoreTest, MissingConfigurationStartsNothing) {
  std::remove(configuration_.c_str());
  iface_ptr_t<uvo::IObject> instance;
  EXPECT_EQ(Start(instance), uvo::eFileNotFound);
  EXPECT_FALSE(instance);
  for (uvo::iid_t iid : {uvo::IThreadManager::Iid, uvo::IThreadPool1::Iid}) EXPECT_FALSE(locator_.Answers(iid));
  // Asked when the entry object is already released and the failed start has handed out no
  // instance.
  EXPECT_EQ(marlet_.canUnload(), 0);
}

// A failing line answers its code; the lines before it and nothing after them stay.
TEST_F(ApplicationCoreTest, FailingLineUndoesTheLinesBefore) {
  struct Case {
    const char* failing;
    uvo::result_t expected;
  };
  // Each row follows a good line that serves ITestService under key 0x100, which is why the third
  // row's 0x100 collides. Win32 error 126 is "module not found". The last row has three fields
  // where a line needs at least four, so the parser refuses the whole text.
  const Case cases[] = {
      {"service.so 0x12345678 0x200 0x7E57A002\n", uvo::eNotImplemented},  // an unknown class
      {"service.so 0x7E570001 0x200 0x0BADF00D\n", uvo::eNoInterface},     // an interface it lacks
      {"service.so 0x7E570001 0x100 0x7E57A002\n", uvo::eAlreadyDone},     // a key used twice
      {"absent.so 0x7E570001 0x200 0x7E57A002\n", uvo::ResultFromWin32Error(126)},
      {"service.so 1 2\n", uvo::eInvalidArgument},                        // malformed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // All rows share one locator, so the undo is tested twice over: if a row left key 0x100
    // registered, the next row's good line would fail in place of the line under test.
    WriteConfiguration(std::string("service.so 0x7E570001 0x100 0x7E57A001\n") + c.failing);
    iface_ptr_t<uvo::IObject> instance;
    EXPECT_EQ(Start(instance), c.expected);
    EXPECT_FALSE(instance);
    for (uvo::iid_t iid : {ITestService::Iid, ITestServiceOther::Iid, uvo::IThreadManager::Iid, uvo::IThreadPool1::Iid})
      EXPECT_FALSE(locator_.Answers(iid)) << std::hex << iid;
    EXPECT_FALSE(ServiceModuleLoaded());
  }
  EXPECT_FALSE(locator_.Tracer().Texts().empty()) << "each failure is traced";
}

TEST_F(ApplicationCoreTest, SharedPoolStaysAndRunsTasksAfterTheRelease) {
  WriteConfiguration("");
  iface_ptr_t<uvo::IObject> instance;
  ASSERT_EQ(Start(instance), uvo::sOk);
  instance.reset();
  EXPECT_TRUE(locator_.Answers(uvo::IThreadManager::Iid));
  iface_ptr_t<uvo::IThreadPool1> pool;
  ASSERT_EQ(locator_.GetInterface(uvo::IThreadPool1::Iid, 0, pool.put_void()), uvo::sOk);
  uvo::test::ProbeRunnable task;
  ASSERT_EQ(pool->AddTask(&task, 0), uvo::sOk);
  // The task lives on this stack frame, so the test must not return while a worker may still be
  // running it.
  task.WaitFinished();
  // The plug-in's unload waits for the pool's tasks through slot 11.
  EXPECT_EQ(pool->WaitForAllTasks(), uvo::sOk);
}

// The framework's timer takes its pool's workers from the host's thread manager when it is made:
// the core sets the shared pool up before the configuration's services.
TEST_F(ApplicationCoreTest, ConfiguredTimerIsMadeOverTheHostsThreadManager) {
  ASSERT_EQ(::symlink(TOVRIN_MODULE_FILE, folder_.File("tovrin.so").c_str()), 0);
  WriteConfiguration("tovrin.so 0x002849BC 0x002849BC 0xCCD50778\n");
  // Declared before `instance`, so it is destroyed after the core and outlives a timer that still
  // refers to it if a check ends the test early.
  uvo::test::ProbeRunnable task;
  iface_ptr_t<uvo::IObject> instance;
  ASSERT_EQ(Start(instance), uvo::sOk) << testing::PrintToString(locator_.Tracer().Texts());
  {
    // Released at the end of the block, before the core, so that the test's own reference doesn't
    // keep the timer alive.
    iface_ptr_t<uvo::ITimer> timer;
    ASSERT_EQ(locator_.GetInterface(uvo::ITimer::Iid, 0, timer.put_void()), uvo::sOk);
    ASSERT_EQ(timer->Set(&task, 0), uvo::sOk);
    task.WaitFinished();
  }
  instance.reset();
  EXPECT_FALSE(locator_.Answers(uvo::ITimer::Iid));
}

TEST_F(ApplicationCoreTest, SwitchesMakeStartOrCreationFail) {
  WriteConfiguration("service.so 0x7E570001 0x100 0x7E57A001\n");
  // Lives until the switches are withdrawn with nullptr further down, so it is valid for every
  // call made under them.
  marlet::TestSwitches switches;
  switches.startResult = uvo::eAccessDenied;
  marlet_.setSwitches(&switches);
  iface_ptr_t<uvo::IObject> instance;
  EXPECT_EQ(Start(instance), uvo::eAccessDenied);
  EXPECT_FALSE(instance);
  EXPECT_FALSE(locator_.Answers(ITestService::Iid));
  marlet::ApplicationCoreStartup seen;
  EXPECT_EQ(marlet_.copyLastStartup(&seen), uvo::sOk) << "the record is kept all the same";

  // Clears startResult, so that the creation failure is the only one in force.
  switches = {};
  switches.creationResult = uvo::eOutOfMemory;
  marlet_.setSwitches(&switches);
  uvo::result_t created = uvo::sOk;
  // The factory itself is still handed out, as Entry expects; the failure comes from
  // CreateInstance and arrives in `created`.
  EXPECT_FALSE(marlet_.Entry(&locator_, &created));
  EXPECT_EQ(created, uvo::eOutOfMemory);

  marlet_.setSwitches(nullptr);
  // The same locator and record now start normally, which shows that the forced failures left
  // nothing registered that would collide.
  EXPECT_EQ(Start(instance), uvo::sOk);
}

TEST_F(ApplicationCoreTest, OnlyTheEntryPairAndTheSwitchesAreExported) {
  // Finds the copy that `marlet_` has loaded and never loads another; the extra reference is given
  // back by dlclose.
  void* module = dlopen(MARLET_MODULE_FILE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  // The name is marlet::ModuleClasses() as the Itanium C++ ABI mangles it. The module uses that
  // function itself, so a null answer means it is hidden, not absent.
  EXPECT_EQ(dlsym(module, "_ZN6marlet13ModuleClassesEv"), nullptr);
  dlclose(module);
  // Non-null at first, so that the check below sees whether a refused class id clears it.
  uvo::IObject* out = reinterpret_cast<uvo::IObject*>(&out);
  EXPECT_EQ(marlet_.getFactory(&locator_, 0x12345678, &out), uvo::eNotImplemented);
  EXPECT_EQ(out, nullptr);
}

}  // namespace

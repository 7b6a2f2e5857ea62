// The loader's services on a root of the test's own: the environment and the application core,
// the metainfo registration, the memory cache's limit, the task manager and the thread services.

#include "loader_test_support.h"

#include <gui_runtime/root_trace.h>
#include <plugin/admin_ui.h>
#include <ui_common/helpers.h>
#include <plugin/plugin_module.h>
#include <plugin/profile_adm.h>
#include <plugin/quindleloader.h>

#include <product/common/quindle_result.h>
#include <product/common/per_user_settings.h>
#include <product/common/root_client.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/system/memory/memory_cache.h>
#include <component/uvo/system/service_registry.h>
#include <component/uvo/system/threading/thread_pool.h>

#include "support/stack_object.h"
#include "support/test_services.h"

#include <quindle/core.h>
#include <quindle/registry.h>
#include <quindle/task_manager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using plugin::test::Hooks;
using plugin::test::LoaderFolder;
using plugin::test::RootTraceLines;
using plugin::test::Wide;

// The answer the tests below expect from InitAppInfrastructure while g_QuindleRoot is null, and
// from RegisterMetaInfo while the root has no service locator. The cast turns the code into a
// negative tERROR, as 0x8000004B has its top bit set.
constexpr tERROR kNoRoot = static_cast<tERROR>(0x8000004Bu);

TEST(LoaderServices, WithoutRootNothingIsTraced) {
  // A precondition rather than a result: this test has no fixture, so it relies on every earlier
  // test having cleared the global, as the TearDown below does.
  ASSERT_EQ(g_QuindleRoot, nullptr);
  Hooks().Reset();
  CQuindleLoader loader;
  EXPECT_EQ(loader.InitAppInfrastructure(Wide(LoaderFolder("complete"))), kNoRoot);
  EXPECT_EQ(loader.Environment(), nullptr);
  // The call fails, yet leaves no line, because these traces go through the root and there is
  // none.
  EXPECT_EQ(RootTraceLines(), std::vector<std::string>{});
}

// A root of the core library the loader uses, published in g_QuindleRoot with its import table
// resolved, and a loader over it.
class LoaderServicesTest : public plugin::test::LoaderFixture {
 protected:
  // The order matters: the core library supplies QuindleLoad, that call makes the root, and the
  // import table is resolved from the root before the loader is made. If an ASSERT here fails,
  // GoogleTest skips the test body but still runs TearDown, so root_ and core_ may be null there.
  void SetUp() override {
    LoaderFixture::SetUp();
    core_ = LoadLibraryW(Wide(LoaderFolder("complete") + "/qlcore.so").c_str());
    ASSERT_NE(core_, nullptr);
    const auto load = reinterpret_cast<QlLoadFunction>(GetProcAddress(core_, "QuindleLoad"));
    ASSERT_EQ(load(&root_, kQuindleVersion, 0, 0, 0), 0);
    g_QuindleRoot = root_;
    // Fills the cells of the plug-in's import table from this root. They stay valid as long as the
    // core library is loaded, so TearDown nulls them before it unloads.
    root_->ResolveImportTable(nullptr, PluginImportTable(), 2);
    loader_ = std::make_unique<CQuindleLoader>();
  }
  // Undoes SetUp in reverse. The loader goes first, while the root and the import cells it may use
  // still work; then the globals are cleared, the root is unloaded and at last the library is
  // freed.
  void TearDown() override {
    loader_.reset();
    // The table ends at an entry whose kind is 0, so the loop needs no count. Nulling the cells
    // keeps a later test from calling into a library that has been freed.
    for (QlImportTableEntry* entry = PluginImportTable(); entry->kind != 0; ++entry) *entry->cell = nullptr;
    g_QuindleRoot = nullptr;
    ResetRootTraceEntry();
    if (root_ != nullptr) {
      // The root is given back through the library that made it, so this must come before
      // FreeLibrary.
      EXPECT_EQ(reinterpret_cast<QlUnloadFunction>(GetProcAddress(core_, "QuindleUnload"))(root_), 0);
    }
    if (core_ != nullptr) FreeLibrary(core_);
    // Checked after the unload so that whatever was reported during the unload counts too. A
    // failure prints the first report.
    EXPECT_EQ(Hooks().ReportCount(), 0u) << Hooks().Report(0);
    LoaderFixture::TearDown();
  }

  // The root gets a bare pointer to a locator that belongs to a platform or to a test's local.
  // Each test that sets one sets null again before it ends, because TearDown unloads the root when
  // those locals are gone. The ASSERT leaves just this helper; the test itself goes on.
  void SetRootLocator(uvo::IServiceLocator* locator) {
    ASSERT_EQ(root_->System()->SetPropPtr(quindle::kPropServiceLocator, locator), 0);
  }

  // Each call makes a separate platform with its own locator and registry.
  // ApplicationCoreWithoutTheExpanderIsTracedAndKept depends on two of them not sharing services.
  static std::unique_ptr<PlatformInfrastructure> NewPlatform() {
    return std::make_unique<PlatformInfrastructure>(uvo::types::u16string_t(Wide(LoaderFolder("complete"))), false,
                                                    0, uvo::types::u16string_t());
  }

  // Looks for the whole line anywhere in the trace, for a test where other lines may stand beside
  // it. Tests that fix the full trace compare RootTraceLines directly.
  static bool Traced(const std::string& line) {
    const std::vector<std::string> lines = RootTraceLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  HMODULE core_ = nullptr;
  // Made by QuindleLoad and given back by QuindleUnload in TearDown, so it must not be deleted.
  IQuindleRoot* root_ = nullptr;
  std::unique_ptr<CQuindleLoader> loader_;
};

TEST_F(LoaderServicesTest, EnvironmentAndApplicationCoreOverThePlatformLocator) {
  loader_->SetPlatformForTesting(NewPlatform());
  // The root and the loader have to share one locator: the environment registers its expander
  // through the root's, and the application core looks it up in the platform's.
  SetRootLocator(loader_->Platform()->Locator());
  EXPECT_EQ(loader_->InitAppInfrastructure(Wide(LoaderFolder("complete"))), 0);
  ASSERT_NE(loader_->Environment(), nullptr);
  ASSERT_NE(loader_->ApplicationInfrastructure(), nullptr);
  EXPECT_NE(loader_->ApplicationInfrastructure()->Instance(), nullptr);
  char path[256] = {};
  // A result of 0 or more is success here; errors are negative. The path is read as narrow text
  // into a zeroed buffer, so the comparison below is on a terminated string.
  EXPECT_GE(QlSystemOf(loader_->Environment())
                ->GetPropertyString(nullptr, quindle::kPropRegistryRootPath, path, sizeof path, quindle::kCodePageNarrow),
            0);
  EXPECT_STREQ(path,
               "HKEY_LOCAL_MACHINE\\SOFTWARE\\PlovexLab\\Components\\34\\Products\\DRUMO\\5.2.0.0\\DRUMO5_2\\environment");
  // The unload closes the environment as well, so the accessor answers null afterwards.
  EXPECT_EQ(loader_->UnloadQuindle(), 0);
  EXPECT_EQ(loader_->Environment(), nullptr);
  SetRootLocator(nullptr);
}

TEST_F(LoaderServicesTest, EnvironmentThatCannotBeMadeIsClosedAndTraced) {
  loader_->SetPlatformForTesting(NewPlatform());
  SetRootLocator(loader_->Platform()->Locator());
  // Fails the set-up at three successive points: making the object, completing it, and setting a
  // property on it. One loader serves all the passes, so each pass also shows that the failed one
  // before it left nothing in the way.
  for (const char* operation : {"CreateObject", "CreateObjectDone", "SetProperty"}) {
    SCOPED_TRACE(operation);
    // Clears the failure set by the previous pass and its trace lines; without it the exact
    // comparison of the trace below would see old lines.
    Hooks().Reset();
    Hooks().FailOperation(operation, quindle::kErrOutOfMemory);
    EXPECT_EQ(loader_->InitAppInfrastructure(Wide(LoaderFolder("complete"))), quindle::kErrOutOfMemory);
    EXPECT_EQ(loader_->Environment(), nullptr);
    EXPECT_EQ(loader_->ApplicationInfrastructure(), nullptr);
    // In the later two passes an object already exists when the failure comes, so a count of zero
    // shows that it was closed.
    EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), 0u);
    EXPECT_EQ(RootTraceLines(),
              std::vector<std::string>{"InitAppInfrastructure cannot initialize environment - 0x80000041 (Out of memory)"});
  }
  // No locator behind the root: the set-up has no registry to register the expander in.
  SetRootLocator(nullptr);
  Hooks().Reset();
  // Just the sign is checked here, not a particular code.
  EXPECT_LT(loader_->InitAppInfrastructure(Wide(LoaderFolder("complete"))), 0);
  EXPECT_EQ(loader_->Environment(), nullptr);
  EXPECT_EQ(RootTraceLines().size(), 1u);
}

TEST_F(LoaderServicesTest, ApplicationCoreWithoutTheExpanderIsTracedAndKept) {
  // The environment goes to the registry of another locator, so the platform's has no expander.
  const std::unique_ptr<PlatformInfrastructure> other = NewPlatform();
  // Environment and application core are split on purpose: the root registers into this locator
  // while the loader's platform keeps its own, so the first step succeeds and the second finds no
  // expander.
  SetRootLocator(other->Locator());
  loader_->SetPlatformForTesting(NewPlatform());
  const tERROR expected = QuindleErrorFromUvoResult(uvo::eNoInterface);
  EXPECT_EQ(loader_->InitAppInfrastructure(Wide(LoaderFolder("complete"))), expected);
  EXPECT_NE(loader_->ApplicationInfrastructure(), nullptr) << "the holder stays";
  EXPECT_NE(loader_->Environment(), nullptr);
  EXPECT_EQ(RootTraceLines(), std::vector<std::string>{
                                  "InitAppInfrastructure cannot init  ApplicationInfrastructureHolder - 0x80000001 "
                                  "(Interface not supported)"});
  // Unloaded while the other platform is still alive, since the environment was registered in that
  // platform's registry.
  loader_->UnloadQuindle();
  SetRootLocator(nullptr);
}

// A metainfo registry whose two operations answer what the test sets.
class FakeMetaInfoRegistry final : public uvo::test::StackObject<meta_info::IMetaInfoRegistry> {
 public:
  uvo::result_t RegisterMetaInfo() override { return registerResult; }
  uvo::result_t UnregisterMetaInfo() override { return unregisterResult; }

  // Both answers start as success, so a test sets just the one it wants to fail.
  uvo::result_t registerResult = uvo::sOk;
  uvo::result_t unregisterResult = uvo::sOk;
};

TEST_F(LoaderServicesTest, MetaInfoRegistrationAndItsFailures) {
  // With no locator on the root the call stops before any lookup, which gives a different code and
  // line from the lookup failure that follows.
  EXPECT_EQ(loader_->RegisterMetaInfo(), kNoRoot);
  EXPECT_EQ(RootTraceLines(), std::vector<std::string>{"ADM\tUnable to create metainfo registry: UVO is not available"});

  // This locator is still empty, so the registry lookup answers eNoInterface, traced as
  // 0x80000001.
  uvo::test::TestLocator locator;
  SetRootLocator(&locator);
  Hooks().Reset();
  EXPECT_EQ(loader_->RegisterMetaInfo(), QuindleErrorFromUvoResult(uvo::eNoInterface));
  EXPECT_EQ(RootTraceLines(), std::vector<std::string>{"ADM\tFailed to create metainfo registry: 0x80000001"});
  EXPECT_EQ(loader_->MetaInfoRegistry(), nullptr);

  FakeMetaInfoRegistry registry;
  // The cast picks the exact interface subobject that belongs to this Iid.
  locator.Set(meta_info::IMetaInfoRegistry::Iid, static_cast<meta_info::IMetaInfoRegistry*>(&registry));
  registry.registerResult = uvo::eAccessDenied;
  Hooks().Reset();
  EXPECT_EQ(loader_->RegisterMetaInfo(), QuindleErrorFromUvoResult(uvo::eAccessDenied));
  EXPECT_EQ(RootTraceLines(), std::vector<std::string>{"ADM\tFailed to register metainfo: 0x80000045"});
  // A count of 1 is the test's own reference. The loader took one in the lookup and must give it
  // back when registration fails.
  EXPECT_EQ(registry.RefCount(), 1) << "released";

  // Registered, then an unregistration that fails: only its failure, and the registry released.
  registry.registerResult = uvo::sOk;
  registry.unregisterResult = uvo::eNotFound;
  Hooks().Reset();
  EXPECT_EQ(loader_->RegisterMetaInfo(), 0);
  EXPECT_EQ(loader_->MetaInfoRegistry(), &registry);
  // The answer is 0 although the registry returned eNotFound: a failed unregistration shows in the
  // trace alone, and the loader still drops its reference.
  EXPECT_EQ(loader_->UnregisterMetaInfo(), 0);
  EXPECT_EQ(RootTraceLines(), (std::vector<std::string>{"ADM\tMetainfo was successfully registered",
                                                        "ADM\tFailed to unregister metainfo: 0x8000004c"}));
  EXPECT_EQ(loader_->MetaInfoRegistry(), nullptr);
  EXPECT_EQ(registry.RefCount(), 1);

  registry.unregisterResult = uvo::sOk;
  Hooks().Reset();
  EXPECT_EQ(loader_->RegisterMetaInfo(), 0);
  EXPECT_EQ(loader_->UnregisterMetaInfo(), 0);
  // The second call has no registry left to use. It still answers 0, traces "not initialized" and
  // must not release again, which the reference count below confirms.
  EXPECT_EQ(loader_->UnregisterMetaInfo(), 0);
  EXPECT_EQ(RootTraceLines(), (std::vector<std::string>{"ADM\tMetainfo was successfully registered",
                                                        "ADM\tMetainfo was successfully unregistered",
                                                        "ADM\tFailed to unregister metainfo: not initialized"}));
  EXPECT_EQ(registry.RefCount(), 1);
  SetRootLocator(nullptr);
}

// A memory cache manager whose settings record the test reads and sets.
class FakeMemoryCache final
    : public uvo::test::StackObject<uvo::IMemoryCacheManager, uvo::IMemoryCacheManagerSettings> {
 public:
  uvo::result_t CreateCache(const uvo::CachedSourceSettings*, uvo::ISource*, uvo::ISource** out) override {
    *out = nullptr;
    return uvo::eNotImplemented;
  }
  uvo::result_t ShrinkUsedMemory() override { return uvo::sOk; }
  uvo::result_t SetSettings(const uvo::MemoryCacheSettings* settings) override {
    // A failing call leaves the record as it was, so a test can tell a refused write from a
    // successful one.
    if (UVO_FAILED(setResult)) return setResult;
    record = *settings;
    return uvo::sOk;
  }
  uvo::result_t GetSettings(uvo::MemoryCacheSettings* settings) override {
    if (UVO_FAILED(getResult)) return getResult;
    *settings = record;
    return uvo::sOk;
  }

  // Three different values for low, high and idleTime, so that a field lost or swapped between
  // reading and writing back shows up.
  uvo::MemoryCacheSettings record{7, 8, 9};
  uvo::result_t getResult = uvo::sOk;
  uvo::result_t setResult = uvo::sOk;
};

TEST_F(LoaderServicesTest, MemoryCacheLimitIsSetTheOtherFieldsKept) {
  uvo::test::TestLocator locator;
  FakeMemoryCache cache;
  locator.Set(uvo::IMemoryCacheManager::Iid, static_cast<uvo::IMemoryCacheManager*>(&cache));
  SetRootLocator(&locator);
  // The loader reads the record, changes the high field and writes it back: {7, 8, 9} becomes {7,
  // 104857600, 9}, where the new value is 100 × 1024 × 1024.
  EXPECT_EQ(loader_->SetMemoryCacheManagerSettings(), 0);
  EXPECT_EQ(cache.record.low, 7u);
  EXPECT_EQ(cache.record.high, 104857600u);
  EXPECT_EQ(cache.record.idleTime, 9u);
  // The loader keeps no reference to the manager after the call.
  EXPECT_EQ(cache.RefCount(), 1);

  // A failure is traced through the loader's tracer, not the root.
  uvo::test::CapturingTracer tracer;
  loader_->SetTracerForTesting(&tracer);
  // With the manager gone from the locator the lookup fails with eNoInterface, which is the
  // failure traced below.
  locator.Remove(uvo::IMemoryCacheManager::Iid);
  Hooks().Reset();
  EXPECT_EQ(loader_->SetMemoryCacheManagerSettings(), QuindleErrorFromUvoResult(uvo::eNoInterface));
  EXPECT_EQ(RootTraceLines(), std::vector<std::string>{});
  const std::vector<std::string> lines = tracer.Texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "CQuindleLoader::SetMemoryCacheManagerSettings");
  // rfind with position 0 tests for a prefix. The rest of the line is left open, and a mismatch
  // prints it.
  EXPECT_EQ(lines[1].rfind("ADM\t", 0), 0u) << lines[1];
  // The tracer is a local of this test while the loader lives on until TearDown, so the pointer
  // has to be cleared here.
  loader_->SetTracerForTesting(nullptr);
  SetRootLocator(nullptr);
}

// The plug-in's own check of the cache's limit: once per holder, failures traced through the root.
TEST_F(LoaderServicesTest, MemoryCacheCheckSetsTheLimitOncePerHolder) {
  uvo::test::TestLocator locator;
  FakeMemoryCache cache;
  SetRootLocator(&locator);
  const std::string failure = "[CMemoryCacheManager::CheckOrUpdateMemoryCacheSettings]. Failed to ";
  struct Case {
    bool served;
    uvo::result_t getResult;
    uvo::result_t setResult;
    uvo::result_t answer;
    const char* traced;  // what failed, or null
    bool held;           // the holder keeps the manager
  };
  // In the order in which the check meets its steps: get the manager, read its settings, write
  // them. The unserved case must stay first, because the loop puts the manager in the locator and
  // does not take it out again.
  const Case cases[] = {
      {false, uvo::sOk, uvo::sOk, uvo::eNoInterface, "get IMemoryCacheManager. Error = ", false},
      {true, uvo::eAccessDenied, uvo::sOk, uvo::eAccessDenied, "get MemoryCacheSettings. Error = ", true},
      {true, uvo::sOk, uvo::eAccessDenied, uvo::eAccessDenied, "set MemoryCacheSettings. Error = ", true},
      {true, uvo::sOk, uvo::sOk, uvo::sOk, nullptr, true},
  };
  for (const Case& c : cases) {
    if (c.served) locator.Set(uvo::IMemoryCacheManager::Iid, static_cast<uvo::IMemoryCacheManager*>(&cache));
    cache.record = {7, 8, 9};
    cache.getResult = c.getResult;
    cache.setResult = c.setResult;
    Hooks().Reset();
    // A new holder for each pass, since a filled one makes the check return at once. It goes at
    // the end of the pass and gives its reference back.
    uvo::iface_ptr_t<uvo::IMemoryCacheManager> holder;
    EXPECT_EQ(CMemoryCacheManager::CheckOrUpdateMemoryCacheSettings(holder), c.answer) << c.answer;
    // Once the lookup has succeeded the holder stays filled, even when reading or writing the
    // settings then fails.
    EXPECT_EQ(holder.get() != nullptr, c.held);
    std::vector<tDWORD> levels;
    const std::vector<std::string> lines = RootTraceLines(&levels);
    if (c.traced != nullptr) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind(failure + c.traced, 0), 0u) << lines[0];
      EXPECT_EQ(levels[0], 300u);
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{});
      EXPECT_EQ(cache.record.low, 7u);
      EXPECT_EQ(cache.record.high, 104857600u);
      EXPECT_EQ(cache.record.idleTime, 9u);
      // A second check on the same holder does nothing.
      cache.record.high = 1;
      EXPECT_EQ(CMemoryCacheManager::CheckOrUpdateMemoryCacheSettings(holder), uvo::sOk);
      // A check that ran again would have put 104857600 back; the 1 shows that the filled holder
      // ended it early.
      EXPECT_EQ(cache.record.high, 1u);
    }
  }
  // All the holders have gone out of scope, so just the test's own reference is left.
  EXPECT_EQ(cache.RefCount(), 1);
  SetRootLocator(nullptr);
}

TEST_F(LoaderServicesTest, TaskManagerWithItsConfigurationKey) {
  EXPECT_EQ(loader_->LoadTM(), 0);
  ASSERT_NE(g_TaskManager, nullptr);
  // The configuration key hangs on the task manager as a pointer property. Its path, read below,
  // is the product's key without the "environment" part that the loader's environment has.
  const auto key = static_cast<hOBJECT>(QlSystemOf(g_TaskManager)->GetPropPtr(quindle::kPropTaskManagerConfig));
  ASSERT_NE(key, nullptr);
  char path[256] = {};
  EXPECT_GE(QlSystemOf(key)->GetPropertyString(nullptr, quindle::kPropRegistryRootPath, path, sizeof path,
                                              quindle::kCodePageNarrow),
            0);
  EXPECT_STREQ(path, "HKEY_LOCAL_MACHINE\\SOFTWARE\\PlovexLab\\Components\\34\\Products\\DRUMO\\5.2.0.0\\DRUMO5_2");
  // The "done" line is written on success as well, with code 0; the failure test below sees the
  // same line with an error code.
  EXPECT_EQ(RootTraceLines(), std::vector<std::string>{"ADM\tCQuindleLoader::LoadTM. done (0x00000000 (No error))"});
  EXPECT_EQ(loader_->UnloadQuindle(), 0);
  EXPECT_EQ(g_TaskManager, nullptr);
}

TEST_F(LoaderServicesTest, TaskManagerFailuresAreTracedAndLeaveNone) {
  struct Case {
    const char* operation;
    std::vector<std::string> lines;
  };
  const std::string code = "0x80000041 (Out of memory)";
  // Each case lists the whole trace in order. A failed key is traced three times on the way out:
  // for the key, for the task manager that needed it, and in the closing line.
  const Case cases[] = {
      // The task manager itself: only the "done" line.
      {"CreateObject", {"ADM\tCQuindleLoader::LoadTM. done (" + code + ")"}},
      // The first completion is the configuration key's.
      {"CreateObjectDone",
       {"ADM\tCQuindleLoader::LoadTM. error creating config registry key (" + code + ")",
        "ADM\tCQuindleLoader::LoadTM. error creating TM (" + code + ")",
        "ADM\tCQuindleLoader::LoadTM. done (" + code + ")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    Hooks().Reset();
    Hooks().FailOperation(c.operation, quindle::kErrOutOfMemory);
    EXPECT_EQ(loader_->LoadTM(), quindle::kErrOutOfMemory);
    EXPECT_EQ(g_TaskManager, nullptr);
    // In the second case the failure comes after objects were made, so this checks that they were
    // closed on the error path.
    EXPECT_EQ(Hooks().LiveObjects(nullptr, 0), 0u);
    EXPECT_EQ(RootTraceLines(), c.lines);
  }
}

// The classes a load registers, for the profiles the loader makes.
void RegisterLoadedClasses(IQuindleRoot& root) {
  // The root can make a serializable object just for a class registered with it. The main list
  // goes first, then each list linked into the SerDescriptorListLink chain. A failed ASSERT leaves
  // this helper, not the test that called it.
  ASSERT_EQ(product::RegisterDescriptors(root, g_SerDescriptorList), 0);
  for (const SerDescriptorListLink* list = SerDescriptorListLink::First(); list != nullptr; list = list->Next()) {
    ASSERT_EQ(product::RegisterDescriptors(root, list->Head()), 0);
  }
}

void AddStoredChild(cProfileEx& parent, const char16_t* name, tDWORD flags, const char16_t* type) {
  cProfileEx child(919);
  child.Name = cWString(name);
  child.Type = cWString(type);
  child.Flags = flags;
  // The parent gets a copy in an entry of its own, so the local child may go when the function
  // returns.
  ASSERT_TRUE(parent.Children.Profiles.Add()->CopyFrom(&child));
}

// The "Product" profile keeps the children that are tasks: flag bit 0 set and a type; what
// per-user items a kept child's settings hold are dropped.
TEST_F(LoaderServicesTest, ProductProfileKeepsTaskChildrenOnly) {
  RegisterLoadedClasses(*root_);
  ASSERT_EQ(loader_->LoadTM(), 0);
  cProfileEx stored(919);
  stored.Name = cWString(u"Product");
  // Flags 3 is binary 11, so bit 0 is set and the child is kept. The next one has flags 2, binary
  // 10, and is dropped although it has a type.
  AddStoredChild(stored, u"Kept", 3, u"ods");
  AddStoredChild(stored, u"Disabled", 2, u"ods");
  AddStoredChild(stored, u"Untyped", 1, u"");
  // With this one, three children to be dropped stand in a row. A filter that removed an entry and
  // then stepped over its successor would leave one of them behind.
  AddStoredChild(stored, u"AlsoUntyped", 1, u"");
  AddStoredChild(stored, u"PerUser", 1, u"upd");
  // Index 4 is "PerUser", the fifth child added.
  cProfileEx* const perUser = stored.Child(4);
  ASSERT_EQ(perUser->Config.Settings.Create(cTaskSettingsPerUser::kSerId), 0);
  auto& items = static_cast<cTaskSettingsPerUser*>(perUser->Config.Settings.Get())->Items;
  // Two items, so that dropping just the first would be noticed.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(items.Add()->Create(cTaskSettingsPerUserItem::kSerId), 0);
  Hooks().Reset();
  Hooks().SetProfile("Product", &stored);
  EXPECT_EQ(loader_->CreateProductProfile(), 0);
  // Takes back the pointer to the local profile, and also means that the second
  // CreateProductProfile below finds nothing stored.
  Hooks().SetProfile("Product", nullptr);
  ASSERT_NE(g_ProductProfile, nullptr);
  // The stored profile is a plain cProfileEx, but the loader makes the global one as a CProfileAdm
  // and fills it from the stored one.
  EXPECT_EQ(g_ProductProfile->GetSerId(), CProfileAdm::kSerId);
  EXPECT_TRUE(g_ProductProfile->Name.Equals(u"Product"));
  ASSERT_EQ(g_ProductProfile->ChildCount(), 2u);
  EXPECT_TRUE(g_ProductProfile->Child(0)->Name.Equals(u"Kept"));
  const cProfileEx* const kept = g_ProductProfile->Child(1);
  EXPECT_TRUE(kept->Name.Equals(u"PerUser"));
  ASSERT_NE(kept->Config.Settings.Get(), nullptr);
  // The settings object itself is kept; it is its item list that is emptied.
  EXPECT_TRUE(static_cast<const cTaskSettingsPerUser*>(kept->Config.Settings.Get())->Items.IsEmpty());
  EXPECT_TRUE(Traced("gui\tprofile \"Product\": settings loaded"));

  // A second call replaces it (the old one given back); the unload gives back the new one.
  EXPECT_EQ(loader_->CreateProductProfile(), 0);
  ASSERT_NE(g_ProductProfile, nullptr);
  // Nothing is stored under "Product" any more, so the new profile has no children. The two from
  // the first call must not carry over.
  EXPECT_EQ(g_ProductProfile->ChildCount(), 0u);
  EXPECT_EQ(loader_->UnloadQuindle(), 0);
  EXPECT_EQ(g_ProductProfile, nullptr);
}

// The library's unload finds the profile a load left set and gives it back; a later release (the
// loader's own unload) finds nothing more to give back.
TEST_F(LoaderServicesTest, ProductProfileLeftSetIsReleasedOnce) {
  RegisterLoadedClasses(*root_);
  // The baseline is taken after the classes are registered, so what registration allocates does
  // not count as a leak.
  const std::size_t blocks = Hooks().LiveBlocks(nullptr);
  cSerializable* made = nullptr;
  ASSERT_EQ(root_->CreateSerializable(CProfileAdm::kSerId, &made), quindle::kOk);
  g_ProductProfile = static_cast<CProfileAdm*>(made);
  ReleaseProductProfile();
  EXPECT_EQ(g_ProductProfile, nullptr);
  EXPECT_EQ(Hooks().LiveBlocks(nullptr), blocks);
  // The first release nulled g_ProductProfile, so this one has nothing to free and the block count
  // stays put.
  ReleaseProductProfile();
  EXPECT_EQ(Hooks().LiveBlocks(nullptr), blocks);
}

// A profile the root cannot make is traced and left out; the load goes on.
TEST_F(LoaderServicesTest, ProductProfileThatCannotBeMadeIsTraced) {
  Hooks().Reset();
  // RegisterLoadedClasses was not called here, so the root does not know the profile's class. The
  // loader still answers 0, and the failure is visible in the null global and the trace.
  EXPECT_EQ(loader_->CreateProductProfile(), 0);
  EXPECT_EQ(g_ProductProfile, nullptr);
  std::vector<tDWORD> levels;
  const std::vector<std::string> lines = RootTraceLines(&levels);
  ASSERT_EQ(lines.size(), 1u);
  // The prefix ends at "0x8", which requires an error code with the top bit set without fixing
  // which one.
  EXPECT_EQ(lines[0].rfind("ADM\tCQuindleLoader::CreateProductProfile. can't create profile (0x8", 0), 0u) << lines[0];
  EXPECT_EQ(levels[0], 300u);
}

TEST_F(LoaderServicesTest, ThreadServicesFillBothReferences) {
  const std::unique_ptr<PlatformInfrastructure> platform = NewPlatform();
  SetRootLocator(platform->Locator());
  uvo::iface_ptr_t<uvo::IThreadManager> manager;
  uvo::iface_ptr_t<uvo::IObject> pool;
  EXPECT_EQ(SetUpThreadServices(manager, pool), uvo::sOk);
  EXPECT_NE(manager, nullptr);
  EXPECT_NE(pool, nullptr);
  // Both references are given back while the platform that served them still exists and before its
  // locator is taken from the root.
  pool.reset();
  manager.reset();
  SetRootLocator(nullptr);
}

// The host's shared pool, as the application core registers it: the unload waits for its tasks,
// then gives its reference back while the services module (whose code a pool is) is still there.
class FakeSharedPool final : public uvo::test::StackObject<uvo::IThreadPool1> {
 public:
  uvo::result_t Initialize(const uvo::ThreadPoolParams*, uvo::ThreadContextProvider*) override { return uvo::sOk; }
  uvo::result_t GetParams(uvo::ThreadPoolParams*) override { return uvo::eNotImplemented; }
  uvo::result_t SetParams(const uvo::ThreadPoolParams*) override { return uvo::eNotImplemented; }
  uvo::result_t AddTask(uvo::IRunnable*, std::int32_t) override { return uvo::eNotImplemented; }
  uvo::result_t AddUniqueTask(uvo::IRunnable*, std::int32_t) override { return uvo::eNotImplemented; }
  uvo::result_t WaitForTask(uvo::IRunnable*) override { return uvo::eNotImplemented; }
  uvo::result_t CancelTask(uvo::IRunnable*) override { return uvo::eNotImplemented; }
  uvo::result_t GetTaskState(uvo::IRunnable*, std::int32_t*) override { return uvo::eNotImplemented; }
  uvo::result_t WaitForAllTasks() override {
    // Set nowhere else, so Waited() tells whether the unload called WaitForAllTasks.
    waited_ = true;
    return uvo::sOk;
  }
  uvo::result_t CancelAllTasks() override { return uvo::eNotImplemented; }

  bool Waited() const noexcept { return waited_; }

 private:
  bool waited_ = false;
};

TEST_F(LoaderServicesTest, SharedPoolIsWaitedForAndReleasedBeforeThePlatform) {
  FakeSharedPool pool;
  // The last reference other than the test's goes with the platform's registry, not after it.
  bool platformAtLastRelease = false;
  // Runs when the last reference besides the test's is dropped, and notes whether the loader still
  // had its platform at that moment. Looking after UnloadQuindle would be too late, as the
  // platform is null by then.
  pool.OnLastForeignRelease([&] { platformAtLastRelease = loader_->Platform() != nullptr; });
  loader_->SetPlatformForTesting(NewPlatform());
  {
    // The inner block releases this registry reference before the unload. Held any longer, it
    // could keep the registry, and the pool reference in it, alive past the platform.
    uvo::iface_ptr_t<uvo::IServiceRegistry> services;
    ASSERT_EQ(loader_->Platform()->Locator()->GetInterface(uvo::IServiceRegistry::Iid, 0, services.put_void()), 0);
    const uvo::iid_t iid = uvo::IThreadPool1::Iid;
    // The interface ids are passed as a begin and end pair, here a range of one element.
    ASSERT_EQ(services->Register(uvo::kThreadPoolClassId, &iid, &iid + 1, static_cast<uvo::IThreadPool1*>(&pool)), 0);
  }
  EXPECT_EQ(loader_->UnloadQuindle(), 0);
  EXPECT_TRUE(pool.Waited());
  EXPECT_TRUE(platformAtLastRelease) << "the loader's reference outlived the platform";
  EXPECT_EQ(pool.RefCount(), 1);
  EXPECT_EQ(loader_->Platform(), nullptr);
}

TEST(LoaderServices, ObjectFactoryOnlyOfModulesAlreadyLoaded) {
  // A module that is not loaded is reported by an exception, not by a null factory, so callers
  // need no null check for this case.
  EXPECT_THROW(GetModuleObjectFactory(u"plugin_no_such_module"), uvo::CheckFailedException);
  // A module without the export.
  EXPECT_THROW(GetModuleObjectFactory(u"libpal"), uvo::CheckFailedException);
}

}  // namespace

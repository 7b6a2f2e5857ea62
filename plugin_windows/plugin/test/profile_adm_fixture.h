// The profile store over the loaded runtime and the console's objects: an interface set with memory
// storages, a task's parameters and the role-based access control, the plug-in's framework tracer,
// and a tree of stores built the way the loader builds the product's.
#pragma once

#include <plugin/core_settings.h>
#include <plugin/profile_adm.h>
#include <sample_product.h>

#include <ui_common/profile.h>

#include <mostrel/console_objects.h>
#include <mostrel/qnerr.h>

#include <product/common/general_settings.h>
#include <product/common/object_handle.h>
#include <product/common/service_task_settings.h>

#include <quindle/file_storage.h>
#include <quindle/test_hooks.h>

#include "app_control.h"
#include "files.h"
#include "library_test_support.h"
#include "host_tasks.h"
#include "jq.h"
#include "rbac_control.h"
#include "settings_rows_fixture.h"
#include "support/test_services.h"
#include "type_sizes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace plugin::test {

using mostrel::test::Ref;

// The console's interface set: what it answers per name, and the names it was asked.
class ConsoleSet final : public QNPlugin::IQNInterfaceSet {
 public:
  ConsoleSet() {
    for (const char16_t* name : {u"TEMPL_POLICY_SETTINGS", u"POLICY_SETTINGS", u"LOCAL_SETTINGS"}) {
      mostrel::MemorySettingsStorage* storage = nullptr;
      mostrel::CreateMemorySettingsStorage(&storage);
      storages[name].attach(storage);
    }
    QNPAR_CreateParams(taskParams.put());
    rbac = console::RbacControl::Create();
    tasks = console::HostProductTasks::Create();
    aclAnalyzer = console::AclAnalyzer::Create();
    appCategories = console::AppCategories::Create();
  }
  ~ConsoleSet() {
    appCategories->Release();
    aclAnalyzer->Release();
    tasks->Release();
    rbac->Release();
  }
  ConsoleSet(const ConsoleSet&) = delete;
  ConsoleSet& operator=(const ConsoleSet&) = delete;

  std::int32_t GetInterface(const char16_t* name, void* out) override {
    const std::u16string wanted(name);
    asked.push_back(wanted);
    if (absent.count(wanted) != 0) return 0;
    if (const auto found = storages.find(wanted); found != storages.end()) return Hand(found->second.get(), out);
    if (wanted == u"TASK_PARAMS") return Hand(taskParams.get(), out);
    if (wanted == u"RBAC_CTRL") return Hand<QNPlugin::IRbacControl>(rbac, out);
    if (wanted == u"HOST_PRODUCT_TASKS") return Hand<QNPlugin::IHostProductTasks>(tasks, out);
    if (wanted == u"PRODUCT_ACL_ANALIZER") return Hand<QNPlugin::IAclAnalyzer>(aclAnalyzer, out);
    if (wanted == u"APP_CATEGORIES") return Hand<QNPlugin::IAppCategories>(appCategories, out);
    if (const auto found = containers.find(wanted); found != containers.end()) return Hand(found->second.get(), out);
    return 0;
  }

  template <class T>
  static std::int32_t Hand(T* object, void* out) {
    object->AddRef();
    *static_cast<T**>(out) = object;
    return 1;
  }
  static std::int32_t Hand(mostrel::MemorySettingsStorage* storage, void* out) {
    return Hand<QNPRSS::SettingsStorage>(storage, out);
  }

  mostrel::MemorySettingsStorage* Storage(const char16_t* name) { return storages.at(name).get(); }

  std::map<std::u16string, Ref<mostrel::MemorySettingsStorage>> storages;
  Ref<QNPAR::Params> taskParams;
  // Containers the console hands out by name ("NH_CONTEXT", ...).
  std::map<std::u16string, Ref<QNPAR::Params>> containers;
  console::RbacControl* rbac = nullptr;
  // "HOST_PRODUCT_TASKS": none until a test adds them.
  console::HostProductTasks* tasks = nullptr;
  // "PRODUCT_ACL_ANALIZER" and "APP_CATEGORIES": answering false until a test sets them.
  console::AclAnalyzer* aclAnalyzer = nullptr;
  console::AppCategories* appCategories = nullptr;
  std::set<std::u16string> absent;
  std::vector<std::u16string> asked;
};

using console::test::Jq;
using console::test::kPlain;

// jq over a container as the console host saves it (into `file`), the typed containers unwrapped.
inline std::string JqContainer(const QNPAR::Params& params, const std::string& file, const std::string& filter) {
  console::SaveParamsFile(params, file);
  return Jq(std::string(kPlain) + filter, file);
}

class ProfileAdmTest : public product::test::SettingsRowsTest {
 protected:
  void SetUp() override {
    SettingsRowsTest::SetUp();
    for (const product::CatalogueNode* list :
         {plugin::g_CoreSettings, product::ui::g_ProfileClasses, plugin::g_ProfileStoreClasses})
      ASSERT_EQ(product::RegisterDescriptors(*g_QuindleRoot, list), quindle::kOk);
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    root_->SetPropPtr(quindle::kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&locator_));
    ASSERT_TRUE(product::test::UseRuntimeTypeSizes());
    QNERR::ClearRecordedFailures();
    tracesAtStart_ = QuindleTestHooks()->TraceCount();
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    // What the store traced tells why it failed.
    if (HasFailure()) {
      for (const std::string& line : RootTraces()) std::cout << "root trace: " << line << '\n';
      for (const std::string& line : tracer_.Texts()) std::cout << "trace: " << line.substr(0, 400) << '\n';
    }
    root_->SetPropPtr(quindle::kPropServiceLocator, nullptr);
    g_QlTypeSizeFunction = nullptr;
    QNERR::ClearRecordedFailures();
    SettingsRowsTest::TearDown();
  }

  // A store made by the root, given back with Free.
  static CProfileAdm* NewStore(const char16_t* name, const char16_t* type = nullptr, tDWORD flags = 8) {
    cSerializable* made = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(CProfileAdm::kSerId, &made), quindle::kOk);
    auto* const store = static_cast<CProfileAdm*>(made);
    store->Name = cWString(name);
    if (type != nullptr) store->Type = cWString(type);
    store->Flags = flags;
    return store;
  }
  static CProfileAdm* AddStore(CProfileAdm& parent, const char16_t* name, const char16_t* type = nullptr,
                               tDWORD flags = 8) {
    auto* const child = static_cast<CProfileAdm*>(parent.AddChild());
    EXPECT_NE(child, nullptr);
    child->Name = cWString(name);
    if (type != nullptr) child->Type = cWString(type);
    child->Flags = flags;
    return child;
  }
  static void Free(cSerializable* object) { g_QuindleRoot->DestroySerializable(object); }
  // The tree stored under a key in an XML storage file, as the console host's "task_profiles" reads
  // it.
  // The task manager's loader keeps only the typed children a product runs (flag bit 0): a tree
  // stored for the console host gets both on its children.
  static void MarkChildrenRun(CProfileAdm& tree) {
    for (tDWORD i = 0; i < tree.ChildCount(); ++i) {
      CProfile* const child = tree.ChildProfile(i);
      child->Flags |= 1;
      if (child->Type.IsEmpty()) child->Type = child->Name;
    }
  }
  static void StoreTaskProfiles(const CProfileAdm& tree, const char* key, const std::string& file) {
    ASSERT_EQ(plugin::sample::StoreProfileTree(tree, key, file), quindle::kOk);
  }
  // "Product" with product settings; "Protection" with a task profile of type "oas" holding the
  // service's entries; "Firewall" in a section of its own.
  static CProfileAdm* NewPolicyTree() {
    CProfileAdm* const product = NewStore(u"Product");
    EXPECT_EQ(product->Config.Settings.Create(cBLSettings::kSerId), quindle::kOk);
    CProfileAdm* const protection = AddStore(*product, u"Protection");
    CProfileAdm* const monitor = AddStore(*protection, u"AVService", u"oas");
    EXPECT_EQ(monitor->Config.Settings.Create(cAVServiceSettings::kSerId), quindle::kOk);
    CProfileAdm* const firewall = AddStore(*product, u"Firewall", u"fw");
    firewall->Options = 1;
    EXPECT_EQ(firewall->Config.Settings.Create(cTaskSettings::kSerId), quindle::kOk);
    return product;
  }

  // The older framework's trace lines since the set-up.
  std::vector<std::string> RootTraces() const {
    std::vector<std::string> lines;
    for (std::size_t i = tracesAtStart_; i < QuindleTestHooks()->TraceCount(); ++i)
      lines.emplace_back(QuindleTestHooks()->TraceLine(i, nullptr, nullptr));
    return lines;
  }
  bool Traced(const std::string& text) const {
    for (const std::string& line : RootTraces())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  ConsoleSet set_;
  std::size_t tracesAtStart_ = 0;
};

}  // namespace plugin::test

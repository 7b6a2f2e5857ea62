// The console's objects over the loaded runtime, the thread's GUI root and a console window: the
// console's interface set, configurators made through the accessor and given it, the property
// groupings as the console asks for them, and the page table a configurator's page operations read.
#pragma once

#include <plugin/admin_ui.h>
#include <plugin/csifacesimpl.h>
#include <plugin/pages_manager.h>

#include <mostrel/console_objects.h>

#include "admin_dialogs_fixture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plugin::test {

// The console's set: server views, GUI calls and the custom functionality over the fixture's set.
class Console final : public QNPlugin::IQNInterfaceSet {
 public:
  explicit Console(ConsoleSet& base) : base_(base) { mostrel::CreateSrvViewProxy(views.put()); }

  std::int32_t GetInterface(const char16_t* name, void* out) override {
    const std::u16string_view wanted(name);
    if (wanted == u"SRV_VIEWS") {
      if (!giveViews) return 0;
      views->AddRef();
      *static_cast<QNSRVVIEW::SrvViewProxy**>(out) = views.get();
      return 1;
    }
    if (wanted == u"GUI_CALLS") {
      if (!giveCalls) return 0;
      base_.rbac->AddRef();
      *static_cast<QNSTD::QNBaseQI**>(out) = base_.rbac;
      return 1;
    }
    if (wanted == u"CUSTOM_FUNCTIONALITY") {
      *static_cast<std::uint32_t*>(out) = custom;
      return 1;
    }
    return base_.GetInterface(name, out);
  }

  mostrel::test::Ref<QNSRVVIEW::SrvViewProxy> views;
  bool giveViews = true;
  bool giveCalls = true;
  std::uint32_t custom = 0x20;

 private:
  ConsoleSet& base_;
};

struct Released {
  void operator()(QNSTD::QNBase* object) const { object->Release(); }
};
using ConfiguratorPtr = std::unique_ptr<QNPlugin::IQNConfigurator, Released>;
using Pages = std::vector<std::pair<std::string, std::string>>;  // page id, section

class ConsoleObjectsFixture : public AdminDialogsTest {
 protected:
  void SetUp() override {
    AdminDialogsTest::SetUp();
    product_ = NewStore(u"Product");
    AddStore(*product_, u"Updater", u"updater", 1);
    g_ProductProfile = product_;
    CPagesManager::ClearPageTables();
  }
  void TearDown() override {
    CPagesManager::ClearPageTables();
    CPagesManager::SetQvCustomFunctionalityFlags(nullptr);
    g_ProductProfile = nullptr;
    Free(product_);
    AdminDialogsTest::TearDown();
  }

  static QNPlugin::IQNAccessor* Accessor() { return GetAccessor(); }

  ConfiguratorPtr Configure(std::int32_t kind, std::int32_t mode, const char16_t* type) {
    ConfiguratorPtr made(Accessor()->CreateConfigurator(kind, mode, type));
    EXPECT_NE(made, nullptr);
    if (made != nullptr) made->SetInterfaces(&console_);
    return made;
  }

  // The property grouping of the kind, as the console asks for it: the groups it answers.
  static mostrel::test::Ref<QNPAR::Params> AskGrouping(std::int32_t kind) {
    CPropGrouping* const grouping = new CPropGrouping();
    mostrel::test::Ref<QNPAR::Params> groups;
    groups.attach(grouping->GetGrouping(kind, nullptr));
    grouping->Release();
    return groups;
  }

  // The table the configurator's page operations read now.
  static CPageTablePtr TableOf(QNPlugin::IQNConfigurator* configurator) {
    return dynamic_cast<CConfigurator&>(*configurator).PageTable();
  }
  static Pages Table(QNPlugin::IQNConfigurator* configurator) {
    Pages pages;
    for (const CPageEntry& entry : TableOf(configurator)->Pages()) pages.emplace_back(entry.taskType, entry.pageName);
    return pages;
  }

  Console console_{set_};
  CProfileAdm* product_ = nullptr;
};

}  // namespace plugin::test

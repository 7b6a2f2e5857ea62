// plugin.so loaded as the console loads it, over the plug-in folder's sample installation, with a
// console that keeps several windows open: the page names and titles each configurator handed out
// are kept (a console keeps its property sheet's tab captions while the sheet is open) and read
// again after every other window's calls and the groupings; a freed text is the sanitizer's report.
#include "plugin_module.h"

#include <QNPlugin/exports.h>
#include <QNPlugin/interfaces.h>

#include <component/uvo/rtl/ref.h>
#include <mostrel/console_objects.h>
#include <mostrel/qnpar.h>

#include "loader_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using uvo::Ref;

// The sample installation's profiles and dialog descriptions, as the console host gives them.
class SampleInstallation {
 public:
  // Sets each variable only when the environment lacks it, so a value given from outside wins. The
  // names set here are remembered, and the destructor unsets just those.
  SampleInstallation() {
    const std::filesystem::path sample = std::filesystem::path(PLUGIN_FOLDER) / "sample";
    for (const auto& [variable, file] :
         {std::pair{"QUINDLE_TASK_PROFILES", "profiles.xml"}, std::pair{"ORNWICK_SECTIONS", "sections"}}) {
      if (std::getenv(variable) != nullptr) continue;
      (void)setenv(variable, (sample / file).c_str(), 1);
      // Keeping the bare pointer is enough, because the names are string literals that last for
      // the whole run.
      set_.push_back(variable);
    }
  }
  ~SampleInstallation() {
    for (const char* variable : set_) (void)unsetenv(variable);
  }
  // A copy would hold the same names and unset the variables while the first object still relies
  // on them.
  SampleInstallation(const SampleInstallation&) = delete;
  SampleInstallation& operator=(const SampleInstallation&) = delete;

 private:
  std::vector<const char*> set_;
};

// The console's set: server views, GUI calls and the custom functionality.
class ConsoleSet final : public QNPlugin::IQNInterfaceSet {
 public:
  ConsoleSet() {
    mostrel::CreateSrvViewProxy(views_.put());
    mostrel::MemoryGuiCalls* calls = nullptr;
    mostrel::CreateMemoryGuiCalls(&calls);
    calls_.attach(calls);
  }

  // Answers 1 with `out` filled for the three known names, and 0 with `out` untouched for others.
  // A null name is read as an empty one and matches none.
  std::int32_t GetInterface(const char16_t* name, void* out) override {
    const std::u16string_view wanted(name != nullptr ? name : u"");
    if (wanted == u"SRV_VIEWS") return Hand(views_.get(), out);
    // Hand writes the pointer with its static type, so the cast decides which base's address the
    // caller receives through the untyped `out`.
    if (wanted == u"GUI_CALLS") return Hand(static_cast<QNSTD::QNBaseQI*>(calls_.get()), out);
    // Here `out` receives a 32-bit number, not an object pointer, so no reference is added. The
    // policy wizard's count of seven pages below depends on this value.
    if (wanted == u"CUSTOM_FUNCTIONALITY") {
      *static_cast<std::uint32_t*>(out) = 0x20;
      return 1;
    }
    return 0;
  }

 private:
  // The added reference belongs to the caller, which must release it; the set keeps its own.
  template <class T>
  static std::int32_t Hand(T* object, void* out) {
    object->AddRef();
    *static_cast<T**>(out) = object;
    return 1;
  }

  Ref<QNSRVVIEW::SrvViewProxy> views_;
  Ref<mostrel::MemoryGuiCalls> calls_;
};

// Plug-in objects are reference counted, so the owning pointer gives up its reference instead of
// deleting.
struct Released {
  void operator()(QNSTD::QNBase* object) const { object->Release(); }
};
using ConfiguratorPtr = std::unique_ptr<QNPlugin::IQNConfigurator, Released>;

TEST(ConsolePageTexts, TextsAConfiguratorHandedOutStayWhileItLives) {
  // Declared before the module so that the variables are set when the plug-in loads and are unset
  // only after the module object is destroyed.
  const SampleInstallation sample;
  std::ostringstream missing;
  const console::PluginModule module(PLUGIN_FOLDER, missing);
  ASSERT_EQ(missing.str(), "");
  ASSERT_EQ(module.Find<QNPlugin::InitPluginFunction>("InitPlugin")(), 0);
  {
    // The block ends before DeinitPlugin is called, so the configurators are released while the
    // plug-in is still initialised.
    QNPlugin::IQNAccessor* const accessor = module.Find<QNPlugin::GetAccessorFunction>("GetAccessor")();
    ASSERT_NE(accessor, nullptr);
    // Declared ahead of the configurators that are given its address, so it is destroyed after
    // them.
    ConsoleSet set;
    // A fatal assertion cannot be used in a lambda that returns a value, so a failed creation
    // comes back as null and the ASSERT_TRUE below stops the test.
    const auto configure = [&](std::int32_t kind, std::int32_t mode, const char16_t* type) {
      ConfiguratorPtr made(accessor->CreateConfigurator(kind, mode, type));
      EXPECT_NE(made, nullptr);
      if (made != nullptr) made->SetInterfaces(&set);
      return made;
    };
    const ConfiguratorPtr wizard = configure(0, 1, nullptr);
    const ConfiguratorPtr rollback = configure(2, 0, u"rollback");
    const ConfiguratorPtr scan = configure(2, 1, u"ods");
    const ConfiguratorPtr policy = configure(0, 0, nullptr);
    const ConfiguratorPtr local = configure(1, 0, nullptr);
    ASSERT_TRUE(wizard && rollback && scan && policy && local);
    ASSERT_EQ(wizard->GetPageCount(), 7);

    // `text` is the plug-in's own pointer and `was` a copy of the characters taken when it was
    // handed out; comparing them later shows a changed text.
    struct Held {
      const char16_t* text;
      std::u16string was;
      std::string what;
    };
    std::vector<Held> held;
    const auto hold = [&held](QNPlugin::IQNConfigurator* configurator, std::uint32_t index, const char* what) {
      for (const bool title : {false, true}) {
        const char16_t* const text = title ? configurator->GetPageTitle(index) : configurator->GetPageName(index);
        ASSERT_NE(text, nullptr) << what << " " << index;
        held.push_back({text, text, std::string(what) + (title ? " title " : " name ") + std::to_string(index)});
      }
    };
    // Read again after each step: a text freed under the console is the sanitizer's report here.
    const auto readAgain = [&held](const char* after) {
      for (const Held& h : held) EXPECT_EQ(std::u16string(h.text), h.was) << h.what << " after " << after;
    };
    QNPlugin::IPropGrouping* grouping = nullptr;
    ASSERT_EQ(module.Find<QNPlugin::QueryPluginInterfaceFunction>("QueryPluginInterface")(
                  "QNPlugin::IPropGrouping", reinterpret_cast<void**>(&grouping)),
              1);
    // The returned groups are released as soon as this returns, so the layout checked later does
    // not rest on the console holding them.
    const auto askGrouping = [grouping](std::int32_t kind) {
      Ref<QNPAR::Params> groups;
      groups.attach(grouping->GetGrouping(kind, nullptr));
      return groups != nullptr;
    };

    hold(wizard.get(), 6, "policy wizard");
    hold(wizard.get(), 0, "policy wizard");
    std::int32_t policyPages = 0;
    std::u16string policySecond;
    // The steps run in this order and share state by reference: the first policy grouping sets
    // `policyPages` and `policySecond`, which the loop compares after later steps. An assertion
    // that fails inside a step leaves that step only.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"the rollback task's count", [&] { EXPECT_EQ(rollback->GetPageCount(), 0); }},
        {"the scan wizard's names", [&] { hold(scan.get(), 1, "scan wizard"); }},
        {"the policy's names", [&] { hold(policy.get(), 2, "policy"); }},
        {"the policy grouping",
         [&] {
           ASSERT_TRUE(askGrouping(0));
           // The policy has three pages of its own, so a count above three shows that the grouping
           // replaced its table.
           policyPages = policy->GetPageCount();
           EXPECT_GT(policyPages, 3);
           hold(policy.get(), 1, "grouped policy");
           policySecond = policy->GetPageName(1);
         }},
        {"the local settings' count", [&] { EXPECT_EQ(local->GetPageCount(), 1); }},
        {"the policy wizard's interfaces again", [&] { wizard->SetInterfaces(&set); }},
        {"the local grouping",
         [&] {
           ASSERT_TRUE(askGrouping(1));
           hold(local.get(), 0, "grouped local settings");
         }},
        {"the policy grouping again", [&] { ASSERT_TRUE(askGrouping(0)); }},
        {"the scan wizard's interfaces again", [&] { scan->SetInterfaces(&set); }},
        {"the policy's interfaces again", [&] { policy->SetInterfaces(&set); }},
    };
    // Each step is followed by a reading of every text held so far, including those the step
    // itself added, so a failure names the step after which a text changed.
    for (const auto& [name, step] : steps) {
      step();
      readAgain(name);
      // The grouping's layout stays the policy's until its own SetInterfaces.
      if (std::string_view(name) != "the policy's interfaces again" && policyPages != 0) {
        // `policyPages` is zero until the policy grouping has run, which skips this check for the
        // first three steps. The local grouping and the other configurators' SetInterfaces must
        // leave the policy's count and second name alone.
        EXPECT_EQ(policy->GetPageCount(), policyPages) << name;
        const char16_t* const second = policy->GetPageName(1);
        EXPECT_EQ(std::u16string(second != nullptr ? second : u"(null)"), policySecond) << name;
      }
    }
    // The last step called the policy's own SetInterfaces, which brings back its three pages in
    // place of the grouped ones.
    EXPECT_EQ(policy->GetPageCount(), 3);
    grouping->Release();
  }
  module.Find<QNPlugin::DeinitPluginFunction>("DeinitPlugin")();
}

}  // namespace

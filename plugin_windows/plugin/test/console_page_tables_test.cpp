// The page tables of a console with several windows: configurators of every kind and both property
// groupings interleaved, each page made by index being the one its configurator's layout names at
// that moment, the texts handed out staying what they were, and console threads each reading their
// own configurator's rows while another thread reads its own.
#include "console_objects_fixture.h"

#include <atomic>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using plugin::test::ConfiguratorPtr;

// A page as the console sees it: its name (the table's title) and the dialog its page loads
// ("section/item").
struct Row {
  std::u16string title;
  std::string dialog;
};
using Layout = std::vector<Row>;

// The policies' grouping: two of its five pages are in the "Control" group, which keeps only
// "Hips" while the console's custom functionality hides the control pages.
constexpr char kPolicyGrouping[] =
    "group root\n"
    "  group Protect | text(Prot)\n"
    "    page Av | v(Protection) text(AvTitle)\n"
    "    page Fw | v(Firewall) text(FwTitle)\n"
    "  group Control | text(Ctl)\n"
    "    page Hips | v(Hips) text(HipsTitle)\n"
    "    page AppCtrl | v(EntAppControl) text(AppTitle)\n"
    "  group Settings | text(Set)\n"
    "    page If | v(Interface) text(IfTitle)\n";
constexpr char kLocalGrouping[] =
    "group root\n"
    "  group Protect | text(LocalProt)\n"
    "    page Av | v(Protection) text(LocalAvTitle)\n"
    "    page Fw | v(Firewall) text(LocalFwTitle)\n"
    "  group Settings | text(LocalSet)\n"
    "    page If | v(Interface) text(LocalIfTitle)\n";

Layout PolicyGrouped(bool wholeControlGroup) {
  Layout rows{{u"AvTitle", "QW_GroupSettingsItem_Protection_Policy/Protection"},
              {u"FwTitle", "QW_GroupSettingsItem_Firewall_Policy/Firewall"},
              {u"HipsTitle", "QW_GroupSettingsItem_Hips/Hips"},
              {u"AppTitle", "QW_GroupSettingsItem_EntAppControl_Policy/EntAppControl"},
              {u"IfTitle", "QW_GroupSettingsItem_Interface/Interface"}};
  if (!wholeControlGroup) rows.erase(rows.begin() + 3);
  return rows;
}

const Layout kLocalGrouped{{u"LocalAvTitle", "QW_GroupSettingsItem_Protection/Protection"},
                           {u"LocalFwTitle", "QW_GroupSettingsItem_Firewall/Firewall"},
                           {u"LocalIfTitle", "QW_GroupSettingsItem_Interface/Interface"}};

const Layout kPolicyOwn{{u"QwProtectionNode", "QW_PolicyProtection_QW_PolicyProtection/QW_PolicyProtection"},
                        {u"QwControlNode", "QW_PolicyControl_QW_PolicyControl/QW_PolicyControl"},
                        {u"QwSettingsNode", "QW_PolicySettings_QW_PolicySettings/QW_PolicySettings"}};
const Layout kLocalOwn{{u"QwPropertiesNode", "QW_ProductSettings_QW_ProductSettings/QW_ProductSettings"}};

Layout PolicyWizard(bool wholeControlGroup) {
  Layout rows{{u"QwWizardImportCapt", "WizardPagesQW/WizardPagesQW_Prepare"},
              {u"QwWizardControlCapt", "WizardPagesQW/WizardPagesQW_Control"},
              {u"QwWizardProtectionCapt", "WizardPagesQW/WizardPagesQW_Protection"},
              {u"QwWizardRNHConnectionCapt", "WizardPagesQW/WizardPagesQW_RNHConnection"},
              {u"QwWizardTrustedCapt", "WizardPagesQW/WizardPagesQW_TrustedZone"},
              {u"QwWizardInterfaceCapt", "WizardPagesQW/WizardPagesQW_Interface"},
              {u"QwWizardPasswordCapt", "WizardPagesQW/WizardPagesQW_Password"}};
  if (!wholeControlGroup) rows.erase(rows.begin() + 1);
  return rows;
}

// The configurators a scenario names by letter.
struct Made {
  std::int32_t kind;
  std::int32_t mode;
  const char16_t* type;
};
const std::map<char, Made> kConfigurators{
    {'C', {0, 0, nullptr}},      // a policy's property pages
    {'D', {13, 0, nullptr}},     // the policy defaults' property pages
    {'L', {1, 0, nullptr}},      // the local settings' property pages
    {'W', {0, 1, nullptr}},      // a new policy's wizard
    {'V', {0, 1, nullptr}},      // another one
    {'T', {2, 0, u"updater"}},   // the update task's page
    {'S', {2, 1, u"ods"}},       // a new scan task's wizard
};

Layout OwnLayout(char who, bool wholeControlGroup) {
  switch (who) {
    case 'C':
    case 'D':
      return kPolicyOwn;
    case 'L':
      return kLocalOwn;
    case 'W':
    case 'V':
      return PolicyWizard(wholeControlGroup);
    case 'T':
      return {{u"QwPropertiesNode", "QW_GroupSettingsItem_Updater/Updater"}};
    default:
      return {{u"QwWizardOdsAreaCapt", "WizardPagesQW/WizardPagesQW_Ods_WZ"},
              {u"QwWizardOdsActionCapt", "WizardPagesQW/WizardPagesQW_Scan_Objects_Scope"}};
  }
}

// A console's steps, one a line: "set X" (made when new, then given the interfaces), "custom N"
// (the console's custom functionality from now on), "grouping K" (the property grouping of kind K),
// "read X" (its count and every page name, kept), "make X I" (its page at index I).
struct Scenario {
  const char* name;
  const char* steps;
};

const Scenario kScenarios[] = {
    {"a policy's grouping, then the local settings' pages",
     "set C\ngrouping 0\nread C\nmake C 1\nset L\nread L\nmake L 0\nread C\nmake C 1\nmake C 4\nmake C 5\n"},
    {"the local grouping, then a task and a policy",
     "set L\ngrouping 1\nread L\nset T\nread T\nmake T 0\nmake L 2\nset C\nmake C 2\nread L\nmake L 2\n"
     "make L 3\n"},
    {"three windows and both groupings",
     "set C\nset L\nset W\ngrouping 0\ngrouping 1\nread C\nread L\nread W\nmake W 0\nmake C 4\nmake L 2\n"
     "set C\nmake C 1\nmake C 4\nmake L 1\ngrouping 13\nmake C 1\nmake W 3\nread W\nread C\nset L\nmake L 0\n"
     "make L 2\nread L\n"},
    {"two wizards of their own control pages, then a grouping under the last switch",
     "set W\ncustom 0\nset V\nset S\nread W\nread V\nread S\nmake W 0\nmake V 0\nmake W 1\nmake V 1\ngrouping 0\n"
     "set C\nread W\nmake W 6\nmake V 6\nmake V 5\ngrouping 0\nread C\nmake C 3\ncustom 32\nset D\n"
     "grouping 13\nread C\nread D\nmake C 3\n"},
    {"a grouping before the configurators",
     "grouping 0\ngrouping 1\nset C\nset L\nread C\nread L\nmake C 2\nmake L 0\ngrouping 0\nread C\nread L\n"
     "make C 4\nmake L 0\n"},
};

class PageTablesTest : public plugin::test::ConsoleObjectsFixture {
 protected:
  void SetUp() override {
    ConsoleObjectsFixture::SetUp();
    // The wizards' first step loads the product's profile by its type.
    product_->Type = cWString(u"Product");
    CRootItem* const localization = CreateLocalizationRoot();
    ASSERT_NE(localization, nullptr);
    ASSERT_TRUE(ornwick::test::AddSection(localization, "QW_PolicyPageGrouping", kPolicyGrouping));
    ASSERT_TRUE(ornwick::test::AddSection(localization, "QW_LocalPolicyPageGrouping", kLocalGrouping));
    // Every page's dialog, and the console's policy and local settings stored from the tree.
    std::map<std::string, std::string> sections;
    for (const Layout& layout : {PolicyGrouped(true), kLocalGrouped, kPolicyOwn, kLocalOwn, PolicyWizard(true),
                                 OwnLayout('T', true), OwnLayout('S', true)}) {
      for (const Row& row : layout) {
        const std::size_t slash = row.dialog.find('/');
        std::string& text = sections[row.dialog.substr(0, slash)];
        if (text.empty()) text = "group pages\n";
        text += "  dialog " + row.dialog.substr(slash + 1) + "\n";
      }
    }
    for (const auto& [section, text] : sections) {
      ASSERT_TRUE(ornwick::test::AddSection(root_item_, section.c_str(), text.c_str())) << section;
    }
    for (const tDWORD kind : {kStorageGroupPolicy, kStorageLocalSettings}) {
      CProfileAdm writer(*product_);
      ASSERT_TRUE(writer.Load(kind, &set_));
      ASSERT_EQ(writer.SetSettings(true), quindle::kOk);
    }
  }

  // The first dialog a page loaded since the calls were cleared; empty when none.
  static std::string LoadedDialog() {
    for (const auto& call : ornwick::test::ItemCalls()) {
      if (call.op == "LoadItem") return call.text;
    }
    return {};
  }
};

// Whatever the other windows and the groupings did, a configurator's count and names are those of
// the layout made for it last (its own SetInterfaces' table, or a later grouping of its kind), each
// page made by index is that layout's page, and every name it handed out still reads as it did.
TEST_F(PageTablesTest, EachPageMadeByIndexIsTheOneItsConfiguratorsLayoutNames) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    std::map<char, ConfiguratorPtr> made;
    std::map<char, Layout> expected;
    struct Held {
      const char16_t* text;
      std::u16string was;
      std::string where;
    };
    std::vector<Held> held;
    bool wholeControlGroup = true;
    console_.custom = 0x20;
    std::istringstream lines(scenario.steps);
    for (std::string line; std::getline(lines, line);) {
      SCOPED_TRACE(line);
      std::istringstream words(line);
      std::string verb;
      char who = 0;
      words >> verb;
      if (verb == "custom") {
        words >> console_.custom;
        continue;
      }
      if (verb == "grouping") {
        std::int32_t kind = 0;
        words >> kind;
        ASSERT_NE(AskGrouping(kind), nullptr);
        for (auto& [letter, layout] : expected) {
          const Made& m = kConfigurators.at(letter);
          if (m.mode != 0) continue;
          if (IsPolicyConfiguration(kind) && IsPolicyConfiguration(m.kind)) layout = PolicyGrouped(wholeControlGroup);
          if (kind == 1 && m.kind == 1) layout = kLocalGrouped;
        }
        continue;
      }
      words >> who;
      ASSERT_EQ(kConfigurators.count(who), 1u);
      if (verb == "set") {
        const Made& m = kConfigurators.at(who);
        if (made[who] == nullptr) made[who] = ConfiguratorPtr(Accessor()->CreateConfigurator(m.kind, m.mode, m.type));
        ASSERT_NE(made[who], nullptr);
        made[who]->SetInterfaces(&console_);
        // The groupings laid out later follow the switch this set gave.
        wholeControlGroup = (console_.custom & 0x20) != 0;
        expected[who] = OwnLayout(who, wholeControlGroup);
        continue;
      }
      QNPlugin::IQNConfigurator* const configurator = made.at(who).get();
      const Layout& layout = expected.at(who);
      if (verb == "read") {
        ASSERT_EQ(configurator->GetPageCount(), static_cast<std::int32_t>(layout.size()));
        for (std::uint32_t i = 0; i < layout.size(); ++i) {
          const char16_t* const name = configurator->GetPageName(i);
          ASSERT_NE(name, nullptr) << i;
          EXPECT_EQ(std::u16string(name), layout[i].title) << i;
          held.push_back({name, layout[i].title, line + " " + std::to_string(i)});
        }
        EXPECT_EQ(configurator->GetPageName(static_cast<std::uint32_t>(layout.size())), nullptr);
      } else {
        ASSERT_EQ(verb, "make");
        std::uint32_t index = 0;
        words >> index;
        ornwick::test::ClearItemCalls();
        QNPlugin::IQNConfiguratorPage* page = nullptr;
        configurator->CreatePage(&page, window_->handle(), static_cast<std::int32_t>(index));
        if (index < layout.size()) {
          EXPECT_NE(page, nullptr);
          EXPECT_EQ(LoadedDialog(), layout[index].dialog);
        } else {
          EXPECT_EQ(page, nullptr);
          EXPECT_EQ(LoadedDialog(), "");
        }
        if (page != nullptr) page->Release();
      }
    }
    // What the console keeps of each window: the names as they were given.
    for (const Held& h : held) EXPECT_EQ(std::u16string(h.text), h.was) << h.where;
  }
}

// Console threads each on their own window: a thread's reads never see another configurator's rows.
TEST_F(PageTablesTest, TwoThreadsEachSeeTheirOwnRows) {
  const ConfiguratorPtr wizard = Configure(0, 1, nullptr);
  const ConfiguratorPtr scan = Configure(2, 1, u"ods");
  struct Reader {
    QNPlugin::IQNConfigurator* configurator;
    std::int32_t count;
    std::u16string first;
    int wrong = 0;
    std::string seen;
  };
  Reader readers[] = {{wizard.get(), 7, u"QwWizardImportCapt", 0, {}}, {scan.get(), 2, u"QwWizardOdsAreaCapt", 0, {}}};
  std::atomic<int> ready{0};
  const auto read = [&ready](Reader& reader) {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int round = 0; round < 2000; ++round) {
      const std::int32_t count = reader.configurator->GetPageCount();
      const char16_t* const name = reader.configurator->GetPageName(0);
      const std::u16string text = name != nullptr ? name : u"(null)";
      if (count != reader.count || text != reader.first) {
        if (reader.wrong++ == 0) reader.seen = std::to_string(count) + " pages";
      }
    }
  };
  std::thread first(read, std::ref(readers[0]));
  std::thread second(read, std::ref(readers[1]));
  first.join();
  second.join();
  for (const Reader& reader : readers) {
    EXPECT_EQ(reader.wrong, 0) << reader.count << "-page configurator saw " << reader.seen;
  }
}

}  // namespace

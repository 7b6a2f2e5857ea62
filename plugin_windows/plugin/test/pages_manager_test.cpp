// The pages manager over the localization root: the page table and groups built from a grouping
// section, the "Control" group under the custom-functionality switch, the grouping container,
// the task-pad links' numbers, help topics, and layouts read by console threads while others are
// laid out.
#include <plugin/pages_manager.h>

#include <product/common/params_access.h>

#include "library_test_support.h"
#include "support/temp_directory.h"
#include "pages_fixture.h"

#include <mostrel/qnerr.h>
#include <pal/test_hooks.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using mostrel::test::Ref;
using Names = std::vector<std::string>;

// Two groups: "Control" (texts "Ctl") with "Hips" and "AppCtrl", and "Protect" ("Prot") with a page
// without "v" and two with it.
constexpr char kGrouping[] =
    "group root\n"
    "  group Control | text(Ctl)\n"
    "    page Hips | v(Hips) text(HipsTitle)\n"
    "    page AppCtrl | v(EntAppControl) text(AppTitle)\n"
    "  group Protect | text(Prot)\n"
    "    page NoNumber | text(Hidden)\n"
    "    page Fw | v(Firewall) text(FwTitle)\n"
    "    page Av | v(Protection) text(AvTitle)\n";

// The console's custom-functionality answer: a value, no answer, or a thrown error.
class Functionality final : public QNPlugin::IQNInterfaceSet {
 public:
  // Value writes the number and reports success, Refused returns 0 and leaves the output
  // untouched, and Throws raises an error out of the call, so the manager has to catch it.
  enum class Answer { Value, Refused, Throws };
  Functionality(Answer answer, std::uint32_t value) : answer_(answer), value_(value) {}
  std::int32_t GetInterface(const char16_t* name, void* out) override {
    // Any other interface name gets 0 as well, so the manager reaches the value only by asking for
    // exactly this name.
    if (std::u16string_view(name) != u"CUSTOM_FUNCTIONALITY") return 0;
    if (answer_ == Answer::Throws) QNERR_throwError("QNSTD", 1183, __FILE__, __LINE__, u"no functionality");
    if (answer_ == Answer::Refused) return 0;
    *static_cast<std::uint32_t*>(out) = value_;
    return 1;
  }

 private:
  Answer answer_;
  std::uint32_t value_;
};

// The manager's page tables and its functionality switch are static and would carry over from one
// test to the next. Both are therefore reset before and after each test: after the base set-up has
// made the roots, and before the base tear-down removes them.
class PagesManagerTest : public plugin::test::PagesFixture {
 protected:
  void SetUp() override {
    PagesFixture::SetUp();
    CPagesManager::ClearPageTables();
    CPagesManager::SetQvCustomFunctionalityFlags(nullptr);
  }
  void TearDown() override {
    CPagesManager::ClearPageTables();
    CPagesManager::SetQvCustomFunctionalityFlags(nullptr);
    PagesFixture::TearDown();
  }

  // Installs a fresh stub first, because the localization root is created over it, then adds one
  // section in the text form of kGrouping. The root is returned so that a test can add section
  // texts later. It uses EXPECT because a function that returns a value cannot use ASSERT.
  CRootItem* LocalizationRootWith(const char* section, const char* text) {
    InstallStub();
    CRootItem* const root = CreateLocalizationRoot();
    EXPECT_NE(root, nullptr);
    EXPECT_TRUE(ornwick::test::AddSection(root, section, text));
    return root;
  }

  // Collects pageName, which comes from a page's "v" property and not from its name in the
  // section: "page AppCtrl | v(EntAppControl)" is listed as "EntAppControl". A null table gives a
  // marker entry, so a comparison fails with a readable message instead of a crash.
  static Names PageNames(const CPageTablePtr& table) {
    Names names;
    if (table == nullptr) return {"(no table)"};
    for (const CPageEntry& entry : table->Pages()) names.push_back(entry.pageName);
    return names;
  }
  // A table of the entries, as a configurator or a grouping builds one.
  static CPageTable TableOf(std::initializer_list<CPageEntry> entries) {
    // Entries are added in the order given, so an entry's position in the list is its page index.
    // The braces fill taskType and pageName first, then the title, and the group comes fifth.
    CPageTable table;
    for (const CPageEntry& entry : entries) table.AddPage(entry);
    return table;
  }
};

TEST_F(PagesManagerTest, TheControlGroupFollowsTheCustomFunctionality) {
  LocalizationRootWith("QW_PolicyPageGrouping", kGrouping);
  using Answer = Functionality::Answer;
  // Only bit 0x20 decides whether "EntAppControl" stays. 0xFFDF has every other one of the low 16
  // bits set and still drops the page, as 0 does. Without an answer (no interface, refused or
  // thrown) the group stays whole, so a restriction needs an explicit value.
  const struct {
    const char* what;
    Answer answer;
    std::uint32_t value;
    bool withInterface;
    Names pages;
  } cases[] = {
      {"0x20", Answer::Value, 0x20, true, {"Hips", "EntAppControl", "Firewall", "Protection"}},
      {"0", Answer::Value, 0, true, {"Hips", "Firewall", "Protection"}},
      {"0xFFDF", Answer::Value, 0xFFDF, true, {"Hips", "Firewall", "Protection"}},
      {"no interface", Answer::Value, 0, false, {"Hips", "EntAppControl", "Firewall", "Protection"}},
      {"refused", Answer::Refused, 0, true, {"Hips", "EntAppControl", "Firewall", "Protection"}},
      {"thrown", Answer::Throws, 0, true, {"Hips", "EntAppControl", "Firewall", "Protection"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Functionality functionality(c.answer, c.value);
    // Four expected pages mean the whole "Control" group and three mean it was restricted, so the
    // page count also gives the expected answer of the direct read.
    EXPECT_EQ(CPagesManager::ReadWholeControlGroup(c.withInterface ? &functionality : nullptr), c.pages.size() == 4);
    // The switch has to be set before the layout: the same section is laid out again in each
    // round, and only this setting changes its pages.
    CPagesManager::SetQvCustomFunctionalityFlags(c.withInterface ? &functionality : nullptr);
    const CPageTablePtr table = CPagesManager::LayOutGrouping(0);
    EXPECT_EQ(PageNames(table), c.pages);
    // Numbers 0 and 13 share one layout, so what was laid out under 0 is the very same table when
    // read under 13.
    EXPECT_EQ(CPagesManager::GroupingLayout(13).table, table);
    // Local settings have no restricted group (and no section here).
    ASSERT_EQ(CPagesManager::LayOutGrouping(1), nullptr);
  }
  const std::string failed = "ADM\t[CPagesManager::SetQvCustomFunctionalityFlags]. Falied to get "
                             "ZOL_INTERFACE_CUSTOM_FUNCTIONALITY. Exception: QNSTD error 1183: "
                             "Unexpected error (no functionality)";
  // The thrown case asks the interface twice, once in ReadWholeControlGroup and once in
  // SetQvCustomFunctionalityFlags, and each call traces the failure. The refused case adds no line
  // at this level.
  EXPECT_EQ(Traces(300), (Names{failed, failed}));
}

TEST_F(PagesManagerTest, EntriesCarryTheItemsTextsAndAPageWithoutValueIsLeftOut) {
  LocalizationRootWith("QW_LocalPolicyPageGrouping", kGrouping);
  CPagesManager::SetQvCustomFunctionalityFlags(nullptr);
  const CPageTablePtr table = CPagesManager::LayOutGrouping(1);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(CPagesManager::GroupingLayout(1).table, table);
  const std::vector<CPageEntry>& pages = table->Pages();
  // Of the five pages in the section, "NoNumber" has no "v" and takes no index. The table is Hips
  // 0, EntAppControl 1, Firewall 2, Protection 3, which is why index 2 below is the firewall page.
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[2].taskType, "QW_GroupSettingsItem");
  EXPECT_EQ(pages[2].pageName, "Firewall");
  EXPECT_EQ(pages[2].title, u"FwTitle");
  EXPECT_EQ(pages[2].group, u"Prot");
  EXPECT_EQ(pages[0].group, u"Ctl");
  // The section is loaded for its structure only, and given back.
  ASSERT_EQ(ornwick::test::ItemCalls().empty(), false);
  for (const auto& call : ornwick::test::ItemCalls()) {
    if (call.op == "LoadItem") {
      EXPECT_EQ(call.first, 0x40u);
    }
  }
}

TEST_F(PagesManagerTest, AFailedLayoutKeepsTheLayouts) {
  LocalizationRootWith("QW_PolicyPageGrouping", kGrouping);
  const CPageTablePtr policies = CPagesManager::LayOutGrouping(0);
  ASSERT_NE(policies, nullptr);
  // The stamp is kept with the table pointer, so the checks below can tell an untouched layout
  // from one rebuilt with equal contents.
  const std::uint64_t stamp = CPagesManager::GroupingLayout(0).stamp;
  EXPECT_EQ(CPagesManager::LayOutGrouping(1), nullptr);  // no grouping section
  EXPECT_EQ(CPagesManager::LayOutGrouping(2), nullptr);  // no section for tasks
  EXPECT_EQ(CPagesManager::GroupingLayout(1).table, nullptr);
  EXPECT_EQ(CPagesManager::GroupingLayout(2).table, nullptr);
  // Only the global pointer is cleared. stub_ still owns the stub, so the same localization root
  // is back once the pointer is restored.
  g_GuiStub = nullptr;  // no localization root
  EXPECT_EQ(CPagesManager::LayOutGrouping(0), nullptr);
  g_GuiStub = stub_.get();
  EXPECT_EQ(CPagesManager::GroupingLayout(0).table, policies);
  EXPECT_EQ(CPagesManager::GroupingLayout(0).stamp, stamp);
  // A later layout is a new table, later than every one before.
  const CPageTablePtr again = CPagesManager::LayOutGrouping(13);
  // The pages are equal but the table is another object: a new layout replaces the table and
  // leaves the old one as it was, so the pointer in policies can still be read.
  EXPECT_NE(again, policies);
  EXPECT_EQ(PageNames(again), PageNames(policies));
  EXPECT_GT(CPagesManager::GroupingLayout(0).stamp, stamp);
}

TEST_F(PagesManagerTest, TheGroupingListsEachGroupsPages) {
  // Null is the answer both for an empty table and for one whose pages all lack a group, so
  // callers must expect it.
  EXPECT_EQ(CPagesManager::GetGrouping(CPageTable()), nullptr);
  EXPECT_EQ(CPagesManager::GetGrouping(TableOf({{"Product", "Lone", u"Lone", u"", u""}})), nullptr);
  // Indexes are positions in the whole table, so the ungrouped "Lone" still uses up index 1.
  // "First" gets 0 and 3 although its pages are not adjacent, and "Second" gets 2. Groups come in
  // the order in which they first appear.
  const CPageTable table = TableOf({{"Product", "A", u"A", u"", u"First"},
                                    {"Product", "Lone", u"Lone", u"", u""},
                                    {"Product", "B", u"B", u"", u"Second"},
                                    {"Product", "C", u"C", u"", u"First"}});
  Ref<QNPAR::Params> grouping;
  grouping.attach(CPagesManager::GetGrouping(table));
  ASSERT_NE(grouping, nullptr);
  // The array entry comes with a reference that the test gives back by hand at the end, as it does
  // for each "indexes" array. The group taken from the array is not released.
  QNPAR::ArrayValue* const groups = plugin::ParamsGetArrayEntry(grouping.get(), u"groups");
  ASSERT_NE(groups, nullptr);
  ASSERT_EQ(groups->GetSize(), 2u);
  const struct {
    std::u16string name;
    std::vector<std::int32_t> indexes;
  } expected[] = {{u"First", {0, 3}}, {u"Second", {2}}};
  for (std::size_t g = 0; g < 2; ++g) {
    QNPAR::Params* const group = plugin::ArrayGetParamsValue(groups, g);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(std::u16string(plugin::ParamsGetStringValue(group, u"name")), expected[g].name);
    QNPAR::ArrayValue* const indexes = plugin::ParamsGetArrayEntry(group, u"indexes");
    ASSERT_NE(indexes, nullptr);
    std::vector<std::int32_t> got;
    for (std::size_t i = 0; i < indexes->GetSize(); ++i) {
      got.push_back(static_cast<const QNPAR::IntValue*>(indexes->GetAtNoAddRef(i))->GetValue());
    }
    EXPECT_EQ(got, expected[g].indexes);
    // These are the fixed display flags each group is written with: nothing bold, and the group
    // expanded.
    for (const auto& [name, value] : {std::pair{u"bold", false}, {u"bold_pages", false}, {u"expanded", true}}) {
      Ref<QNPAR::BoolValue> flag;
      QNPAR::GetValue(group, name, flag.put());
      EXPECT_EQ(flag->GetValue(), value);
    }
    indexes->Release();
  }
  groups->Release();
}

TEST_F(PagesManagerTest, TaskpadLinksNumberEachGroupBeforeItsPages) {
  constexpr char kTwoByTwo[] =
      "group root\n"
      "  group A | text(GroupA)\n"
      "    page a1 | v(a1) text(A1)\n"
      "    page a2 | v(a2) text(A2)\n"
      "  group B | text(GroupB)\n"
      "    page b1 | v(b1) text(B1)\n"
      "    page b2 | v(b2) text(B2)\n";
  LocalizationRootWith("QW_PolicyPageGrouping", kTwoByTwo);
  Ref<QNPAR::ArrayValue> links;
  // No table is passed and no layout was made beforehand: the links come from the grouping section
  // of the localization root.
  links.attach(CPagesManager::GetTaskpadLinks());
  ASSERT_NE(links, nullptr);
  ASSERT_EQ(links->GetSize(), 2u);
  std::vector<std::int32_t> numbers;
  std::vector<std::u16string> names;
  for (std::size_t g = 0; g < links->GetSize(); ++g) {
    QNPAR::Params* const group = plugin::ArrayGetParamsValue(links.get(), g);
    ASSERT_NE(group, nullptr);
    names.emplace_back(plugin::ParamsGetStringValue(group, u"NAME"));
    QNPAR::ArrayValue* const nested = plugin::ParamsGetArrayEntry(group, u"NESTED");
    ASSERT_NE(nested, nullptr);
    for (std::size_t p = 0; p < nested->GetSize(); ++p) {
      QNPAR::Params* const page = plugin::ArrayGetParamsValue(nested, p);
      Ref<QNPAR::IntValue> number;
      QNPAR::GetValue(page, u"PAGE", number.put());
      numbers.push_back(number->GetValue());
      names.emplace_back(plugin::ParamsGetStringValue(page, u"NAME"));
    }
    nested->Release();
  }
  // One counter runs over groups and pages alike: GroupA takes 0, A1 1, A2 2, GroupB 3, B1 4 and
  // B2 5. Only pages carry "PAGE", so 0 and 3 are missing here.
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 2, 4, 5}));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"GroupA", u"A1", u"A2", u"GroupB", u"B1", u"B2"}));
}

TEST_F(PagesManagerTest, GroupingAndTaskpadLinksGoToTheDebugDumpWhenItsFolderExists) {
  uvo::test::TempDirectory drive;
  // Paths on drive C lead into the temporary directory while this object lives, so the dump is
  // looked for and written there and not on the real drive.
  const pal::test::ScopedDriveMapping mapping('C', drive.Path());
  const auto dumped = [&drive] {
    std::vector<std::string> names;
    std::error_code ignored;
    // The error code overload keeps a directory that cannot be opened from throwing; the list is
    // then empty.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.Path(), ignored))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
  };
  const CPageTable table = TableOf({{"Product", "A", u"A", u"", u"First"}});
  const auto ask = [&table] {
    Ref<QNPAR::Params> grouping;
    grouping.attach(CPagesManager::GetGrouping(table));
    Ref<QNPAR::ArrayValue> links;
    links.attach(CPagesManager::GetTaskpadLinks());
  };
  ask();
  EXPECT_TRUE(dumped().empty()) << "no dump folder, no file";

  // The folder's existence is what switches the dump on, so it is made only after the first round
  // has shown that no file appears without it.
  std::filesystem::create_directories(drive.File(".log/.tasks"));
  LocalizationRootWith("QW_PolicyPageGrouping", "group root\n  group A | text(GroupA)\n    page a1 | v(a1) text(A1)\n");
  ask();
  std::vector<std::string> names = dumped();
  ASSERT_EQ(names.size(), 2u);
  // The part of a name before ".Grouping" is not fixed, so the order is taken from there on:
  // ".Grouping.Groups" sorts before ".Grouping.Links". A name without ".Grouping" would make
  // substr throw.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.find(".Grouping")) < b.substr(b.find(".Grouping"));
  });
  EXPECT_TRUE(names[0].ends_with(".Grouping.Groups.qnt")) << names[0];
  EXPECT_TRUE(names[1].ends_with(".Grouping.Links.qnt")) << names[1];
}

TEST_F(PagesManagerTest, HelpTopicsComeFromTheSectionsProperties) {
  CRootItem* const root = LocalizationRootWith("QW_PolicyPageGrouping", kGrouping);
  ornwick::test::SetSectionText(root, "QW_GroupSettingsItem_Protection_Policy", "@", "h(4711) x(1)");
  ornwick::test::SetSectionText(root, "QW_SettingsPage_Protection", "@", "x(2)");
  const CPageTable table = TableOf({{"QW_GroupSettingsItem", "Protection", u"P", u"", u""}});
  // The section name is built from the entry: task type, page name and "_Policy" give
  // "QW_GroupSettingsItem_Protection_Policy". With 1 and 1 as the last arguments it is
  // "QW_SettingsPage_" and the page name.
  EXPECT_EQ(CPagesManager::GetHelpTopic(table, 0, 0, 0), 4711);
  EXPECT_EQ(CPagesManager::GetHelpTopic(table, 0, 1, 1), 0);  // no "h"
  EXPECT_EQ(CPagesManager::GetHelpTopic(table, 5, 0, 0), 0);  // beyond the table
  // Three topics were asked for but only two lines are traced: an index beyond the table returns 0
  // before a section is resolved.
  EXPECT_EQ(Traces(500), (Names{"ADM\tResolving section: QW_GroupSettingsItem_Protection_PolicyHelp topic requested: 4711",
                                "ADM\tResolving section: QW_SettingsPage_ProtectionHelp topic requested: 0"}));
  g_GuiStub = nullptr;
  EXPECT_EQ(CPagesManager::GetHelpTopic(table, 0, 0, 0), 0);
  g_GuiStub = stub_.get();
}

TEST_F(PagesManagerTest, HelpTopicsAreNumbersAsItemPropertiesReadThem) {
  CRootItem* const root = LocalizationRootWith("QW_PolicyPageGrouping", kGrouping);
  const CPageTable table = TableOf({{"QW_GroupSettingsItem", "Protection", u"P", u"", u""}});
  struct Case {
    const char* properties;
    std::int32_t topic;
  };
  // Parts joined by "|" are each read in their own base and then combined, so "1|2|0x10" is 1 + 2
  // + 16 = 19. Text that is no number, an empty value and a missing "h" all give 0, the same
  // answer as for no topic.
  const Case cases[] = {
      {"h(4711)", 4711},
      {"h(0x10)", 16},          // hexadecimal
      {"h(010)", 8},            // octal
      {"h(1|2)", 3},            // or-ed
      {"h(1|2|0x10)", 19},
      {"h(12ab)", 12},          // up to the first character that does not fit
      {"h(-5)", -5},
      {"h(abc)", 0},
      {"h()", 0},
      {"h", 0},
      {"x(5)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    // Each case overwrites the properties of the same section, so the next request must read the
    // new text and not an earlier answer.
    ornwick::test::SetSectionText(root, "QW_GroupSettingsItem_Protection_Policy", "@", c.properties);
    EXPECT_EQ(CPagesManager::GetHelpTopic(table, 0, 0, 0), c.topic);
  }
}

// Console threads read the layouts while another thread lays them out: every table read is whole
// (all its pages and its groups' indexes), and the groupings written from it match it.
TEST_F(PagesManagerTest, LayoutsAreReadWholeWhileOthersAreLaidOut) {
  LocalizationRootWith("QW_PolicyPageGrouping", kGrouping);
  // The first layout is made before the thread starts, so the reader finds a table from its first
  // read on.
  ASSERT_NE(CPagesManager::LayOutGrouping(0), nullptr);
  constexpr int kRounds = 200;
  std::atomic<bool> done{false};
  std::thread layOut([&done] {
    // Both numbers write the layout that the reader gets under 0, so each round replaces the table
    // being read.
    for (int i = 0; i < kRounds; ++i) CPagesManager::LayOutGrouping(i % 2 == 0 ? 0 : 13);
    done = true;
  });
  int broken = 0;
  std::uint64_t lastStamp = 0;
  // The loop goes on until the writer is done and at least 200 reads were made, so a writer that
  // finishes early does not cut the check short.
  for (int reads = 0; !done || reads < kRounds; ++reads) {
    const CPageLayout layout = CPagesManager::GroupingLayout(0);
    ASSERT_NE(layout.table, nullptr);
    // An equal stamp is fine, since the same layout may be read twice in a row; only a step back
    // counts as broken.
    if (layout.stamp < lastStamp) ++broken;
    lastStamp = layout.stamp;
    if (PageNames(layout.table) != Names{"Hips", "EntAppControl", "Firewall", "Protection"}) ++broken;
    Ref<QNPAR::Params> grouping;
    grouping.attach(CPagesManager::GetGrouping(*layout.table));
    QNPAR::ArrayValue* const groups = plugin::ParamsGetArrayEntry(grouping.get(), u"groups");
    // The two groups are "Control" and "Protect"; another count would mean that the grouping was
    // written from an incomplete table.
    if (groups == nullptr || groups->GetSize() != 2u) ++broken;
    if (groups != nullptr) groups->Release();
  }
  // The thread holds a reference to done, so it has to end before that variable goes out of scope.
  layOut.join();
  EXPECT_EQ(broken, 0);
}

}  // namespace

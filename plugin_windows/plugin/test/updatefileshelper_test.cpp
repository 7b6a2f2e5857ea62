// The update files: the list files' text, the three list merges, the HIPS database merge and the
// database read through the console's bridge.
#include <gui_runtime/gui_stub_access.h>
#include <plugin/adm_app_group_lists.h>
#include <plugin/updatefileshelper.h>

#include <product/common/object_handle.h>

#include <quindle/file_storage.h>
#include <quindle/root.h>

#include "profile_adm_fixture.h"
#include "support/temp_directory.h"
#include "updates_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace plugin::test {
namespace {

namespace uf = plugin::update_files;
using Entries = std::vector<std::pair<tDWORD, std::u16string>>;

// Copies by stored length and not up to a terminator, so a null inside the text would show up in a
// comparison.
std::u16string U(const cWString& text) { return std::u16string(text.Text(), text.Length()); }

// Collects the callback's answers in call order, so the expected lists check the order of the
// entries as well as their content. The text is copied out of the view, which keeps the result
// independent of the parsed input.
Entries Parse(std::u16string_view text) {
  Entries entries;
  uf::ParseListText(text, [&](tDWORD number, std::u16string_view entry) { entries.emplace_back(number, entry); });
  return entries;
}

// The number starts at the first digit of a line, with a sign directly before it, and anything
// earlier is dropped. Blanks between number and text go, but trailing ones stay: "\t12\t text  "
// gives 12 and "text  ". Numbers wrap at 32 bits, so 4294967297 (2^32 + 1) gives 1.
TEST(ListText, LinesGiveNumberAndEntryText) {
  const struct {
    // A view and not a plain literal, because one case has a null in the middle. Its length of 7
    // is given by hand so that "2 b" is really part of the input, and the result shows that
    // parsing ends at the null.
    std::u16string_view text;
    Entries entries;
  } cases[] = {
      // The bare number has no entry text.
      {u"443 https\r\n8080 proxy\n21", {{443, u"https"}, {8080, u"proxy"}}},
      // A sign is the number's and also begins the entry text.
      {u"  -5 word", {{0u - 5u, u"-5 word"}}},
      {u"text before +7 plus", {{7, u"+7 plus"}}},
      // Byte-order mark; LF CR and CR CR are one break each; a last line without a break.
      {u"\uFEFF1 first\n\r2 second\r\r3 third", {{1, u"first"}, {2, u"second"}, {3, u"third"}}},
      {u"1 a\n\n\n2 b", {{1, u"a"}, {2, u"b"}}},
      {u"no digit\n\t12\t text  \r\n", {{12, u"text  "}}},
      {u"4294967297 wraps", {{1, u"wraps"}}},
      {std::u16string_view(u"1 a\0" u"2 b", 7), {{1, u"a"}}},
      {u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.entries) << std::string(c.text.begin(), c.text.end());
}

// Writes the low byte of a unit first, the order the list files use: the mark U+FEFF becomes the
// bytes FF FE.
std::string Utf16Bytes(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // A case can name a file in a folder that does not exist yet, such as the database's nested one.
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps a 0x0A byte from being widened to 0x0D 0x0A on Windows, which would shift
  // the UTF-16 units behind it. The temporary stream closes at the end of the statement, so the
  // file is complete before the code under test opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A GUI stub that expands "%Data%" to a folder.
class DataStub final : public plugin::GuiStubAccess {
 public:
  // Installs itself for the whole process, so the expansion works just as long as the object
  // lives. A test has to keep it in a local variable across the calls that need it.
  explicit DataStub(std::u16string folder) : folder_(std::move(folder)) { plugin::InstallGuiStub(this); }
  ~DataStub() { plugin::InstallGuiStub(nullptr); }
  // A copy would uninstall the stub in its own destructor while the first object is still in use.
  DataStub(const DataStub&) = delete;
  DataStub& operator=(const DataStub&) = delete;

  hOBJECT GuiObject() noexcept override { return nullptr; }
  hOBJECT CryptoHelper() noexcept override { return nullptr; }
  hOBJECT LazyService(std::string_view) noexcept override { return nullptr; }
  tERROR LazyServiceResult(std::string_view) noexcept override { return quindle::kErrNotFound; }
  std::u16string ExpandRootMacro(std::u16string_view text) override {
    std::u16string expanded(text);
    // The search starts over from the front after a replacement, so the folder itself must not
    // contain "%Data%" or the loop would not end. The 6 is the length of the macro.
    for (std::size_t at; (at = expanded.find(u"%Data%")) != std::u16string::npos;) expanded.replace(at, 6, folder_);
    return expanded;
  }
  uvo::CriticalSection& Lock() noexcept override { return lock_; }
  CRootItem* GuiRoot() noexcept override { return nullptr; }

 private:
  std::u16string folder_;
  uvo::CriticalSection lock_;
};

// The console's set with the update files' bridge beside the fixture's interfaces.
class BridgeSet final : public QNPlugin::IQNInterfaceSet {
 public:
  // Owns neither argument: the fixture's set and the bridge both have to outlive this object.
  BridgeSet(ConsoleSet& console, console::UpdatesFilesBridge* bridge) : console_(console), bridge_(bridge) {}
  std::int32_t GetInterface(const char16_t* name, void* out) override {
    if (std::u16string_view(name) == QNPlugin::kUpdatesFilesBridgeName) {
      // Answers 0 and leaves `out` untouched, which is how a console without the bridge is played
      // for Store(false).
      if (bridge_ == nullptr) return 0;
      return ConsoleSet::Hand<QNPlugin::IUpdatesFilesBridge>(bridge_, out);
    }
    return console_.GetInterface(name, out);
  }

 private:
  ConsoleSet& console_;
  console::UpdatesFilesBridge* bridge_;
};

using Ports = std::vector<std::pair<std::uint16_t, std::u16string>>;
Ports PortsOf(const uf::PortList& list) {
  Ports ports;
  for (const cTmPort& port : list) ports.emplace_back(port.Port, U(port.Description));
  return ports;
}

// Appends without looking for the port, so a list can start out with duplicates and out of order,
// as the merge tests need.
void AddPort(uf::PortList& list, std::uint16_t port, const char16_t* description) {
  list.AddCopy(cTmPort(port, cWString(description)));
}

// The merge tests depend on the bits in `flags`: a rule with bit 2 set (2 or 3) keeps its value
// and its place, while one with flags 1 follows the database.
CHipsRuleItem Rule(tDWORD id, tDWORD flags, tDWORD value, tDWORD kind = 1) {
  CHipsRuleItem rule;
  rule.RuleId = id;
  rule.Flags = flags;
  rule.Value = value;
  rule.Kind = kind;
  return rule;
}

cResource* AddResource(cResource& parent, tDWORD id, const char16_t* name = nullptr) {
  cResource* const child = parent.Children.Add();
  child->Id = id;
  // Taken from the parent as it is now, so the parent needs its id before children are added; for
  // the root this means calling MakeRoot first.
  child->ParentId = parent.Id;
  if (name != nullptr) child->Name = cWString(name);
  parent.RelinkChildren();
  // Points into the parent's own list, which lets calls be nested to build a branch in one line.
  // The parent keeps ownership.
  return child;
}

// The root names itself as its parent. Resources that the merge moves to the top carry this id as
// their ParentId.
void MakeRoot(cHipsSettings& settings) {
  settings.Resources.Id = product::hips::kResourceRootId;
  settings.Resources.ParentId = product::hips::kResourceRootId;
}

class UpdateFilesTest : public ProfileAdmTest {
 protected:
  void SetUp() override {
    ProfileAdmTest::SetUp();
    bridge_ = console::UpdatesFilesBridge::Create(folder_.Path());
  }
  void TearDown() override {
    // A failed ASSERT can leave a test with the failure still armed, so it is switched off before
    // anything else is cleaned up.
    QuindleTestHooks()->FailHeapCall(0);
    // The stores go before the bridge because they were loaded over sets that hand it out. The
    // sets themselves are members and last until the fixture object is destroyed, after TearDown.
    for (cSerializable* store : stores_) Free(store);
    bridge_->Release();
    ProfileAdmTest::TearDown();
  }

  // A policy-defaults store over the set, with a "TrafficMonitor" child holding the ports.
  CProfileAdm* Store(bool withBridge = true) {
    CProfileAdm* const store = NewStore(u"Product");
    // Registered at once, so TearDown frees the store even if a later step fails.
    stores_.push_back(store);
    // Held by pointer, so the address given to Load stays the same when a second store makes the
    // vector grow.
    sets_.push_back(std::make_unique<BridgeSet>(set_, withBridge ? bridge_ : nullptr));
    EXPECT_TRUE(store->Load(kStoragePolicyDefaults, sets_.back().get()));
    CProfileAdm* const monitor = AddStore(*store, u"TrafficMonitor");
    EXPECT_EQ(monitor->Config.Settings.Create(cTrafficMonitorSettings::kSerId), quindle::kOk);
    auto& settings = *static_cast<cTrafficMonitorSettings*>(monitor->Config.Settings.Get());
    // Port 443 comes twice and ahead of 80. A list that was merged shows {80 web, 443 secure}:
    // sorted, with the first of the duplicates kept. Tests use this to tell whether the merge ran
    // at all.
    AddPort(settings.Ports, 443, u"secure");
    AddPort(settings.Ports, 80, u"web");
    AddPort(settings.Ports, 443, u"second");
    return store;
  }
  // Works only for a store made by Store(), which adds the child and creates its settings; neither
  // the lookup nor the cast is checked here.
  static cTrafficMonitorSettings& Monitor(CProfileAdm& store) {
    return *static_cast<cTrafficMonitorSettings*>(store.FindProfile(u"TrafficMonitor")->Config.Settings.Get());
  }
  // Gives the store an empty rule set to be filled. The pointer stays owned by the profile, so it
  // ends with the store.
  static cHipsSettings* AddHips(CProfileAdm& store) {
    CProfileAdm* const hips = AddStore(store, u"Hips");
    EXPECT_EQ(hips->Config.Settings.Create(cHipsSettings::kSerId), quindle::kOk);
    return static_cast<cHipsSettings*>(hips->Config.Settings.Get());
  }

  std::filesystem::path Folder() const { return folder_.Path(); }
  // The same place that the bridge reaches as updates\drumo\hips\hipsdb5.xml, since it was created
  // over this folder.
  std::filesystem::path DatabaseFile() const { return Folder() / "updates" / "drumo" / "hips" / "hipsdb5.xml"; }
  // The database as the root's XML storage writes it.
  void WriteDatabase(const cHipsSettings& database) {
    std::filesystem::create_directories(DatabaseFile().parent_path());
    cOwnedObject storage;
    // A failed ASSERT here leaves only this helper. The calling test runs on and then fails on the
    // absent database.
    ASSERT_EQ(g_QuindleRoot->CreateObject(storage.Put(), quindle::kIidRegistry, quindle::kPidXmlStorage, 0), quindle::kOk);
    const std::u16string name = DatabaseFile().u16string();
    // File name and write access have to be set before CreateObjectDone, which completes the
    // storage object; the store call after it then writes to that file.
    ASSERT_EQ(cWString(name.c_str()).CopyTo(storage.Get(), quindle::kPropStorageFileName), quindle::kOk);
    ASSERT_EQ(storage.Get()->system->SetPropertyDword(quindle::kPropRegistryReadOnly, 0), quindle::kOk);
    ASSERT_EQ(storage.Get()->system->CreateObjectDone(), quindle::kOk);
    ASSERT_EQ(g_QuindleRoot->StoreSerializable(&database, cHipsSettings::kSerId, storage.Get(), nullptr), quindle::kOk);
  }
  // A database whose one rule asks, for an untrusted group, and resolves.
  void WriteResolvableDatabase() {
    cHipsSettings database;
    MakeRoot(database);
    AddResource(database.Resources, 10, u"Files");
    // The group ids tie the database together: both named groups have this root as parent, and the
    // rule below refers to the second of them.
    database.Groups.Id = database.Groups.ParentId = 0x80000001u;
    for (const auto& [id, name] : {std::pair{0x80000002u, u"QNAppRestrictedHi"}, std::pair{0x80000003u, u"QNAppUntrusted"}}) {
      cApplication* const group = database.Groups.Children.Add();
      group->Id = id;
      group->ParentId = 0x80000001u;
      group->Name = cWString(name);
    }
    CHipsRuleItem rule = Rule(1, 1, 0);
    rule.AppGroupId = 0x80000003u;
    rule.ResourceId = 10;
    // Stored as 1 and read back as 3 once the ask has been resolved, which is how a test can tell
    // a resolved rule from a merely copied one.
    rule.AccessRights = 0x0001;
    database.Rules.AddCopy(rule);
    WriteDatabase(database);
  }
  // Compares the whole recorded text, arguments included, so a different offset or chunk size
  // counts as a different call.
  bool BridgeCalled(const std::string& call) const {
    for (const std::string& made : bridge_->Calls())
      if (made == call) return true;
    return false;
  }

  uvo::test::TempDirectory folder_;
  console::UpdatesFilesBridge* bridge_ = nullptr;
  std::vector<cSerializable*> stores_;
  std::vector<std::unique_ptr<BridgeSet>> sets_;
};

// ---- The list merges

TEST_F(UpdateFilesTest, PortsKeepSettingsFirstAndEndSortedByPort) {
  cTrafficMonitorSettings settings;
  AddPort(settings.Ports, 443, u"secure");
  AddPort(settings.Ports, 80, u"web");
  // 443 is already in the settings, so "https" is dropped. 8080 is new. The bare 21 has no text
  // and is not added, and 70000 does not fit 16 bits and does not turn up as 4464 (70000 - 65536)
  // either.
  EXPECT_EQ(uf::MergePortsFromText(settings.Ports, u"443 https\r\n8080 proxy\n21\n70000 wrapped\n"), quindle::kOk);
  EXPECT_EQ(PortsOf(settings.Ports), (Ports{{80, u"web"}, {443, u"secure"}, {8080, u"proxy"}}));
  for (const cTmPort& port : settings.Ports) EXPECT_EQ(port.Enabled, 1u);
}

TEST_F(UpdateFilesTest, IncludesSplitAtEqualsAndMasksKeepTheirFlag) {
  cTrafficMonitorSettings settings;
  // Blanks around "=" are trimmed, so the third line equals the first and is dropped although its
  // flag is 5. The second line has no "=" and gets an empty value, and its 0 is kept as the flag.
  EXPECT_EQ(uf::MergeIncludesFromText(settings.Includes, u"1 proc.exe = v\n0 text\n5 proc.exe=v\n"), quindle::kOk);
  ASSERT_EQ(settings.Includes.Count(), 2u);
  EXPECT_EQ(U(settings.Includes[0].KeyText), u"proc.exe");
  EXPECT_EQ(U(settings.Includes[0].ValueText), u"v");
  EXPECT_EQ(settings.Includes[0].Enabled, 1u);
  EXPECT_EQ(U(settings.Includes[1].KeyText), u"text");
  EXPECT_EQ(U(settings.Includes[1].ValueText), u"");
  EXPECT_EQ(settings.Includes[1].Enabled, 0u);

  uf::MaskList masks;
  masks.AddCopy(cEnabledStrItem(1, cWString(u"b")));
  masks.AddCopy(cEnabledStrItem(0, cWString(u"b")));
  // The existing "b" with flag 1 wins over its duplicate and over "7 b". The new mask keeps its
  // sign in the text, has the flag 4294967291 (0 - 5 in 32 bits), and sorts first because "-"
  // comes before "b".
  EXPECT_EQ(uf::MergeMasksFromText(masks, u"-5 word\n7 b\n"), quindle::kOk);
  ASSERT_EQ(masks.Count(), 2u);
  EXPECT_EQ(U(masks[0].Text), u"-5 word");
  EXPECT_EQ(masks[0].Enabled, 0u - 5u);
  EXPECT_EQ(U(masks[1].Text), u"b");
  EXPECT_EQ(masks[1].Enabled, 1u);
}

TEST_F(UpdateFilesTest, HeapFailureWhileRebuildingKeepsTheOldList) {
  cTrafficMonitorSettings settings;
  AddPort(settings.Ports, 443, u"secure");
  AddPort(settings.Ports, 80, u"web");
  // Fails the first, second, third and fourth heap call in turn, so the merge is broken off at
  // different stages of the rebuild.
  for (const tDWORD call : {1u, 2u, 3u, 4u}) {
    QuindleTestHooks()->FailHeapCall(call);
    EXPECT_LT(uf::MergePortsFromText(settings.Ports, u"8080 proxy"), 0) << call;
    QuindleTestHooks()->FailHeapCall(0);
    // The order 443, 80 is the unsorted one from the start, so this also shows that the old list
    // was not sorted in place before the failure.
    EXPECT_EQ(PortsOf(settings.Ports), (Ports{{443, u"secure"}, {80, u"web"}})) << call;
  }
  // Again out of order on purpose: "z.exe" still in front proves that the list was left alone.
  settings.Includes.AddCopy(cTmInclude(1, u"z.exe"));
  settings.Includes.AddCopy(cTmInclude(1, u"a.exe"));
  for (const tDWORD call : {1u, 2u, 3u, 4u}) {
    QuindleTestHooks()->FailHeapCall(call);
    EXPECT_LT(uf::MergeIncludesFromText(settings.Includes, u"1 m.exe = value"), 0) << call;
    QuindleTestHooks()->FailHeapCall(0);
    ASSERT_EQ(settings.Includes.Count(), 2u) << call;
    EXPECT_EQ(U(settings.Includes[0].KeyText), u"z.exe") << call;
  }
}

TEST_F(UpdateFilesTest, WithoutGuiStubFilesAreSkippedAndListsStillSorted) {
  CProfileAdm* const store = Store();
  std::u16string path = u"%Data%\\includes.dat";
  // Without a stub the call reports failure and the text keeps its macro, so no path is made from
  // a half-expanded name.
  EXPECT_FALSE(uf::ExpandPathMacros(path));
  EXPECT_EQ(path, u"%Data%\\includes.dat");
  uf::UpdateTrafficMonitorLists(store);
  EXPECT_EQ(PortsOf(Monitor(*store).Ports), (Ports{{80, u"web"}, {443, u"secure"}}));
}

TEST_F(UpdateFilesTest, FilesOfTheDataFolderExtendTheLists) {
  const std::filesystem::path folder = Folder();
  // Read before ports_web2.dat, so its 8080 "first" beats "second" there. Its 443 loses to the
  // entry that the settings already have.
  WriteFile(folder / "ports_web1.dat", Utf16Bytes(u"\uFEFF8080 first\r\n443 file"));
  WriteFile(folder / "ports_web2.dat", Utf16Bytes(u"8080 second\n9090 nine"));
  WriteFile(folder / "ports_mail1.dat", Utf16Bytes(u"110 pop3"));
  // A folder whose name fits the port mask; it must not disturb the reading of the real files.
  std::filesystem::create_directories(folder / "ports_web3.dat");
  WriteFile(folder / "includes.dat", Utf16Bytes(u"1 a.exe=x"));
  // Repeats a.exe=x with flag 0. The entry from includes.dat came first, so the flag stays 1 and
  // only b.exe is new.
  WriteFile(folder / "includes64.dat", Utf16Bytes(u"0 a.exe=x\n1 b.exe"));
  WriteFile(folder / "mask_list.dat", Utf16Bytes(u"1 *.eml"));
  const DataStub stub(folder.u16string());
  const std::u16string base = folder.u16string();
  EXPECT_EQ(uf::CollectPortFileMasks(),
            (std::vector<std::u16string>{base + u"\\ports_web*.dat", base + u"\\ports_mail*.dat"}));

  CProfileAdm* const store = Store();
  CProfileAdm* const mail = AddStore(*store, u"Mail_Monitoring");
  ASSERT_EQ(mail->Config.Settings.Create(cMailMonitoringSettings::kSerId), quindle::kOk);
  // Refers to the list inside the profile's own settings, so the checks below see what the update
  // left there.
  const uf::MaskList& masks = static_cast<cMailMonitoringSettings*>(mail->Config.Settings.Get())->MaskList;
  uf::UpdateTrafficMonitorLists(store);
  cTrafficMonitorSettings& monitor = Monitor(*store);
  EXPECT_EQ(PortsOf(monitor.Ports),
            (Ports{{80, u"web"}, {110, u"pop3"}, {443, u"secure"}, {8080, u"first"}, {9090, u"nine"}}));
  ASSERT_EQ(monitor.Includes.Count(), 2u);
  EXPECT_EQ(U(monitor.Includes[0].KeyText), u"a.exe");
  EXPECT_EQ(monitor.Includes[0].Enabled, 1u);
  EXPECT_EQ(U(monitor.Includes[1].KeyText), u"b.exe");
  ASSERT_EQ(masks.Count(), 1u);
  EXPECT_EQ(U(masks[0].Text), u"*.eml");
}

// ---- The HIPS database merge

struct RuleView {
  // Only id and value are compared. Differences in flags or kind do not show up in these checks.
  tDWORD id;
  tDWORD value;
  bool operator==(const RuleView&) const = default;
};
std::vector<RuleView> RulesOf(const cHipsSettings& settings) {
  std::vector<RuleView> rules;
  for (const CHipsRuleItem& rule : settings.Rules) rules.push_back({rule.RuleId, rule.Value});
  return rules;
}

TEST_F(UpdateFilesTest, RulesFollowTheDatabaseButKeepTheAdministratorsChanges) {
  cHipsSettings target;
  cHipsSettings database;
  MakeRoot(target);
  MakeRoot(database);
  // Rule 1 takes the database's value. Rules 2 and 4 have flag bit 2 and stay, 4 even without a
  // counterpart. Of the two rules 3 only the first is updated. Rules 5 and 8 are gone from the
  // database and are removed.
  for (const CHipsRuleItem& rule : {Rule(1, 1, 10), Rule(2, 3, 20), Rule(3, 1, 30), Rule(3, 1, 31), Rule(4, 2, 40),
                                    Rule(5, 1, 50), Rule(8, 1, 80), Rule(6, 1, 60)})
    target.Rules.AddCopy(rule);
  // Rule 6 comes with kind 4 against kind 1 in the target, so the target's rule keeps its 60. Rule
  // 7 is unknown to the target and is added at the end.
  for (const CHipsRuleItem& rule : {Rule(1, 1, 11), Rule(2, 1, 21), Rule(3, 1, 32), Rule(6, 1, 61, 4), Rule(7, 1, 70)})
    database.Rules.AddCopy(rule);

  ASSERT_TRUE(uf::MergeHipsDatabase(&target, &database));
  EXPECT_EQ(RulesOf(target), (std::vector<RuleView>{{1, 11}, {2, 20}, {3, 32}, {3, 31}, {4, 40}, {6, 60}, {7, 70}}));
  EXPECT_TRUE(Traced("ADM\t MergeHipsSettings add new QN rule with ID=7)"));
  EXPECT_TRUE(Traced("ADM\t MergeHipsSettings remove old rule with ID=5 as it is not in new rules)"));
  EXPECT_TRUE(Traced("ADM\t MergeHipsSettings remove old rule with ID=8 as it is not in new rules)"));
  // The database has no named groups: the asks cannot be resolved, and the merge went on.
  bool askTraced = false;
  for (const auto& line : tracer_.Lines()) {
    // The flag collects over the traced lines, so one match anywhere is enough; the line must have
    // level 500 and hold both the failed call and its result code.
    askTraced |= line.level == 500 &&
                 line.text.find("app_ctrl::hips::ResolveHipsSettingsAsks(*pCurSettings) call failed, result = 0x8000006a (") !=
                     std::string::npos;
  }
  EXPECT_TRUE(askTraced);

  cHipsSettings empty;
  EXPECT_TRUE(uf::MergeHipsDatabase(&empty, &database));
  // A target that starts without rules stays without them, although the database has five: the
  // merge succeeds and adds nothing.
  EXPECT_TRUE(empty.Rules.IsEmpty());
  EXPECT_FALSE(uf::MergeHipsDatabase(nullptr, &database));
  EXPECT_FALSE(uf::MergeHipsDatabase(&target, nullptr));
}

TEST_F(UpdateFilesTest, ResourceTreeIsTheDatabasesWithTheAdministratorsResources) {
  // A fresh tree is built for each of the two merges, so the second does not depend on what the
  // first left in its database.
  const auto makeDatabase = [](cHipsSettings& database) {
    MakeRoot(database);
    AddResource(database.Resources, 10)->Children.Add();
    cResource& delivered = database.Resources.Children[0].Children[0];
    delivered.Id = 11;
    delivered.ParentId = 10;
    AddResource(*AddResource(database.Resources, 20, u"QNWebServices"), 21, u"delivered service");
  };
  cHipsSettings target;
  cHipsSettings database;
  MakeRoot(target);
  makeDatabase(database);
  // An own resource under 10, a parent that the database also has: it is kept there, behind the
  // delivered 11.
  AddResource(*AddResource(target.Resources, 10), 0x40000001u, u"own");
  // The database has no 99, so that parent disappears and its child moves to the root. The trace
  // shows the id in decimal: 0x40000002 is 1073741826.
  AddResource(*AddResource(target.Resources, 99), 0x40000002u, u"orphan");
  // The "QNWebServices" branch is taken over from the target as a whole: 22 replaces the delivered
  // 21 and is not put beside it.
  AddResource(*AddResource(target.Resources, 20, u"QNWebServices"), 22, u"admin's service");
  // A described resource without the description flag clears the database's flag.
  cResource* const described = AddResource(*target.Resources.Children.begin(), 11);
  ASSERT_EQ(described->Description.Create(cEnabledStrItem::kSerId), quindle::kOk);
  described->KindFlags = 0;

  ASSERT_TRUE(uf::MergeHipsDatabase(&target, &database));
  const cResource& root = target.Resources;
  // These are 10 and 20 from the database, in its order, followed by the orphan.
  ASSERT_EQ(root.Children.Count(), 3u);
  EXPECT_EQ(root.Children[0].Id, 10u);
  ASSERT_EQ(root.Children[0].Children.Count(), 2u);
  EXPECT_EQ(root.Children[0].Children[0].Id, 11u);
  EXPECT_EQ(root.Children[0].Children[0].KindFlags & 0x20, 0u);
  EXPECT_EQ(root.Children[0].Children[1].Id, 0x40000001u);
  EXPECT_EQ(root.Children[1].Id, 20u);
  ASSERT_EQ(root.Children[1].Children.Count(), 1u);
  EXPECT_EQ(U(root.Children[1].Children[0].Name), u"admin's service");
  EXPECT_EQ(root.Children[2].Id, 0x40000002u);
  EXPECT_EQ(root.Children[2].ParentId, 1u);
  EXPECT_TRUE(Traced("ADM\t MergeHipsSettings orphaned resource ID=1073741826 moved to root"));
  EXPECT_TRUE(Traced("ADM\t MergeHipsSettings: owerride new web serv by old"));

  // First start: the database's web services as delivered.
  cHipsSettings fresh;
  // The target has only its root here. With no web services of its own to carry over, the
  // delivered 21 survives.
  cHipsSettings delivered;
  MakeRoot(fresh);
  makeDatabase(delivered);
  ASSERT_TRUE(uf::MergeHipsDatabase(&fresh, &delivered));
  EXPECT_TRUE(Traced("ADM\t MergeHipsSettings: first start"));
  ASSERT_EQ(fresh.Resources.Children.Count(), 2u);
  EXPECT_EQ(U(fresh.Resources.Children[1].Children[0].Name), u"delivered service");
}

// ---- The database through the bridge

TEST_F(UpdateFilesTest, MergeReadsTheDatabaseThroughTheBridge) {
  WriteResolvableDatabase();
  CProfileAdm* const store = Store();
  cHipsSettings target;
  MakeRoot(target);
  // The script operator's default merge is this one.
  EXPECT_EQ(CQvResourceGroupList::MergeHipsDb(*store, target), quindle::kOk);
  EXPECT_TRUE(BridgeCalled("query updates\\drumo\\hips\\hipsdb5.xml 256 0 0"));
  // One read from offset 0 for 1000 bytes is the first chunk request; a longer file would need
  // further ones.
  EXPECT_TRUE(BridgeCalled("read updates\\drumo\\hips\\hipsdb5.xml 0 1000"));
  ASSERT_EQ(target.Resources.Children.Count(), 1u);
  EXPECT_EQ(U(target.Resources.Children[0].Name), u"Files");

  // The missing target is reported with an error code and a trace line although store and database
  // are fine.
  EXPECT_EQ(CUpdateFilesHelper().MergeHipsSettings(store, nullptr), static_cast<tERROR>(0x800000C2u));
  EXPECT_TRUE(Traced("ADM\tCUpdateFilesHelper::MergeHipsSettings. Invalid target HipsSettings"));
}

TEST_F(UpdateFilesTest, DefaultSettingsTakeTheResolvedDatabase) {
  WriteResolvableDatabase();
  CProfileAdm* const store = Store();
  cHipsSettings* const hips = AddHips(*store);
  EXPECT_EQ(CUpdateFilesHelper().UpdateDefaultProfileSettings(store), quindle::kOk);
  // `hips` was fetched before the update, so the settings object is filled in place and not
  // replaced.
  ASSERT_EQ(hips->Rules.Count(), 1u);
  EXPECT_EQ(hips->Rules[0].AccessRights, 3u);
  // The delivered rules hold the same rule after resolving, with rights 3 and not the 1 from the
  // file.
  ASSERT_EQ(hips->DeliveredRules.Count(), 1u);
  EXPECT_EQ(hips->DeliveredRules[0].RuleId, 1u);
  EXPECT_EQ(hips->DeliveredRules[0].AccessRights, 3u);
  EXPECT_EQ(PortsOf(Monitor(*store).Ports), (Ports{{80, u"web"}, {443, u"secure"}}));

  // No "Hips" profile: read and resolved, assigned nowhere.
  EXPECT_EQ(CUpdateFilesHelper().UpdateDefaultProfileSettings(Store()), quindle::kOk);
}

TEST_F(UpdateFilesTest, BrokenDatabasesAndBridgesFail) {
  const struct {
    const char* name;
    std::string file;
    // Left empty, `answer` and `count` let the bridge reply from the real file; a value overrides
    // that part of the reply.
    std::optional<std::int32_t> answer;
    std::optional<std::uint32_t> count;
    // One read is expected throughout: a bad chunk ends the loop at once. An empty chunk that
    // promises more would otherwise be asked for again without end, and 1001 bytes are more than
    // the 1000 requested.
    std::size_t reads;
  } cases[] = {
      {"empty file", "", std::nullopt, std::nullopt, 1},
      {"1000 bytes marked last", std::string(1000, 'x'), std::nullopt, std::nullopt, 1},
      {"1001 bytes delivered", std::string(10, 'x'), std::nullopt, 1001u, 1},
      {"empty chunk with more to come", std::string(10, 'x'), 0, 0u, 1},
      {"read failure", std::string(10, 'x'), 5, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    WriteFile(DatabaseFile(), c.file);
    bridge_->SetChunkAnswer(c.answer, c.count);
    // The bridge is shared by the cases, so its record is emptied to count only this case's reads.
    bridge_->ClearCalls();
    CProfileAdm* const store = Store();
    cHipsSettings target;
    EXPECT_LT(CUpdateFilesHelper().MergeHipsSettings(store, &target), 0) << c.name;
    std::size_t reads = 0;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test,
    // and a match adds 1.
    for (const std::string& call : bridge_->Calls()) reads += call.rfind("read ", 0) == 0;
    EXPECT_EQ(reads, c.reads) << c.name;
    // Reads the database again, which is why the reads are counted before this call.
    EXPECT_LT(CUpdateFilesHelper().UpdateDefaultProfileSettings(store), 0) << c.name;
    // The traffic lists were merged before the database was read.
    EXPECT_EQ(PortsOf(Monitor(*store).Ports), (Ports{{80, u"web"}, {443, u"secure"}})) << c.name;
  }
  // Takes back the override of the last case; otherwise the empty file below would fail as a read
  // error and not for its content.
  bridge_->SetChunkAnswer(std::nullopt);
  WriteFile(DatabaseFile(), "");
  CProfileAdm* const store = Store();
  cHipsSettings target;
  EXPECT_EQ(CUpdateFilesHelper().MergeHipsSettings(store, &target), static_cast<tERROR>(0x800000C2u));
  EXPECT_TRUE(Traced("ADM\tCUpdateFilesHelper::MergeHipsSettings. Failed to GetXmlPropmap"));

  // Neither a bridge nor an interface set.
  EXPECT_LT(CUpdateFilesHelper().MergeHipsSettings(Store(false), &target), 0);
  // Never loaded, so it has no interface set to ask for a bridge. It is made without Store() and
  // has to be registered by hand to be freed in TearDown.
  CProfileAdm* const unbound = NewStore(u"Product");
  stores_.push_back(unbound);
  EXPECT_LT(CUpdateFilesHelper().MergeHipsSettings(unbound, &target), 0);
  EXPECT_LT(CUpdateFilesHelper().UpdateDefaultProfileSettings(unbound), 0);
  EXPECT_LT(CUpdateFilesHelper().UpdateDefaultProfileSettings(nullptr), 0);
}

}  // namespace
}  // namespace plugin::test

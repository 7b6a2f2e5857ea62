// The policy editor's dialogs over a policy tree: the trusted zone's groups chosen into the
// policy's trees, the policy tree's rows and their enabled values, and a network zone's ids.
#include <plugin/settings_dlgs_adm.h>

#include <product/common/general_settings.h>
#include <product/common/process_monitor_records.h>
#include <product/common/settings_tree_helpers.h>
#include <product/common/task_type_settings.h>

#include <ornwick/creation_record.h>
#include <ornwick/items.h>

#include "admin_dialogs_fixture.h"

#include <string>
#include <vector>

namespace {

using quindle::kOk;

std::u16string Text(const cWString& text) { return text.ToStdString(); }

// In a member Exclude5 holds the path, and the two flags say for which kinds of host it is copied.
// A group row uses other fields of the same type: Exclude3 for its name and Exclude1 for its
// enabled value.
cQvDetectExclude Member(const char16_t* path, tDWORD forWorkstations, tDWORD forFileServers) {
  cQvDetectExclude member;
  member.Exclude5 = path;
  member.ForWorkstations = forWorkstations;
  member.ForFileServers = forFileServers;
  return member;
}

// The dialog reads its groups from the zone settings in the "Protection" store and copies the
// chosen ones into the product settings of the "Product" store above it, so the fixture builds
// both.
class AdminDialogsTest : public plugin::test::AdminDialogsTest {
 protected:
  void SetUp() override {
    plugin::test::AdminDialogsTest::SetUp();
    tree_ = NewStore(u"Product");
    ASSERT_EQ(tree_->Config.Settings.Create(cBLSettings::kSerId), kOk);
    CProfileAdm* const protection = AddStore(*tree_, u"Protection");
    ASSERT_EQ(protection->Config.Settings.Create(cTrustedZoneSettings::kSerId), kOk);
    // The pointer borrows the settings held by the "Protection" store and is valid until TearDown
    // frees the tree.
    zone_ = static_cast<cTrustedZoneSettings*>(protection->Config.Settings.Get());
  }
  void TearDown() override {
    Free(tree_);
    plugin::test::AdminDialogsTest::TearDown();
  }

  // The returned reference is to the row inside the zone's collection, so members added through it
  // reach the zone. FillZone finishes with each reference before it adds the next group.
  cQvDetectExclude& AddExclusionGroup(const char16_t* name, tDWORD enabled) {
    cQvDetectExclude* const group = zone_->ExclusionGroups.Add();
    group->Exclude3 = name;
    group->Exclude1 = enabled;
    return *group;
  }
  // Application groups keep the same two facts in other fields: the name in UIText and the enabled
  // value in Trusted1.
  cBLTrustedAppForUI& AddAppGroup(const char16_t* name, tDWORD enabled) {
    cBLTrustedAppForUI* const group = zone_->TrustedAppGroups.Add();
    group->UIText = name;
    group->Trusted1 = enabled;
    return *group;
  }
  // Two groups named "Servers" (the first disabled), a disabled "Old" and an application group.
  void FillZone() {
    cQvDetectExclude& off = AddExclusionGroup(u"Servers", 0);
    off.Children.AddCopy(Member(u"C:\\wks-only", 1, 0));
    off.Children.AddCopy(Member(u"C:\\neither", 0, 0));
    cQvDetectExclude& on = AddExclusionGroup(u"Servers", 1);
    on.Children.AddCopy(Member(u"C:\\fs-only", 0, 1));
    AddExclusionGroup(u"Old", 0).Children.AddCopy(Member(u"C:\\old", 1, 1));
    cBLTrustedAppForUI app;
    app.Trusted3 = u"C:\\app.exe";
    AddAppGroup(u"Apps", 1).Children.AddCopy(app);
  }
  // The cast holds because SetUp created these settings with the id of cBLSettings. The test that
  // clears them does not call this afterwards.
  cBLSettings& Product() { return *static_cast<cBLSettings*>(tree_->Config.Settings.Get()); }
  // Flattens the two levels into lines such as Servers:C:\wks-only, so one comparison covers
  // names, paths and order. A group without entries leaves no line.
  static std::vector<std::u16string> CopiedPaths(const cDetectExcludeForUI& root) {
    std::vector<std::u16string> paths;
    for (const cDetectExcludeForUI& group : root.Children) {
      for (const cDetectExcludeForUI& entry : group.Children) paths.push_back(Text(group.Exclude3) + u":" + Text(entry.Exclude5));
    }
    return paths;
  }

  CProfileAdm* tree_ = nullptr;
  cTrustedZoneSettings* zone_ = nullptr;
};

TEST_F(AdminDialogsTest, GroupListHasOneElementPerNameEnabledWhenAnyIs) {
  FillZone();
  // A group with an empty name gets no element in the list.
  AddExclusionGroup(u"", 1);
  // The exclusion group "Old" is disabled, but this application group of the same name is enabled,
  // so their shared element ends up as 1.
  AddAppGroup(u"Old", 1);
  CQWPolicyTrustedZoneDlg dialog(tree_);
  ASSERT_EQ(dialog.ZoneSettings(), zone_);
  std::vector<std::pair<std::u16string, tDWORD>> list;
  for (const cEnabledStrItem& item : dialog.Groups()) list.emplace_back(Text(item.Text), item.Enabled);
  // Elements stand in the order in which their names first appear, exclusion groups before
  // application groups. "Servers" occurs with 0 and then 1 and gives one element with 1.
  const std::vector<std::pair<std::u16string, tDWORD>> expected = {{u"Servers", 1}, {u"Old", 1}, {u"Apps", 1}};
  EXPECT_EQ(list, expected);
  EXPECT_EQ(dialog.m_nUseWks, 1u);
  EXPECT_EQ(dialog.m_nUseFs, 1u);
  EXPECT_EQ(dialog.m_nReadOnly, 0u);
  // An element once enabled stays so.
  dialog.AddGroupName(cWString(u"Servers"), 0);
  EXPECT_EQ(dialog.Groups()[0].Enabled, 1u);
}

TEST_F(AdminDialogsTest, OkCopiesTheChosenGroupsForTheChosenHosts) {
  struct Case {
    const char* name;
    tDWORD useWks;
    tDWORD useFs;
    std::vector<std::u16string> copied;
  };
  // Members of the disabled "Servers" group are copied as well, because the choice is made by name
  // and that element is enabled. C:\neither has both flags 0 and is in no result, and "Old" is
  // left out as a disabled element although its member has both flags set.
  const Case cases[] = {
      {"both kinds", 1, 1, {u"Servers:C:\\wks-only", u"Servers:C:\\fs-only"}},
      {"workstations only", 1, 0, {u"Servers:C:\\wks-only"}},
      {"file servers only", 0, 1, {u"Servers:C:\\fs-only"}},
      {"neither", 0, 0, {}},
  };
  FillZone();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // OnOk leaves a filled tree alone, so both target trees are emptied before each case.
    // Otherwise the later cases would see the copies of the first.
    Product().DetectExclude = cDetectExcludeForUI();
    Product().TrustedApp = cBLTrustedAppForUI();
    CQWPolicyTrustedZoneDlg dialog(tree_);
    dialog.m_nUseWks = c.useWks;
    dialog.m_nUseFs = c.useFs;
    EXPECT_TRUE(dialog.OnOk());
    // The mark is set even in the case where no exclusion is copied.
    EXPECT_EQ(Product().DetectExclude.UIValue, 1u);
    EXPECT_EQ(CopiedPaths(Product().DetectExclude), c.copied);
    // The host kinds play no part for applications.
    ASSERT_EQ(Product().TrustedApp.Children.Count(), 1u);
    EXPECT_EQ(Text(Product().TrustedApp.Children[0].UIText), u"Apps");
    ASSERT_EQ(Product().TrustedApp.Children[0].Children.Count(), 1u);
    EXPECT_EQ(Text(Product().TrustedApp.Children[0].Children[0].Trusted3), u"C:\\app.exe");
  }
}

TEST_F(AdminDialogsTest, OkLeavesAFilledTreeAlone) {
  FillZone();
  // Only the exclusion tree gets an entry beforehand. The two trees are judged separately, so the
  // application tree, still empty, is filled by the same OK.
  product::AddExclusionToGroupTree(Product().DetectExclude.Children, u"Mine", Member(u"C:\\mine", 1, 1));
  CQWPolicyTrustedZoneDlg dialog(tree_);
  EXPECT_TRUE(dialog.OnOk());
  EXPECT_EQ(CopiedPaths(Product().DetectExclude), std::vector<std::u16string>{u"Mine:C:\\mine"});
  EXPECT_EQ(Product().TrustedApp.Children.Count(), 1u) << "the empty application tree is filled";
}

TEST_F(AdminDialogsTest, OkWithoutProductSettingsKeepsTheDialogOpen) {
  FillZone();
  CQWPolicyTrustedZoneDlg dialog(tree_);
  // The settings go after the dialog was built, so it still has its zone and groups but finds
  // nowhere to copy them, and OnOk refuses.
  tree_->Config.Settings.Clear();
  EXPECT_FALSE(dialog.OnOk());
  // Without a zone there is nothing to do.
  CQWPolicyTrustedZoneDlg empty(nullptr);
  EXPECT_TRUE(empty.OnOk());
  EXPECT_TRUE(empty.Groups().IsEmpty());
}

TEST_F(AdminDialogsTest, ReadOnlyWhenTheZoneOrTheMonitorsListIsLocked) {
  CProfileAdm* const corvane = AddStore(*tree_, u"Corvane");
  ASSERT_EQ(corvane->Config.Settings.Create(cProcessMonitorSettings::kSerId), kOk);
  auto& monitor = *static_cast<cProcessMonitorSettings*>(corvane->Config.Settings.Get());
  // The flag is read right after construction, so each state of the locks gets a new dialog.
  EXPECT_EQ(CQWPolicyTrustedZoneDlg(tree_).m_nReadOnly, 0u);
  ASSERT_TRUE(monitor.Lock("TrustedApps"));
  EXPECT_EQ(CQWPolicyTrustedZoneDlg(tree_).m_nReadOnly, 1u);
  // Released again so that the last check depends on the zone's own lock alone.
  ASSERT_TRUE(monitor.Unlock("TrustedApps"));
  ASSERT_TRUE(zone_->Lock("TrustedZone"));
  EXPECT_EQ(CQWPolicyTrustedZoneDlg(tree_).m_nReadOnly, 1u);
}

TEST_F(AdminDialogsTest, PolicyTreeHasRowsForFoundProfilesOnly) {
  AddStore(*tree_, u"Firewall");
  // The first level under the root group names the policy's store, and the level below names its
  // profiles. NoSuchProfile has no profile in the tree, so three names give two rows.
  ASSERT_TRUE(ornwick::test::AddSection(root_item_, "QW.PolicyProtectionTree",
                                        "group QW.PolicyProtectionTree\n"
                                        "  group Product\n"
                                        "    group Firewall\n"
                                        "    group NoSuchProfile\n"
                                        "    group protection\n"
                                        "      group Deeper\n"));
  tree_->SetEnabled(1);
  // The root and its child get different values, so a row that took the wrong profile's state
  // would be noticed.
  tree_->FindChildProfile(u"Firewall", false, true)->SetEnabled(0);
  CPolicyTreeDlg dialog(tree_, "QW.PolicyProtectionTree");
  dialog.BuildTree();
  cPolicyTreeItem& root = dialog.Root();
  EXPECT_EQ(root.ProfileAs<CProfileAdm>(), tree_);
  EXPECT_EQ(root.Parent, 0u);
  EXPECT_EQ(root.State, 1u);
  ASSERT_EQ(root.Children.Count(), 2u);
  EXPECT_EQ(root.Children[0].ProfileAs<CProfileAdm>(), tree_->FindChildProfile(u"Firewall", false, true));
  EXPECT_EQ(root.Children[0].State, 0u);
  // A row keeps the address of its parent row as an integer, and the root row has 0 there.
  EXPECT_EQ(root.Children[0].Parent, reinterpret_cast<std::uintptr_t>(&root));
  EXPECT_EQ(root.Children[1].ProfileAs<CProfileAdm>(), tree_->FindChildProfile(u"Protection", false, true))
      << "names compare without regard to case";
  EXPECT_TRUE(root.Children[1].Children.IsEmpty()) << "deeper levels are not read";

  // OK writes the rows' values back, depth first.
  root.State = 0;
  // Both values are the opposite of what BuildTree read, so the checks below fail if OnOk does not
  // write them.
  root.Children[0].State = 1;
  EXPECT_TRUE(dialog.OnOk());
  EXPECT_EQ(tree_->GetEnabled(), 0u);
  EXPECT_EQ(tree_->FindChildProfile(u"Firewall", false, true)->GetEnabled(), 1u);

  // A description with an empty first level, or none at all, gives an empty tree.
  ASSERT_TRUE(ornwick::test::AddSection(root_item_, "QW.PolicyControlTree", "group QW.PolicyControlTree\n"));
  CPolicyTreeDlg empty(tree_, "QW.PolicyControlTree");
  empty.BuildTree();
  EXPECT_EQ(empty.Root().Profile, 0u);
  EXPECT_TRUE(empty.Root().Children.IsEmpty());
  CPolicyTreeDlg missing(tree_, "NoSuchTree");
  missing.BuildTree();
  EXPECT_TRUE(missing.Root().Children.IsEmpty());
}

TEST_F(AdminDialogsTest, EachOkGivesTheZoneTheNextId) {
  ASSERT_TRUE(ornwick::test::AddSection(root_item_, "Zones", "group zones\n"));
  ASSERT_TRUE(ornwick::test::AddSection(root_item_, "ZoneEdit", "dialog settings.FwZoneEditDlg\n  button ok\n"));
  cNetworkZoneSettings settings;
  settings.ZoneCounter = 7;
  cNetZone zone;
  CItemBase* const zones = ornwick::test::Build(root_item_, "Zones");
  ASSERT_NE(zones, nullptr);
  // The zone settings hang on the parent item as data without a name, and the dialog built below
  // it finds them there. They have to be attached before the dialog is built.
  zones->AddNamedData(nullptr, &settings);
  // The record carries the zone to edit into the creation of the dialog.
  CItemCreationRecord record{&zone, nullptr};
  CItemBase* const item = ornwick::test::Build(root_item_, "ZoneEdit", zones, &record);
  ASSERT_NE(item, nullptr);
  auto* const dialog = dynamic_cast<CNetworkEditDlgQw*>(item->m_pSink);
  ASSERT_NE(dialog, nullptr) << "the root sink's row makes the dialog";
  ASSERT_EQ(dialog->NetworkSettings(), &settings);
  EXPECT_TRUE(dialog->OnOk());
  // The zone takes the counter's present value and the counter then goes up: 7 gives id 7 and
  // leaves 8, and the second OK gives id 8 and leaves 9.
  EXPECT_EQ(zone.Id, 7u);
  EXPECT_EQ(zone.Flags & 0x40000u, 0x40000u);
  // 0x91 is the bits 0x80, 0x10 and 0x01. The mask lets other option bits have any value.
  EXPECT_EQ(zone.Options & 0x91u, 0x91u);
  EXPECT_TRUE(dialog->OnOk());
  EXPECT_EQ(zone.Id, 8u);
  EXPECT_EQ(settings.ZoneCounter, 9u);
  // The dialog was built as a child of this item and goes with it, while the zone and the settings
  // on the stack are still there.
  zones->Destroy();
}

}  // namespace

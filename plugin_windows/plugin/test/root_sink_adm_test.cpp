/*
 * Exercises the administration root sink, which makes operators and item sinks by name, maps help
 * ids, expands the help file, fills in localized texts and protects texts. The fixture loads the
 * base GUI, and most tests then build items from small section texts and look at the sink each
 * item got. Some tests swap a creator in the sink's static tables for a recorder, to see the
 * construction values that a row passes. Since those tables, the counters and the GUI stub outlive
 * a test, TearDown puts the creators back, destroys the root item, takes the stub out and then
 * expects no live items.
 */
#include <plugin/root_sink_adm.h>

#include <plugin/integrity_monitor_events_dialog.h>
#include <plugin/qv_browse_dialogs.h>
#include <plugin/vrq_status_dialog.h>
#include <plugin/qv_scan_objects_list.h>
#include <taskview/task_profile_view.h>

#include <plugin/set_password_hash.h>

#include <tgbgui/base_gui_calls.h>
#include <tgbgui/browse_operators.h>
#include <tgbgui/factories/product_factories.h>
#include <tgbgui/root_operators.h>
#include <ui_common/app_activity_monitor.h>
#include <ui_common/firewall_lists.h>
#include <ui_common/hips_lists.h>
#include <ui_common/profile_operators.h>

#include <ornwick/test_api.h>
#include <quindle/crypto_helper.h>
#include <quindle/plugin.h>
#include <quindle/test_hooks.h>

#include "gui_stub_double.h"
#include "macro_table_sink.h"
#include "root_fixture.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using tgbgui::test::TestNode;

// An operator a test puts into a row: its construction value and the arguments it took.
class RecordedOperator final : public cNodeArgs<3> {
 public:
  // The base gets nullptr, so taking arguments is left to the loop. Swapping puts null into the
  // caller's slot for each pointer taken, which is how the tests see who owns an argument. With
  // taken = 2 and three arguments, slots 0 and 1 become null and slot 2 stays with the caller.
  RecordedOperator(cNode** args, tDWORD value) : cNodeArgs<3>(nullptr), value(value) {
    // Takes as many as its row says, like the node of that row.
    for (std::size_t i = 0; args != nullptr && i < taken; ++i) std::swap(args_[i], args[i]);
  }
  tDWORD value;
  // Must not exceed 3, the number of arguments the base is declared with.
  static inline std::size_t taken = 2;
};

cNode* MakeRecordedOperator(cNode** args, tDWORD value) { return new RecordedOperator(args, value); }

// A sink a test puts into a row: its construction values and the context it got.
class RecordedSink final : public CItemSink {
 public:
  // The counters are static because the sinks are made and destroyed inside the library, where a
  // test holds no object to ask. Equal counts after a page is destroyed mean that its items
  // deleted their sinks.
  RecordedSink(void* context, tDWORD first, tDWORD second) : context(context), first(first), second(second) {
    ++made;
  }
  ~RecordedSink() override { ++destroyed; }
  void* context;
  tDWORD first;
  tDWORD second;
  static inline int made = 0;
  static inline int destroyed = 0;
};

// The item is ignored; the two numbers come from the table row and are what tells one row from
// another.
CItemSink* MakeRecordedSink(CItemBase*, void* context, tDWORD first, tDWORD second) {
  return new RecordedSink(context, first, second);
}

// The integration-server connection sink as its module would make it.
class Connection final : public CItemSink {
 public:
  // Keeps the flag so that a test can read what the root sink passed; the connection test expects
  // 1.
  explicit Connection(tDWORD flag) : flag(flag) { ++made; }
  ~Connection() override { ++destroyed; }
  static CItemSink* Make(tDWORD flag) { return new Connection(flag); }
  tDWORD flag;
  static inline int made = 0;
  static inline int destroyed = 0;
};

// ornwick.so and the catalogue loaded, the GUI stub installed with the runtime's crypto helper.
class RootSinkAdmTest : public product::test::SettingsCatalogueFixture {
 protected:
  // The base fixture comes first because LoadBaseGui needs its root_. The counters start from zero
  // here, as they would otherwise carry the numbers of the test before.
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(tgbgui::LoadBaseGui(*root_, &module_), quindle::kOk);
    RecordedSink::made = RecordedSink::destroyed = 0;
    Connection::made = Connection::destroyed = 0;
  }
  // The order matters: the root item goes before the live-item count, and the module is released
  // last of these, since the items come from the library it stands for. A test that destroys the
  // root itself must set gui_ to null, or it would be destroyed twice here.
  void TearDown() override {
    for (const auto& [name, creator] : operatorCreators_) CRootSinkAdm::SetOperatorCreator(name, creator);
    for (const auto& [name, creator] : sinkCreators_) CRootSinkAdm::SetSinkCreator(name, creator);
    CZol6RootSink::SetConnectionCreator(nullptr);
    if (gui_ != nullptr) gui_->Destroy();
    // The stub is uninstalled before its crypto helper is closed, so that the GUI does not keep a
    // way to a closed object.
    plugin::InstallGuiStub(nullptr);
    if (stub_.crypto != nullptr) QlSystemOf(stub_.crypto)->CloseObject();
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    SettingsCatalogueFixture::TearDown();
  }

  // The setter returns the creator it replaced, which is kept for TearDown. Replace a name once
  // per test at most: the list is replayed from front to back, so a second entry for the same name
  // would leave the first replacement in the table.
  void SetOperator(const char* name, CRootSinkAdm::tOperatorCreator creator) {
    operatorCreators_.emplace_back(name, CRootSinkAdm::SetOperatorCreator(name, creator));
  }
  void SetSink(const char* name, CRootSinkAdm::tSinkCreator creator) {
    sinkCreators_.emplace_back(name, CRootSinkAdm::SetSinkCreator(name, creator));
  }
  // The root item takes over the sink, so sink_ is a borrowed pointer that ends with gui_ and must
  // not be deleted. Whatever the root sink reads while it is set up, such as the connection
  // creator, has to be in place before this call.
  void MakeRoot() {
    sink_ = new CRootSinkAdm();
    gui_ = ornwick::test::CreateRoot(sink_, true);
    ASSERT_NE(gui_, nullptr);
  }
  // Without the helper stub_.crypto stays null, which gives the tests a GUI that cannot protect
  // texts. The stub is a member of the fixture and is installed by address, so TearDown has to
  // uninstall it.
  void InstallStub(bool withHelper) {
    if (withHelper) {
      ASSERT_EQ(root_->CreateObjectQuick(&stub_.crypto, quindle::kIidCryptoHelper, quindle::kPidCryptoHelper, 0),
                quindle::kOk);
    }
    plugin::InstallGuiStub(&stub_);
  }
  // Counts the recorded lines that match in both text and level; the same text at another level
  // does not count. Callers compare with 1 to catch a line that is missing as well as one that is
  // written twice.
  static std::size_t Traced(const std::string& line, tDWORD level) {
    const QlTestHooks& hooks = *QuindleTestHooks();
    std::size_t count = 0;
    for (std::size_t i = 0; i < hooks.TraceCount(); ++i) {
      tDWORD traced = 0;
      if (hooks.TraceLine(i, nullptr, &traced) == line && traced == level) ++count;
    }
    return count;
  }

  hOBJECT module_ = nullptr;
  CRootItem* gui_ = nullptr;
  CRootSinkAdm* sink_ = nullptr;
  tgbgui::test::GuiStubDouble stub_;
  // The names are kept as bare pointers until TearDown, so they must outlive the test body; string
  // literals do.
  std::vector<std::pair<const char*, CRootSinkAdm::tOperatorCreator>> operatorCreators_;
  std::vector<std::pair<const char*, CRootSinkAdm::tSinkCreator>> sinkCreators_;
};

TEST_F(RootSinkAdmTest, OperatorsByExactNameThenTheProductFactory) {
  // Both rows get the same recorder, so the value alone tells them apart: lockFld passes 0 and
  // lockLevelFld passes 1.
  SetOperator("lockFld", &MakeRecordedOperator);
  SetOperator("lockLevelFld", &MakeRecordedOperator);
  // A row whose creator is null makes nothing, and the name is answered as if the table did not
  // have it.
  SetOperator("isQwPlugin", nullptr);
  // Called directly and not through SetOperator, because for an unknown name there is no former
  // creator to put back.
  EXPECT_EQ(CRootSinkAdm::SetOperatorCreator("noSuchOperator", &MakeRecordedOperator), nullptr);
  struct Case {
    const char* name;
    bool made;
    tDWORD value;
  };
  // The names that must fail differ from a real row by the case of one letter or by a trailing
  // space, so a lookup that ignores case or trims would show up here.
  const Case cases[] = {
      {"lockFld", true, 0},       {"lockLevelFld", true, 1}, {"LockFld", false, 0},   {"lockfld", false, 0},
      {"isQwPlugin", false, 0},   {"unknown", false, 0},     {"lockFld ", false, 0},
  };
  CRootSinkAdm sink;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cNode* args[3] = {new TestNode, new TestNode, new TestNode};
    // A copy of the pointers, since CreateOperator clears the slots of the arguments it takes and
    // the test still has to compare them.
    cNode* const given[3] = {args[0], args[1], args[2]};
    cNode* node = sink.CreateOperator(c.name, args, nullptr);
    if (c.made) {
      auto* recorded = dynamic_cast<RecordedOperator*>(node);
      ASSERT_NE(recorded, nullptr);
      EXPECT_EQ(recorded->value, c.value);
      EXPECT_EQ(recorded->Argument(0), given[0]);
      EXPECT_EQ(recorded->Argument(1), given[1]);
      EXPECT_EQ(args[0], nullptr);
      EXPECT_EQ(args[1], nullptr);
      node->Destroy();
    } else {
      // The product's factory answered; the caller keeps its arguments.
      EXPECT_EQ(node, nullptr);
      EXPECT_EQ(args[0], given[0]);
      EXPECT_EQ(args[1], given[1]);
    }
    EXPECT_EQ(args[2], given[2]);
    // Frees what no operator took: the third node after a match, all three after a miss. The taken
    // ones have gone with node->Destroy().
    for (cNode* left : args) {
      if (left != nullptr) left->Destroy();
    }
  }
  // No argument array: the node starts with empty arguments.
  cNode* empty = sink.CreateOperator("lockFld", nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(static_cast<RecordedOperator*>(empty)->Argument(0), nullptr);
  empty->Destroy();
}

TEST_F(RootSinkAdmTest, EndpointOperatorsAreMadeByTheAdministrationTable) {
  CRootSinkAdm sink;
  // No creator is replaced in this test, so the real rows answer. The null argument array is
  // enough here, as just the type of the node is examined.
  cNode* const setLevel = sink.CreateOperator("setlevel", nullptr, nullptr);
  EXPECT_NE(dynamic_cast<cNodeSetLevel*>(setLevel), nullptr);
  cNode* const checkPassword = sink.CreateOperator("checkPassword", nullptr, nullptr);
  EXPECT_NE(dynamic_cast<cNodeCheckPassword*>(checkPassword), nullptr);
  cNode* args[2] = {new TestNode, new TestNode};
  cNode* const principals = sink.CreateOperator("eac_browseprincipals", args, nullptr);
  EXPECT_NE(dynamic_cast<cNodeEACBrowsePrincipals*>(principals), nullptr);
  EXPECT_EQ(args[0], nullptr) << "the operator takes its two arguments";
  EXPECT_EQ(args[1], nullptr);
  // The expectations above do not stop the test, so a node that was not made can still be null
  // here.
  for (cNode* node : {setLevel, checkPassword, principals}) {
    if (node != nullptr) node->Destroy();
  }
}

TEST_F(RootSinkAdmTest, SetPasswdTakesThreeArguments) {
  CRootSinkAdm sink;
  // One argument more than the operator takes: the fourth pointer must stay in its slot, which
  // shows that the operator stops after three.
  cNode* args[4] = {new TestNode, new TestNode, new TestNode, new TestNode};
  cNode* const given[4] = {args[0], args[1], args[2], args[3]};
  cNode* node = sink.CreateOperator("setPasswd", args, nullptr);
  auto* setPasswd = dynamic_cast<product::ui::cNodeSetPasswdHashQwerol*>(node);
  ASSERT_NE(setPasswd, nullptr);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(args[i], nullptr) << i;
    EXPECT_EQ(setPasswd->Argument(i), given[i]) << i;
  }
  EXPECT_EQ(args[3], given[3]);
  node->Destroy();
  args[3]->Destroy();
}

// The tests address the rows by position, so the order is part of the expectations: the first list
// is child 0 and quorConnection is child 8. Several names appear twice with different item kinds,
// because a name makes a sink just when the kind fits too.
constexpr char kPage[] = R"(
dialog page
  list vector.QvScanObject
  edit vector.QvScanObject
  list vector.QvInventoryObject
  list tree.AppGroups
  button QvExeAppRules
  edit - QvDevicesByMask
  dialog QvCategories
  list QvCategories
  edit quorConnection
)";

TEST_F(RootSinkAdmTest, BrowseDialogRowsMakeTheirSinks) {
  MakeRoot();
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "browse",
                                        "dialog page\n  dialog QvAppRules\n  dialog QvExeAppRules\n  dialog QvFileInfo\n"));
  CItemBase* page = ornwick::test::Build(gui_, "browse");
  ASSERT_NE(page, nullptr);
  // Both names make the same sink class and differ by the flag. For child 1 the flag is true and
  // Filter5 must hold a value; for child 0 the flag is false and Filter5 must be empty.
  const struct {
    tDWORD child;
    bool executablesOnly;
  } cases[] = {{0, false}, {1, true}};
  for (const auto& c : cases) {
    auto* const sink = dynamic_cast<CQvAppRulesDlgSink*>(page->GetChild(c.child)->m_pSink);
    ASSERT_NE(sink, nullptr) << c.child;
    EXPECT_EQ(sink->m_bExecutablesOnly, c.executablesOnly);
    EXPECT_EQ(sink->m_Filter.Filter5.IsEmpty(), !c.executablesOnly);
  }
  auto* const details = dynamic_cast<CQvFileInfoDlgSink*>(page->GetChild(2)->m_pSink);
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->m_vecFields.front(), u"FILE_NONEMPTY_NAME");
  EXPECT_EQ(details->m_strViewName, u"ACExeFilesSrvViewName");
  page->Destroy();
}

TEST_F(RootSinkAdmTest, IntegrityMonitorRowsMakeTheirDialogs) {
  MakeRoot();
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "im",
                                        "dialog page\n  dialog integrityMonitorEvents\n  dialog integrityMonitorVrq\n"));
  CItemBase* page = ornwick::test::Build(gui_, "im");
  ASSERT_NE(page, nullptr);
  auto* const events = dynamic_cast<product::ui::IntegrityMonitorEventsDialog*>(page->GetChild(0)->m_pSink);
  ASSERT_NE(events, nullptr);
  // The binding has to exist as soon as the dialog is built, before anything has filled in events.
  EXPECT_NE(events->GetBinding("Events", 0, 0), nullptr);
  EXPECT_NE(dynamic_cast<product::ui::VrqStatusDialog*>(page->GetChild(1)->m_pSink), nullptr);
  page->Destroy();
}

TEST_F(RootSinkAdmTest, DeviceBrowseRowsMakeTheirSinks) {
  MakeRoot();
  ASSERT_TRUE(ornwick::test::AddSection(
      gui_, "devices", "dialog page\n  dialog QvDevicesById\n  dialog QvDevicesByModel\n  dialog QvDevicesByMask\n"));
  CItemBase* page = ornwick::test::Build(gui_, "devices");
  ASSERT_NE(page, nullptr);
  // One sink class serves the three names. The mask dialog is the model dialog with the mask mode
  // added, so child 2 expects 1 for both values, while child 1 has the model alone and child 0 has
  // neither.
  const struct {
    tDWORD child;
    tDWORD byModel;
    tDWORD mask;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}};
  for (const auto& c : cases) {
    auto* const sink = dynamic_cast<CQvDevicesDlgSink*>(page->GetChild(c.child)->m_pSink);
    ASSERT_NE(sink, nullptr) << c.child;
    EXPECT_EQ(sink->m_Devices.ByModel, c.byModel) << c.child;
    EXPECT_EQ(sink->m_nMaskMode, c.mask) << c.child;
    EXPECT_EQ(sink->m_Filter.Filter1, 1000u);
  }
  page->Destroy();
}

TEST_F(RootSinkAdmTest, SinksByTypeNameAliasAndBaseKind) {
  // The recorder replaces the real creators, so this test sees which rows match and the two values
  // they pass, not the sinks that the product would make.
  for (const char* name : {"vector.QvScanObject", "vector.QvInventoryObject", "QvExeAppRules", "QvDevicesByMask",
                           "QvCategories"}) {
    SetSink(name, &MakeRecordedSink);
  }
  SetSink("tree.AppGroups", nullptr);
  EXPECT_EQ(CRootSinkAdm::SetSinkCreator("noSuchSink", &MakeRecordedSink), nullptr);
  MakeRoot();
  // The number itself does not matter: its address goes in as the context, and each sink must have
  // received that same address.
  int context = 0;
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "page", kPage));
  CItemBase* page = ornwick::test::Build(gui_, "page", nullptr, &context);
  ASSERT_NE(page, nullptr);
  // The page has no type name of its own, so it gets no sink although its children do.
  EXPECT_EQ(page->m_pSink, nullptr);

  struct Case {
    tDWORD child;
    bool sink;
    tDWORD first;
    tDWORD second;
  };
  const Case cases[] = {
      {0, true, 0, 0},   // a scan-object list
      {1, false, 0, 0},  // the same name on an item that is no list
      {2, true, 2, 0},   // an inventory list
      {3, false, 0, 0},  // a row without a creator
      {4, true, 1, 0},   // executables only
      {5, true, 1, 1},   // by its alternative type name
      {6, true, 0, 0},   // a dialog of categories
      {7, false, 0, 0},  // categories that are no dialog
      {8, false, 0, 0},  // no connection sink without its module
  };
  for (const Case& c : cases) {
    CItemBase* item = page->GetChild(c.child);
    ASSERT_NE(item, nullptr) << c.child;
    auto* recorded = dynamic_cast<RecordedSink*>(item->m_pSink);
    // The two checks differ: this one asks for a recorded sink, the next for a sink of whatever
    // class, so a child that expects none must not get one from another factory either.
    ASSERT_EQ(recorded != nullptr, c.sink) << c.child;
    EXPECT_EQ(item->m_pSink != nullptr, c.sink) << c.child;
    if (recorded == nullptr) continue;
    EXPECT_EQ(recorded->first, c.first) << c.child;
    EXPECT_EQ(recorded->second, c.second) << c.child;
    EXPECT_EQ(recorded->context, &context) << c.child;
  }

  // An item that has a sink keeps it.
  CItemBase* list = page->GetChild(0);
  CItemSink* const had = list->m_pSink;
  const int made = RecordedSink::made;
  // Build has already given this item its sink, so the second call must neither replace it nor
  // make a spare one that would leak.
  sink_->CreateSink(list, &context);
  EXPECT_EQ(list->m_pSink, had);
  EXPECT_EQ(RecordedSink::made, made);

  // The items own their sinks.
  page->Destroy();
  // Five sinks were made, for the children 0, 2, 4, 5 and 6, and destroying the page must have
  // destroyed the same number.
  EXPECT_EQ(RecordedSink::destroyed, RecordedSink::made);
}

// Both scan-object rows make the administration list in their mode: the inventory offers only its
// two further kinds and never the user's documents.
TEST_F(RootSinkAdmTest, ScanObjectRowsMakeTheAdministrationLists) {
  MakeRoot();
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "scan",
                                        "dialog page\n  list vector.QvScanObject\n  list vector.QvInventoryObject\n"));
  CItemBase* page = ornwick::test::Build(gui_, "scan");
  ASSERT_NE(page, nullptr);
  const struct {
    tDWORD child;
    tDWORD mode;
    std::vector<tDWORD> offered;
  } cases[] = {{0, CQvScanObjectsList::kScanObjects, {6, 4, 17, 11, 14, 8, 9, 10}},
               {1, CQvScanObjectsList::kInventoryObjects, {8, 9}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child);
    auto* const list = dynamic_cast<CQvScanObjectsList*>(page->GetChild(c.child)->m_pSink);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Mode(), c.mode);
    EXPECT_EQ(list->BrowseMode(), 1u);
    EXPECT_EQ(list->Options(), product::ui::CScanObjectsList::kBrowseFlag20);
    std::vector<tDWORD> offered;
    // NextObjectType reads the kind it gave last from the variable and writes the next one there,
    // starting from 0. The limit of 16 ends the loop if the list never says it is done; the
    // longest expected answer has 8 kinds. The order of the kinds is compared as well.
    for (tDWORD kind = 0; offered.size() < 16 && list->NextObjectType(&kind);) offered.push_back(kind);
    EXPECT_EQ(offered, c.offered);

    CBrowseObjectInfo info("BrowseForScanObject", 0, nullptr);
    info.ObjectType = 2;
    info.Text1 = u"%personal%";
    // The same object type with another text decides the case: the inventory refuses %personal%,
    // the scan list accepts it, and both accept an ordinary path.
    EXPECT_EQ(list->CanSelect(&info), c.mode != CQvScanObjectsList::kInventoryObjects);
    info.Text1 = u"C:\\Documents";
    EXPECT_TRUE(list->CanSelect(&info));
    // The same type 2 with the bit 0x8000 added is refused in both modes, whatever the text.
    info.ObjectType = 0x8002;
    EXPECT_FALSE(list->CanSelect(&info));
  }
  page->Destroy();
}

TEST_F(RootSinkAdmTest, TheNetworkRuleDialogCarriesTheAdministrationValue) {
  MakeRoot();
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "rule", "dialog rule settings.PacketRuleEdit\n"));
  CItemBase* dialog = ornwick::test::Build(gui_, "rule");
  ASSERT_NE(dialog, nullptr);
  auto* const sink = dynamic_cast<CNetworkRuleEditDlg*>(dialog->m_pSink);
  ASSERT_NE(sink, nullptr);
  // The value comes from the administration table row, which is what this test guards.
  EXPECT_EQ(sink->Value(), 1u);
  // Without a rule to edit the dialog edits nothing and OK closes it.
  EXPECT_EQ(sink->Rule(), nullptr);
  EXPECT_TRUE(sink->OnOk());
  dialog->Destroy();
}

TEST_F(RootSinkAdmTest, APageOfHipsAndFirewallSinksComesUpAndCloses) {
  // Fills static factory tables, so it has to run before the page is built, and the tables have to
  // be emptied again at the end.
  tgbgui::InstallProductFactories();
  MakeRoot();
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "page",
                                        "dialog page\n"
                                        "  list groups tree.AppGroupResource\n"
                                        "  list connections vector.Connections\n"
                                        "  list running AppActivityMonitorList\n"
                                        "  list rules tree.ResRule\n"
                                        "  dialog rule settings.PacketRuleEdit\n"));
  CItemBase* page = ornwick::test::Build(gui_, "page");
  ASSERT_NE(page, nullptr);
  EXPECT_NE(dynamic_cast<CAppGroupResource*>(ornwick::test::FindItem(page, "groups")->m_pSink), nullptr);
  EXPECT_NE(dynamic_cast<CConnectionList*>(ornwick::test::FindItem(page, "connections")->m_pSink), nullptr);
  EXPECT_NE(dynamic_cast<CAppActivityMonitorList*>(ornwick::test::FindItem(page, "running")->m_pSink), nullptr);
  EXPECT_NE(dynamic_cast<CResRuleList*>(ornwick::test::FindItem(page, "rules")->m_pSink), nullptr);
  auto* const dialog = dynamic_cast<CNetworkRuleEditDlg*>(ornwick::test::FindItem(page, "rule")->m_pSink);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Value(), 1u);
  page->Destroy();
  // Destroys the root while the factory tables are still filled and leaves gui_ null, so TearDown
  // does not destroy it again. The tables are emptied after that, or later tests would get product
  // sinks where they expect none.
  std::exchange(gui_, nullptr)->Destroy();
  CZol6RootSink::SetFactoryTables({}, {});
}

TEST_F(RootSinkAdmTest, TheConnectionItemGetsTheRootsOwnSinkUnowned) {
  // Has to come before MakeRoot: the sink is made together with the root and not when an item
  // first asks for it, so the count is already 1 when MakeRoot returns.
  CZol6RootSink::SetConnectionCreator(&Connection::Make);
  MakeRoot();
  ASSERT_EQ(Connection::made, 1);
  auto* connection = dynamic_cast<Connection*>(sink_->QuorConnectionSink());
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->flag, 1u);

  ASSERT_TRUE(ornwick::test::AddSection(gui_, "conn", "edit quorConnection"));
  // Two rounds, because an item that deleted the shared sink would leave the second one with a
  // dangling pointer. The same sink must come back and the destroyed count must stay 0.
  for (int round = 0; round < 2; ++round) {
    CItemBase* item = ornwick::test::Build(gui_, "conn");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_pSink, connection);
    item->Destroy();
    EXPECT_EQ(Connection::destroyed, 0);
  }
  EXPECT_EQ(Connection::made, 1);
  // The root's own sink ends with the root, exactly once.
  gui_->Destroy();
  gui_ = nullptr;
  EXPECT_EQ(Connection::destroyed, 1);
}

TEST_F(RootSinkAdmTest, TaskViewItemsGetATaskProfileViewInMode0) {
  MakeRoot();
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "tv", "dialog taskview"));
  // Unlike the other pages, this one is built with the root item as the context.
  CItemBase* item = ornwick::test::Build(gui_, "tv", nullptr, gui_);
  ASSERT_NE(item, nullptr);
  auto* const view = dynamic_cast<CTaskProfileView*>(item->m_pSink);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Mode(), 0u);
  item->Destroy();
}

TEST_F(RootSinkAdmTest, HelpIdsMapThroughTheFirstPairOfTheTable) {
  MakeRoot();
  // The key 100 is there twice to show that the first pair wins: 100 becomes 1 and not 2. The
  // negative key shows that ids are compared as signed numbers although they travel as tDWORD.
  ornwick::test::SetTable(gui_, "QwHelpIdsMap", {{"100", "1"}, {"200", "3"}, {"100", "2"}, {"-7", "70"}});
  struct Case {
    std::int32_t id;
    std::int32_t mapped;
  };
  // The last two ids have no pair. They come back unchanged, the call still returns true, and the
  // trace line names the same number twice, such as (5 - 5).
  const Case cases[] = {{100, 1}, {200, 3}, {-7, 70}, {5, 5}, {0, 0}};
  for (const Case& c : cases) {
    tDWORD id = static_cast<tDWORD>(c.id);
    EXPECT_TRUE(sink_->GetHelpId(&id));
    EXPECT_EQ(static_cast<std::int32_t>(id), c.mapped) << c.id;
    const std::string line = "ADM\tCRootSinkAdm::GetHelpId. help id map (" + std::to_string(c.id) + " - " +
                             std::to_string(c.mapped) + ")";
    EXPECT_EQ(Traced(line, 400), 1u) << line;
  }
  // Five lookups, one read: a table that has pairs is kept after the first use.
  EXPECT_EQ(ornwick::test::TableReads(gui_, "QwHelpIdsMap"), 1u) << "read once";
  // A null id is accepted and answered with true.
  EXPECT_TRUE(sink_->GetHelpId(nullptr));
}

TEST_F(RootSinkAdmTest, AnEmptyOrMissingHelpTableIsReadAgain) {
  MakeRoot();
  tDWORD id = 100;
  // A missing table counts as a read too, so the counts go 1 for this call, 2 for the empty table
  // and 3 for the filled one. Nothing is kept until there are pairs, which lets a table that
  // arrives late still take effect.
  EXPECT_TRUE(sink_->GetHelpId(&id));  // no table yet
  ornwick::test::SetTable(gui_, "QwHelpIdsMap", {});
  EXPECT_TRUE(sink_->GetHelpId(&id));
  EXPECT_EQ(id, 100u);
  EXPECT_EQ(ornwick::test::TableReads(gui_, "QwHelpIdsMap"), 2u);
  ornwick::test::SetTable(gui_, "QwHelpIdsMap", {{"100", "9"}});
  EXPECT_TRUE(sink_->GetHelpId(&id));
  EXPECT_EQ(id, 9u);
  EXPECT_EQ(ornwick::test::TableReads(gui_, "QwHelpIdsMap"), 3u);
  // Without a root item there is nothing to read.
  CRootSinkAdm unbound;
  id = 100;
  EXPECT_TRUE(unbound.GetHelpId(&id));
  EXPECT_EQ(id, 100u);
}

TEST_F(RootSinkAdmTest, HelpFileIsTheExpansionAsItIs) {
  tgbgui::test::MacroTableSink<CRootSinkAdm> sink;
  // Starts with text in it, so that an unknown macro must clear the result and not leave the old
  // content.
  cWString out("stale");
  sink.GetHelpFile(out);
  EXPECT_TRUE(out.IsEmpty()) << "an unknown macro";
  // The value contains another macro on purpose: it has to come back as written, since the result
  // is not expanded a second time.
  sink.macros = {{"%HelpFile%", "C:\\Help\\%SkinLoc%\\admin.chm"}};
  sink.GetHelpFile(out);
  EXPECT_TRUE(out.Equals("C:\\Help\\%SkinLoc%\\admin.chm"));
}

TEST_F(RootSinkAdmTest, LocalizedTextsTakeTheProductsTags) {
  InstallStub(false);
  // Two of the three tags in the text get a value through these macros; <act-pv> has none and must
  // stay in the text as it is.
  stub_.macros = {{u"%Localization%", u"de-DE"}, {u"%ProductType%", u"NDP"}};
  CRootSinkAdm sink;
  cWString text(u"<act-local> <act-pid> <act-pv>");
  sink.LocalizeText(&text, 0, 0);
  EXPECT_TRUE(text.Equals(u"de-DE NDP <act-pv>"));
  // A null text is allowed and does nothing.
  sink.LocalizeText(nullptr, 0, 0);
}

TEST_F(RootSinkAdmTest, ProtectedTextsCarryTheAdministrationLayer) {
  InstallStub(true);
  CRootSinkAdm sink;
  const cWString plain(u"Password");
  cWString text(plain);
  // Encrypting works in two layers: the text is first enciphered and written as Base64, then the
  // helper wraps that. Decrypting goes the other way, so a text is readable again just when both
  // layers open.
  ASSERT_TRUE(sink.CryptText(text, true));
  const cWString stored(text);
  // Under the helper's form lies the Base64 of the cipher, not the text.
  cWString inner(stored);
  {
    cSerString wrapper(inner);
    // Opens the outer layer alone, with the helper directly, so that inner shows what the sink
    // handed to it. The expected text is a constant, hence the inner layer must give the same
    // result for the same input on every run; a changed value would make stored texts unreadable.
    ASSERT_EQ(reinterpret_cast<IQuindleCryptoHelper*>(stub_.crypto)->Crypt(&wrapper, quindle::kCryptDecrypt),
              quindle::kOk);
  }
  EXPECT_TRUE(inner.Equals(u"P7m2TERiT3s4iyYbOqHYFoI0d35IZIybORDM8NIEWVA="));

  EXPECT_TRUE(sink.IsSameCryptTextEx(stored, plain, 0));
  // One letter in another case is enough to make the texts differ.
  EXPECT_FALSE(sink.IsSameCryptText(stored, cWString(u"password")));
  EXPECT_TRUE(stored.Equals(text)) << "the comparison reads a copy";
  ASSERT_TRUE(sink.CryptTextEx(text, false, 0));
  EXPECT_TRUE(text.Equals(plain));

  // The helper's form of a text that is not ours: false, and the text stays.
  cWString foreign(u"not Base64!");
  {
    cSerString wrapper(foreign);
    // Flags 0 encrypts, so this text has a valid outer layer around something that the inner layer
    // cannot read.
    ASSERT_EQ(reinterpret_cast<IQuindleCryptoHelper*>(stub_.crypto)->Crypt(&wrapper, 0), quindle::kOk);
  }
  const cWString foreignStored(foreign);
  // The outer layer opens and the inner one fails; the text must then keep its stored form and not
  // the half-opened one.
  EXPECT_FALSE(sink.CryptText(foreign, false));
  EXPECT_TRUE(foreign.Equals(foreignStored));
  // The helper alone would find equal texts here. The answer is false because the inner layer does
  // not open.
  EXPECT_FALSE(sink.IsSameCryptText(foreignStored, cWString(u"not Base64!")));
}

TEST_F(RootSinkAdmTest, WithoutTheHelperTextsStay) {
  InstallStub(false);
  CRootSinkAdm sink;
  cWString text(u"Password");
  // Failing must be visible in the return value and must leave the text alone, so that the caller
  // can tell it was not protected.
  EXPECT_FALSE(sink.CryptText(text, true));
  EXPECT_TRUE(text.Equals(u"Password"));
  EXPECT_EQ(Traced("gui\tGUI::CryptoHelper not created.", 300), 1u);
  // Even a text compared with itself is not the same without the helper, because nothing can be
  // decrypted. The trace count stays at 1, the line that CryptText wrote.
  EXPECT_FALSE(sink.IsSameCryptText(text, text));
  EXPECT_EQ(Traced("gui\tGUI::CryptoHelper not created.", 300), 1u) << "the check traces nothing";
}

}  // namespace

// The product's sink factory over a GUI root, and a page end to end under the console's root sink.
#include <tgbgui/alert_dialog.h>
#include <tgbgui/endpoint_root_sink.h>
#include <tgbgui/factories/product_factories.h>
#include <tgbgui/report_sink.h>

#include <ui_common/app_activity_monitor.h>
#include <ui_common/app_group_list.h>
#include <ui_common/def_wc_rule_list.h>
#include <ui_common/dc_device_lists.h>
#include <ui_common/dc_emergency_access.h>
#include <ui_common/hips_lists.h>
#include <ui_common/item_descriptor.h>
#include <ui_common/feature_lists.h>
#include <ui_common/firewall_lists.h>
#include <ui_common/list_view.h>
#include <ui_common/profile_operators.h>
#include <ui_common/tree_view.h>
#include <ui_common/trusted_zone_tree.h>
#include <ui_common/gwo_statistics_dialog.h>
#include <taskview/notification_dialog.h>
#include <taskview/schedule_intervals.h>

#include <ornwick/test_api.h>

#include <product/common/task_type_settings.h>

#include "gui_root_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace {

// ornwick.so loaded, the catalogue registered, the product's tables installed and a GUI root over
// a product root sink.
class SinkFactoryTest : public tgbgui::test::CatalogueGuiRootFixture {
 protected:
  void SetUp() override {
    // The factory tables and the connection creator are static state of CZol6RootSink, not of one
    // root, so they are in place before the base fixture sets up and can ask for a sink.
    tgbgui::InstallProductFactories();
    CatalogueGuiRootFixture::SetUp();
  }
  void TearDown() override {
    // The base fixture goes down first, while the tables are still installed. The static hooks are
    // cleared after it, so that nothing one test installed, such as the shortened row table or the
    // connection creator, reaches the next test in the same process.
    CatalogueGuiRootFixture::TearDown();
    CZol6RootSink::SetFactoryTables({}, {});
    CZol6RootSink::SetConnectionCreator(nullptr);
    CZol6RootSink::SetProductProfileSource(nullptr);
  }
  // Keeps a typed pointer to the sink it hands over, so that tests can call CZol6RootSink members
  // directly. The fixture never deletes it.
  CItemSink* MakeRootSink() override { return sink_ = new CZol6RootSink(); }
  // A GUI root over the console's root sink in place of the fixture's.
  void UseEndpointRoot() {
    // gui_ is null before the old root is destroyed, so it never points at a dead root, even if
    // creating the new one fails. The old sink_ is replaced right after, because it belonged to
    // that root.
    std::exchange(gui_, nullptr)->Destroy();
    sink_ = new CEndpointRootSink();
    gui_ = ornwick::test::CreateRoot(sink_);
    // A fatal assertion in a helper returns only from the helper, so the calling test goes on.
    // Callers still have to check the page they build.
    ASSERT_NE(gui_, nullptr);
  }
  // The page built from the text.
  CItemBase* Page(const char* text) {
    // A failed expectation does not stop here, so Build runs even when the section was refused.
    // The result can be null, which is why ExpectSinks asserts on it.
    EXPECT_TRUE(ornwick::test::AddSection(gui_, "page", text));
    return ornwick::test::Build(gui_, "page");
  }

  // One item under a page: its line (type, identifier, third name), identifier and the sink
  // expected of the factory.
  struct Case {
    const char* line;
    // Must repeat the second word of the line, since the built item is looked up by it.
    const char* id;
    std::function<bool(CItemSink*)> check;
  };
  // N is deduced from the array, so a test can add or drop cases without keeping a count. A fatal
  // failure leaves the function and skips the remaining cases.
  template <std::size_t N>
  void ExpectSinks(const Case (&cases)[N]) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line);
      // Each case gets a page of its own with a single item: "list vector" becomes "group page",
      // then an indented "list vector". No other item can influence which row matches.
      CItemBase* const page = Page((std::string("group page\n  ") + c.line + "\n").c_str());
      ASSERT_NE(page, nullptr);
      CItemBase* const item = ornwick::test::FindItem(page, c.id);
      ASSERT_NE(item, nullptr);
      // The check also receives a null sink, which is how None confirms that no row produced one.
      EXPECT_TRUE(c.check(item->m_pSink));
      page->Destroy();
    }
  }

  CZol6RootSink* sink_ = nullptr;
};

// True for T and for classes derived from it, false for null. A check against a base class
// therefore would not notice a more derived sink.
template <class T>
bool Is(CItemSink* sink) {
  return dynamic_cast<T*>(sink) != nullptr;
}

bool None(CItemSink* sink) { return sink == nullptr; }

TEST_F(SinkFactoryTest, TheRootSinkReadsTheGuiSettingsOfThePagesProductProfile) {
  CProfile product;
  // The profile is created by its class id and comes back as the base type. The static cast below
  // relies on that id naming cProfileEx.
  cSerializable* made = nullptr;
  ASSERT_EQ(g_QuindleRoot->CreateSerializable(cProfileEx::kSerId, &made), quindle::kOk);
  auto* const gui = static_cast<cProfileEx*>(made);
  product.Children.Profiles.Add()->Attach(gui);
  gui->Name = cWString(u"Gui");
  ASSERT_EQ(gui->Config.Settings.Create(cGuiSettings::kSerId), quindle::kOk);
  static_cast<cGuiSettings*>(gui->Config.Settings.Get())->Localization = u"fr-FR";
  // Registers the address of a local object. The fatal assertions all come before this line, so no
  // early return can leave the pointer registered.
  product::ui::SetProductProfile(&product);
  std::string localization;
  static_cast<CZol6RootSink*>(sink_)->GetLocalization(localization, 0, 0);
  // Unregistered before the expectation and before product goes out of scope. The text was already
  // copied into localization, so the comparison no longer needs the profile.
  product::ui::SetProductProfile(nullptr);
  EXPECT_EQ(localization, "fr-FR");
}

TEST_F(SinkFactoryTest, RowsMatchByTheirNamesAndItemTypes) {
  // A row's name may match the item's type, identifier or third name, and the row may also demand
  // an item type. The table's order decides between several matches, not which name matched: "list
  // tree vector" has the identifier of one row and the third name of an earlier one, and the
  // earlier one wins.
  const Case cases[] = {
      {"list vector.Networks", "vector.Networks", Is<CNetworkList>},
      {"dialog vector.Networks", "vector.Networks", None},  // the row asks for a list
      {"list a tree.TrustedApps", "a", Is<product::ui::CTrustedAppsTree>},  // by the third name
      {"list vector.SslAutoExclusions vector.Networks", "vector.SslAutoExclusions", Is<CSslAutoExclusionsList>},
      {"list vector", "vector", Is<CVectorView>},
      {"list a tree", "a", Is<CSerTreeView>},  // by the third name
      {"list tree.AppGroups", "tree.AppGroups", Is<CAppGroupRuleList>},
      {"list Tree", "Tree", None},  // case counts
      {"button descriptor", "descriptor", Is<CListItemDescr>},
      {"list descriptor", "descriptor", Is<CListItemDescr>},
      {"vector x", "x", None},  // row 1 by the item's type, which is not a list
      {"list tree vector", "tree", Is<CVectorView>},  // row 1 comes before row 24
      {"hexviewer hexview", "hexview", Is<CHexViewSink>},
      {"list hexview", "hexview", None},
      {"chart c statistics", "c", Is<CStatisticsSink>},
      {"list unknown", "unknown", None},
      {"dialog appinfo", "appinfo", Is<CAppFileInfo>},
      {"dialog sw_viewhistory", "sw_viewhistory", Is<CSWViewHistory>},
      {"dialog sw_viewparents", "sw_viewparents", Is<CSWViewParentage>},
      {"button mail_info", "mail_info", Is<CMailParser>},
  };
  ExpectSinks(cases);
}

TEST_F(SinkFactoryTest, DeviceControlRowsMakeTheirSinks) {
  // ConnectedDevices and ConnectedDevicesList lead to different classes although one name begins
  // with the other, so a match on the beginning of a name would break these cases.
  // DCEmergencyAccess gives the same class on a dialog and on a button.
  const Case cases[] = {
      {"list vector.DcTrustedDevice", "vector.DcTrustedDevice", Is<CDcTrustedDevice>},
      {"list tree.ConnectedDevices", "tree.ConnectedDevices", Is<CConnectedDevicesListSink>},
      {"list tree.ConnectedDevicesList", "tree.ConnectedDevicesList", Is<CConnectedDevicesList>},
      {"dialog settings.DcDeviceType", "settings.DcDeviceType", Is<CSettingsDcDeviceTypeDlg>},
      {"dialog DCEmergencyAccess", "DCEmergencyAccess", Is<CDCEmergencyAccess>},
      {"button DCEmergencyAccess", "DCEmergencyAccess", Is<CDCEmergencyAccess>},
  };
  ExpectSinks(cases);
}

TEST_F(SinkFactoryTest, HipsAndFirewallRowsMakeTheirSinks) {
  const Case cases[] = {
      {"list tree.AppGroupResource", "tree.AppGroupResource", Is<CAppGroupResource>},
      {"dialog tree.AppGroupResource", "tree.AppGroupResource", None},
      {"list vector.Connections", "vector.Connections", Is<CConnectionList>},
      {"dialog vector.Connections", "vector.Connections", None},
      {"list AppActivityMonitorList", "AppActivityMonitorList", Is<CAppActivityMonitorList>},
      {"dialog settings.PacketRuleEdit", "settings.PacketRuleEdit",
       [](CItemSink* sink) {
         // Checks the state as well as the class: a newly made rule editor must start with the
         // value 0. The null test comes first because the cast fails for another class or for no
         // sink.
         auto* const dialog = dynamic_cast<CNetworkRuleEditDlg*>(sink);
         return dialog != nullptr && dialog->Value() == 0;
       }},
      {"list settings.PacketRuleEdit", "settings.PacketRuleEdit", None},
  };
  ExpectSinks(cases);
}

TEST_F(SinkFactoryTest, SettingsEditorRowsMakeTheirSinks) {
  const Case cases[] = {
      {"dialog ScheduleIntervals", "ScheduleIntervals", Is<CScheduleIntervals>},
      {"dialog NotificationDlg", "NotificationDlg", Is<cNotificationDlg>},
      {"list tree.NotificationList", "tree.NotificationList", Is<CNotificationList>},
      {"dialog GwoStatistics", "GwoStatistics", Is<CGwoStatisticsDialog>},
      // Without the agent's banned-hosts service the list goes without a sink.
      {"list banned_list", "banned_list", None},
  };
  ExpectSinks(cases);
}

TEST_F(SinkFactoryTest, WebControlListRowsMakeTheirListsOnListsOnly) {
  // Hides the fixture's Case: the item type is left out here because the loop below supplies it,
  // running each identifier once as a list and once as a dialog.
  struct Case {
    const char* id;
    std::function<bool(CItemSink*)> check;
  };
  const Case cases[] = {
      {"vector.GroupUrls", Is<CGroupUrlsListSink>},
      {"vector.referencelist", Is<CReferenceList>},
      {"vector.stringlist", Is<CStringItemsList>},
      {"vector.IpAddresses", Is<CIpAddresses>},
      {"vector.UrlsList", Is<CUrlItemsList>},
      {"vector.UrlCategoriesSelect", Is<CUrlCategoriesSelectList>},
      {"vector.support", Is<CVectorSupport>},
      {"vector.DefWcRule", Is<product::ui::CDefWcRuleList>},
  };
  for (const Case& c : cases) {
    for (const char* type : {"list", "dialog"}) {
      SCOPED_TRACE(std::string(type) + " " + c.id);
      CItemBase* const page = Page((std::string("group page\n  ") + type + " " + c.id + "\n").c_str());
      ASSERT_NE(page, nullptr);
      CItemBase* const item = ornwick::test::FindItem(page, c.id);
      ASSERT_NE(item, nullptr);
      // The class is expected only for the list. The dialog with the same identifier must have no
      // sink at all, so each entry tests both the name and the item type its row demands.
      EXPECT_TRUE(std::string(type) == "list" ? c.check(item->m_pSink) : item->m_pSink == nullptr);
      page->Destroy();
    }
  }
}

TEST_F(SinkFactoryTest, AnItemWithASinkKeepsIt) {
  CItemBase* const page = Page("group page\n  list vector\n");
  CItemBase* const item = ornwick::test::FindItem(page, "vector");
  CItemSink* const before = item->m_pSink;
  ASSERT_NE(before, nullptr);
  // With this identifier a list without a sink would match the tree row and get a CSerTreeView.
  // The unchanged pointer after the second CreateSink shows that the existing sink stopped the
  // search.
  item->m_strItemId = "tree";
  sink_->CreateSink(item, nullptr);
  EXPECT_EQ(item->m_pSink, before);
}

TEST_F(SinkFactoryTest, AMatchingRowWithoutItsClassEndsTheSearch) {
  // The row is taken by position, so the name is asserted first. If rows are added or moved in the
  // product table, the test stops here instead of running with the wrong row.
  const tgbgui::SinkRow descriptor = tgbgui::ProductSinkRows()[41];
  ASSERT_STREQ(descriptor.typeName, "descriptor");
  // The first row matches "pending" on a list but has no creator. The array is static so that it
  // outlives the test body, as the tables stay installed until TearDown replaces them.
  static const tgbgui::SinkRow rows[] = {{"pending", "list", nullptr}, tgbgui::ProductSinkRows()[41]};
  CZol6RootSink::SetFactoryTables({}, rows);
  // The first item matches both rows, by identifier and by third name. It must stay without a
  // sink, because the earlier row ends the search. The second item matches only the descriptor row
  // and shows that this row works.
  CItemBase* const page = Page("group page\n  list pending descriptor\n  button other descriptor\n");
  EXPECT_EQ(ornwick::test::FindItem(page, "pending")->m_pSink, nullptr);
  EXPECT_TRUE(Is<CListItemDescr>(ornwick::test::FindItem(page, "other")->m_pSink));
}

// A connection sink that counts its destruction.
class Connection : public CItemSink {
 public:
  ~Connection() override { ++destroyed; }
  static inline int destroyed = 0;
  static CItemSink* Make(tDWORD /*argument*/) { return new Connection(); }
};

TEST_F(SinkFactoryTest, ConnectionItemsShareTheRootsSink) {
  // The counter is shared by all instances and outlives a test, so a repeated run in one process
  // would otherwise start from the previous total.
  Connection::destroyed = 0;
  CZol6RootSink::SetConnectionCreator(&Connection::Make);
  CItemBase* const page = Page("group page\n  group first quorConnection\n  dialog second quorConnection\n");
  CItemSink* const first = ornwick::test::FindItem(page, "first")->m_pSink;
  ASSERT_TRUE(Is<Connection>(first));
  EXPECT_EQ(ornwick::test::FindItem(page, "second")->m_pSink, first);
  EXPECT_EQ(sink_->GetQuorConnectionSink(), first);
  page->Destroy();
  EXPECT_EQ(Connection::destroyed, 0) << "the items do not own it";
  // Destroying the root must release the shared sink exactly once, although two items pointed to
  // it. gui_ is cleared first so that TearDown does not meet the destroyed root.
  std::exchange(gui_, nullptr)->Destroy();
  EXPECT_EQ(Connection::destroyed, 1);
}

TEST_F(SinkFactoryTest, APageUnderTheConsolesRootSinkEndToEnd) {
  UseEndpointRoot();
  CItemBase* const page = Page(
      "dialog page\n"
      "  list vector\n"
      "  list rules tree\n"
      "  list scan vector.ScanObject.OAS\n"
      "  hexviewer hex hexview\n"
      "  button descriptor\n"
      "  list vector.Networks\n");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(Is<CVectorView>(ornwick::test::FindItem(page, "vector")->m_pSink));
  EXPECT_TRUE(Is<CSerTreeView>(ornwick::test::FindItem(page, "rules")->m_pSink));
  EXPECT_TRUE(Is<CVectorView>(ornwick::test::FindItem(page, "scan")->m_pSink));
  EXPECT_TRUE(Is<CHexViewSink>(ornwick::test::FindItem(page, "hex")->m_pSink));
  EXPECT_TRUE(Is<CListItemDescr>(ornwick::test::FindItem(page, "descriptor")->m_pSink));
  EXPECT_TRUE(Is<CNetworkList>(ornwick::test::FindItem(page, "vector.Networks")->m_pSink));
  // Every operator with a class is made through the console's root sink and destroyed again.
  for (const tgbgui::OperatorRow& row : tgbgui::ProductOperatorRows()) {
    // The operators are created without arguments or context and are not executed, so this covers
    // creation and destruction only. A row without a creator must give null.
    cNode* const node = sink_->CreateOperator(row.name, nullptr, nullptr);
    EXPECT_EQ(node != nullptr, row.create != nullptr) << row.name;
    if (node != nullptr) node->Destroy();
  }
  page->Destroy();
}

}  // namespace

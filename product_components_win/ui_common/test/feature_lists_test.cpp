/*
 * Checks the sinks behind a range of feature lists: that each creator makes the right class, that
 * ownership passes to the list item, and that no memory blocks stay behind. A creator returns an
 * unattached sink, and attaching it with ownership makes the item free it when it is replaced. The
 * integrity monitoring tests cover named operators as well. Some names go to a node creator
 * installed through a static hook, and others fall through to the general vector view. The hooks
 * are shared by all tests, so the fixture clears them after each one.
 */
#include <ui_common/feature_lists.h>
#include <ui_common/hips_lists.h>
#include <ui_common/trusted_zone_tree.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <product/common/settings_catalogue.h>

#include "gui_root_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace product::ui {
namespace {

class FeatureListsTest : public tgbgui::test::GuiRootFixture {
 protected:
  void SetUp() override {
    GuiRootFixture::SetUp();
    ASSERT_EQ(product::RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
    // Catalogue registration comes before the count, so its blocks are part of the baseline that
    // tests compare with at their end.
    blocksAtStart_ = LiveBlocks();
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n  list l\n"));
    dialog_ = ornwick::test::Build(gui_, "s");
    list_ = dialog_ != nullptr ? dialog_->GetChild(0) : nullptr;
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when a test stops at a failed ASSERT, so an installed creator cannot
    // reach the next test.
    IntegrityMonitoringRuleTemplatesManager::SetTemplateNodeCreator(nullptr);
    IntegrityMonitoringRulesView::SetFileNodeCreator(nullptr);
    GuiRootFixture::TearDown();
  }

  CItemBase* dialog_ = nullptr;
  CItemBase* list_ = nullptr;
};

// Gives each table row a check with one common signature. A sink of another class, or a null one,
// makes the cast null and the answer false.
template <class T>
bool Is(CItemSink* sink) {
  return dynamic_cast<T*>(sink) != nullptr;
}

TEST_F(FeatureListsTest, EachCreatorMakesItsClassWhichTheItemFreesWithoutLeavingARootBlock) {
  using Creator = CItemSink* (*)(CItemBase*, void*);
  // The creators share one signature, so a new list needs just one more row here.
  struct Case {
    const char* name;
    Creator create;
    std::function<bool(CItemSink*)> check;
  };
  const Case cases[] = {
      {"SslAutoExclusions", CreateSslAutoExclusionsListSink, Is<CSslAutoExclusionsList>},
      {"TrafficDecodingGlobalExclusions", CreateTrafficDecodingGlobalExclusionsListSink,
       Is<CTrafficDecodingGlobalExclusionsList>},
      {"ExceptsTasks", CreateExceptsTasksListSink, Is<CExceptsTasksList>},
      {"Networks", CreateNetworkListSink, Is<CNetworkList>},
      {"referencelist", CreateReferenceListSink, Is<CReferenceList>},
      {"stringlist", CreateStringItemsListSink, Is<CStringItemsList>},
      {"IpAddresses", CreateIpAddressesSink, Is<CIpAddresses>},
      {"UrlsList", CreateUrlItemsListSink, Is<CUrlItemsList>},
      {"UrlCategoriesSelect", CreateUrlCategoriesSelectListSink, Is<CUrlCategoriesSelectList>},
      {"DcTrustedDevice", CreateDcTrustedDeviceSink, Is<CDcTrustedDevice>},
      {"ConnectedDevices", CreateConnectedDevicesListSink, Is<CConnectedDevicesListSink>},
      {"IntegrityMonitoringRules", CreateIntegrityMonitoringRulesViewSink, Is<IntegrityMonitoringRulesView>},
      {"IntegrityMonitoringRuleTemplatesManager", CreateIntegrityMonitoringRuleTemplatesManagerSink,
       Is<IntegrityMonitoringRuleTemplatesManager>},
      {"support", CreateVectorSupportSink, Is<CVectorSupport>},
      {"Exclusions", CreateExclusionsTreeSink, Is<CExclusionsTree>},
      {"TrustedApps", CreateTrustedAppsTreeSink, Is<CTrustedAppsTree>},
      {"HipsResources", CreateResourceListSink, Is<CResourceList>},
      {"ResGroup", CreateResourceGroupListSink, Is<CResourceGroupList>},
      {"ResRule", CreateResRuleListSink, Is<CResRuleList>},
      {"FwRules", CreateAppFwRuleListSink, Is<CAppFwRuleList>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CItemSink* sink = c.create(list_, nullptr);
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(c.check(sink));
    // Creating a sink does not attach it, even though the creator is given the item. That happens
    // in SetSink below.
    EXPECT_EQ(sink->Item(), nullptr);
    // True hands the sink over to the item, so the detaching call below frees it and the test must
    // not touch it afterwards.
    list_->SetSink(sink, true);
    EXPECT_EQ(list_->m_pSink, sink);
    // A second sink lets the first go as at removal.
    list_->SetSink(nullptr, false);
    EXPECT_EQ(list_->m_pSink, nullptr);
  }
  // Compared once after the whole table, so a block left by one of the creators shows up here.
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

TEST_F(FeatureListsTest, ConnectedDevicesThatLoadedNothingFreeTheirEmptyVectorsAndDetach) {
  // The static cast relies on the creator making exactly this class, which the table test above
  // checks.
  auto* sink = static_cast<CConnectedDevicesListSink*>(CreateConnectedDevicesListSink(list_, nullptr));
  EXPECT_EQ(sink->Request().GetSerId(), 0x6339235Au);
  EXPECT_TRUE(sink->Request().Devices.IsEmpty());
  EXPECT_TRUE(sink->Devices().IsEmpty());
  EXPECT_TRUE(sink->TrustedRules().IsEmpty());
  // Before devices are loaded there is no vector to show, so the list has to cope with a null one.
  EXPECT_EQ(sink->Binding().vector, nullptr);
  EXPECT_EQ(sink->Binding().typeId, 1u);
  // Attached without ownership, so the test destroys the sink itself. Destroy must also clear the
  // item's pointer to it, or the item would be left pointing at freed memory.
  list_->SetSink(sink, false);
  sink->Destroy();
  EXPECT_EQ(list_->m_pSink, nullptr);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

TEST_F(FeatureListsTest, TemplatesManagerBindsItsTemplatesAndNothingElse) {
  auto* manager = static_cast<IntegrityMonitoringRuleTemplatesManager*>(
      CreateIntegrityMonitoringRuleTemplatesManagerSink(list_, nullptr));
  list_->SetSink(manager, true);
  // Gives the manager something to free, so the block count at the end covers filled templates
  // too.
  ASSERT_EQ(manager->Templates().Resize(2), quindle::kOk);  // freed with the manager
  auto* binding = static_cast<CItemBinding*>(manager->GetBinding("templates", 0, 0));
  ASSERT_NE(binding, nullptr);
  // The address is that of the manager's own vector, so the list shows the templates without a
  // copy.
  EXPECT_EQ(binding->address, &manager->Templates());
  EXPECT_EQ(binding->typeId, 0x62b1f93cu);
  EXPECT_EQ(binding->flags, 0x20u);
  // The name must match exactly: another letter case, a missing letter and an empty name are all
  // refused, and so is null below.
  for (const char* other : {"Templates", "template", "showRoot", ""}) {
    EXPECT_EQ(manager->GetBinding(other, 0, 0), nullptr) << other;
  }
  EXPECT_EQ(manager->GetBinding(nullptr, 0, 0), nullptr);
  list_->SetSink(nullptr, false);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

struct TemplateCall {
  // The start value is neither 0 nor 1, so a creator that was not called cannot pass as an import
  // or an export.
  tDWORD mode = 0xFFFFFFFF;
  CItemBase* item = nullptr;
  IntegrityMonitoringRuleTemplatesManager* manager = nullptr;
};
// Global because the creator lambda captures nothing and needs a place to leave what it was given.
TemplateCall g_templateCall;

// Does nothing when run; it just gives the creators a node to return that is not null.
class NothingNode : public cNode {
 public:
  bool Exec(cNodeValue&, cNodeContext*, bool) override { return true; }
};

TEST_F(FeatureListsTest, TemplateOperatorsGoToTheTemplateNodeOthersToTheVectorView) {
  auto* manager = static_cast<IntegrityMonitoringRuleTemplatesManager*>(
      CreateIntegrityMonitoringRuleTemplatesManagerSink(list_, nullptr));
  list_->SetSink(manager, true);
  cNode* args[3] = {};
  // Without a creator the operator is null. The name is still claimed and does not fall through to
  // the vector view.
  EXPECT_EQ(manager->CreateOperator("importTemplates", args, nullptr), nullptr);  // nothing installed
  IntegrityMonitoringRuleTemplatesManager::SetTemplateNodeCreator(
      [](cNode**, tDWORD mode, CItemBase* item, IntegrityMonitoringRuleTemplatesManager& owner) -> cNode* {
        g_templateCall = {mode, item, &owner};
        return new NothingNode();
      });
  // The operator name decides the mode: 1 for export and 0 for import. The record is reset before
  // each call, so the second check cannot pass on values from the first.
  for (const auto& [name, mode] : {std::pair{"exportSelectedTemplates", 1u}, std::pair{"importTemplates", 0u}}) {
    g_templateCall = {};
    cNode* node = manager->CreateOperator(name, args, nullptr);
    EXPECT_NE(node, nullptr) << name;
    EXPECT_EQ(g_templateCall.mode, mode) << name;
    EXPECT_EQ(g_templateCall.item, list_);
    EXPECT_EQ(g_templateCall.manager, manager);
    delete node;
  }
  g_templateCall = {};
  // The plain name export belongs to the vector view. It gives a node, while the untouched record
  // shows that the template creator was not asked.
  cNode* exported = manager->CreateOperator("export", args, nullptr);  // the vector view's
  EXPECT_NE(exported, nullptr);
  EXPECT_EQ(g_templateCall.manager, nullptr);
  delete exported;
  list_->SetSink(nullptr, false);
}

TEST_F(FeatureListsTest, RulesFileOperatorsGoToTheInstalledNodeOthersToTheVectorView) {
  auto* view = static_cast<IntegrityMonitoringRulesView*>(CreateIntegrityMonitoringRulesViewSink(list_, nullptr));
  list_->SetSink(view, true);
  cNode* args[4] = {};
  EXPECT_EQ(view->CreateOperator("exportRules", args, nullptr), nullptr);  // nothing installed
  // Static so that the lambda below can write to them without a capture.
  static tDWORD direction;
  static IntegrityMonitoringRulesView* asked;
  IntegrityMonitoringRulesView::SetFileNodeCreator(
      [](cNode**, tDWORD exporting, CItemBase*, IntegrityMonitoringRulesView& owner) -> cNode* {
        direction = exporting;
        asked = &owner;
        return new NothingNode();
      });
  // The direction is not reset between the cases, but they expect 1 and then 0. A value left from
  // before would therefore fail.
  for (const auto& [name, exporting] : {std::pair{"exportRules", 1u}, std::pair{"importRules", 0u}}) {
    asked = nullptr;
    cNode* node = view->CreateOperator(name, args, nullptr);
    EXPECT_NE(node, nullptr) << name;
    EXPECT_EQ(direction, exporting) << name;
    EXPECT_EQ(asked, view);
    delete node;
  }
  asked = nullptr;
  // Import without the word Rules goes to the vector view, so a node comes back while asked stays
  // null.
  cNode* imported = view->CreateOperator("import", args, nullptr);  // the vector view's
  EXPECT_NE(imported, nullptr);
  EXPECT_EQ(asked, nullptr);
  delete imported;
  // The view is owned by the list, so detaching frees it. This comes after the nodes it created
  // have been deleted.
  list_->SetSink(nullptr, false);
}

}  // namespace
}  // namespace product::ui

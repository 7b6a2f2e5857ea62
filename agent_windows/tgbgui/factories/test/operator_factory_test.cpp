// The product's operator factory: the table's names, construction values, argument hand-over and
// its two trace lines.
#include <tgbgui/factories/product_factories.h>
#include <tgbgui/report_operators.h>

#include <ui_common/browse_nodes.h>
#include <ui_common/url_nodes.h>

#include <gui_runtime/loader_tracer.h>

#include "root_fixture.h"
#include "support/test_services.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using tgbgui::test::TestNode;

// Nodes are released through their own Destroy() and not with delete. unique_ptr skips the deleter
// for null, so a failed lookup needs no special case.
struct NodeDeleter {
  void operator()(cNode* node) const { node->Destroy(); }
};
using NodePtr = std::unique_ptr<cNode, NodeDeleter>;

// Runs each case against the real product table through a root sink. Tables, connection creator
// and tracer are static or global state, so they are set before and cleared after every case.
class OperatorFactoryTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    // The tracer goes in ahead of the tables, so cases that compare trace text clear it first and
    // do not rely on it being empty.
    plugin::InstallLoaderTracer(&tracer_);
    tgbgui::InstallProductFactories();
  }
  void TearDown() override {
    // Empty spans detach the sink class from the product rows, and from the local table one case
    // installs.
    CZol6RootSink::SetFactoryTables({}, {});
    CZol6RootSink::SetConnectionCreator(nullptr);
    // tracer_ dies with the fixture, so the global pointer to it has to be withdrawn first.
    plugin::InstallLoaderTracer(nullptr);
    SettingsCatalogueFixture::TearDown();
  }

  // Wraps the raw result so that a node is destroyed even if a later check fails. Leaving args out
  // passes a null array, which creators must accept.
  NodePtr Create(const char* name, cNode** args = nullptr) { return NodePtr(sink_.CreateOperator(name, args, nullptr)); }

  // The factory's lines: it writes at 800 only.
  std::vector<std::string> Lines() const {
    // Checks the level of each captured line on the way, so a case that compares texts also
    // verifies that they came at 800.
    for (const auto& line : tracer_.Lines()) EXPECT_EQ(line.level, 800u) << line.text;
    return tracer_.Texts();
  }

  uvo::test::CapturingTracer tracer_;
  // Built with the fixture, before SetUp installs the tables. That lookups still succeed shows the
  // sink reads the current tables at each request.
  CZol6RootSink sink_;
};

// How many argument nodes each operator takes.
const std::map<std::string, std::size_t>& ArgumentCounts() {
  // The counts are written out by hand, apart from the node classes, so a constructor that takes
  // one argument too many or too few is noticed. The largest is 7, for "isServiceMatch"; the four
  // zeros are the rows made with MakeBare. A name entered twice would be dropped by the map and
  // show up as a size mismatch.
  static const std::map<std::string, std::size_t> counts = {
      {"object", 1}, {"objectdata", 1}, {"clearRepDb", 1}, {"getRepDbSize", 1}, {"getRepDbFirstTimestamp", 1},
      {"parsePorts", 2}, {"ip", 1}, {"ipHash", 1}, {"parseAddr", 2}, {"parseMacAddr", 3}, {"parseIp", 2},
      {"mac", 1}, {"macSingleAddr", 1}, {"isServiceMatch", 7}, {"browseregistry", 3}, {"browseobject", 3},
      {"browseappex", 3}, {"browseanyapp", 3}, {"browsefileopen", 3}, {"browsefilesave", 3},
      {"calculateFileHashSha256", 2}, {"browseprincipals", 1}, {"browseprincipalsdc", 1}, {"browseprincipal", 2},
      {"browseuseronly", 2}, {"settingsByUserSerId", 1}, {"isStrongPassword", 1}, {"reset", 2},
      {"getHipsNewResID", 0}, {"getHipsNewRuleID", 0}, {"getHipsRuleState", 2}, {"initFrom", 2}, {"hipsGroup", 2},
      {"hipsGroupID", 1}, {"getGroupIdByName", 1}, {"isInstalled", 1}, {"hipsGetRootGroup", 1},
      {"isAppInHipsGroup", 2}, {"extract_domain_from_url", 1}, {"isValidMask", 1}, {"isValidUrlMask", 1},
      {"isMask", 1}, {"removetags", 2}, {"processInfo", 1}, {"appInfo", 1}, {"isUncontrolledApp", 1},
      {"appIDFromAppPath", 1}, {"processChain", 2}, {"profileDef", 1}, {"terminateProcess", 1},
      {"getDesktopPath", 1}, {"createDir", 1}, {"pathLastChild", 1}, {"repopulateSettingsUserAccounts", 1},
      {"findSettingsUserAccount", 2}, {"setProfileSettingsDirty", 1}, {"wt2bmask", 1}, {"usernameformat", 1},
      {"userNameFormatFromString", 1}, {"usernameformatdc", 1}, {"gen_container", 3}, {"apply_container", 2},
      {"norm_url", 2}, {"norm_url_mask", 2}, {"exit_policy", 1}, {"wc_wt2bmask", 1}, {"get_user_name", 0},
      {"needNotifyQV", 1}, {"send_user_request", 2}, {"is_have_everyone", 1}, {"url_support", 1},
      {"is_mandatoried", 1}, {"is_default_dc_attributes", 1}, {"validate_email", 1}, {"validate_smtp", 1},
      {"validate_account", 1}, {"browsefilesave_top", 3}, {"uvo_datetime", 1}, {"hashMD5short", 2},
      {"getHostName", 0}, {"isValidUrl", 1}, {"adjustUrl", 1}, {"truncate", 2}, {"getNewWcScheduleNumber", 1},
      {"is_blob_empty", 1}, {"browsefileblob", 4}, {"deleterdwblob", 2},
  };
  return counts;
}

TEST_F(OperatorFactoryTest, TheTableHoldsTheNamesInTheirOrder) {
  const auto rows = tgbgui::ProductOperatorRows();
  // An assertion, not an expectation, because the fixed positions read below would be out of range
  // in a shorter table.
  ASSERT_EQ(rows.size(), ArgumentCounts().size());
  const char* const firstAndLast[] = {"object", "deleterdwblob"};
  EXPECT_STREQ(rows.front().name, firstAndLast[0]);
  EXPECT_STREQ(rows.back().name, firstAndLast[1]);
  // Two inner positions are pinned as well as the ends, so a row moved or inserted between them
  // shifts at least one name.
  EXPECT_STREQ(rows[16].name, "browseappex");
  EXPECT_STREQ(rows[76].name, "browsefilesave_top");
  for (const tgbgui::OperatorRow& row : rows) EXPECT_EQ(ArgumentCounts().count(row.name), 1u) << row.name;
}

TEST_F(OperatorFactoryTest, EachNodeTakesItsArgumentsAndLeavesTheRest) {
  for (const tgbgui::OperatorRow& row : tgbgui::ProductOperatorRows()) {
    // A row without a creator yields no node to check, so it is passed over and its argument count
    // stays untested.
    if (row.create == nullptr) continue;
    SCOPED_TRACE(row.name);
    const std::size_t count = ArgumentCounts().at(row.name);
    // Eight slots are enough for the largest count plus the spare: "isServiceMatch" fills indices
    // 0 to 6 and leaves the spare at 7.
    bool destroyed[8] = {};
    cNode* args[8] = {};
    // The loop runs to count inclusive and so supplies one argument more than the node takes. The
    // extra one shows whether the node reaches past its share.
    for (std::size_t i = 0; i <= count; ++i) {
      auto* argument = new TestNode();
      argument->WatchDestruction(&destroyed[i]);
      args[i] = argument;
    }
    NodePtr node = Create(row.name, args);
    ASSERT_NE(node, nullptr);
    // A taken slot is set to null, which tells the caller that ownership has moved.
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(args[i], nullptr) << "argument " << i;
    ASSERT_NE(args[count], nullptr) << "the caller keeps what the node does not take";
    // Destroying the node must destroy its arguments too; the flags are read only after this.
    node.reset();
    for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(destroyed[i]) << "argument " << i;
    EXPECT_FALSE(destroyed[count]);
    // The spare still belongs to the test, so it is released by hand once its flag has been
    // checked.
    args[count]->Destroy();
    EXPECT_NE(Create(row.name), nullptr) << "a null array leaves every argument missing";
  }
}

TEST_F(OperatorFactoryTest, ANullArrayLeavesEveryArgumentMissing) {
  NodePtr node = Create("isServiceMatch");
  // The cast to cNodeArgs<7> also proves the argument count, since another size would be a
  // different type and give null.
  auto* const seven = dynamic_cast<cNodeArgs<7>*>(node.get());
  ASSERT_NE(seven, nullptr);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(seven->Argument(i), nullptr);
}

TEST_F(OperatorFactoryTest, SharedClassesGetTheirRowsValues) {
  struct Case {
    const char* name;
    std::function<bool(cNode*)> check;
  };
  // Each of these helpers returns a check with the expected value captured by copy, so it stays
  // valid after the helper has returned.
  const auto repDb = [](tDWORD mode) {
    return [mode](cNode* node) {
      auto* object = dynamic_cast<product::ui::cNodeRepDbObject*>(node);
      return object != nullptr && object->Mode() == mode && object->ReportDb() == nullptr;  // no GUI stub
    };
  };
  const auto browse = [](tDWORD kind) {
    return [kind](cNode* node) {
      auto* object = dynamic_cast<product::ui::cNodeBrowseObject*>(node);
      // A cNodeBrowseFileTop is ruled out because it reports mode 4 just as "browsefilesave" does;
      // the mode alone could not tell the two rows apart.
      return object != nullptr && dynamic_cast<product::ui::cNodeBrowseFileTop*>(node) == nullptr &&
             object->Mode() == kind;
    };
  };
  const auto principal = [](bool userOnly) {
    return [userOnly](cNode* node) {
      auto* object = dynamic_cast<product::ui::cNodeBrowsePrincipal*>(node);
      return object != nullptr && object->UserOnly() == userOnly;
    };
  };
  const auto url = [](bool mask) {
    return [mask](cNode* node) {
      auto* object = dynamic_cast<product::ui::cNodeNormalizeUrl*>(node);
      return object != nullptr && object->IsMask() == mask;
    };
  };
  const Case cases[] = {
      {"object", repDb(0)},
      {"objectdata", repDb(1)},
      {"browseobject", browse(0)},
      {"browseanyapp", browse(2)},
      {"browsefileopen", browse(3)},
      {"browsefilesave", browse(4)},
      {"browsefilesave_top",
       [](cNode* node) {
         auto* top = dynamic_cast<product::ui::cNodeBrowseFileTop*>(node);
         return top != nullptr && top->Mode() == 4;
       }},
      {"browseprincipal", principal(false)},
      {"browseuseronly", principal(true)},
      {"norm_url", url(false)},
      {"norm_url_mask", url(true)},
  };
  for (const Case& c : cases) {
    // Built with a null array: the values under test come from the row, not from the arguments.
    NodePtr node = Create(c.name);
    EXPECT_TRUE(c.check(node.get())) << c.name;
  }
}

TEST_F(OperatorFactoryTest, TracesTheRequestAndAMiss) {
  struct Case {
    const char* name;
    bool found;
    const char* shown;
  };
  // The misses cover a change of case, a name one letter short and a null name, which must be
  // traced as "(null)" and not dereferenced.
  const Case cases[] = {
      {"getHipsNewResID", true, "getHipsNewResID"},
      {"IP", false, "IP"},
      {"Reset", false, "Reset"},
      {"browseobjec", false, "browseobjec"},
      {nullptr, false, "(null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    tracer_.Clear();
    NodePtr node = Create(c.name);
    EXPECT_EQ(node != nullptr, c.found);
    std::vector<std::string> expected = {std::string("CZol6RootSink::CreateOperator name = ") + c.shown};
    // A miss adds a second line after the request line. The two spaces before "not found" are part
    // of the expected text.
    if (!c.found) expected.push_back(std::string("CZol6RootSink::CreateOperator  not found going to base class name = ") + c.shown);
    EXPECT_EQ(Lines(), expected);
  }
  // Without the tracer nothing is written and the table answers all the same.
  plugin::InstallLoaderTracer(nullptr);
  // Clearing first means that a line found at the end could only have come from the two lookups
  // below.
  tracer_.Clear();
  EXPECT_NE(Create("ip"), nullptr);
  EXPECT_EQ(Create("IP"), nullptr);
  EXPECT_TRUE(tracer_.Lines().empty());
}

TEST_F(OperatorFactoryTest, ARowWithoutItsClassAnswersAsAnOutsideName) {
  // Static because the sink class is given a span over it, which must stay valid until TearDown
  // installs empty ones. The second row borrows the creator of "ip", at index 6, so it would
  // answer if the search went on past the first.
  static const tgbgui::OperatorRow table[] = {{"pending", nullptr}, {"pending", tgbgui::ProductOperatorRows()[6].create}};
  CZol6RootSink::SetFactoryTables(table, {});
  tracer_.Clear();
  EXPECT_EQ(Create("pending"), nullptr) << "the first equal row decides";
  // A null creator leaves the same two lines as an unknown name, so the trace does not tell the
  // two apart.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"CZol6RootSink::CreateOperator name = pending",
                                                    "CZol6RootSink::CreateOperator  not found going to base class name = pending"}));
}

}  // namespace

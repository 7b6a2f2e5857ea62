// The server's custom categories: the rules of vanished categories pruned from a policy, and the
// categories the editors may offer.
#include <plugin/qv_custom_categories.h>

#include <plugin/gui_stub.h>
#include <plugin/profile_adm.h>

#include <component/uvo/rtl/ref.h>
#include <mostrel/console_objects.h>
#include <mostrel/qnerr.h>

#include "admin_dialogs_fixture.h"
#include "custom_category_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using uvo::Ref;

// The bytes given are the first four of the identifier and print as 0a1b2c3d in that order; the
// ones left out of the initialiser are zero.
constexpr plugin::test::CategoryBytes kServed{0x0A, 0x1B, 0x2C, 0x3D};
constexpr char16_t kServedLower[] = u"0a1b2c3d-0000-0000-0000-000000000000";
// No test serves this one, yet rules that name it must survive the pruning.
constexpr char16_t kBuiltIn[] = u"EAC00500-0000-0000-0000-000000000000";

// Builds a product store with an application control store below it. settings_ points into that
// tree, so it is valid until TearDown() frees tree_ and must not be freed on its own.
class QvCustomCategoriesTest : public plugin::test::AdminDialogsTest {
 protected:
  void SetUp() override {
    AdminDialogsTest::SetUp();
    mostrel::CreateServerViews(views_.put());
    stub_->SetServerViews(views_.get());
    tree_ = NewStore(u"Product");
    CProfileAdm* const control = AddStore(*tree_, u"EntAppControl");
    ASSERT_EQ(control->Config.Settings.Create(cEntAppControlSettings::kSerId), quindle::kOk);
    settings_ = static_cast<cEntAppControlSettings*>(control->Config.Settings.Get());
    QNERR::ClearRecordedFailures();
  }
  void TearDown() override {
    Free(tree_);
    views_.reset();
    QNERR::ClearRecordedFailures();
    AdminDialogsTest::TearDown();
  }

  // Each row carries the identifier kServed, so a second call adds another row for the same
  // category, which the paging tests need.
  void Serve(const char16_t* name, std::int32_t version, bool md5Only = false) {
    plugin::test::ServeCategory(*views_, &kServed, name, version, md5Only);
  }
  void SetRules(std::initializer_list<const char16_t*> categories) {
    settings_->rules.Clear();
    for (const char16_t* category : categories) {
      cEntAppRule rule;
      rule.CategoryId = category;
      settings_->rules.AddCopy(rule);
    }
  }
  std::vector<std::u16string> Rules() const {
    std::vector<std::u16string> left;
    for (const cEntAppRule& rule : settings_->rules) left.push_back(rule.CategoryId.ToStdString());
    return left;
  }

  Ref<mostrel::ServerViews> views_;
  CProfileAdm* tree_ = nullptr;
  cEntAppControlSettings* settings_ = nullptr;
};

// A rule survives when its category is built in or was read from the server. Versions 0x10000 and
// 0x20000 count as read and 0x30000 does not, so a category the editors cannot read loses its
// rules just like one without a row.
TEST_F(QvCustomCategoriesTest, RulesOfCategoriesTheServerDoesNotKnowAreRemoved) {
  struct Case {
    const char* what;
    std::int32_t version;  // 0: no row served
    bool md5Only;
    std::vector<std::u16string> left;
  };
  const Case cases[] = {
      {"known, in either case", 0x10000, false, {kServedLower, kBuiltIn}},
      {"known though only an MD5 exists", 0x20000, true, {kServedLower, kBuiltIn}},
      {"a version the editors do not read", 0x30000, false, {kBuiltIn}},
      {"no rows", 0, false, {kBuiltIn}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows from the case before would otherwise keep the served category known.
    views_->ClearRecords();
    if (c.version != 0) Serve(u"Browsers", c.version, c.md5Only);
    // Two adjacent rules of an unknown category both go.
    SetRules({u"gone-1", u"gone-1", kServedLower, u"gone-2", kBuiltIn});
    EXPECT_EQ(plugin::UpdateCustomCategories(*tree_), 0);
    EXPECT_EQ(Rules(), c.left);
  }
}

TEST_F(QvCustomCategoriesTest, AFailedQueryRemovesNothing) {
  // The query fails after its first row.
  Serve(u"Browsers", 0x10000);
  Serve(u"Browsers again", 0x10000);
  // One row per page makes the two rows need two requests, and the second one throws.
  views_->SetPageLimit(1);
  views_->FailPage(2, [] { QNERR_throwError("QNSRVVIEW", 1190, __FILE__, __LINE__, u"page lost", 0); });
  SetRules({u"gone", kServedLower});
  EXPECT_LT(plugin::UpdateCustomCategories(*tree_), 0);
  // The first page had already answered, yet even the rule that no row backs stays: a partial list
  // must not decide what is removed.
  EXPECT_EQ(Rules(), (std::vector<std::u16string>{u"gone", kServedLower}));

  stub_->SetServerViews(nullptr);
  EXPECT_EQ(plugin::UpdateCustomCategories(*tree_), static_cast<tERROR>(0x80000046));
  EXPECT_EQ(Rules(), (std::vector<std::u16string>{u"gone", kServedLower}));
}

// Stricter than the pruning: a category that has just an MD5 hash keeps its rules but is not
// offered here. The identifier comes out in upper case.
TEST_F(QvCustomCategoriesTest, TheLoaderOffersCategoriesWithAnIdAndASha256Hash) {
  Serve(u"Browsers", 0x10000);
  Serve(u"Hashed with MD5 only", 0x10000, true);
  CQvCustomCategoriesLoader loader;
  ASSERT_TRUE(loader.Load());
  loader.CopyTo(*settings_);
  ASSERT_EQ(settings_->CustomCategories.Count(), 1u);
  EXPECT_EQ(settings_->CustomCategories[0].Name.ToStdString(), u"Browsers");
  EXPECT_EQ(settings_->CustomCategories[0].Id.ToStdString(), u"0A1B2C3D-0000-0000-0000-000000000000");

}

// Without server views, or when the query fails after its first row, the loader fails and says so
// behind "ADM\t", through the plug-in's framework tracer as its other failures.
TEST_F(QvCustomCategoriesTest, AFailingLoadIsTracedAndAnswersFalse) {
  Serve(u"Browsers", 0x10000);
  Serve(u"Browsers again", 0x10000);
  // With views, the throwing second page makes Load() fail; without them it fails before any page
  // is asked for.
  for (const bool withViews : {true, false}) {
    SCOPED_TRACE(withViews);
    views_->SetPageLimit(1);
    views_->FailPage(2, [] { QNERR_throwError("QNSRVVIEW", 1190, __FILE__, __LINE__, u"page lost", 0); });
    stub_->SetServerViews(withViews ? views_.get() : nullptr);
    CQvCustomCategoriesLoader loader;
    tracer_.Clear();
    EXPECT_FALSE(loader.Load());
    const std::vector<std::string> lines = tracer_.Texts();
    ASSERT_EQ(lines.size(), 1u);
    // rfind() with position 0 can match at the start alone, so this is a prefix check and leaves
    // the rest of the message open.
    EXPECT_EQ(lines[0].rfind("ADM\tCheckResultFailedException - ", 0), 0u) << lines[0];
    EXPECT_FALSE(Traced("CQvCustomCategoriesLoader"));
  }
}

TEST_F(QvCustomCategoriesTest, ClearingCategoriesTouchesOnlyApplicationControlSettings) {
  settings_->CustomCategories.AddCopy(cEntAppCustomCategory{});
  SetRules({kBuiltIn});
  cEntAppRule notSettings;
  // An object of another type and null are both accepted and ignored, so the one category is still
  // there afterwards.
  plugin::ClearCustomCategories(&notSettings);
  plugin::ClearCustomCategories(nullptr);
  EXPECT_EQ(settings_->CustomCategories.Count(), 1u);
  plugin::ClearCustomCategories(settings_);
  EXPECT_TRUE(settings_->CustomCategories.IsEmpty());
  EXPECT_EQ(Rules(), (std::vector<std::u16string>{kBuiltIn}));
}

}  // namespace

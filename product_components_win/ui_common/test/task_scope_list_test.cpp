// The task scope of an exclusion: the offered tasks, the marks from the field and the names stored
// back with the task descendants of each checked task.
#include <ui_common/feature_lists.h>
#include <ui_common/profile.h>
#include <ui_common/profile_operators.h>

#include <ornwick/test_api.h>
#include <tgbgui/item_props.h>
#include <tgbgui/node_value.h>

#include "list_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace product::ui {
namespace {

using Names = std::vector<std::u16string>;

// The flag bit that keeps a profile out of the stored tasks. SetUp sets it on Options, and the
// read-back cases expect Scan to bring Quick, Full and Deep but no Options.
constexpr tDWORD kNotTask = 0x2;

class TaskScopeListTest : public test::ListDialogFixture {
 protected:
  void SetUp() override {
    ListDialogFixture::SetUp();
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, g_ProfileClasses), quindle::kOk);
    product_.emplace();
    product_->Name = cWString(u"Product");
    product_->Type = cWString(u"Product");
    // Product: Scan (Quick, Full (Deep), Options [not a task]), Protection (Web), Update.
    CProfile& scan = Add(*product_, u"Scan", u"ods");
    Add(scan, u"Quick", u"ods");
    Add(Add(scan, u"Full", u"ods"), u"Deep", u"ods");
    Add(scan, u"Options", u"ods").Flags = kNotTask;
    Add(Add(*product_, u"Protection", u"Protection"), u"Web", u"wm");
    Add(*product_, u"Update", u"updater");
    SetProductProfile(&*product_);
    for (const char* id : {"tScan", "tFull", "tUpdate", "tMissing"}) {
      ornwick::test::SetSectionText(gui_, "", id, id);
    }
    // An empty text makes the Hidden pair one that must not be offered. Nowhere is the opposite
    // case: its text exists, but no profile above has that name.
    ornwick::test::SetSectionText(gui_, "", "tHidden", "");
    sink_ = std::make_unique<CExceptsTasksList>();
    list_->SetSink(sink_.get(), false);
    // The property is a flat list of pairs, a task name followed by the id of its condition text,
    // so the order here is also the order of the offered tasks.
    CItemProps props("prm(Scan,tScan,Hidden,tHidden,Full,tFull,Update,tUpdate,Nowhere,tMissing)");
    sink_->OnInitProps(&props);
    EXPECT_FALSE(sink_->OnSetType(4));
    EXPECT_TRUE(sink_->OnSetType(56));
  }
  void TearDown() override {
    // The alias function is static state of the class, so a test that sets it would otherwise
    // change the tests after it.
    CExceptsTasksList::SetTaskTypeAliases(nullptr);
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    sink_.reset();
    // The profile was registered by address, so it is withdrawn before product_ is destroyed.
    SetProductProfile(nullptr);
    product_.reset();
    ListDialogFixture::TearDown();
  }

  static CProfile& Add(CProfile& parent, const char16_t* name, const char16_t* type) {
    CProfile* const child = parent.AddChild();
    EXPECT_NE(child, nullptr);
    child->Name = cWString(name);
    child->Type = cWString(type);
    return *child;
  }
  // The value refers to the vector by address and does not own it, so `names` has to outlive the
  // value. The 56 is the type that OnSetType accepted in SetUp.
  static cNodeValue RefTo(cVector<cWString>& names) {
    cNodeValue value;
    value.SetDataRef(cNodeDataRef{&names, 56, 0});
    return value;
  }
  Names Offered() const {
    Names names;
    for (const cEnabledStrItem& record : sink_->Tasks()) names.push_back(record.Text.ToStdString());
    return names;
  }
  // The field set to `checked`, then read back.
  Names RoundTrip(const Names& checked) {
    cVector<cWString> field;
    for (const std::u16string& name : checked) *field.Add() = cWString(name.c_str());
    cNodeValue in = RefTo(field);
    EXPECT_TRUE(sink_->OnSetValue(in));
    // The target starts with a stale name, so comparing the result also proves that a read
    // replaces the content instead of appending to it.
    cVector<cWString> out;
    *out.Add() = cWString(u"stale");
    cNodeValue back = RefTo(out);
    EXPECT_TRUE(sink_->OnGetValue(back));
    Names names;
    for (const cWString& name : out) names.push_back(name.ToStdString());
    return names;
  }

  std::optional<CProfile> product_;
  std::unique_ptr<CExceptsTasksList> sink_;
};

TEST_F(TaskScopeListTest, OffersOnlyPairsWithAConditionText) {
  EXPECT_EQ(Offered(), (Names{u"Scan", u"Full", u"Update", u"Nowhere"}));
  for (const cEnabledStrItem& record : sink_->Tasks()) EXPECT_EQ(record.Enabled, 0u);
}

TEST_F(TaskScopeListTest, ReadBackBringsTaskDescendantsInTreeOrder) {
  struct Case {
    const char* what;
    Names checked;
    Names stored;
  };
  // Results follow the offered order, not the checked one: {Full, Scan} gives Scan with Quick,
  // Full, Deep, and then Full with Deep once more, because duplicates stay. Web has a profile but
  // no pair, so it vanishes.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"a parent: its tasks depth first, never a non-task", {u"Scan"}, {u"Scan", u"Quick", u"Full", u"Deep"}},
      {"a checked descendant appears twice",
       {u"Full", u"Scan"},
       {u"Scan", u"Quick", u"Full", u"Deep", u"Full", u"Deep"}},
      {"a name no pair offers is dropped", {u"Web", u"Update"}, {u"Update"}},
      {"a name without a profile stores itself only", {u"Nowhere"}, {u"Nowhere"}},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundTrip(c.checked), c.stored) << c.what;
}

// Gets the checked name (Update, not the profile type updater) and returns the name whose profile
// supplies the descendants, or null for no alias.
const char16_t* TestAlias(const char16_t* type) {
  return std::u16string_view(type) == u"Update" ? u"Scan" : nullptr;
}

TEST_F(TaskScopeListTest, AnAliasedNameTakesTheMappedProfilesTasks) {
  CExceptsTasksList::SetTaskTypeAliases(&TestAlias);
  // Only the descendants come from Scan; the name stored first is still Update.
  EXPECT_EQ(RoundTrip({u"Update"}), (Names{u"Update", u"Quick", u"Full", u"Deep"}));
}

TEST_F(TaskScopeListTest, OnlyNameVectorsAreTaken) {
  // A value without a data reference has no name vector to read from or write to.
  cNodeValue empty;
  EXPECT_FALSE(sink_->OnSetValue(empty));
  EXPECT_FALSE(sink_->OnGetValue(empty));
}

}  // namespace
}  // namespace product::ui

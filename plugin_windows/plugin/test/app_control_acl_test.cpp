// The ACL of application-control rules: which rules and accounts it holds, in which order, the
// account ids and names, and the exact plain and policy layouts as the console stores them.
#include <plugin/app_control_acl.h>

#include <product/common/general_settings.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/ref.h>
#include <ornwick/test_api.h>

#include "admin_dialogs_fixture.h"
#include "files.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using uvo::Ref;

// The same category in the two forms the tests compare: the text a rule holds and the base64 value
// the stored JSON shows. The 16 bytes follow the order of the text's digits, so byte 3 is 0x3D;
// the first group is not byte-swapped as in a Windows GUID in memory. Change both constants
// together.
constexpr char16_t kCategory[] = u"0A1B2C3D-0000-0000-0000-00000000000F";
constexpr char kCategoryBytes[] = "ChssPQAAAAAAAAAAAAAADw==";
// What a category id of the wrong length is stored as; see the rules with an id one character
// short.
constexpr char kZeroBytes[] = "AAAAAAAAAAAAAAAAAAAAAA==";
constexpr char kEveryoneId[] = "WIN-SID-010100000000000100000000";

using console::test::kPlain;

// Tests fill `rules_` through AddRule, then Plain or Policy builds fresh params from it and Jq
// turns them into JSON text. Both forms therefore read the same rules, and a test may ask for
// either one repeatedly.
class AppControlAclTest : public plugin::test::AdminDialogsTest {
 protected:
  void TearDown() override {
    // The member `rules_` is destroyed only after TearDown has returned, so its rules are dropped
    // here, while what the base fixture set up still stands.
    rules_.Clear();
    AdminDialogsTest::TearDown();
  }

  // Appends one rule, so the order of calls is the rule order the tests check. The defaults give
  // an active rule; status 0 makes it inactive.
  void AddRule(const char16_t* category, std::initializer_list<const char16_t*> allowed,
               std::initializer_list<const char16_t*> denied, const char16_t* description = u"rule",
               tDWORD status = 1) {
    cEntAppRule* const rule = rules_.Add();
    rule->Status = status;
    rule->CategoryId = category;
    rule->CategoryName = u"Browsers";
    rule->Description = description;
    for (const char16_t* principal : allowed) rule->AllowedPrincipals.AddCopy(cWString(principal));
    for (const char16_t* principal : denied) rule->DeniedPrincipals.AddCopy(cWString(principal));
  }

  // Each call overwrites the same acl.json. The filter is appended to the `kPlain` prefix, so it
  // has to continue a jq program and sees what that prefix yields.
  std::string Jq(const QNPAR::Params& params, const std::string& filter) {
    const std::string file = folder_.File("acl.json");
    console::SaveParamsFile(params, file);
    return plugin::test::Jq(std::string(kPlain) + filter, file);
  }
  // The plain form of both maps.
  std::string Plain(const std::string& filter) {
    // One helper loads the rules once and writes both lists into the same params, so LoadRules has
    // to come before the two writes.
    CAclParamsHelper helper;
    helper.LoadRules(rules_);
    Ref<QNPAR::Params> params;
    QNPAR_CreateParams(params.put());
    helper.WriteAllowed(params.get());
    helper.WriteDenied(params.get());
    return Jq(*params, filter);
  }
  // Takes the rules directly, without the helper's loading step; `mandatory` becomes the
  // QNPRSS_Mnd flag of the levels written.
  std::string Policy(bool mandatory, const std::string& filter) {
    Ref<QNPAR::Params> params;
    QNPAR_CreateParams(params.put());
    plugin::BuildPolicyAcl(rules_, params.get(), mandatory);
    return Jq(*params, filter);
  }

  plugin::AppRules rules_;
  uvo::test::TempDirectory folder_;
};

// An empty list is still written under its key, not left out, and the policy form keeps its flag
// on the outer object and on both lists.
TEST_F(AppControlAclTest, WithoutActiveRulesBothFormsHoldEmptyLists) {
  EXPECT_EQ(Plain("."), R"({"allowed":[],"denied":[]})");
  EXPECT_EQ(Policy(true, "."), R"({"QNPRSS_Val":{"allowed":{"QNPRSS_Val":[],"QNPRSS_Mnd":true},)"
                               R"("denied":{"QNPRSS_Val":[],"QNPRSS_Mnd":true}},"QNPRSS_Mnd":true})");
}

TEST_F(AppControlAclTest, InactiveRulesAndBuiltInCategoriesAddNothing) {
  // Only the status drops this rule: the same category is listed in the other tests when the rule
  // is active.
  AddRule(kCategory, {u"S-1-1-0"}, {u"S-1-1-0"}, u"off", 0);
  AddRule(u"EAC00600-0000-0000-0000-000000000000", {u"S-1-1-0"}, {u"S-1-1-0"});
  // This rule and its two neighbours are active, so it is the category that drops them. The
  // lower-case id shows that the match ignores case.
  AddRule(u"eac00500-0000-0000-0000-000000000000", {u"S-1-1-0"}, {u"S-1-1-0"});
  AddRule(u"EAC00200-0000-0000-0000-000000000000", {}, {u"S-1-5-21-255"});
  EXPECT_EQ(Plain("."), R"({"allowed":[],"denied":[]})");
}

// Two rules denying the same account give one entry with two permissions, not two entries. The
// filter prints an id and then its descriptions for each account, so a repeated account would
// lengthen the array.
TEST_F(AppControlAclTest, AnAccountListsThePermissionsOfItsRulesInRuleOrder) {
  AddRule(kCategory, {}, {u"S-1-1-0"}, u"first");
  AddRule(kCategory, {u"S-1-5-21-255"}, {u"S-1-1-0"}, u"second");
  EXPECT_EQ(Plain("[.denied[] | .account.id, [.permissions[].desc]]"),
            std::string(R"([")") + kEveryoneId + R"(",["first","second"]])");
  EXPECT_EQ(Plain("[.allowed[] | .account.id, [.permissions[].desc]]"),
            R"(["WIN-SID-010200000000000515000000FF000000",["second"]])");
}

TEST_F(AppControlAclTest, ARuleAllowingAndDenyingAnAccountListsItUnderBoth) {
  AddRule(kCategory, {u"S-1-1-0"}, {u"S-1-1-0"}, u"both");
  EXPECT_EQ(Plain("[.allowed[].permissions[].desc, .denied[].permissions[].desc]"), R"(["both","both"])");
}

TEST_F(AppControlAclTest, APlainPermissionCarriesItsCategoryBytes) {
  AddRule(kCategory, {}, {u"S-1-1-0"}, u"known");
  // 35 characters instead of 36. The permission is still listed, after the valid one and under the
  // same account, but with zero bytes as its category.
  AddRule(u"0A1B2C3D-0000-0000-0000-00000000000", {}, {u"S-1-1-0"}, u"short");
  EXPECT_EQ(Plain(".denied[0].permissions"),
            std::string(R"([{"type":"Application Control","desc":"known","dn":"Browsers",)") +
                R"("appctrl_data":{"appctrl_data_category_id":{"type":"binary","value":")" + kCategoryBytes +
                R"("}}},{"type":"Application Control","desc":"short","dn":"Browsers",)" +
                R"("appctrl_data":{"appctrl_data_category_id":{"type":"binary","value":")" + kZeroBytes + R"("}}}])");
}

TEST_F(AppControlAclTest, APolicyPermissionWrapsEveryLevelWithTheMandatoryFlag) {
  AddRule(kCategory, {}, {u"S-1-1-0"}, u"known");
  EXPECT_EQ(Policy(false, ".QNPRSS_Val.denied.QNPRSS_Val[0].QNPRSS_Mnd"), "false");
  // Each permission and each of its fields is a flag and value pair, down to the category id. The
  // innermost type and value pair of the binary stays bare.
  EXPECT_EQ(Policy(false, ".QNPRSS_Val.denied.QNPRSS_Val[0].QNPRSS_Val.permissions"),
            std::string(R"({"QNPRSS_Val":[{"QNPRSS_Mnd":false,"QNPRSS_Val":{)") +
                R"("type":{"QNPRSS_Mnd":false,"QNPRSS_Val":"Application Control"},)" +
                R"("desc":{"QNPRSS_Mnd":false,"QNPRSS_Val":"known"},)" +
                R"("dn":{"QNPRSS_Mnd":false,"QNPRSS_Val":"Browsers"},)" +
                R"("appctrl_data":{"QNPRSS_Mnd":false,"QNPRSS_Val":{"appctrl_data_category_id":)" +
                R"({"QNPRSS_Mnd":false,"QNPRSS_Val":{"type":"binary","value":")" + kCategoryBytes +
                R"("}}}}}}],"QNPRSS_Mnd":false})");
}

TEST_F(AppControlAclTest, AccountNamesComeFromTheGuiRootElseThePolicyUsesTheId) {
  AddRule(kCategory, {}, {u"S-1-1-0", u"S-1-5-21-255"});
  // The name is registered under the SID text, not under the WIN-SID id. The other account stays
  // unnamed, so the plain form omits its `dn`, while the policy form puts the id into both `dn`
  // and `userPrincipalName`.
  ornwick::test::SetObjectInfo(root_item_, "S-1-5-21-255", "Admins");
  EXPECT_EQ(Plain("[.denied[].account]"), std::string(R"([{"id":")") + kEveryoneId +
                                              R"("},{"id":"WIN-SID-010200000000000515000000FF000000","dn":"Admins"}])");
  EXPECT_EQ(Policy(true,
                   "[.QNPRSS_Val.denied.QNPRSS_Val[].QNPRSS_Val.account.QNPRSS_Val | "
                   "(.dn.QNPRSS_Val, .userPrincipalName.QNPRSS_Val)]"),
            std::string(R"([")") + kEveryoneId + R"(",")" + kEveryoneId + R"(","Admins","Admins"])");
}

// S-1-5-21-255 becomes 01 (revision), 02 (two sub-authorities), 000000000005 (authority,
// big-endian), then 15000000 and FF000000, which are 21 and 255 as little-endian 32-bit numbers.
// Text that is no SID, such as an account name or an empty string, leaves the prefix alone.
TEST_F(AppControlAclTest, AnAccountIdIsThePrefixAndTheSidBytesInUpperCaseHex) {
  const struct {
    const char16_t* principal;
    const char16_t* id;
  } cases[] = {
      {u"S-1-1-0", u"WIN-SID-010100000000000100000000"},
      {u"S-1-5-21-255", u"WIN-SID-010200000000000515000000FF000000"},
      {u"everyone", u"WIN-SID-"},
      {u"", u"WIN-SID-"},
  };
  for (const auto& c : cases) EXPECT_EQ(plugin::AccountIdOfPrincipal(cWString(c.principal)), c.id);
}

TEST_F(AppControlAclTest, CopyToFillsTheCategoryBytesOnlyOfACategoryPermission) {
  const CEacPermissionItem item(cWString(u"Browsers"), cWString(u"desc"), cWString(u"Application Control"), kCategory);
  cAclPermissionEac eac;
  // A byte already present shows whether CopyTo replaces or appends: the count must end at 16, not
  // 17.
  eac.EacData.CategoryId.AddCopy(0xFF);
  item.CopyTo(&eac);
  EXPECT_TRUE(eac.dn.Equals(u"Browsers"));
  EXPECT_TRUE(eac.type.Equals(u"Application Control"));
  ASSERT_EQ(eac.EacData.CategoryId.Count(), 16u);
  EXPECT_EQ(eac.EacData.CategoryId[3], 0x3D);
  EXPECT_EQ(eac.EacData.CategoryId[15], 0x0F);

  // The base permission has no category field, yet the same item fills its common fields.
  cAclPermission plain;
  item.CopyTo(&plain);
  EXPECT_TRUE(plain.desc.Equals(u"desc"));
  // A null target is accepted and ignored; the test passes by returning.
  item.CopyTo(nullptr);
}

// A group policy whose application-control settings hold rules of a served category, of an id one
// character short and of a built-in category.
TEST_F(AppControlAclTest, AGroupPolicyStoresTheAclAndTheCategoryReferencesBesideProduct) {
  // This setting lives outside the fixture, so the test puts it back to null at its end.
  plugin::SetAppControlSections(plugin::DefaultAppControlSections());
  CProfileAdm* const product = NewStore(u"Product");
  ASSERT_EQ(product->Config.Settings.Create(cBLSettings::kSerId), quindle::kOk);
  CProfileAdm* const control = AddStore(*product, u"EntAppControl", u"appctrl");
  ASSERT_EQ(control->Config.Settings.Create(cEntAppControlSettings::kSerId), quindle::kOk);
  // The cast relies on the settings having been created with this class's kSerId just above.
  auto& settings = *static_cast<cEntAppControlSettings*>(control->Config.Settings.Get());
  AddRule(kCategory, {}, {u"S-1-1-0"});
  AddRule(u"EAC00600-0000-0000-0000-000000000000", {}, {u"S-1-1-0"});
  settings.DenyModeRules = rules_;
  // The short id is added after the deny list was assigned and goes into the allow list by itself,
  // as `rules_[2]`.
  AddRule(u"0A1B2C3D-0000-0000-0000-00000000000", {u"S-1-1-0"}, {});
  settings.AllowModeRules.AddCopy(rules_[2]);
  settings.rules = settings.DenyModeRules;
  settings.Mark("rules");
  cEntAppCustomCategory* const category = settings.CustomCategories.Add();
  category->Id = kCategory;
  category->Name = u"Browsers";

  ASSERT_TRUE(product->Load(0, &set_));
  ASSERT_EQ(product->SetSettings(true), quindle::kOk);
  const std::string file = folder_.File("policy.json");
  // The file is a snapshot, so it has to be written after SetSettings has filled the storage.
  console::SaveStorageFile(*set_.Storage(u"POLICY_SETTINGS"), file);
  const auto section = [&](const std::string& name, const std::string& filter) {
    return plugin::test::Jq(std::string(kPlain) + R"(.DRUMO["5.2.0.0"][")" + name + R"("] | )" + filter, file);
  };

  EXPECT_EQ(section(".QNCONN_ACL_SECTION", "[.QNPRSS_Mnd, (.QNPRSS_Val | keys_unsorted)]"),
            R"([true,["allowed","denied"]])");
  // The bare quoted id means exactly one denied account entry: a second one would print another
  // line.
  EXPECT_EQ(
      section(".QNCONN_ACL_SECTION", ".QNPRSS_Val.denied.QNPRSS_Val[].QNPRSS_Val.account.QNPRSS_Val.id.QNPRSS_Val"),
      std::string("\"") + kEveryoneId + "\"");
  // The list joins categories from the deny and allow rules: the valid id, then the short one as
  // zero bytes. The built-in category gets no reference. The section's own flag is false although
  // its list is mandatory.
  EXPECT_EQ(section(".QNPOL_CCTG_REFERENCES", "."),
            std::string(R"({"QNPRSS_Mnd":false,"QNPRSS_Val":{"QNPOL_CCTG_LIST":{"QNPRSS_Mnd":true,"QNPRSS_Val":[)") +
                R"({"type":"binary","value":")" + kCategoryBytes + R"("},{"type":"binary","value":")" + kZeroBytes +
                R"("}]}}})");
  // The stored settings leave the categories out; the profile keeps them.
  EXPECT_EQ(section("QNPRSS_TASKS_POLICY", "[.. | objects | .CustomCategories?.QNPRSS_Val? // empty | length]"), "[0]");
  // `settings` refers into the store tree, so this has to be read before the tree is freed.
  EXPECT_EQ(settings.CustomCategories.Count(), 1u);
  Free(product);
  plugin::SetAppControlSections(nullptr);
}

}  // namespace

namespace {

// A policy tree without application control: everything before the category references is
// stored, then the save ends with the check failure, as the store's save steps lay down.
TEST_F(AppControlAclTest, AGroupPolicyWithoutApplicationControlEndsAtTheCategoryReferences) {
  plugin::SetAppControlSections(plugin::DefaultAppControlSections());
  CProfileAdm* const product = NewStore(u"Product");
  ASSERT_EQ(product->Config.Settings.Create(cBLSettings::kSerId), quindle::kOk);
  ASSERT_TRUE(product->Load(0, &set_));
  // The exception is expected and the test goes on, because what was stored before it is checked
  // next.
  EXPECT_THROW(product->SetSettings(true), uvo::CheckFailedException);
  const std::string file = folder_.File("policy.json");
  console::SaveStorageFile(*set_.Storage(u"POLICY_SETTINGS"), file);
  // Keeps only section names starting with a dot, so neither the ACL nor the category references
  // may appear. Sorting makes the answer independent of the storing order.
  EXPECT_EQ(plugin::test::Jq(R"(.DRUMO["5.2.0.0"] | keys_unsorted | map(select(startswith("."))) | sort)", file),
            R"([".NETWORKLISTS"])");
  // This name has no leading dot, so the filter above cannot show it and it is checked separately.
  EXPECT_EQ(plugin::test::Jq(R"(.DRUMO["5.2.0.0"] | has("QNPRSS_TASKS_POLICY"))", file), "true");
  Free(product);
  plugin::SetAppControlSections(nullptr);
}

}  // namespace

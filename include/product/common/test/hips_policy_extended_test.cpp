// The extended HIPS policy records: defaults, copies that share nothing with their source, the
// records through the root, and typed assignment between unrelated records.
#include <product/common/hips_policy_extended.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace product::test {
namespace {

using quindle::kErrBadType;

class HipsPolicyExtendedTest : public SettingsRowsTest {
 protected:
  // The ASSERT macros return from the function they stand in, so this has to be a void function,
  // and a failure ends the filling but not the test that called it.
  static void Fill(HipsPolicyExtended& policy) {
    policy.FileDescription.Text1 = u"C:\\tools\\app.exe";
    policy.FileDescription.Text2 = u"an application";
    for (tDWORD i = 0; i < 5; ++i) {  // grows past the first block: the items are relocated
      HipsExRuleItem* item = policy.ExtendedRules.Rules.Add();
      ASSERT_NE(item, nullptr);
      // Two separate number ranges keep the fields apart: the last item holds 104 and 204, so
      // swapped fields or items out of order are noticed.
      item->Value1 = 100 + i;
      item->Value2 = 200 + i;
    }
    // The value 250 does not fit a signed byte, so a category that is widened with its sign would
    // fail the comparison.
    for (std::uint8_t category : {3, 7, 250}) ASSERT_NE(policy.Categories.Categories.AddCopy(category), nullptr);
  }
  static void ExpectFilled(const HipsPolicyExtended& policy) {
    EXPECT_EQ(policy.FileDescription.Text1.ToStdString(), u"C:\\tools\\app.exe");
    EXPECT_EQ(policy.FileDescription.Text2.ToStdString(), u"an application");
    ASSERT_EQ(policy.ExtendedRules.Rules.Count(), 5u);
    for (tDWORD i = 0; i < 5; ++i) {
      EXPECT_EQ(policy.ExtendedRules.Rules[i].Value1, 100 + i);
      EXPECT_EQ(policy.ExtendedRules.Rules[i].Value2, 200 + i);
    }
    ASSERT_EQ(policy.Categories.Categories.Count(), 3u);
    EXPECT_EQ(policy.Categories.Categories[2], 250);
  }
};

TEST_F(HipsPolicyExtendedTest, DefaultsAreEmpty) {
  const HipsPolicyExtended policy;
  EXPECT_TRUE(policy.FileDescription.Text1.IsEmpty());
  EXPECT_TRUE(policy.FileDescription.Text2.IsEmpty());
  EXPECT_TRUE(policy.ExtendedRules.Rules.IsEmpty());
  EXPECT_TRUE(policy.Categories.Categories.IsEmpty());
  EXPECT_EQ(policy.FileDescription.GetSerId(), 0xBF8BCB00u);
  EXPECT_EQ(policy.ExtendedRules.GetSerId(), 0xBF8BCD00u);
  EXPECT_EQ(policy.Categories.GetSerId(), 0xBF8BD100u);
  EXPECT_EQ(policy.GetSerId(), 0xBF8BCA00u);
}

// The copy constructor and the field copy take every part; changing the source afterwards leaves
// the copies as they were.
TEST_F(HipsPolicyExtendedTest, CopiesShareNothing) {
  HipsPolicyExtended source;
  Fill(source);
  const HipsPolicyExtended constructed(source);
  HipsPolicyExtended assigned;
  // The target starts with a category of its own; if the assignment appended, the count would be 4
  // instead of 3.
  assigned.Categories.Categories.AddCopy(1);
  assigned = source;

  source.FileDescription.Text1 = u"changed";
  // The item is overwritten in place before the list is cleared: a copy that shared the storage
  // would show the 0, even if clearing merely emptied the source's own list.
  source.ExtendedRules.Rules[0].Value1 = 0;
  source.ExtendedRules.Rules.Clear();
  source.Categories.Categories[2] = 0;
  ExpectFilled(constructed);
  ExpectFilled(assigned);
}

TEST_F(HipsPolicyExtendedTest, ThroughTheRoot) {
  HipsPolicyExtended policy;
  Fill(policy);
  HipsExRuleItem item;
  item.Value1 = 9;
  item.Value2 = 10;
  // The element type is spelled out because the pointers have different types. The parts go
  // through the root on their own too, not just inside the whole policy.
  for (const cSerializable* source : std::initializer_list<const cSerializable*>{
           &policy, &policy.FileDescription, &policy.ExtendedRules, &policy.Categories, &item}) {
    ExpectRoundTrip(*source);
  }
}

TEST_F(HipsPolicyExtendedTest, UnrelatedSourceChangesNothing) {
  HipsPolicyExtended policy;
  Fill(policy);
  const HipsCategoryList categories;
  // The lenient call reports an unrelated type as kErrBadType and the strict one as
  // kErrTypeMismatch.
  EXPECT_EQ(policy.ExtendedRules.Assign(&categories, false, false), kErrBadType);
  EXPECT_EQ(policy.ExtendedRules.Assign(&categories, true, false), quindle::kErrTypeMismatch);
  // The source is a part of the target itself; being a member does not make it a base, so it is
  // refused as well.
  EXPECT_EQ(policy.Assign(&policy.FileDescription, false, false), kErrBadType);
  ExpectFilled(policy);

  HipsPolicyExtended empty;
  // The third argument makes the call report whether the assignment would be accepted without
  // doing it, so the target has to be still empty afterwards.
  EXPECT_EQ(empty.Assign(&policy, true, true), quindle::kOk);  // check only
  EXPECT_TRUE(empty.ExtendedRules.Rules.IsEmpty());
  EXPECT_EQ(empty.Assign(&policy, true, false), quindle::kOk);
  ExpectFilled(empty);
}

}  // namespace
}  // namespace product::test

// Application-control records: category id texts, the browse filter's time range, the ACL
// permission's partial assignment and the category row's vectors.
#include <product/common/app_control_records.h>
#include <product/common/profile_records.h>
#include <product/common/wstring.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

using AppControlRecordsTest = SettingsRowsTest;

// Counts the days since 1970, turns them into seconds and adds the time of day. For 29 February
// 2024 and 3600 that is 19782 * 86400 + 3600 = 1709168400. The date must not lie before 1970,
// since a negative day count would wrap in the unsigned cast.
tDATETIME DateTimeOf(int year, unsigned month, unsigned day, std::uint64_t secondOfDay) {
  using namespace std::chrono;
  const auto days = sys_days{year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}}};
  return ConvertUnixTimeToDateTime(static_cast<std::uint64_t>(days.time_since_epoch().count()) * 86400 + secondOfDay);
}

// The expected times take the same trip through tDATETIME as the clock values handed to the
// filter, so both sides are converted alike.
std::uint32_t UnixOf(int year, unsigned month, unsigned day, std::uint64_t secondOfDay) {
  return ToUnixTime(DateTimeOf(year, month, day, secondOfDay));
}

TEST(GuidTextTest, ParsesOnlyTheExactLength) {
  const char16_t* text = u"EAC00600-0000-0000-0000-00000000000A";
  // The bytes follow the order of the text: the first group gives EA, C0, 06, 00, not the reversed
  // order a GUID structure has in memory on Windows.
  const GuidBytes bytes = ParseGuidText(text);
  EXPECT_EQ(bytes[0], 0xEA);
  EXPECT_EQ(bytes[1], 0xC0);
  EXPECT_EQ(bytes[2], 0x06);
  EXPECT_EQ(bytes[15], 0x0A);
  EXPECT_EQ(GuidTextUpper(bytes), text);
  const GuidBytes zeros{};
  // One character too few or too many gives all zeros, not the part that could be read; a null
  // text gives the same.
  EXPECT_EQ(ParseGuidText(u"EAC00600-0000-0000-0000-00000000000"), zeros);    // 35
  EXPECT_EQ(ParseGuidText(u"EAC00600-0000-0000-0000-00000000000AB"), zeros);  // 37
  EXPECT_EQ(ParseGuidText(nullptr), zeros);
}

TEST(GuidTextTest, BuiltInIdsParseAlikeInBothCases) {
  for (const char16_t* upper : {u"EAC00600-0000-0000-0000-000000000000", u"EAC00500-0000-0000-0000-000000000000",
                                u"EAC00200-0000-0000-0000-000000000000"}) {
    const GuidBytes bytes = ParseGuidText(upper);
    // The lower-case text has to parse back to the same bytes, so ids that differ only in case
    // compare equal once parsed.
    const std::u16string lower = GuidTextLower(bytes);
    EXPECT_EQ(lower[0], u'e');
    EXPECT_EQ(ParseGuidText(lower.c_str()), bytes);
    EXPECT_EQ(GuidTextUpper(bytes), upper);
  }
}

TEST(GuidTextTest, ScanStopsAtTheFirstBadPair) {
  // The text has the full 36 characters, so it passes the length check and fails only at ZZ, the
  // eighth pair. The seven bytes before it are kept and the rest stay zero, even though the later
  // digits are valid.
  const GuidBytes bytes = ParseGuidText(u"12345678-9ABC-DEZZ-1234-567890ABCDEF");
  const GuidBytes expected{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
  EXPECT_EQ(bytes, expected);
}

TEST_F(AppControlRecordsTest, NewFilterCoversTenYears) {
  const cQvFilter filter;
  EXPECT_EQ(filter.Period, 5u);
  EXPECT_EQ(filter.Filter1, 0u);
  EXPECT_TRUE(filter.Filter5.IsEmpty());
  ASSERT_NE(filter.To, 0u);
  // From is ten calendar years before To (the clock may tick between the two reads).
  const std::int64_t span = static_cast<std::int64_t>(filter.To) - filter.From;
  // Ten calendar years hold two or three leap days, hence 3652 or 3653 days; the five seconds
  // allow for the clock moving on between the reads.
  EXPECT_GE(span, 3652LL * 86400);
  EXPECT_LE(span, 3653LL * 86400 + 5);
}

TEST_F(AppControlRecordsTest, PeriodsOnAFixedClock) {
  // A leap day is the hard case for the year steps: 29 February exists in neither 2023 nor 2014,
  // so periods 4 and 5 must both land on the 28th. Periods 1, 2 and 3 go back a day, a week and a
  // month, and the unknown period 9 goes back not at all, which leaves From equal to To.
  const tDATETIME now = DateTimeOf(2024, 2, 29, 3600);
  struct Case {
    tDWORD period;
    std::uint32_t from;
  } const cases[] = {
      {1, UnixOf(2024, 2, 28, 3600)},  {2, UnixOf(2024, 2, 22, 3600)}, {3, UnixOf(2024, 1, 29, 3600)},
      {4, UnixOf(2023, 2, 28, 3600)},  {5, UnixOf(2014, 2, 28, 3600)}, {9, UnixOf(2024, 2, 29, 3600)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    cQvFilter filter;
    filter.Period = c.period;
    // The same moment is passed twice, so the range does not depend on the real clock and can be
    // compared exactly.
    QvFilter::ComputeTimeRange(filter, now, now);
    EXPECT_EQ(filter.From, c.from);
    EXPECT_EQ(filter.To, UnixOf(2024, 2, 29, 3600));
  }
  // A month back from 31 March clamps to the end of February.
  cQvFilter filter;
  filter.Period = 3;
  const tDATETIME march = DateTimeOf(2023, 3, 31, 0);
  QvFilter::ComputeTimeRange(filter, march, march);
  EXPECT_EQ(filter.From, UnixOf(2023, 2, 28, 0));

  // Period 0 keeps the range as it was.
  filter.Period = 0;
  // Neither form could compute 11 or 22 from a clock, so any write to the range would show,
  // whether the times are passed in or not.
  filter.From = 11;
  filter.To = 22;
  QvFilter::ComputeTimeRange(filter, now, now);
  QvFilter::ComputeTimeRange(filter);
  EXPECT_EQ(filter.From, 11u);
  EXPECT_EQ(filter.To, 22u);
}

// A plain permission is only part of the extended one. Without strict its three texts are copied
// and the target's category bytes stay as they were; with strict it is refused. A rule takes
// nothing from a permission in either mode.
TEST_F(AppControlRecordsTest, PermissionAssignments) {
  cAclPermission plain;
  plain.dn = u"CN=Users";
  plain.desc = u"desc";
  plain.type = u"allow";
  cAclPermissionEac eac;
  eac.EacData.CategoryId.AddCopy(0xEA);
  eac.EacData.CategoryId.AddCopy(0xC0);
  EXPECT_TRUE(eac.IsBasedOn(0x7544A680u));
  EXPECT_EQ(eac.Assign(&plain, false, false), kOk);
  EXPECT_EQ(eac.dn.ToStdString(), u"CN=Users");
  EXPECT_EQ(eac.type.ToStdString(), u"allow");
  // The two bytes added before the assignment are still there, so the partial copy neither clears
  // nor resizes the part the source lacks.
  ASSERT_EQ(eac.EacData.CategoryId.Count(), 2u);
  EXPECT_EQ(eac.EacData.CategoryId[0], 0xEA);
  EXPECT_EQ(eac.Assign(&plain, true, false), quindle::kErrTypeMismatch);

  cEntAppRule rule;
  EXPECT_EQ(rule.Assign(&eac, false, false), kErrBadType);
  EXPECT_EQ(rule.Assign(&eac, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(rule.GetSize(), sizeof(cEntAppRule));
}

// A module description with its file identifier: whole from its own class, the description part
// from a plain one unless the class must match, nothing from another class.
TEST_F(AppControlRecordsTest, ModuleInfoHashAssignments) {
  cModuleInfoHash hashed;
  hashed.ProductName = u"old";
  // A value other than the default, so that the check after the plain assignment can tell a kept
  // identifier from a reset one.
  hashed.FileId = 0x1122334455667788ull;
  EXPECT_TRUE(hashed.IsBasedOn(0x8200u));
  cModuleInfo plain;
  plain.ProductName = u"plain";
  EXPECT_EQ(hashed.Assign(&plain, false, false), kOk);
  EXPECT_EQ(hashed.ProductName.ToStdString(), u"plain");
  EXPECT_EQ(hashed.FileId, 0x1122334455667788ull);
  EXPECT_EQ(hashed.Assign(&plain, true, false), quindle::kErrTypeMismatch);
  cModuleInfoHash other;
  other.FileId = 7;
  other.Organization = u"org";
  // With the same class on both sides strict passes, and the identifier is now replaced together
  // with the description.
  EXPECT_EQ(hashed.Assign(&other, true, false), kOk);
  EXPECT_EQ(hashed.FileId, 7u);
  EXPECT_EQ(hashed.Organization.ToStdString(), u"org");
  cQvAppInfo info;
  EXPECT_EQ(hashed.Assign(&info, false, false), kErrBadType);
}

// The codes start at -1 because 0 is a real trust group code, the one TrustGroupCode gives for
// QNAppTrusted; a zeroed record would look as if it had been put in that group.
TEST_F(AppControlRecordsTest, BrowsedApplicationsStartWithoutTrustCodes) {
  cQvApplications picked;
  EXPECT_EQ(picked.TargetCode, -1);
  cQvAppInfo* info = picked.Applications.Add();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Picked, 0u);
  EXPECT_EQ(info->TrustGroup, -1);
  EXPECT_EQ(info->FirstStartTime, 0u);
  // The item is filled through the pointer Add returned, so these values are set inside the list
  // itself and the copy below must carry them.
  info->FileName = u"a.exe";
  info->Module.FileId = 42;
  const cQvApplications copy(picked);
  ASSERT_EQ(copy.Applications.Count(), 1u);
  EXPECT_EQ(copy.Applications[0].FileName.ToStdString(), u"a.exe");
  EXPECT_EQ(copy.Applications[0].Module.FileId, 42u);
  ExpectRoundTrip(picked);
}

// Both vectors hold items with texts of their own, in the criterion several records deep. The
// buffers are compared as well as the texts, because a copy that shared them would still read the
// same.
TEST_F(AppControlRecordsTest, CategoryRowCopiesBothVectors) {
  cEntAppCustomRuleCategoryGUI row;
  row.Id = u"EAC00600-0000-0000-0000-000000000000";
  cEntAppControlCriterion criterion;
  criterion.FileInfo.Info4.Version5 = u"1.0";
  criterion.FileInfo.Info22 = u"last";
  row.Criteria.AddCopy(criterion);
  for (const char16_t* sid : {u"S-1-1-0", u"S-1-5-32-544"}) {
    cEntAppRulePrincipalGUI principal;
    EXPECT_EQ(principal.Kind, 1u);
    principal.Principal = sid;
    row.Principals.AddCopy(principal);
  }
  const cEntAppCustomRuleCategoryGUI copy(row);
  ASSERT_EQ(copy.Criteria.Count(), 1u);
  ASSERT_EQ(copy.Principals.Count(), 2u);
  EXPECT_EQ(copy.Criteria[0].FileInfo.Info4.Version5.ToStdString(), u"1.0");
  EXPECT_NE(copy.Criteria[0].FileInfo.Info22.buffer, row.Criteria[0].FileInfo.Info22.buffer);
  EXPECT_EQ(copy.Principals[1].Principal.ToStdString(), u"S-1-5-32-544");
  EXPECT_NE(copy.Principals[1].Principal.buffer, row.Principals[1].Principal.buffer);
  ExpectRoundTrip(row);

  cAclAccountEac account;
  account.Account1 = u"user";
  account.Permissions.AddCopy(cAclPermissionEac{});
  // The byte is added to the item already in the list, so the account makes the round trip with a
  // filled vector inside a vector item.
  account.Permissions[0].EacData.CategoryId.AddCopy(0x02);
  ExpectRoundTrip(account);
}

// The object is made from its id alone and must answer to that id, to two more and to those of its
// task and policy bases. The rule's id is the counter-check: a class that said yes to every id
// would fail there.
TEST_F(AppControlRecordsTest, ApplicationControlSettingsAnswerToAllThreeIdsAndTravelWhole) {
  cSerializable* const made = Created(0x863C2A0u);
  ASSERT_NE(made, nullptr);
  for (const tDWORD id : {0x863C2A0u, 0x45FC31D4u, 0x41E66522u, cTaskSettings::kSerId, cPolicySettings::kSerId})
    EXPECT_TRUE(made->IsBasedOn(id)) << std::hex << id;
  EXPECT_FALSE(made->IsBasedOn(cEntAppRule::kSerId));
  // The root made this object, so it is given back to the root and not deleted here. The checks
  // above do not end the test when they fail, so this line is still reached.
  g_QuindleRoot->DestroySerializable(made);

  cEntAppControlSettings settings;
  settings.Enabled = 1;
  settings.AllowMode = 1;
  cEntAppRule rule;
  rule.Status = 1;
  rule.CategoryId = u"EAC00600-0000-0000-0000-000000000000";
  rule.DeniedPrincipals.AddCopy(cWString(u"S-1-1-0"));
  // The three lists get separate copies of one rule, so none of them is empty in the round trip
  // below.
  for (auto* rules : {&settings.rules, &settings.AllowModeRules, &settings.DenyModeRules}) rules->AddCopy(rule);
  settings.CustomCategories.AddCopy(cEntAppCustomCategory{});
  // The policy store marks the rules by the descriptor's name.
  EXPECT_TRUE(settings.Mark("rules"));
  EXPECT_TRUE(settings.IsMandatory("rules"));
  // The mark belongs to one field: marking "rules" leaves the neighbouring list of the same type
  // unmarked.
  EXPECT_FALSE(settings.IsMandatory("AllowModeRules"));
  // Runs after the mark is set, so the settings are copied with a marked field and not only in
  // their fresh state.
  ExpectRoundTrip(settings);
}

}  // namespace
}  // namespace product::test

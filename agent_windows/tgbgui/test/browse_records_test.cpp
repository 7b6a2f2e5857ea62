// The browse records: identity, the typed assignment's rules, the browse request that travels as
// its CObjectInfo part only, copies of principal lists, and the callback's base answers.
#include <tgbgui/browse_records.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using quindle::kOk;

using quindle::kErrBadType;
// The code a strict Assign is expected to give for a source of another class; the non-strict call
// gives kErrBadType for the same source.
constexpr tERROR kErrBadTypeStrict = static_cast<tERROR>(0x800000C0u);

class BrowseRecordsTest : public product::test::SettingsRowsTest {
 protected:
  // The descriptors are registered once the base fixture has set up, and through ASSERT: after a
  // fatal failure in SetUp googletest skips the test body, so no record is tested against a root
  // that lacks its descriptors.
  void SetUp() override {
    SettingsRowsTest::SetUp();
    ASSERT_EQ(product::RegisterDescriptors(*g_QuindleRoot, tgbgui::g_BrowseRecords), kOk);
  }

  static void SetPrincipal(CPrincipalInfo& principal, const char16_t* name, const char16_t* type) {
    EXPECT_EQ(principal.Name.Assign(name, quindle::kCodePageUtf16), kOk);
    EXPECT_EQ(principal.DirectoryType.Assign(type, quindle::kCodePageUtf16), kOk);
  }
  // Every field of the CObjectInfo part set to something other than its default.
  static void Fill(CObjectInfo& info, const char16_t* name) {
    // The values differ from the constructor's, which leaves 63 here and zero in the four numbers
    // below, so a copy that skips one of them can't pass for a good one.
    info.ObjectType = 0x20;
    info.Flags = 0x204;
    info.Value1 = 1;
    info.Value2 = 2;
    info.Value3 = 3;
    EXPECT_EQ(info.Name.Assign(name, quindle::kCodePageUtf16), kOk);
    // The eight texts are separate members, not an array; the table of pointers lets one loop
    // reach them all. A new text member has to be added here and in the list of
    // ObjectInfoConstruction.
    cWString* const texts[] = {&info.Text1, &info.Text2, &info.Text3, &info.Text4,
                               &info.Text5, &info.Text6, &info.Text7, &info.Text8};
    for (cWString* text : texts) EXPECT_EQ(text->Assign(u"further", quindle::kCodePageUtf16), kOk);
    info.LastValue = 9;
  }
};

TEST_F(BrowseRecordsTest, ObjectInfoConstruction) {
  struct Case {
    const char* name;
    tDWORD flags;
    const char16_t* expected;
  };
  // A null name and an empty one both end as an empty Name, and the flags are kept whatever the
  // name is. The name goes in as narrow characters and is read back as UTF-16; 8192 is 0x2000
  // written in decimal.
  for (const Case& c : {Case{nullptr, 0, u""}, Case{nullptr, 0x2000, u""}, Case{"operator", 8192, u"operator"},
                        Case{"", 3, u""}}) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    const CObjectInfo info(c.name, c.flags);
    EXPECT_EQ(info.GetSerId(), 0x3F300u);
    EXPECT_EQ(info.ObjectType, 63u);
    EXPECT_EQ(info.Flags, c.flags);
    // The OR is zero only when all four numbers are zero, so one check covers them.
    EXPECT_EQ(info.Value1 | info.Value2 | info.Value3 | info.LastValue, 0u);
    EXPECT_EQ(info.Name.ToStdString(), c.expected);
    for (const cWString* text : {&info.Text1, &info.Text2, &info.Text3, &info.Text4, &info.Text5, &info.Text6,
                                 &info.Text7, &info.Text8}) {
      EXPECT_TRUE(text->IsEmpty());
    }
    EXPECT_EQ(info.references, 1u);
  }
}

TEST_F(BrowseRecordsTest, Identity) {
  const CObjectInfo object;
  const CPrincipalInfo principal;
  const CPrincipalsInfo principals;
  struct Case {
    // The calls go through the common base, so the answers have to come from the record's own
    // class and not from the pointer's type.
    const cSerializable* record;
    tDWORD serId;
    tDWORD size;
  };
  for (const Case& c : {Case{&object, 0x3F300u, sizeof(CObjectInfo)},
                        Case{&principal, 0x98CE9500u, sizeof(CPrincipalInfo)},
                        Case{&principals, 0x5000u, sizeof(CPrincipalsInfo)}}) {
    // The trace prints the id in decimal: 0x5000 shows as 20480.
    SCOPED_TRACE(c.serId);
    EXPECT_EQ(c.record->GetSerId(), c.serId);
    EXPECT_TRUE(c.record->IsBasedOn(c.serId));
    EXPECT_TRUE(c.record->IsBasedOn(quindle::kAnyClass));
    EXPECT_EQ(c.record->GetSize(), c.size);
    // Each record is asked about all three ids and may say yes to its own alone: the principal,
    // for instance, answers false for 0x3F300 and 0x5000.
    for (const tDWORD other : {0x3F300u, 0x98CE9500u, 0x5000u}) {
      EXPECT_EQ(c.record->IsBasedOn(other), other == c.serId);
    }
  }
  EXPECT_TRUE(principals.Principals.IsEmpty());
}

// A source of another class is refused (0x800000C0 under the first flag) and nothing is copied;
// the second flag only checks.
TEST_F(BrowseRecordsTest, TypedAssignmentRules) {
  CPrincipalInfo principal;
  // The refused source carries a name, so an empty Name in the target afterwards shows that
  // nothing leaked across before the refusal.
  SetPrincipal(principal, u"alice", u"User");
  CObjectInfo filled;
  Fill(filled, u"C:\\app.exe");
  struct Case {
    const cSerializable* from;
    bool strict;
    bool checkOnly;
    tERROR result;
    const char16_t* name;
  };
  // A null source is refused like one of another class. The last two cases differ in checkOnly
  // alone: both answer kOk, but only the second fills the name.
  for (const Case& c : {Case{&principal, false, false, kErrBadType, u""},
                        Case{&principal, true, false, kErrBadTypeStrict, u""},
                        Case{&principal, false, true, kErrBadType, u""},
                        Case{nullptr, false, false, kErrBadType, u""},
                        Case{&filled, true, true, kOk, u""},
                        Case{&filled, true, false, kOk, u"C:\\app.exe"}}) {
    // testing::Message writes a bool as a word, so the strict case with the principal reads
    // "truefalsefalse".
    SCOPED_TRACE(testing::Message() << c.strict << c.checkOnly << (c.from == nullptr));
    // A new target for each case, so that a name can't come from the case before.
    CObjectInfo target;
    EXPECT_EQ(target.Assign(c.from, c.strict, c.checkOnly), c.result);
    EXPECT_EQ(target.Name.ToStdString(), c.name);
  }
}

// Copies take the five leading words, all nine texts and the last word, each text a buffer of its
// own.
TEST_F(BrowseRecordsTest, ObjectInfoCopies) {
  CObjectInfo source;
  Fill(source, u"name");
  // The four ways to copy are the copy constructor, operator=, the typed Assign and CopyTo, which
  // pushes from the source's side. The loop below holds them to the same result.
  CObjectInfo constructed(source);
  CObjectInfo assigned;
  assigned = source;
  CObjectInfo typed;
  EXPECT_EQ(typed.Assign(&source, false, false), kOk);
  CObjectInfo pushed;
  EXPECT_EQ(source.CopyTo(&pushed, true), kOk);
  for (CObjectInfo* copy : {&constructed, &assigned, &typed, &pushed}) {
    EXPECT_TRUE(Equal(*copy, source));
    EXPECT_EQ(copy->ObjectType, 0x20u);
    EXPECT_EQ(copy->Flags, 0x204u);
    EXPECT_EQ(copy->Value3, 3u);
    EXPECT_EQ(copy->LastValue, 9u);
    EXPECT_EQ(copy->Text8.ToStdString(), u"further");
    EXPECT_NE(copy->Name.buffer, source.Name.buffer);
    // Destroying the copy must leave the source's texts alone; a shared buffer would show when the
    // source's name is read after the loop.
    copy->Destroy();
  }
  EXPECT_EQ(source.Name.ToStdString(), u"name");
  ExpectRoundTrip(source);
}

// The request answers as a CObjectInfo and travels as one: assignments in either direction move
// the CObjectInfo part only and leave the request's own fields.
TEST_F(BrowseRecordsTest, BrowseRequestTravelsAsObjectInfo) {
  CObjectInfo edited;
  auto* const item = reinterpret_cast<CItemBase*>(&edited);  // only compared
  // The 0x204 goes into BrowseFlags. The Flags of the CObjectInfo part is another field and stays
  // 0, which is easy to confuse when calling this constructor.
  CBrowseObjectInfo request("BrowseForFile", 0x204, item, &edited);
  EXPECT_EQ(request.GetSerId(), 0x3F300u);
  // The size is that of the CObjectInfo part, not of the whole request, to match the id it answers
  // with.
  EXPECT_EQ(request.GetSize(), sizeof(CObjectInfo));
  EXPECT_TRUE(request.IsBasedOn(0x3F300u));
  EXPECT_EQ(request.ObjectType, 63u);
  EXPECT_EQ(request.Flags, 0u);
  EXPECT_TRUE(request.Name.IsEmpty());
  EXPECT_EQ(request.Item, item);
  EXPECT_EQ(request.BrowseMode, 0u);
  EXPECT_STREQ(request.Section, "BrowseForFile");
  EXPECT_EQ(request.BrowseFlags, 0x204u);
  EXPECT_EQ(request.EditedObject, &edited);
  EXPECT_EQ(request.Callback, nullptr);
  EXPECT_TRUE(request.Values.IsEmpty());
  // One value is added so that the later checks mean something: the assignments must not carry it
  // to another request, and Destroy has to empty the list.
  ASSERT_NE(request.Values.Add(), nullptr);  // freed with the request

  CObjectInfo answer;
  Fill(answer, u"/opt/app");
  // The strict form accepts a plain CObjectInfo here because the request answers with the same id.
  EXPECT_EQ(request.Assign(&answer, true, false), kOk);
  EXPECT_EQ(request.Name.ToStdString(), u"/opt/app");
  EXPECT_EQ(request.Text1.ToStdString(), u"further");
  EXPECT_EQ(request.LastValue, 9u);

  // Without the fourth argument the edited object is null.
  CBrowseObjectInfo other("BrowseForRegistry", 0x1C0, nullptr);
  // Now the source is itself a request with a section, flags, an item and one value. None of these
  // may arrive: Section stays "BrowseForRegistry" and Values stays empty.
  EXPECT_EQ(other.Assign(&request, true, false), kOk);
  EXPECT_EQ(other.Name.ToStdString(), u"/opt/app");
  EXPECT_STREQ(other.Section, "BrowseForRegistry");
  EXPECT_EQ(other.BrowseFlags, 0x1C0u);
  EXPECT_EQ(other.Item, nullptr);
  EXPECT_EQ(other.EditedObject, nullptr);
  EXPECT_TRUE(other.Values.IsEmpty());

  // The way back: what went from answer into the request comes out equal in a plain record, so no
  // field is lost on the round.
  CObjectInfo plain;
  EXPECT_EQ(request.CopyTo(&plain, true), kOk);
  EXPECT_TRUE(Equal(plain, answer));
  // Destroy has to clear both halves, the request's own list and the inherited texts.
  request.Destroy();
  EXPECT_TRUE(request.Values.IsEmpty());
  EXPECT_TRUE(request.Name.IsEmpty());
}

// Each principal is copied into a text of its own; the target's surplus goes.
TEST_F(BrowseRecordsTest, PrincipalListCopies) {
  CPrincipalsInfo source;
  const char16_t* const names[] = {u"alice", u"admins", u"bob"};
  const char16_t* const types[] = {u"User", u"Group", u"User"};
  for (int i = 0; i < 3; ++i) {
    CPrincipalInfo* const added = source.Principals.Add();
    ASSERT_NE(added, nullptr);
    SetPrincipal(*added, names[i], types[i]);
  }
  CPrincipalsInfo longer;
  // Five entries against the source's three: Assign has to drop two and overwrite the rest, where
  // the other targets start empty.
  for (int i = 0; i < 5; ++i) ASSERT_NE(longer.Principals.Add(), nullptr);
  CPrincipalsInfo constructed(source);
  CPrincipalsInfo typed;
  EXPECT_EQ(typed.Assign(&source, true, false), kOk);
  EXPECT_EQ(longer.Assign(&source, true, false), kOk);
  for (CPrincipalsInfo* copy : {&constructed, &typed, &longer}) {
    // The count is asserted before the loop indexes the list, since a shorter copy would be read
    // past its end.
    ASSERT_EQ(copy->Principals.Count(), 3u);
    for (tDWORD i = 0; i < 3; ++i) {
      EXPECT_EQ(copy->Principals[i].Name.ToStdString(), names[i]);
      EXPECT_EQ(copy->Principals[i].DirectoryType.ToStdString(), types[i]);
      EXPECT_NE(copy->Principals[i].Name.buffer, source.Principals[i].Name.buffer);
    }
    EXPECT_TRUE(Equal(*copy, source));
    // Each copy is destroyed while the source is still needed for the next one and for the checks
    // after the loop, so shared texts would be noticed.
    copy->Destroy();
  }
  CPrincipalInfo single(source.Principals[1]);
  EXPECT_EQ(single.Name.ToStdString(), u"admins");
  EXPECT_EQ(single.DirectoryType.ToStdString(), u"Group");
  ExpectRoundTrip(single);
  ExpectRoundTrip(source);
}

// Overrides nothing, so the calls in the test below reach the answers of CBrowseCallBack itself.
class QuietCallBack : public CBrowseCallBack {};

TEST_F(BrowseRecordsTest, CallBackBaseAnswers) {
  QuietCallBack callback;
  CBrowseCallBack& base = callback;
  // A start value that shows whether NextObjectType writes to its argument; the base must answer
  // false and leave the 7.
  tDWORD type = 7;
  CBrowseObjectInfo info(nullptr, 0, nullptr);
  EXPECT_FALSE(base.NextObjectType(&type));
  EXPECT_EQ(type, 7u);
  EXPECT_TRUE(base.CanSelect(&info));
  base.OnAddObject(&info);
  EXPECT_FALSE(base.TransferData(true, &info));
  EXPECT_FALSE(base.TransferData(false, &info));
  EXPECT_TRUE(base.CanClose(&info));
  EXPECT_TRUE(base.Accept(&info));
  // OnAddObject gives no answer to check, so the untouched name stands for it and for both
  // directions of TransferData: the base fills nothing in.
  EXPECT_TRUE(info.Name.IsEmpty());
}

}  // namespace

// The acting principal's record and the invisible-thread payload: identity, the typed assignment's
// rules, copies that share no text, and both through the root.
#include <product/common/principal_records.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

namespace {

using quindle::kOk;

using quindle::kErrBadType;

class PrincipalRecordsTest : public product::test::SettingsRowsTest {
 protected:
  // Uses EXPECT_EQ because an ASSERT needs a function that returns void. A failed text therefore
  // shows up as a failure while the record is still returned.
  static cSecurityPrincipalInfo Principal(const char16_t* domain, const char16_t* account) {
    cSecurityPrincipalInfo info;
    EXPECT_EQ(info.Domain.Assign(domain, quindle::kCodePageUtf16), kOk);
    EXPECT_EQ(info.Account.Assign(account, quindle::kCodePageUtf16), kOk);
    return info;
  }
};

TEST_F(PrincipalRecordsTest, IdentityAndDefaults) {
  const cSecurityPrincipalInfo info;
  // Each class answers to its own id and to kAnyClass, and refuses the id of the other class in
  // this test.
  EXPECT_EQ(info.GetSerId(), 0x22C400u);
  EXPECT_TRUE(info.IsBasedOn(0x22C400u));
  EXPECT_TRUE(info.IsBasedOn(quindle::kAnyClass));
  EXPECT_FALSE(info.IsBasedOn(0x229000u));
  EXPECT_TRUE(info.Domain.IsEmpty());
  EXPECT_TRUE(info.Account.IsEmpty());
  EXPECT_EQ(info.GetSize(), sizeof(cSecurityPrincipalInfo));
  EXPECT_EQ(info.references, 1u);

  const cFSSyncRequest request;
  EXPECT_EQ(request.GetSerId(), 0x229000u);
  EXPECT_TRUE(request.IsBasedOn(0x229000u));
  EXPECT_TRUE(request.IsBasedOn(quindle::kAnyClass));
  EXPECT_FALSE(request.IsBasedOn(0x22C400u));
  // A new request starts with all bits set and not with zero, so clearing the memory is no
  // substitute for constructing it.
  EXPECT_EQ(request.ThreadId, 0xFFFFFFFFu);
  EXPECT_EQ(request.GetSize(), sizeof(cFSSyncRequest));
}

// Each copy has texts of its own: changing or destroying one leaves the other.
TEST_F(PrincipalRecordsTest, PrincipalCopiesShareNoText) {
  // Four ways to copy are tried: the copy constructor, the assignment operator, Assign called on
  // the target and CopyTo called on the source.
  const cSecurityPrincipalInfo source = Principal(u"WORKGROUP", u"operator");
  cSecurityPrincipalInfo constructed(source);
  cSecurityPrincipalInfo assigned;
  assigned = source;
  cSecurityPrincipalInfo typed;
  EXPECT_EQ(typed.Assign(&source, true, false), kOk);
  cSecurityPrincipalInfo pushed;
  EXPECT_EQ(source.CopyTo(&pushed, true), kOk);
  for (cSecurityPrincipalInfo* copy : {&constructed, &assigned, &typed, &pushed}) {
    EXPECT_EQ(copy->Domain.ToStdString(), u"WORKGROUP");
    EXPECT_EQ(copy->Account.ToStdString(), u"operator");
    // Equal text would also pass with a shared buffer, so the addresses are compared as well.
    EXPECT_NE(copy->Domain.buffer, source.Domain.buffer);
    EXPECT_NE(copy->Account.buffer, source.Account.buffer);
    EXPECT_EQ(copy->Account.Assign(u"changed", quindle::kCodePageUtf16), kOk);
    // Ends the copy's use of its texts before the source is read again below. The destructor still
    // runs at the end of the test, so Destroy must leave the object fit for that.
    copy->Destroy();
  }
  EXPECT_EQ(source.Account.ToStdString(), u"operator");
  EXPECT_EQ(source.Domain.ToStdString(), u"WORKGROUP");
}

// Another class is refused (0x800000C0 under the strict flag); check-only answers and copies
// nothing.
TEST_F(PrincipalRecordsTest, TypedAssignmentRules) {
  cFSSyncRequest source;
  source.ThreadId = 42;
  const cSecurityPrincipalInfo other = Principal(u"D", u"A");
  struct Case {
    const cSerializable* from;
    bool strict;
    bool checkOnly;
    tERROR result;
    tDWORD threadId;
  };
  // Each target starts at 7. In the last row alone the class fits and copying is allowed, so there
  // it becomes 42.
  const Case cases[] = {
      {&other, false, false, kErrBadType, 7},  {&other, true, false, quindle::kErrTypeMismatch, 7},
      {&other, false, true, kErrBadType, 7},   {&other, true, true, quindle::kErrTypeMismatch, 7},
      {nullptr, false, false, kErrBadType, 7}, {&source, false, true, kOk, 7},
      {&source, true, true, kOk, 7},           {&source, true, false, kOk, 42},
  };
  for (const Case& c : cases) {
    // Prints the two flags side by side: 10 means strict without check-only.
    SCOPED_TRACE(testing::Message() << c.strict << c.checkOnly);
    cFSSyncRequest target;
    target.ThreadId = 7;
    EXPECT_EQ(target.Assign(c.from, c.strict, c.checkOnly), c.result);
    EXPECT_EQ(target.ThreadId, c.threadId);
  }

  cSecurityPrincipalInfo principal = Principal(u"kept", u"kept");
  // The same rules in the other direction, with a request offered to a principal.
  EXPECT_EQ(principal.Assign(&source, false, false), kErrBadType);
  EXPECT_EQ(principal.Assign(&source, true, false), quindle::kErrTypeMismatch);
  // The class fits, but check-only is set, so the domain stays "kept" and does not become "D".
  EXPECT_EQ(principal.Assign(&other, false, true), kOk);
  EXPECT_EQ(principal.Domain.ToStdString(), u"kept");
  // Pushing into the wrong class gives the same error as pulling from it.
  EXPECT_EQ(source.CopyTo(&principal, false), kErrBadType);
}

TEST_F(PrincipalRecordsTest, BothThroughTheRoot) {
  ExpectRoundTrip(Principal(u"NETBIOS", u"nobody"));
  cFSSyncRequest request;
  // Differs from the starting value of 0xFFFFFFFF, so a number lost on the way cannot pass for one
  // that was kept.
  request.ThreadId = 1234;
  ExpectRoundTrip(request);
}

}  // namespace

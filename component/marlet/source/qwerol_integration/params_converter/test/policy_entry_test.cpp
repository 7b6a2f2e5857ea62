/*
 * Checks how a policy value is wrapped together with its mandatory and locked flags, and how those
 * flags are read back. Each flag spec ties a flag name to a path list: wrapping looks the path up
 * in the lists to set the flags, while reading appends the path to the list of a flag that is
 * true. The specs point at the fixture's own lists, so the effect of a read shows in mandatory_
 * and locked_.
 */
#include "policy_entry.h"

#include "converter_fixture.h"

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <gtest/gtest.h>

#include <mostrel/qnerr.h>
#include <mostrel/qnstd.h>

#include <string>
#include <vector>

namespace params_converter {
namespace {

using uvo::iface_ptr_t;
using uvo::types::u16string_t;

class PolicyEntry : public ::testing::Test {
 protected:
  // The specs keep the addresses of mandatory_ and locked_, so both lists are declared ahead of
  // specs_ and must stay where they are.
  PolicyEntry() : specs_(MakePolicyFlagSpecs(mandatory_, locked_)), entry_(test::NewParams()) {}

  // Reads the flags of entry_ for `path` the way a node looks names up.
  void Read(std::u16string_view path) {
    // The value name is "retries" whatever the path; a missing mandatory flag is reported under
    // it.
    ReadPolicyFlags(specs_, path, u"retries", [this](const char16_t* name, iface_ptr_t<QNPAR::Value>& value) {
      return entry_->GetValueNoThrow(name, value.put());
    });
  }
  PathList mandatory_;
  PathList locked_;
  PolicyFlagSpecs specs_;
  iface_ptr_t<QNPAR::Params> entry_;
};

TEST_F(PolicyEntry, SpecsAreMandatoryThenLocked) {
  ASSERT_EQ(specs_.size(), 2u);
  EXPECT_EQ(specs_[0].kind, kMandatoryFlag);
  EXPECT_EQ(std::u16string_view(specs_[0].flagName), u"QNPRSS_Mnd");
  EXPECT_EQ(specs_[0].paths, &mandatory_);
  // 1 makes an absent flag an error on reading, 0 lets it be absent.
  EXPECT_EQ(specs_[0].required, 1u);
  EXPECT_EQ(specs_[1].kind, kLockedFlag);
  EXPECT_EQ(std::u16string_view(specs_[1].flagName), u"QNPRSS_ValLck");
  EXPECT_EQ(specs_[1].paths, &locked_);
  EXPECT_EQ(specs_[1].required, 0u);
}

TEST_F(PolicyEntry, WrapsValueThenFlagsOfItsPath) {
  locked_.push_back(u16string_t(u"retries"));
  mandatory_.push_back(u16string_t(u"Retries"));  // membership is case-sensitive
  iface_ptr_t<QNPAR::IntValue> three;
  QNPAR::CreateValue(std::int32_t{3}, three.put());

  const iface_ptr_t<QNPAR::ParamsValue> wrapped = WrapPolicyEntry(specs_, u"retries", *three);
  ASSERT_EQ(wrapped->GetType(), QNPAR::Value::PARAMS_T);
  QNPAR::Params* entry = wrapped->GetValue();
  // The value comes first and both flags are written, also the one that is false.
  EXPECT_EQ(test::NamesOf(entry), (std::vector<std::u16string>{u"QNPRSS_Val", u"QNPRSS_Mnd", u"QNPRSS_ValLck"}));
  EXPECT_EQ(test::IntAt(entry, kPolicyValueName), 3);
  EXPECT_FALSE(test::BoolAt(entry, kMandatoryFlagName));
  EXPECT_TRUE(test::BoolAt(entry, kLockedFlagName));
  // The lists are only read.
  EXPECT_EQ(test::Texts(locked_), std::vector<std::u16string>{u"retries"});
}

TEST_F(PolicyEntry, PathsJoinRecordNamesWithDots) {
  // An empty parent adds no dot, so the prefixes grow from "net" to "net.inner".
  const u16string_t net = MakeChildPrefix(u"", u"net");
  const u16string_t inner = MakeChildPrefix(net.view(), u"inner");
  EXPECT_EQ(MakePolicyPath(u"", u"net").view(), u"net");
  EXPECT_EQ(MakePolicyPath(net.view(), u"port").view(), u"net.port");
  EXPECT_EQ(MakePolicyPath(inner.view(), u"port").view(), u"net.inner.port");
  EXPECT_EQ(MakePolicyPath(u"", kRootEntryName).view(), u"[root]");
}

TEST_F(PolicyEntry, TrueFlagsAppendThePathOnEveryRead) {
  test::PutBool(entry_.get(), kMandatoryFlagName, true);
  test::PutBool(entry_.get(), kLockedFlagName, true);
  Read(u"net.port");
  Read(u"net.port");
  EXPECT_EQ(test::Texts(mandatory_), (std::vector<std::u16string>{u"net.port", u"net.port"}));
  EXPECT_EQ(test::Texts(locked_), (std::vector<std::u16string>{u"net.port", u"net.port"}));
}

TEST_F(PolicyEntry, MissingLockedFlagIsAcceptedAndAppendsNothing) {
  test::PutBool(entry_.get(), kMandatoryFlagName, false);
  Read(u"retries");
  EXPECT_TRUE(mandatory_.empty());
  EXPECT_TRUE(locked_.empty());
}

TEST_F(PolicyEntry, MissingMandatoryFlagThrowsNotFoundWithTheValueName) {
  test::PutBool(entry_.get(), kLockedFlagName, true);
  iface_ptr_t<QNERR::Error> caught;
  try {
    Read(u"net.retries");
  } catch (QNERR::Error* error) {
    // The library throws errors by pointer; attach takes the pointer over so that the error is
    // released with `caught`.
    caught.attach(error);
  }
  ASSERT_TRUE(caught);
  EXPECT_STREQ(caught->GetModuleName(), "QNSTD");
  EXPECT_EQ(caught->GetId(), QNSTD::STDE_NOTFOUND);
  EXPECT_EQ(std::u16string_view(caught->GetParam()), u"retries");
  // The mandatory flag is read first and throws, so the true locked flag is not reached.
  EXPECT_TRUE(locked_.empty());
}

TEST_F(PolicyEntry, FlagOfWrongTypeFailsACheckAndKeepsEarlierPaths) {
  test::PutInt(entry_.get(), kMandatoryFlagName, 1);
  EXPECT_THROW(Read(u"retries"), uvo::CheckFailedException);

  // The read now passes the mandatory flag and fails at the locked one. The path appended before
  // the failure is not taken back.
  test::PutBool(entry_.get(), kMandatoryFlagName, true);
  test::PutInt(entry_.get(), kLockedFlagName, 1);
  EXPECT_THROW(Read(u"retries"), uvo::CheckFailedException);
  EXPECT_EQ(test::Texts(mandatory_), std::vector<std::u16string>{u"retries"});
  EXPECT_TRUE(locked_.empty());
}

}  // namespace
}  // namespace params_converter

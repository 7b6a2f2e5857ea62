/*
 * Checks the environment expander through its interface: which names it replaces, which source
 * answers first, what stays as written and what a failure leaves behind. The fixture makes an
 * expander without named values for each test and compares the module's object count before and
 * after, so a leaked reference fails the test. The Expand helper starts with old text in the
 * output, which shows whether the result replaces it. Tests that need named values release the
 * fixture's expander and create another in the same member.
 */
#include <tovrin/environment_expander.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <support/scoped_environment.h>
#include <support/temp_directory.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using uvo::test::ScopedEnvironmentVariable;

class EnvironmentExpanderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = uvo::detail::ModuleLockCount();
    ASSERT_EQ(tovrin::CreateEnvironmentExpander(expander_.put()), uvo::sOk);
    ASSERT_TRUE(expander_);
  }
  void TearDown() override {
    // Released before the count is compared; otherwise the fixture's own expander would look like
    // a leak.
    expander_.reset();
    EXPECT_EQ(uvo::detail::ModuleLockCount(), live_);
  }

  std::u16string Expand(const char16_t* text, uvo::result_t expected) {
    uvo::types::u16string_t out(u"left over");
    EXPECT_EQ(expander_->Expand(text, &out), expected) << std::string(text, text + std::char_traits<char16_t>::length(text));
    return std::u16string(out.view());
  }

  uvo::iface_ptr_t<tovrin::IEnvironmentExpander> expander_;
  std::int32_t live_ = 0;
};

TEST_F(EnvironmentExpanderTest, ReplacesDefinedNamesAndLeavesTheRestAsWritten) {
  ScopedEnvironmentVariable a("TOVRIN_TEST_A", "alpha");
  ScopedEnvironmentVariable empty("TOVRIN_TEST_EMPTY", "");
  // Two UTF-8 bytes in the environment have to come back as the one UTF-16 unit U+00F6.
  ScopedEnvironmentVariable utf8("TOVRIN_TEST_UTF8", "w\xC3\xB6rld");
  ScopedEnvironmentVariable unset("TOVRIN_TEST_UNSET", nullptr);
  struct Case {
    const char16_t* text;
    const char16_t* expanded;
    uvo::result_t result;
  };
  // sFalse says that some '%' stayed as written, even if other names were replaced. In "50% of
  // %TOVRIN_TEST_A" the two signs enclose " of ", which is undefined; the second sign then opens a
  // name that is not closed. "%A=B%" is turned down by Lookup because of its '=', before getenv is
  // asked.
  const Case cases[] = {
      {u"", u"", uvo::sOk},
      {u"plain text", u"plain text", uvo::sOk},
      {u"%TOVRIN_TEST_A%", u"alpha", uvo::sOk},
      {u"x%TOVRIN_TEST_A%y%TOVRIN_TEST_A%%TOVRIN_TEST_A%", u"xalphayalphaalpha", uvo::sOk},
      {u"[%TOVRIN_TEST_EMPTY%]", u"[]", uvo::sOk},
      {u"%TOVRIN_TEST_UTF8%", u"w\u00F6rld", uvo::sOk},
      // Names are case-sensitive here, as the environment is.
      {u"%tovrin_test_a%", u"%tovrin_test_a%", uvo::sFalse},
      {u"%TOVRIN_TEST_UNSET%", u"%TOVRIN_TEST_UNSET%", uvo::sFalse},
      // The closing '%' of an undefined name may open the next one.
      {u"%TOVRIN_TEST_UNSET%TOVRIN_TEST_A%", u"%TOVRIN_TEST_UNSETalpha", uvo::sFalse},
      {u"100%", u"100%", uvo::sFalse},
      {u"%%", u"%%", uvo::sFalse},
      {u"50% of %TOVRIN_TEST_A", u"50% of %TOVRIN_TEST_A", uvo::sFalse},
      {u"%A=B%", u"%A=B%", uvo::sFalse},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text, c.result), c.expanded);
}

TEST_F(EnvironmentExpanderTest, TempComesFromTmpdirOrTheSystemFolder) {
  {
    ScopedEnvironmentVariable tmp("TMPDIR", "/var/tmp/test dir");
    // The text after the name is kept as it is: the backslash does not become a slash.
    EXPECT_EQ(Expand(u"%Temp%\\x", uvo::sOk), u"/var/tmp/test dir\\x");
    EXPECT_EQ(Expand(u"%TEMP%", uvo::sOk), u"/var/tmp/test dir");
    EXPECT_EQ(Expand(u"%tEmP%", uvo::sOk), u"/var/tmp/test dir");
  }
  {
    ScopedEnvironmentVariable tmp("TMPDIR", nullptr);
    // A variable named Temp does not shadow the folder.
    ScopedEnvironmentVariable temp("Temp", "/elsewhere");
    EXPECT_EQ(Expand(u"%Temp%", uvo::sOk), u"/tmp/");
  }
  {
    ScopedEnvironmentVariable tmp("TMPDIR", "");
    EXPECT_EQ(Expand(u"%temp%", uvo::sOk), u"/tmp/");
  }
}

// Named values come first, in any letter case; then the data folder, the temporary folder and the
// environment; a name none of them knows stays with the answer 1.
TEST_F(EnvironmentExpanderTest, NamedValuesWinThenTheDataFolder) {
  uvo::test::TempDirectory data;
  // Names a subfolder that nothing in this test creates, so its existence at the end is the
  // expander's doing.
  ScopedEnvironmentVariable folder("UVO_HOST_DATA_DIR", (data.Path() + "/host data").c_str());
  // The environment says "7" and the named value "1", so the result shows which source answered.
  ScopedEnvironmentVariable mode("CRLVerifyMode", "7");
  ScopedEnvironmentVariable tmp("TMPDIR", "/var/tmp");
  const std::u16string dataFolder = std::filesystem::path(data.Path() + "/host data").u16string();
  // An empty value still counts as defined: %EMPTY% becomes nothing with sOk and does not fall
  // through to the environment.
  const tovrin::NamedValue values[] = {{u"CRLVerifyMode", u"1"}, {u"temp", u"C:\\Temp"}, {u"Empty", u""}};
  expander_.reset();
  ASSERT_EQ(tovrin::CreateEnvironmentExpander(expander_.put(), values), uvo::sOk);
  struct Case {
    const char16_t* text;
    std::u16string expanded;
    uvo::result_t result;
  };
  const Case cases[] = {
      {u"%CRLVerifyMode%", u"1", uvo::sOk},
      {u"%crlverifymode%", u"1", uvo::sOk},
      {u"%TEMP%\\x", u"C:\\Temp\\x", uvo::sOk},
      {u"[%EMPTY%]", u"[]", uvo::sOk},
      {u"%DATA%\\settings", dataFolder + u"\\settings", uvo::sOk},
      {u"%Data%", dataFolder, uvo::sOk},
      {u"%NoSuchName%/%Data%", u"%NoSuchName%/" + dataFolder, uvo::sFalse},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text, c.result), c.expanded);
  // The data folder is made when it is asked for.
  EXPECT_TRUE(std::filesystem::is_directory(data.Path() + "/host data"));

  // A named value wins over the data folder as well.
  const tovrin::NamedValue dataValue[] = {{u"data", u"/elsewhere"}};
  // The next expander takes over the same member, so TearDown's count covers this one too.
  expander_.reset();
  ASSERT_EQ(tovrin::CreateEnvironmentExpander(expander_.put(), dataValue), uvo::sOk);
  EXPECT_EQ(Expand(u"%Data%/x", uvo::sOk), u"/elsewhere/x");
}

TEST_F(EnvironmentExpanderTest, DataFolderFailureIsAnswered) {
  // A relative folder is refused. Expand must pass that failure on, not answer sFalse with the
  // name left in the text.
  ScopedEnvironmentVariable folder("UVO_HOST_DATA_DIR", "relative/folder");
  uvo::types::u16string_t out(u"kept");
  EXPECT_TRUE(UVO_FAILED(expander_->Expand(u"%Data%", &out)));
  EXPECT_EQ(out.view(), u"kept");
}

TEST_F(EnvironmentExpanderTest, RefusesNullArguments) {
  uvo::types::u16string_t out(u"kept");
  EXPECT_EQ(expander_->Expand(nullptr, &out), uvo::eInvalidArgument);
  EXPECT_EQ(out.view(), u"kept");
  EXPECT_EQ(expander_->Expand(u"x", nullptr), uvo::eInvalidArgument);
  // Refused before an object is made, so TearDown's count still comes out even.
  EXPECT_EQ(tovrin::CreateEnvironmentExpander(nullptr), uvo::eInvalidArgument);
}

TEST_F(EnvironmentExpanderTest, AnswersItsInterfaces) {
  // The pointers from both casts are temporaries, released at the end of their statements and so
  // before TearDown counts.
  EXPECT_TRUE(uvo::query_interface_cast<uvo::IPathVariableExpander>(expander_.get()));
  EXPECT_TRUE(uvo::query_interface_cast<uvo::IObject>(expander_.get()));
}

}  // namespace

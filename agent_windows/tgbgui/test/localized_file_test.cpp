/*
 * Checks how a localized file is found under a base folder from the product's language name in the
 * registry, with a caller's fallback language. The fixture writes that name into a scoped registry
 * store and puts small files into language folders of a temporary directory; the lookup then
 * answers true with the full path, or false with an empty path. A test has to write the name
 * before it looks up, because a missing value makes the lookup throw.
 */
#include <tgbgui/localized_file.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using uvo::types::u16string_t;

constexpr char16_t kEnvironmentKey[] = u"Software\\PlovexLab\\protected\\DRUMO5_2\\environment";

// A fresh registry and a base folder with help files for some languages.
class LocalizedFileTest : public ::testing::Test {
 protected:
  // The product's localization name, written where the product writes it (32-bit view).
  void SetProductLocalization(const std::u16string& name, REGSAM view = KEY_WOW64_32KEY) {
    HKEY key = nullptr;
    // ASSERT_EQ leaves this helper, not the calling test, so after a failure here the test goes on
    // without the name.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and counts the terminator: u"de-DE" is stored as (5 + 1) * 2 = 12
    // bytes, an empty name as 2.
    ASSERT_EQ(RegSetValueExW(key, u"Localization", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                             static_cast<DWORD>((name.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void AddFile(const std::string& language, const std::string& name) {
    // An ofstream creates no folders, so the language folder has to exist first.
    std::filesystem::create_directories(temp_.File(language));
    std::ofstream(temp_.File(language + "/" + name)) << "x";
  }
  u16string_t Base() const { return u16string_t(temp_.WideFile("").c_str()); }
  std::u16string Expected(const std::string& relative) const { return temp_.WideFile(relative); }
  static std::u16string Std(const u16string_t& text) { return std::u16string(text.view()); }

  uvo::test::TempDirectory temp_;
  pal::test::ScopedRegistryStore store_;
};

TEST_F(LocalizedFileTest, RegionalNamesFallBackToThePlainLanguage) {
  SetProductLocalization(u"de-DE");
  EXPECT_EQ(Std(tgbgui::GetProductLocalization()), u"de-DE");
  // The old text shows that a failed search empties the output and does not leave it as it was.
  u16string_t out(u"old");
  EXPECT_FALSE(tgbgui::FindLocalizedFile(Base(), u16string_t(u"en"), u16string_t(u"help.chm"), out));
  EXPECT_TRUE(out.empty());

  AddFile("de", "help.chm");
  EXPECT_TRUE(tgbgui::FindLocalizedFile(Base(), u16string_t(u"en"), u16string_t(u"help.chm"), out));
  EXPECT_EQ(Std(out), Expected("de\\help.chm"));
  // With both folders present the full name wins over the shorter "de".
  AddFile("de-DE", "help.chm");
  EXPECT_TRUE(tgbgui::FindLocalizedFile(Base(), u16string_t(u"en"), u16string_t(u"help.chm"), out));
  EXPECT_EQ(Std(out), Expected("de-DE\\help.chm"));
  // A rooted name gets no second separator.
  EXPECT_TRUE(tgbgui::FindLocalizedFile(Base(), u16string_t(u"en"), u16string_t(u"\\help.chm"), out));
  EXPECT_EQ(Std(out), Expected("de-DE\\help.chm"));
}

TEST_F(LocalizedFileTest, NamesThatAreNotOneLanguageFolder) {
  // The folder x really holds the file, so the refusals below come from the names and not from a
  // missing file. "-x" also shows that a usable name without a file does not lead to the fallback,
  // since en has the file too.
  AddFile("x", "help.chm");
  AddFile("en", "help.chm");
  // Shared by the cases on purpose: a path found by one case must be gone after the next one that
  // finds nothing.
  u16string_t out;
  struct Case {
    std::u16string product;
    std::u16string fallback;
    bool found;
    std::string path;
  };
  const Case cases[] = {
      {u"", u"en", true, "en\\help.chm"},      // empty: the fallback
      {u"-x", u"en", false, ""},               // '-' first: no shorter name
      {u"..", u"en", true, "en\\help.chm"},    // a bad read name counts as empty
      {u"x\\..\\en", u"", false, ""},          // ... and without a fallback nothing is tried
      {u"", u"../x", false, ""},               // a bad fallback answers false
      {u"", u"", false, ""},
  };
  for (const Case& c : cases) {
    SetProductLocalization(c.product);
    EXPECT_EQ(tgbgui::FindLocalizedFile(Base(), u16string_t(c.fallback.c_str()), u16string_t(u"help.chm"), out),
              c.found)
        << std::string(c.product.begin(), c.product.end());
    EXPECT_EQ(Std(out), c.found ? Expected(c.path) : std::u16string());
  }
}

TEST_F(LocalizedFileTest, TheNameIsReadFromThe32BitViewOnly) {
  SetProductLocalization(u"en", KEY_WOW64_64KEY);
  EXPECT_THROW(tgbgui::GetProductLocalization(), uvo::CheckResultFailedException);
  u16string_t out;
  // The valid fallback does not help here: it replaces an empty or bad name, not a value that
  // cannot be read, and the exception passes through the search.
  EXPECT_THROW(tgbgui::FindLocalizedFile(Base(), u16string_t(u"en"), u16string_t(u"a"), out),
               uvo::CheckResultFailedException);
}

}  // namespace

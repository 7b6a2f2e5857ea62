// The settings key text from the registry, and the token finder with the split over it.
#include <product/common/settings_key_text.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using product::kDefaultSettingsKeyText;

// Both fixture tests write the setting through the ordinary registry calls. gtest builds a new
// fixture, and so a new store_, for each test, which is why both can begin by expecting that no
// setting exists.
class SettingsKeyTextTest : public ::testing::Test {
 protected:
  void SetValue(DWORD type, const void* bytes, DWORD size) {
    HKEY key = nullptr;
    // RegCreateKeyExW opens the key if it is already there, so repeated calls in one test
    // overwrite the same value. On failure ASSERT_EQ leaves only this helper, before the null key
    // is used; the calling test goes on.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, product::kSettingsKeyPath, 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // EXPECT_EQ, not ASSERT_EQ: a refused write must still reach RegCloseKey below.
    EXPECT_EQ(RegSetValueExW(key, product::kSettingsKeyTextValue, 0, type, static_cast<const BYTE*>(bytes), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void SetText(std::u16string_view text) {
    // The view need not end in a terminator, but the stored text must; the copy supplies one.
    const std::u16string stored(text);
    // The size is in bytes and counts the terminator: 38 characters give (38 + 1) * 2 = 78, and an
    // empty text is stored as 2 bytes, not 0.
    SetValue(REG_SZ, stored.c_str(), static_cast<DWORD>((stored.size() + 1) * sizeof(char16_t)));
  }

  pal::test::ScopedRegistryStore store_;
};

TEST_F(SettingsKeyTextTest, TheProcessKeyIsTheDefaultsThirtyEightBytes) {
  // The first read of the process: this store has no setting.
  const char* const begin = product::SettingsKeyTextBegin();
  const char* const end = product::SettingsKeyTextEnd();
  ASSERT_NE(begin, nullptr);
  EXPECT_EQ(end - begin, 38);
  EXPECT_EQ(std::string(begin, end), kDefaultSettingsKeyText);
  EXPECT_EQ(*end, '\0') << "the terminator lies past the range";

  SetText(u"{00000000-0000-0000-0000-000000000000}");
  // The same address, not only the same text: a range handed out earlier stays usable after the
  // setting changes.
  EXPECT_EQ(product::SettingsKeyTextBegin(), begin) << "read once per process";
  EXPECT_EQ(std::string(begin, product::SettingsKeyTextEnd()), kDefaultSettingsKeyText);
}

TEST_F(SettingsKeyTextTest, TheSettingReplacesTheDefaultUnlessMissingOrEmpty) {
  EXPECT_EQ(product::ReadSettingsKeyText(), kDefaultSettingsKeyText) << "no key";
  SetText(u"");
  EXPECT_EQ(product::ReadSettingsKeyText(), kDefaultSettingsKeyText) << "empty";
  SetText(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  EXPECT_EQ(product::ReadSettingsKeyText(), "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  // Nine UTF-16 units become ten UTF-8 bytes, as U+00FC takes two.
  SetText(u"schl\u00fcssel");
  EXPECT_EQ(product::ReadSettingsKeyText(), "schl\xc3\xbc" "ssel") << "in UTF-8";
  const DWORD number = 7;
  SetValue(REG_DWORD, &number, sizeof number);
  EXPECT_EQ(product::ReadSettingsKeyText(), kDefaultSettingsKeyText) << "not a text";
}

TEST(TokenFinder, FindsTheNextSeparatorRun) {
  struct Case {
    std::string_view text;
    bool compress;
    std::size_t begin;  // npos: none
    std::size_t end;
  };
  constexpr auto npos = std::string_view::npos;
  const Case cases[] = {
      {"abc", false, npos, npos}, {"", true, npos, npos},   {"a,b", false, 1, 2},  {"a,;,b", false, 1, 2},
      {"a,;,b", true, 1, 4},      {";;a", true, 0, 2},      {"a ;", true, 1, 3},   {"a.b", true, npos, npos},
  };
  const product::TokenFinder finders[] = {{",; ", false}, {",; ", true}};
  for (const Case& c : cases) {
    const product::TokenFinder& finder = finders[c.compress ? 1 : 0];
    const char* const first = c.text.data();
    const char* const last = first + c.text.size();
    // With "a,;,b" the plain finder stops after one separator, 1 to 2, while the compressing one
    // takes the whole run, 1 to 4.
    const auto [begin, end] = finder(first, last);
    // Not found is both ends at last. A run that closes the text, as in "a ;" with 1 to 3, also
    // ends at last but begins before it, so callers must test begin.
    if (c.begin == npos) {
      EXPECT_EQ(begin, last) << c.text;
      EXPECT_EQ(end, last) << c.text;
    } else {
      EXPECT_EQ(static_cast<std::size_t>(begin - first), c.begin) << c.text;
      EXPECT_EQ(static_cast<std::size_t>(end - first), c.end) << c.text;
    }
  }
}

TEST(TokenFinder, SplitKeepsEmptyPiecesOnlyWhereTheFinderLeavesThem) {
  struct Case {
    std::string_view text;
    bool compress;
    std::vector<std::string_view> pieces;
  };
  // Compressing joins neighbouring separators but does not trim: ",a" still has an empty piece in
  // front and "a;" one behind. An empty text gives one empty piece, not none.
  const Case cases[] = {
      {"a,,b", true, {"a", "b"}},          {"a,,b", false, {"a", "", "b"}}, {",a", true, {"", "a"}},
      {"a;", true, {"a", ""}},             {"", true, {""}},                {"one", false, {"one"}},
      {"x, y ;z", true, {"x", "y", "z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(product::SplitText(c.text, product::TokenFinder(",; ", c.compress)), c.pieces)
        << c.text << " compress " << c.compress;
  }
}

}  // namespace

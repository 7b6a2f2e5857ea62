/*
 * Checks the rules behind scan objects without opening a dialog: which paths and masks are
 * accepted, how shell types map to scan types, and how a browse answer becomes a stored object.
 * The plain path and type functions run from tables of cases. The conversion tests need the
 * settings catalogue and a test environment variable, which their fixture sets up and removes.
 * There a browse answer passes through type mapping, variable expansion and the path check before
 * it fills the target. The last tests drive the list object directly, through its browse callback
 * and its add method.
 */
#include <ui_common/scan_objects.h>
#include <ui_common/scan_objects_list.h>

#include <pal/environment.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace product::ui;

// Cuts each UTF-16 unit down to one char, which is right only for ASCII text. It is used for
// failure messages and never for a comparison.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

TEST(ScanPathChecks, DriveNetworkAndLongPaths) {
  struct Case {
    std::u16string_view path;
    bool valid;
  };
  // Both separators and a bare "C:" pass. A colon is accepted only after the single drive letter,
  // so "C:\a:b" and "CC:\x" fail. The "\\?\" prefix still needs a drive behind it and does not
  // lift the ban on characters such as "<".
  const Case cases[] = {
      {u"C:\\Temp", true},         {u"c:/temp/*.tmp", true},   {u"C:", true},
      {u"C:\\", true},             {u"\\\\server\\share", true}, {u"\\\\?\\C:\\x", true},
      {u"Temp\\x", false},         {u"C:\\a:b", false},         {u"C:\\a|b", false},
      {u"\\\\server\\a|b", false}, {u"\\\\?\\C:\\a<b", false},  {u"\\\\?\\Temp", false},
      {u"", false},                {u"CC:\\x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidScanPath(c.path), c.valid) << Narrow(c.path);
}

TEST(ScanPathChecks, EnvironmentPaths) {
  struct Case {
    std::u16string_view path;
    bool valid;
  };
  // The path must start with one variable whose name is neither empty nor contains "=". A second
  // variable right behind it is refused, and so is a plain drive path, which the other check
  // accepts.
  const Case cases[] = {
      {u"%ProgramFiles%\\App", true}, {u"%ProgramFiles%\\a:b", false}, {u"%A%%B%", false},
      {u"%A=B%\\x", false},           {u"%%\\x", false},               {u"C:\\x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidEnvScanPath(c.path), c.valid) << Narrow(c.path);
}

TEST(ScanPathChecks, MaskComponentsFromTheEnd) {
  struct Case {
    std::u16string_view path;
    std::u16string_view mask;
    bool match;
  };
  // "**" stands for any number of components, even none, so "c:\b.txt" matches "c:\**\*.txt". For
  // "c:\a\b\c\d.txt" the last "**" takes "c", "b" matches itself and the first "**" takes "a";
  // with "x" in place of "b" nothing fits. "?" needs exactly one character, so it does not match
  // "xy".
  const Case cases[] = {
      {u"C:\\a\\b\\c.txt", u"?:\\**", true},
      {u"c:\\A\\b.TXT", u"C:\\a\\*.txt", true},
      {u"c:/a/b.txt", u"c:\\a\\b.txt", true},
      {u"c:\\a\\b.txt", u"c:\\**\\*.txt", true},
      {u"c:\\b.txt", u"c:\\**\\*.txt", true},
      {u"c:\\a\\b\\c\\d.txt", u"c:\\**\\b\\**\\d.txt", true},
      {u"c:\\a\\x\\c\\d.txt", u"c:\\**\\b\\**\\d.txt", false},
      // One '*' never crosses a separator.
      {u"c:\\a\\b.txt", u"c:\\*.txt", false},
      {u"c:\\a\\b.txt", u"**\\", true},
      {u"x", u"?", true},
      {u"xy", u"?", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchPathMask(c.path, c.mask), c.match) << Narrow(c.path) << " ~ " << Narrow(c.mask);
  }
}

TEST(ScanObjectTypes, ShellTypesMapBothWays) {
  const struct {
    tDWORD shell;
    tDWORD scan;
  } pairs[] = {{8, 0}, {1, 1}, {2, 2}, {4, 3}, {0x40, 12}, {0x4000, 18}};
  for (const auto& p : pairs) {
    // 99 is the fallback for shell types without a scan type of their own and must not come back
    // for these pairs.
    EXPECT_EQ(ScanTypeFromShellType(p.shell, 99), p.scan);
    tDWORD shell = 0;
    // 7 is a marker: for the fixed pairs the function must leave the custom type untouched.
    tDWORD custom = 7;
    ShellTypeFromScanType(p.scan, shell, custom);
    EXPECT_EQ(shell, p.shell);
    EXPECT_EQ(custom, 7u);
  }
  // Shell type 0x20 has no fixed partner, so the caller's 21 is taken over. The way back gives
  // 0x20 and hands 21 out as the custom type.
  EXPECT_EQ(ScanTypeFromShellType(0x20, 21), 21u);
  tDWORD shell = 0;
  tDWORD custom = 0;
  ShellTypeFromScanType(21, shell, custom);
  EXPECT_EQ(shell, 0x20u);
  EXPECT_EQ(custom, 21u);
}

TEST(ScanObjectTypes, CategoriesFromZeroThenEnd) {
  std::vector<tDWORD> seen;
  // The category is both input and output: 0 asks for the first one, each call moves it to the
  // next, and after 10 the call returns false and ends the loop.
  tDWORD category = 0;
  while (NextScanObjectCategory(category)) seen.push_back(category);
  EXPECT_EQ(seen, (std::vector<tDWORD>{6, 4, 17, 11, 14, 8, 9, 10}));
}

class ScanObjectConversion : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    SetEnvironmentVariableW(u"UI_COMMON_SCAN_DIR", u"C:\\Data");
  }
  void TearDown() override {
    // A null value removes the variable, so it does not leak into later tests of the same process.
    SetEnvironmentVariableW(u"UI_COMMON_SCAN_DIR", nullptr);
    SettingsCatalogueFixture::TearDown();
  }
};

TEST_F(ScanObjectConversion, ExpansionKeepsUnknownVariables) {
  struct Case {
    const char16_t* text;
    const char16_t* expanded;
    tERROR result;
  };
  // The result is 0 only when everything was expanded. With one unknown variable it is 1, yet the
  // known one is still replaced: "%NO_SUCH_VAR%%UI_COMMON_SCAN_DIR%" becomes
  // "%NO_SUCH_VAR%C:\Data".
  const Case cases[] = {
      {u"%UI_COMMON_SCAN_DIR%\\x", u"C:\\Data\\x", 0},
      {u"%NO_SUCH_VAR%\\x", u"%NO_SUCH_VAR%\\x", 1},
      {u"%", u"%", 1},
      {u"%NO_SUCH_VAR%%UI_COMMON_SCAN_DIR%", u"%NO_SUCH_VAR%C:\\Data", 1},
  };
  for (const Case& c : cases) {
    cWString text(c.text);
    EXPECT_EQ(ExpandPathVariables(text), c.result) << Narrow(c.text);
    EXPECT_EQ(text.ToStdString(), std::u16string(c.expanded));
  }
}

TEST_F(ScanObjectConversion, PathChecksByTypeAndEnvironmentFlag) {
  struct Case {
    tDWORD shellType;
    tDWORD environment;
    const char16_t* path;
    tDWORD scanType;
    const char* warning;
    const char16_t* storedPath;
  };
  // Without the flag the variables are expanded before the drive check, so
  // "%UI_COMMON_SCAN_DIR%\x" is stored as "C:\Data\x". With it, a path that contains a variable is
  // checked by the environment rules and stored unexpanded.
  const Case cases[] = {
      {2, 0, u"C:\\Temp", 2, nullptr, u"C:\\Temp"},
      {2, 0, u"Temp\\x", 2, kInvalidPathWarning, u"Temp\\x"},
      {2, 0, u"%UI_COMMON_SCAN_DIR%\\x", 2, nullptr, u"C:\\Data\\x"},
      // An unknown variable stays and the drive check refuses it.
      {1, 0, u"%NO_SUCH_VAR%\\x", 1, kInvalidPathWarning, u"%NO_SUCH_VAR%\\x"},
      {0x40, 1, u"%ProgramFiles%\\App", 12, nullptr, u"%ProgramFiles%\\App"},
      {1, 1, u"%A%%B%", 1, kInvalidEnvPathWarning, u"%A%%B%"},
      // With the flag set a path without a variable takes the drive check.
      {1, 1, u"C:\\a|b", 1, kInvalidPathWarning, u"C:\\a|b"},
      // The special type takes anything and is never checked.
      {0x4000, 0, u"not a path|%X%", 18, nullptr, u"not a path|%X%"},
      {8, 0, u"anything", 0, nullptr, u"anything"},
      {4, 0, u"anything", 3, nullptr, u"anything"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    CBrowseObjectInfo info("BrowseForScanObject", 0, nullptr);
    info.ObjectType = c.shellType;
    info.Value2 = c.environment;
    info.Text1 = c.path;
    info.Name = u"name";
    product::ui::cScanViewObject target;
    // Preset to 1 so that the 0 expected below must have been written by the conversion.
    target.Option3 = 1;
    const char* warning = BrowseObjectToScanObject(info, target);
    // Compared as strings because equal warnings need not share an address; a null warning counts
    // as empty text.
    EXPECT_EQ(warning == nullptr ? std::string() : std::string(warning),
              c.warning == nullptr ? std::string() : std::string(c.warning));
    EXPECT_EQ(target.Type, c.scanType);
    // The target is filled in even when a warning comes back, so a caller must look at the warning
    // before using it.
    EXPECT_EQ(target.Path.ToStdString(), std::u16string(c.storedPath));
    EXPECT_EQ(target.Option2, 1u);
    EXPECT_EQ(target.Option3, 0u);
    EXPECT_EQ(target.Option5, c.environment);
    // The display name is taken over only for the special type; for the others the path alone
    // describes the object.
    EXPECT_EQ(target.Name.ToStdString(), c.shellType == 0x4000 ? u"name" : u"");
  }
}

TEST_F(ScanObjectConversion, EditedObjectKeepsItsFirstFlag) {
  cScanObject edited(2);
  // The edited object reaches the conversion through the info's constructor, and its 0 must show
  // up in the target.
  edited.Option1 = 0;
  CBrowseObjectInfo info("BrowseForScanObject", 0, nullptr, &edited);
  info.ObjectType = 2;
  info.Text1 = u"C:\\x";
  product::ui::cScanViewObject target;
  EXPECT_EQ(BrowseObjectToScanObject(info, target), nullptr);
  EXPECT_EQ(target.Option1, 0u);
}

TEST_F(ScanObjectConversion, ViewObjectAssignment) {
  product::ui::cScanViewObject source;
  source.Path = u"C:\\a";
  source.Extra = 5;
  product::ui::cScanViewObject whole;
  EXPECT_EQ(whole.Assign(&source, false, false), quindle::kOk);
  EXPECT_EQ(whole.Extra, 5u);
  EXPECT_EQ(whole.Path.ToStdString(), u"C:\\a");

  cScanObject plain(3, u"C:\\b");
  product::ui::cScanViewObject part;
  part.Extra = 9;
  // With the second argument true a plain object is refused as a source for a view object.
  EXPECT_EQ(part.Assign(&plain, true, false), static_cast<tERROR>(0x800000C0u));
  // With the third argument true the call reports success but copies nothing, so Type is still 0
  // afterwards.
  EXPECT_EQ(part.Assign(&plain, false, true), quindle::kOk);
  EXPECT_EQ(part.Type, 0u);
  EXPECT_EQ(part.Assign(&plain, false, false), quindle::kOk);
  EXPECT_EQ(part.Type, 3u);
  // A plain source has no such field to give, so the target's own 9 survives the copy.
  EXPECT_EQ(part.Extra, 9u);
  EXPECT_TRUE(source.IsBasedOn(0xF1100));
  EXPECT_TRUE(source.IsBasedOn(0x132D00));
}

TEST_F(ScanObjectConversion, SameEntryIgnoresCaseAndSeparator) {
  // Letter case and the kind of separator do not count, but the type does, and a path that merely
  // begins the same is a different entry.
  EXPECT_TRUE(IsSameScanObject(cScanObject(2, u"C:\\Temp\\x"), cScanObject(2, u"c:/temp/X")));
  EXPECT_FALSE(IsSameScanObject(cScanObject(2, u"C:\\Temp"), cScanObject(1, u"C:\\Temp")));
  EXPECT_FALSE(IsSameScanObject(cScanObject(2, u"C:\\Temp"), cScanObject(2, u"C:\\Temp2")));
}

TEST_F(ScanObjectConversion, ListOptionsAndBrowseAnswers) {
  struct Case {
    const char* sinkType;
    bool allDrives;
    bool flag20;
    bool flag4000;
    tDWORD options;
  };
  // The second switch alone gives 2, all three give 7 and none gives 0, so the other two together
  // add 5.
  const Case cases[] = {
      {"vector.ScanObject", false, true, false, 2},
      {"vector.ScanObject.alldrives", true, true, true, 7},
      {"vector.ScanObject.OAS", false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sinkType);
    CScanObjectsList list(c.allDrives, c.flag20, c.flag4000);
    EXPECT_EQ(list.Options(), c.options);
    // Called through the callback base, as a browse dialog would do it.
    CBrowseCallBack& callback = list;
    tDWORD category = 10;
    EXPECT_FALSE(callback.NextObjectType(&category));
    category = 0;
    EXPECT_TRUE(callback.NextObjectType(&category));
    EXPECT_EQ(category, 6u);
    CBrowseObjectInfo info("BrowseForScanObject", 0, nullptr);
    // 0x8002 is type 2 with bit 0x8000 added, and that bit alone makes the object unselectable.
    info.ObjectType = 0x8002;
    EXPECT_FALSE(callback.CanSelect(&info));
    info.ObjectType = 2;
    EXPECT_TRUE(callback.CanSelect(&info));
  }
}

TEST_F(ScanObjectConversion, DirectAddAppendsWholeCopies) {
  CScanObjectsList list(false, true, false);
  product::ui::cScanViewObject viewed;
  viewed.Type = 2;
  viewed.Path = u"C:\\a";
  viewed.Extra = 4;
  cScanObject plain(1, u"C:\\b");
  // The conditional yields a reference to the base type for either object, so AddObject must work
  // out the real class itself. The Extra of 4 in the first row shows that nothing was cut off.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.AddObject(i == 1 ? plain : viewed, 0, 0, true), 0);
  ASSERT_EQ(list.GetEntries().Count(), 3u);
  EXPECT_EQ(list.GetEntries()[0].Extra, 4u);
  EXPECT_EQ(list.GetEntries()[1].Type, 1u);
  // A plain object gets 0 here, as it brings no value of its own.
  EXPECT_EQ(list.GetEntries()[1].Extra, 0u);
  EXPECT_EQ(list.GetEntries()[2].Path.ToStdString(), u"C:\\a");

  CBrowseObjectInfo info("BrowseForScanObject", 0, nullptr);
  info.ObjectType = 2;
  info.Text1 = u"Temp\\x";
  product::ui::cScanViewObject target;
  // A path without a drive is refused; the same info with a drive path then succeeds, so one
  // failure does not spoil the target for the next try.
  EXPECT_FALSE(list.Obj2Data(info, target));
  info.Text1 = u"C:\\Temp";
  EXPECT_TRUE(list.Obj2Data(info, target));
}

}  // namespace

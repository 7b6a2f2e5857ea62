// The installation package's "Installer.ini" and "Install.cfg" over the console's package object.

#include <plugin/installpackagehelper.h>

#include "install_package.h"
#include "profile_adm_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace plugin::test {
namespace {

using namespace std::string_literals;

// The literal is broken before "fung" because the "f" would otherwise be taken as another digit of
// the \xBC escape. The flags are hexadecimal without a prefix.
constexpr char kFullIni[] =
    "[Settings]\r\nWorkstationComponentFlags=075ff7bf\r\nServerComponentFlags=075c8007\r\n"
    "Location=C:\\Programme\\Pr\xC3\xBC" "fung\r\nCfgFile=C:\\kit\\install.cfg\r\nRemoveIncompApp=1\r\n";

// Gives each test a package of its own. The fixture keeps one reference from Create to TearDown
// and drops it before the base fixture is taken down, so helpers and records local to a test are
// already gone by then.
class InstallPackageTest : public ProfileAdmTest {
 protected:
  void SetUp() override {
    ProfileAdmTest::SetUp();
    package_ = console::InstallPackage::Create();
  }
  void TearDown() override {
    package_->Release();
    ProfileAdmTest::TearDown();
  }

  // A plain copy of the five settings, so that one comparison covers them all.
  struct Record {
    tDWORD workstation;
    tDWORD server;
    std::u16string cfg;
    std::u16string location;
    tDWORD remove;
    bool operator==(const Record&) const = default;
  };
  static Record Fields(const cGuiInstallPackage& record) {
    return {record.WorkstationComponentFlags, record.ServerComponentFlags, record.CfgFile.Text(),
            record.Location.Text(), record.RemoveIncompApp};
  }
  // The constructor takes only the two flag values; the rest is assigned afterwards.
  static cGuiInstallPackage Make(const Record& fields) {
    cGuiInstallPackage record(fields.workstation, fields.server);
    record.CfgFile = fields.cfg.c_str();
    record.Location = fields.location.c_str();
    record.RemoveIncompApp = fields.remove;
    return record;
  }
  // Gives no value for a file the package lacks and an empty string for one that is there but
  // empty. Several checks depend on that difference.
  std::optional<std::string> File(const char16_t* name) const { return package_->GetFile(name); }

  console::InstallPackage* package_ = nullptr;
};

TEST_F(InstallPackageTest, LoadReadsTheSettingsKeys) {
  struct Case {
    const char* what;
    std::optional<std::string> ini;
    Record expected;
  };
  // A missing file and an empty one differ: without a file the flags take their defaults, while a
  // file without keys leaves them 0. RemoveIncompApp stays 1 unless its key is present, and then
  // any text but "1" makes it 0. Values are cut at the NUL first and stripped of trailing blanks
  // after that, so "C:\kit", a blank, a tab, a NUL and "tail" give "C:\kit".
  const Case cases[] = {
      {"no file: the default record", std::nullopt, {0x075FF7BF, 0x075C8007, u"", u"", 1}},
      {"every key", kFullIni, {0x075FF7BF, 0x075C8007, u"C:\\kit\\install.cfg", u"C:\\Programme\\Pr\u00FCfung", 1}},
      {"a missing key stays reset", "[Settings]\nWorkstationComponentFlags=0000000a\n", {10, 0, u"", u"", 1}},
      {"only \"1\" removes", "[Settings]\nRemoveIncompApp=true\n", {0, 0, u"", u"", 0}},
      {"\"01\" is not \"1\"", "[Settings]\nRemoveIncompApp=01\n", {0, 0, u"", u"", 0}},
      {"bad numbers are 0", "[Settings]\nServerComponentFlags=zz\nRemoveIncompApp=0\n", {0, 0, u"", u"", 0}},
      {"other sections are not read", "[Other]\nLocation=D:\\x\n[Settings]\nCfgFile=a\n", {0, 0, u"a", u"", 1}},
      {"an empty file", "", {0, 0, u"", u"", 1}},
      {"a NUL ends a value, blanks before it dropped",
       "[Settings]\r\nLocation=t \0\r\nCfgFile=C:\\kit \t\0tail\r\nRemoveIncompApp=1\0x\r\n"s,
       {0, 0, u"C:\\kit", u"t", 1}},
      {"a value that is only a NUL", "[Settings]\nLocation= \0 x\n"s, {0, 0, u"", u"", 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console::InstallPackage* const package = console::InstallPackage::Create();
    if (c.ini) package->PutFile(kInstallerIniFile, *c.ini);
    // The helper takes a reference of its own, which is why the test can release the package
    // straight away and still load through it.
    CInstallPackageHelper helper(package);
    package->Release();
    // The record starts with other values, so each case also proves that loading resets what the
    // file does not set.
    cGuiInstallPackage record(1, 2);
    record.Location = u"left over";
    EXPECT_TRUE(helper.LoadFromPackage(record));
    EXPECT_EQ(Fields(record), c.expected);
  }
}

TEST_F(InstallPackageTest, LoadFailuresOfThePackage) {
  cGuiInstallPackage record(1, 2);
  // No package: a trace, and the record reset.
  CInstallPackageHelper none;
  EXPECT_FALSE(none.LoadFromPackage(record));
  EXPECT_EQ(Fields(record), (Record{0, 0, u"", u"", 1}));
  EXPECT_TRUE(Traced("ADM\t[CInstallPackageHelper::LoadFromPackage]. Install package interface isn't available."));

  // The console's other "missing" code is a missing file too; any other error goes to the caller.
  CInstallPackageHelper helper(package_);
  // With this code the read counts as "no file", so the load succeeds with the default flags.
  package_->SetMissingFileCode(1125);
  EXPECT_TRUE(helper.LoadFromPackage(record));
  EXPECT_EQ(record.WorkstationComponentFlags, kDefaultWorkstationComponents);
  package_->PutFile(kInstallerIniFile, kFullIni);
  package_->FailReadOnce(kInstallerIniFile, 1183);
  // Stays 0 if nothing is thrown, and the check at the end then fails.
  std::int32_t thrown = 0;
  try {
    helper.LoadFromPackage(record);
  } catch (QNERR::Error* error) {
    thrown = error->GetId();
    // The error arrives as a pointer, and whoever catches it has to release it.
    error->Release();
  }
  EXPECT_EQ(thrown, 1183);
}

TEST_F(InstallPackageTest, SaveWritesTheIniTextAndReadsBack) {
  const Record fields{0x075FF7BF, 0x0000000A, u"", u"C:\\Programme\\Pr\u00FCfung", 0};
  CInstallPackageHelper helper(package_);
  ASSERT_TRUE(helper.SaveToPackage(Make(fields)));
  // Flags are written as eight lower-case digits, 0x0000000A as "0000000a", and text as UTF-8. An
  // empty value still gets its key, as "CfgFile=" shows.
  EXPECT_EQ(File(kInstallerIniFile),
            "[Settings]\r\nWorkstationComponentFlags=075ff7bf\r\nServerComponentFlags=0000000a\r\n"
            "Location=C:\\Programme\\Pr\xC3\xBC" "fung\r\nCfgFile=\r\nRemoveIncompApp=0\r\n");
  // No configuration file named: "Install.cfg" is written empty.
  EXPECT_EQ(File(kInstallCfgFile), "");
  cGuiInstallPackage back;
  EXPECT_TRUE(helper.LoadFromPackage(back));
  EXPECT_EQ(Fields(back), fields);
}

// What a load gives, a save keeps: a value cut at a NUL behind a blank loads and saves as the same
// text.
TEST_F(InstallPackageTest, AValueCutAtANulSurvivesSaveAndLoad) {
  // The key is in lower case here and is found all the same. The s suffix keeps the NUL in the
  // string.
  package_->PutFile(kInstallerIniFile, "[Settings]\r\nlocation=t \0\r\n"s);
  CInstallPackageHelper helper(package_);
  cGuiInstallPackage loaded;
  ASSERT_TRUE(helper.LoadFromPackage(loaded));
  EXPECT_EQ(std::u16string(loaded.Location.Text()), u"t");
  ASSERT_TRUE(helper.SaveToPackage(loaded));
  cGuiInstallPackage back;
  ASSERT_TRUE(helper.LoadFromPackage(back));
  EXPECT_EQ(Fields(back), Fields(loaded));
}

TEST_F(InstallPackageTest, ConfigurationFileOnlyWhenTheConsoleChoseIt) {
  uvo::test::TempDirectory folder;
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before a save reads it.
  std::ofstream(folder.File("settings.cfg"), std::ios::binary) << std::string("cfg\0bytes", 9);
  struct Case {
    const char* what;
    std::string file;
    bool chosen;
    bool saved;
    std::string cfg;
  };
  // A path that was not chosen in the console leaves the package's copy alone, and the save still
  // succeeds. A chosen path that cannot be read also keeps the copy but fails the save. This
  // differs from an empty path, which writes "Install.cfg" empty.
  const Case cases[] = {
      {"a chosen file is uploaded", "settings.cfg", true, true, std::string("cfg\0bytes", 9)},
      {"an unreadable one keeps the package's copy", "missing.cfg", true, false, "old"},
      {"a path from the package is never opened", "settings.cfg", false, true, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the old copy back for each case, since the package is shared by all three.
    package_->PutFile(kInstallCfgFile, "old");
    CInstallPackageHelper helper(package_);
    helper.SetConfigurationFileChosen(c.chosen);
    const std::u16string path = folder.WideFile(c.file);
    EXPECT_EQ(helper.SaveToPackage(Make({1, 2, path, u"", 1})), c.saved);
    EXPECT_EQ(File(kInstallCfgFile), c.cfg);
    EXPECT_TRUE(File(kInstallerIniFile).has_value());
  }
}

TEST_F(InstallPackageTest, SaveFailures) {
  // A line break would add keys: nothing is written.
  for (const Record& fields : {Record{1, 2, u"", u"C:\\x\r\nRemoveIncompApp=0", 1}, Record{1, 2, u"a\tb", u"", 1}}) {
    CInstallPackageHelper helper(package_);
    helper.SetConfigurationFileChosen(true);
    EXPECT_FALSE(helper.SaveToPackage(Make(fields)));
  }
  // The values are checked before the package is touched, so not even one of the two files is
  // written. A line break in Location would otherwise add a second RemoveIncompApp line; the tab
  // in CfgFile is refused as well.
  EXPECT_TRUE(package_->Calls().empty());

  // No package.
  CInstallPackageHelper none;
  EXPECT_FALSE(none.SaveToPackage(Make({1, 2, u"", u"", 1})));
  EXPECT_TRUE(Traced("ADM\t[CInstallPackageHelper::SaveToPackag]. Install package interface isn't available."));

  // A failed commit or "Installer.ini" write fails the save; "Install.cfg" is still written.
  CInstallPackageHelper helper(package_);
  QuindleTestHooks()->FailOperation("IniCommit", static_cast<tERROR>(0x8000004Bu));
  EXPECT_FALSE(helper.SaveToPackage(Make({1, 2, u"", u"", 1})));
  EXPECT_TRUE(Traced("ADM\t[CInstallPackageHelper::SaveToPackage]. Failed to commit temporary file."));
  package_->FailWriteOnce(kInstallerIniFile, 1183);
  // The old content makes the next check meaningful: an empty file afterwards can only come from
  // this save.
  package_->PutFile(kInstallCfgFile, "old");
  EXPECT_FALSE(helper.SaveToPackage(Make({1, 2, u"", u"", 1})));
  EXPECT_EQ(File(kInstallCfgFile), "");
  EXPECT_TRUE(Traced("Failed to write install.ini data into install package file."));
  // An "Install.cfg" that cannot be written fails the save too: the package keeps its old one.
  package_->PutFile(kInstallCfgFile, "old");
  package_->FailWriteOnce(kInstallCfgFile, 1183);
  EXPECT_FALSE(helper.SaveToPackage(Make({1, 2, u"", u"", 1})));
  EXPECT_EQ(File(kInstallCfgFile), "old");
  EXPECT_TRUE(Traced("Failed to write install.cfg data into install package file."));
}

// The console's set answering "PACKAGE_SETTINGS".
class PackageSet final : public QNPlugin::IQNInterfaceSet {
 public:
  // Takes no reference. The fixture's own reference keeps the package alive while the set is in
  // use.
  explicit PackageSet(QNPlugin::IInstallPackage* package) : package_(package) {}
  // Returns 1 and stores the package when the name matches; for another name it returns 0 and
  // leaves the output untouched.
  std::int32_t GetInterface(const char16_t* name, void* out) override {
    // Counted before the name is looked at, so requests for other interfaces would show up too.
    ++asked;
    if (std::u16string(name) != u"PACKAGE_SETTINGS") return 0;
    // This reference belongs to the receiver, which has to release it.
    package_->AddRef();
    *static_cast<QNPlugin::IInstallPackage**>(out) = package_;
    return 1;
  }
  int asked = 0;

 private:
  QNPlugin::IInstallPackage* package_;
};

TEST_F(InstallPackageTest, AttachAsksTheSourceOnce) {
  PackageSet source(package_);
  CInstallPackageHelper helper;
  // A null source leaves the helper without a package and does not block a later Attach.
  helper.Attach(nullptr);
  EXPECT_EQ(helper.Package(), nullptr);
  helper.Attach(&source);
  // The helper already has its package, so the source is not asked again and the count stays at 1.
  helper.Attach(&source);
  EXPECT_EQ(helper.Package(), package_);
  EXPECT_EQ(source.asked, 1);
}

}  // namespace
}  // namespace plugin::test

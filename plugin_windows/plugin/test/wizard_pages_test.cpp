// The wizards' pages over a policy tree and the thread's GUI root: the page class of a page-table
// entry, the product location check, the password step with its hashing, the import of a
// configuration file, a step checked once until the next change, and the last page storing.
#include "wizard_pages.h"

#include <plugin/console_entries.h>
#include <plugin/default_policy.h>

#include <product/common/general_settings.h>
#include <product/common/profile_records.h>
#include <product/common/task_type_settings.h>

#include <selvane/password_hash.h>

#include <quindle/file_storage.h>
#include <quindle/registry.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <support/temp_directory.h>

#include "admin_dialogs_fixture.h"

#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using quindle::kOk;
using Lines = std::vector<std::string>;

// Hashes as "<password>@<salt>"; answers `code` instead when it is set.
class FakeHashProvider final : public product::encryption::IPasswordHashProvider {
 public:
  // The counts are constants because the fixture holds the provider as a member; releasing a
  // reference must not delete it.
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  uvo::result_t QueryInterface(uvo::iid_t, void** out) override {
    *out = nullptr;
    return static_cast<uvo::result_t>(0x80000001u);
  }
  uvo::result_t GetPasswordHash(const uvo::types::u16string_t& password, const uvo::types::u16string_t& salt,
                                uvo::types::u16string_t& hash) override {
    // A negative code returns before the output is touched, so a failing call leaves the caller's
    // hash text as it was.
    if (code < 0) return code;
    // The text is appended, not assigned, so the expected "secret@" plus salt also relies on the
    // caller passing an empty string.
    hash += password;
    hash += u"@";
    hash += salt;
    return 0;
  }
  uvo::result_t code = 0;
};

// Wraps a page class so that it works on the test's tree. OnLoadSettings puts that tree into
// m_pProfile and reports success without calling the base class, and PageItem exposes the
// protected root item so a test can look up controls. The tree is borrowed and must outlive the
// page.
template <class Page>
class TestPage : public Page {
 public:
  explicit TestPage(CProfileAdm* tree) : tree_(tree) {}
  bool OnLoadSettings(const char*, QNPlugin::IQNInterfaceSet*) override {
    this->m_pProfile = tree_;
    return true;
  }
  CItemBase* PageItem() const { return this->m_pItem; }

 private:
  CProfileAdm* tree_;
};

// Builds what the wizard pages need: a "Product" tree with protection settings and two child
// profiles, a registered hash provider and a dialog description for the password page. Tests read
// the outcome from the tree through Protection() and from the recorded message boxes through
// Shown().
class WizardPagesTest : public plugin::test::AdminDialogsTest {
 protected:
  void SetUp() override {
    plugin::test::AdminDialogsTest::SetUp();
    // The provider has to be in the locator before a password step hashes; its code member then
    // lets a test choose between success and failure.
    locator_.Set(product::encryption::IPasswordHashProvider::Iid, &provider_);
    tree_ = NewStore(u"Product");
    ASSERT_EQ(tree_->Config.Settings.Create(cBLSettings::kSerId), kOk);
    AddStore(*tree_, u"Firewall", u"fw");
    AddStore(*tree_, u"Scan", u"ods");
    // The "policypasswd" group is the control that AStepLeftTwiceIsCheckedOnce finds by name and
    // whose sink is the password step.
    ASSERT_TRUE(ornwick::test::AddSection(root_item_, "WizardPagesQW",
                                          "dialog WizardPagesQW_Password\n"
                                          "  group policypasswd\n"));
  }
  // Pages hold a pointer to the tree, so they are released before it is freed. The provider leaves
  // the locator while it is still alive, since it is a member of this fixture.
  void TearDown() override {
    for (CPageBase* page : pages_) page->Release();
    Free(tree_);
    locator_.Remove(product::encryption::IPasswordHashProvider::Iid);
    plugin::test::AdminDialogsTest::TearDown();
  }

  // Needs the settings object that SetUp creates; the cast is unchecked. It returns a reference
  // into the tree, so writes through it change the tree directly.
  cPasswordProtectionSettings& Protection() {
    return static_cast<cBLSettings*>(tree_->Config.Settings.Get())->PasswordProtection;
  }
  // Sets a known starting state. The hash "old-hash" has no "@", so it cannot be mistaken for a
  // result of FakeHashProvider.
  void ProtectWith(const char16_t* salt) {
    Protection().Enabled = 1;
    Protection().AllOperations = 1;
    Protection().UserName = u"admin";
    Protection().Salt = salt;
    Protection().PasswordHash = u"old-hash";
  }
  static Lines Shown() {
    Lines shown;
    for (const auto& call : ornwick::test::MessageBoxCalls()) shown.push_back(call.textId);
    return shown;
  }
  // Creates a page at a zero-based position among count pages; with the defaults it is the only
  // page and therefore also the last. The page goes into pages_ at once, so TearDown releases it
  // even when CreatePage fails.
  TestPage<CWizardPage>* NewWizardPage(const char* pageName, std::int32_t index = 0, std::int32_t count = 1) {
    auto* const page = new TestPage<CWizardPage>(tree_);
    pages_.push_back(page);
    page->SetPagePosition(index, count);
    EXPECT_TRUE(page->CreatePage(0, 1, "Product", pageName, nullptr, window_->handle()));
    return page;
  }

  FakeHashProvider provider_;
  CProfileAdm* tree_ = nullptr;
  std::vector<CPageBase*> pages_;
};

TEST_F(WizardPagesTest, PageClassOfAnEntry) {
  // The class depends on all three values together. For example, "ods" with page type 1 gives the
  // wizard page but with page type 0 the task page, and "Product" with page type 1 gives the
  // wizard page for configuration type 0 but the task page for 13.
  const struct {
    std::int32_t cfgType;
    std::int32_t pageType;
    const char* taskType;
    const std::type_info* page;
  } kCases[] = {
      {0, 0, "RNHConnection", &typeid(plugin::ConsoleObject<QuorPolicySettingsPage>)},
      {13, 0, "RNHConnectionQUOR", &typeid(plugin::ConsoleObject<QuorPolicySettingsPage>)},
      {1, 0, "RNHConnectionEncryption", &typeid(plugin::ConsoleObject<EncryptionPolicySettingsPage>)},
      {0, 0, "Firewall", &typeid(plugin::ConsoleObject<CPolicySettingsPage>)},
      {2, 0, "InstallPackage_WZ", &typeid(plugin::ConsoleObject<CInstallPrepareDlg>)},
      {0, 1, "InstallPrepare", &typeid(plugin::ConsoleObject<CInstallPrepareDlg>)},
      {0, 1, "Product", &typeid(plugin::ConsoleObject<CWizardPage>)},
      {1, 1, "fw", &typeid(plugin::ConsoleObject<CWizardPage>)},
      {2, 1, "ods", &typeid(plugin::ConsoleObject<CWizardPage>)},
      {2, 1, "updater", &typeid(plugin::ConsoleObject<CTaskSettingsPage>)},
      {2, 0, "ods", &typeid(plugin::ConsoleObject<CTaskSettingsPage>)},
      {13, 1, "Product", &typeid(plugin::ConsoleObject<CTaskSettingsPage>)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.taskType) + " " + std::to_string(c.cfgType) + "/" + std::to_string(c.pageType));
    CPageBase* const page = plugin::CreateSettingsPage(c.cfgType, c.pageType, c.taskType);
    ASSERT_NE(page, nullptr);
    // Comparing typeid of the dereferenced pointer asks for the exact dynamic type, so a class
    // derived from the expected one would fail, which a dynamic_cast would let through.
    EXPECT_EQ(typeid(*page), *c.page);
    page->Release();
  }
  EXPECT_EQ(plugin::CreateSettingsPage(0, 0, ""), nullptr);
  EXPECT_EQ(plugin::CreateSettingsPage(0, 0, nullptr), nullptr);
}

TEST_F(WizardPagesTest, ProductLocation) {
  // The forbidden character is the last of 10,004, so the whole text must be examined before the
  // path can be accepted, and a refusal must leave even a long text intact.
  const std::u16string longRefused = u"D:\\" + std::u16string(10'000, u'a') + u"|";
  // The trailing backslash is removed even when the path is then refused: "D:\" becomes "D:" and
  // fails, while "\" becomes empty and passes as an empty location does. A colon is accepted only
  // after the drive letter, so "D:\a:b" fails, and "1:\kit" fails because a digit is no drive
  // letter.
  const struct {
    std::u16string path;
    bool accepted;
    std::u16string after;
  } kCases[] = {
      {u"D:\\Kit\\", true, u"D:\\Kit"},
      {u"D:\\", false, u"D:"},
      {u"d:\\kit", true, u"d:\\kit"},
      {u"D:\\a|b", false, u"D:\\a|b"},
      {u"D:\\a:b", false, u"D:\\a:b"},
      {u"1:\\kit", false, u"1:\\kit"},
      {u"", true, u""},
      {u"\\", true, u""},
      {longRefused, false, longRefused},
  };
  for (const auto& c : kCases) {
    // Only the first 20 characters go into the trace, which keeps the 10,004-character case
    // readable.
    SCOPED_TRACE(std::string(c.path.begin(), c.path.begin() + std::min<std::size_t>(c.path.size(), 20)));
    cWString path(c.path.c_str());
    EXPECT_EQ(NormalizeProductLocation(path), c.accepted);
    EXPECT_EQ(path.ToStdString(), c.after);
  }
}

TEST_F(WizardPagesTest, InstallPrepareRefusesABadLocationWithItsMessage) {
  CInstallPrepareDlg page;
  page.Package().Location = u"D:\\";
  EXPECT_FALSE(page.OnApply());
  EXPECT_EQ(Shown(), Lines{"InvalidProductLocationPath"});
  EXPECT_EQ(ornwick::test::MessageBoxCalls()[0].iconFlags, 0x40u);
  EXPECT_EQ(ornwick::test::MessageBoxCalls()[0].argument, 0u) << "no caption";
}

TEST_F(WizardPagesTest, PasswordStep) {
  ProtectWith(u"SALT-1");
  CPasswdProtectionPage step(tree_);
  step.OnInited();
  EXPECT_EQ(step.Record().UserName.ToStdString(), u"admin");
  EXPECT_EQ(step.Record().Password.ToStdString(), u"SALT-1") << "an unchanged password is the salt";
  EXPECT_EQ(step.Record().Confirmation.ToStdString(), u"SALT-1");

  // Only the user name changes here. The password field still equals the salt, which marks it as
  // untouched, so the step stores the name and leaves salt and hash alone.
  step.Record().UserName = u"root";
  EXPECT_TRUE(step.CheckAndStore());
  EXPECT_EQ(Protection().Salt.ToStdString(), u"SALT-1") << "not hashed again";
  EXPECT_EQ(Protection().PasswordHash.ToStdString(), u"old-hash");
  EXPECT_EQ(Protection().UserName.ToStdString(), u"root");

  // Now the field differs from the salt, so the step makes a new salt and hashes with it. Because
  // the fake hash spells out its inputs, the check below shows that the stored salt is the one
  // that was hashed.
  step.Record().Password = u"secret";
  step.Record().Confirmation = u"secret";
  EXPECT_TRUE(step.CheckAndStore());
  const std::u16string salt = Protection().Salt.ToStdString();
  EXPECT_EQ(salt.size(), 36u);
  EXPECT_NE(salt, u"SALT-1");
  EXPECT_EQ(Protection().PasswordHash.ToStdString(), u"secret@" + salt);

  // A failing hash is thrown; the protection keeps its hash and salt.
  provider_.code = static_cast<uvo::result_t>(0x8000020Au);
  step.Record().Password = u"other";
  step.Record().Confirmation = u"other";
  EXPECT_THROW(step.CheckAndStore(), uvo::Exception);
  EXPECT_EQ(Protection().Salt.ToStdString(), salt);
  EXPECT_EQ(Protection().PasswordHash.ToStdString(), u"secret@" + salt);
}

TEST_F(WizardPagesTest, PasswordStepRefusals) {
  // Each row breaks one rule. In the first, password and confirmation are both empty and so agree,
  // which leaves the missing password as the only reason for refusal.
  const struct {
    const char* name;
    const char16_t* user;
    const char16_t* password;
    const char16_t* confirmation;
    const char* refusal;
  } kCases[] = {
      {"no password", u"admin", u"", u"", "ErrNoPasswordEntered"},
      {"confirmation differs", u"admin", u"one", u"two", "ErrDifferPswrds"},
      {"no user", u"", u"one", u"one", "ErrEmptyLogin"},
  };
  ProtectWith(u"SALT-1");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ornwick::test::ClearMessageBoxCalls();
    // OnInited is not called, so the record holds just what the row puts in and nothing loaded
    // from the tree.
    CPasswdProtectionPage step(tree_);
    step.Record().UserName = c.user;
    step.Record().Password = c.password;
    step.Record().Confirmation = c.confirmation;
    EXPECT_FALSE(step.CheckAndStore());
    EXPECT_EQ(Shown(), Lines{c.refusal});
    EXPECT_EQ(Protection().Salt.ToStdString(), u"SALT-1");
  }
  // Without protection the step passes whatever was typed.
  Protection().Enabled = 0;
  ornwick::test::ClearMessageBoxCalls();
  CPasswdProtectionPage step(tree_);
  EXPECT_TRUE(step.CheckAndStore());
  EXPECT_EQ(Shown(), Lines{});
}

TEST_F(WizardPagesTest, AStepLeftTwiceIsCheckedOnce) {
  ProtectWith(u"SALT-1");
  auto* const page = NewWizardPage("Password");
  CItemBase* const item = FindChildItem(page->PageItem(), "policypasswd");
  ASSERT_NE(item, nullptr);
  // The step is not created by the test: it is the sink attached to the control while the page was
  // being created, so this also checks that the page made the right kind.
  auto* const step = dynamic_cast<CPasswdProtectionPage*>(item->m_pSink);
  ASSERT_NE(step, nullptr) << "the page's sub-sink creator";
  step->Record().Password = u"secret";
  step->Record().Confirmation = u"secret";
  // Leaving the page runs the step's check and store, so the changed salt is the visible sign that
  // hashing took place.
  EXPECT_TRUE(page->CanLeave());
  const std::u16string salt = Protection().Salt.ToStdString();
  EXPECT_NE(salt, u"SALT-1");
  // Hashing again would give another salt.
  EXPECT_TRUE(page->CanLeave());
  EXPECT_EQ(Protection().Salt.ToStdString(), salt);
  // A change asks for the check again.
  page->OnItemChanged(item);
  EXPECT_FALSE(page->IsValidated());
  EXPECT_TRUE(page->CanLeave());
  EXPECT_NE(Protection().Salt.ToStdString(), salt);
  // A refused step stays unvalidated.
  page->OnItemChanged(item);
  // The password is still "secret", so the confirmation alone causes the refusal.
  step->Record().Confirmation = u"typo";
  EXPECT_FALSE(page->CanLeave());
  EXPECT_FALSE(page->IsValidated());
}

TEST_F(WizardPagesTest, OnlyTheLastPageStores) {
  // With three pages, indexes 0 and 1 apply without storing and without a message; index 2 is the
  // last and tries the store.
  for (std::int32_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    ornwick::test::ClearMessageBoxCalls();
    auto* const page = NewWizardPage("Password", index, 3);
    const bool applied = page->OnApply();
    if (index < 2) {
      EXPECT_TRUE(applied);
      EXPECT_EQ(Shown(), Lines{});
    } else {
      // The tree is bound to no console: the store is tried and reports its failure.
      EXPECT_FALSE(applied);
      EXPECT_EQ(Shown(), Lines{"SettingsOperationError"});
    }
  }
}

// ---- the configuration import ---------------------------------------------------------------------

class ImportTest : public WizardPagesTest {
 protected:
  // A configuration file: the version text (type 10 unless given) and the stored profile record.
  tERROR WriteConfiguration(const std::u16string& path, const char* version, const cSerializable* record,
                            tDWORD type = quindle::kRegistryTextValue) {
    const hOBJECT storage = plugin::MakeFileStorage(g_QuindleRoot);
    return plugin::WithStorage(storage, [&](IQuindleSystem& system) {
      // The read-only property and the file name are set before CreateObjectDone, which completes
      // the object with them.
      tERROR result = system.SetPropertyDword(quindle::kPropRegistryReadOnly, 0);
      if (result >= 0) result = cWString(path.c_str()).CopyTo(storage, quindle::kPropStorageFileName);
      if (result >= 0) result = system.CreateObjectDone();
      auto& keys = *reinterpret_cast<IQuindleRegistry*>(storage);
      tDWORD key = 0;
      if (result >= 0) result = keys.OpenKey(&key, quindle::kRegistryRootKey, "Product\\settings", 1);
      if (result >= 0 && version != nullptr) {
        // The size counts the terminating NUL, so "5.2" is written as four bytes. With another
        // type the same bytes are stored, and only the type differs from a valid file.
        result = keys.SetValue(key, "SettingsVersion", type, version, static_cast<tDWORD>(std::strlen(version) + 1));
      }
      if (result >= 0 && record != nullptr) {
        result = g_QuindleRoot->StoreSerializable(record, quindle::kAnyClass, storage, "Product\\settings");
      }
      keys.CloseKey(key);
      return result;
    });
  }
  // "Product" with a flagged child that switches the firewall off and an unflagged one that would
  // switch the scan off.
  cProfileEx* Record(const char16_t* name = u"Product") {
    cSerializable* made = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(kProfileExSerId, &made), kOk);
    auto* const record = static_cast<cProfileEx*>(made);
    record->Name = name;
    EXPECT_EQ(record->Config.Settings.Create(cBLSettings::kSerId), kOk);
    static_cast<cBLSettings*>(record->Config.Settings.Get())->PasswordProtection.Enabled = 1;
    static_cast<cBLSettings*>(record->Config.Settings.Get())->PasswordProtection.UserName = u"intruder";
    AddChild(*record, u"Firewall", 8);
    AddChild(*record, u"Scan", 0);
    records_.push_back(record);
    return record;
  }
  // Returns void because the ASSERT macros need that. A failed assertion leaves only this helper,
  // and the caller goes on.
  static void AddChild(cProfileEx& record, const char16_t* name, tDWORD flags) {
    cProfileExCell* const cell = record.Children.Profiles.Add();
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->Create(kProfileExSerId), kOk);
    auto* const child = static_cast<cProfileEx*>(cell->Get());
    child->Name = name;
    // The flags decide whether the import applies the child: 8 is applied, 0 is not. Both children
    // carry Enabled 0 against the tree's 1, so an applied child shows as a change.
    child->Flags = flags;
    child->Config.Enabled = 0;
  }
  // The records are freed before the base teardown, while the framework they were created from is
  // still set up.
  void TearDown() override {
    for (cSerializable* record : records_) Free(record);
    WizardPagesTest::TearDown();
  }

  uvo::test::TempDirectory dir_;
  std::vector<cSerializable*> records_;
};

TEST_F(ImportTest, AppliesTheFlaggedProfilesAndKeepsThePasswordProtection) {
  ProtectWith(u"SALT-1");
  const std::u16string path = dir_.WideFile("policy.cfg");
  ASSERT_EQ(WriteConfiguration(path, "5.2", Record()), kOk);
  ASSERT_EQ(ImportConfigurationFile(cWString(path.c_str()), *tree_), kOk);
  // Both children start enabled in the tree and are disabled in the file, so the two results
  // differ only through the flag.
  EXPECT_EQ(tree_->FindChild(u"Firewall")->Config.Enabled, 0u);
  EXPECT_EQ(tree_->FindChild(u"Scan")->Config.Enabled, 1u) << "an unflagged child is not applied";
  // The imported settings replace the product's, but not who may change them: without a loaded
  // product the protection is the default one.
  EXPECT_EQ(Protection().Enabled, 0u);
  EXPECT_TRUE(Protection().UserName.IsEmpty());
}

TEST_F(ImportTest, RefusedFiles) {
  // The version is compared as a whole text: "5.2.0" is refused although it begins with the
  // accepted "5.2". A stored value of another type is refused as a wrong version, while a missing
  // value gives its own error code.
  const struct {
    const char* name;
    const char* version;
    tDWORD type;
    const char16_t* root;
    tERROR result;
  } kCases[] = {
      {"older version", "5.1", quindle::kRegistryTextValue, u"Product", kErrWrongSettingsVersion},
      {"version prefix", "5.2.0", quindle::kRegistryTextValue, u"Product", kErrWrongSettingsVersion},
      {"version not a text", "5.2", 4, u"Product", kErrWrongSettingsVersion},
      {"other root profile", "5.2", quindle::kRegistryTextValue, u"Firewall", kErrNotSupported},
      {"no version", nullptr, 0, u"Product", static_cast<tERROR>(0x800000C5u)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = dir_.WideFile("refused.cfg");
    // All rows use the same file name, so the old file is removed first. Otherwise a version
    // written by an earlier row could still be there in the "no version" case.
    std::remove(dir_.File("refused.cfg").c_str());
    ASSERT_EQ(WriteConfiguration(path, c.version, Record(c.root), c.type), kOk);
    EXPECT_EQ(ImportConfigurationFile(cWString(path.c_str()), *tree_), c.result);
    // The record would switch the firewall off, so a value of 1 shows that the refusal came before
    // any change to the tree.
    EXPECT_EQ(tree_->FindChild(u"Firewall")->Config.Enabled, 1u) << "nothing applied";
  }
  // For a file that does not exist only a negative result is required, not a particular code.
  EXPECT_LT(ImportConfigurationFile(cWString(dir_.WideFile("missing.cfg").c_str()), *tree_), 0);
}

TEST_F(ImportTest, TheImportPageShowsAFailure) {
  CImportCfgPage page(tree_);
  // An empty path is not an error: the page has nothing to import and lets the user go on.
  EXPECT_TRUE(page.Import()) << "no file chosen";
  const std::u16string path = dir_.WideFile("old.cfg");
  ASSERT_EQ(WriteConfiguration(path, "5.1", Record()), kOk);
  page.Path() = path.c_str();
  EXPECT_FALSE(page.Import());
  const auto calls = ornwick::test::MessageBoxCalls();
  ASSERT_EQ(calls.size(), 1u);
  const auto& shown = calls[0];
  EXPECT_EQ(shown.textId, "");
  // The argument is recorded as an integer that carries the caption's address, so it is cast back
  // to compare the text; the message itself has no text identifier.
  EXPECT_STREQ(reinterpret_cast<const char*>(shown.argument), "ErrWrongCfgFile.caption");
  EXPECT_EQ(shown.iconFlags, 0x10u);
}

}  // namespace

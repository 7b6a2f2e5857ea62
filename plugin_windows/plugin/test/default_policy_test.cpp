// Lock masks taken over between settings trees, and settings objects stored in and loaded from
// files of the runtime's file storage.
#include <plugin/default_policy.h>

#include <product/common/scan_settings.h>
#include <product/common/task_profile.h>

#include "data_folder_stub.h"
#include "settings_rows_fixture.h"
#include "support/temp_directory.h"

#include <quindle/test_hooks.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using plugin::CopyLockMasks;
using plugin::CopyLockMasksDeep;
using plugin::LoadSerializableFromFile;
using plugin::PolicyTemplatePath;
using plugin::PrepareDefaultPolicy;
using plugin::StoreSerializableToFile;
using quindle::kOk;

using quindle::kErrInvalidArgument;

// Policy objects in a vector beside one in place.
#define MaskHolder_FIELDS(F)                  \
  F(Class, Single, cTaskSleepingMode, )       \
  F(Vector, Listed, cTaskSleepingMode, )
PRODUCT_SETTINGS_CLASS(MaskHolder, 0x7E5A1100, product::catalogue::RowBase)
};
PRODUCT_DESCRIBE_SETTINGS_CLASS(MaskHolder, product_catalogue_NoPart)

cFieldMask Mask(tDWORD bit) {
  cFieldMask mask{};
  mask.Set(bit, true);
  return mask;
}

void SetMasks(cSerializable& object, tDWORD locked, tDWORD mandatory) {
  auto& policy = static_cast<cPolicySettings&>(object);
  policy.LockedFields = Mask(locked);
  policy.MandatoriedFields = Mask(mandatory);
}

void ExpectMasks(const cSerializable& object, const cFieldMask& locked, const cFieldMask& mandatory) {
  const auto& policy = static_cast<const cPolicySettings&>(object);
  EXPECT_EQ(policy.LockedFields, locked);
  EXPECT_EQ(policy.MandatoriedFields, mandatory);
}

void ExpectMasks(const cSerializable& object, tDWORD locked, tDWORD mandatory) {
  ExpectMasks(object, Mask(locked), Mask(mandatory));
}

void ExpectNoMasks(const cSerializable& object) { ExpectMasks(object, cFieldMask{}, cFieldMask{}); }

cWString WidePath(const std::string& path) { return cWString(std::u16string(path.begin(), path.end()).c_str()); }

class DefaultPolicyTest : public product::test::SettingsRowsTest {
 protected:
  void SetUp() override {
    SettingsRowsTest::SetUp();
    ASSERT_EQ(g_QuindleRoot->RegisterDescriptor(&MaskHolder::Descriptor()), kOk);
    blocksAtStart_ = LiveBlocks();
  }

  // A configuration with protection settings, its masks and its sleeping mode's masks set.
  static void Fill(cCfg& config, tDWORD base) {
    SetMasks(config, base, base + 1);
    SetMasks(config.SleepingMode, base + 2, base + 3);
    ASSERT_EQ(config.Settings.Create(cProtectionSettings::kSerId), kOk);
    SetMasks(*config.Settings.Get(), base + 4, base + 5);
  }

  uvo::test::TempDirectory folder_;
};

TEST_F(DefaultPolicyTest, MissingObjectsAndTopLevelClassesThatDifferAreRefused) {
  cCfg config;
  cTaskSleepingMode mode;
  cTaskHeader header;
  EXPECT_EQ(CopyLockMasksDeep(nullptr, &config, quindle::kAnyClass), kErrInvalidArgument);
  EXPECT_EQ(CopyLockMasksDeep(&config, nullptr, quindle::kAnyClass), kErrInvalidArgument);
  EXPECT_EQ(CopyLockMasksDeep(&config, &mode, quindle::kAnyClass), kErrInvalidArgument);
  EXPECT_EQ(CopyLockMasksDeep(&header, &config, quindle::kAnyClass), kErrInvalidArgument);
  ExpectNoMasks(config);
  // The root's answer for a class it does not know.
  EXPECT_EQ(CopyLockMasksDeep(&config, &config, 0x7E5A11FF), quindle::kErrNotFound);
}

// The masks of the object, of a policy object in place and of one behind a pointer are taken
// over; the other fields are not.
TEST_F(DefaultPolicyTest, DeepCopyReachesFieldsInPlaceAndBehindPointers) {
  cCfg source;
  Fill(source, 1);
  static_cast<cProtectionSettings*>(source.Settings.Get())->Field1 = 99;
  cCfg target;
  ASSERT_EQ(target.Settings.Create(cProtectionSettings::kSerId), kOk);

  EXPECT_EQ(CopyLockMasksDeep(&source, &target, quindle::kAnyClass), kOk);
  ExpectMasks(target, 1, 2);
  ExpectMasks(target.SleepingMode, 3, 4);
  ExpectMasks(*target.Settings.Get(), 5, 6);
  EXPECT_EQ(static_cast<cProtectionSettings*>(target.Settings.Get())->Field1, cProtectionSettings().Field1);

  // A pointer the target lacks is skipped; the rest is still copied.
  cCfg bare;
  EXPECT_EQ(CopyLockMasksDeep(&source, &bare, cCfg::kSerId), kOk);
  ExpectMasks(bare.SleepingMode, 3, 4);
  EXPECT_TRUE(bare.Settings.IsEmpty());
  // Behind a pointer of any class, policy objects of two classes share their masks, and the walk
  // goes no further into them.
  cCfg other;
  ASSERT_EQ(other.Settings.Create(cTaskSleepingMode::kSerId), kOk);
  EXPECT_EQ(CopyLockMasksDeep(&source, &other, quindle::kAnyClass), kOk);
  ExpectMasks(*other.Settings.Get(), 5, 6);
}

TEST_F(DefaultPolicyTest, MasksInsideVectorElementsAreNotTaken) {
  MaskHolder source;
  SetMasks(source.Single, 7, 8);
  cTaskSleepingMode element;
  SetMasks(element, 9, 10);
  ASSERT_NE(source.Listed.AddCopy(element), nullptr);
  MaskHolder target;
  ASSERT_NE(target.Listed.AddCopy(cTaskSleepingMode()), nullptr);

  EXPECT_EQ(CopyLockMasksDeep(&source, &target, quindle::kAnyClass), kOk);
  ExpectMasks(target.Single, 7, 8);
  ExpectNoMasks(target.Listed[0]);
}

// The flat copy takes the two masks of policy objects only, and never goes into fields.
TEST_F(DefaultPolicyTest, FlatCopyBetweenPolicyObjectsOnly) {
  cCfg source;
  Fill(source, 20);
  cCfg target;
  CopyLockMasks(&source, &target);
  ExpectMasks(target, 20, 21);
  ExpectNoMasks(target.SleepingMode);

  cTaskHeader header;
  cCfg untouched;
  SetMasks(untouched, 30, 31);
  CopyLockMasks(&header, &untouched);
  ExpectMasks(untouched, 30, 31);
  CopyLockMasks(&untouched, &header);
  CopyLockMasks(nullptr, &untouched);
  CopyLockMasks(&untouched, nullptr);
  ExpectMasks(untouched, 30, 31);

  // Policy objects of two classes still share their masks.
  cTaskSleepingMode mode;
  CopyLockMasks(&untouched, &mode);
  ExpectMasks(mode, 30, 31);
}

TEST_F(DefaultPolicyTest, StoredConfigurationLoadsBackEqual) {
  cCfg config;
  Fill(config, 40);
  auto& protection = *static_cast<cProtectionSettings*>(config.Settings.Get());
  protection.Field1 = 11;
  ASSERT_EQ(protection.Field37.Assign(u"stored text", quindle::kCodePageUtf16), kOk);
  config.SleepingMode.Enabled = 1;

  const std::string file = folder_.File("DRUMO.policy.dat");
  ASSERT_EQ(StoreSerializableToFile(WidePath(file), &config), kOk);
  EXPECT_TRUE(std::filesystem::is_regular_file(file));

  cSerializable* loaded = nullptr;
  ASSERT_EQ(LoadSerializableFromFile(WidePath(file), &loaded), kOk);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetSerId(), cCfg::kSerId);
  EXPECT_TRUE(Equal(*loaded, config));
  ExpectMasks(*static_cast<cCfg*>(loaded)->Settings.Get(), 44, 45);

  // Storing again replaces the content.
  protection.Field1 = 12;
  ASSERT_EQ(StoreSerializableToFile(WidePath(file), &config), kOk);
  cSerializable* again = nullptr;
  ASSERT_EQ(LoadSerializableFromFile(WidePath(file), &again), kOk);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(Equal(*again, config));
  EXPECT_FALSE(Equal(*again, *loaded));
  for (cSerializable* object : {loaded, again}) EXPECT_EQ(g_QuindleRoot->DestroySerializable(object), kOk);
  EXPECT_EQ(QuindleTestHooks()->LiveObjects(nullptr, 0), 0u) << "each storage is closed";
}

TEST_F(DefaultPolicyTest, MissingFolderOrFileFailsAndLeavesNoFile) {
  cCfg config;
  const std::string missing = folder_.File("missing") + "/DRUMO.policy.dat";
  EXPECT_LT(StoreSerializableToFile(WidePath(missing), &config), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("missing")));

  cSerializable* loaded = nullptr;
  EXPECT_LT(LoadSerializableFromFile(WidePath(missing), &loaded), 0);
  EXPECT_LT(LoadSerializableFromFile(WidePath(folder_.File("absent.dat")), &loaded), 0);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
  EXPECT_EQ(QuindleTestHooks()->LiveObjects(nullptr, 0), 0u);
}

// Without a storage object 0x80000046; a later step's failure is answered and the storage closed.
TEST_F(DefaultPolicyTest, FailingStepsAreAnswered) {
  cCfg config;
  const cWString path = WidePath(folder_.File("failing.dat"));
  cSerializable* loaded = nullptr;

  QuindleTestHooks()->FailOperation("CreateObject", static_cast<tERROR>(0x80000041u));
  EXPECT_EQ(StoreSerializableToFile(path, &config), kErrInvalidArgument);
  QuindleTestHooks()->FailOperation("CreateObject", static_cast<tERROR>(0x80000041u));
  EXPECT_EQ(LoadSerializableFromFile(path, &loaded), kErrInvalidArgument);

  constexpr tERROR kRefused = static_cast<tERROR>(0x80000045u);
  QuindleTestHooks()->FailOperation("CreateObjectDone", kRefused);
  EXPECT_EQ(StoreSerializableToFile(path, &config), kRefused);
  QuindleTestHooks()->FailOperation("SetProperty", kRefused);
  EXPECT_EQ(LoadSerializableFromFile(path, &loaded), kRefused);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_EQ(QuindleTestHooks()->LiveObjects(nullptr, 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("failing.dat")));

  IQuindleRoot* const root = std::exchange(g_QuindleRoot, nullptr);
  EXPECT_EQ(StoreSerializableToFile(path, &config), kErrInvalidArgument);
  EXPECT_EQ(LoadSerializableFromFile(path, &loaded), kErrInvalidArgument);
  EXPECT_EQ(CopyLockMasksDeep(&config, &config, quindle::kAnyClass), kErrInvalidArgument);
  g_QuindleRoot = root;
}

using plugin::test::DataFolderStub;

std::u16string Utf16(const cWString& text) { return std::u16string(text.Text(), text.Length()); }

// A child profile named `name` whose configuration, sleeping mode and settings carry masks from
// `base` on.
void AddChild(cProfileEx& parent, const char16_t* name, tDWORD base) {
  cProfileEx child(919);
  child.Name = cWString(name);
  SetMasks(child.Config, base, base + 1);
  SetMasks(child.Config.SleepingMode, base + 2, base + 3);
  ASSERT_EQ(child.Config.Settings.Create(cProtectionSettings::kSerId), kOk);
  SetMasks(*child.Config.Settings.Get(), base + 4, base + 5);
  ASSERT_TRUE(parent.Children.Profiles.Add()->CopyFrom(&child));
}

void ExpectTreeMasks(const cProfileEx& profile, tDWORD base) {
  ExpectMasks(profile.Config, base, base + 1);
  ExpectMasks(profile.Config.SleepingMode, base + 2, base + 3);
  ASSERT_NE(profile.Config.Settings.Get(), nullptr);
  ExpectMasks(*profile.Config.Settings.Get(), base + 4, base + 5);
}

std::vector<std::u16string> ChildNames(const cProfileEx& profile) {
  std::vector<std::u16string> names;
  for (tDWORD i = 0; i < profile.ChildCount(); ++i) names.push_back(Utf16(profile.Child(i)->Name));
  return names;
}

TEST_F(DefaultPolicyTest, TemplatePathHasASeparatorOnlyAfterAFolderWithOneInside) {
  struct Case {
    std::u16string folder;
    std::u16string path;
  };
  const Case cases[] = {
      {u"C:\\Data", u"C:\\Data\\DRUMO.policy.dat"},
      {u"C:\\Data\\", u"C:\\Data\\DRUMO.policy.dat"},
      {u"/var/lib/data/", u"/var/lib/data/DRUMO.policy.dat"},
      {u"Data", u"DataDRUMO.policy.dat"},
      {u"", u"DRUMO.policy.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
    EXPECT_EQ(Utf16(PolicyTemplatePath(c.folder)), c.path);
  }
}

TEST_F(DefaultPolicyTest, TasksOutsideAPolicyAreRemovedOnceEach) {
  const DataFolderStub stub(WidePath(folder_.Path() + "/").Text());
  cProfileEx policy(919);
  for (const char16_t* name : {u"Scan_Startup", u"Protection", u"scan_my_computer", u"Updater", u"QET_RunScript",
                               u"Rollback", u"QET_SecurityTweaker", u"Updater", u"Scan_Objects", u"HipsTask",
                               u"QET_PrivacyCleaner", u"QET_Scan_Vulnerabilities"}) {
    AddChild(policy, name, 1);
  }
  PrepareDefaultPolicy(policy);
  // One child of each name goes: the second "Updater" stays.
  EXPECT_EQ(ChildNames(policy), (std::vector<std::u16string>{u"Protection", u"Updater", u"HipsTask"}));
}

// The template's masks reach the policy and the children it has by name; a child the template
// lacks keeps its own, a template-only child is ignored.
TEST_F(DefaultPolicyTest, TemplateMasksTakenOverByChildName) {
  cProfileEx templ(919);
  SetMasks(templ.Config, 10, 11);
  SetMasks(templ.Config.SleepingMode, 12, 13);
  ASSERT_EQ(templ.Config.Settings.Create(cProtectionSettings::kSerId), kOk);
  SetMasks(*templ.Config.Settings.Get(), 14, 15);
  AddChild(templ, u"PROTECTION", 20);
  AddChild(templ, u"TemplateOnly", 30);
  ASSERT_EQ(StoreSerializableToFile(WidePath(folder_.File("DRUMO.policy.dat")), &templ), kOk);

  cProfileEx policy(919);
  ASSERT_EQ(policy.Config.Settings.Create(cProtectionSettings::kSerId), kOk);
  AddChild(policy, u"Protection", 40);
  AddChild(policy, u"HipsTask", 50);
  {
    const DataFolderStub stub(WidePath(folder_.Path() + "/").Text());
    PrepareDefaultPolicy(policy);
  }
  ExpectTreeMasks(policy, 10);
  ExpectTreeMasks(*policy.Child(0), 20);
  ExpectTreeMasks(*policy.Child(1), 50);
  EXPECT_EQ(ChildNames(policy), (std::vector<std::u16string>{u"Protection", u"HipsTask"}));
  EXPECT_EQ(QuindleTestHooks()->LiveObjects(nullptr, 0), 0u);
}

// No template, or one that holds no profile tree: the policy keeps its masks.
TEST_F(DefaultPolicyTest, PolicyUnchangedWithoutAProfileTemplate) {
  cProfileEx policy(919);
  ASSERT_EQ(policy.Config.Settings.Create(cProtectionSettings::kSerId), kOk);
  SetMasks(policy.Config, 60, 61);
  SetMasks(policy.Config.SleepingMode, 62, 63);
  SetMasks(*policy.Config.Settings.Get(), 64, 65);
  const DataFolderStub stub(WidePath(folder_.Path() + "/").Text());
  PrepareDefaultPolicy(policy);
  ExpectTreeMasks(policy, 60);

  cCfg other;
  Fill(other, 1);
  ASSERT_EQ(StoreSerializableToFile(WidePath(folder_.File("DRUMO.policy.dat")), &other), kOk);
  PrepareDefaultPolicy(policy);
  ExpectTreeMasks(policy, 60);
  EXPECT_EQ(QuindleTestHooks()->LiveObjects(nullptr, 0), 0u);
}

}  // namespace

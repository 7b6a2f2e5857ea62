// The registry object (13, 6) over the Windows layer's registry, the environment it sets up and
// the path expansion, and the task manager's load with its configuration key.
#include <quindle/core.h>
#include <quindle/exports.h>
#include <quindle/registry.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include "loaded_root.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/service_registry.h>
#include <tovrin/environment_expander.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quindle;

// Drives the registry object through its handle: a test writes values straight into the store with
// the Win32 calls, creates an object on a root path, and reads the data back through OpenKey,
// GetValue and GetKeyName. The first fixture supplies these helpers. The second builds on it, adds
// a service locator and resolves two exports, one that turns registry values into named values and
// one that expands paths with them. Registry objects take their properties between CreateObject
// and CreateObjectDone.
constexpr char kClasses[] = "HKLM\\SOFTWARE\\Classes";
constexpr char kProgIdKey[] = "ZORIZARERUV.Ndp10Controller\\CLSID";
constexpr char16_t kClsid[] = u"{386FD6A6-B2AB-4624-84D2-5BDA8FE81E99}";
constexpr char kEnvironment[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\PlovexLab\\DRUMO\\environment";

class QuindleRegistry : public test::LoadedRoot {
 protected:
  // A failed ASSERT ends only this helper, not the test that called it. The byte count includes
  // the terminator: "value" has 5 characters, so (5 + 1) * 2 = 12 bytes are stored. A null name
  // writes the key's default value.
  static void WriteText(const char* path, const char16_t* name, const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              0);
    RegCloseKey(key);
  }

  static bool KeyExists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != 0) return false;
    RegCloseKey(key);
    return true;
  }

  // A registry object configured as the loader and the automation server configure it; -1 leaves
  // the read-only switch at its default.
  hOBJECT CreateRegistry(hOBJECT parent, const char* root, int readOnly, tERROR expected = kOk) {
    hOBJECT object = nullptr;
    EXPECT_EQ(QlSystemOf(parent)->CreateObject(&object, kIidRegistry, kPidWindowsRegistry, 0), kOk);
    IQuindleSystem& system = *QlSystemOf(object);
    EXPECT_EQ(system.SetPropertyString(nullptr, kPropRegistryRootPath, root, 0, kCodePageNarrow), kOk);
    if (readOnly >= 0) {
      EXPECT_EQ(system.SetPropertyDword(kPropRegistryReadOnly, static_cast<tDWORD>(readOnly)), kOk);
    }
    EXPECT_EQ(system.SetPropertyDword(kPropRegistryOption2, 0), kOk);
    EXPECT_EQ(system.SetPropertyDword(kPropRegistryOption3, 1), kOk);
    // The properties have to be in place by now, as a bad root path shows up in this answer. The
    // object is returned even when an error is expected, so the caller still has to close it.
    EXPECT_EQ(system.CreateObjectDone(), expected);
    return object;
  }

  static IQuindleRegistry& Registry(hOBJECT object) { return *reinterpret_cast<IQuindleRegistry*>(object); }

  // Asks for the size in bytes first, then reads. "value" takes 12 bytes, so the vector gets 12 /
  // 2 + 1 = 7 characters; the extra one stays zero and ends the text even if the stored data has
  // no terminator.
  static std::u16string Value(IQuindleRegistry& registry, tDWORD key, const char* name) {
    tDWORD size = 0;
    EXPECT_EQ(registry.GetValue(&size, key, name, nullptr, 0), kOk);
    std::vector<char16_t> text(size / 2 + 1);
    EXPECT_EQ(registry.GetValue(&size, key, name, text.data(), size), kOk);
    return text.data();
  }

  // The size counts the terminator: "CLSID" gives 6. Filling the string with '#' makes the check
  // on the last character prove that the terminator was written, and pop_back then leaves the 5
  // letters. A fullPath of 1 asks for the path below the object's root, 0 for the last part alone.
  static std::string KeyName(IQuindleRegistry& registry, tDWORD key, tDWORD fullPath) {
    tDWORD size = 0;
    EXPECT_EQ(registry.GetKeyName(&size, key, nullptr, 0, fullPath), kOk);
    std::string name(size, '#');
    EXPECT_EQ(registry.GetKeyName(&size, key, name.data(), size, fullPath), kOk);
    EXPECT_EQ(name.back(), '\0');
    name.pop_back();
    return name;
  }

  template <class F>
  F Resolve(tDWORD kind, tDWORD id) {
    QlFunction cell = nullptr;
    EXPECT_EQ(root_->ResolveExport(&cell, kind, id, 0), kOk);
    return reinterpret_cast<F>(cell);
  }

  pal::test::ScopedRegistryStore store_;
};

TEST_F(QuindleRegistry, ReadsTheDefaultValueTheAutomationServerAsksFor) {
  WriteText("SOFTWARE\\Classes\\ZORIZARERUV.Ndp10Controller\\CLSID", nullptr, kClsid);
  hOBJECT object = CreateRegistry(reinterpret_cast<hOBJECT>(root_), kClasses, 1);
  IQuindleRegistry& registry = Registry(object);

  tDWORD key = 0;
  ASSERT_EQ(registry.OpenKey(&key, kRegistryRootKey, kProgIdKey, 1), kOk);
  EXPECT_NE(key, 0u);
  // The stored bytes: UTF-16 and its terminator.
  tDWORD size = 0;
  EXPECT_EQ(registry.GetValue(&size, key, nullptr, nullptr, 0), kOk);
  EXPECT_EQ(size, sizeof kClsid);
  char16_t small[4] = {u'#'};
  // The buffer has 8 bytes, while 38 characters and a terminator need 78. The failing call still
  // reports the 78 and leaves the buffer alone, so a caller can retry with the right size.
  EXPECT_EQ(registry.GetValue(&size, key, nullptr, small, sizeof small), kErrBufferTooSmall);
  EXPECT_EQ(size, sizeof kClsid);
  EXPECT_EQ(small[0], u'#');
  EXPECT_EQ(Value(registry, key, nullptr), kClsid);
  EXPECT_EQ(registry.GetValue(&size, key, "Missing", nullptr, 0), kErrNotFound);

  // The name from the root key opens the key again.
  EXPECT_EQ(KeyName(registry, key, 1), kProgIdKey);
  EXPECT_EQ(KeyName(registry, key, 0), "CLSID");
  EXPECT_EQ(KeyName(registry, kRegistryRootKey, 1), "");
  tDWORD again = 0;
  ASSERT_EQ(registry.OpenKey(&again, kRegistryRootKey, KeyName(registry, key, 1).c_str(), 0), kOk);
  // Opening the same key twice gives two handles, and each needs its own CloseKey.
  EXPECT_NE(again, key);
  EXPECT_EQ(Value(registry, again, nullptr), kClsid);
  // A child by its parent's handle.
  tDWORD parent = 0;
  ASSERT_EQ(registry.OpenKey(&parent, kRegistryRootKey, "ZORIZARERUV.Ndp10Controller", 0), kOk);
  tDWORD child = 0;
  ASSERT_EQ(registry.OpenKey(&child, parent, "CLSID", 0), kOk);
  EXPECT_EQ(KeyName(registry, child, 1), kProgIdKey);

  for (const tDWORD handle : {key, again, parent, child}) EXPECT_EQ(registry.CloseKey(handle), kOk);
  EXPECT_EQ(registry.CloseKey(kRegistryRootKey), kOk);
  EXPECT_EQ(registry.CloseKey(key), kErrInvalidArgument);
  EXPECT_EQ(registry.GetValue(&size, key, nullptr, nullptr, 0), kErrInvalidArgument);
  // The key is closed by now, yet the answer is not about the handle: writing is refused before
  // the handle matters.
  EXPECT_EQ(registry.SetValue(key, "x", kRegistryTextValue, "x", 2), kErrNotImplemented);
  EXPECT_EQ(QlSystemOf(object)->CloseObject(), kOk);
}

TEST_F(QuindleRegistry, ReadOnlyObjectsCreateNothing) {
  const char* const kMissing = "SOFTWARE\\Classes\\ZORIZARERUV.Ndp10Controller\\CLSID";
  // Read-only by default; the create flag of a read-only object only opens.
  hOBJECT object = CreateRegistry(reinterpret_cast<hOBJECT>(root_), kClasses, -1);
  tDWORD value = 0;
  tDWORD size = 0;
  EXPECT_EQ(QlSystemOf(object)->GetProperty(&size, kPropRegistryReadOnly, &value, sizeof value), kOk);
  EXPECT_EQ(value, 1u);
  // An arbitrary mark, to show that a failed OpenKey leaves the caller's handle unchanged.
  tDWORD key = 7;
  EXPECT_EQ(Registry(object).OpenKey(&key, kRegistryRootKey, kProgIdKey, 1), kErrNotFound);
  EXPECT_EQ(key, 7u);
  EXPECT_FALSE(KeyExists(kMissing));
  // The root key need not exist: it reads as empty.
  EXPECT_EQ(Registry(object).GetValue(&size, kRegistryRootKey, "Any", nullptr, 0), kErrNotFound);

  // Being writable is not enough to create: with 0 as the last argument the key stays missing,
  // with 1 the missing parts are made.
  hOBJECT writable = CreateRegistry(reinterpret_cast<hOBJECT>(root_), kClasses, 0);
  EXPECT_EQ(Registry(writable).OpenKey(&key, kRegistryRootKey, kProgIdKey, 0), kErrNotFound);
  EXPECT_FALSE(KeyExists(kMissing));
  EXPECT_EQ(Registry(writable).OpenKey(&key, kRegistryRootKey, kProgIdKey, 1), kOk);
  EXPECT_TRUE(KeyExists(kMissing));
  EXPECT_EQ(Registry(writable).CloseKey(key), kOk);
}

TEST_F(QuindleRegistry, RootPathsAreReadAsTheRegistryStorageReadsThem) {
  WriteText("SOFTWARE\\Vendor", u"Name", u"value");
  // Accepted are the long hive name, the short one in lower case with a backslash at the end, and
  // a leading backslash.
  for (const char* root : {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", "hklm\\SOFTWARE\\Vendor\\", "\\HKLM\\SOFTWARE\\Vendor"}) {
    SCOPED_TRACE(root);
    hOBJECT object = CreateRegistry(reinterpret_cast<hOBJECT>(root_), root, 1);
    EXPECT_EQ(Value(Registry(object), kRegistryRootKey, "Name"), u"value");
    EXPECT_EQ(QlSystemOf(object)->CloseObject(), kOk);
  }
  // A path without a hive and a name that merely begins with HKLM are refused when the object is
  // completed, not when the property is set.
  for (const char* root : {"SOFTWARE\\Vendor", "HKLMX\\SOFTWARE", ""}) {
    SCOPED_TRACE(root);
    hOBJECT object = CreateRegistry(reinterpret_cast<hOBJECT>(root_), root, 1, kErrInvalidArgument);
    EXPECT_EQ(QlSystemOf(object)->CloseObject(), kOk);
  }
}

TEST_F(QuindleRegistry, TaskManagerLoadsWithItsConfigurationKey) {
  hOBJECT manager = nullptr;
  ASSERT_EQ(RootSystem().CreateObject(&manager, kIidTaskManager, kPidTaskManager, 0), kOk);
  hOBJECT key = CreateRegistry(manager, "HKEY_LOCAL_MACHINE\\SOFTWARE\\PlovexLab\\DRUMO", 1);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(QlSystemOf(manager)->SetPropPtr(kPropTaskManagerConfig, key), kOk);
  EXPECT_EQ(QlSystemOf(manager)->CreateObjectDone(), kOk);
  EXPECT_EQ(reinterpret_cast<IQuindleTaskManager*>(manager)->Init(4), kOk);
  EXPECT_EQ(QlSystemOf(key)->GetParent(0), manager);
  // Closing the task manager closes its key.
  EXPECT_EQ(QlSystemOf(manager)->CloseObject(), kOk);
  EXPECT_EQ(RootSystem().ValidateObject(key, 0, 0, 0, 0), kErrInvalidArgument);
}

// ---------------------------------------------------------------------------
// The environment set-up and the path expansion
// ---------------------------------------------------------------------------

class QuindleEnvironment : public QuindleRegistry {
 protected:
  void SetUp() override {
    QuindleRegistry::SetUp();
    // The property holds an untyped pointer, so the cast decides which base's address is stored;
    // without it, a reader that takes it as an IServiceLocator could get the wrong address.
    ASSERT_EQ(RootSystem().SetPropPtr(kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&services_)), kOk);
    setUp_ = Resolve<QlSetUpEnvironmentFunction>(kExportKindTime, kExportSetUpEnvironment);
    expand_ = Resolve<QlExpandPathFunction>(kExportKindPaths, kExportExpandPath);
  }
  // Takes the locator back while the root still exists; services_ itself lives until the fixture
  // is destroyed.
  void TearDown() override {
    RootSystem().SetPropPtr(kPropServiceLocator, nullptr);
    QuindleRegistry::TearDown();
  }

  // The answer of GetInterface is not checked: an empty pointer is how the tests see that no
  // expander is registered.
  uvo::iface_ptr_t<tovrin::IEnvironmentExpander> Expander() {
    uvo::iface_ptr_t<tovrin::IEnvironmentExpander> expander;
    services_.GetInterface(tovrin::IEnvironmentExpander::Iid, 0, expander.put_void());
    return expander;
  }

  // The plug-in's locator answers its service registry too.
  uvo::ServiceRegistry services_;
  QlSetUpEnvironmentFunction setUp_ = nullptr;
  QlExpandPathFunction expand_ = nullptr;
};

TEST_F(QuindleEnvironment, RegistryValuesBecomeTheExpandersNamedValues) {
  WriteText("SOFTWARE\\PlovexLab\\DRUMO\\environment", u"Data", u"/srv/x");
  hOBJECT environment = CreateRegistry(reinterpret_cast<hOBJECT>(root_), kEnvironment, 1);
  ASSERT_EQ(setUp_(environment, root_), kOk);

  auto expander = Expander();
  ASSERT_TRUE(expander);
  uvo::types::u16string_t out;
  EXPECT_EQ(expander->Expand(u"%Data%\\a", &out), 0);
  EXPECT_EQ(out.view(), u"/srv/x\\a");
  EXPECT_EQ(expander->Expand(u"%Nope%", &out), 1);
  EXPECT_EQ(out.view(), u"%Nope%");
  expander.reset();

  // The path export expands with it: into 4 characters it asks for the size with terminator.
  char16_t small[4] = {u'#'};
  tDWORD size = 4;
  // This size counts characters, not bytes: the expanded text has 8, so 9 are asked for.
  EXPECT_EQ(expand_(u"%Data%\\a", small, &size), kErrBufferTooSmall);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(small[0], u'#');
  std::vector<char16_t> buffer(size);
  // In this test kFalse goes with text that the expansion changed, and kOk with text copied as it
  // stood; both fill the buffer.
  EXPECT_EQ(expand_(u"%Data%\\a", buffer.data(), &size), kFalse);
  EXPECT_EQ(std::u16string(buffer.data()), u"/srv/x\\a");
  char16_t plain[16];
  size = 16;
  EXPECT_EQ(expand_(u"/plain\\path", plain, &size), kOk);
  EXPECT_EQ(std::u16string(plain), u"/plain\\path");
  EXPECT_EQ(size, 12u);

  // Closing the object withdraws the expander.
  EXPECT_EQ(QlSystemOf(environment)->CloseObject(), kOk);
  EXPECT_FALSE(Expander());
  size = 16;
  EXPECT_EQ(expand_(u"%Nope%", plain, &size), kOk);
  EXPECT_EQ(std::u16string(plain), u"%Nope%");
}

TEST_F(QuindleEnvironment, SetUpNeedsALocatorAndARegistryObject) {
  hOBJECT environment = CreateRegistry(reinterpret_cast<hOBJECT>(root_), kEnvironment, 1);
  hOBJECT manager = nullptr;
  // The manager is a live object of another kind, so the refusal below is about the type and not
  // about a bad handle.
  ASSERT_EQ(RootSystem().CreateObjectQuick(&manager, kIidTaskManager, kPidTaskManager, 0), kOk);
  EXPECT_EQ(setUp_(manager, root_), kErrInvalidArgument);
  EXPECT_EQ(setUp_(environment, nullptr), kErrInvalidArgument);
  RootSystem().SetPropPtr(kPropServiceLocator, nullptr);
  EXPECT_EQ(setUp_(environment, root_), kErrNotInitialized);
  EXPECT_FALSE(Expander());
  // Without the environment key the expander has no named values.
  RootSystem().SetPropPtr(kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&services_));
  EXPECT_EQ(setUp_(environment, root_), kOk);
  EXPECT_TRUE(Expander());
  // The expander of the earlier call is still registered, so a second set-up is refused rather
  // than replacing it.
  EXPECT_EQ(setUp_(environment, root_), kErrAlreadyExists);
}

}  // namespace

// The registry object and key holders on the runtime's registry object (13, 6): the properties a
// creation sets, what a failed step leaves, and which closes reach the object.
#include <product/common/registry_holder.h>

#include <quindle/registry.h>
#include <quindle/test_hooks.h>

#include "root_fixture.h"

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace product::test {
namespace {

using namespace quindle;

constexpr char kClasses[] = "HKLM\\SOFTWARE\\Classes";
constexpr tPID kPidFileStorage = 7;

class RegistryHolderTest : public RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    QuindleTestHooks()->Reset();
  }
  void TearDown() override {
    QuindleTestHooks()->Reset();
    RootFixture::TearDown();
  }

  hOBJECT Root() const { return reinterpret_cast<hOBJECT>(root_); }

  static std::vector<tPROPID> PropertySets() {
    std::vector<tPROPID> ids(QuindleTestHooks()->RegistryPropertySets(nullptr, 0));
    QuindleTestHooks()->RegistryPropertySets(ids.data(), ids.size());
    return ids;
  }

  static std::size_t LiveObjects() { return QuindleTestHooks()->LiveObjects(nullptr, 0); }

  pal::test::ScopedRegistryStore store_;
};

TEST_F(RegistryHolderTest, PluginSixGetsItsOptionsBeforeCompletion) {
  const std::size_t before = LiveObjects();
  {
    cRegistryHolder holder(Root(), kClasses, kPidWindowsRegistry);
    EXPECT_EQ(holder.LastResult(), kOk);
    ASSERT_NE(holder.Get(), nullptr);
    EXPECT_TRUE(holder.Owns());
    const std::vector<tPROPID> expected{kPropRegistryRootPath, kPropRegistryReadOnly, kPropRegistryOption2,
                                        kPropRegistryOption3};
    EXPECT_EQ(PropertySets(), expected);
    tDWORD readOnly = 0;
    tDWORD size = 0;
    EXPECT_EQ(holder.Get()->system->GetProperty(&size, kPropRegistryReadOnly, &readOnly, sizeof readOnly), kOk);
    EXPECT_EQ(readOnly, 1u);
  }
  EXPECT_EQ(QuindleTestHooks()->RegistryCloses(), 1u);
  EXPECT_EQ(LiveObjects(), before);
}

TEST_F(RegistryHolderTest, OtherPluginsGetOnlyPathAndReadOnly) {
  // The file storage completes without a file only when writable, so its completion fails; the
  // properties it was given before are what counts here.
  cRegistryHolder holder;
  holder.Create(Root(), kClasses, kPidFileStorage);
  const std::vector<tPROPID> expected{kPropRegistryRootPath, kPropRegistryReadOnly};
  EXPECT_EQ(PropertySets(), expected);
}

TEST_F(RegistryHolderTest, FailedStepClosesTheNewObject) {
  const std::size_t before = LiveObjects();
  {
    QuindleTestHooks()->FailRegistryProperty(kPropRegistryRootPath, 0x80000046);
    cRegistryHolder holder(Root(), kClasses, kPidWindowsRegistry);
    EXPECT_EQ(holder.LastResult(), static_cast<tERROR>(0x80000046));
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(QuindleTestHooks()->RegistryCloses(), 1u);
    EXPECT_EQ(LiveObjects(), before);
  }
  // Destroying the empty holder closes nothing more.
  EXPECT_EQ(QuindleTestHooks()->RegistryCloses(), 1u);

  QuindleTestHooks()->FailOperation("CreateObjectDone", 0x8000004C);
  cRegistryHolder holder;
  EXPECT_EQ(holder.Create(Root(), kClasses, kPidWindowsRegistry), static_cast<tERROR>(0x8000004C));
  EXPECT_EQ(holder.Get(), nullptr);
  EXPECT_EQ(QuindleTestHooks()->RegistryCloses(), 2u);

  // A failed creation itself is answered unchanged and closes nothing.
  QuindleTestHooks()->FailCreation(kIidRegistry, 0x80000041);
  EXPECT_EQ(holder.Create(Root(), kClasses, kPidWindowsRegistry), static_cast<tERROR>(0x80000041));
  EXPECT_EQ(holder.LastResult(), static_cast<tERROR>(0x80000041));
  EXPECT_EQ(QuindleTestHooks()->RegistryCloses(), 2u);
}

TEST_F(RegistryHolderTest, KeyHolderClosesBeforeEachOpen) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Holder.Test\\CLSID", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            0);
  RegCloseKey(key);
  cRegistryHolder registry(Root(), kClasses, kPidWindowsRegistry);
  ASSERT_NE(registry.Get(), nullptr);
  {
    cRegistryKeyHolder holder;
    EXPECT_EQ(holder.GetKey(), cRegistryKeyHolder::kNoKey);
    ASSERT_EQ(holder.Open(registry.Get(), 0, "Holder.Test\\CLSID", 1), kOk);
    EXPECT_EQ(holder.GetRegistry(), registry.Get());
    EXPECT_NE(holder.GetKey(), 0u);

    // A failing open still closes the key held first, and keeps no registry.
    EXPECT_EQ(holder.Open(registry.Get(), 0, "Holder.Missing", 0), static_cast<tERROR>(0x800000C5));
    EXPECT_EQ(QuindleTestHooks()->RegistryKeyCloses(), 1u);
    EXPECT_EQ(holder.GetRegistry(), nullptr);

    ASSERT_EQ(holder.Open(registry.Get(), 0, "Holder.Test", 0), kOk);
    EXPECT_EQ(holder.Open(nullptr, 0, "Holder.Test", 0), static_cast<tERROR>(0x80000046));
    EXPECT_EQ(QuindleTestHooks()->RegistryKeyCloses(), 2u);

    // A second Close calls nothing.
    ASSERT_EQ(holder.Open(registry.Get(), 0, "Holder.Test", 0), kOk);
    EXPECT_EQ(holder.Close(), kOk);
    EXPECT_EQ(holder.Close(), kOk);
    EXPECT_EQ(QuindleTestHooks()->RegistryKeyCloses(), 3u);
  }
  EXPECT_EQ(QuindleTestHooks()->RegistryKeyCloses(), 3u);

  // The root key's handle 0 is no key to close.
  cRegistryKeyHolder rootKey;
  ASSERT_EQ(rootKey.Open(registry.Get(), 0, "", 0), kOk);
  if (rootKey.GetKey() == 0) {
    EXPECT_EQ(rootKey.Close(), kOk);
    EXPECT_EQ(QuindleTestHooks()->RegistryKeyCloses(), 3u);
  }
}

}  // namespace
}  // namespace product::test

/*
 * Checks the free functions that pass questions on to the installed GuiStubAccess, and what they
 * answer when none is installed. One double answers with addresses of its own members, so a
 * comparison of pointers shows that a call reached it; the other leaves CurrentValue to the
 * interface. The installed pointer outlives a single test, so the fixture removes it after each
 * one.
 */
#include <plugin/gui_stub_access.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A stub whose answers are known objects, recording the names it was asked for.
class StubDouble final : public plugin::GuiStubAccess {
 public:
  hOBJECT GuiObject() noexcept override { return &gui; }
  hOBJECT CryptoHelper() noexcept override { return &crypto; }
  hOBJECT LazyService(std::string_view name) noexcept override {
    // Copied into a string because the view need not outlive the call.
    askedService = std::string(name);
    return name == "ReportDB" ? &service : nullptr;
  }
  std::u16string ExpandRootMacro(std::u16string_view macro) override {
    return macro == u"%DataFolder%" ? u"/var/lib/product/data" : u"";
  }
  uvo::CriticalSection& Lock() noexcept override { return lock; }
  CRootItem* GuiRoot() noexcept override { return root; }
  tDWORD CurrentValue() noexcept override { return value; }

  QlObjectHeader gui{};
  QlObjectHeader crypto{};
  QlObjectHeader service{};
  uvo::CriticalSection lock;
  std::string askedService;
  // Only an address to compare: no CRootItem exists behind it, so it must not be dereferenced.
  CRootItem* root = reinterpret_cast<CRootItem*>(&gui);
  tDWORD value = 0x2A;
};

// A stub that keeps no value of its own.
class PlainStub final : public plugin::GuiStubAccess {
 public:
  hOBJECT GuiObject() noexcept override { return nullptr; }
  hOBJECT CryptoHelper() noexcept override { return nullptr; }
  hOBJECT LazyService(std::string_view) noexcept override { return nullptr; }
  std::u16string ExpandRootMacro(std::u16string_view) override { return {}; }
  uvo::CriticalSection& Lock() noexcept override { return lock; }
  CRootItem* GuiRoot() noexcept override { return nullptr; }

  uvo::CriticalSection lock;
};

class GuiStubAccessTest : public ::testing::Test {
 protected:
  // The doubles are locals of the test bodies and already gone here, so the pointer must not stay
  // installed for the next test.
  void TearDown() override { plugin::InstallGuiStub(nullptr); }
};

TEST_F(GuiStubAccessTest, EveryAnswerIsNoneWithoutAStub) {
  EXPECT_FALSE(plugin::HasGuiStub());
  EXPECT_EQ(plugin::GuiStubObject(), nullptr);
  EXPECT_EQ(plugin::GuiStubCryptoHelper(), nullptr);
  EXPECT_EQ(plugin::GuiStubLazyService("ReportDB"), nullptr);
  EXPECT_EQ(plugin::GuiStubExpandRootMacro(u"%DataFolder%"), u"");
  // The interface returns the lock by reference, the free function by pointer, so that null can
  // mean no stub.
  EXPECT_EQ(plugin::GuiStubLock(), nullptr);
  EXPECT_EQ(plugin::GuiStubGuiRoot(), nullptr);
  EXPECT_EQ(plugin::GuiStubCurrentValue(), 0u);
}

TEST_F(GuiStubAccessTest, AnInstalledStubAnswersUntilItIsRemoved) {
  StubDouble stub;
  plugin::InstallGuiStub(&stub);
  EXPECT_TRUE(plugin::HasGuiStub());
  EXPECT_EQ(plugin::GuiStubObject(), &stub.gui);
  EXPECT_EQ(plugin::GuiStubCryptoHelper(), &stub.crypto);
  EXPECT_EQ(plugin::GuiStubLazyService("ReportDB"), &stub.service);
  EXPECT_EQ(plugin::GuiStubLazyService("AVService"), nullptr);
  // The recorded name proves that the null above came from the stub and not from a missing one.
  EXPECT_EQ(stub.askedService, "AVService");
  EXPECT_EQ(plugin::GuiStubExpandRootMacro(u"%DataFolder%"), u"/var/lib/product/data");
  EXPECT_EQ(plugin::GuiStubLock(), &stub.lock);
  EXPECT_EQ(plugin::GuiStubGuiRoot(), stub.root);
  EXPECT_EQ(plugin::GuiStubCurrentValue(), 0x2Au);

  plugin::InstallGuiStub(nullptr);
  EXPECT_FALSE(plugin::HasGuiStub());
  EXPECT_EQ(plugin::GuiStubObject(), nullptr);
  EXPECT_EQ(plugin::GuiStubGuiRoot(), nullptr);
  EXPECT_EQ(plugin::GuiStubCurrentValue(), 0u);
}

TEST_F(GuiStubAccessTest, AStubWithoutAValueOfItsOwnAnswersZero) {
  PlainStub stub;
  plugin::InstallGuiStub(&stub);
  // PlainStub does not override CurrentValue, so this zero is the interface's own answer with a
  // stub installed.
  EXPECT_EQ(plugin::GuiStubCurrentValue(), 0u);
}

}  // namespace

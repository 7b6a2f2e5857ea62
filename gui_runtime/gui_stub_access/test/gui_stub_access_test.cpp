/*
 * Checks that the GuiStub functions reach an installed stub and fall back to their empty answers
 * without one, and that the loader's tracer is held by a reference. StubDouble answers with
 * addresses of its own members, so equal pointers prove that the call arrived; PlainStub leaves
 * the optional answers to the interface's defaults. The stubs live on a test's stack while the
 * installed pointer is shared by the process, so no test may leave its stub installed for the
 * next.
 */
#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/loader_tracer.h>

#include "support/test_services.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A stub whose answers are known objects, recording the names it was asked for.
class StubDouble final : public plugin::GuiStubAccess {
 public:
  hOBJECT GuiObject() noexcept override { return &gui; }
  hOBJECT CryptoHelper() noexcept override { return &crypto; }
  hOBJECT LazyService(std::string_view name) noexcept override {
    // Copied, since the view may not outlive the call.
    askedService = std::string(name);
    return name == "ReportDB" ? &service : nullptr;
  }
  tERROR LazyServiceResult(std::string_view name) noexcept override {
    // Does not record the name, so askedService keeps the one from the last LazyService call.
    return name == "ReportDB" ? quindle::kOk : quindle::kErrNotFound;
  }
  std::u16string ExpandRootMacro(std::u16string_view macro) override {
    return macro == u"%DataFolder%" ? u"/var/lib/product/data" : u"";
  }
  uvo::CriticalSection& Lock() noexcept override { return lock; }
  CRootItem* GuiRoot() noexcept override { return root; }
  uvo::iface_ptr_t<uvo::IObject> Provider(plugin::GuiProvider which) noexcept override {
    askedProvider = which;
    // The returned pointer takes a reference of its own, which the count in CountedObject makes
    // visible.
    return which == plugin::GuiProvider::ProcessInfo ? uvo::iface_ptr_t<uvo::IObject>(&provider) : nullptr;
  }
  tDWORD CurrentValue() noexcept override { return value; }
  // Only the address is compared; nothing reads it as a cSerializable.
  const cSerializable* ProductState() noexcept override { return reinterpret_cast<const cSerializable*>(&state); }

  // Counts its references.
  struct CountedObject final : uvo::IObject {
    std::int32_t AddRef() override { return ++references; }
    // Deletes nothing at zero, because the object is a member of the stub.
    std::int32_t Release() override { return --references; }
    uvo::result_t QueryInterface(uvo::iid_t, void**) override { return uvo::eNoInterface; }
    // Starts at 1 for the stub's own hold.
    std::int32_t references = 1;
  };


  QlObjectHeader gui{};
  QlObjectHeader crypto{};
  QlObjectHeader service{};
  QlObjectHeader state{};
  uvo::CriticalSection lock;
  std::string askedService;
  CountedObject provider;
  plugin::GuiProvider askedProvider = plugin::GuiProvider::ModuleInfo;
  // Borrows the address of gui as a recognisable value and is never dereferenced.
  CRootItem* root = reinterpret_cast<CRootItem*>(&gui);
  tDWORD value = 0x2A;
};

// A stub that keeps no value of its own.
class PlainStub final : public plugin::GuiStubAccess {
 public:
  hOBJECT GuiObject() noexcept override { return nullptr; }
  hOBJECT CryptoHelper() noexcept override { return nullptr; }
  hOBJECT LazyService(std::string_view) noexcept override { return nullptr; }
  tERROR LazyServiceResult(std::string_view) noexcept override { return 0; }
  std::u16string ExpandRootMacro(std::u16string_view) override { return {}; }
  uvo::CriticalSection& Lock() noexcept override { return lock; }
  CRootItem* GuiRoot() noexcept override { return nullptr; }

  uvo::CriticalSection lock;
};

class GuiStubAccessTest : public ::testing::Test {
 protected:
  // Removes the stub after each test, so the next one starts with none installed.
  void TearDown() override { plugin::InstallGuiStub(nullptr); }
};

TEST_F(GuiStubAccessTest, EveryAnswerIsNoneWithoutAStub) {
  EXPECT_FALSE(plugin::HasGuiStub());
  EXPECT_EQ(plugin::GuiStubObject(), nullptr);
  EXPECT_EQ(plugin::GuiStubCryptoHelper(), nullptr);
  EXPECT_EQ(plugin::GuiStubLazyService("ReportDB"), nullptr);
  EXPECT_EQ(plugin::GuiStubLazyServiceResult("ReportDB"), quindle::kErrNotFound);
  EXPECT_EQ(plugin::GuiStubExpandRootMacro(u"%DataFolder%"), u"");
  EXPECT_EQ(plugin::GuiStubLock(), nullptr);
  EXPECT_EQ(plugin::GuiStubGuiRoot(), nullptr);
  EXPECT_FALSE(plugin::GuiStubProvider(plugin::GuiProvider::ProcessInfo));
  EXPECT_EQ(plugin::GuiStubCurrentValue(), 0u);
  EXPECT_EQ(plugin::GuiStubProductState(), nullptr);
}

TEST_F(GuiStubAccessTest, AnInstalledStubAnswersUntilItIsRemoved) {
  StubDouble stub;
  plugin::InstallGuiStub(&stub);
  EXPECT_TRUE(plugin::HasGuiStub());
  EXPECT_EQ(plugin::GuiStubObject(), &stub.gui);
  EXPECT_EQ(plugin::GuiStubCryptoHelper(), &stub.crypto);
  EXPECT_EQ(plugin::GuiStubLazyService("ReportDB"), &stub.service);
  EXPECT_EQ(plugin::GuiStubLazyService("AVService"), nullptr);
  EXPECT_EQ(plugin::GuiStubLazyServiceResult("ReportDB"), quindle::kOk);
  // Still the name of the second LazyService call, although LazyServiceResult was asked for
  // ReportDB afterwards.
  EXPECT_EQ(stub.askedService, "AVService");
  EXPECT_EQ(plugin::GuiStubExpandRootMacro(u"%DataFolder%"), u"/var/lib/product/data");
  EXPECT_EQ(plugin::GuiStubLock(), &stub.lock);
  EXPECT_EQ(plugin::GuiStubGuiRoot(), stub.root);
  {
    // The block bounds the caller's reference: the count goes from 1 to 2 while provider lives and
    // back to 1 when it ends.
    const uvo::iface_ptr_t<uvo::IObject> provider = plugin::GuiStubProvider(plugin::GuiProvider::ProcessInfo);
    EXPECT_EQ(provider.get(), &stub.provider);
    EXPECT_EQ(stub.provider.references, 2);
  }
  EXPECT_EQ(stub.provider.references, 1);
  EXPECT_FALSE(plugin::GuiStubProvider(plugin::GuiProvider::SecurityRating));
  // The stub was asked even though it had nothing to give, so the empty answer is its own and not
  // the fallback for a missing stub.
  EXPECT_EQ(stub.askedProvider, plugin::GuiProvider::SecurityRating);
  EXPECT_EQ(plugin::GuiStubCurrentValue(), 0x2Au);
  EXPECT_EQ(plugin::GuiStubProductState(), reinterpret_cast<const cSerializable*>(&stub.state));

  plugin::InstallGuiStub(nullptr);
  EXPECT_FALSE(plugin::HasGuiStub());
  EXPECT_EQ(plugin::GuiStubObject(), nullptr);
  EXPECT_EQ(plugin::GuiStubGuiRoot(), nullptr);
  EXPECT_EQ(plugin::GuiStubCurrentValue(), 0u);
}

TEST_F(GuiStubAccessTest, AStubWithoutAValueOfItsOwnAnswersZero) {
  PlainStub stub;
  plugin::InstallGuiStub(&stub);
  // PlainStub does not override CurrentValue or ProductState, so 0 and null come from the
  // interface's defaults.
  EXPECT_EQ(plugin::GuiStubCurrentValue(), 0u);
  EXPECT_EQ(plugin::GuiStubProductState(), nullptr);
}

// The loader's tracer: installing holds a reference of its own (the loader's local holder goes
// right after), a second install moves it, and removing it lets the last go.
TEST(LoaderTracer, HoldsTheInstalledTracerUntilRemoved) {
  EXPECT_EQ(GetTracer(), nullptr);
  uvo::test::CapturingTracer first;
  uvo::test::CapturingTracer second;
  plugin::InstallLoaderTracer(&first);
  EXPECT_EQ(GetTracer(), &first);
  // One reference is the test's own, the other the slot's.
  EXPECT_EQ(first.RefCount(), 2);
  plugin::InstallLoaderTracer(&second);
  EXPECT_EQ(GetTracer(), &second);
  EXPECT_EQ(first.RefCount(), 1);
  EXPECT_EQ(second.RefCount(), 2);
  // Installing the same tracer again must neither add a reference nor lose one, so the count stays
  // at 2.
  plugin::InstallLoaderTracer(&second);
  EXPECT_EQ(second.RefCount(), 2);
  // Must come before the end of the test, since the slot would otherwise keep pointing at a local
  // tracer that is gone.
  plugin::InstallLoaderTracer(nullptr);
  EXPECT_EQ(GetTracer(), nullptr);
  EXPECT_EQ(second.RefCount(), 1);
}

}  // namespace

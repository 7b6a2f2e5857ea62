// A module expanded as a real one (no test-build definition): the terminate
// class id is just unknown here.
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/module_lock.h>

#include <gtest/gtest.h>

#include "support/module_test_classes.h"
#include "support/test_services.h"

// Placed at global scope, outside the unnamed namespace below. The tests reach the class table
// only through uvoGetObjectFactory and uvoCanUnloadModule, as a host would.
UVO_DEFINE_MODULE_EXPORTS(uvo::test::kTestModuleClasses)

namespace {

using uvo::test::kProbeClassId;

struct ILocatorEcho : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x1EC0CA70;
  virtual uvo::IServiceLocator* Given() = 0;

 protected:
  // Protected and not virtual, so deleting through the interface pointer does not compile; an
  // object goes only through Release.
  ~ILocatorEcho() = default;
};

// A simple-strategy class that can be made with or without the locator.
class LocatorEcho : public ILocatorEcho {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, ILocatorEcho>, uvo::InterfaceEntry<ILocatorEcho::Iid, ILocatorEcho>>;

  LocatorEcho() noexcept = default;
  explicit LocatorEcho(uvo::IServiceLocator* locator) noexcept : given_(locator) {}
  uvo::IServiceLocator* Given() noexcept override { return given_; }

 private:
  // Stays null when the default constructor ran, so Given() also tells which constructor was used.
  // No reference is taken: the tests only compare the address.
  uvo::IServiceLocator* given_ = nullptr;
};

// The holder adopts the reference that the call handed over, with no further AddRef, so dropping
// the result destroys the factory. EXPECT_EQ is used because the ASSERT macros cannot return from
// a function with a result. After a failed call that leaves out null, the returned holder is
// empty.
uvo::iface_ptr_t<uvo::IObjectFactory> GetFactory(uvo::clsid_t classId, uvo::result_t expected = uvo::sOk) {
  uvo::IObject* out = nullptr;
  EXPECT_EQ(uvoGetObjectFactory(nullptr, classId, &out), expected);
  uvo::iface_ptr_t<uvo::IObjectFactory> factory;
  factory.attach(static_cast<uvo::IObjectFactory*>(out));
  return factory;
}

class ModuleEntry : public ::testing::Test {
 protected:
  // The tests below compare the counter with absolute values such as 1 and 2, which hold only if
  // it starts at zero. A failed assertion here skips the test body.
  void SetUp() override { ASSERT_EQ(uvo::detail::ModuleLockCount(), 0) << "another object is alive"; }
  void TearDown() override { EXPECT_EQ(uvo::detail::ModuleLockCount(), 0); }
};

TEST_F(ModuleEntry, FactoryAnswersOnlyObjectAndFactoryIds) {
  auto factory = GetFactory(kProbeClassId);
  ASSERT_TRUE(factory);
  for (uvo::iid_t iid : {uvo::iid_t{0}, uvo::IObjectFactory::Iid}) {
    void* out = nullptr;
    EXPECT_EQ(factory->QueryInterface(iid, &out), uvo::sOk) << std::hex << iid;
    EXPECT_EQ(out, factory.get());
    // Gives back the reference the successful query added; the holder keeps its own, so the
    // factory survives both rounds.
    factory->Release();
  }
  for (uvo::iid_t iid : {uvo::IServiceLocator::Iid, uvo::test::IProbe::Iid, uvo::IAllocator::Iid, uvo::iid_t{1}}) {
    // Starts out non-null, so the null seen afterwards must have been written by the refused
    // query.
    void* out = &factory;
    EXPECT_EQ(factory->QueryInterface(iid, &out), uvo::eNoInterface) << std::hex << iid;
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(ModuleEntry, CanUnloadFollowsTheLiveObjectCounter) {
  EXPECT_EQ(uvoCanUnloadModule(), 0);
  auto factory = GetFactory(kProbeClassId);
  EXPECT_EQ(uvoCanUnloadModule(), 1) << "a factory alone keeps the module loaded";
  factory.reset();
  EXPECT_EQ(uvoCanUnloadModule(), 0);
}

TEST_F(ModuleEntry, EveryCallGivesANewFactory) {
  auto first = GetFactory(kProbeClassId);
  auto second = GetFactory(kProbeClassId);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(uvo::detail::ModuleLockCount(), 2);
}

TEST_F(ModuleEntry, UnknownClassIdsGiveNotImplementedAndNull) {
  for (uvo::clsid_t classId : {uvo::clsid_t{0}, uvo::clsid_t{0x27C14243}, uvo::clsid_t{0xBAD1BAD1}}) {
    // Any non-null address will do here; it is never dereferenced and only shows that the refusal
    // overwrites it.
    uvo::IObject* out = reinterpret_cast<uvo::IObject*>(&classId);
    EXPECT_EQ(uvoGetObjectFactory(nullptr, classId, &out), uvo::eNotImplemented) << std::hex << classId;
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(ModuleEntry, ADecliningCreatorLetsTheNextEntryAnswer) {
  auto factory = GetFactory(uvo::test::kDeclinedClassId);
  EXPECT_TRUE(factory);
}

TEST_F(ModuleEntry, FactoryCreatesObjectsFromTheLocatorsAllocator) {
  uvo::test::CountingAllocator allocator;
  uvo::test::TestLocator locator;
  locator.Set(uvo::IAllocator::Iid, &allocator);
  auto factory = GetFactory(kProbeClassId);
  {
    uvo::iface_ptr_t<uvo::test::IProbe> probe;
    ASSERT_EQ(factory->CreateInstance(&locator, uvo::test::IProbe::Iid, probe.put_void()), uvo::sOk);
    EXPECT_EQ(probe->Answer(), 42);
    // The factory was made with a null locator, so the one live block belongs to the probe. The
    // module counter reads 2 because it counts the factory as well.
    EXPECT_EQ(allocator.LiveBlocks(), 1);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 2);
  }
  // The inner scope has released the probe by now. The remaining reference is the one the local
  // allocator starts with.
  EXPECT_EQ(allocator.LiveBlocks(), 0);
  EXPECT_EQ(allocator.RefCount(), 1);
}

TEST_F(ModuleEntry, FactoryFailureIsReturnedAndOutStaysUnwritten) {
  uvo::test::TestLocator empty;
  auto factory = GetFactory(kProbeClassId);
  // A recognisable non-null value: unlike a refused uvoGetObjectFactory, a failed CreateInstance
  // must leave the caller's pointer untouched.
  void* out = &empty;
  EXPECT_EQ(factory->CreateInstance(&empty, uvo::test::IProbe::Iid, &out), uvo::eNoInterface);
  EXPECT_EQ(out, &empty);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), 1);
}

TEST_F(ModuleEntry, SimpleStrategyClassReceivesTheLocatorGivenToCreateInstance) {
  // The entry is built here and its createFactory called directly, so no class table is involved.
  // The factory gets a null locator, hence the address Given() returns can only come from
  // CreateInstance.
  constexpr auto kEntry = uvo::ModuleClass<LocatorEcho, uvo::SimpleObjectFactory>(0x1EC0CA70);
  uvo::iface_ptr_t<uvo::IObjectFactory> factory;
  ASSERT_EQ(kEntry.createFactory(nullptr, factory.put()), uvo::sOk);
  // No allocator: the simple strategy takes its memory from the heap.
  uvo::test::TestLocator locator;
  uvo::iface_ptr_t<ILocatorEcho> echo;
  ASSERT_EQ(factory->CreateInstance(&locator, ILocatorEcho::Iid, echo.put_void()), uvo::sOk);
  EXPECT_EQ(echo->Given(), &locator);
}

// A chain of dispatch functions: the first answer other than eNotImplemented wins, a failure
// included, and a written-then-declined pointer never leaks out.
uvo::result_t DeclinesWithGarbage(uvo::IServiceLocator*, uvo::clsid_t, uvo::IObject** out) {
  *out = reinterpret_cast<uvo::IObject*>(out);
  return uvo::eNotImplemented;
}
uvo::result_t FailsForProbe(uvo::IServiceLocator*, uvo::clsid_t classId, uvo::IObject** out) {
  *out = nullptr;
  return classId == 0xFA11 ? uvo::eAccessDenied : uvo::eNotImplemented;
}

TEST_F(ModuleEntry, ChainAsksEachDispatchUntilOneAnswers) {
  // The order matters. The probe id passes two refusals and is answered by the third function.
  // 0xFA11 stops at the second, whose failure is the result. 0x12345678 is declined by all three,
  // and out must still end up null although the first function wrote to it.
  constexpr uvo::GetObjectFactoryFn kChain[] = {&DeclinesWithGarbage, &FailsForProbe, &uvoGetObjectFactory};
  struct Case {
    uvo::clsid_t classId;
    uvo::result_t expected;
    bool factory;
  };
  for (const Case& c : {Case{kProbeClassId, uvo::sOk, true}, Case{0xFA11, uvo::eAccessDenied, false},
                        Case{0x12345678, uvo::eNotImplemented, false}}) {
    uvo::IObject* out = nullptr;
    EXPECT_EQ(uvo::DispatchModuleChain(kChain, nullptr, c.classId, &out), c.expected) << std::hex << c.classId;
    EXPECT_EQ(out != nullptr, c.factory) << std::hex << c.classId;
    if (out != nullptr) out->Release();
  }
  // DeclinesWithGarbage writes through its out pointer unchecked, so a null one must never be
  // passed on to it.
  EXPECT_EQ(uvo::DispatchModuleChain(kChain, nullptr, kProbeClassId, nullptr), uvo::eInvalidArgument);
}

TEST_F(ModuleEntry, NullOutPointerIsRefused) {
  EXPECT_EQ(uvoGetObjectFactory(nullptr, kProbeClassId, nullptr), uvo::eInvalidArgument);
}

}  // namespace

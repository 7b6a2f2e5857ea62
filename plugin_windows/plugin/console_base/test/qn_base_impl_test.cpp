// The console objects' base: counting, destruction at the last release and the query by name.

#include <plugin/qn_base_impl.h>

#include <QNPlugin/console.h>
#include <QNPlugin/interfaces.h>

#include <mostrel/qnerr.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the destructions of the test's objects.
int g_destroyed = 0;

// The private destructor leaves Release as the way to end the object: the base's
// DeletingDestructor deletes itself, and its virtual destructor brings the call here.
class CompatibilityInfo final : public QNSTD::QNBaseImpl<QNPlugin::ICompatibilityInfo, 1> {
 public:
  bool IsCompatible(std::int32_t, const char16_t*, const char16_t*, const void*) override { return true; }

 private:
  ~CompatibilityInfo() override { ++g_destroyed; }
};

class DefaultsProvider final : public QNSTD::QNBaseImpl<QNPlugin::IDefaultsProvider2, 1> {
 public:
  void SetInterfaces(QNPlugin::IQNInterfaceSet*) override {}
  void ApplyDefaultPolicySettings(std::int32_t) override {}
  void ApplyDefaultTaskSettings(std::int32_t, const char16_t*) override {}
  void ApplyDefaultPackageSettings(const void*) override {}
  void SetMode(std::int32_t) override {}

 private:
  ~DefaultsProvider() override { ++g_destroyed; }
};

// A one-thread object (plain counter) of an interface the plug-in names itself.
class IProbe : public QNSTD::QNBaseQI {
 public:
  virtual int Answer() = 0;
  virtual void DeletingDestructor(std::uint32_t flags) = 0;

 protected:
  ~IProbe() = default;
};

}  // namespace

// The macro specialises a template of QNSTD, so the unnamed namespace has to close before it and
// open again after it. It must also precede Probe, whose QueryInterface reads the name. The
// argument becomes text as written, here "IProbe" without a qualifier.
QNSTD_DECLARE_INTERFACE_NAME(IProbe);

namespace {

class Probe final : public QNSTD::QNBaseImpl<IProbe, 0> {
 public:
  int Answer() override { return 42; }

 private:
  ~Probe() override { ++g_destroyed; }
};

// IQNConfigurator does not derive from QNBaseQI, so the base picks its variant without
// QueryInterface. That also keeps this class out of kInstances, whose creators return QNBaseQI
// pointers.
class Configurator final : public QNSTD::QNBaseImpl<QNPlugin::IQNConfigurator, 1> {
 public:
  std::int32_t GetPageCount() override { return 0; }
  void CreatePage(QNPlugin::IQNConfiguratorPage** page, HWND, std::int32_t) override { *page = nullptr; }
  void FindPage(const char*, const char16_t**, std::int32_t*) override {}
  const char16_t* GetPageName(std::uint32_t) override { return nullptr; }
  const char16_t* GetPageTitle(std::uint32_t) override { return nullptr; }
  std::int32_t GetPageFlags(std::uint32_t) override { return 0; }
  void SetInterfaces(QNPlugin::IQNInterfaceSet*) override {}
  void ApplyDefaultData() override {}

 private:
  ~Configurator() override { ++g_destroyed; }
};

// Each object as the console holds it, with the name of its own interface.
struct Instance {
  const char* name;
  QNSTD::QNBaseQI* (*create)();
  std::vector<const char*> refused;
};

// Names are compared exactly, so the refused ones are near misses: other case, a trailing space, a
// shorter or longer name, or an interface the object does not implement.
const Instance kInstances[] = {
    {"QNPlugin::ICompatibilityInfo", []() -> QNSTD::QNBaseQI* { return new CompatibilityInfo; },
     {"qnplugin::icompatibilityinfo", "QNPlugin::ICompatibilityInfo ", "QNSTD::QNBase", "QNSTD::QNBaseQi", ""}},
    {"QNPlugin::IDefaultsProvider2", []() -> QNSTD::QNBaseQI* { return new DefaultsProvider; },
     {"QNPlugin::IDefaultsProvider", "QNPlugin::IDefaultsProvider3"}},
    {"IProbe", []() -> QNSTD::QNBaseQI* { return new Probe; }, {"iprobe", "QNPlugin::ICompatibilityInfo"}},
};

class QNBaseImplTest : public ::testing::Test {
 protected:
  void SetUp() override { g_destroyed = 0; }
};

TEST_F(QNBaseImplTest, CountsFromOneAndDestroysAtTheLastRelease) {
  for (const Instance& instance : kInstances) {
    SCOPED_TRACE(instance.name);
    g_destroyed = 0;
    QNSTD::QNBaseQI* object = instance.create();
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(g_destroyed, 1);
  }

  // An interface without the query by name: its deleting destructor is slot 2.
  g_destroyed = 0;
  QNPlugin::IQNConfigurator* configurator = new Configurator;
  EXPECT_EQ(configurator->AddRef(), 2u);
  EXPECT_EQ(configurator->Release(), 1u);
  EXPECT_EQ(configurator->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(QNBaseImplTest, AnswersItsOwnNameAndTheBaseNameOnly) {
  for (const Instance& instance : kInstances) {
    SCOPED_TRACE(instance.name);
    QNSTD::QNBaseQI* object = instance.create();
    for (const char* name : {"QNSTD::QNBaseQI", instance.name}) {
      SCOPED_TRACE(name);
      void* out = nullptr;
      EXPECT_TRUE(object->QueryInterface(name, &out));
      EXPECT_EQ(out, object);
      // The successful query took the count from 1 to 2; giving that reference back leaves 1 for
      // the next name.
      EXPECT_EQ(object->Release(), 1u);
    }
    for (const char* name : instance.refused) {
      SCOPED_TRACE(name);
      // Starts non-null, so the null below shows that a refused query clears the pointer.
      void* out = object;
      EXPECT_FALSE(object->QueryInterface(name, &out));
      EXPECT_EQ(out, nullptr);
    }
    void* out = object;
    EXPECT_FALSE(object->QueryInterface(nullptr, &out));
    EXPECT_EQ(out, nullptr);
    // Reaching 0 at once shows that no refused query added a reference.
    EXPECT_EQ(object->Release(), 0u);
  }
}

TEST_F(QNBaseImplTest, ANullOutPointerRaisesTheLibraryErrorAndKeepsTheCount) {
  for (const Instance& instance : kInstances) {
    SCOPED_TRACE(instance.name);
    QNSTD::QNBaseQI* object = instance.create();
    try {
      object->QueryInterface("QNSTD::QNBaseQI", nullptr);
      ADD_FAILURE() << "no error";
    } catch (QNERR::Error* error) {
      EXPECT_STREQ(error->GetModuleName(), "QNSTD");
      EXPECT_EQ(error->GetId(), QNSTD::STDE_RANGE);
      ASSERT_NE(error->GetMsg(), nullptr);
      // QueryInterface asks for 2 * sizeof(void*) hex digits, so a null pointer gives 16 zeros
      // where pointers have 8 bytes; with 4-byte pointers it would give 8 and this text would not
      // match.
      EXPECT_EQ(std::u16string(error->GetMsg()), u"0x0000000000000000 ppObject");
      ASSERT_NE(error->GetFileName(), nullptr);
      EXPECT_NE(std::string(error->GetFileName()).find("qn_base_impl"), std::string::npos);
      error->Release();
    }
    // An answer of 2 means the count was still 1: the error is thrown before QueryInterface
    // reaches its AddRef.
    EXPECT_EQ(object->AddRef(), 2u);
    object->Release();
    EXPECT_EQ(object->Release(), 0u);
  }
}

TEST_F(QNBaseImplTest, SharedObjectsCountAcrossThreads) {
  QNSTD::QNBaseQI* object = new CompatibilityInfo;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([object] {
      // Each round adds and drops one reference while the creator's own stays held, so the count
      // cannot fall below 1 here. This needs the interlocked counter (N = 1); the plain one could
      // lose updates between threads.
      for (int i = 0; i < 2000; ++i) {
        object->AddRef();
        object->Release();
      }
    });
  }
  // All threads must end before the last Release, which destroys the object they use, and before
  // g_destroyed, a plain int, is read.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);
}

}  // namespace

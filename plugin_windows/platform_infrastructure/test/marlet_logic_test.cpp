// The application core started from the plug-in's folder over the platform service locator.

#include <platform_infrastructure/marlet_logic.h>
#include <platform_infrastructure/platform_service_locator.h>

#include <marlet/application_core_startup.h>
#include <marlet/test_switches.h>

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/host_paths.h>
#include <component/uvo/system/service_locator_registry.h>
#include <component/uvo/system/service_registry.h>

#include <pal/windows.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using uvo::iface_ptr_t;
using uvo::types::u16string_t;

constexpr uvo::clsid_t kExpanderKey = 0x7E5700E1;

// Goes through filesystem::path, which converts from the platform's narrow encoding to UTF-16;
// Narrow makes the reverse trip.
u16string_t Wide(const std::string& text) {
  return u16string_t(std::u16string_view(std::filesystem::path(text).u16string()));
}

std::string Narrow(const u16string_t& text) { return std::filesystem::path(std::u16string(text.view())).string(); }

// The environment service: "%Data%" only.
class DataExpander final : public uvo::IPathVariableExpander {
 public:
  // Counts without ever deleting, because the tests own the object as a local or a fixture member.
  std::int32_t AddRef() override { return ++refs; }
  std::int32_t Release() override { return --refs; }
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    if (iid != 0 && iid != Iid) {
      *out = nullptr;
      return uvo::eNoInterface;
    }
    AddRef();
    *out = this;
    return uvo::sOk;
  }
  uvo::result_t Expand(const char16_t* text, u16string_t* expanded) override {
    // The text is checked before the injected answer, so a failure set in `answer` shows only when
    // exactly "%Data%" is asked for. On either failure *expanded is left as it was.
    if (std::u16string_view(text) != u"%Data%") return uvo::eNotFound;
    if (UVO_FAILED(answer)) return answer;
    *expanded = u"/var/lib/product data";
    return uvo::sOk;
  }
  uvo::result_t answer = uvo::sOk;
  std::int32_t refs = 0;
};

// Answers the environment service's id with success and no object.
class NullServiceLocator final : public uvo::IServiceLocator {
 public:
  // Constant counts are enough: the object lives on the test's stack and nothing reads its count.
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  uvo::result_t QueryInterface(uvo::iid_t, void** out) override {
    *out = nullptr;
    return uvo::eNoInterface;
  }
  uvo::result_t GetInterface(uvo::iid_t iid, std::uint32_t, void** out) override {
    if (iid != uvo::IPathVariableExpander::Iid) return uvo::eNoInterface;
    *out = nullptr;
    return uvo::sOk;
  }
};

bool Loaded(const std::string& file) {
  // RTLD_NOLOAD gives a handle only if the file is already loaded, so asking does not load it. A
  // handle that is returned does add a reference, which dlclose must give back or the module would
  // stay loaded.
  void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void RegisterExpander(PlatformInfrastructure& platform, DataExpander& expander) {
  iface_ptr_t<uvo::IServiceRegistry> services;
  ASSERT_EQ(platform.Locator()->GetInterface(uvo::IServiceRegistry::Iid, 0, services.put_void()), uvo::sOk);
  const uvo::iid_t ids[] = {uvo::IPathVariableExpander::Iid};
  ASSERT_EQ(services->Register(kExpanderKey, std::begin(ids), std::end(ids), &expander), uvo::sOk);
}

class MarletLogicTest : public ::testing::Test {
 protected:
  // The leading :: selects the free function; the plain name would find this member instead.
  void RegisterExpander() { ::RegisterExpander(platform_, expander_); }
  // Without a platform argument the fixture's own platform is asked. The check is an EXPECT since
  // an ASSERT cannot be used in a function that returns a value; after a failure callers get
  // whatever the pointer holds.
  iface_ptr_t<uvo::IObject> Service(uvo::iid_t iid, PlatformInfrastructure* platform = nullptr) {
    iface_ptr_t<uvo::IObject> service;
    EXPECT_EQ((platform != nullptr ? platform : &platform_)->Locator()->GetInterface(iid, 0, service.put_void()),
              uvo::sOk)
        << std::hex << iid;
    return service;
  }

  const std::string marletFile_ = PLUGIN_FOLDER "/marlet_legacy.so";
  // Declared before platform_ and so destroyed after it: the platform's registry may still refer
  // to the expander while it is torn down.
  DataExpander expander_;
  PlatformInfrastructure platform_{Wide(PLUGIN_FOLDER), false, 600, u16string_t()};
};

TEST_F(MarletLogicTest, StartsWithTheRecordFieldByField) {
  // The test's own reference keeps the module, so the record can be read back after the holder.
  HMODULE marlet = LoadLibraryW(Wide(marletFile_).c_str());
  ASSERT_NE(marlet, nullptr);
  const auto copyLastStartup =
      reinterpret_cast<marlet::CopyLastStartupFn>(GetProcAddress(marlet, marlet::kCopyLastStartupExport));
  ASSERT_NE(copyLastStartup, nullptr);
  // The second spelling ends in a backslash. The record must be the same for both, so the paths
  // below also show that the separator is not doubled.
  for (const std::string& folder : {std::string(PLUGIN_FOLDER), std::string(PLUGIN_FOLDER "\\")}) {
    SCOPED_TRACE(folder);
    {
      // The host's pool stays registered after the core is released: one start per platform locator.
      DataExpander expander;
      // These locals shadow the fixture's platform. They go in reverse order at the end of the
      // block: holder, platform, then expander.
      PlatformInfrastructure platform(Wide(PLUGIN_FOLDER), false, 600, u16string_t());
      ::RegisterExpander(platform, expander);
      ApplicationInfrastructureHolder holder(platform.Locator());
      ASSERT_EQ(holder.Init(Wide(folder)), uvo::sOk);
      EXPECT_NE(holder.Instance(), nullptr);
      EXPECT_EQ(holder.Module(), marlet) << "the same module, loaded once more";
      // The shipped configuration's services answer while the core runs: the metainfo registrar,
      // the host-name encoder and the SHA-256 hasher.
      for (const uvo::iid_t iid : {0x0ECFFEE2u, 0x7916923Bu, 0xB3842A60u}) EXPECT_TRUE(Service(iid, &platform));
    }
    marlet::ApplicationCoreStartup record;
    // The holder is gone by now; the call still works because the test's own handle keeps the
    // module and its record loaded.
    ASSERT_EQ(copyLastStartup(&record), uvo::sOk);
    // The literal holds a single backslash, and the module name is passed without the .so ending.
    EXPECT_EQ(Narrow(record.servicesModule), PLUGIN_FOLDER "\\tovrin");
    EXPECT_EQ(Narrow(record.servicesModuleAgain), PLUGIN_FOLDER "\\tovrin");
    EXPECT_TRUE(record.reserved3.empty());
    EXPECT_TRUE(record.reserved4.empty());
    EXPECT_EQ(Narrow(record.dataFolder), "/var/lib/product data");
    EXPECT_EQ(Narrow(record.settingsName), "settings");
    EXPECT_EQ(Narrow(record.dataName), "data");
    // An ASSERT, because the next line indexes the first element.
    ASSERT_EQ(record.configurationFiles.size(), 1u);
    EXPECT_EQ(Narrow(record.configurationFiles[0]), PLUGIN_FOLDER "\\configuration.zcf");
  }
  FreeLibrary(marlet);
}

// Without the environment service the module is loaded, its entry object made and released, and
// the module freed again.
TEST_F(MarletLogicTest, WithoutEnvironmentServiceNothingIsKept) {
  // A precondition: if something else already had the module loaded, the last check could not show
  // that Init's own load was undone.
  ASSERT_FALSE(Loaded(marletFile_));
  ApplicationInfrastructureHolder holder(platform_.Locator());
  // The locator's answer for an unknown id comes out of Init unchanged.
  EXPECT_EQ(holder.Init(Wide(PLUGIN_FOLDER)), uvo::eNoInterface);
  EXPECT_EQ(holder.Instance(), nullptr);
  EXPECT_EQ(holder.Module(), nullptr);
  EXPECT_FALSE(Loaded(marletFile_));
}

// Covers a locator that reports success but hands back no object. Init must not use the null
// pointer, and it answers eUnknownException where an absent service gives eNoInterface.
TEST_F(MarletLogicTest, NullEnvironmentServiceIsAFailedCheck) {
  NullServiceLocator nullService;
  auto registry = uvo::query_interface_cast<uvo::IServiceLocatorRegistry>(Service(0xD7AFC705).get());
  ASSERT_TRUE(registry);
  ASSERT_EQ(registry->AddLocator(&nullService), uvo::sOk);
  ApplicationInfrastructureHolder holder(platform_.Locator());
  EXPECT_EQ(holder.Init(Wide(PLUGIN_FOLDER)), uvo::eUnknownException);
  EXPECT_EQ(holder.Instance(), nullptr);
  // The stack locator has to leave the registry here, because it is destroyed before the fixture's
  // platform_, which would otherwise keep a dangling pointer.
  EXPECT_EQ(registry->RemoveLocator(&nullService), uvo::sOk);
}

// Makes one step of Init fail per row, two through the module's switches and one through the
// expander, and expects that step's code with nothing left in the holder.
TEST_F(MarletLogicTest, FailedStepsAnswerTheirCodes) {
  RegisterExpander();
  // This extra reference keeps the module loaded between rows. Otherwise a failed Init could
  // unload it, and the switches and the function pointer would go with it.
  HMODULE marlet = LoadLibraryW(Wide(marletFile_).c_str());
  ASSERT_NE(marlet, nullptr);
  const auto setSwitches =
      reinterpret_cast<marlet::SetTestSwitchesFn>(GetProcAddress(marlet, marlet::kSetTestSwitchesExport));
  ASSERT_NE(setSwitches, nullptr);
  struct Case {
    marlet::TestSwitches switches;
    uvo::result_t expansion;
    uvo::result_t answer;
  };
  const Case cases[] = {
      {{uvo::eAccessDenied, 0}, uvo::sOk, uvo::eAccessDenied},
      {{0, uvo::eNotImplemented}, uvo::sOk, uvo::eNotImplemented},
      {{}, uvo::eInvalidArgument, uvo::eInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.answer);
    setSwitches(&c.switches);
    // Set on every pass, so a failure from one row does not carry over into the next.
    expander_.answer = c.expansion;
    // A new holder for each row, so the null checks speak of this Init alone.
    ApplicationInfrastructureHolder holder(platform_.Locator());
    EXPECT_EQ(holder.Init(Wide(PLUGIN_FOLDER)), c.answer);
    EXPECT_EQ(holder.Instance(), nullptr);
    EXPECT_EQ(holder.Module(), nullptr);
  }
  // Has to come before FreeLibrary, since the function lives in the module.
  setSwitches(nullptr);
  FreeLibrary(marlet);
}

// No expander is registered here, so getting the loader's error rather than eNoInterface also
// shows that the module is loaded before the environment service is asked for.
TEST_F(MarletLogicTest, MissingModuleAnswersTheWindowsError) {
  ApplicationInfrastructureHolder holder(platform_.Locator());
  EXPECT_EQ(holder.Init(u16string_t(u"/nonexistent folder")), uvo::ResultFromWin32Error(ERROR_MOD_NOT_FOUND));
}

}  // namespace

// The platform service locator over the services module of the plug-in's folder, and over stand-in
// modules that note their objects' releases.

#include <platform_infrastructure/platform_service_locator.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/service_locator_registry.h>
#include <component/uvo/system/service_registry.h>
#include <component/uvo/tracer/tracer_impl.h>

#include <pal/scoped_environment.h>
#include <pal/windows.h>

#include "journal_locator.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using uvo::iface_ptr_t;
using uvo::iid_t;
using uvo::types::u16string_t;
using platform_test::JournalLocator;

u16string_t Wide(const std::string& text) {
  return u16string_t(std::u16string_view(std::filesystem::path(text).u16string()));
}

// A service on the stack that answers every interface id with itself.
class AnyService final : public uvo::IObject {
 public:
  // The count never deletes the object; tests read it to see whether every reference was given
  // back.
  std::int32_t AddRef() override { return ++refs; }
  std::int32_t Release() override { return --refs; }
  uvo::result_t QueryInterface(iid_t, void** out) override {
    AddRef();
    *out = this;
    return uvo::sOk;
  }
  std::int32_t refs = 0;
};

// The object behind an answer, as its IObject identity.
uvo::IObject* Identity(uvo::IObject* object) {
  iface_ptr_t<uvo::IObject> identity;
  if (object == nullptr) return nullptr;
  EXPECT_EQ(object->QueryInterface(uvo::IObject::Iid, identity.put_void()), uvo::sOk);
  // Returns a bare address, as the reference ends with `identity`. It is good for comparison, and
  // only while someone else keeps the object alive.
  return identity.get();
}

// Records a failure but does not stop the test, so callers that go on to use the answer must allow
// for null.
iface_ptr_t<uvo::IObject> Ask(uvo::IServiceLocator* locator, iid_t iid, std::uint32_t parameter = 0) {
  iface_ptr_t<uvo::IObject> answer;
  EXPECT_EQ(locator->GetInterface(iid, parameter, answer.put_void()), uvo::sOk) << std::hex << iid;
  EXPECT_TRUE(answer) << std::hex << iid;
  return answer;
}

TEST(PlatformServiceLocator, FixedServicesComeFromTheirObjects) {
  PlatformInfrastructure platform(Wide(PLUGIN_FOLDER), false, 600, u16string_t());
  uvo::IServiceLocator* locator = platform.Locator();
  ASSERT_NE(locator, nullptr);
  ASSERT_NE(platform.ServicesModule(), nullptr);
  // Each inner list holds the ids that one object must answer. There are 13 ids in 7 groups, so 7
  // different objects are expected.
  const std::vector<std::vector<iid_t>> groups = {
      {0x9CCA5603},
      {0x6EF3329B},
      {0x9F0EFFD8, 0xFE7DA4E6, 0xA53230CB},
      {0x75D05098, 0xA96F285B, 0x3E301F74},
      {0x239FC1DB},
      {0x16FB48D6},
      {0xA574505F, 0xE6F54175, 0x9B94957F},
  };
  std::vector<uvo::IObject*> objects;
  for (const std::vector<iid_t>& group : groups) {
    uvo::IObject* first = nullptr;
    for (iid_t iid : group) {
      iface_ptr_t<uvo::IObject> answer = Ask(locator, iid);
      // Ask has already recorded the failure; skipping keeps a null out of the comparison.
      if (!answer) continue;
      uvo::IObject* identity = Identity(answer.get());
      // The first id that answers sets the identity that the rest of its group must match.
      if (first == nullptr) first = identity;
      EXPECT_EQ(identity, first) << std::hex << iid << " comes from its group's object";
    }
    // Compares with the groups before it, so each pair is checked once: nothing for the first
    // group, six comparisons for the seventh.
    for (uvo::IObject* other : objects) EXPECT_NE(first, other);
    objects.push_back(first);
  }
  // Tracing disabled: a tracer without a channel.
  auto control = uvo::query_interface_cast<uvo::tracer::ITracerControl>(Ask(locator, 0x6EF3329B).get());
  ASSERT_TRUE(control);
  iface_ptr_t<uvo::tracer::IChannel> channel;
  EXPECT_EQ(control->GetChannel(channel.put()), uvo::sOk);
  // The call succeeds and still gives no channel, so success alone does not mean that there is
  // one.
  EXPECT_FALSE(channel);
}

// Puts a journal at the end of the chain and asks for the 13 fixed ids. An empty journal shows
// that they are answered before the chain is consulted; the unknown id afterwards shows that the
// journal was really connected.
TEST(PlatformServiceLocator, FixedIdsNeverReachTheChain) {
  PlatformInfrastructure platform(Wide(PLUGIN_FOLDER), false, 600, u16string_t());
  uvo::IServiceLocator* locator = platform.Locator();
  JournalLocator chained;
  {
    // The inner block drops this reference to the registry at once, so that it cannot keep the
    // chain alive past the release at the end of the test.
    auto registry = uvo::query_interface_cast<uvo::IServiceLocatorRegistry>(Ask(locator, 0xD7AFC705).get());
    ASSERT_TRUE(registry);
    ASSERT_EQ(registry->AddLocator(&chained), uvo::sOk);
  }
  for (iid_t iid : {0x9CCA5603u, 0x6EF3329Bu, 0x9F0EFFD8u, 0xFE7DA4E6u, 0xA53230CBu, 0x75D05098u, 0xA96F285Bu,
                    0x3E301F74u, 0x239FC1DBu, 0x16FB48D6u, 0xA574505Fu, 0xE6F54175u, 0x9B94957Fu})
    Ask(locator, iid);
  EXPECT_TRUE(chained.requests.empty());

  // Starts non-null on purpose. The journal leaves *out untouched when it answers eNoInterface, so
  // the null seen below must have been written by the platform locator.
  void* out = &chained;
  EXPECT_EQ(locator->GetInterface(0x12345678, 0, &out), uvo::eNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(chained.requests, (std::vector<JournalLocator::Request>{{0x12345678, 0}}));
  // Called explicitly because `chained` is declared after `platform` and is destroyed first; the
  // chain has to let go of it before that.
  ReleasePlatformInfrastructure(platform);
  EXPECT_EQ(chained.refs_, 0) << "released with the chain";
}

// The same id gives two different objects: QueryInterface answers with the platform locator
// itself, while GetInterface goes down the chain and finds the registry, which answers for
// IServiceLocator when the parameter is 0.
TEST(PlatformServiceLocator, LocatorInterfaceByQueryIsItselfByGetInterfaceTheChains) {
  PlatformInfrastructure platform(Wide(PLUGIN_FOLDER), false, 600, u16string_t());
  uvo::IServiceLocator* locator = platform.Locator();
  iface_ptr_t<uvo::IObject> queried;
  ASSERT_EQ(locator->QueryInterface(uvo::IServiceLocator::Iid, queried.put_void()), uvo::sOk);
  EXPECT_EQ(queried.get(), static_cast<uvo::IObject*>(locator));
  void* other = nullptr;
  EXPECT_EQ(locator->QueryInterface(uvo::IServiceLocatorRegistry::Iid, &other), uvo::eNoInterface);
  EXPECT_EQ(other, nullptr);

  iface_ptr_t<uvo::IObject> found = Ask(locator, uvo::IServiceLocator::Iid);
  EXPECT_NE(found.get(), static_cast<uvo::IObject*>(locator));
  EXPECT_TRUE(uvo::query_interface_cast<uvo::IServiceLocatorRegistry>(found.get())) << "the locator registry";

  // The service registry at the head of the chain takes services that every holder then finds.
  auto services = uvo::query_interface_cast<uvo::IServiceRegistry>(Ask(locator, uvo::IServiceRegistry::Iid).get());
  ASSERT_TRUE(services);
  AnyService service;
  const iid_t ids[] = {0x7E57A001};
  ASSERT_EQ(services->Register(0x7E570001, std::begin(ids), std::end(ids), &service), uvo::sOk);
  // The pointers can be compared directly, since AnyService returns itself for every id.
  EXPECT_EQ(Ask(locator, 0x7E57A001).get(), &service);
  // Needed before the test ends: the service is on the stack and would be gone before the platform
  // that has it registered.
  EXPECT_EQ(services->Unregister(0x7E570001), uvo::sOk);
  // Zero means that both the registry's reference and the one taken by Ask have been returned.
  EXPECT_EQ(service.refs, 0);
}

TEST(PlatformServiceLocator, FolderMayEndInEitherSeparator) {
  for (const std::string& folder : {std::string(PLUGIN_FOLDER "/"), std::string(PLUGIN_FOLDER "\\")}) {
    SCOPED_TRACE(folder);
    PlatformInfrastructure platform(Wide(folder), false, 600, u16string_t());
    EXPECT_NE(platform.Locator(), nullptr);
  }
}

TEST(PlatformServiceLocator, MissingServicesModule) {
  uvo::test::TempDirectory empty;
  try {
    // The constructor itself must throw; ADD_FAILURE is reached only if it does not.
    PlatformInfrastructure platform(Wide(empty.Path()), false, 600, u16string_t());
    ADD_FAILURE() << "built without tovrin.so";
  } catch (const uvo::CheckResultFailedException& error) {
    EXPECT_EQ(error.ResultCode(), uvo::ResultFromWin32Error(ERROR_MOD_NOT_FOUND));
    // 126 is the numeric value of ERROR_MOD_NOT_FOUND, printed in decimal.
    EXPECT_TRUE(error.Description() == u"system result code: 126");
  }
}

class JournalTest : public ::testing::Test {
 protected:
  std::vector<std::string> Journal() {
    // If nothing has been noted the file does not exist; the stream then yields no lines and the
    // journal is empty.
    std::ifstream in(journal_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The order of these members matters: the path is made from the folder, and the variable from
  // the path. In reverse, the variable is restored before the folder goes.
  uvo::test::TempDirectory folder_;
  std::string journal_ = folder_.File("journal.txt");
  pal::test::ScopedEnvironmentVariable variable_{"JOURNAL_FILE", journal_};
};

// A services module that cannot say whether it may go is refused, unloaded, and nothing made of it.
TEST_F(JournalTest, ModuleWithoutUnloadQueryIsRefusedAndUnloaded) {
  try {
    PlatformInfrastructure platform(Wide(JOURNAL_NO_UNLOAD_QUERY_FOLDER), false, 600, u16string_t());
    ADD_FAILURE() << "accepted a module without uvoCanUnloadModule";
  } catch (const uvo::CheckResultFailedException& error) {
    EXPECT_EQ(error.ResultCode(), uvo::ResultFromWin32Error(ERROR_PROC_NOT_FOUND));
  }
  // The single line proves two things: the module was really unloaded, as the note comes from the
  // destructor of a static object, and no object had been created, as there is no "release" line.
  EXPECT_EQ(Journal(), std::vector<std::string>{"unload 00000000"});
}

TEST_F(JournalTest, ReleaseOrderThenTheModule) {
  // The baseline for the last check, so locks held by anything else in the process do not matter.
  const std::int32_t before = uvo::detail::ModuleLockCount();
  {
    PlatformInfrastructure platform(Wide(JOURNAL_SERVICES_FOLDER), false, 600, u16string_t());
    // An extra reference that outlives the release below, so the emptied locator can still be
    // called.
    iface_ptr_t<uvo::IServiceLocator> held(platform.Locator());
    EXPECT_TRUE(Journal().empty());
    ReleasePlatformInfrastructure(platform);
    EXPECT_EQ(platform.Locator(), nullptr);
    EXPECT_EQ(platform.ServicesModule(), nullptr);
    // Whoever still holds the locator finds it empty.
    for (iid_t iid : {0x9CCA5603u, 0x6EF3329Bu, 0xA574505Fu, 0x84B5BC07u}) {
      // Non-null beforehand, so the null check shows that the locator writes *out even when it is
      // empty.
      void* out = &held;
      EXPECT_EQ(held->GetInterface(iid, 0, &out), uvo::eNoInterface) << std::hex << iid;
      EXPECT_EQ(out, nullptr);
    }
    // Releasing again must do nothing, and the destructor at the end of the block comes on top of
    // that; the journal would show any object released twice.
    ReleasePlatformInfrastructure(platform);
  }
  // The unload has to be last, because the code that destroys the objects lives in that module.
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "release 81ac2edf",
                           "release 7bbedf0d",
                           "release 79131e29",
                           "release d7f83506",
                           "release 59e90960",
                           "release 16fafd30",
                           "unload 00000000",
                       }));
  EXPECT_EQ(uvo::detail::ModuleLockCount(), before);
}

TEST_F(JournalTest, DestroyingTheHolderReleasesInTheSameOrder) {
  { PlatformInfrastructure platform(Wide(JOURNAL_SERVICES_FOLDER), false, 600, u16string_t()); }
  const std::vector<std::string> journal = Journal();
  // Six releases and one unload. It is an ASSERT because front() and back() need a journal that is
  // not empty.
  ASSERT_EQ(journal.size(), 7u);
  EXPECT_EQ(journal.front(), "release 81ac2edf");
  EXPECT_EQ(journal.back(), "unload 00000000");
}

}  // namespace

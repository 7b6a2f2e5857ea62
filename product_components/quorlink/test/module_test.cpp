// The module entry: the loaded quorlink.so through its two exports, and every class of the table
// created through its factory.

#include "client_services.h"
#include "internal_interfaces.h"
#include "module.h"
#include "module_classes.h"

#include <quorlink/interfaces.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/query_interface_cast.h>

#include "support/module_library.h"

#include <gtest/gtest.h>

#include <vector>

namespace quor_service::test {
namespace {

// A class of the table with the interfaces its objects answer; the first is the primary one.
struct ClassCase {
  // Used both with the loaded module's export and with the factories linked into the test.
  uvo::clsid_t classId;
  // Order matters: the first entry is requested as the primary interface, and an object created
  // with id 0 must answer it with the same pointer.
  std::vector<uvo::iid_t> iids;
};

// Three tests walk these rows, so a row added here is checked through the exports, through the
// linked factories and with a locator that lacks an allocator. A class without a row is passed
// over by those loops.
std::vector<ClassCase> ModuleClassCases() {
  return {
      {kClientClassId,
       {IQuorClient::Iid, IQuorClientConstruct::Iid, IQuorClientSettings::Iid, IQuorClientStatistics::Iid,
        IQuorClientTransport::Iid}},
      {kClientFactoryClassId, {IQuorClientFactory::Iid}},
      {kCertificateReceiverClassId, {security::IQuorCertificateReceiver::Iid}},
      {kCertificateDecoderClassId, {security::IQuorCertificateDecoder::Iid}},
      {kCertificateValidatorClassId, {security::IQuorCertificateValidator::Iid}},
      {kConnectionInfoProviderClassId, {connection::IQuorConnectionInfoProvider::Iid}},
  };
}

using ModuleTest = uvo::test::LinkedModuleTest<ModuleClasses>;

// The module as the host loads it: its own live-object count behind uvoCanUnloadModule, and
// nothing ends the process.
TEST_F(ModuleTest, LoadedModuleAnswersThroughItsExports) {
  uvo::test::ModuleLibrary module;
  // A fatal assertion inside a helper ends only the helper, so the wrapper is needed to stop this
  // test before it calls through exports that were not found.
  ASSERT_NO_FATAL_FAILURE(module.Open(QUORLINK_MODULE_FILE, "_ZN12quor_service13ModuleClassesEv"));
  const auto getFactory = module.getFactory;
  const auto canUnload = module.canUnload;

  module.ExpectNoClass(nullptr, {0, 0xBAD1BAD1, 0x27C14243});
  // The export returns 0 when nothing holds the module and 1 while something does. Refused class
  // ids must leave it at 0.
  EXPECT_EQ(canUnload(), 0);

  // Lives outside the loaded module and does not add to its count, which is why that count can
  // return to 0 below while the services still exist.
  ClientServices services;
  for (const ClassCase& c : ModuleClassCases()) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.classId);
    uvo::IObject* first = nullptr;
    uvo::IObject* second = nullptr;
    ASSERT_EQ(getFactory(nullptr, c.classId, &first), uvo::sOk);
    ASSERT_EQ(getFactory(nullptr, c.classId, &second), uvo::sOk);
    EXPECT_NE(first, second) << "a new factory for every call";
    void* self = nullptr;
    EXPECT_EQ(first->QueryInterface(0, &self), uvo::sOk);
    EXPECT_EQ(self, first);
    // The test now owes three releases on the first factory: one for getFactory, one for the query
    // with 0 and one for the query below. After the third, only the second factory holds the
    // module.
    first->Release();
    EXPECT_EQ(first->QueryInterface(uvo::IObjectFactory::Iid, &self), uvo::sOk);
    first->Release();
    first->Release();
    EXPECT_EQ(canUnload(), 1) << "a held factory keeps the module";
    uvo::iface_ptr_t<uvo::IObject> object;
    EXPECT_EQ(static_cast<uvo::IObjectFactory*>(second)->CreateInstance(&services.locator, 0, object.put_void()),
              uvo::sOk);
    // The factory goes before the object it made, so the 1 below can only come from the object.
    second->Release();
    EXPECT_EQ(canUnload(), 1) << "a live object keeps the module";
    object.reset();
    EXPECT_EQ(canUnload(), 0);
  }

  // A client made through the loaded module's factory class keeps the module until released.
  {
    uvo::iface_ptr_t<uvo::IObject> created;
    ASSERT_EQ(getFactory(nullptr, kClientFactoryClassId, created.put()), uvo::sOk);
    uvo::iface_ptr_t<IQuorClientFactory> clientFactory;
    ASSERT_EQ(static_cast<uvo::IObjectFactory*>(created.get())
                  ->CreateInstance(&services.locator, IQuorClientFactory::Iid, clientFactory.put_void()),
              uvo::sOk);
    // The class factory and then the client factory are let go, one after the other, until the
    // client is the last thing alive in the module.
    created.reset();
    uvo::iface_ptr_t<IQuorClient> client;
    ASSERT_EQ(clientFactory->CreateClient(client.put()), uvo::sOk);
    clientFactory.reset();
    EXPECT_EQ(canUnload(), 1) << "the client alone keeps the module";
    QuorServiceInfo info;
    // The client has not been constructed, so the call is refused; that it answers at all shows
    // that it works without its factories.
    EXPECT_EQ(client->GetServiceInfo(info), uvo::eNotInitialized);
    client.reset();
    EXPECT_EQ(canUnload(), 0);
  }
  // The pointers into the module must be released by now, since a Release after unloading would
  // call code that is no longer mapped.
  EXPECT_EQ(module.Close(), 0);
  EXPECT_FALSE(uvo::test::ModuleLibrary::IsLoaded(QUORLINK_MODULE_FILE))
      << "nothing of the module lives, so it unloads";
}

// Each class answers all its interfaces and 0 with the primary one; any other interface leaves
// nothing alive.
TEST_F(ModuleTest, EveryClassIsCreatedAnewByItsFactory) {
  ClientServices services;
  const std::int32_t held = uvo::detail::ModuleLockCount();  // the services' own objects
  for (const ClassCase& c : ModuleClassCases()) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.classId);
    auto factory = Factory(c.classId);
    ASSERT_TRUE(factory);
    // The baseline was taken once, before the loop, so this also shows that the previous row left
    // nothing alive.
    EXPECT_EQ(uvo::detail::ModuleLockCount(), held + 1);

    uvo::iface_ptr_t<uvo::IObject> primary;
    uvo::iface_ptr_t<uvo::IObject> byZero;
    ASSERT_EQ(factory->CreateInstance(&services.locator, c.iids.front(), primary.put_void()), uvo::sOk);
    ASSERT_EQ(factory->CreateInstance(&services.locator, 0, byZero.put_void()), uvo::sOk);
    EXPECT_NE(primary.get(), byZero.get()) << "a new object for every call";
    uvo::iface_ptr_t<uvo::IObject> primaryOfSecond;
    ASSERT_EQ(byZero->QueryInterface(c.iids.front(), primaryOfSecond.put_void()), uvo::sOk);
    EXPECT_EQ(primaryOfSecond.get(), byZero.get()) << "0 gives the primary interface";
    // Counts the services' objects, the factory and the two objects above. The loop below makes
    // one more object per interface, and the count must be back here afterwards.
    const std::int32_t live = uvo::detail::ModuleLockCount();
    for (uvo::iid_t iid : c.iids) {
      uvo::iface_ptr_t<uvo::IObject> facet;
      EXPECT_EQ(factory->CreateInstance(&services.locator, iid, facet.put_void()), uvo::sOk) << std::hex << iid;
      EXPECT_EQ(primary->QueryInterface(iid, facet.put_void()), uvo::sOk) << std::hex << iid;
    }
    EXPECT_EQ(uvo::detail::ModuleLockCount(), live);

    // Points to itself only to be non-null, so that finding nullptr later proves that the refused
    // call wrote it.
    void* out = &out;
    EXPECT_EQ(factory->CreateInstance(&services.locator, 0x12345678, &out), uvo::eNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), live) << "the unanswered object is gone";
    out = &out;
    EXPECT_EQ(primary->QueryInterface(0x12345678, &out), uvo::eNoInterface);
    EXPECT_EQ(out, nullptr);
  }
  // The smart pointers of the last row ended with the loop, so blocks still live here would be
  // leaked ones, even though the services themselves still exist.
  EXPECT_EQ(services.allocator.LiveBlocks(), 0);
}

// Without an allocator on the locator nothing is made; the failure comes back as its code.
TEST_F(ModuleTest, ALocatorWithoutAnAllocatorCreatesNothing) {
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator locator;
  // The tracer is the only service set, so creation can report its failure but has nothing to
  // allocate with.
  locator.Set(uvo::ITracer::Iid, &tracer);
  for (const ClassCase& c : ModuleClassCases()) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.classId);
    auto factory = Factory(c.classId);
    ASSERT_TRUE(factory);
    void* out = &out;
    EXPECT_TRUE(UVO_FAILED(factory->CreateInstance(&locator, c.iids.front(), &out)));
    EXPECT_EQ(out, nullptr);
    // An absolute 1, not a baseline plus one as in the test above, because no ClientServices
    // objects exist here.
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 1) << "only the factory";
  }
  // Trace buffers opened on the failing paths must have been closed again.
  EXPECT_EQ(tracer.OpenBuffers(), 0);
}

TEST_F(ModuleTest, ClientFactoryMakesClientsThatWaitForConstruct) {
  ClientServices services;
  uvo::iface_ptr_t<IQuorClientFactory> clientFactory;
  ASSERT_EQ(Factory(kClientFactoryClassId)->CreateInstance(&services.locator, 0, clientFactory.put_void()), uvo::sOk);

  uvo::iface_ptr_t<IQuorClient> first;
  uvo::iface_ptr_t<IQuorClient> second;
  ASSERT_EQ(clientFactory->CreateClient(first.put()), uvo::sOk);
  ASSERT_EQ(clientFactory->CreateClient(second.put()), uvo::sOk);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(services.LinesWith("quorcf\tquor_service::QuorClientFactoryImpl::CreateClient").size(), 2u);

  QuorServiceInfo info;
  // Both calls come before Construct and must be refused; the same client is then constructed,
  // with default settings, and hands out its REST client.
  EXPECT_EQ(first->GetServiceInfo(info), uvo::eNotInitialized);
  uvo::iface_ptr_t<IQuorClientSession> session;
  EXPECT_EQ(first->CreateDomainSession(session.put()), uvo::eNotInitialized);
  const QuorClientSettings defaults;
  EXPECT_EQ(uvo::query_interface_cast<IQuorClientConstruct>(first.get())->Construct(&defaults), uvo::sOk);
  uvo::iface_ptr_t<IQuorClientTransport> transport = uvo::query_interface_cast<IQuorClientTransport>(first.get());
  ASSERT_TRUE(transport);
  uvo::iface_ptr_t<rest::IQuorRestClient> restClient;
  EXPECT_EQ(transport->GetRestClient(restClient.put()), uvo::sOk);
  EXPECT_TRUE(restClient);

  // A null out pointer is a failed check, traced as an error.
  services.tracer.Clear();
  const uvo::result_t refused = clientFactory->CreateClient(nullptr);
  EXPECT_TRUE(UVO_FAILED(refused));
  bool tracedAsError = false;
  for (const auto& line : services.tracer.Lines())
    if (line.level == uvo::trace::LevelError && line.text.find("quorlink_factory_impl") != std::string::npos)
      tracedAsError = true;
  EXPECT_TRUE(tracedAsError);
}

}  // namespace
}  // namespace quor_service::test

// quormeta.so as the host binds it: the two exports, the records' descriptor registry and the
// proxy/stub factory over the client's PS map.

#include "module.h"
#include "type_registry.h"

#include "support/module_library.h"
#include "support/test_services.h"

#include <quorlink/interfaces.h>
#include <quormeta/client_records.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quormeta::test {
namespace {

using namespace uvo;

using quor_service::QuorClientSDMapNamespace::kTypeDescriptorRegistryClassId;

// The registry's records, in the order of every lookup and enumeration.
constexpr std::uint32_t kRecordIds[] = {0xC729A0E4, 0x5B7CEFE1, 0xF55888BC, 0x7B61BC21, 0xA42F0288,
                                        0xA677D618, 0x9658E9BA, 0x32B63574, 0x19CA9608, 0x977E880E,
                                        0xB896DD7C, 0x4FC50CB8, 0x69D825CD, 0x8952A320, 0xB9CB3AFB,
                                        0xA53566E7, 0xE5910D6C, 0x09653CE6, 0x155501DF};
// The two records nested in the protection report: described, but not listed.
constexpr std::uint32_t kNestedRecordIds[] = {0xBD39C860, 0x70BCDBA2};

// The PS map's interfaces, in map order.
constexpr iid_t kMapIids[] = {
    quor_service::IQuorClient::Iid,
    quor_service::IQuorClientSettings::Iid,
    quor_service::IQuorClientConstruct::Iid,
    quor_service::IQuorClientStatistics::Iid,
    quor_service::IQuorAccountService::Iid,
    quor_service::IQuorBoardService::Iid,
    quor_service::IQuorInventoryService::Iid,
    quor_service::IQuorTagsService::Iid,
    quor_service::IQuorNsxService::Iid,
    quor_service::IQuorClientService::Iid,
    quor_service::IQuorClientSession::Iid,
    quor_service::IQuorClientFactory::Iid,
    quor_service::security::IQuorCertificateReceiver::Iid,
    quor_service::security::IQuorCertificateDecoder::Iid,
    quor_service::security::IQuorCertificateValidator::Iid,
    quor_service::connection::IQuorConnectionInfoProvider::Iid,
    quor_service::connection::IQuorConnectionInfoRequestHandler::Iid,
    quor_service::tenants::IQuorReportService::Iid,
};

// Copies the framework's vector into a std::vector, so one EXPECT_EQ compares length, order and
// values together.
template <class T>
std::vector<T> Elements(const types::vector_t<T>& vector) {
  return std::vector<T>(vector.begin(), vector.end());
}

// The module loaded with its own copies of everything; unloaded at the end of the test, which
// requires that nothing of it lives any more.
class LoadedModule : public ::testing::Test {
 protected:
  // A failed load ends SetUp at the first assertion, and the test body is then skipped. The
  // locator gets its two services only after the module has proved unloadable while nothing of it
  // exists yet.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(module_.Open(QUORMETA_MODULE_FILE, "_ZN8quormeta13ModuleClassesEv"));
    ASSERT_EQ(module_.canUnload(), 0);
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
  }
  // Runs even when SetUp failed, hence the IsOpen guard. The test body's local pointers are
  // already gone by now, so anything still counted here is a real leftover: first a live object of
  // the module, then a block not given back to the allocator. Both are checked before Close, while
  // the module's code is still loaded.
  void TearDown() override {
    if (!module_.IsOpen()) return;
    EXPECT_EQ(module_.canUnload(), 0) << "an object of the module is still alive";
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(module_.Close(), 0);
  }

  // getFactory hands over a reference with the pointer, so attach takes it without adding another.
  // The checks are EXPECT because a function returning a value can't use ASSERT; on failure the
  // result is an empty pointer, which callers have to test.
  iface_ptr_t<IObjectFactory> Factory(clsid_t classId) {
    IObject* created = nullptr;
    EXPECT_EQ(module_.getFactory(&locator_, classId, &created), sOk) << std::hex << classId;
    iface_ptr_t<IObjectFactory> factory;
    factory.attach(static_cast<IObjectFactory*>(created));
    return factory;
  }

  // The factory is a local and is released on return, so afterwards only the created object holds
  // the module. That is what lets a test read canUnload() == 1 as the effect of the object alone.
  // A missing factory or a failed creation gives an empty pointer.
  template <class I>
  iface_ptr_t<I> Create(clsid_t classId) {
    iface_ptr_t<I> object;
    auto factory = Factory(classId);
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(&locator_, I::Iid, object.put_void()), sOk);
    }
    return object;
  }

  // Members are destroyed in reverse order: the locator goes before the allocator and tracer whose
  // addresses it was given, and the module library goes last.
  uvo::test::ModuleLibrary module_;
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
};

// Walks the module's entry pair for unknown and known classes, then follows the count of held
// factories through canUnload: 1 while one is held, 0 once the last is released.
TEST_F(LoadedModule, ExportsOnlyTheEntryPairAndAFreshFactoryPerCall) {
  // The test id of the framework's entry macro ends no process in a real module.
  module_.ExpectNoClass(&locator_, {0, 0x12345678, 0xBAD1BAD1});
  EXPECT_EQ(module_.canUnload(), 0);

  for (const clsid_t classId : {kTypeDescriptorRegistryClassId, kClientPSFactoryClassId}) {
    SCOPED_TRACE(::testing::Message() << std::hex << classId);
    auto first = Factory(classId);
    auto second = Factory(classId);
    ASSERT_TRUE(first && second);
    // Both factories are still held here, so different addresses mean two objects and not one
    // address used twice.
    EXPECT_NE(first.get(), second.get());
    void* self = nullptr;
    // Interface id 0 asks for the object's identity, which has to be the factory pointer itself.
    // The answer carries a reference of its own, so it is released by hand below.
    EXPECT_EQ(first->QueryInterface(0, &self), sOk);
    EXPECT_EQ(self, first.get());
    static_cast<IObject*>(self)->Release();
    iface_ptr_t<IObjectFactory> asFactory;
    EXPECT_EQ(first->QueryInterface(IObjectFactory::Iid, asFactory.put_void()), sOk);
    EXPECT_EQ(asFactory.get(), first.get());
    // This pointer shares the first factory. It has to let go here, or the module would still be
    // held when the last check expects 0.
    asFactory.reset();
    // Starts as a non-null value, so the null check below proves that a refused QueryInterface
    // clears its output.
    void* other = &other;
    EXPECT_EQ(first->QueryInterface(IStructMetaInfoRegistry::Iid, &other), eNoInterface);
    EXPECT_EQ(other, nullptr);
    first.reset();
    EXPECT_EQ(module_.canUnload(), 1) << "a held factory keeps the module";
    second.reset();
    EXPECT_EQ(module_.canUnload(), 0);
  }
}

// GetMetaInfoIds appends: a vector holding 7, 8, 9 ends with 22 elements, those three and then the
// 19 record ids. The PS factory's GetFactoryIds differs, as it replaces what the vector held.
TEST_F(LoadedModule, RegistryListsItsRecordsBehindWhatTheVectorHeld) {
  auto registry = Create<IStructMetaInfoRegistry>(kTypeDescriptorRegistryClassId);
  ASSERT_TRUE(registry);
  EXPECT_EQ(module_.canUnload(), 1);

  std::vector<std::uint32_t> expected = {7, 8, 9};
  expected.insert(expected.end(), std::begin(kRecordIds), std::end(kRecordIds));
  types::vector_t<std::uint32_t> ids;
  for (const std::uint32_t held : {7u, 8u, 9u}) ids.push_back(held);
  ASSERT_EQ(registry->GetMetaInfoIds(&ids), sOk);
  EXPECT_EQ(Elements(ids), expected);

  types::vector_t<std::uint32_t> fresh;
  ASSERT_EQ(registry->GetMetaInfoIds(&fresh), sOk);
  EXPECT_EQ(Elements(fresh), std::vector<std::uint32_t>(std::begin(kRecordIds), std::end(kRecordIds)));
}

// The registry object has two interfaces over one set of descriptors. The test looks up each
// listed id through both, then ids that must not be found, then tries each changing call and looks
// again.
TEST_F(LoadedModule, RegistryFindsListedRecordsThroughBothViewsAndRefusesChanges) {
  auto registry = Create<IStructMetaInfoRegistry>(kTypeDescriptorRegistryClassId);
  ASSERT_TRUE(registry);
  iface_ptr_t<IMetaInfoProvider> provider;
  ASSERT_EQ(registry->QueryInterface(IMetaInfoProvider::Iid, provider.put_void()), sOk);
  // The two interfaces sit at different addresses in one object, so a raw pointer to one can't be
  // cast to the other; QueryInterface has to be used. Identity, asked for with id 0, is the
  // registry side.
  EXPECT_NE(static_cast<void*>(provider.get()), static_cast<void*>(registry.get()));
  void* primary = nullptr;
  ASSERT_EQ(registry->QueryInterface(0, &primary), sOk);
  EXPECT_EQ(primary, static_cast<void*>(registry.get()));
  static_cast<IObject*>(primary)->Release();
  void* none = &none;
  EXPECT_EQ(registry->QueryInterface(IObjectFactory::Iid, &none), eNoInterface);
  EXPECT_EQ(none, nullptr);

  for (const std::uint32_t id : kRecordIds) {
    SCOPED_TRACE(::testing::Message() << std::hex << id);
    const SerObjDescriptor* byRegistry = nullptr;
    const SerObjDescriptor* byProvider = nullptr;
    ASSERT_EQ(registry->GetMetaInfo(id, &byRegistry), sOk);
    ASSERT_EQ(provider->GetMetaInfo(id, &byProvider), sOk);
    // Equal pointers, not just equal contents: both views answer from the same descriptor.
    EXPECT_EQ(byRegistry, byProvider);
    ASSERT_NE(byRegistry, nullptr);
    EXPECT_EQ(byRegistry->serializationId, id);
    // The module's copy describes the same record as the one linked here.
    const SerObjDescriptor* linked = FindClientRecordDescriptor(id);
    ASSERT_NE(linked, nullptr);
    // Contents are compared here and not addresses, because the loaded module carries its own copy
    // of the descriptors and of their name strings.
    EXPECT_STREQ(byRegistry->name, linked->name);
    EXPECT_EQ(byRegistry->size, linked->size);
  }

  // Its own address serves as a non-null marker that is compared but not dereferenced. A failed
  // lookup must leave the output as it was, unlike a refused QueryInterface, which sets it to
  // null.
  const SerObjDescriptor* const untouched = reinterpret_cast<const SerObjDescriptor*>(&untouched);
  for (const std::uint32_t id : {kNestedRecordIds[0], kNestedRecordIds[1], 0u}) {
    SCOPED_TRACE(::testing::Message() << std::hex << id);
    // The two sides must differ. For a nested id the descriptor exists, giving false against true;
    // for id 0 there is none, giving true against false. So nested records are described but can't
    // be looked up, while 0 is simply unknown.
    EXPECT_NE(FindClientRecordDescriptor(id) == nullptr, id != 0) << "described in the module";
    const SerObjDescriptor* found = untouched;
    EXPECT_EQ(registry->GetMetaInfo(id, &found), eNotFound);
    EXPECT_EQ(provider->GetMetaInfo(id, &found), eNotFound);
    EXPECT_EQ(found, untouched);
  }

  const SerObjDescriptor* nested = FindClientRecordDescriptor(kNestedRecordIds[0]);
  // A nested record is offered because it has a valid descriptor and is not listed yet, so the
  // refusal can't be put down to a bad or duplicate argument.
  EXPECT_EQ(registry->RegisterMetaInfo(nested), eNotImplemented);
  EXPECT_EQ(registry->UnregisterMetaInfo(kRecordIds[0]), eNotImplemented);
  EXPECT_EQ(provider->AddMetaInfo(nested), eNotImplemented);
  EXPECT_EQ(provider->AddMetaInfoWithId(kNestedRecordIds[0], nested), eNotImplemented);
  const SerObjDescriptor* found = nullptr;
  EXPECT_EQ(registry->GetMetaInfo(kRecordIds[0], &found), sOk) << "nothing changed";
  EXPECT_EQ(registry->GetMetaInfo(kNestedRecordIds[0], &found), eNotFound);
}

// Factories are handed out before any service is needed; the locator passed to CreateInstance is
// what counts. Each creation without an allocator must fail, leave the output null and leave
// nothing for TearDown to find.
TEST_F(LoadedModule, ObjectsNeedTheLocatorsServicesAndLeaveNothingBehindWithout) {
  uvo::test::TestLocator bare;
  bare.Set(ITracer::Iid, &tracer_);
  for (const clsid_t classId : {kTypeDescriptorRegistryClassId, kClientPSFactoryClassId}) {
    SCOPED_TRACE(::testing::Message() << std::hex << classId);
    auto factory = Factory(classId);
    ASSERT_TRUE(factory);
    void* out = nullptr;
    EXPECT_TRUE(UVO_FAILED(factory->CreateInstance(&bare, 0, &out)));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(module_.canUnload(), 1) << "only the factory";
  }
  // Checked before the locator without a tracer comes into play, so it speaks only for the missing
  // allocator in both classes.
  EXPECT_TRUE(tracer_.Texts().empty()) << "a missing allocator is a result, not an exception";
  // The proxy/stub factory also keeps the tracer.
  uvo::test::TestLocator noTracer;
  noTracer.Set(IAllocator::Iid, &allocator_);
  auto factory = Factory(kClientPSFactoryClassId);
  void* out = nullptr;
  EXPECT_TRUE(UVO_FAILED(factory->CreateInstance(&noTracer, 0, &out)));
  EXPECT_EQ(out, nullptr);
}

// Here the allocator is present but refuses. In contrast to a missing service, this goes through
// the exception path: the caller gets eOutOfMemory and the tracer gets a message.
TEST_F(LoadedModule, AllocationFailureWhileBuildingIsTracedAndReturned) {
  for (const clsid_t classId : {kTypeDescriptorRegistryClassId, kClientPSFactoryClassId}) {
    SCOPED_TRACE(::testing::Message() << std::hex << classId);
    auto factory = Factory(classId);
    ASSERT_TRUE(factory);
    // Armed only once the factory exists, so that the failure falls within CreateInstance.
    allocator_.FailNext(1);
    void* out = nullptr;
    EXPECT_EQ(factory->CreateInstance(&locator_, 0, &out), eOutOfMemory);
    EXPECT_EQ(out, nullptr);
    bool traced = false;
    // Searching backwards from position 0 can match only at the start of the text, so this tests
    // the prefix and leaves the rest of the message open.
    for (const std::string& text : tracer_.Texts())
      traced = traced || text.rfind("Exception during object construction: ", 0) == 0;
    EXPECT_TRUE(traced);
  }
}

TEST_F(LoadedModule, PSFactoryServesTheClientMapInItsOrder) {
  auto registry = Create<IPSFactoryRegistry2>(kClientPSFactoryClassId);
  ASSERT_TRUE(registry);
  const std::vector<std::uint32_t> mapIids(std::begin(kMapIids), std::end(kMapIids));

  // Longer and empty vectors alike end with exactly the map's ids.
  types::vector_t<std::uint32_t> ids;
  // 25 elements are more than the map's 18, so the call has to shrink this vector, while the empty
  // one below has to grow.
  for (std::uint32_t i = 0; i < 25; ++i) ids.push_back(i);
  ASSERT_EQ(registry->GetFactoryIds(&ids), sOk);
  EXPECT_EQ(Elements(ids), mapIids);
  types::vector_t<std::uint32_t> empty;
  ASSERT_EQ(registry->GetFactoryIds(&empty), sOk);
  EXPECT_EQ(Elements(empty), mapIids);

  // One fast factory behind every explored row.
  const auto explorer = query_interface_cast<uvo::detail::IProxyStubFactoryExplorer>(registry.get());
  ASSERT_TRUE(explorer);
  uvo::detail::ProxyStubFactoryEntries entries;
  // Sized to 20 beforehand, so a result of 18 shows that Explore also replaces and does not
  // append.
  entries.resize(20);
  ASSERT_EQ(explorer->Explore(&entries), sOk);
  ASSERT_EQ(entries.size(), 18u);
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].factory.get(), entries[0].factory.get());
    EXPECT_EQ(entries[i].rowIndex, i);
    EXPECT_EQ(entries[i].interfaceId, mapIids[i]);
  }
  entries.clear();

  // Both registry ids give one view.
  iface_ptr_t<IPSFactoryRegistry> asFirst;
  ASSERT_EQ(registry->QueryInterface(IPSFactoryRegistry::Iid, asFirst.put_void()), sOk);
  EXPECT_EQ(static_cast<void*>(asFirst.get()), static_cast<void*>(registry.get()));
  // The map is fixed, so registration is refused for an id it already serves. The result is
  // eNotSupported here, whereas the descriptor registry answers eNotImplemented.
  EXPECT_EQ(registry->RegisterFactory(kMapIids[0], nullptr), eNotSupported);
  EXPECT_EQ(registry->UnregisterFactory(kMapIids[0]), eNotSupported);

  iface_ptr_t<IObject> none;
  EXPECT_EQ(registry->GetFactory(0x84B5BC07, none.put()), eNotFound);
  iface_ptr_t<IObject> perInterface;
  // GetFactory returns a plain IObject; the next check makes sure that a per-interface IPSFactory
  // can be reached from it.
  EXPECT_EQ(registry->GetFactory(quor_service::connection::IQuorConnectionInfoProvider::Iid, perInterface.put()),
            sOk);
  EXPECT_TRUE(query_interface_cast<IPSFactory>(perInterface.get()));
}

TEST_F(LoadedModule, PSFactoryChecksTheChannelBeforeTheInterface) {
  auto registry = Create<IPSFactoryRegistry2>(kClientPSFactoryClassId);
  ASSERT_TRUE(registry);
  const auto factory = query_interface_cast<IProxyStubFactory>(registry.get());
  ASSERT_TRUE(factory);
  // Only the first three members are given. That is enough because no case below gets as far as
  // making a proxy or stub.
  remoting::CreationContext context{&locator_, &allocator_, &tracer_};
  constexpr std::uint32_t kUnknown = 0x12345678;
  constexpr std::uint32_t kKnown = quor_service::IQuorNsxService::Iid;
  // The rows pin the order of the checks. An unknown key with a wrong tag, or with a null context,
  // gives eInvalidVersion and not eNotFound, so the channel is judged first. A known key doesn't
  // help against tag 0. Only the last row, with a context and the right tag, reaches the lookup
  // and gets eNotFound.
  struct Case {
    std::uint32_t key;
    const remoting::CreationContext* context;
    std::uint32_t tag;
    result_t expected;
  } const cases[] = {
      {kUnknown, &context, 0x719C7544, eInvalidVersion},
      {kKnown, &context, 0, eInvalidVersion},
      {kUnknown, nullptr, remoting::kCreationContextVersion, eInvalidVersion},
      {kUnknown, &context, remoting::kCreationContextVersion, eNotFound},
  };
  // Proxies and stubs go through the same checks, so both calls must give the same result for a
  // row.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.key << " tag " << c.tag);
    void* proxy = &proxy;
    EXPECT_EQ(factory->CreateProxy(c.key, c.context, c.tag, 1, 0, &proxy), c.expected);
    void* stub = &stub;
    uvo::test::TestLocator served;
    EXPECT_EQ(factory->CreateStub(c.key, c.context, c.tag, &served, &stub), c.expected);
  }
  EXPECT_EQ(allocator_.LiveBlocks(), 1) << "only the factory; nothing was allocated for a refused channel";
}

}  // namespace
}  // namespace quormeta::test

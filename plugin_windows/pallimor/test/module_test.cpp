// The module entry and its proxy/stub factory: the class table, the loaded module's exports, and
// every method of the PS map through the loopback transport with real serializers on both ends.

#include "module.h"
#include "platform_ps.h"

#include <pallimor/event_locator.h>
#include <pallimor/metainfo_registry.h>
#include <pallimor/platform_interfaces.h>
#include <pallimor/product_events.h>

#include "remoting/loopback_rig.h"
#include "remoting/serialized_rig.h"
#include "support/call_journal.h"
#include "support/module_library.h"
#include "support/stack_object.h"
#include "support/serializer_services.h"

#include <agent/event_sources.h>

#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/system/service_locator_registry.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/util/rtl_impl/remote/proxy_object.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace uvo::remoting::test {
namespace {

using meta_info::ProductPsFactory;
using meta_info::proxy_factory_ProductPsFactoryRegistry;

// Checks the module from three sides: as a loaded library through its exports, as a class table
// linked into the test, and as a proxy/stub map carrying calls between two loopback ends. In the
// remoting tests a call goes from a proxy on the second end to a stub on the first, which calls
// FakeProduct; the journal shows what arrived and the returned code shows what came back. Proxies
// must be gone before the rig is stopped, so they live in inner scopes or loop bodies. This list
// gives the interface ids in the order the map must report them.
constexpr iid_t kMapIids[] = {modify_installation::IModifyTaskFacade::Iid, product::IJyProductEvents::Iid,
                              product::IJyProductEventsSubscription::Iid, product::ILocalizationProvider::Iid};

using Journal = uvo::test::CallJournal;

// A sink of product events that records them.
class RecordingSink final : public uvo::test::StackObject<product::IJyProductEvents> {
 public:
  // The argument becomes part of the journal line, so a flag lost or inverted on the way is seen
  // as a different text.
  result_t OnRnhSwitch(bool enabled) override { return Note(enabled ? "OnRnhSwitch true" : "OnRnhSwitch false"); }
  result_t OnRnhConnectionRestoring() override { return Note("OnRnhConnectionRestoring"); }
  result_t OnRnhConnectionRestored() override { return Note("OnRnhConnectionRestored"); }
  result_t OnProductEventReserved() override { return Note("OnProductEventReserved"); }

  Journal journal;
  // Returned by every event method. Setting it to a failure lets a test prove that the sink's own
  // result travels back to whoever raised the event.
  result_t answer = sOk;

 private:
  result_t Note(std::string line) {
    journal.Add(std::move(line));
    return answer;
  }
};

// One object behind all four interfaces of the map.
class FakeProduct final
    : public uvo::test::StackObject<modify_installation::IModifyTaskFacade, product::IJyProductEvents,
                                    product::IJyProductEventsSubscription, product::ILocalizationProvider> {
 public:

  // Works in both directions: the incoming value is journalled and its inverse is returned. A call
  // with true leaves "QueryState true" in the journal and false in the caller's variable, so a
  // value lost either way is noticed.
  result_t QueryState(bool& state) override {
    journal.Add(state ? "QueryState true" : "QueryState false");
    state = !state;
    return answer;
  }
  result_t Execute() override { return Note("Execute"); }

  result_t OnRnhSwitch(bool enabled) override { return Note(enabled ? "OnRnhSwitch true" : "OnRnhSwitch false"); }
  result_t OnRnhConnectionRestoring() override { return Note("OnRnhConnectionRestoring"); }
  result_t OnRnhConnectionRestored() override { return Note("OnRnhConnectionRestored"); }
  result_t OnProductEventReserved() override { return Note("OnProductEventReserved"); }

  // The subscribed sink is kept, so that the test can raise events into it from here.
  result_t Subscribe(product::IJyProductEvents* sink) override {
    // Holds a reference beyond the call. Unsubscribe does not release it, so a test that
    // subscribed must call DropSink before the far end can be fully let go.
    sink_.assign(sink);
    return Note(sink != nullptr ? "Subscribe object" : "Subscribe null");
  }
  // Journals whether an object arrived, not which one: across the boundary the pointer is not the
  // caller's own, so comparing it here would say nothing about the caller's sink.
  result_t Unsubscribe(product::IJyProductEvents* sink) override {
    return Note(sink != nullptr ? "Unsubscribe object" : "Unsubscribe null");
  }

  result_t GetLocalizedString(const types::u16string_t& section, const types::u16string_t& key,
                              types::u16string_t& text) override {
    // Assigns before appending, so whatever the caller had in `text` is replaced: "ui" and "title"
    // give "ui/title".
    text = section;
    text += u"/";
    text += key;
    return Note("GetLocalizedString");
  }

  // Each of the four interfaces brings its own IObject base, so a plain conversion would be
  // ambiguous; the facade's base is the one chosen.
  IObject* Object() { return static_cast<IModifyTaskFacade*>(this); }
  product::IJyProductEvents* Sink() const { return sink_.get(); }
  void DropSink() { sink_.reset(); }

  Journal journal;
  result_t answer = sOk;

 private:
  result_t Note(std::string line) {
    journal.Add(std::move(line));
    return answer;
  }

  iface_ptr_t<product::IJyProductEvents> sink_;
};

// A proxy of the facade that sends any method id, served by the map's own stub.
class RawFacadeProxy : public detail::ProxyImpl<modify_installation::IModifyTaskFacade> {
 public:
  // The typed methods are stubs because tests use this proxy for Send alone. Answering
  // eNotImplemented makes an accidental typed call fail visibly instead of reaching the target.
  result_t QueryState(bool&) override { return eNotImplemented; }
  result_t Execute() override { return eNotImplemented; }
  // Passes the id on unmasked, so the upper bits reach the serving stub and the stub has to deal
  // with them.
  result_t Send(std::uint16_t methodId) { return Call<Tuple1>(methodId); }
};

// Takes the proxy side from RawFacadeProxy and the stub side, creator and size, from row 0 of the
// module's map. That row must stay the facade's; if the map is reordered, this proxy would be
// paired with another interface's stub.
const detail::PSMapRow kRawRows[] = {
    {&detail::ProxyObject3<RawFacadeProxy>::Construct, proxy_factory_ProductPsFactoryRegistry.rows[0].stubCreator,
     static_cast<std::uint16_t>(sizeof(detail::ProxyObject3<RawFacadeProxy>)),
     proxy_factory_ProductPsFactoryRegistry.rows[0].stubSize, modify_installation::IModifyTaskFacade::Iid}};
// The count is written by hand and must follow the number of rows above.
const detail::PSMap kRawMap{kRawRows, 1};
using RawFactory = detail::ProxyStubStaticFactory<kRawMap>;

// Two loopback ends whose PS factory registries hold the module's map; the raw facade's map is
// made beside it. Targets live on the first end, proxies on the second.
class ProductRig {
 public:
  ProductRig() : rig_({.maps = {{&MakeMap<ProductPsFactory>}, {&MakeMap<RawFactory>, false}}}) {}

  void Start() { ASSERT_NO_FATAL_FAILURE(rig_.Start()); }

  // A proxy on the calling end for `target`, served as `iid` on the serving end; `map` 1 makes
  // the raw facade proxy.
  template <class I>
  iface_ptr_t<I> Proxy(IObject* target, iid_t iid = I::Iid, std::size_t map = 0) {
    // The first argument picks the calling end and the second the map on it: 0 for the module's
    // own, 1 for the raw one, in the order given to the constructor.
    return rig_.Proxy<I>(target, iid, rig_.Map(1, map));
  }

  // A request of `methodId` with no data, to `target` served as `iid`: what the serving stub answers.
  result_t Raw(IObject* target, iid_t iid, std::uint32_t methodId) { return rig_.Raw(target, iid, methodId); }

  // `dropHeld` is for references that the target side itself still holds, such as a subscribed
  // sink, and that no scope in the test body would release.
  void Stop(const std::function<void()>& dropHeld = {}) { rig_.Stop(dropHeld); }

 private:
  SerializedRig rig_;
};

using PlatformModule = uvo::test::LinkedModuleTest<pallimor::ModuleClasses>;

// The module as the host loads it: only its entry pair, and nothing ends the process.
TEST_F(PlatformModule, LoadedModuleAnswersThroughItsExports) {
  uvo::test::ModuleLibrary module;
  ASSERT_NO_FATAL_FAILURE(module.Open(PALLIMOR_MODULE_FILE, "_ZN8pallimor13ModuleClassesEv"));
  const auto getFactory = module.getFactory;
  const auto canUnload = module.canUnload;

  // Ids outside the class table, zero among them, must be refused, and the check after it shows
  // that asking for them leaves nothing holding the module.
  module.ExpectNoClass(nullptr, {0, 0xBAD1BAD1, 0x27C14243});
  EXPECT_EQ(canUnload(), 0);
  for (clsid_t classId : {pallimor::kPlatformPSFactoryClassId, product::kJyProductEventsDispatcherClassId,
                          meta_info::kProductEventLocatorClassId, meta_info::kMetaInfoRegistrarClassId}) {
    IObject* factory = nullptr;
    ASSERT_EQ(getFactory(nullptr, classId, &factory), sOk) << std::hex << classId;
    void* self = nullptr;
    // Interface id 0 yields the object itself, with one more reference. The factory now has two,
    // which is why the first Release below still leaves the module locked and the second frees it.
    EXPECT_EQ(factory->QueryInterface(0, &self), sOk);
    EXPECT_EQ(self, factory);
    factory->Release();
    EXPECT_EQ(canUnload(), 1) << "a held factory keeps the module";
    factory->Release();
    EXPECT_EQ(canUnload(), 0);
  }
  // Comes after the last factory is released, since code of an unloaded module could no longer run
  // its Release.
  EXPECT_EQ(module.Close(), 0);
}

// The registrar cannot be created without a locator registry, so this one exists to be found; it
// keeps nothing it is given.
class NoChain final : public uvo::test::StackObject<IServiceLocatorRegistry> {
 public:
  result_t AddLocator(IServiceLocator*) override { return sOk; }
  result_t RemoveLocator(IServiceLocator*) override { return eNotFound; }
};

TEST_F(PlatformModule, EveryClassIsCreatedAnewByItsFactory) {
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator locator;
  NoChain registry;
  using RemoteServicesSource = Object<agent::RemoteServicesProviderEventsSource, SimpleObjectFactory>;
  using BasesLoadSource = Object<agent::BasesLoadEventsSource, SimpleObjectFactory>;
  // Plain pointers that own one reference each. They stand in the locator for the whole test and
  // are released by hand at its end, after their subscriber counts have been read.
  RemoteServicesSource* remoteServices = nullptr;
  BasesLoadSource* basesLoad = nullptr;
  ASSERT_EQ(RemoteServicesSource::Create(nullptr, &remoteServices), sOk);
  ASSERT_EQ(BasesLoadSource::Create(nullptr, &basesLoad), sOk);
  locator.Set(IAllocator::Iid, &allocator);
  locator.Set(ITracer::Iid, &tracer);
  locator.Set(IServiceLocatorRegistry::Iid, &registry);
  locator.Set(product::IRemoteServicesProviderEventsSubscription::Iid,
              static_cast<product::IRemoteServicesProviderEventsSubscription*>(remoteServices));
  locator.Set(antimalware::IBasesLoadEventsSubscription::Iid,
              static_cast<antimalware::IBasesLoadEventsSubscription*>(basesLoad));
  // The baseline is taken after the two event sources exist, so the later differences count just
  // what the class factories add.
  const std::int32_t sources = uvo::detail::ModuleLockCount();

  const struct {
    clsid_t classId;
    iid_t iid;
  } classes[] = {
      {pallimor::kPlatformPSFactoryClassId, IPSFactoryRegistry2::Iid},
      {product::kJyProductEventsDispatcherClassId, product::IJyProductEventsSubscription::Iid},
      {meta_info::kProductEventLocatorClassId, IServiceLocator::Iid},
      {meta_info::kMetaInfoRegistrarClassId, meta_info::IMetaInfoRegistry::Iid},
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.classId);
    auto factory = Factory(c.classId);
    ASSERT_TRUE(factory);
    iface_ptr_t<IObject> first;
    iface_ptr_t<IObject> second;
    ASSERT_EQ(factory->CreateInstance(&locator, c.iid, first.put_void()), sOk);
    ASSERT_EQ(factory->CreateInstance(&locator, c.iid, second.put_void()), sOk);
    EXPECT_NE(first.get(), second.get());
    // Baseline plus 3: one factory, `first` and `second`. An object shared between the two calls
    // would give a smaller number.
    EXPECT_EQ(uvo::detail::ModuleLockCount(), sources + 3) << "the factory and its two objects";
    // An interface the class does not answer: the new object is gone again.
    void* out = &out;
    // The refusal comes from asking the new object for the interface, so `out` is set to null and
    // the count must return to the same 3.
    EXPECT_EQ(factory->CreateInstance(&locator, 0x12345678, &out), eNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), sources + 3);
  }
  // The pointers of each round go out of scope with it, so nothing may remain above the baseline.
  EXPECT_EQ(uvo::detail::ModuleLockCount(), sources);
  EXPECT_EQ(allocator.LiveBlocks(), 0);
  EXPECT_EQ(remoteServices->Subscribers(), 0u) << "the dispatchers let go of the agent's events";
  EXPECT_EQ(basesLoad->Subscribers(), 0u);
  remoteServices->Release();
  basesLoad->Release();
}

TEST_F(PlatformModule, PSFactoryServesTheMapInItsOrder) {
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator locator;
  locator.Set(IAllocator::Iid, &allocator);
  locator.Set(ITracer::Iid, &tracer);
  auto factory = Factory(pallimor::kPlatformPSFactoryClassId);
  iface_ptr_t<IPSFactoryRegistry2> registry;
  ASSERT_EQ(factory->CreateInstance(&locator, IPSFactoryRegistry2::Iid, registry.put_void()), sOk);

  types::vector_t<std::uint32_t> ids;
  EXPECT_EQ(registry->GetFactoryIds(&ids), sOk);
  // Both sides are copied into standard vectors and compared in sequence, so a reordered map fails
  // as well as a missing or extra id.
  EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.end()), std::vector<std::uint32_t>(std::begin(kMapIids), std::end(kMapIids)));

  for (iid_t iid : {iid_t{0}, IProxyStubFactory::Iid, uvo::detail::IProxyStubFactoryExplorer::Iid,
                    IPSFactoryRegistry::Iid, IPSFactoryRegistry2::Iid}) {
    // Declared inside the loop, so the reference from each query is released before the next one.
    iface_ptr_t<IObject> facet;
    EXPECT_EQ(registry->QueryInterface(iid, facet.put_void()), sOk) << std::hex << iid;
  }
  void* out = &out;
  EXPECT_EQ(registry->QueryInterface(IObjectFactory::Iid, &out), eNoInterface);
  EXPECT_EQ(out, nullptr);

  // An interface outside the map, asked in both ways.
  iface_ptr_t<IObject> none;
  EXPECT_EQ(registry->GetFactory(0x12345678, none.put()), eNotFound);
  const auto byIid = query_interface_cast<IProxyStubFactory>(registry.get());
  CreationContext context{&locator, &allocator, &tracer};
  void* proxy = &proxy;
  // The factory lookup and the direct proxy request must agree that an id outside the map is not
  // found.
  EXPECT_EQ(byIid->CreateProxy(0x12345678, &context, kCreationContextVersion, 1, 0, &proxy), eNotFound);
  // The id is a known one this time, so the context version 0 is the sole reason for the refusal.
  EXPECT_EQ(byIid->CreateProxy(modify_installation::IModifyTaskFacade::Iid, &context, 0, 1, 0, &proxy),
            eInvalidVersion);
  // None of the refused requests may leave an allocation behind.
  EXPECT_EQ(allocator.LiveBlocks(), 1) << "only the factory itself";
}

// One call through a proxy: `run` makes it and checks what came back, `journal` is what the
// target saw.
struct MethodCase {
  const char* name;
  iid_t iid;
  // The proxy arrives as a plain IObject and is cast straight to its interface. This holds because
  // the proxy was requested with the `iid` of the same case; a case whose `iid` and cast differ
  // would call through the wrong table.
  std::function<result_t(IObject* proxy)> run;
  std::vector<std::string> journal;
};

TEST_F(PlatformModule, EveryMethodReachesTheTargetAndItsResultComesBack) {
  ProductRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  FakeProduct target;
  const std::vector<MethodCase> cases = {
      {"QueryState", modify_installation::IModifyTaskFacade::Iid,
       [](IObject* p) {
         // Starts as true, so that the false expected afterwards cannot be the untouched initial
         // value.
         bool state = true;
         const result_t result = static_cast<modify_installation::IModifyTaskFacade*>(p)->QueryState(state);
         EXPECT_FALSE(state) << "the target's value comes back into the caller's";
         return result;
       },
       {"QueryState true"}},
      {"Execute", modify_installation::IModifyTaskFacade::Iid,
       [](IObject* p) { return static_cast<modify_installation::IModifyTaskFacade*>(p)->Execute(); }, {"Execute"}},
      {"OnRnhSwitch false", product::IJyProductEvents::Iid,
       [](IObject* p) { return static_cast<product::IJyProductEvents*>(p)->OnRnhSwitch(false); },
       {"OnRnhSwitch false"}},
      {"OnRnhSwitch true", product::IJyProductEvents::Iid,
       [](IObject* p) { return static_cast<product::IJyProductEvents*>(p)->OnRnhSwitch(true); },
       {"OnRnhSwitch true"}},
      {"OnRnhConnectionRestoring", product::IJyProductEvents::Iid,
       [](IObject* p) { return static_cast<product::IJyProductEvents*>(p)->OnRnhConnectionRestoring(); },
       {"OnRnhConnectionRestoring"}},
      {"OnRnhConnectionRestored", product::IJyProductEvents::Iid,
       [](IObject* p) { return static_cast<product::IJyProductEvents*>(p)->OnRnhConnectionRestored(); },
       {"OnRnhConnectionRestored"}},
      {"OnProductEventReserved", product::IJyProductEvents::Iid,
       [](IObject* p) { return static_cast<product::IJyProductEvents*>(p)->OnProductEventReserved(); },
       {"OnProductEventReserved"}},
      {"GetLocalizedString", product::ILocalizationProvider::Iid,
       [](IObject* p) {
         // Filled beforehand to show that the returned text replaces the old content and is not
         // appended to it.
         types::u16string_t text(u"left over");
         const result_t result =
             static_cast<product::ILocalizationProvider*>(p)->GetLocalizedString(u"ui", u"title", text);
         EXPECT_TRUE(text == u"ui/title");
         return result;
       },
       {"GetLocalizedString"}},
  };
  // Runs the 8 cases under 3 answers, 24 calls in all. sFalse must arrive as itself and not be
  // flattened to sOk. With eAccessDenied the checks inside `run` still apply, so output values
  // have to come back even when the target reports a failure.
  for (const result_t answer : {sOk, sFalse, eAccessDenied}) {
    target.answer = answer;
    for (const MethodCase& c : cases) {
      SCOPED_TRACE(c.name);
      // A new proxy for each call, released at the end of the round, so none is left when the rig
      // stops.
      iface_ptr_t<IObject> proxy = rig.Proxy<IObject>(target.Object(), c.iid);
      ASSERT_TRUE(proxy);
      EXPECT_EQ(c.run(proxy.get()), answer) << "the target's own result";
      EXPECT_EQ(target.journal.Take(), c.journal);
    }
  }
  rig.Stop();
  // Back to the object's own single reference: the stubs made for the calls have let go of the
  // target.
  EXPECT_EQ(target.RefCount(), 1);
}

TEST_F(PlatformModule, SubscribedSinkReceivesEventsAcrossTheBoundary) {
  ProductRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  FakeProduct target;
  RecordingSink sink;
  {
    auto subscription = rig.Proxy<product::IJyProductEventsSubscription>(target.Object());
    ASSERT_TRUE(subscription);
    EXPECT_EQ(subscription->Subscribe(&sink), sOk);
    ASSERT_NE(target.Sink(), nullptr);
    // The sink was carried over as an interface, so calls on it run in the opposite direction to
    // the subscription itself.
    EXPECT_NE(target.Sink(), &sink) << "the target holds a proxy of the caller's sink";
    // The serving side raises events into the caller's process.
    sink.answer = eAccessDenied;
    // The failure set on the sink has to come back through this reverse call.
    EXPECT_EQ(target.Sink()->OnRnhSwitch(true), eAccessDenied);
    EXPECT_EQ(target.Sink()->OnRnhConnectionRestored(), eAccessDenied);
    EXPECT_EQ(sink.journal.Take(), (std::vector<std::string>{"OnRnhSwitch true", "OnRnhConnectionRestored"}));
    EXPECT_EQ(subscription->Unsubscribe(&sink), sOk);
    EXPECT_EQ(target.journal.Take(), (std::vector<std::string>{"Subscribe object", "Unsubscribe object"}));
  }
  // The subscription proxy is already gone, but the target still holds its proxy of the sink;
  // dropping it here lets the caller's sink lose its remote reference, as the count below checks.
  rig.Stop([&] { target.DropSink(); });
  EXPECT_EQ(sink.RefCount(), 1);
}

TEST_F(PlatformModule, StubsTakeTheLowTwelveBitsOfTheMethodId) {
  ProductRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  FakeProduct target;
  {
    auto raw = rig.Proxy<modify_installation::IModifyTaskFacade>(target.Object(), modify_installation::IModifyTaskFacade::Iid, 1);
    ASSERT_TRUE(raw);
    // Masked with 0x0FFF, these ids give 2, 0x0FFF and 2 again. The facade answers neither, and
    // 0x1002 shows that the upper bit does not turn an unknown method into a known one.
    for (std::uint32_t methodId : {2u, 0x0FFFu, 0x1002u})
      EXPECT_EQ(rig.Raw(target.Object(), modify_installation::IModifyTaskFacade::Iid, methodId), eMethodNotFound)
          << std::hex << methodId;
    EXPECT_TRUE(target.journal.Take().empty());
    // The cast is valid because map 1 constructs its proxies from RawFacadeProxy. 0x1001 masked
    // with 0x0FFF is 1, which the stub dispatches to Execute.
    EXPECT_EQ(static_cast<RawFacadeProxy*>(raw.get())->Send(0x1001), sOk);
    EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"Execute"});
  }
  rig.Stop();
}

}  // namespace
}  // namespace uvo::remoting::test

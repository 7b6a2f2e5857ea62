// The module entry, the descriptor registry and the proxy/stub factory: the loaded module's
// exports, both faces of the registry, and both report interfaces called through their proxies
// and stubs over the loopback transport with real serializers on both ends.

#include "fake_reports.h"
#include "module.h"
#include "report_ps.h"
#include "type_registry.h"

#include <ventrel/agent_reports.h>
#include <ventrel/report_interfaces.h>

#include "remoting/loopback_rig.h"
#include "remoting/proxy_test_support.h"
#include "remoting/serialized_rig.h"
#include "support/module_library.h"
#include "support/serializer_services.h"

#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/query_interface_cast.h>

#include <pal/windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace uvo::remoting::test {
namespace {

using product::agent_reports::Event;
using product::agent_reports::Events;
using product::agent_reports::IEventsProvider;
using product::agent_reports::ISystemEventLog;
using product::agent_reports::proxy_factory_AgentReportsPSMap;
using product::agent_reports::test::FakeReports;
namespace event_severity = product::agent_reports::event_severity;
namespace registry_ns = product::agent_reports::AgentReportsSDMapNamespace;

// The tests compare answers by name, so the numeric codes behind those names are pinned at compile
// time. A renumbered constant then stops the build instead of letting both sides change together
// unnoticed.
static_assert(eInvalidArgument == MakeResult(0x80000046) && eMethodNotFound == MakeResult(0x80000057) &&
              eInvalidVersion == MakeResult(0x8000005B) && eNotFound == MakeResult(0x8000004C) &&
              eNotImplemented == MakeResult(0x80000043));

// Builds a fully populated event. Only the id, the timestamp and the object name vary between
// calls; the timestamp has the id in its low bits, so id 13 gives 0x01D000000000000D and an event
// can be told from its neighbours by either field.
Event MakeEvent(std::uint16_t id, const char16_t* object) {
  Event event;
  event.eventId = id;
  event.timestamp = 0x01D0000000000000ULL + id;
  event.eventSeverity = 3;
  event.taskGroup = 4;
  event.taskId = 5;
  event.objectName = object;
  event.detectType = 6;
  event.detectName = u"detect";
  return event;
}

// A proxy of the events provider that sends any method id, and a record flagged null.
struct NullFlaggedEvents : arg::InOutValue<Events, Events::SerializationId, ser::kFlagNested | ser::kFlagPointer> {
  // Hides the base's static ProxyMarshal, which works because the signature tuple names this type
  // and not the base. The argument is only flagged null at its position and none of the record's
  // contents are written; the rest of the argument's handling is inherited.
  static result_t ProxyMarshal(ProxyStorage&, MarshallingContext& context, std::uint32_t position) noexcept {
    detail::SetNullAt(context, position);
    return sOk;
  }
};
using InU32 = arg::InValue<std::uint32_t, ser::kTypeInt32>;
using InU8 = arg::InValue<std::uint8_t, ser::kTypeByte>;
using RecordSig = Tuple4<InU32, InU8, arg::InOutValue<Events, Events::SerializationId, ser::kFlagNested | ser::kFlagPointer>>;

// Stands in for the generated events proxy where a test needs a request that an ordinary call
// cannot make. It shares the ProxyImpl call path, so what it sends goes through the same
// marshalling and reaches the same stub as a normal proxy's request.
class RawEventsProxy : public detail::ProxyImpl<IEventsProvider> {
 public:
  // Overridden because the interface requires it. The tests go through Send and SendNull, and the
  // fixed code makes an accidental call here show up as a failure.
  result_t GetEvents(std::uint32_t, std::uint8_t, Events&) override { return eNotImplemented; }
  // The id goes out as given, including bits above the low twelve. The record is an in/out
  // argument, so after a served call `events` holds the reply and not what was sent.
  result_t Send(std::uint16_t methodId, std::uint32_t first, std::uint8_t second, Events& events) {
    return Call<RecordSig>(methodId, first, second, &events);
  }
  // Always calls method 0, with the same first two arguments as Send; the null flag on the record
  // is the only difference. It needs a rig whose flags include NullPointers.
  result_t SendNull(std::uint32_t first, std::uint8_t second, Events& events) {
    return Call<Tuple4<InU32, InU8, NullFlaggedEvents>>(0, first, second, &events);
  }
};

// Proxies and stubs made straight from the module's PS map rows, with contexts whose flags the
// test picks (the host's per-interface factories always give 0).
class RowPSFactory : public IPSFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IPSFactory>, InterfaceEntry<IPSFactory::Iid, IPSFactory>>;
  using MakeContext = std::function<CreationContext(IConnection* connection, IStubRegistry* registry)>;

  // The callback runs again for each proxy or stub, so each creation gets its own context rather
  // than a shared one.
  explicit RowPSFactory(MakeContext context) : context_(std::move(context)) {}

  // Looks the interface up in the map, then builds the proxy from that row. `*out` is cleared
  // first, so an unknown interface returns eNotFound with a null pointer. The two handle halves
  // are joined again before the proxy is made.
  result_t CreateProxy(iid_t iid, IConnection* connection, std::uint32_t handleLow, std::uint32_t handleHigh,
                       void** out) noexcept override {
    *out = nullptr;
    const detail::PSMapRow* row = detail::FindRow(proxy_factory_AgentReportsPSMap, iid);
    if (row == nullptr) return eNotFound;
    // Kept in a local so that the raw pointer handed to the context stays valid until the creation
    // below has returned.
    const auto registry = query_interface_cast<IStubRegistry>(connection);
    // The method is noexcept, so an exception leaving it would end the process. The callback and
    // the construction therefore run inside Guarded, and its result is what the caller gets.
    return Guarded([&] {
      return detail::CreateProxyFromRow(*row, context_(connection, registry.get()), MakeHandle(handleLow, handleHigh),
                                        out);
    });
  }
  // Mirrors CreateProxy for the serving side. A stub is made around a local object, with no
  // connection in the arguments, so the context callback gets null for both the connection and the
  // registry and must accept that.
  result_t CreateStub(iid_t iid, IObject* object, void** out) noexcept override {
    *out = nullptr;
    const detail::PSMapRow* row = detail::FindRow(proxy_factory_AgentReportsPSMap, iid);
    if (row == nullptr) return eNotFound;
    return Guarded([&] { return detail::CreateStubFromRow(*row, context_(nullptr, nullptr), object, out); });
  }

 private:
  MakeContext context_;
};

// Two loopback ends serving the report interfaces; targets live on the first, proxies on the second.
class ReportRig {
 public:
  // Gives the rig the module's own descriptors and both interface ids, and replaces the host's
  // factory with RowPSFactory so that `flags` reaches the contexts on both ends. The lambda
  // captures `this`, so the object must stay at its address while the rig is in use.
  explicit ReportRig(std::uint32_t flags)
      : flags_(flags),
        rig_({.descriptors = registry_ns::AgentReportsSDMap(),
              .iids = {IEventsProvider::Iid, ISystemEventLog::Iid},
              .factory = [this](EndServices& end, uvo::test::SerializerServices& serialization,
                                std::span<iface_ptr_t<IPSFactoryRegistry2>>, iface_ptr_t<IPSFactory>& factory) {
                // The inner lambda keeps `end` and `serialization` by reference and is stored in
                // the factory, so both must outlive each proxy or stub creation made through it.
                return CreateObjectInstance<RowPSFactory, SimpleObjectFactory>(
                    nullptr, factory, [this, &end, &serialization](IConnection* connection, IStubRegistry* registry) {
                      // Each end uses its own serializer and descriptor provider. A record is
                      // therefore really written on one side and read on the other, not passed
                      // through shared state.
                      CreationContext context = end.Context(connection, registry, flags_);
                      context.serializer = serialization.Serializer();
                      context.metaInfo = serialization.MetaInfo();
                      return context;
                    });
              }}) {}

  // A fatal assertion only leaves the function it is in. Tests have to wrap this call in
  // ASSERT_NO_FATAL_FAILURE as well, or they would go on with a rig that did not start.
  void Start() { ASSERT_NO_FATAL_FAILURE(rig_.Start()); }

  // A proxy of the map's class for `target` served as `iid`.
  template <class I>
  iface_ptr_t<I> Proxy(IObject* target) {
    return rig_.Proxy<I>(target);
  }

  // A raw proxy of the events provider over the same map row's stub.
  iface_ptr_t<RawEventsProxy> RawProxy(IObject* target) {
    // Serves the target first to obtain its handle, then builds the proxy by hand on the second
    // end, since the map's row would create the ordinary class. The context is filled in as the
    // factory lambda does it, with the serializer and descriptors of end 1, the end that sends.
    const std::uint64_t handle = rig_.Serve(target, IEventsProvider::Iid);
    CreationContext context = rig_.End(1).Context(rig_.Second(), nullptr, flags_);
    const auto registry = query_interface_cast<IStubRegistry>(rig_.Second());
    context.stubRegistry = registry.get();
    context.serializer = rig_.Serialization(1).Serializer();
    context.metaInfo = rig_.Serialization(1).MetaInfo();
    iface_ptr_t<RawEventsProxy> proxy;
    // The block is sized for the ProxyObject3 wrapper, which is the object Construct builds in it,
    // not for RawEventsProxy alone. It comes from the allocator in the same context that Construct
    // receives.
    void* memory = context.allocator->Alloc(sizeof(detail::ProxyObject3<RawEventsProxy>));
    void* made = nullptr;
    EXPECT_EQ(detail::ProxyObject3<RawEventsProxy>::Construct(memory, context, handle, &made), sOk);
    // Construct hands the object back as a void pointer to its interface, so the cast goes to
    // IEventsProvider first and only then down to the class. Casting straight to RawEventsProxy
    // would skip any pointer adjustment between the two.
    proxy.attach(static_cast<RawEventsProxy*>(static_cast<IEventsProvider*>(made)));
    return proxy;
  }

  // A request of `methodId` with no data to `target` served as an events provider: the stub's answer.
  result_t Raw(IObject* target, std::uint32_t methodId) { return rig_.Raw(target, IEventsProvider::Iid, methodId); }

  void Stop() { rig_.Stop(); }

 private:
  // Must stay declared before `rig_`: members are initialised in declaration order, and the
  // factory given to the rig reads this value through `this`.
  std::uint32_t flags_;
  SerializedRig rig_;
};

using ReportModule = uvo::test::LinkedModuleTest<ventrel::ModuleClasses>;

// The module as the host loads it: only its entry pair, and nothing ends the process.
TEST_F(ReportModule, LoadedModuleAnswersThroughItsExports) {
  uvo::test::ModuleLibrary module;
  ASSERT_NO_FATAL_FAILURE(module.Open(VENTREL_MODULE_FILE, "_ZN7ventrel13ModuleClassesEv"));
  const auto getFactory = module.getFactory;
  const auto canUnload = module.canUnload;

  // Refused class ids must not leave a lock on the module, which is why the unload answer is
  // checked straight afterwards. Here 0 means it may be unloaded and 1 that something still holds
  // it.
  module.ExpectNoClass(nullptr, {0, 0xBAD1BAD1, 0x18DDA1BA});
  EXPECT_EQ(canUnload(), 0);
  // The ids are written as numbers, so the loaded module is held to the values and not to the
  // constants it was built from.
  for (clsid_t classId : {clsid_t{0x0F56EC08}, clsid_t{0x8538F9FE}}) {
    // References are counted by hand here: getFactory gives one and QueryInterface a second on the
    // same pointer. After the first Release one is left and canUnload answers 1; after the second
    // it answers 0.
    IObject* factory = nullptr;
    ASSERT_EQ(getFactory(nullptr, classId, &factory), sOk) << std::hex << classId;
    void* self = nullptr;
    EXPECT_EQ(factory->QueryInterface(IObjectFactory::Iid, &self), sOk);
    EXPECT_EQ(self, factory);
    factory->Release();
    EXPECT_EQ(canUnload(), 1) << "a held factory keeps the module";
    factory->Release();
    EXPECT_EQ(canUnload(), 0);
  }
  EXPECT_EQ(module.Close(), 0);
}

// Creates the descriptor registry through its class factory with a counting allocator and a
// capturing tracer in the locator, so tests can check leaked blocks and traced text as well as
// results.
class ReportRegistryTest : public ReportModule {
 protected:
  ReportRegistryTest() {
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
  }

  // The factory is released on return, leaving the registry as the caller's only reference. A
  // failed creation is recorded but still returns an empty pointer, so callers test it before use.
  iface_ptr_t<IStructMetaInfoRegistry> Create() {
    iface_ptr_t<IStructMetaInfoRegistry> registry;
    auto factory = Factory(registry_ns::kTypeDescriptorRegistryClassId);
    EXPECT_EQ(factory->CreateInstance(&locator_, IStructMetaInfoRegistry::Iid, registry.put_void()), sOk);
    return registry;
  }

  // The locator is given the addresses of the other two, so it is declared last and destroyed
  // first.
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
};

// The expected listing order, not just the set of ids: the test below compares the whole sequence,
// so a reordered map fails it.
constexpr std::uint32_t kMapOrder[] = {0xFFE9E9FF, 0xBF12FEFF, 0x9F17124A, 0xB6D86BB5, 0x4071FEFF,
                                       0xFFDD77FF, 0x6EE34D77, 0xD501C8D9, 0xFFE9F3FF};

TEST_F(ReportRegistryTest, ListsTheNineRecordsBehindWhatTheCallerHolds) {
  {
    auto registry = Create();
    ASSERT_TRUE(registry);
    // Starts with two foreign ids to show that the listing appends. The result must be 7, 8 and
    // then the nine ids, eleven entries in all; an implementation that cleared the vector first
    // would fail.
    types::vector_t<std::uint32_t> ids({7u, 8u});
    EXPECT_EQ(registry->GetMetaInfoIds(&ids), sOk);
    std::vector<std::uint32_t> expected{7u, 8u};
    expected.insert(expected.end(), std::begin(kMapOrder), std::end(kMapOrder));
    EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.end()), expected);

    for (std::uint32_t id : kMapOrder) {
      const SerObjDescriptor* descriptor = nullptr;
      ASSERT_EQ(registry->GetMetaInfo(id, &descriptor), sOk) << std::hex << id;
      ASSERT_NE(descriptor, nullptr);
      EXPECT_EQ(descriptor->serializationId, id);
    }
  }
  // Checked outside the block so that the registry has been released by then; inside it, the live
  // object would still be counted.
  EXPECT_EQ(allocator_.LiveBlocks(), 0);
}

TEST_F(ReportRegistryTest, BothFacesFindTheSameDescriptorsAndRefuseChanges) {
  auto registry = Create();
  ASSERT_TRUE(registry);
  iface_ptr_t<IMetaInfoProvider> provider;
  ASSERT_EQ(registry->QueryInterface(IMetaInfoProvider::Iid, provider.put_void()), sOk);
  iface_ptr_t<IStructMetaInfoRegistry> back;
  ASSERT_EQ(provider->QueryInterface(IStructMetaInfoRegistry::Iid, back.put_void()), sOk);
  EXPECT_EQ(back.get(), registry.get()) << "the primary face of the same object";
  // Interface id 0 asks for the object's identity. Asking through the second face must give the
  // same address as the primary one, or callers could not tell that both belong to one object.
  iface_ptr_t<IObject> primary;
  ASSERT_EQ(provider->QueryInterface(0, primary.put_void()), sOk);
  EXPECT_EQ(primary.get(), static_cast<IObject*>(registry.get()));
  // Starts as a non-null marker, so the null check shows that a refused query writes the pointer.
  // GetMetaInfo behaves differently: a failed lookup leaves its out pointer alone.
  void* none = &none;
  EXPECT_EQ(registry->QueryInterface(IObjectFactory::Iid, &none), eNoInterface);
  EXPECT_EQ(none, nullptr);

  const SerObjDescriptor* viaRegistry = nullptr;
  const SerObjDescriptor* viaProvider = nullptr;
  EXPECT_EQ(registry->GetMetaInfo(0x6EE34D77, &viaRegistry), sOk);
  EXPECT_EQ(provider->GetMetaInfo(0x6EE34D77, &viaProvider), sOk);
  // Pointers are compared, not contents: both faces must hand out the one static descriptor and
  // not a copy.
  EXPECT_EQ(viaRegistry, DescriptorOf<Event>());
  EXPECT_EQ(viaProvider, DescriptorOf<Event>());

  // The client's span record and ids outside the map are not served; the out pointer stays.
  for (std::uint32_t id : {0u, 0xBD39C860u, 0xD501C8D8u}) {
    // A valid descriptor serves as the marker here. Among the ids, 0xD501C8D8 is one below the
    // served 0xD501C8D9, so a lookup that settles for a near match is caught.
    const SerObjDescriptor* untouched = DescriptorOf<Events>();
    EXPECT_EQ(registry->GetMetaInfo(id, &untouched), eNotFound) << std::hex << id;
    EXPECT_EQ(provider->GetMetaInfo(id, &untouched), eNotFound) << std::hex << id;
    EXPECT_EQ(untouched, DescriptorOf<Events>());
  }

  EXPECT_EQ(registry->RegisterMetaInfo(DescriptorOf<Event>()), eNotImplemented);
  EXPECT_EQ(registry->UnregisterMetaInfo(0x6EE34D77), eNotImplemented);
  EXPECT_EQ(provider->AddMetaInfo(DescriptorOf<Event>()), eNotImplemented);
  EXPECT_EQ(provider->AddMetaInfoWithId(0x6EE34D77, DescriptorOf<Event>()), eNotImplemented);
  // Looks the id up once more, to show that the refused unregistration did not remove the record
  // after all.
  EXPECT_EQ(registry->GetMetaInfo(0x6EE34D77, &viaRegistry), sOk);
}

TEST_F(ReportRegistryTest, EachCreationIsANewObjectAndAFailedOneLeavesNothing) {
  auto factory = Factory(registry_ns::kTypeDescriptorRegistryClassId);
  iface_ptr_t<IMetaInfoProvider> first;
  iface_ptr_t<IMetaInfoProvider> second;
  ASSERT_EQ(factory->CreateInstance(&locator_, IMetaInfoProvider::Iid, first.put_void()), sOk);
  ASSERT_EQ(factory->CreateInstance(&locator_, IMetaInfoProvider::Iid, second.put_void()), sOk);
  EXPECT_NE(first.get(), second.get());
  // One lock each for the factory and the two registries. Once both registries are released and
  // the third creation has failed, the count must be back to 1.
  EXPECT_EQ(uvo::detail::ModuleLockCount(), 3) << "the factory and its two objects";
  first.reset();
  second.reset();

  allocator_.FailAll();
  void* out = &out;
  EXPECT_EQ(factory->CreateInstance(&locator_, IMetaInfoProvider::Iid, &out), eOutOfMemory);
  allocator_.FailNext(0);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), 1);
  EXPECT_EQ(allocator_.LiveBlocks(), 0);
}

// No memory while either class's object is built: the text goes to the locator's tracer, the
// code comes back and the out pointer stays as it was; nothing but the factory stays alive.
TEST_F(ReportRegistryTest, AFailureWhileBuildingIsTracedAndReturned) {
  for (const clsid_t classId : {ventrel::kAgentReportsPSFactoryClassId, registry_ns::kTypeDescriptorRegistryClassId}) {
    SCOPED_TRACE(::testing::Message() << std::hex << classId);
    tracer_.Clear();
    auto factory = Factory(classId);
    ASSERT_TRUE(factory);
    allocator_.FailAll();
    // The pointer holds its own address as a marker, so any write by the failed creation, even of
    // null, is noticed.
    void* out = &out;
    EXPECT_EQ(factory->CreateInstance(&locator_, 0, &out), eOutOfMemory);
    allocator_.FailNext(0);
    EXPECT_EQ(out, &out) << "a failed creation leaves the out pointer untouched";
    const auto lines = tracer_.Lines();
    // The tracer is cleared at the start of each pass, so exactly one line must come from this
    // creation. The rfind call with position 0 tests for a prefix: the text has to begin with the
    // known message, and whatever follows it is free.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 300u);
    EXPECT_EQ(lines[0].text.rfind(kObjectConstructionFailure, 0), 0u) << lines[0].text;
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 1) << "only the factory";
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }
}

TEST_F(ReportModule, PSFactoryServesTheMapInItsOrder) {
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator locator;
  locator.Set(IAllocator::Iid, &allocator);
  locator.Set(ITracer::Iid, &tracer);
  auto factory = Factory(ventrel::kAgentReportsPSFactoryClassId);
  iface_ptr_t<IPSFactoryRegistry2> registry;
  ASSERT_EQ(factory->CreateInstance(&locator, IPSFactoryRegistry2::Iid, registry.put_void()), sOk);

  types::vector_t<std::uint32_t> ids;
  EXPECT_EQ(registry->GetFactoryIds(&ids), sOk);
  EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.end()), (std::vector<std::uint32_t>{0x904C2972, 0x185E5CF9}));

  iface_ptr_t<IObject> none;
  EXPECT_EQ(registry->GetFactory(0x12345678, none.put()), eNotFound);
  auto byIid = query_interface_cast<IProxyStubFactory>(registry.get());
  ASSERT_TRUE(byIid);
  // Only the locator, allocator and tracer are set. That is enough because each creation below is
  // expected to be refused before a proxy is built.
  CreationContext context{&locator, &allocator, &tracer};
  void* proxy = &proxy;
  EXPECT_EQ(byIid->CreateProxy(0x12345678, &context, kCreationContextVersion, 1, 0, &proxy), eNotFound);
  // The tag is checked before the lookup: an unknown interface with a wrong tag is refused for the tag.
  for (iid_t iid : {IEventsProvider::Iid, iid_t{0x12345678}}) {
    // The known and the unknown interface must give the same answer here, while the unknown one
    // with the right tag gave eNotFound above. Together these fix the order of the checks. A null
    // context is refused with the same code, even with the right tag.
    EXPECT_EQ(byIid->CreateProxy(iid, &context, 0x719C7544, 1, 0, &proxy), eInvalidVersion) << std::hex << iid;
    EXPECT_EQ(byIid->CreateProxy(iid, nullptr, kCreationContextVersion, 1, 0, &proxy), eInvalidVersion);
  }
  EXPECT_EQ(allocator.LiveBlocks(), 1) << "only the factory object";
  // `byIid` and `registry` are two references to one object, so both have to go before the block
  // count can reach 0.
  byIid.reset();
  registry.reset();
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(ReportModule, BothMethodsCarryTheirArgumentsAndResultsBothWays) {
  // Declared outside the block so that it outlives the proxies and the rig. The final count of 1
  // then shows that the stubs gave back their references when the rig was torn down.
  FakeReports target;
  target.reply.events.push_back(MakeEvent(11, u"C:\\one"));
  target.reply.events.push_back(MakeEvent(12, u""));
  target.reply.events.push_back(MakeEvent(13, u"a long object name that leaves the inline buffer"));
  {
    ReportRig rig(0);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    auto events = rig.Proxy<IEventsProvider>(target.Object());
    auto log = rig.Proxy<ISystemEventLog>(target.Object());
    ASSERT_TRUE(events);
    ASSERT_TRUE(log);
    // Covers a plain success, a second success code and a failure. The event list is expected back
    // in each case, so a failing answer from the object must not suppress its output arguments.
    for (const result_t answer : {sOk, sFalse, eAccessDenied}) {
      SCOPED_TRACE(answer);
      target.answer = answer;
      // Five events go out and three come back. A reader that filled the existing list without
      // shrinking it would leave events 4 and 5 behind.
      Events held;
      held.events.push_back(MakeEvent(1, u"sent"));
      held.events.push_back(MakeEvent(2, u"sent"));
      held.events.push_back(MakeEvent(3, u"sent"));
      held.events.push_back(MakeEvent(4, u"sent"));
      held.events.push_back(MakeEvent(5, u"sent"));
      // Values with the top bit set reveal a sign extension on the way: 0xFFFFFFF0 must arrive as
      // 4294967280 and 0xFE as 254.
      EXPECT_EQ(events->GetEvents(0xFFFFFFF0, 0xFE, held), answer);
      ASSERT_EQ(held.events.size(), 3u) << "exactly what the object left";
      EXPECT_EQ(held.events[0].objectName, u"C:\\one");
      EXPECT_TRUE(held.events[1].objectName.empty());
      EXPECT_EQ(held.events[2].objectName, target.reply.events[2].objectName);
      EXPECT_EQ(held.events[2].timestamp, target.reply.events[2].timestamp);
      EXPECT_EQ(held.events[2].detectName, u"detect");
      EXPECT_EQ(held.events[2].detectType, 6u);

      EXPECT_EQ(log->WriteEvent(static_cast<event_severity::Enum>(0xFFFFFFFE), u"disk full"), answer);
      EXPECT_EQ(log->WriteEvent(static_cast<event_severity::Enum>(0), types::u16string_t()), answer);
      EXPECT_EQ(target.journal.Take(),
                (std::vector<std::string>{"GetEvents 4294967280 254 [1 2 3 4 5 ]", "WriteEvent 4294967294 disk full",
                                          "WriteEvent 0 "}));
    }
    Events empty;
    target.reply.events.clear();
    empty.events.push_back(MakeEvent(9, u"x"));
    // The object still answers eAccessDenied, left from the last pass of the loop. The empty reply
    // must clear the one event the caller held.
    EXPECT_EQ(events->GetEvents(0, 0, empty), eAccessDenied);
    EXPECT_TRUE(empty.events.empty());
  }
  EXPECT_EQ(target.RefCount(), 1);
}

TEST_F(ReportModule, StubsTakeTheLowTwelveBitsAndServeTheInterfaceQuery) {
  FakeReports target;
  target.reply.events.push_back(MakeEvent(7, u"seven"));
  {
    ReportRig rig(0);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    auto raw = rig.RawProxy(target.Object());
    ASSERT_TRUE(raw);
    // Masked to twelve bits these are 1, 0xFFF and 1 again, and the interface has no method with
    // either number.
    for (std::uint32_t methodId : {1u, 0x0FFFu, 0x1001u})
      EXPECT_EQ(rig.Raw(target.Object(), methodId), eMethodNotFound) << std::hex << methodId;
    EXPECT_TRUE(target.journal.Take().empty()) << "nothing was read or called";
    Events held;
    // 0x1000 has its low twelve bits clear, so it reaches method 0, the ordinary GetEvents. The
    // empty brackets in the journal are the empty list that was sent.
    EXPECT_EQ(raw->Send(0x1000, 1, 2, held), sOk);
    EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"GetEvents 1 2 []"});
    ASSERT_EQ(held.events.size(), 1u);
    EXPECT_EQ(held.events[0].eventId, 7u);

    // Method 1000: another interface of the served object, as a proxy of the map.
    iface_ptr_t<ISystemEventLog> log;
    ASSERT_EQ(raw->QueryInterface(ISystemEventLog::Iid, log.put_void()), sOk);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->WriteEvent(static_cast<event_severity::Enum>(2), u"through the query"), sOk);
    EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"WriteEvent 2 through the query"});
    void* none = &none;
    // The served object's refusal fails the special method: the caller sees a failed remote call.
    EXPECT_EQ(raw->QueryInterface(0x0BADF00D, &none), uvo::eRemoteCallFailed);
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_EQ(target.RefCount(), 1);
}

TEST_F(ReportModule, ARecordFlaggedNullIsRefusedBeforeTheObjectSeesIt) {
  FakeReports target;
  {
    ReportRig rig(context_flags::NullPointers);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    auto raw = rig.RawProxy(target.Object());
    ASSERT_TRUE(raw);
    Events held;
    held.events.push_back(MakeEvent(1, u"held"));
    EXPECT_EQ(raw->SendNull(1, 2, held), eInvalidArgument);
    EXPECT_TRUE(target.journal.Take().empty());
    // The same connection still carries an ordinary call.
    EXPECT_EQ(raw->Send(0, 3, 4, held), sOk);
    EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"GetEvents 3 4 [1 ]"});
  }
  EXPECT_EQ(target.RefCount(), 1);
}

// Proxies of the map's rows over a connection double that keeps each request and fails the call.
class RecordingProxies {
 public:
  // The connection fails each call, so the proxies have no reply to read and the tests can look at
  // the request alone. The locator is filled here because Start builds the serializer from it.
  RecordingProxies() {
    end_.locator.Set(IAllocator::Iid, &end_.allocator);
    end_.locator.Set(ITracer::Iid, &end_.tracer);
    connection_.Fail(eRemoteCallFailed);
  }

  // Has to run before Proxy, which dereferences `serialization_` without a check. The descriptors
  // must be registered too, since the Events record is written by its descriptor.
  void Start() {
    ASSERT_EQ(serialization_.emplace(end_.locator).Status(), sOk);
    ASSERT_EQ(AddDescriptors(serialization_->MetaInfo(), registry_ns::AgentReportsSDMap()), sOk);
  }

  template <class I>
  iface_ptr_t<I> Proxy() {
    // The same double stands in for both the connection and the stub registry.
    CreationContext context = end_.Context(&connection_, &connection_, 0);
    context.serializer = serialization_->Serializer();
    context.metaInfo = serialization_->MetaInfo();
    iface_ptr_t<I> proxy;
    const detail::PSMapRow* row = detail::FindRow(proxy_factory_AgentReportsPSMap, I::Iid);
    EXPECT_NE(row, nullptr);
    if (row != nullptr) {
      EXPECT_EQ(detail::CreateProxyFromRow(*row, context, 0x100000002ULL, proxy.put_void()), sOk);
    }
    return proxy;
  }

  // The request the last call sent.
  std::optional<ConnectionDouble::Request> Last() {
    // Gives a copy of the newest request, or nothing if none was sent. It is a snapshot, so tests
    // fetch it again after each call.
    const auto requests = connection_.Requests();
    if (requests.empty()) return std::nullopt;
    return requests.back();
  }

 private:
  // Declared first and so destroyed last: the serializer services and the proxies' contexts draw
  // on its locator and allocator.
  EndServices end_;
  std::optional<uvo::test::SerializerServices> serialization_;
  ConnectionDouble connection_{false};
};

// Both methods have static attributes 0: even a caller below normal priority sends no record.
TEST_F(ReportModule, NoCallPriorityTravelsWithEitherMethod) {
  RecordingProxies proxies;
  ASSERT_NO_FATAL_FAILURE(proxies.Start());
  auto events = proxies.Proxy<IEventsProvider>();
  auto log = proxies.Proxy<ISystemEventLog>();
  ASSERT_TRUE(events);
  ASSERT_TRUE(log);
  ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
  const std::function<result_t()> calls[] = {
      [&] {
        Events held;
        return events->GetEvents(1, 2, held);
      },
      [&] { return log->WriteEvent(static_cast<event_severity::Enum>(1), u"x"); },
  };
  for (const auto& call : calls) {
    EXPECT_EQ(call(), eRemoteCallFailed);
    const auto sent = proxies.Last();
    ASSERT_TRUE(sent.has_value());
    // The whole id is compared, not just the twelve bits a stub looks at, so anything added in the
    // upper bits would show.
    EXPECT_EQ(sent->methodId, 0u);
  }
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
}

// The requests carry the arguments in their order, the record in the binary form of its
// descriptor; they are the stub fuzz target's seeds without its three selector bytes.
TEST_F(ReportModule, RequestsCarryTheArgumentsInTheirOrder) {
  RecordingProxies proxies;
  ASSERT_NO_FATAL_FAILURE(proxies.Start());
  auto events = proxies.Proxy<IEventsProvider>();
  auto log = proxies.Proxy<ISystemEventLog>();
  ASSERT_TRUE(events);
  ASSERT_TRUE(log);

  Events held;
  held.events.push_back(MakeEvent(3, u"obj"));
  EXPECT_EQ(events->GetEvents(1, 2, held), eRemoteCallFailed);
  auto sent = proxies.Last();
  ASSERT_TRUE(sent.has_value());
  // The comparison covers the complete request, so a change in the order or width of any field in
  // the descriptor fails here even if both ends of a loopback would still agree with each other.
  EXPECT_EQ(sent->data, Bytes({0x01, 0x00, 0x00, 0x00, 0x00,
                               0x01,                    // the 32-bit value
                               0x02,                    // the 8-bit value
                               0x1F, 0x00, 0x00, 0x00,  // the Events record
                               0x01, 0x1A, 0x00, 0x00, 0x00, 0x03, 0x00, 0x81, 0xE8, 0x80, 0x80, 0x80, 0x80,
                               0x80, 0x80, 0x03, 0x03, 0x04, 0x05, 0x03, 'o',  'b',  'j',  0x06, 0x06, 'd',
                               'e',  't',  'e',  'c',  't'}));

  EXPECT_EQ(log->WriteEvent(static_cast<event_severity::Enum>(1), u"x"), eRemoteCallFailed);
  sent = proxies.Last();
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->data, Bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 'x'}));

  // An empty text is sent as an empty string.
  EXPECT_EQ(log->WriteEvent(static_cast<event_severity::Enum>(0), types::u16string_t()), eRemoteCallFailed);
  sent = proxies.Last();
  ASSERT_TRUE(sent.has_value());
  // The text still takes a byte after the severity instead of being left out, so the request has
  // seven bytes where the one with "x" has eight.
  EXPECT_EQ(sent->data, Bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace uvo::remoting::test

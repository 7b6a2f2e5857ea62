/*
 * Exercises the proxy and stub factories that are driven by a table of rows, here one working, one
 * pending and one failing row. The fixture puts counting and stub services into a locator; a
 * static factory made from it hands out factories for single rows, and fast factories address the
 * same rows by index. Most checks compare results together with allocation counts taken before and
 * after, so the order of snapshot, calls and releases matters. The last test leaves the fixture
 * and sends a real call between two connected ends.
 */
#include "remoting/loopback_rig.h"
#include "remoting/proxy_test_support.h"
#include "support/serializer_services.h"
#include "support/test_services.h"

#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/system/ps_factory_registry.h>
#include <component/uvo/util/rtl_impl/remote/argument_signatures.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace uvo::remoting::test {
namespace {

using detail::PSMap;
using detail::PSMapRow;

constexpr iid_t kEchoIid = 0x5EC0A11D;  // ITwice
constexpr iid_t kPendingIid = 0x0DDBA11E;
constexpr iid_t kFailingIid = 0x0BADF00D;

struct ITwice : IObject {
  // Has to equal kEchoIid, which keys this interface's row and the loopback test's registration.
  // The two are written out separately, so change them together.
  static constexpr iid_t Iid = 0x5EC0A11D;
  virtual result_t Twice(std::uint32_t value, std::uint32_t* twice) = 0;

 protected:
  // Not virtual and not public, so nobody can delete a target through the interface; lifetime goes
  // through the reference count.
  ~ITwice() = default;
};

class TwiceTarget final : public uvo::test::StackObject<ITwice> {
 public:
  result_t Twice(std::uint32_t value, std::uint32_t* twice) override {
    *twice = 2 * value;
    // A value other than sOk, so that the loopback test can tell the target's own result, read
    // from call.Result(), from the result of carrying the call.
    return 3;
  }
};

using TwiceSig = Tuple3<signatures::InU32, signatures::OutU32>;

class TwiceStub : public StubBase6<ITwice> {
 protected:
  result_t Dispatch(MethodDescriptor& d, const rope_v1::ChunkNode* in, OutPacket& out,
                    IConnection* c) noexcept override {
    // The mask leaves only the method's index, so other bits in the id do not affect the choice.
    // Index 0 is Twice; any other index goes to MethodNotFound, which still gets the input and the
    // reply packet.
    if ((d.methodId & kMethodIndexMask) == 0) return InvokeMethod<TwiceSig>(d, 0, &CallTwice, in, out, c);
    return MethodNotFound(d, in, out, c);
  }

 private:
  // Bridges the decoded arguments, with the input passed by reference, to the virtual method, and
  // passes its result through unchanged.
  static result_t CallTwice(ITwice* target, const std::uint32_t& value, std::uint32_t* twice) {
    return target->Twice(value, twice);
  }
};

// Fails at the point where the factory has already allocated the row's 64 bytes, so the factory is
// the one that must give the block back.
result_t FailingProxyCreator(void*, const CreationContext&, RemoteHandle, void** out) noexcept {
  *out = nullptr;
  return eUnexpected;
}
result_t FailingStubCreator(void*, const CreationContext&, IObject*, void** out) noexcept {
  *out = nullptr;
  return eUnexpected;
}

// The order is part of the tests: fast factories take the row index as key, so 0 has to stay the
// working row and 2 the failing one. The sizes belong to the creators beside them and must change
// with the types that these construct.
constexpr PSMapRow kTestRows[] = {
    {&BaseProxy::Construct, &detail::StubRowCreator<TwiceStub>, sizeof(BaseProxy),
     sizeof(detail::StubObject3<TwiceStub>), kEchoIid},
    detail::UnboundRow(kPendingIid),
    {&FailingProxyCreator, &FailingStubCreator, 64, 64, kFailingIid},
};
// The count must follow the number of rows. The tests that build a fast factory pass the same 3 by
// hand.
constexpr PSMap kTestMap{kTestRows, 3};
using TestStaticFactory = detail::ProxyStubStaticFactory<kTestMap>;

// One process's services; factories made here see them through the locator.
class PSFactoryTest : public ::testing::Test {
 protected:
  // Taken before a test creates its first factory, as the value the destructor compares with.
  PSFactoryTest() : liveBefore_(uvo::detail::ModuleLockCount()) {
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
    locator_.Set(IBinarySerializer::Iid, &serializer_);
    locator_.Set(ISerializationEngine::Iid, &engine_);
    locator_.Set(IMetaInfoProvider::Iid, &metaInfo_);
  }
  // Runs when the test body's locals are gone but the fixture's members still exist, so a module
  // lock that is still held by a created object shows up here.
  ~PSFactoryTest() override { EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_); }

  iface_ptr_t<IProxyStubFactory> StaticFactory() {
    iface_ptr_t<IProxyStubFactory> factory;
    // A function that returns a value cannot use ASSERT, so a failure is only noted and the caller
    // gets an empty pointer. The extra parentheses keep the macro from splitting the template
    // arguments at the comma.
    EXPECT_EQ((CreateObjectInstance<TestStaticFactory, LocatorObjectFactory>(&locator_, factory)), sOk);
    return factory;
  }

  // For the calls that take an explicit context. The connection double fills two of its places;
  // calls through IPSFactory name only a connection and let the factory find the rest in the
  // locator.
  CreationContext Context() {
    return CreationContext{&locator_,    &allocator_, &tracer_, &serializer_, &engine_, &connection_,
                           &connection_, &metaInfo_,  0};
  }

  std::int32_t liveBefore_;
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  SerializerDouble serializer_;
  EngineDouble engine_;
  MetaInfoDouble metaInfo_;
  uvo::test::TestLocator locator_;
  // Created with rope support, so it answers all three of its interfaces.
  ConnectionDouble connection_{true};
  TwiceTarget object_;
};

TEST_F(PSFactoryTest, SystemFactoryByClassIdListsTheFrameworkInterfaces) {
  iface_ptr_t<IObject> object;
  ASSERT_EQ(GetRemotingObjectFactory(&locator_, 0x2839FB5E, object.put()), sOk);
  const auto classFactory = query_interface_cast<IObjectFactory>(object.get());
  ASSERT_TRUE(classFactory);
  void* same = nullptr;
  // Asking for id 0 has to give the very pointer already held. The reference it brings sits in a
  // raw pointer and is released by hand below.
  ASSERT_EQ(classFactory->QueryInterface(0, &same), sOk);
  EXPECT_EQ(same, classFactory.get());
  static_cast<IObject*>(same)->Release();
  void* none = nullptr;
  EXPECT_EQ(classFactory->CreateInstance(&locator_, IPSFactory::Iid, &none), eNoInterface);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(GetRemotingObjectFactory(&locator_, 0x2839FB5F, object.put()), eNotImplemented);

  iface_ptr_t<IPSFactoryRegistry2> registry;
  ASSERT_EQ(classFactory->CreateInstance(&locator_, IPSFactoryRegistry2::Iid, registry.put_void()), sOk);

  types::vector_t<std::uint32_t> ids;
  // A leftover entry: a list of 19 that starts with the first known id proves that the call
  // replaces the contents instead of appending to them.
  ids.push_back(7);
  ASSERT_EQ(registry->GetFactoryIds(&ids), sOk);
  ASSERT_EQ(ids.size(), 19u);
  EXPECT_EQ(ids[0], 0x84B5BC07u);
  // Zero is a listed id here, so it cannot serve as a mark for an empty entry.
  EXPECT_EQ(ids[1], 0x00000000u);
  EXPECT_EQ(ids[2], 0x1DAA4E9Au);
  EXPECT_EQ(ids[18], 0x3D9008F7u);

  iface_ptr_t<IObject> found;
  EXPECT_EQ(registry->GetFactory(0x12345678, found.put()), eNotFound);
  // The built-in table is fixed. Removing is refused even for 0x84B5BC07, which the list above
  // contains.
  EXPECT_EQ(registry->RegisterFactory(0x12345678, &object_), eNotSupported);
  EXPECT_EQ(registry->UnregisterFactory(0x84B5BC07), eNotSupported);

  // A row's stub needs a target that answers the row's interface; nothing stays allocated.
  ASSERT_EQ(registry->GetFactory(0x1DAA4E9A, found.put()), sOk);
  const auto psFactory = query_interface_cast<IPSFactory>(found.get());
  ASSERT_TRUE(psFactory);
  const std::int64_t before = allocator_.LiveBlocks();
  // Starts as a non-null pointer, so the null check after the call proves that a failing
  // CreateStub clears the output.
  void* out = &object_;
  EXPECT_EQ(psFactory->CreateStub(0x1DAA4E9A, &object_, &out), eNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(allocator_.LiveBlocks(), before);

  // Rows whose proxies and stubs are still to come refuse without allocating.
  const auto pendingMap = query_interface_cast<IPSFactoryRegistry2>(StaticFactory().get());
  ASSERT_TRUE(pendingMap);
  ASSERT_EQ(pendingMap->GetFactory(kPendingIid, found.put()), sOk);
  const auto pending = query_interface_cast<IPSFactory>(found.get());
  ASSERT_TRUE(pending);
  // Counts allocations made so far, not blocks still alive, so a block that was allocated and
  // freed again would be noticed too.
  const std::int64_t allocations = allocator_.Allocations();
  EXPECT_EQ(pending->CreateStub(kPendingIid, &object_, &out), eNotSupported);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(pending->CreateProxy(kPendingIid, &connection_, 1, 0, &out), eNotSupported);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(allocator_.Allocations(), allocations);
}

TEST_F(PSFactoryTest, StaticFactoryAnswersItsInterfaceIds) {
  const auto factory = StaticFactory();
  ASSERT_TRUE(factory);
  struct Case {
    iid_t iid;
    void* expected;
  };
  // Fetched beforehand because the factory's interfaces can have different addresses; the table
  // below compares the exact pointer for each id.
  const auto explorer = query_interface_cast<uvo::detail::IProxyStubFactoryExplorer>(factory.get());
  const auto registry = query_interface_cast<IPSFactoryRegistry2>(factory.get());
  ASSERT_TRUE(explorer);
  ASSERT_TRUE(registry);
  // Both registry versions share one pointer. IPSFactory is refused because the static factory
  // stands for the whole table; the factories it returns for single rows answer that interface.
  const Case cases[] = {
      {0, factory.get()},
      {IProxyStubFactory::Iid, factory.get()},
      {uvo::detail::IProxyStubFactoryExplorer::Iid, explorer.get()},
      {IPSFactoryRegistry2::Iid, registry.get()},
      {IPSFactoryRegistry::Iid, registry.get()},
      {IPSFactory::Iid, nullptr},
  };
  for (const Case& c : cases) {
    void* out = nullptr;
    EXPECT_EQ(factory->QueryInterface(c.iid, &out), c.expected ? sOk : eNoInterface) << std::hex << c.iid;
    EXPECT_EQ(out, c.expected) << std::hex << c.iid;
    // Each successful query took a reference, which has to go back before the fixture compares the
    // module lock count.
    if (out != nullptr) static_cast<IObject*>(out)->Release();
  }
}

TEST_F(PSFactoryTest, MissingAllocatorOrTracerFailsConstruction) {
  // Each round leaves out one of the two services and offers the other, so the failure can only
  // come from the one that is missing.
  for (const iid_t missing : {IAllocator::Iid, ITracer::Iid}) {
    uvo::test::TestLocator locator;
    if (missing != IAllocator::Iid) locator.Set(IAllocator::Iid, &allocator_);
    if (missing != ITracer::Iid) locator.Set(ITracer::Iid, &tracer_);
    iface_ptr_t<IProxyStubFactory> factory;
    EXPECT_EQ((CreateObjectInstance<TestStaticFactory, LocatorObjectFactory>(&locator, factory)), eNoInterface)
        << std::hex << missing;
    EXPECT_FALSE(factory);
  }
  // Nothing else in this test allocates, so the count must be exactly 0. In the round without a
  // tracer the allocator was available, and whatever was taken from it has to be returned.
  EXPECT_EQ(allocator_.LiveBlocks(), 0);
}

// Every factory kind checks the context pair before it allocates anything.
TEST_F(PSFactoryTest, BadContextPairIsRefusedBeforeAnyAllocation) {
  const auto staticFactory = StaticFactory();
  iface_ptr_t<IObject> found;
  ASSERT_EQ(query_interface_cast<IPSFactoryRegistry2>(staticFactory.get())->GetFactory(kEchoIid, found.put()), sOk);
  const auto templateFactory = query_interface_cast<IProxyStubFactory>(found.get());
  iface_ptr_t<IProxyStubFactory> fastFactory;
  // The fast factory gets its rows and their number as constructor arguments, whereas the static
  // factory has the map as a template argument.
  ASSERT_EQ(
      (CreateObjectInstance<detail::ProxyStubFastFactory, LocatorObjectFactory>(&locator_, fastFactory, kTestRows, 3u)),
      sOk);
  struct Factory {
    const char* name;
    IProxyStubFactory* factory;
    std::uint32_t key;
  };
  // Each key is one that its factory knows, so a refusal below can only come from the context
  // pair. The fast factory's key is a row index, the others use the interface id.
  const Factory factories[] = {{"static", staticFactory.get(), kEchoIid},
                               {"template", templateFactory.get(), kEchoIid},
                               {"fast", fastFactory.get(), 0}};
  const CreationContext context = Context();
  struct Pair {
    const CreationContext* context;
    std::uint32_t version;
  };
  // A version one too high, a version of 0, and a missing context with the right version; each
  // pair has a single thing wrong.
  const Pair pairs[] = {{&context, kCreationContextVersion + 1}, {&context, 0}, {nullptr, kCreationContextVersion}};
  const std::int64_t before = allocator_.Allocations();
  for (const Factory& f : factories) {
    for (const Pair& pair : pairs) {
      void* out = nullptr;
      EXPECT_EQ(f.factory->CreateProxy(f.key, pair.context, pair.version, 1, 0, &out), eInvalidVersion) << f.name;
      EXPECT_EQ(f.factory->CreateStub(f.key, pair.context, pair.version, &object_, &out), eInvalidVersion) << f.name;
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(allocator_.Allocations(), before);
}

TEST_F(PSFactoryTest, UnknownKeysAndFailingCreationsLeaveNothingBehind) {
  const auto factory = StaticFactory();
  iface_ptr_t<IProxyStubFactory> fast;
  ASSERT_EQ((CreateObjectInstance<detail::ProxyStubFastFactory, LocatorObjectFactory>(&locator_, fast, kTestRows, 3u)),
            sOk);
  // The factories' own blocks.
  const std::int64_t blocks = allocator_.LiveBlocks();
  const std::int64_t allocations = allocator_.Allocations();
  const CreationContext context = Context();
  void* out = nullptr;
  EXPECT_EQ(factory->CreateProxy(0x12345678, &context, kCreationContextVersion, 1, 0, &out), eNotFound);
  EXPECT_EQ(factory->CreateStub(0x12345678, &context, kCreationContextVersion, &object_, &out), eNotFound);

  // The creator's failure is the answer, and its memory goes back.
  EXPECT_EQ(factory->CreateProxy(kFailingIid, &context, kCreationContextVersion, 1, 0, &out), eUnexpected);
  EXPECT_EQ(factory->CreateStub(kFailingIid, &context, kCreationContextVersion, &object_, &out), eUnexpected);
  // The two failing creators account for one allocation each; the two unknown keys above add none.
  EXPECT_EQ(allocator_.Allocations(), allocations + 2);
  EXPECT_EQ(allocator_.LiveBlocks(), blocks);

  // Makes the stub's own allocation fail, which must be reported as such and leave no pointer
  // behind.
  allocator_.FailNext(1);
  EXPECT_EQ(factory->CreateStub(kEchoIid, &context, kCreationContextVersion, &object_, &out), eOutOfMemory);
  EXPECT_EQ(out, nullptr);

  // A fast factory's keys are row indices: one past the table is unknown.
  EXPECT_EQ(fast->CreateProxy(3, &context, kCreationContextVersion, 1, 0, &out), eNotFound);
  // The version is 0 here, yet the answer is eNotFound: a fast factory looks up the row before it
  // checks the context pair.
  EXPECT_EQ(fast->CreateStub(3, &context, 0, &object_, &out), eNotFound);

  ASSERT_EQ(fast->CreateStub(0, &context, kCreationContextVersion, &object_, &out), sOk);
  ASSERT_NE(out, nullptr);
  // A stub takes exactly one block, and its last Release returns that block.
  EXPECT_EQ(allocator_.LiveBlocks(), blocks + 1);
  static_cast<IObjectStub2*>(out)->Release();
  EXPECT_EQ(allocator_.LiveBlocks(), blocks);
}

// Explore's entries carry the rows: their fast factory creates by row index.
TEST_F(PSFactoryTest, ExploreEntriesCarryTheRowsAndCreate) {
  const auto factory = StaticFactory();
  const auto explorer = query_interface_cast<uvo::detail::IProxyStubFactoryExplorer>(factory.get());
  uvo::detail::ProxyStubFactoryEntries entries;
  // Entries beyond the rows go.
  for (int i = 0; i < 5; ++i) entries.push_back({factory, 9, 9});
  // Five entries go in and three come out, so the list is cut to the rows and the remaining
  // entries are overwritten.
  ASSERT_EQ(explorer->Explore(&entries), sOk);
  ASSERT_EQ(entries.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].rowIndex, i);
    EXPECT_EQ(entries[i].interfaceId, kTestRows[i].interfaceId);
    // The entries share one fast factory and differ only in their row index, which is the key to
    // pass to it.
    EXPECT_EQ(entries[i].factory.get(), entries[0].factory.get());
  }
  EXPECT_NE(entries[0].factory.get(), factory.get());
  EXPECT_TRUE(query_interface_cast<IPSFactory>(entries[0].factory.get()));
  const CreationContext context = Context();
  // Includes the fast factory that the entries keep alive, so only the stubs created below can
  // change the count.
  const std::int64_t blocks = allocator_.LiveBlocks();
  void* out = nullptr;
  ASSERT_EQ(entries[0].factory->CreateStub(0, &context, kCreationContextVersion, &object_, &out), sOk);
  static_cast<IObjectStub2*>(out)->Release();
  // The right index reaches the failing row's creator, whose own error comes back. Index 3 is past
  // the table and never reaches a creator.
  EXPECT_EQ(entries[2].factory->CreateStub(2, &context, kCreationContextVersion, &object_, &out), eUnexpected);
  EXPECT_EQ(entries[0].factory->CreateStub(3, &context, kCreationContextVersion, &object_, &out), eNotFound);
  EXPECT_EQ(allocator_.LiveBlocks(), blocks);

  // The template factory lists its one row the same way.
  iface_ptr_t<IObject> found;
  ASSERT_EQ(query_interface_cast<IPSFactoryRegistry2>(factory.get())->GetFactory(kFailingIid, found.put()), sOk);
  // The list still holds three entries from before and must shrink to one.
  ASSERT_EQ(query_interface_cast<uvo::detail::IProxyStubFactoryExplorer>(found.get())->Explore(&entries), sOk);
  // Drops this reference to the row's factory first, so the calls below rely on what the entry
  // itself keeps alive.
  found.reset();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].rowIndex, 0u);
  EXPECT_EQ(entries[0].interfaceId, kFailingIid);
  EXPECT_EQ(entries[0].factory->CreateProxy(0, &context, kCreationContextVersion, 1, 0, &out), eUnexpected);
  // Index 1 exists in the full table, but this factory was made for a single row, so 0 is its only
  // valid key.
  EXPECT_EQ(entries[0].factory->CreateProxy(1, &context, kCreationContextVersion, 1, 0, &out), eNotFound);
}

TEST_F(PSFactoryTest, PSFactoryAssemblesTheContextFromItsServices) {
  const auto factory = StaticFactory();
  iface_ptr_t<IObject> found;
  ASSERT_EQ(query_interface_cast<IPSFactoryRegistry2>(factory.get())->GetFactory(kEchoIid, found.put()), sOk);
  const auto template_ = query_interface_cast<IPSFactory>(found.get());
  iface_ptr_t<IPSFactory> fast;
  ASSERT_EQ((CreateObjectInstance<detail::ProxyStubFastFactory, LocatorObjectFactory>(&locator_, fast, kTestRows, 3u)),
            sOk);
  const std::int64_t blocks = allocator_.LiveBlocks();
  const std::int64_t allocations = allocator_.Allocations();
  void* out = nullptr;
  // The two kinds refuse a foreign id differently: the single-row factory says that it does not
  // offer the interface, the fast one searches its table and finds nothing. Through IPSFactory the
  // fast factory is keyed by interface id, not by row index.
  EXPECT_EQ(template_->CreateStub(kFailingIid, &object_, &out), eNoInterface);
  EXPECT_EQ(fast->CreateStub(0x12345678, &object_, &out), eNotFound);
  for (IPSFactory* f : {template_.get(), fast.get()}) {
    // The id is valid in all three calls, so the missing target, output or connection is what gets
    // refused.
    EXPECT_EQ(f->CreateStub(kEchoIid, nullptr, &out), eInvalidArgument);
    EXPECT_EQ(f->CreateStub(kEchoIid, &object_, nullptr), eInvalidArgument);
    EXPECT_EQ(f->CreateProxy(kEchoIid, nullptr, 1, 0, &out), eInvalidArgument);
  }

  // Each service the context needs, missing in turn.
  for (const iid_t missing : {IBinarySerializer::Iid, ISerializationEngine::Iid, IMetaInfoProvider::Iid}) {
    locator_.Remove(missing);
    for (IPSFactory* f : {template_.get(), fast.get()}) {
      EXPECT_EQ(f->CreateStub(kEchoIid, &object_, &out), eNoInterface) << std::hex << missing;
      EXPECT_EQ(f->CreateProxy(kEchoIid, &connection_, 1, 0, &out), eNoInterface) << std::hex << missing;
    }
    // Puts all three back, whichever was removed, so that the next round again lacks just one.
    locator_.Set(IBinarySerializer::Iid, &serializer_);
    locator_.Set(ISerializationEngine::Iid, &engine_);
    locator_.Set(IMetaInfoProvider::Iid, &metaInfo_);
  }
  // Covers every refusal above: arguments, ids and services are all checked before memory is
  // taken.
  EXPECT_EQ(allocator_.Allocations(), allocations);

  for (IPSFactory* f : {template_.get(), fast.get()}) {
    ASSERT_EQ(f->CreateStub(kEchoIid, &object_, &out), sOk);
    static_cast<IObjectStub2*>(out)->Release();
    ASSERT_EQ(f->CreateProxy(kEchoIid, &connection_, 5, 0, &out), sOk);
    // The pointer was handed out as an IObject, so it has to return to that type before the step
    // down to BaseProxy; a direct cast from void* would skip the address adjustment.
    auto* proxy = static_cast<BaseProxy*>(static_cast<IObject*>(out));
    EXPECT_EQ(proxy->base.Handle(), 5u);
    EXPECT_EQ(proxy->base.Connection(), &connection_);
    EXPECT_EQ(proxy->base.Flags(), 0);
    proxy->Release();
  }
  EXPECT_EQ(allocator_.LiveBlocks(), blocks);
}

// Factories have no lock: only reference counts change when threads share one.
TEST_F(PSFactoryTest, ThreadsShareAFactory) {
  const auto factory = StaticFactory();
  const auto registry = query_interface_cast<IPSFactoryRegistry2>(factory.get());
  const std::int64_t blocks = allocator_.LiveBlocks();
  constexpr int kThreads = 4;
  std::latch start(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Holds each thread until all four have arrived, so that their loops overlap as much as
      // possible.
      start.arrive_and_wait();
      for (int i = 0; i < 50; ++i) {
        // Both pointers live for one round only, so 4 threads with 50 rounds create and release
        // 200 stubs.
        iface_ptr_t<IObject> found;
        iface_ptr_t<IObject> stub;
        // The second call runs only if the first succeeded, so an empty pointer is not used.
        if (UVO_FAILED(registry->GetFactory(kEchoIid, found.put())) ||
            UVO_FAILED(query_interface_cast<IPSFactory>(found.get())->CreateStub(kEchoIid, &object_, stub.put_void())))
          ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(allocator_.LiveBlocks(), blocks);
  // Each stub referred to the shared target; a count of 1 means that all of them let go and only
  // the fixture's own reference is left.
  EXPECT_EQ(object_.RefCount(), 1);
}

TEST_F(PSFactoryTest, ModuleMapRegistersWithTheRegistry) {
  iface_ptr_t<IPSFactoryRegistry2> registry;
  ASSERT_EQ((CreateObjectInstance<services::PSFactoryRegistryImpl, LocatorObjectFactory>(&locator_, registry)), sOk);
  const auto factory = StaticFactory();
  const auto map = query_interface_cast<IPSFactoryRegistry2>(factory.get());
  // The composite registry takes the whole map as one member and answers for its rows from then
  // on.
  ASSERT_EQ(query_interface_cast<ICompositePSFactoryRegistry>(registry.get())->Register(map.get()), sOk);

  iface_ptr_t<IObject> found;
  ASSERT_EQ(registry->GetFactory(kEchoIid, found.put()), sOk);
  EXPECT_TRUE(query_interface_cast<IPSFactory>(found.get()));
  EXPECT_EQ(registry->GetFactory(0x12345678, found.put()), eNotFound);
  types::vector_t<std::uint32_t> ids;
  ASSERT_EQ(registry->GetFactoryIds(&ids), sOk);
  // All rows must be listed, including the pending and the failing one: the list says what is
  // registered, not what can be created.
  for (const PSMapRow& row : kTestRows)
    EXPECT_NE(std::find(ids.begin(), ids.end(), row.interfaceId), ids.end()) << std::hex << row.interfaceId;
  EXPECT_EQ(query_interface_cast<ICompositePSFactoryRegistry>(registry.get())->Unregister(map.get()), sOk);
}

// Both ends register the test map; the stub and the proxy come from its factories.
TEST(PSFactoryLoopbackTest, FactoryMadeProxyAndStubCarryACall) {
  const std::int32_t liveBefore = uvo::detail::ModuleLockCount();
  // Declared outside the block so that its reference count can be read after both ends are gone.
  TwiceTarget target;
  {
    // Optional because each entry needs its end's locator, which is only available inside the
    // Start callback.
    std::optional<uvo::test::SerializerServices> serialization[2];
    LoopbackEnds ends;
    int index = 0;
    ASSERT_NO_FATAL_FAILURE(ends.Start({}, [&](EndServices& end, iface_ptr_t<IPSFactory>&) {
      IServiceLocator* locator = &end.locator;
      result_t result = serialization[index].emplace(end.locator).Status();
      if (UVO_FAILED(result)) return result;
      end.locator.Set(ISerializationEngine::Iid, &end.engine);
      // The callback has to run once per end, in the order of End(0) and End(1), since the cleanup
      // below pairs serialization[i] with End(i).
      ++index;
      iface_ptr_t<IPSFactoryRegistry2> map;
      result = CreateObjectInstance<TestStaticFactory, LocatorObjectFactory>(locator, map);
      if (UVO_FAILED(result)) return result;
      return query_interface_cast<ICompositePSFactoryRegistry>(end.registry.get())->Register(map.get());
    }));
    // Beyond the ends' registries and maps: the stub on the first, the proxy on the second.
    const std::int64_t blocks[] = {ends.End(0).allocator.LiveBlocks(), ends.End(1).allocator.LiveBlocks()};
    std::uint64_t handle = 0;
    // The cast picks the interface that kEchoIid names, as the registration itself takes a plain
    // object pointer.
    ASSERT_EQ(query_interface_cast<IStubRegistry>(ends.First())
                  ->RegisterStub(kEchoIid, static_cast<ITwice*>(&target), &handle),
              sOk);
    iface_ptr_t<IObject> proxy;
    // The handle issued by the first end crosses to the second in two 32-bit halves.
    ASSERT_EQ(query_interface_cast<IStubRegistry>(ends.Second())
                  ->CreateProxy(HandleLow(handle), HandleHigh(handle), kEchoIid, proxy.put_void()),
              sOk);
    EXPECT_EQ(ends.End(0).allocator.LiveBlocks(), blocks[0] + 1);
    EXPECT_EQ(ends.End(1).allocator.LiveBlocks(), blocks[1] + 1);

    std::uint32_t twice = 0;
    detail::ArgumentsAbstraction6<TwiceSig> call(21u, &twice);
    // Index 0 in the descriptor is what TwiceStub sends on to Twice. The sOk here speaks for the
    // transport alone; the target's 3 and the doubled 21, that is 42, arrive through the call
    // object.
    EXPECT_EQ(static_cast<BaseProxy*>(proxy.get())->base.SyncMethodProxy5({kEchoIid, 0, 0}, call), sOk);
    EXPECT_EQ(call.Result(), 3);
    EXPECT_EQ(twice, 42u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(ends.End(i).tracer.Texts().empty()) << i;

    // The proxy is released through Stop's callback instead of at the end of the scope, since it
    // must be gone before the second end's blocks are counted.
    ends.Stop([&] { proxy.reset(); });
    for (std::size_t i = 0; i < 2; ++i) {
      // Ends the serializer services before the count is read; they were set up on this end's
      // locator and would otherwise outlive the check.
      serialization[i].reset();
      EXPECT_EQ(ends.End(i).allocator.LiveBlocks(), 0) << i;
    }
  }
  // Back to the test's own reference, so the stub on the first end has released its target.
  EXPECT_EQ(target.RefCount(), 1);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore);
}

}  // namespace
}  // namespace uvo::remoting::test

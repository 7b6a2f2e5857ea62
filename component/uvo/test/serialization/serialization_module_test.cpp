/*
 * Drives the class entry point of the serialization module and the factories it returns. A table
 * of class ids feeds several tests, which obtain a factory, create products through
 * CreateInstance, and check result codes, out pointers and reference counts. Leaks show up in two
 * counters: the module lock count, shared by the whole process, and the live blocks of the
 * fixture's allocator. The remaining tests call the typed serializer factories and check modes,
 * flags and failing construction.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/serialization/serialization_module.h>
#include <component/uvo/serialization/storage_serializer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <latch>
#include <thread>
#include <vector>

#include "support/test_services.h"

namespace uvo {
namespace {

// Written as a number, like the ids in the table below, so the tests pin the value itself instead
// of following a header constant.
constexpr iid_t kObjectFactoryIid = 0x80077A33;

struct ModuleClassCase {
  clsid_t classId;
  // Handed out as the factory object itself, without QueryInterface.
  bool object2Factory;
  // The interface ids a created object answers.
  std::vector<iid_t> productIids;
};

// The table is a function-local static, so it is initialized once even when the threads of the
// concurrency test reach it together. Each row lists id 0 first, which is why tests that need just
// some product can ask for 0.
const std::vector<ModuleClassCase>& ModuleClasses() {
  static const std::vector<ModuleClassCase> classes = {
      {0x7BBEDF0D, false, {0, 0x239FC1DB, 0x08C25A9C}},              // binary serializer
      {0x79131E29, false, {0, 0x16FB48D6, 0x7CC64BFF}},              // storage serializer
      {0x66053A85, false, {0, 0xE2F30FB9}},                          // storage serializer factory
      {0x6DF6C1D8, false, {0, 0x65507D11, 0x0707FE14, 0x7000CE82}},  // registry storage factory
      {0x51EFB850, false, {0, 0xCFD465F9}},                          // values-free storage adapter factory
      {0x3138F78D, false, {0, 0x6E70FD8A}},                          // named object store factory
      {0x624D978F, true, {0, 0x570372FA}},                           // XML storage factory
      {0x6332D8FD, true, {0, 0x47EAA67D}},                           // XML storage factory 2
      {0x0D08A85C, true, {0, 0x2D52630A, 0xFA2D0570}},               // JSON storage factory
      {0x387255CD, true, {0, 0xBC8460F1}},                           // serialization engine factory
      {0xA5FD79B7, true, {0, 0xED899BA4}},                           // binary serializer factory
      {0x4F75655B, true, {0, 0xCB835067}},                           // binary serializer factory 2
  };
  return classes;
}

class SerializationModuleTest : public ::testing::Test {
 protected:
  // No metainfo provider is registered here. Serializers created with the provider flag set are
  // still expected to succeed.
  SerializationModuleTest() {
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
  }

  // Runs after the locals of the test body are gone but before the fixture's members are
  // destroyed, so a factory or product that leaked from the test shows up as a difference.
  ~SerializationModuleTest() override { EXPECT_EQ(detail::ModuleLockCount(), liveAtStart_); }

  // Uses EXPECT because ASSERT macros need a function returning void. After a failure the pointer
  // may be empty, so callers test it before use.
  iface_ptr_t<IObject> Factory(clsid_t classId) {
    iface_ptr_t<IObject> factory;
    EXPECT_EQ(uvoGetSerializationObjectFactory(&locator_, classId, factory.put()), sOk) << std::hex << classId;
    return factory;
  }

  // The interface `T` of a new object of the class.
  template <class T>
  iface_ptr_t<T> Create(clsid_t classId) {
    iface_ptr_t<T> product;
    const iface_ptr_t<IObject> factory = Factory(classId);
    // An empty factory leaves the product empty too, and the caller's ASSERT_TRUE stops the test.
    // The local factory is released on return, so the product has to live on without it.
    if (factory) {
      EXPECT_EQ(static_cast<IObjectFactory*>(factory.get())->CreateInstance(&locator_, T::Iid, product.put_void()),
                sOk);
    }
    return product;
  }

  // Declared first and therefore read before the services below are constructed. The destructor
  // compares while those services still exist, so the balance holds only as long as they take no
  // module locks themselves.
  const std::int32_t liveAtStart_ = detail::ModuleLockCount();
  test::CountingAllocator allocator_;
  test::CapturingTracer tracer_;
  test::TestLocator locator_;
};

TEST_F(SerializationModuleTest, EveryClassAnswersAFactoryWhoseObjectsAnswerTheirInterfaces) {
  for (const ModuleClassCase& entry : ModuleClasses()) {
    SCOPED_TRACE(::testing::Message() << "class 0x" << std::hex << entry.classId);
    const iface_ptr_t<IObject> factory = Factory(entry.classId);
    ASSERT_TRUE(factory);
    iface_ptr_t<IObjectFactory> asFactory;
    ASSERT_EQ(factory->QueryInterface(kObjectFactoryIid, asFactory.put_void()), sOk);
    // Same address means the IObject handed out is the base of the IObjectFactory. The
    // static_casts from IObject to IObjectFactory in the other tests depend on this.
    EXPECT_EQ(static_cast<IObject*>(asFactory.get()), factory.get());

    for (const iid_t iid : entry.productIids) {
      iface_ptr_t<IObject> product;
      EXPECT_EQ(asFactory->CreateInstance(&locator_, iid, product.put_void()), sOk) << std::hex << iid;
      EXPECT_TRUE(product);
    }
    // The id 0x0BADF00D appears in no row, so each class has to refuse it and leave the pointer
    // empty.
    iface_ptr_t<IObject> refused;
    EXPECT_EQ(asFactory->CreateInstance(&locator_, 0x0BADF00D, refused.put_void()), eNoInterface);
    EXPECT_FALSE(refused);
  }
  // Checked after the loop, when the smart pointers of each round have already released their
  // objects.
  EXPECT_EQ(allocator_.LiveBlocks(), 0);
}

TEST_F(SerializationModuleTest, Object2FactoriesAreHandedOutWithoutQueryInterface) {
  for (const ModuleClassCase& entry : ModuleClasses()) {
    if (!entry.object2Factory) continue;
    SCOPED_TRACE(::testing::Message() << "class 0x" << std::hex << entry.classId);
    // A raw pointer keeps the count exact: creation gives 1, AddRef returns 2, and the two Release
    // calls return 1 and 0.
    IObject* factory = nullptr;
    ASSERT_EQ(uvoGetSerializationObjectFactory(&locator_, entry.classId, &factory), sOk);
    ASSERT_NE(factory, nullptr);
    // Only the creation reference: no QueryInterface reference was taken and given back.
    EXPECT_EQ(factory->AddRef(), 2);
    EXPECT_EQ(factory->Release(), 1);
    // The factory is the IObjectFactory itself; its products do not answer that id.
    void* product = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(static_cast<IObjectFactory*>(factory)->CreateInstance(&locator_, kObjectFactoryIid, &product),
              eNoInterface);
    // Starting from 0x1 shows that the refusal really stored null and did not just leave the
    // pointer alone.
    EXPECT_EQ(product, nullptr);
    EXPECT_EQ(factory->Release(), 0);
  }
}

TEST_F(SerializationModuleTest, UnknownClassIdsAreNotImplementedWithANullFactory) {
  // The last id, 0x7BBEDF0C, is one below the binary serializer's 0x7BBEDF0D, so a near miss must
  // be rejected as well.
  for (const clsid_t classId : {0x00000000u, 0xBAD1BAD1u, 0x27C14243u, 0xFFFFFFFFu, 0x7BBEDF0Cu}) {
    IObject* factory = reinterpret_cast<IObject*>(0x1);
    EXPECT_EQ(uvoGetSerializationObjectFactory(&locator_, classId, &factory), eNotImplemented) << std::hex << classId;
    EXPECT_EQ(factory, nullptr);
  }
}

TEST_F(SerializationModuleTest, EveryCallMakesANewFactory) {
  for (const ModuleClassCase& entry : ModuleClasses()) {
    // Both factories are held at once; otherwise the second could reuse the freed address of the
    // first and the comparison would mean nothing.
    const iface_ptr_t<IObject> first = Factory(entry.classId);
    const iface_ptr_t<IObject> second = Factory(entry.classId);
    EXPECT_NE(first.get(), second.get()) << std::hex << entry.classId;
  }
}

TEST_F(SerializationModuleTest, FactoriesAndProductsCountAsLiveObjectsUntilReleased) {
  {
    std::vector<iface_ptr_t<IObject>> alive;
    for (const ModuleClassCase& entry : ModuleClasses()) {
      iface_ptr_t<IObject> factory = Factory(entry.classId);
      ASSERT_TRUE(factory);
      iface_ptr_t<IObject> product;
      ASSERT_EQ(static_cast<IObjectFactory*>(factory.get())->CreateInstance(&locator_, 0, product.put_void()), sOk);
      alive.push_back(std::move(factory));
      alive.push_back(std::move(product));
    }
    // Twelve classes with one factory and one product each give 24 live objects. Moving the
    // pointers into the vector transfers references, so the vector's size is the expected
    // increase.
    EXPECT_EQ(detail::ModuleLockCount(), liveAtStart_ + static_cast<std::int32_t>(alive.size()));
  }
  EXPECT_EQ(detail::ModuleLockCount(), liveAtStart_);
  // Stricter than the line before: the count must be zero in absolute terms, so an object kept
  // alive elsewhere in the test process would fail this too.
  EXPECT_EQ(detail::ModuleLockCount(), 0);
  EXPECT_EQ(CanUnloadModule(), 0);
}

// Four threads each run 50 rounds over twelve classes, making 2400 factory and product pairs
// through one shared locator and allocator.
TEST_F(SerializationModuleTest, ConcurrentCallersShareOnlyTheLiveObjectCounter) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::latch start(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Holds each thread until the last one arrives, so that the loops overlap instead of running
      // one after another.
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        for (const ModuleClassCase& entry : ModuleClasses()) {
          iface_ptr_t<IObject> factory;
          iface_ptr_t<IObject> product;
          // The || stops at a failed factory call, so CreateInstance is not reached through an
          // empty pointer. Failures are counted and judged after the join.
          if (UVO_FAILED(uvoGetSerializationObjectFactory(&locator_, entry.classId, factory.put())) ||
              UVO_FAILED(static_cast<IObjectFactory*>(factory.get())->CreateInstance(&locator_, 0, product.put_void())))
            failures.fetch_add(1);
        }
      }
    });
  }
  // Joining comes first: the lambdas refer to locals of this function, and the counters are final
  // only once the threads have ended.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(detail::ModuleLockCount(), liveAtStart_);
  EXPECT_EQ(allocator_.LiveBlocks(), 0);
}

TEST_F(SerializationModuleTest, BinarySerializerServiceAlsoAnswersItsSecondInterface) {
  const iface_ptr_t<IBinarySerializer> serializer = Create<IBinarySerializer>(kBinarySerializerClassId);
  ASSERT_TRUE(serializer);
  EXPECT_TRUE(query_interface_cast<IBinarySerializer2>(serializer.get()));
}

TEST_F(SerializationModuleTest, SerializerClassesRefuseANullLocatorWithoutTraceOrLeak) {
  for (const clsid_t classId : {kBinarySerializerClassId, kStorageSerializerClsid}) {
    iface_ptr_t<IObject> factory;
    // The class entry point itself accepts a null locator; the failure is expected only when the
    // product is created.
    ASSERT_EQ(uvoGetSerializationObjectFactory(nullptr, classId, factory.put()), sOk);
    // Sampled with the factory alive, so the later comparison covers just the failed serializer.
    const std::int32_t live = detail::ModuleLockCount();
    void* serializer = reinterpret_cast<void*>(0x1);
    EXPECT_TRUE(UVO_FAILED(static_cast<IObjectFactory*>(factory.get())->CreateInstance(nullptr, 0, &serializer)))
        << std::hex << classId;
    EXPECT_EQ(detail::ModuleLockCount(), live);
  }
  EXPECT_TRUE(tracer_.Lines().empty());
}

TEST_F(SerializationModuleTest, FailedSerializerConstructionLeavesNothingAlive) {
  const iface_ptr_t<IObject> factory = Factory(kStorageSerializerClsid);
  ASSERT_TRUE(factory);
  const std::int32_t live = detail::ModuleLockCount();
  // The factory already exists at this point, so the failing allocations hit the serializer's
  // construction alone.
  allocator_.FailAll();
  void* serializer = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(static_cast<IObjectFactory*>(factory.get())->CreateInstance(&locator_, 0, &serializer), eOutOfMemory);
  allocator_.FailNext(0);
  EXPECT_EQ(detail::ModuleLockCount(), live);
  // The factory is still held here, so zero blocks also means that it takes no memory from this
  // allocator.
  EXPECT_EQ(allocator_.LiveBlocks(), 0);
  EXPECT_FALSE(tracer_.Lines().empty());
}

// The binary serializer factories: configured serializers over the locator the factory was created with.
class BinarySerializerFactoryTest : public SerializationModuleTest {};

TEST_F(BinarySerializerFactoryTest, CreatesSerializersAnsweringBothInterfaces) {
  const iface_ptr_t<IBinarySerializerFactory> factory = Create<IBinarySerializerFactory>(0xA5FD79B7);
  ASSERT_TRUE(factory);
  iface_ptr_t<IBinarySerializer2> second;
  ASSERT_EQ(factory->CreateSerializer(nullptr, 1, 0, second.put()), sOk);
  iface_ptr_t<IBinarySerializer> primary;
  EXPECT_EQ(second->QueryInterface(IBinarySerializer::Iid, primary.put_void()), sOk);

  const iface_ptr_t<IBinarySerializerFactory2> factory2 = Create<IBinarySerializerFactory2>(0x4F75655B);
  ASSERT_TRUE(factory2);
  iface_ptr_t<IBinarySerializer> fromTransformator;
  // This overload returns the first interface, while the one taking a mode and flag returns the
  // second.
  ASSERT_EQ(factory2->CreateSerializer(nullptr, fromTransformator.put()), sOk);
  iface_ptr_t<IBinarySerializer2> configured;
  ASSERT_EQ(factory2->CreateSerializer(nullptr, 0, 1, nullptr, configured.put()), sOk);
  EXPECT_TRUE(query_interface_cast<IBinarySerializer>(configured.get()));
}

TEST_F(BinarySerializerFactoryTest, RefusedModeIsTheConstructionCheckAndLeavesOutUnwritten) {
  const iface_ptr_t<IBinarySerializerFactory> factory = Create<IBinarySerializerFactory>(0xA5FD79B7);
  const iface_ptr_t<IBinarySerializerFactory2> factory2 = Create<IBinarySerializerFactory2>(0x4F75655B);
  ASSERT_TRUE(factory && factory2);
  const std::int32_t live = detail::ModuleLockCount();
  IBinarySerializer2* serializer = reinterpret_cast<IBinarySerializer2*>(0x1);
  // Modes 0 and 1 are accepted in the neighbouring tests, while 2 and 7 are refused.
  EXPECT_EQ(factory->CreateSerializer(nullptr, 2, 0, &serializer), eUnknownException);
  EXPECT_EQ(factory2->CreateSerializer(nullptr, 7, 1, nullptr, &serializer), eUnknownException);
  // Unlike CreateInstance, which nulls the pointer when it refuses an id, CreateSerializer leaves
  // it as it came. Callers have to initialize it and go by the result code.
  EXPECT_EQ(serializer, reinterpret_cast<IBinarySerializer2*>(0x1));
  EXPECT_EQ(detail::ModuleLockCount(), live);
}

TEST_F(BinarySerializerFactoryTest, OnlyTheLowByteOfTheProviderFlagCounts) {
  const iface_ptr_t<IBinarySerializerFactory> factory = Create<IBinarySerializerFactory>(0xA5FD79B7);
  ASSERT_TRUE(factory);
  // The set flag makes the serializer ask the locator for its metainfo provider.
  auto requestsFor = [&](std::uint32_t flag) {
    const std::int64_t before = locator_.Requests();
    iface_ptr_t<IBinarySerializer2> serializer;
    EXPECT_EQ(factory->CreateSerializer(nullptr, 0, flag, serializer.put()), sOk);
    return locator_.Requests() - before;
  };
  // Other services may be requested as well, so the flag is judged by the difference from this
  // baseline. For example, 0x100 has low byte 0 and adds nothing, while 0x101 has low byte 1 and
  // adds one request.
  const std::int64_t cleared = requestsFor(0);
  EXPECT_EQ(requestsFor(0x100), cleared);
  EXPECT_EQ(requestsFor(0xFFFFFF00), cleared);
  EXPECT_EQ(requestsFor(0x101), cleared + 1);
  EXPECT_EQ(requestsFor(1), cleared + 1);
}

TEST_F(SerializationModuleTest, StorageSerializerFactoryCreatesConfiguredSerializers) {
  const iface_ptr_t<IStorageSerializerFactory> factory = Create<IStorageSerializerFactory>(0x66053A85);
  ASSERT_TRUE(factory);
  iface_ptr_t<IStorageSerializer2> withProvider;
  ASSERT_EQ(factory->CreateSerializer(nullptr, 0x100, withProvider.put()), sOk);
  EXPECT_TRUE(query_interface_cast<IStorageSerializer>(withProvider.get()));
  iface_ptr_t<IStorageSerializer> withTransformator;
  ASSERT_EQ(factory->CreateSerializer(nullptr, withTransformator.put()), sOk);
  EXPECT_TRUE(query_interface_cast<IStorageSerializer2>(withTransformator.get()));
  iface_ptr_t<IStorageSerializer2> configured;
  ASSERT_EQ(factory->CreateSerializer(nullptr, 1, nullptr, configured.put()), sOk);

  allocator_.FailAll();
  IStorageSerializer2* refused = reinterpret_cast<IStorageSerializer2*>(0x1);
  EXPECT_EQ(factory->CreateSerializer(nullptr, 1, nullptr, &refused), eOutOfMemory);
  allocator_.FailNext(0);
  // Failed construction leaves the out pointer untouched, as with the binary factories.
  EXPECT_EQ(refused, reinterpret_cast<IStorageSerializer2*>(0x1));
}

}  // namespace
}  // namespace uvo

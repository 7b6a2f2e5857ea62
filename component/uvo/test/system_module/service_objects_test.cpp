/*
 * Exercises objects the system module makes from class ids, namely the thread shared context, the
 * sync objects factory and three static metainfo registries, along with the helper that collects
 * descriptor ids and the scheduler implementation's refusal of interfaces. The fixture puts a
 * counting allocator and a capturing tracer into a test locator, and Create() passes that locator
 * to CreateSystemObject. Tests keep their objects in local smart pointers, so the references are
 * gone when the body ends and TearDown can compare lock count, live blocks and locator references
 * with the state before the test.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/serialization/framework_descriptors.h>
#include <component/uvo/system/host_paths.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/system/static_metainfo.h>
#include <component/uvo/system/sync/sync_objects_factory.h>
#include <component/uvo/system/threading/thread_shared_context.h>
#include <host_services/host_paths.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include "scheduler/scheduler_impl.h"
#include "support/temp_directory.h"
#include "support/test_services.h"
#include "system_classes.h"

#include <filesystem>
#include <latch>
#include <optional>
#include <thread>

namespace {

using uvo::iface_ptr_t;
using uvo::result_t;
using uvo::types::vector_t;

class ServiceObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
  }
  // Runs after the locals of the test body are destroyed but while the fixture's members still
  // live. The locator's remaining reference is the fixture's own, so a higher count means some
  // object kept it. Injected failures are cleared last, because they would otherwise reach the
  // next test.
  void TearDown() override {
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(locator_.RefCount(), 1);
    pal::test::ClearAllFailures();
  }

  // A failed creation is recorded without stopping the test, so callers check the pointer with
  // ASSERT_TRUE before they use it.
  template <class T>
  iface_ptr_t<T> Create(uvo::clsid_t classId) {
    iface_ptr_t<T> object;
    EXPECT_EQ(uvo::system_module::CreateSystemObject(&locator_, classId, T::Iid, object.put_void()), uvo::sOk);
    return object;
  }

  // Read while the fixture is being constructed, before SetUp or the body creates anything, which
  // makes it the baseline for TearDown.
  const std::int32_t liveBefore_ = uvo::detail::ModuleLockCount();
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
};

// Thread shared context

TEST_F(ServiceObjectsTest, UsersOfOneVariableShareOneSlotWhoseValuesArePerThread) {
  auto context = Create<uvo::IThreadSharedContext>(uvo::kThreadSharedContextClassId);
  ASSERT_TRUE(context);
  uvo::ITlsSlot* slot = nullptr;
  ASSERT_EQ(context->AcquireTlsSlot(&slot), uvo::sOk);
  ASSERT_NE(slot, nullptr);
  uvo::ITlsSlot* const first = slot;
  // The variable already holds a slot here, so this call adds a user to it instead of allocating a
  // second holder; the block count stays at 2.
  ASSERT_EQ(context->AcquireTlsSlot(&slot), uvo::sOk);
  EXPECT_EQ(slot, first) << "the second user shares the holder";
  EXPECT_EQ(allocator_.LiveBlocks(), 2) << "the context and one holder";

  int mine = 0;
  ASSERT_EQ(slot->SetValue(&mine), uvo::sOk);
  // Starts as its own address, so that the null found after the join must have been written by
  // GetValue.
  void* seen = &seen;
  // The other thread reads before it writes. Its own write must not show up here either: after the
  // join this thread still reads &mine, not the address of the other thread's local.
  std::thread other([&] {
    (void)slot->GetValue(&seen);
    int theirs = 0;
    (void)slot->SetValue(&theirs);
  });
  other.join();
  EXPECT_EQ(seen, nullptr) << "another thread has a value of its own";
  void* value = nullptr;
  ASSERT_EQ(slot->GetValue(&value), uvo::sOk);
  EXPECT_EQ(value, &mine);

  // Two acquires need two releases. The first leaves the variable pointing at the holder; the
  // second frees the holder, which takes the blocks from 2 to 1, and nulls the variable, so a
  // third has nothing to work on.
  ASSERT_EQ(context->ReleaseTlsSlot(&slot), uvo::sOk);
  EXPECT_EQ(slot, first) << "one user is left";
  ASSERT_EQ(context->ReleaseTlsSlot(&slot), uvo::sOk);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(allocator_.LiveBlocks(), 1) << "the holder is freed with its last user";
  EXPECT_EQ(context->ReleaseTlsSlot(&slot), uvo::eInvalidArgument) << "nothing to release";
}

TEST_F(ServiceObjectsTest, SlotThatCannotBeHadLeavesTheVariableNullAndNoHolder) {
  auto context = Create<uvo::IThreadSharedContext>(uvo::kThreadSharedContextClassId);
  ASSERT_TRUE(context);
  struct Case {
    const char* what;
    DWORD tlsError;  // with allocations working
    bool failAllocation;
    result_t code;
  };
  // In the second row TlsAlloc fails while the last error says success, so there is no error to
  // translate and the generic code is expected. The third row's tlsError is not used, since that
  // row makes the allocator fail instead.
  const Case cases[] = {
      {"no index left", ERROR_NOT_ENOUGH_MEMORY, false, uvo::eOutOfMemory},
      {"no index and no error to map", ERROR_SUCCESS, false, uvo::eUnspecified},
      {"no memory for the holder", 0, true, uvo::eOutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Optional, so that TlsAlloc fails just in the rows that ask for it; leaving the iteration
    // disarms it before the next row.
    std::optional<pal::test::ScopedFailure> noIndex;
    if (c.failAllocation)
      allocator_.FailNext(1);
    else
      noIndex.emplace("TlsAlloc", c.tlsError);
    uvo::ITlsSlot* slot = nullptr;
    EXPECT_EQ(context->AcquireTlsSlot(&slot), c.code);
    EXPECT_EQ(slot, nullptr);
    // The one block is the context itself. Whatever was taken on the way to the failure has been
    // given back.
    EXPECT_EQ(allocator_.LiveBlocks(), 1);
  }
}

// Synchronisation objects factory

TEST_F(ServiceObjectsTest, SyncObjectsFactoryOpensNamedLocksInTheDataFolder) {
  uvo::test::TempDirectory dir;
  iface_ptr_t<uvo::IObject> hostPaths;
  ASSERT_EQ(host_services::CreateHostPaths(std::filesystem::path(dir.Path()).u16string().c_str(), hostPaths.put()),
            uvo::sOk);
  auto folders = uvo::query_interface_cast<uvo::IFolderProvider>(hostPaths.get());
  ASSERT_TRUE(folders);
  // The provider has to be in the locator before the named lock is created: it leads the factory
  // to the temporary folder, where the lock "settings" appears as the file uvo_lock_settings.
  locator_.Set(uvo::IFolderProvider::Iid, folders.get());

  auto factory = Create<uvo::ISyncObjectsFactory>(uvo::kSyncObjectsFactoryClassId);
  ASSERT_TRUE(factory);
  iface_ptr_t<uvo::sync::INamedReadWriteLock> lock;
  ASSERT_EQ(factory->CreateNamedLock(u"settings", lock.put()), uvo::sOk);
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->LockWrite(), uvo::sOk);
  EXPECT_EQ(lock->Unlock(), uvo::sOk);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.Path()) / "uvo_lock_settings"));

  const std::int32_t live = uvo::detail::ModuleLockCount();
  iface_ptr_t<uvo::sync::INamedReadWriteLock> refused;
  // Checks for a negative result, not for one particular code. The lock count taken just before
  // shows that the refused lock left no object behind.
  EXPECT_LT(factory->CreateNamedLock(u"a/b", refused.put()), 0) << "a name is one file name";
  EXPECT_FALSE(refused);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), live);
  // The lock and the factory are dropped before the provider leaves the locator, so neither
  // outlives the service it was given.
  lock.reset();
  factory.reset();
  locator_.Remove(uvo::IFolderProvider::Iid);
}

// Static metainfo providers

struct ProviderCase {
  uvo::clsid_t classId;
  uvo::serialization::DescriptorTable (*table)() noexcept;
  // Expected number of entries, stated apart from the table, so that an entry gained or lost there
  // fails the test.
  std::uint32_t size;
};

const ProviderCase kProviders[] = {
    {uvo::kStaticMetaInfoTableAClassId, &uvo::serialization::DescriptorTableA, 26},
    {uvo::kStaticMetaInfoTableBClassId, &uvo::serialization::DescriptorTableB, 14},
    {uvo::kStaticMetaInfoTableCClassId, &uvo::serialization::DescriptorTableC, 3},
};

TEST_F(ServiceObjectsTest, StaticProvidersAnswerTheirTableAndRefuseChanges) {
  for (const ProviderCase& c : kProviders) {
    SCOPED_TRACE(testing::Message() << std::hex << c.classId);
    auto registry = Create<uvo::IStructMetaInfoRegistry>(c.classId);
    ASSERT_TRUE(registry);
    // A second interface of the same object; its lookups must give the same descriptors as the
    // registry's.
    auto provider = uvo::query_interface_cast<uvo::IMetaInfoProvider>(registry.get());
    ASSERT_TRUE(provider);
    const auto table = c.table();
    ASSERT_EQ(table.size(), c.size);

    vector_t<std::uint32_t> ids;
    ASSERT_EQ(registry->GetMetaInfoIds(&ids), uvo::sOk);
    ASSERT_EQ(ids.size(), c.size);
    for (std::uint32_t i = 0; i < c.size; ++i) {
      EXPECT_EQ(ids[i], table[i].serializationId) << "table order";
      const uvo::SerObjDescriptor* descriptor = nullptr;
      EXPECT_EQ(registry->GetMetaInfo(table[i].serializationId, &descriptor), uvo::sOk);
      EXPECT_EQ(descriptor, table[i].descriptor);
      // Cleared so that the second lookup has to fill it in itself and cannot pass on the first
      // one's answer.
      descriptor = nullptr;
      EXPECT_EQ(provider->GetMetaInfo(table[i].serializationId, &descriptor), uvo::sOk);
      EXPECT_EQ(descriptor, table[i].descriptor);
    }
    const uvo::SerObjDescriptor* none = nullptr;
    EXPECT_EQ(registry->GetMetaInfo(0x0BADF00D, &none), uvo::eNotFound);

    // The attempted changes use an entry the table already holds, and the answer is still "not
    // implemented", so the refusal does not depend on the id being new.
    const uvo::SerObjDescriptor* any = table[0].descriptor;
    EXPECT_EQ(registry->RegisterMetaInfo(any), uvo::eNotImplemented);
    EXPECT_EQ(registry->UnregisterMetaInfo(table[0].serializationId), uvo::eNotImplemented);
    EXPECT_EQ(provider->AddMetaInfo(any), uvo::eNotImplemented);
    EXPECT_EQ(provider->AddMetaInfoWithId(table[0].serializationId, any), uvo::eNotImplemented);
    // Emptied first, so that ids from the earlier call cannot add to the count: 26 are expected
    // for table A, not 52.
    ids.clear();
    ASSERT_EQ(registry->GetMetaInfoIds(&ids), uvo::sOk);
    EXPECT_EQ(ids.size(), c.size) << "nothing changed";
  }
}

TEST_F(ServiceObjectsTest, ProviderOfTableCDoesNotKnowTheIdsOnlyInTableA) {
  auto threads = Create<uvo::IStructMetaInfoRegistry>(uvo::kStaticMetaInfoTableCClassId);
  ASSERT_TRUE(threads);
  const auto tableC = uvo::serialization::DescriptorTableC();
  int onlyInA = 0;
  for (const auto& entry : uvo::serialization::DescriptorTableA()) {
    // Ids present in both tables are skipped, because the provider of table C rightly answers
    // those.
    const bool inC = std::any_of(tableC.begin(), tableC.end(),
                                 [&](const auto& c) { return c.serializationId == entry.serializationId; });
    if (inC) continue;
    ++onlyInA;
    const uvo::SerObjDescriptor* descriptor = nullptr;
    EXPECT_EQ(threads->GetMetaInfo(entry.serializationId, &descriptor), uvo::eNotFound) << entry.serializationId;
  }
  // Without this the test would pass having checked nothing if table C ever held all the ids of
  // table A.
  EXPECT_GT(onlyInA, 0);
}

TEST(CollectElementPointers, AppendsTheIdsInTableOrderAndReportsExhaustion) {
  const auto table = uvo::serialization::DescriptorTableC();
  // Starts with one element to show that ids are appended: with the 3 entries of table C the size
  // becomes 4, the 7 stays at index 0 and the ids follow from index 1.
  vector_t<std::uint32_t> ids{7u};
  ASSERT_EQ(uvo::remoting::detail::CollectElementPointers(table, &ids), uvo::sOk);
  ASSERT_EQ(ids.size(), 1 + table.size());
  EXPECT_EQ(ids[0], 7u);
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(ids[1 + i], table[i].serializationId);

  vector_t<std::uint32_t> empty;
  {
    // Makes the growth of the vector fail. The inner scope restores the heap before the checks
    // that follow.
    pal::test::ScopedFailure noHeap("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(uvo::remoting::detail::CollectElementPointers(table, &empty), uvo::eOutOfMemory);
  }
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(uvo::remoting::detail::CollectElementPointers(table, nullptr), uvo::eInvalidArgument);
}

// Scheduler front object

TEST_F(ServiceObjectsTest, SchedulerImplementationAnswersNoInterfaceAtAll) {
  using Impl = uvo::Object<uvo::scheduler::SchedulerImpl, uvo::LocatorObjectFactory>;
  // No interface can be queried from this object, so the test holds the concrete type through a
  // raw pointer and must release it by hand.
  Impl* impl = nullptr;
  ASSERT_EQ(Impl::Create(&locator_, &impl), uvo::sOk);
  for (uvo::iid_t iid : {uvo::iid_t{0}, uvo::IScheduler::Iid, uvo::IShutdown::Iid}) {
    // Non-null at first, which proves that a refusal also clears the output.
    void* out = &out;
    EXPECT_EQ(impl->QueryInterface(iid, &out), uvo::eNoInterface) << std::hex << iid;
    EXPECT_EQ(out, nullptr);
  }
  impl->Release();
}

}  // namespace

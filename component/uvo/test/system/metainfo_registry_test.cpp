/*
 * Tests a registry that finds descriptors by serialization id in its own table, in module
 * registries added to it, and in a cache of what those modules answered. The fixture builds one
 * registry from a test locator and holds it through three interfaces, so what is added through one
 * can be found through another. Fake modules count lookups and references, which shows when the
 * cache answered and when a module was let go. The tests fix the order of the sources, the
 * treatment of duplicate ids, the traced lines, the release of references and the behaviour under
 * threads.
 */
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/metainfo_registry.h>

#include <gtest/gtest.h>

#include "support/test_services.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <latch>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using uvo::ICompositeMetaInfoRegistry;
using uvo::IMetaInfoProvider;
using uvo::IStructMetaInfoRegistry;
using uvo::SerObjDescriptor;
using uvo::services::MetaInfoRegistryImpl;
using Ids = std::vector<std::uint32_t>;

// Stores the name pointer as it is, so the string has to outlive the descriptor.
constexpr SerObjDescriptor Descriptor(std::uint32_t id, const char* name) noexcept {
  return SerObjDescriptor{id, name, 1, nullptr, nullptr};
}

Ids ToStd(const uvo::types::vector_t<std::uint32_t>& ids) {
  return Ids(ids.begin(), ids.end());
}

// The warnings contain the registry's address, so the expected text is formatted at run time with
// the same notation.
std::string PointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

// A module's static descriptor table: answers from a fixed map and counts lookups.
class FakeStructRegistry final : public IStructMetaInfoRegistry {
 public:
  // The map is ordered, so ids are listed ascending whatever the order of the arguments. If an id
  // is given twice, the later descriptor wins.
  explicit FakeStructRegistry(std::vector<const SerObjDescriptor*> descriptors) {
    for (const SerObjDescriptor* descriptor : descriptors) table_[descriptor->serializationId] = descriptor;
  }
  FakeStructRegistry(const FakeStructRegistry&) = delete;
  FakeStructRegistry& operator=(const FakeStructRegistry&) = delete;

  std::int32_t AddRef() override { return ++refs_; }
  // Does not delete the object, since the fixture's list owns it. The decremented value is kept in
  // a local because another thread may change refs_ before it is compared and returned. At 1 only
  // the test's own reference is left, and that is when the hook runs.
  std::int32_t Release() override {
    const std::int32_t count = --refs_;
    if (count == 1 && onLastForeignRelease_) onLastForeignRelease_();
    return count;
  }
  // Answers id 0 and its own interface id, and adds a reference for the caller. A refusal clears
  // the out pointer and adds none.
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    if (iid != 0 && iid != IStructMetaInfoRegistry::Iid) {
      *out = nullptr;
      return uvo::eNoInterface;
    }
    *out = static_cast<IStructMetaInfoRegistry*>(this);
    AddRef();
    return uvo::sOk;
  }
  uvo::result_t GetMetaInfoIds(uvo::types::vector_t<std::uint32_t>* ids) override {
    // Fails before anything is appended, so the caller's vector stays as it was.
    if (failIds_) return uvo::eUnexpected;
    for (const auto& [id, descriptor] : table_) ids->push_back(id);
    return uvo::sOk;
  }
  // Misses are counted too, so a test can tell that this registry was asked at all. An unknown id
  // leaves the out pointer alone.
  uvo::result_t GetMetaInfo(std::uint32_t id, const SerObjDescriptor** out) override {
    ++lookups_;
    const auto found = table_.find(id);
    if (found == table_.end()) return uvo::eNotFound;
    *out = found->second;
    return uvo::sOk;
  }
  // The table is fixed after construction, so adding and removing through a module are refused.
  uvo::result_t RegisterMetaInfo(const SerObjDescriptor*) override { return uvo::eNotImplemented; }
  uvo::result_t UnregisterMetaInfo(std::uint32_t) override { return uvo::eNotImplemented; }

  std::int32_t RefCount() const noexcept { return refs_; }
  std::int32_t Lookups() const noexcept { return lookups_; }
  void FailIds() noexcept { failIds_ = true; }
  // The hook runs inside Release, on the thread that lets go of the module.
  void OnLastForeignRelease(std::function<void()> hook) { onLastForeignRelease_ = std::move(hook); }

 private:
  // Starts at 1 for the test itself, so 2 means that the registry under test holds the module.
  std::atomic<std::int32_t> refs_{1};
  // Atomic because the threaded test looks up ids from several threads at once.
  std::atomic<std::int32_t> lookups_{0};
  bool failIds_ = false;
  std::map<std::uint32_t, const SerObjDescriptor*> table_;
  std::function<void()> onLastForeignRelease_;
};

class MetaInfoRegistryTest : public ::testing::Test {
 protected:
  // Both services must be in the locator before Create, which fails without either of them. The
  // other two pointers are further interfaces of the same object.
  void SetUp() override {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    ASSERT_EQ(Create(registry_), uvo::sOk);
    ASSERT_EQ(registry_->QueryInterface(IMetaInfoProvider::Iid, provider_.put_void()), uvo::sOk);
    ASSERT_EQ(registry_->QueryInterface(ICompositeMetaInfoRegistry::Iid, composite_.put_void()), uvo::sOk);
  }

  // Builds the registry in two steps, creation and then Init. out takes its own reference before
  // the one from creation is released, so the object survives on success. After a failed Init that
  // release drops the creation reference and out stays untouched.
  uvo::result_t Create(uvo::iface_ptr_t<IStructMetaInfoRegistry>& out) {
    uvo::Object<MetaInfoRegistryImpl, uvo::SimpleObjectFactory>* object = nullptr;
    const uvo::result_t created =
        uvo::Object<MetaInfoRegistryImpl, uvo::SimpleObjectFactory>::Create(&locator_, &object, &locator_);
    if (UVO_FAILED(created)) return created;
    const uvo::result_t initialised = object->Init();
    if (UVO_SUCCEEDED(initialised)) out.assign(object);
    object->Release();
    return initialised;
  }

  // Returns null when the lookup leaves the pointer unset, so a test can check the code and the
  // absence of a descriptor in one call.
  const SerObjDescriptor* Lookup(std::uint32_t id, uvo::result_t expected = uvo::sOk) {
    const SerObjDescriptor* found = nullptr;
    EXPECT_EQ(registry_->GetMetaInfo(id, &found), expected) << std::hex << id;
    return found;
  }

  // Starts from an empty vector because GetMetaInfoIds keeps what the caller's vector already
  // holds.
  Ids AllIds() {
    uvo::types::vector_t<std::uint32_t> ids;
    EXPECT_EQ(registry_->GetMetaInfoIds(&ids), uvo::sOk);
    return ToStd(ids);
  }

  std::vector<std::string> LinesAt(std::uint32_t level) const {
    std::vector<std::string> texts;
    for (const auto& line : tracer_.Lines())
      if (line.level == level) texts.push_back(line.text);
    return texts;
  }

  // A module registry that outlives the registry under test.
  FakeStructRegistry& Module(std::vector<const SerObjDescriptor*> descriptors) {
    // A list keeps its elements in place, so references handed out earlier stay valid when more
    // modules are added. The elements also cannot be copied, which rules out a growing vector.
    return modules_.emplace_back(std::move(descriptors));
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  std::list<FakeStructRegistry> modules_;
  // The three pointers are declared after the services and modules, so they are released first and
  // the dying registry can still release what it holds.
  uvo::iface_ptr_t<IStructMetaInfoRegistry> registry_;
  uvo::iface_ptr_t<IMetaInfoProvider> provider_;
  uvo::iface_ptr_t<ICompositeMetaInfoRegistry> composite_;
};

TEST_F(MetaInfoRegistryTest, AnswersItsThreeFacesAndRefusesOtherIds) {
  for (const uvo::iid_t iid :
       {0u, IStructMetaInfoRegistry::Iid, IMetaInfoProvider::Iid, ICompositeMetaInfoRegistry::Iid}) {
    uvo::iface_ptr_t<uvo::IObject> face;
    EXPECT_EQ(registry_->QueryInterface(iid, face.put_void()), uvo::sOk) << std::hex << iid;
    EXPECT_TRUE(face);
  }
  // Starts as its own address, which is simply a value other than null, to show that a refused
  // query clears it.
  void* face = &face;
  EXPECT_EQ(registry_->QueryInterface(0x12345678, &face), uvo::eNoInterface);
  EXPECT_EQ(face, nullptr);
}

TEST_F(MetaInfoRegistryTest, CreationNeedsTheLocatorsAllocatorAndTracer) {
  for (const uvo::iid_t missing : {uvo::IAllocator::Iid, uvo::ITracer::Iid}) {
    // Takes away one service at a time; both are set again at the end of the round so that the
    // next one lacks only its own.
    locator_.Remove(missing);
    // The fixture's registry is already alive, so the count is compared with this value. A failed
    // creation must not leave an object behind.
    const std::int32_t liveObjects = uvo::detail::ModuleLockCount();
    uvo::iface_ptr_t<IStructMetaInfoRegistry> registry;
    EXPECT_EQ(Create(registry), uvo::eNoInterface) << std::hex << missing;
    EXPECT_FALSE(registry);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveObjects);
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
  }
}

TEST_F(MetaInfoRegistryTest, CreateObjectInstanceGivesARegistryReadyForUse) {
  uvo::iface_ptr_t<IMetaInfoProvider> provider;
  // The extra parentheses keep the macro from splitting its arguments at the comma in the template
  // list. No separate Init call follows, so the instance must already be initialised.
  ASSERT_EQ((uvo::CreateObjectInstance<MetaInfoRegistryImpl, uvo::SimpleObjectFactory>(&locator_, provider, &locator_)),
            uvo::sOk);
  static constexpr SerObjDescriptor descriptor = Descriptor(3, "three");
  EXPECT_EQ(provider->AddMetaInfo(&descriptor), uvo::sOk);
  const SerObjDescriptor* found = nullptr;
  EXPECT_EQ(provider->GetMetaInfo(3, &found), uvo::sOk);
  EXPECT_EQ(found, &descriptor);
}

// 0x80000000 and 0xFFFFFFFF would be negative as signed numbers and would sort before 7. As
// unsigned ids they come last.
TEST_F(MetaInfoRegistryTest, OwnTableIsOrderedAsUnsignedIdsAndFindsEachDescriptor) {
  static constexpr SerObjDescriptor high = Descriptor(0x80000000, "high");
  static constexpr SerObjDescriptor low = Descriptor(7, "low");
  static constexpr SerObjDescriptor top = Descriptor(0xFFFFFFFF, "top");
  static constexpr SerObjDescriptor middle = Descriptor(0x7FFFFFFF, "middle");
  for (const SerObjDescriptor* descriptor : {&high, &low, &top, &middle})
    EXPECT_EQ(registry_->RegisterMetaInfo(descriptor), uvo::sOk);

  EXPECT_EQ(AllIds(), (Ids{7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF}));
  for (const SerObjDescriptor* descriptor : {&high, &low, &top, &middle})
    EXPECT_EQ(Lookup(descriptor->serializationId), descriptor);
  EXPECT_EQ(Lookup(8, uvo::eNotFound), nullptr);

  EXPECT_EQ(registry_->UnregisterMetaInfo(0x7FFFFFFF), uvo::sOk);
  // Removing the same id again finds nothing, which also shows that the first call really took it
  // out.
  EXPECT_EQ(registry_->UnregisterMetaInfo(0x7FFFFFFF), uvo::eNotFound);
  EXPECT_EQ(Lookup(0x7FFFFFFF, uvo::eNotFound), nullptr);
  EXPECT_EQ(AllIds(), (Ids{7, 0x80000000, 0xFFFFFFFF}));
}

TEST_F(MetaInfoRegistryTest, DuplicateIdIsRefusedWithOneErrorLineAndTheFirstDescriptorStays) {
  struct Case {
    // A null name is allowed and is printed as (null).
    const char* first;
    const char* second;
    const char* expected;
  };
  const Case cases[] = {
      {"A", "B", "Failed to register metainfo: duplicate serialization id 0x00001234 (A and B)"},
      {nullptr, "B", "Failed to register metainfo: duplicate serialization id 0x00001234 ((null) and B)"},
      {"A", nullptr, "Failed to register metainfo: duplicate serialization id 0x00001234 (A and (null))"},
  };
  for (const Case& c : cases) {
    // The registry keeps the pointer it is given, and these descriptors end with the loop round.
    // The id must therefore be unregistered before the round is over, which also frees it for the
    // next case.
    const SerObjDescriptor first = Descriptor(0x1234, c.first);
    const SerObjDescriptor second = Descriptor(0x1234, c.second);
    tracer_.Clear();
    ASSERT_EQ(registry_->RegisterMetaInfo(&first), uvo::sOk);
    EXPECT_EQ(registry_->RegisterMetaInfo(&second), uvo::eFound);
    EXPECT_EQ(provider_->AddMetaInfo(&second), uvo::eFound);
    // The duplicate is offered once through each interface, and each attempt writes the same line.
    EXPECT_EQ(LinesAt(uvo::trace::LevelError), (std::vector<std::string>{c.expected, c.expected}));
    EXPECT_EQ(Lookup(0x1234), &first);
    ASSERT_EQ(registry_->UnregisterMetaInfo(0x1234), uvo::sOk);
  }
}

TEST_F(MetaInfoRegistryTest, IdZeroFailsTheCheckWithoutTouchingTheOutPointer) {
  // The expected code is made by throwing and converting a failed check, so the test need not know
  // its number.
  uvo::result_t checkFailure;
  try {
    throw uvo::CheckFailedException(MetaInfoRegistryImpl::kCheckFile, 113);
  } catch (...) {
    checkFailure = uvo::ManageException();
  }
  const SerObjDescriptor sentinel = Descriptor(1, "sentinel");
  // Points to a real descriptor beforehand, so that writing either null or another address would
  // be noticed.
  const SerObjDescriptor* out = &sentinel;
  EXPECT_EQ(registry_->GetMetaInfo(0, &out), checkFailure);
  EXPECT_EQ(provider_->GetMetaInfo(0, &out), checkFailure);
  EXPECT_EQ(out, &sentinel);
}

TEST_F(MetaInfoRegistryTest, AddWithIdRegistersOnlyWhenTheDescriptorCarriesThatId) {
  static constexpr SerObjDescriptor descriptor = Descriptor(0x55, "D");
  // The descriptor carries 0x55, so offering it as 0x56 is refused and must leave nothing behind
  // under either id.
  EXPECT_EQ(provider_->AddMetaInfoWithId(0x56, &descriptor), uvo::eInvalidArgument);
  EXPECT_EQ(Lookup(0x55, uvo::eNotFound), nullptr);
  EXPECT_EQ(AllIds(), Ids{});

  EXPECT_EQ(provider_->AddMetaInfoWithId(0x55, &descriptor), uvo::sOk);
  const SerObjDescriptor* found = nullptr;
  EXPECT_EQ(provider_->GetMetaInfo(0x55, &found), uvo::sOk);
  EXPECT_EQ(found, &descriptor);
}

TEST_F(MetaInfoRegistryTest, IdsOfAnEmptyRegistryLeaveTheCallersVectorAsItWas) {
  // Filled beforehand to show that the call does not clear the caller's vector: {5, 6} stays {5,
  // 6} while the registry is empty, and becomes {9, 5, 6} once a module knows 9.
  uvo::types::vector_t<std::uint32_t> ids{5, 6};
  EXPECT_EQ(registry_->GetMetaInfoIds(&ids), uvo::sOk);
  EXPECT_EQ(ToStd(ids), (Ids{5, 6}));

  // With registries their ids go in front of it.
  static constexpr SerObjDescriptor nine = Descriptor(9, "nine");
  FakeStructRegistry& module = Module({&nine});
  ASSERT_EQ(composite_->Register(&module), uvo::sOk);
  EXPECT_EQ(registry_->GetMetaInfoIds(&ids), uvo::sOk);
  EXPECT_EQ(ToStd(ids), (Ids{9, 5, 6}));
}

TEST_F(MetaInfoRegistryTest, IdsListTheLaterRegistriesFirstThenTheOwnTableAndKeepDuplicates) {
  static constexpr SerObjDescriptor own = Descriptor(1, "own");
  static constexpr SerObjDescriptor a = Descriptor(10, "a");
  static constexpr SerObjDescriptor b = Descriptor(20, "b");
  static constexpr SerObjDescriptor c = Descriptor(30, "c");
  FakeStructRegistry& first = Module({&a, &b});
  FakeStructRegistry& second = Module({&c, &a});
  FakeStructRegistry& failing = Module({&c});
  // A module that cannot list its ids is passed over; the call as a whole still succeeds.
  failing.FailIds();
  ASSERT_EQ(registry_->RegisterMetaInfo(&own), uvo::sOk);
  ASSERT_EQ(composite_->Register(&first), uvo::sOk);
  ASSERT_EQ(composite_->Register(&failing), uvo::sOk);
  ASSERT_EQ(composite_->Register(&second), uvo::sOk);

  // The second module was registered last and comes first with 10 and 30, the failing one adds
  // nothing, then the first gives 10 and 20, and the own table ends with 1. The 10 known to both
  // modules is listed twice.
  EXPECT_EQ(AllIds(), (Ids{10, 30, 10, 20, 1}));
}

TEST_F(MetaInfoRegistryTest, RegistryDescriptorsAreCachedUntilAnyRegistryLeaves) {
  static constexpr SerObjDescriptor a = Descriptor(10, "a");
  static constexpr SerObjDescriptor b = Descriptor(20, "b");
  FakeStructRegistry& first = Module({&a});
  FakeStructRegistry& second = Module({&b});
  ASSERT_EQ(composite_->Register(&first), uvo::sOk);
  ASSERT_EQ(composite_->Register(&second), uvo::sOk);

  const std::int32_t firstBefore = first.Lookups();  // registering asked it about the second's ids
  // The first module is asked and misses, then the second answers, so each count rises by one. The
  // second had not been asked before, hence its total of 1.
  EXPECT_EQ(Lookup(20), &b);
  EXPECT_EQ(first.Lookups(), firstBefore + 1);
  EXPECT_EQ(second.Lookups(), 1);
  // Neither count may move now, since the answer is already known.
  EXPECT_EQ(Lookup(20), &b);  // from the cache
  EXPECT_EQ(first.Lookups(), firstBefore + 1);
  EXPECT_EQ(second.Lookups(), 1);

  // The first registry leaving empties the whole cache: the second is asked again.
  EXPECT_EQ(composite_->Unregister(&first), uvo::sOk);
  EXPECT_EQ(Lookup(20), &b);
  // The second module never left, yet its count rises from 1 to 2 because its cached descriptor
  // went together with the first module.
  EXPECT_EQ(second.Lookups(), 2);
  // Descriptor 10 belonged to the module that left, so it must not be found any more.
  EXPECT_EQ(Lookup(10, uvo::eNotFound), nullptr);
}

TEST_F(MetaInfoRegistryTest, OwnTableAnswersBeforeRegistriesAndAnEarlierRegistryBeforeALaterOne) {
  static constexpr SerObjDescriptor own = Descriptor(10, "own");
  static constexpr SerObjDescriptor early = Descriptor(20, "early");
  static constexpr SerObjDescriptor late = Descriptor(20, "late");
  static constexpr SerObjDescriptor inModule = Descriptor(10, "module");
  FakeStructRegistry& first = Module({&early, &inModule});
  FakeStructRegistry& second = Module({&late});
  ASSERT_EQ(composite_->Register(&first), uvo::sOk);
  ASSERT_EQ(composite_->Register(&second), uvo::sOk);
  // Registered after both modules, so being first with id 10 is not what decides: the own table
  // wins regardless. Between the modules the order does count, and 20 comes from the one
  // registered first.
  ASSERT_EQ(registry_->RegisterMetaInfo(&own), uvo::sOk);

  EXPECT_EQ(Lookup(10), &own);
  EXPECT_EQ(Lookup(20), &early);
}

TEST_F(MetaInfoRegistryTest, IdKnownToARegistryIsWarnedButStillRegistered) {
  static constexpr SerObjDescriptor inModule = Descriptor(0x1234, "module");
  static constexpr SerObjDescriptor own = Descriptor(0x1234, "own");
  FakeStructRegistry& module = Module({&inModule});
  ASSERT_EQ(composite_->Register(&module), uvo::sOk);

  // Only a clash inside the own table is refused. A clash with a module is allowed and the own
  // descriptor then hides the module's.
  EXPECT_EQ(registry_->RegisterMetaInfo(&own), uvo::sOk);
  // The id is printed in decimal here, so 0x1234 appears as 4660, while the duplicate error prints
  // it in hexadecimal.
  EXPECT_EQ(LinesAt(uvo::trace::LevelWarning),
            std::vector<std::string>{"uvo::services::MetaInfoRegistryImpl::RegisterMetaInfo @" +
                                     PointerText(registry_.get()) + " Meta info id 4660 has already registred"});
  EXPECT_EQ(Lookup(0x1234), &own);
}

TEST_F(MetaInfoRegistryTest, RegisteringARegistryWarnsPerIdAnEarlierRegistryKnows) {
  static constexpr SerObjDescriptor a = Descriptor(10, "a");
  static constexpr SerObjDescriptor b = Descriptor(20, "b");
  static constexpr SerObjDescriptor c = Descriptor(30, "c");
  static constexpr SerObjDescriptor own = Descriptor(40, "own");
  FakeStructRegistry& first = Module({&a, &b});
  FakeStructRegistry& second = Module({&b, &c, &own});
  ASSERT_EQ(registry_->RegisterMetaInfo(&own), uvo::sOk);  // the own table is not consulted
  ASSERT_EQ(composite_->Register(&first), uvo::sOk);
  EXPECT_TRUE(LinesAt(uvo::trace::LevelWarning).empty());

  // Of the new module's ids 20, 30 and 40, only 20 is known to the earlier module, so there is one
  // warning. The clash does not stop the registration.
  EXPECT_EQ(composite_->Register(&second), uvo::sOk);
  EXPECT_EQ(LinesAt(uvo::trace::LevelWarning),
            std::vector<std::string>{"uvo::services::MetaInfoRegistryImpl::Register @" + PointerText(registry_.get()) +
                                     " Meta info id 20 has already registred"});
}

TEST_F(MetaInfoRegistryTest, ARegistryIsHeldOnceAndReleasedWhenItLeaves) {
  FakeStructRegistry& module = Module({});
  EXPECT_EQ(composite_->Unregister(&module), uvo::eNotFound);
  EXPECT_EQ(composite_->Register(&module), uvo::sOk);
  EXPECT_EQ(module.RefCount(), 2);
  // The second attempt is refused and must not take another reference, or the module would still
  // be held after the single Unregister below.
  EXPECT_EQ(composite_->Register(&module), uvo::eFound);
  EXPECT_EQ(module.RefCount(), 2);
  EXPECT_EQ(composite_->Unregister(&module), uvo::sOk);
  EXPECT_EQ(module.RefCount(), 1);
  EXPECT_EQ(composite_->Unregister(&module), uvo::eNotFound);
}

TEST_F(MetaInfoRegistryTest, DestructionReleasesRegistriesAndLocatorServices) {
  FakeStructRegistry& module = Module({});
  ASSERT_EQ(composite_->Register(&module), uvo::sOk);
  // Taken while the registry is alive, so that the lower count afterwards proves it did hold the
  // allocator.
  const std::int32_t allocatorRefs = allocator_.RefCount();
  // All three pointers keep the same object alive, so it is destroyed only at the last reset.
  provider_.reset();
  composite_.reset();
  registry_.reset();
  EXPECT_EQ(module.RefCount(), 1);
  EXPECT_LT(allocator_.RefCount(), allocatorRefs);
  EXPECT_EQ(allocator_.RefCount(), 1);
  EXPECT_EQ(tracer_.RefCount(), 1);
  EXPECT_EQ(locator_.RefCount(), 1);
}

TEST_F(MetaInfoRegistryTest, ALeavingRegistrysLastReleaseMayCallBackIntoTheRegistry) {
  FakeStructRegistry& module = Module({});
  ASSERT_EQ(composite_->Register(&module), uvo::sOk);
  // Starts as a failure code, so sOk can only come from the hook having run and its call having
  // succeeded.
  uvo::result_t reentered = uvo::eUnexpected;
  // Runs in the middle of Unregister, when the registry gives up its reference. If the registry
  // still held a lock that GetMetaInfoIds needs, this call could not finish.
  module.OnLastForeignRelease([&] {
    uvo::types::vector_t<std::uint32_t> ids;
    reentered = registry_->GetMetaInfoIds(&ids);
  });
  EXPECT_EQ(composite_->Unregister(&module), uvo::sOk);
  EXPECT_EQ(reentered, uvo::sOk);
}

TEST_F(MetaInfoRegistryTest, ConcurrentLookupsAndChangesGiveConsistentAnswers) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  static constexpr SerObjDescriptor inModule = Descriptor(0x500, "module");
  static constexpr SerObjDescriptor transientDescriptor = Descriptor(0x600, "transient");
  FakeStructRegistry& module = Module({&inModule});
  FakeStructRegistry& transient = Module({&transientDescriptor});
  ASSERT_EQ(composite_->Register(&module), uvo::sOk);
  // Filled completely before any thread starts, because the registry and the threads use the
  // addresses of its elements. Each thread has its own id from 0x1000 upwards, so their
  // registrations do not collide.
  std::vector<SerObjDescriptor> own;
  for (int i = 0; i < kThreads; ++i) own.push_back(Descriptor(0x1000 + i, "own"));

  // Holds the threads back until all eight have arrived, so that their rounds overlap.
  std::latch start(kThreads);
  // The threads only count what went wrong; the main thread checks the sum after joining them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it. The rest may be captured by reference
    // since the threads are joined before it goes out of scope.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        const SerObjDescriptor* found = nullptr;
        // This module stays registered throughout, so the lookup must succeed each time, even
        // while the cache is being emptied because the other module leaves.
        if (registry_->GetMetaInfo(0x500, &found) != uvo::sOk || found != &inModule) ++failures;
        if (registry_->RegisterMetaInfo(&own[t]) != uvo::sOk) ++failures;
        if (registry_->GetMetaInfo(own[t].serializationId, &found) != uvo::sOk || found != &own[t]) ++failures;
        if (registry_->UnregisterMetaInfo(own[t].serializationId) != uvo::sOk) ++failures;
        // Only thread 0 adds and removes the transient module, so both of its calls must succeed
        // every time. The other threads may find 0x600 or not, depending on the moment, but no
        // other result is acceptable.
        if (t == 0) {
          if (composite_->Register(&transient) != uvo::sOk) ++failures;
          if (composite_->Unregister(&transient) != uvo::sOk) ++failures;
        } else {
          const uvo::result_t r = registry_->GetMetaInfo(0x600, &found);
          if (r != uvo::sOk && r != uvo::eNotFound) ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // Each thread took its own id out again and the transient module has left, so only the permanent
  // module's id remains.
  EXPECT_EQ(AllIds(), Ids{0x500});
  // After 300 rounds of joining and leaving, only the test's own reference may be left.
  EXPECT_EQ(transient.RefCount(), 1);
  // No lookup that raced with the registry's leaving left its descriptor in the cache.
  EXPECT_EQ(Lookup(0x600, uvo::eNotFound), nullptr);
}

}  // namespace

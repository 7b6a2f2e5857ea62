/*
 * Checks the system module's class table against a list of expected classes: for each row it
 * fetches a factory by class id, creates an object on a real root locator and compares the
 * interfaces the object answers and refuses. Further tests cover unknown ids, a creation whose
 * last step fails and a locator without an allocator. The fixture layers three locators: parent_
 * supplies memory and tracer, root_ is created on top of it, and storageLocator_ is then chained
 * to root_ to supply persistent storage. root_ has to be shut down before it is released, after
 * which the leak counts are compared.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/root_service_locator.h>
#include <component/uvo/system/scheduler/scheduler.h>
#include <component/uvo/system/service_locator_registry.h>
#include <component/uvo/system/system_module.h>
#include <component/uvo/tracer/tracer_impl.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include "support/memory_storage.h"
#include "support/test_services.h"
#include "system_classes.h"

#include <set>
#include <vector>

namespace {

using uvo::clsid_t;
using uvo::iface_ptr_t;
using uvo::iid_t;
using uvo::IObject;
using uvo::IServiceLocator;
using uvo::result_t;

enum class Kind { Generic, ProcessHeap, Timer };

// What one class is expected to answer. The first interface matters by position, since a query for
// id 0 must give that same pointer. Where complete is false the test asks for just one made-up id
// to be refused; where it is true, the interfaces of the other rows must be refused too.
struct ClassRow {
  clsid_t classId;
  Kind kind;
  // The interfaces of the class's objects, primary first.
  std::vector<iid_t> interfaces;
  // The list is all the object answers (no "see the class's own description").
  bool complete;
};

// The ids are written as literals, so a constant that changes in a header shows up here as a
// mismatch.
const std::vector<ClassRow>& Rows() {
  static const std::vector<ClassRow> rows = {
      {0x002849BC, Kind::Timer, {0xCCD50778}, false},
      {0x0BD71EB0, Kind::Timer, {0xCCD50778}, false},
      {0x16FAFD30, Kind::Generic, {0x6EF3329B, 0xFA0CE748}, true},
      {0x1B494082, Kind::Generic, {0x0BAD44EB, 0xFE614BF3, 0x25854FBA}, true},
      {0x3D3C6B28, Kind::Generic, {0x029286C5, 0x46295B21}, true},
      {0x45D26B24, Kind::ProcessHeap, {0x76ECFC46, 0x029286C5}, false},
      {0x4887D3F5, Kind::Generic, {0xDCF1A7DF}, true},
      {0x50346620, Kind::Generic, {0x8B877874}, true},
      {0x50BCFEFB, Kind::ProcessHeap, {0x140002B4}, true},
      {0x525425F5, Kind::Generic, {0xA53230CB, 0xFE7DA4E6}, true},
      {0x59E90960, Kind::Generic, {0x75D05098, 0xA96F285B, 0x3E301F74}, true},
      {0x81AC2EDF, Kind::Generic,
       {0xA574505F, 0xABDC1899, 0xE6F54175, 0x9B94957F, 0x3A5CCEFF, 0xDAF44635, 0x4D5BFE69}, true},
      {0x88130F32, Kind::Generic, {0x7E948C48, 0x58FA01BF, 0xFE5341D4, 0x9375D75A, 0xFE614BF3, 0x0BC03402, 0x2DF57E03},
       true},
      {0x9E242D65, Kind::ProcessHeap, {0x76ECFC46, 0x029286C5}, false},
      {0x9EC3658A, Kind::Generic, {0x029286C5, 0x70C7905A}, true},
      {0xA762E747, Kind::Generic, {0x1DAA4E9A, 0xD70A98E2, 0x128A5ADA, 0xCDF64FDF, 0xFE614BF3}, true},
      {0xB493890B, Kind::ProcessHeap, {0x140002B4}, true},
      {0xC916B7E2, Kind::ProcessHeap, {0x9AEB6639}, true},
      {0xCA52FE06, Kind::Generic, {0xA53230CB, 0xFE7DA4E6}, true},
      {0xCFC85774, Kind::Generic, {0x4ECB4CA0}, true},
      {0xD175B2A3, Kind::ProcessHeap, {0x029286C5, 0xC0D69049}, false},
      {0xD7F83506, Kind::Generic, {0xA53230CB, 0x9F0EFFD8, 0xFE7DA4E6}, true},
      {0xE8A0F48B, Kind::Generic, {0xA53230CB, 0xFE7DA4E6}, true},
  };
  return rows;
}

// Hands back the result code separately, so that a caller can tell a failed lookup from a missing
// interface. The plain IObject reference is dropped on return; the returned pointer holds its own.
iface_ptr_t<uvo::IObjectFactory> Factory(IServiceLocator* locator, clsid_t classId, result_t& result) {
  iface_ptr_t<IObject> answer;
  result = uvoGetSystemObjectFactory(locator, classId, answer.put());
  if (UVO_FAILED(result)) {
    EXPECT_FALSE(answer);
  }
  return uvo::query_interface_cast<uvo::IObjectFactory>(answer.get());
}

// A root locator started on the real modules, with the memory and tracer of a parent, and a
// persistent storage for the scheduler.
class SystemClassesTest : public ::testing::Test {
 protected:
  // parent_ is filled before the root is created on it. The storage can be added only afterwards,
  // through the registry that the root itself provides.
  void SetUp() override {
    parent_.Set(uvo::IAllocator::Iid, &allocator_);
    parent_.Set(uvo::ITracer::Iid, &tracer_);
    iface_ptr_t<uvo::IObjectFactory> factory;
    ASSERT_EQ(uvo::CreateRootServiceLocatorFactory(uvo::DefaultRootLocatorStartup(), nullptr, factory.put()), uvo::sOk);
    ASSERT_EQ(factory->CreateInstance(&parent_, IServiceLocator::Iid, root_.put_void()), uvo::sOk);
    // The cast selects the IStorage face of the storage object, which is what a lookup by this id
    // has to yield.
    storageLocator_.Set(uvo::kPersistentStorageIid, static_cast<uvo::IStorage*>(storage_.get()));
    iface_ptr_t<uvo::IServiceLocatorRegistry> chain;
    ASSERT_EQ(root_->GetInterface(uvo::IServiceLocatorRegistry::Iid, 0, chain.put_void()), uvo::sOk);
    ASSERT_EQ(chain->AddLocator(&storageLocator_), uvo::sOk);
  }
  void TearDown() override {
    // Google Test also calls TearDown when an ASSERT ends SetUp early, and then the root may never
    // have been created.
    if (root_) {
      EXPECT_EQ(uvo::query_interface_cast<uvo::IShutdown>(root_.get())->Shutdown(), uvo::sOk);
    }
    root_.reset();
    // The storage was created after liveBefore_ was read, so it has to go before the counts are
    // compared.
    storage_.reset();
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    pal::test::ClearAllFailures();
  }

  // Must stay ahead of storage_: members are initialised in order of declaration, and the baseline
  // has to exclude the storage object.
  const std::int32_t liveBefore_ = uvo::detail::ModuleLockCount();
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator parent_;
  iface_ptr_t<uvo::test::MemoryStorage> storage_ = uvo::test::MemoryStorage::Create();
  uvo::test::TestLocator storageLocator_;
  iface_ptr_t<IServiceLocator> root_;
};

TEST_F(SystemClassesTest, EveryClassHasAFreshFactoryWhoseObjectsAnswerTheirInterfaces) {
  ASSERT_EQ(Rows().size(), 23u);
  // A class added to the table without a row in Rows() fails here, before the loop would silently
  // pass over it.
  ASSERT_EQ(uvo::system_module::SystemClassTable().size(), 23u);
  std::set<iid_t> allInterfaces;
  for (const ClassRow& row : Rows()) allInterfaces.insert(row.interfaces.begin(), row.interfaces.end());

  for (const ClassRow& row : Rows()) {
    SCOPED_TRACE(testing::Message() << std::hex << row.classId);
    // Starts as an error, so that sOk can only have come from the call.
    result_t found = uvo::eUnexpected;
    iface_ptr_t<uvo::IObjectFactory> factory = Factory(root_.get(), row.classId, found);
    ASSERT_EQ(found, uvo::sOk);
    ASSERT_TRUE(factory);
    result_t again = uvo::eUnexpected;
    // The first factory is still held here, so its address cannot have been reused: equal pointers
    // would mean one shared factory.
    EXPECT_NE(Factory(root_.get(), row.classId, again).get(), factory.get()) << "factories are never shared";
    EXPECT_EQ(again, uvo::sOk);
    for (iid_t factoryIid : {iid_t{0}, uvo::IObjectFactory::Iid}) {
      iface_ptr_t<IObject> face;
      EXPECT_EQ(factory->QueryInterface(factoryIid, face.put_void()), uvo::sOk);
      EXPECT_EQ(face.get(), static_cast<IObject*>(factory.get()));
    }

    iface_ptr_t<IObject> object;
    // Asking for id 0 yields the primary interface, which the next query confirms by comparing
    // pointers.
    ASSERT_EQ(factory->CreateInstance(root_.get(), 0, object.put_void()), uvo::sOk)
        << testing::PrintToString(tracer_.Texts());
    ASSERT_TRUE(object);
    iface_ptr_t<IObject> primary;
    ASSERT_EQ(object->QueryInterface(row.interfaces[0], primary.put_void()), uvo::sOk);
    EXPECT_EQ(primary.get(), object.get()) << "id 0 answers the primary interface";
    for (iid_t iid : row.interfaces) {
      iface_ptr_t<IObject> face;
      EXPECT_EQ(object->QueryInterface(iid, face.put_void()), uvo::sOk) << std::hex << iid;
    }
    std::set<iid_t> refused = {0x12345678};
    // For example, 0x4887D3F5 lists 0xDCF1A7DF alone and is complete, so every other id gathered
    // in allInterfaces joins 0x12345678 among the refused ones.
    if (row.complete) {
      for (iid_t iid : allInterfaces)
        if (std::find(row.interfaces.begin(), row.interfaces.end(), iid) == row.interfaces.end()) refused.insert(iid);
    }
    for (iid_t iid : refused) {
      void* face = &face;
      EXPECT_EQ(object->QueryInterface(iid, &face), uvo::eNoInterface) << std::hex << iid;
      EXPECT_EQ(face, nullptr);
    }
    // Done while the object is still referenced; objects without IShutdown are simply released at
    // the end of the iteration.
    if (auto shutdown = uvo::query_interface_cast<uvo::IShutdown>(object.get())) shutdown->Shutdown();
  }
}

TEST_F(SystemClassesTest, UnknownClassIdsAnswerNotImplementedWithANullFactory) {
  // The root locator's class id is included because it gets no factory here, just like an id that
  // means nothing.
  for (clsid_t classId : {uvo::kRootServiceLocatorClassId, clsid_t{0xBAD1BAD1}, clsid_t{0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << classId);
    // The null locator must lead to the same answer as the real one, so an unknown id is refused
    // whether or not there is a locator.
    for (IServiceLocator* locator : {root_.get(), static_cast<IServiceLocator*>(nullptr)}) {
      IObject* out = reinterpret_cast<IObject*>(&out);
      EXPECT_EQ(uvoGetSystemObjectFactory(locator, classId, &out), uvo::eNotImplemented);
      EXPECT_EQ(out, nullptr);
    }
  }
}

TEST_F(SystemClassesTest, FinalStepThatFailsReleasesTheObjectAndGivesItsCode) {
  // The tracer, formatter and splitter create their lock's semaphores after construction, and
  // so do the two registries in their Init.
  for (clsid_t classId : {uvo::trace::kTracerClassId, clsid_t{0x3D3C6B28}, clsid_t{0x9EC3658A}, clsid_t{0x59E90960},
                          clsid_t{0xD7F83506}}) {
    SCOPED_TRACE(testing::Message() << std::hex << classId);
    result_t found = uvo::eUnexpected;
    // Fetched before the failure is armed, so that creating the object is the step that meets it.
    iface_ptr_t<uvo::IObjectFactory> factory = Factory(root_.get(), classId, found);
    ASSERT_TRUE(factory);
    // The baselines are taken with the factory alive, so a difference after the call can come only
    // from the object that failed.
    const std::int32_t live = uvo::detail::ModuleLockCount();
    const std::int64_t blocks = allocator_.LiveBlocks();
    pal::test::ScopedFailure noSemaphore("CreateSemaphoreW", ERROR_NOT_ENOUGH_MEMORY);
    void* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(root_.get(), 0, &object), uvo::eOutOfMemory);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), live);
    EXPECT_EQ(allocator_.LiveBlocks(), blocks);
  }
}

TEST_F(SystemClassesTest, GenericFactoryObjectsTakeTheirMemoryFromTheLocator) {
  // Has a tracer but no allocator. Fetching the factory still succeeds; creating the object is
  // what needs the allocator, and the locator's "no interface" comes back as the result.
  uvo::test::TestLocator bare;
  bare.Set(uvo::ITracer::Iid, &tracer_);
  result_t found = uvo::eUnexpected;
  iface_ptr_t<uvo::IObjectFactory> factory = Factory(&bare, 0x4887D3F5, found);
  ASSERT_TRUE(factory);
  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(&bare, 0, &object), uvo::eNoInterface);
  EXPECT_EQ(object, nullptr);
}

}  // namespace

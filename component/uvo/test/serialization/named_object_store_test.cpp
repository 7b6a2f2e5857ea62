/*
 * Saves small described items by name in a store built over a storage node, then reads them back
 * through the store, through an enumerator or from the node itself. The fixture registers a
 * storage serializer in the locator and creates the store factory; each test then asks that
 * factory for a store over its node. Store, enumerator and node work on the same data, so a change
 * made through one is checked through another. Several tests end by comparing reference counts,
 * which holds only once their own handles are gone.
 */
#include "serializer_test_types.h"

#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/named_object_store.h>
#include <component/uvo/serialization/values_free_storage_adapter.h>
#include <component/uvo/serialization/xml_storage.h>
#include <component/uvo/text/utf8.h>

#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace uvo::serializer_test {
namespace {

using test::MemoryStorage;
using types::u16string_t;

Item MakeItem(const char* name, std::uint32_t weight) {
  Item item;
  item.name = name;
  item.weight = weight;
  return item;
}

// The result is built on the address of the caller's item. With a temporary, as in Save(u"a",
// Described(MakeItem("first", 1))), it may be used only within that same full expression.
detail::DescribedObjectPtr Described(const Item& item) {
  return detail::DescribedObjectPtr(const_cast<Item*>(&item), DescriptorOf<Item>());
}

class NamedObjectStoreTest : public SerializerFixture {
 protected:
  NamedObjectStoreTest() {
    // EXPECT is used because a fatal ASSERT cannot appear in a constructor.
    EXPECT_EQ(
        CreateStorageSerializer(&locator_, nullptr, 1, nullptr, IStorageSerializer::Iid, storageSerializer_.put_void()),
        sOk);
    // Create looks the serializer up in the locator and answers eNoInterface without it, so this
    // entry must be set before a test makes a store.
    locator_.Set(IStorageSerializer::Iid, storageSerializer_.get());
    EXPECT_EQ((CreateObjectInstance<NamedObjectStoreFactory, LocatorObjectFactory>(
                  &locator_, INamedObjectStoreFactory::Iid, factory_.put_void())),
              sOk);
  }
  // The body runs before the members are destroyed, so the locator entry goes while
  // storageSerializer_ still holds its reference.
  ~NamedObjectStoreTest() override { locator_.Remove(IStorageSerializer::Iid); }

  iface_ptr_t<INamedObjectStore> CreateStore(IStorage* node) {
    iface_ptr_t<INamedObjectStore> store;
    EXPECT_EQ(factory_->Create(node, store.put()), sOk);
    return store;
  }

  // Resets first, so the list starts at the first name wherever the enumerator stood. An error
  // from MoveNext ends the loop just as sFalse does and shows up as a shorter list.
  static std::vector<u16string_t> Names(INamedObjectEnumerator* enumerator) {
    std::vector<u16string_t> names;
    EXPECT_EQ(enumerator->Reset(), sOk);
    while (enumerator->MoveNext() == sOk) {
      u16string_t name;
      EXPECT_EQ(enumerator->GetCurrentName(&name), sOk);
      names.push_back(name);
    }
    return names;
  }

  iface_ptr_t<IStorageSerializer> storageSerializer_;
  iface_ptr_t<INamedObjectStoreFactory> factory_;
  // The fixture holds one reference, so a RefCount() of 1 means that stores and enumerators have
  // given theirs back.
  iface_ptr_t<MemoryStorage> memory_ = MemoryStorage::Create("store");
};

TEST_F(NamedObjectStoreTest, SavedObjectLoadsBackEqual) {
  iface_ptr_t<INamedObjectStore> store = CreateStore(memory_.get());
  ASSERT_EQ(store->Save(u"first", Described(MakeItem("one", 1))), sOk);

  EXPECT_EQ(store->Contains(u"first"), sOk);
  // Absence is an ordinary answer for Contains (sFalse) but a failure for Load and Remove
  // (ePathNotFound).
  EXPECT_EQ(store->Contains(u"second"), sFalse);
  detail::DescribedObjectPtr loaded;
  ASSERT_EQ(store->Load(u"first", &loaded), sOk);
  ASSERT_TRUE(loaded.owns());
  EXPECT_EQ(loaded.get_as<Item>()->name, "one");
  EXPECT_EQ(loaded.get_as<Item>()->weight, 1u);
  EXPECT_EQ(store->Load(u"second", &loaded), ePathNotFound);
  EXPECT_EQ(store->Remove(u"second"), ePathNotFound);
  EXPECT_EQ(store->Remove(u"first"), sOk);
  EXPECT_EQ(store->Contains(u"first"), sFalse);
}

TEST_F(NamedObjectStoreTest, SavingTwiceKeepsOneChildWithTheSecondObject) {
  iface_ptr_t<INamedObjectStore> store = CreateStore(memory_.get());
  ASSERT_EQ(store->Save(u"name", Described(MakeItem("old", 1))), sOk);
  ASSERT_EQ(store->Save(u"name", Described(MakeItem("new", 2))), sOk);

  EXPECT_EQ(memory_->NodeNames(), std::vector<std::string>{"name"});
  // The first "name" is the store's name for the object, the second is the item's own field, saved
  // as a value inside that child.
  EXPECT_EQ(*memory_->FindNode("name")->FindValue("name")->GetString(), "new");
}

TEST_F(NamedObjectStoreTest, FailedSaveLeavesNothingUnderTheName) {
  iface_ptr_t<INamedObjectStore> store = CreateStore(memory_.get());
  ASSERT_EQ(store->Save(u"name", Described(MakeItem("old", 1))), sOk);
  // Armed only after the first save, so the failure hits the overwrite. The old object is lost
  // with it: neither "old" nor a partly written "new" may remain.
  memory_->FailOperation(MemoryStorage::Operation::SetValue, eAccessDenied);
  EXPECT_TRUE(UVO_FAILED(store->Save(u"name", Described(MakeItem("new", 2)))));
  memory_->FailOperation(MemoryStorage::Operation::SetValue, sOk);
  EXPECT_EQ(store->Contains(u"name"), sFalse);
  EXPECT_TRUE(memory_->NodeNames().empty());
}

TEST_F(NamedObjectStoreTest, CreateRefusesMissingArguments) {
  iface_ptr_t<INamedObjectStore> store;
  EXPECT_EQ(factory_->Create(nullptr, store.put()), eInvalidArgument);
  EXPECT_EQ(factory_->Create(memory_.get(), nullptr), eInvalidArgument);
  // The serializer is looked up on each Create, not kept from the factory's construction, so
  // removing it now is enough to make the call fail.
  locator_.Remove(IStorageSerializer::Iid);
  EXPECT_EQ(factory_->Create(memory_.get(), store.put()), eNoInterface);
  EXPECT_FALSE(store);
  EXPECT_EQ(memory_->RefCount(), 1);
}

// Names outside 7-bit ASCII, a surrogate pair included, are stored as their
// UTF-8 bytes and come back unchanged, whatever the backing. A lone surrogate,
// which UTF-8 cannot carry, is stored as U+FFFD and comes back so; the name
// that holds it still finds its object.
class NamedObjectStoreNameTest : public NamedObjectStoreTest, public testing::WithParamInterface<int> {};

TEST_P(NamedObjectStoreNameTest, NonAsciiNamesRoundTrip) {
  iface_ptr_t<IStorage> node;
  iface_ptr_t<IXmlStorageFactory2> xmlFactory;
  ASSERT_EQ((CreateObjectInstance<XmlStorageFactory2, SimpleObjectFactory>(nullptr, IXmlStorageFactory2::Iid,
                                                                           xmlFactory.put_void())),
            sOk);
  iface_ptr_t<IStorage> xml;
  ASSERT_EQ(xmlFactory->Create(nullptr, "root", xml.put()), sOk);
  iface_ptr_t<IValuesFreeStorageAdapter> adapters;
  ASSERT_EQ((CreateObjectInstance<ValuesFreeStorageAdapterFactory, LocatorObjectFactory>(
                &locator_, IValuesFreeStorageAdapter::Iid, adapters.put_void())),
            sOk);
  // 0 is the memory node, 1 the XML node, and anything else the adapter over that same XML node.
  // BackingName labels the values in this order.
  switch (GetParam()) {
    case 0:
      node = memory_;
      break;
    case 1:
      node = xml;
      break;
    default:
      ASSERT_EQ(adapters->CreateAdapter(xml.get(), node.put()), sOk);
      break;
  }
  std::vector<u16string_t> names = {u"Gr\u00f6\u00dfe", u"Wert\u65e5\u672c\u8a9e", u"emoji\U0001F600",
                                    u16string_t(std::u16string_view(u"lone\xD800", 5))};
  // What the enumerator should report: equal to the saved names except for entry 3, whose lone
  // surrogate was replaced on the way to UTF-8.
  std::vector<u16string_t> listed = names;
  listed[3] = u"lone\uFFFD";
  // XML tag names that do not start with an ASCII letter get a prefix.
  if (GetParam() == 0) {
    names.push_back(u"\u65e5\u672c\u8a9e");
    listed.push_back(names.back());
  }
  iface_ptr_t<INamedObjectStore> store = CreateStore(node.get());
  // The weight is the index, so the loads below can tell which name they really reached.
  for (std::size_t i = 0; i < names.size(); ++i)
    ASSERT_EQ(store->Save(names[i], Described(MakeItem("x", static_cast<std::uint32_t>(i)))), sOk) << i;

  iface_ptr_t<INamedObjectEnumerator> enumerator;
  ASSERT_EQ(store->Enumerate(enumerator.put()), sOk);
  // The vectors are compared in order, so names must be listed in the order they were saved.
  EXPECT_EQ(Names(enumerator.get()), listed);
  for (std::size_t i = 0; i < names.size(); ++i) {
    detail::DescribedObjectPtr loaded;
    ASSERT_EQ(store->Load(names[i], &loaded), sOk) << i;
    EXPECT_EQ(loaded.get_as<Item>()->weight, i);
  }
  if (GetParam() == 0) {
    // In UTF-8 the two letters are C3 B6 and C3 9F. The literal is split before "e" because a hex
    // escape swallows every hex digit after it, and \x9Fe would be one escape.
    EXPECT_NE(memory_->FindNode("Gr\xC3\xB6\xC3\x9F"
                                "e"),
              nullptr);
    EXPECT_NE(memory_->FindNode("lone\xEF\xBF\xBD"), nullptr);
  }
}

// The parameter indexes kLabels directly, so a new value in the instantiation needs a label here
// and a case in the test's switch.
std::string BackingName(const testing::TestParamInfo<int>& info) {
  static const char* const kLabels[] = {"Memory", "Xml", "ValuesFreeAdapterOverXml"};
  return kLabels[info.param];
}

INSTANTIATE_TEST_SUITE_P(Backings, NamedObjectStoreNameTest, testing::Values(0, 1, 2), BackingName);

TEST_F(NamedObjectStoreTest, EnumeratorWalksNamesAndObjects) {
  iface_ptr_t<INamedObjectStore> store = CreateStore(memory_.get());
  iface_ptr_t<INamedObjectEnumerator> enumerator;
  ASSERT_EQ(store->Enumerate(enumerator.put()), sOk);
  u16string_t name;
  // There is no current entry before the first MoveNext, nor after the one that returns sFalse.
  EXPECT_EQ(enumerator->GetCurrentName(&name), eInvalidIndex);
  EXPECT_EQ(enumerator->MoveNext(), sFalse);

  ASSERT_EQ(store->Save(u"a", Described(MakeItem("first", 1))), sOk);
  ASSERT_EQ(store->Save(u"b", Described(MakeItem("second", 2))), sOk);
  // The enumerator was made while the store was empty; after Reset it has to find both new
  // objects.
  ASSERT_EQ(enumerator->Reset(), sOk);
  detail::DescribedObjectPtr object;
  EXPECT_EQ(enumerator->GetCurrent(&name, &object), eInvalidIndex);
  ASSERT_EQ(enumerator->MoveNext(), sOk);
  ASSERT_EQ(enumerator->MoveNext(), sOk);
  ASSERT_EQ(enumerator->GetCurrent(&name, &object), sOk);
  EXPECT_EQ(name, u"b");
  EXPECT_EQ(object.get_as<Item>()->name, "second");
  EXPECT_EQ(enumerator->MoveNext(), sFalse);
  EXPECT_EQ(enumerator->GetCurrentName(&name), eInvalidIndex);
}

TEST_F(NamedObjectStoreTest, EnumeratorOutlivesTheLastReferenceToItsStore) {
  // Taken before the store exists, so the fixture's own objects count equally in both readings.
  const std::int64_t before = LiveObjects();
  iface_ptr_t<INamedObjectEnumerator> enumerator;
  {
    iface_ptr_t<INamedObjectStore> store = CreateStore(memory_.get());
    ASSERT_EQ(store->Save(u"kept", Described(MakeItem("still here", 5))), sOk);
    ASSERT_EQ(store->Enumerate(enumerator.put()), sOk);
  }
  // The test's only store reference is gone here, so the enumerator must itself keep alive
  // whatever it reads from.
  ASSERT_EQ(enumerator->MoveNext(), sOk);
  u16string_t name;
  detail::DescribedObjectPtr object;
  ASSERT_EQ(enumerator->GetCurrent(&name, &object), sOk);
  EXPECT_EQ(name, u"kept");
  EXPECT_EQ(object.get_as<Item>()->name, "still here");
  // Both handles are dropped before the counts are read, or they would show up in them.
  object.Reset();
  enumerator.reset();
  EXPECT_EQ(memory_->RefCount(), 1);
  EXPECT_EQ(LiveObjects(), before);
}

TEST_F(NamedObjectStoreTest, ClearRemovesEveryChild) {
  iface_ptr_t<INamedObjectStore> store = CreateStore(memory_.get());
  for (const char16_t* name : {u"x", u"y", u"z"}) ASSERT_EQ(store->Save(name, Described(MakeItem("v", 1))), sOk);
  ASSERT_EQ(store->Clear(), sOk);
  // Starts at 1 so that an output left unwritten cannot pass for zero.
  std::uint32_t count = 1;
  ASSERT_EQ(memory_->GetNodesCount(&count), sOk);
  EXPECT_EQ(count, 0u);
}

TEST_F(NamedObjectStoreTest, ThreadsShareOneStore) {
  iface_ptr_t<INamedObjectStore> store = CreateStore(memory_.get());
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it. The rest is captured by reference, which
    // holds because the threads are joined before those locals go away.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        // Each thread keeps to its own name, such as "t2", so the threads compete for the store
        // and not for one entry. The single digit limits this to ten threads.
        const std::u16string name = u"t" + std::u16string(1, static_cast<char16_t>(u'0' + t));
        const Item item = MakeItem("v", static_cast<std::uint32_t>(round));
        EXPECT_EQ(store->Save(u16string_t(name.c_str()), Described(item)), sOk);
        detail::DescribedObjectPtr loaded;
        EXPECT_EQ(store->Load(u16string_t(name.c_str()), &loaded), sOk);
        EXPECT_EQ(loaded.get_as<Item>()->weight, static_cast<std::uint32_t>(round));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 25 saves under one name leave one child, so four threads leave four.
  EXPECT_EQ(memory_->NodeNames().size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace uvo::serializer_test

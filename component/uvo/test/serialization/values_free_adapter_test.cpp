/*
 * Exercises a storage adapter that shows values as child elements of the node it wraps. Tests
 * write through the adapter, over an XML document or a MemoryStorage, then compare what the
 * adapter reports with what the wrapped node really holds. Index names such as "0000" are stored
 * as repeated "item" nodes and rebuilt from their order on reading, while "unique_id" and the
 * "empty" marker remain real values. XML text reaches the fixture's byte buffer on Flush, so
 * DocumentText flushes before it reads. The parameterized tests at the end repeat lookups on both
 * sides of the 32-child cache threshold.
 */
#include "serializer_test_types.h"

#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/values_free_storage_adapter.h>
#include <component/uvo/serialization/xml_storage.h>
#include <component/uvo/system/io/memory_io.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace uvo::serializer_test {
namespace {

using test::MemoryStorage;
using types::variant_t;
using Strings = std::vector<std::string>;

// prefix followed by the number. Appended rather than "v" + ...: g++ 12 at -O3
// reports a false -Wrestrict overlap for a literal plus a string.
std::string Numbered(std::string prefix, std::uint32_t number) {
  prefix += std::to_string(number);
  return prefix;
}

variant_t UInt32(std::uint32_t value) {
  variant_t variant;
  variant.SetUInt32(value);
  return variant;
}

class ValuesFreeAdapterTest : public SerializerFixture {
 protected:
  // A gtest fixture is built anew for each test, so no adapter state carries over. EXPECT is used
  // because the ASSERT macros return from the function and cannot be used in a constructor.
  ValuesFreeAdapterTest() {
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's first argument.
    EXPECT_EQ((CreateObjectInstance<ValuesFreeStorageAdapterFactory, LocatorObjectFactory>(
                  &locator_, IValuesFreeStorageAdapter::Iid, adapters_.put_void())),
              sOk);
  }

  // A new XML document written to document_ on Flush.
  iface_ptr_t<IStorage> CreateXml() {
    iface_ptr_t<IXmlStorageFactory2> factory;
    EXPECT_EQ((CreateObjectInstance<XmlStorageFactory2, SimpleObjectFactory>(nullptr, IXmlStorageFactory2::Iid,
                                                                             factory.put_void())),
              sOk);
    // The IO writes into document_, and both are members because the root uses them after this
    // helper returns. A second call in one test would replace io_ and share the same buffer, so a
    // test makes at most one XML document.
    EXPECT_EQ(memory_io::CreateMemoryIO(document_, io_), sOk);
    iface_ptr_t<IStorage> root;
    EXPECT_EQ(factory->Create(io_.get(), "root", root.put()), sOk);
    return root;
  }

  // Wraps the node in a new adapter on each call. Two calls on one node give two adapters, so a
  // reader made this way does not depend on what the writing adapter remembers.
  iface_ptr_t<IStorage> Adapt(IStorage* node) {
    iface_ptr_t<IStorage> adapter;
    EXPECT_EQ(adapters_->CreateAdapter(node, adapter.put()), sOk);
    return adapter;
  }

  // Flushes first, since the buffer has no complete document before that, then drops carriage
  // returns so that expected texts can be written with "\n" alone.
  std::string DocumentText(IStorage* root) {
    EXPECT_EQ(root->Flush(), sOk);
    std::string text(document_.begin(), document_.end());
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  }

  static std::string NameOf(IStorage* node) {
    char name[64] = {};
    // The size goes in as the buffer's capacity and comes back as the name's length. The zeroed
    // buffer makes a failed call yield an empty string instead of stray bytes.
    std::uint32_t size = sizeof(name);
    EXPECT_EQ(node->GetName(name, &size), sOk);
    return name;
  }
  static std::string NodeNameAt(IStorage* node, std::uint32_t index) {
    char name[64] = {};
    std::uint32_t size = sizeof(name);
    EXPECT_EQ(node->GetNodeName(index, name, &size), sOk);
    return name;
  }
  static std::string ValueNameAt(IStorage* node, std::uint32_t index) {
    char name[64] = {};
    std::uint32_t size = sizeof(name);
    EXPECT_EQ(node->GetValueName(index, name, &size), sOk);
    return name;
  }
  static std::uint32_t NodesCount(IStorage* node) {
    std::uint32_t count = 0;
    EXPECT_EQ(node->GetNodesCount(&count), sOk);
    return count;
  }
  static std::uint32_t ValuesCount(IStorage* node) {
    std::uint32_t count = 0;
    EXPECT_EQ(node->GetValuesCount(&count), sOk);
    return count;
  }
  static std::uint32_t ReadUInt32(IStorage* node, const char* name) {
    // The variant goes in already holding a UInt32. The numeric getters convert between numeric
    // kinds but give 0 for a string, so a storage that handed back plain text would show up here
    // as 0.
    variant_t value = UInt32(0);
    EXPECT_EQ(node->GetValue(name, &value, nullptr), sOk) << name;
    return value.GetUInt32();
  }
  // A failed ASSERT leaves this helper but not the calling test. Declaring Write here hides the
  // base fixture's overload for whole structures, which the using-declaration below brings back.
  static void Write(IStorage* node, const char* name, std::uint32_t value) {
    const variant_t variant = UInt32(value);
    ASSERT_EQ(node->SetValue(name, &variant, nullptr), sOk) << name;
  }

  using SerializerFixture::Write;

  iface_ptr_t<IValuesFreeStorageAdapter> adapters_;
  // Declared before io_, so it is destroyed after the IO that writes into it.
  types::byte_vector_t document_;
  iface_ptr_t<IIO> io_;
};

TEST_F(ValuesFreeAdapterTest, StructureBecomesOneElementPerValueAndItem) {
  iface_ptr_t<IStorage> xml = CreateXml();
  iface_ptr_t<IStorage> adapter = Adapt(xml.get());
  // The list member is left empty on purpose, while numbers gets two entries, so one document
  // shows a plain value, a filled list and an empty list.
  Outer outer;
  outer.count = 2;
  outer.numbers.push_back(100);
  outer.numbers.push_back(101);
  ASSERT_EQ(Write(&outer, DescriptorOf<Outer>(), adapter.get()), sOk);

  const std::string text = DocumentText(xml.get());
  EXPECT_NE(text.find("<root unique_id=\"" + std::to_string(Outer::SerializationId) + "\">"), std::string::npos)
      << text;
  EXPECT_NE(text.find("<count>2</count>"), std::string::npos) << text;
  // Nesting is indented by four spaces a level: numbers sits at four, its items at eight. Both
  // items carry the same element name, and their order is all that tells them apart.
  EXPECT_NE(text.find("<numbers>\n        <item>100</item>\n        <item>101</item>\n    </numbers>"),
            std::string::npos)
      << text;
  // The empty list keeps its marker, so that it reads as a node.
  EXPECT_NE(text.find("<list empty=\"1\" />"), std::string::npos) << text;

  // The same elements read back through the adapter are values named by their ordinal: the first
  // item answers to "0000" and the second to "0001".
  iface_ptr_t<IStorage> numbers;
  ASSERT_EQ(adapter->GetNode("numbers", numbers.put()), sOk);
  EXPECT_EQ(ReadUInt32(numbers.get(), "0000"), 100u);
  EXPECT_EQ(ReadUInt32(numbers.get(), "0001"), 101u);
  EXPECT_EQ(ValueNameAt(numbers.get(), 1), "0001");
}

TEST_F(ValuesFreeAdapterTest, StructureRoundTripsThroughXml) {
  iface_ptr_t<IStorage> xml = CreateXml();
  Outer outer;
  outer.count = 3;
  // Gives numbers 0, 10, 20, names "name0" to "name2" and weights 1 to 3. Each entry differs, so a
  // swapped or repeated item would be noticed.
  for (std::uint32_t i = 0; i < 3; ++i) {
    outer.numbers.push_back(10 * i);
    Item item;
    item.name = ("name" + std::to_string(i)).c_str();
    item.weight = i + 1;
    outer.list.push_back(item);
  }
  ASSERT_EQ(Write(&outer, DescriptorOf<Outer>(), Adapt(xml.get()).get()), sOk);

  // Read gets an empty holder and no descriptor from the test, so the type has to be found from
  // what was stored. A fresh adapter reads the same in-memory tree, which is why no Flush is
  // needed.
  detail::DescribedObjectPtr read;
  ASSERT_EQ(Read(read, Adapt(xml.get()).get(), kStorageSerializerStrict), sOk);
  const Outer& back = *read.get_as<Outer>();
  EXPECT_EQ(back.count, 3u);
  EXPECT_EQ(std::vector<std::uint32_t>(back.numbers.begin(), back.numbers.end()),
            (std::vector<std::uint32_t>{0, 10, 20}));
  ASSERT_EQ(back.list.size(), 3u);
  EXPECT_EQ(back.list[2].name, "name2");
  EXPECT_EQ(back.list[2].weight, 3u);
}

TEST_F(ValuesFreeAdapterTest, IndexNamedNodeIsStoredAsItemAndKeepsItsName) {
  iface_ptr_t<IStorage> xml = CreateXml();
  iface_ptr_t<IStorage> adapter = Adapt(xml.get());
  iface_ptr_t<IStorage> child;
  // The parent is empty, so "0005" does not match the node's position. The adapter object returned
  // by CreateNode keeps the name it was given, although the wrapped node is called "item".
  ASSERT_EQ(adapter->CreateNode("0005", child.put()), sOk);
  EXPECT_EQ(NameOf(child.get()), "0005");
  EXPECT_EQ(NodeNameAt(xml.get(), 0), "item");

  // A node reached by position shows its ordinal among the items.
  iface_ptr_t<IStorage> again;
  // The suffix in 0u matters: a plain 0 is also a null pointer constant, so the call would be
  // ambiguous between the overloads taking a position and a name.
  ASSERT_EQ(adapter->GetNode(0u, again.put()), sOk);
  EXPECT_EQ(NameOf(again.get()), "0000");
  EXPECT_EQ(NameOf(adapter.get()), "root");
}

TEST_F(ValuesFreeAdapterTest, NamesThatOnlyBeginWithItemAreNotItems) {
  iface_ptr_t<IStorage> xml = CreateXml();
  iface_ptr_t<IStorage> adapter = Adapt(xml.get());
  // The middle name is the one index name. "items" and "item_7x" share its stored prefix but must
  // come back unchanged. The child pointers are dropped at once, because the parent keeps the
  // nodes.
  for (const char* name : {"items", "0000", "item_7x"}) {
    iface_ptr_t<IStorage> child;
    ASSERT_EQ(adapter->CreateNode(name, child.put()), sOk);
  }
  EXPECT_EQ((Strings{NodeNameAt(adapter.get(), 0), NodeNameAt(adapter.get(), 1), NodeNameAt(adapter.get(), 2)}),
            (Strings{"items", "0000", "item_7x"}));
  iface_ptr_t<IStorage> node;
  // "0000" is the second child but the first item, because ordinals count items alone. With one
  // item present there is no "0001", even though the node has three children.
  EXPECT_EQ(adapter->GetNode("0001", node.put()), ePathNotFound);
}

TEST_F(ValuesFreeAdapterTest, EmptyMarkerKeepsANewNodeFromReadingAsAValue) {
  iface_ptr_t<IStorage> xml = CreateXml();
  iface_ptr_t<IStorage> adapter = Adapt(xml.get());
  iface_ptr_t<IStorage> child;
  ASSERT_EQ(adapter->CreateNode("child", child.put()), sOk);

  iface_ptr_t<IStorage> wrappedChild;
  // Looks at the same child past the adapter, where the marker is visible as an ordinary value.
  // The adapter hides it: the child counts as a node and the parent has no values.
  ASSERT_EQ(xml->GetNode("child", wrappedChild.put()), sOk);
  EXPECT_EQ(ReadUInt32(wrappedChild.get(), "empty"), 1u);
  EXPECT_EQ(NodesCount(adapter.get()), 1u);
  EXPECT_EQ(ValuesCount(adapter.get()), 0u);

  // The first content makes the marker needless, and the adapter must remove it from the wrapped
  // node. Left behind, it would still declare a filled node empty.
  Write(child.get(), "first", 1);
  variant_t marker;
  EXPECT_EQ(wrappedChild->GetValue("empty", &marker, nullptr), eFileNotFound);
  EXPECT_EQ(ReadUInt32(child.get(), "first"), 1u);
}

TEST_F(ValuesFreeAdapterTest, WithoutMarkingANewEmptyNodeReadsAsAValue) {
  iface_ptr_t<IStorage> xml = CreateXml();
  iface_ptr_t<IStorage> adapter = Adapt(xml.get());
  iface_ptr_t<IValuesFreeStorageFlags> flags;
  ASSERT_EQ(adapter->QueryInterface(IValuesFreeStorageFlags::Iid, flags.put_void()), sOk);
  // Must come before CreateNode, since the flags decide at creation whether the new node gets its
  // marker.
  ASSERT_EQ(flags->SetFlags(kValuesFreeNoEmptyMarker), sOk);

  iface_ptr_t<IStorage> child;
  ASSERT_EQ(adapter->CreateNode("bare", child.put()), sOk);
  // With neither marker nor children, the element looks just like a stored value, so it moves from
  // the node count to the value count.
  EXPECT_EQ(NodesCount(adapter.get()), 0u);
  EXPECT_EQ(ValuesCount(adapter.get()), 1u);
  // Children inherit the flags of the node that made them.
  iface_ptr_t<IValuesFreeStorageFlags> childFlags;
  ASSERT_EQ(child->QueryInterface(IValuesFreeStorageFlags::Iid, childFlags.put_void()), sOk);
  std::uint32_t value = 0;
  ASSERT_EQ(childFlags->GetFlags(&value), sOk);
  EXPECT_EQ(value, kValuesFreeNoEmptyMarker);
}

TEST_F(ValuesFreeAdapterTest, UniqueIdIsTheFirstValue) {
  iface_ptr_t<IStorage> xml = CreateXml();
  iface_ptr_t<IStorage> adapter = Adapt(xml.get());
  Write(adapter.get(), "alpha", 1);
  // Written second but reported first. It takes position 0 and shifts the others by one, so
  // "alpha" is at 1 and "beta" at 2, in the order they were written.
  Write(adapter.get(), "unique_id", 7);
  Write(adapter.get(), "beta", 2);

  EXPECT_EQ(ValuesCount(adapter.get()), 3u);
  EXPECT_EQ((Strings{ValueNameAt(adapter.get(), 0), ValueNameAt(adapter.get(), 1), ValueNameAt(adapter.get(), 2)}),
            (Strings{"unique_id", "alpha", "beta"}));
  variant_t value = UInt32(0);
  ASSERT_EQ(adapter->GetValue(0u, &value, nullptr), sOk);
  EXPECT_EQ(value.GetUInt32(), 7u);
  ASSERT_EQ(adapter->GetValue(2u, &value, nullptr), sOk);
  EXPECT_EQ(value.GetUInt32(), 2u);
  // Three values occupy positions 0 to 2, so 3 is the first position past the end. Reading the
  // value and reading its name fail with the same code.
  EXPECT_EQ(adapter->GetValue(3u, &value, nullptr), eFileNotFound);
  char name[16];
  std::uint32_t size = sizeof(name);
  EXPECT_EQ(adapter->GetValueName(3, name, &size), eFileNotFound);
  // Only "unique_id" stays a real value of the wrapped node.
  EXPECT_EQ(ValuesCount(xml.get()), 1u);
  // "alpha" and "beta" became child elements, which leaves one real value and two nodes.
  EXPECT_EQ(NodesCount(xml.get()), 2u);
}

TEST_F(ValuesFreeAdapterTest, OwnNameIsTruncatedToTheBuffer) {
  // The root pointer is a temporary that goes at the end of this statement. The adapter is used
  // afterwards, so it has to keep the wrapped node alive by itself.
  iface_ptr_t<IStorage> adapter = Adapt(CreateXml().get());
  iface_ptr_t<IStorage> child;
  ASSERT_EQ(adapter->CreateNode("0012", child.put()), sOk);

  std::uint32_t size = 0;
  // A null buffer asks for the space needed, terminator included: "0012" takes 4 + 1 = 5.
  ASSERT_EQ(child->GetName(nullptr, &size), sOk);
  EXPECT_EQ(size, 5u);
  char buffer[8];
  std::memset(buffer, 'x', sizeof(buffer));
  // Three bytes hold two characters and the terminator, so "0012" is cut to "00". The size
  // reported after a copy leaves the terminator out, unlike the size reported for a null buffer.
  size = 3;
  ASSERT_EQ(child->GetName(buffer, &size), sOk);
  EXPECT_STREQ(buffer, "00");
  EXPECT_EQ(size, 2u);

  std::memset(buffer, 'x', sizeof(buffer));
  // With no room even for a terminator, the call succeeds and must leave the buffer untouched,
  // which the 'x' filling makes visible.
  size = 0;
  ASSERT_EQ(child->GetName(buffer, &size), sOk);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buffer[0], 'x');
}

// Items share one name in the wrapped node: removal goes by position.
TEST_F(ValuesFreeAdapterTest, RemovingAnIndexNameRemovesThatItem) {
  MemoryStorage::Options options;
  // The three index names all end up as "item" under one parent, so the memory storage has to
  // accept repeated names.
  options.repeatedNodeNames = true;
  iface_ptr_t<MemoryStorage> memory = MemoryStorage::Create("root", options);
  iface_ptr_t<IStorage> adapter = Adapt(memory.get());
  for (const char* name : {"0000", "0001", "0002"}) {
    iface_ptr_t<IStorage> item;
    ASSERT_EQ(adapter->CreateNode(name, item.put()), sOk);
    iface_ptr_t<IStorage> tag;
    // The wrapped items have equal names, so each gets a child named after its last digit. That
    // child shows later which items survived.
    ASSERT_EQ(item->CreateNode(name[3] == '0' ? "zero" : name[3] == '1' ? "one" : "two", tag.put()), sOk);
  }
  ASSERT_EQ(adapter->RemoveNode("0001"), sOk);

  EXPECT_EQ(memory->NodeNames(), (Strings{"item", "item"}));
  // After the middle item goes, position 1 holds the former third item. Removing by the shared
  // name would have taken "zero" instead.
  for (const auto& [position, tag] : {std::pair{0u, "zero"}, std::pair{1u, "two"}}) {
    iface_ptr_t<IStorage> item;
    ASSERT_EQ(memory->GetNode(position, item.put()), sOk);
    iface_ptr_t<IStorage> found;
    EXPECT_EQ(item->GetNode(tag, found.put()), sOk) << tag;
  }
  EXPECT_EQ(NodesCount(adapter.get()), 2u);
  // Index names follow the present order: the former "0002" now answers to "0001", so no "0002" is
  // left.
  EXPECT_EQ(adapter->RemoveNode("0002"), ePathNotFound);
}

TEST_F(ValuesFreeAdapterTest, RemovingTheMiddleItemOfAnXmlDocumentKeepsTheOthers) {
  iface_ptr_t<IStorage> xml = CreateXml();
  iface_ptr_t<IStorage> adapter = Adapt(xml.get());
  for (const char* name : {"0000", "0001", "0002"}) {
    iface_ptr_t<IStorage> item;
    ASSERT_EQ(adapter->CreateNode(name, item.put()), sOk);
    // Stores the last digit of the index name, 0 to 2, as the value that identifies the item in
    // the text below.
    Write(item.get(), "n", static_cast<std::uint32_t>(name[3] - '0'));
  }
  ASSERT_EQ(adapter->RemoveNode("0001"), sOk);

  EXPECT_EQ(DocumentText(xml.get()),
            "<root>\n    <item>\n        <n>0</n>\n    </item>\n"
            "    <item>\n        <n>2</n>\n    </item>\n</root>\n");
  EXPECT_EQ(NodesCount(adapter.get()), 2u);
  EXPECT_EQ(adapter->RemoveNode("0002"), ePathNotFound);
}

TEST_F(ValuesFreeAdapterTest, StorageWithoutRemovalByPositionRemovesOnlyTheFirstItem) {
  MemoryStorage::Options options;
  options.repeatedNodeNames = true;
  options.removalByPosition = false;
  iface_ptr_t<MemoryStorage> memory = MemoryStorage::Create("root", options);
  iface_ptr_t<IStorage> adapter = Adapt(memory.get());
  for (const char* name : {"0000", "0001", "0002"}) {
    iface_ptr_t<IStorage> item;
    ASSERT_EQ(adapter->CreateNode(name, item.put()), sOk);
  }
  // Ordinal 1 can be reached by position alone. Removing by the shared name would hit the first
  // item, so the adapter refuses and leaves all three in place; ordinal 0 can still go.
  EXPECT_EQ(adapter->RemoveNode("0001"), eNotImplemented);
  EXPECT_EQ(NodesCount(memory.get()), 3u);
  EXPECT_EQ(adapter->RemoveNode("0000"), sOk);
  EXPECT_EQ(NodesCount(memory.get()), 2u);
}

TEST_F(ValuesFreeAdapterTest, FailureOfTheWrappedStorageDuringAWalkIsReturned) {
  iface_ptr_t<MemoryStorage> memory = MemoryStorage::Create("root");
  iface_ptr_t<IStorage> adapter = Adapt(memory.get());
  iface_ptr_t<IStorage> child;
  ASSERT_EQ(adapter->CreateNode("child", child.put()), sOk);
  // Set after the child exists, so that creation is not disturbed. Counting and naming nodes both
  // ask the wrapped children for their names, and the error must come out as it is, not as a count
  // of zero or a missing node.
  memory->FailOperation(MemoryStorage::Operation::GetName, eAccessDenied);
  std::uint32_t count = 0;
  EXPECT_EQ(adapter->GetNodesCount(&count), eAccessDenied);
  char name[16];
  std::uint32_t size = sizeof(name);
  EXPECT_EQ(adapter->GetNodeName(0, name, &size), eAccessDenied);
}

TEST_F(ValuesFreeAdapterTest, PositionsComeFromTheWrappedDocument) {
  iface_ptr_t<IXmlStorageFactory> factory;
  ASSERT_EQ((CreateObjectInstance<XmlStorageFactory, SimpleObjectFactory>(nullptr, IXmlStorageFactory::Iid,
                                                                          factory.put_void())),
            sOk);
  iface_ptr_t<IStorage> xml;
  ASSERT_EQ(factory->LoadFromString("<root unique_id=\"5\">\n  <count>2</count>\n</root>", xml.put()), sOk);
  iface_ptr_t<IStorageNodePosition> position;
  // The adapter is a temporary here; the reference obtained from QueryInterface keeps it alive for
  // the calls below.
  ASSERT_EQ(Adapt(xml.get())->QueryInterface(IStorageNodePosition::Iid, position.put_void()), sOk);
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  ASSERT_EQ(position->GetValuePosition("count", &row, &column), sOk);
  // The count element is on the second line of the text, so rows are counted from 1.
  EXPECT_EQ(row, 2u);
  EXPECT_EQ(position->GetValuePosition("missing", &row, &column), ePathNotFound);

  iface_ptr_t<IStorageNodePosition> none;
  // The interface is offered even over a storage that knows no positions; the lack shows when a
  // position is asked for.
  ASSERT_EQ(Adapt(MemoryStorage::Create().get())->QueryInterface(IStorageNodePosition::Iid, none.put_void()), sOk);
  EXPECT_EQ(none->GetPosition(&row, &column), eNotImplemented);
}

// Nodes of 32 children and more answer from name caches that hold the
// wrapped children; a failing wrapped storage shows which answers come from them.
class ValuesFreeAdapterCacheTest : public ValuesFreeAdapterTest, public testing::WithParamInterface<std::uint32_t> {
 protected:
  // Letter-named nodes in descending order (the sorted cache must not rely on
  // insertion order), then as many items.
  void Fill(IStorage* adapter, std::uint32_t children) {
    for (std::uint32_t i = 0; i < children; ++i) {
      iface_ptr_t<IStorage> child;
      // With 32 children this makes "n100" down to "n85" and then 16 items. "0000" may be used
      // each time, because it merely marks the node as an item and the ordinal comes from its
      // place.
      const std::string name = i < children / 2 ? Numbered("n", 100 - i) : "0000";
      ASSERT_EQ(adapter->CreateNode(name.c_str(), child.put()), sOk);
    }
  }
};

TEST_P(ValuesFreeAdapterCacheTest, LargeNodesAnswerLookupsFromTheirCaches) {
  const std::uint32_t children = GetParam();
  const bool large = children >= 32;
  MemoryStorage::Options options;
  options.repeatedNodeNames = true;
  iface_ptr_t<MemoryStorage> memory = MemoryStorage::Create("root", options);
  iface_ptr_t<IStorage> adapter = Adapt(memory.get());
  Fill(adapter.get(), children);
  // This count walks the node and, at 32 children or more, leaves the caches filled. It has to run
  // before the failure below is switched on.
  ASSERT_EQ(NodesCount(adapter.get()), children);

  // From here a walk over the wrapped children fails, so a successful lookup can have come from
  // the caches alone.
  memory->FailOperation(MemoryStorage::Operation::GetNode, eAccessDenied);
  const std::uint32_t last = children - 1;
  // Zero-based ordinal of the last item: 32 children give 32 - 16 - 1 = 15, and 40 give 19.
  const std::uint32_t lastItem = children - children / 2 - 1;
  char name[16] = {};
  std::uint32_t size = sizeof(name);
  iface_ptr_t<IStorage> node;
  // Below the threshold nothing was cached, the lookup walks again and meets the failure. The
  // remaining checks need the cache, so the run with 31 children ends here.
  if (!large) {
    EXPECT_EQ(adapter->GetNodeName(last, name, &size), eAccessDenied);
    return;
  }
  ASSERT_EQ(adapter->GetNodeName(last, name, &size), sOk);
  char expected[storage_names::kItemNameSize];
  storage_names::FormatItemName(lastItem, expected);
  EXPECT_STREQ(name, expected);
  ASSERT_EQ(adapter->GetNode(name, node.put()), sOk);
  ASSERT_EQ(adapter->GetNode("n100", node.put()), sOk);
  ASSERT_EQ(adapter->GetNode(1u, node.put()), sOk);
  EXPECT_EQ(NameOf(node.get()), "n99");
  // "n1" is a prefix of "n100" and must not match it. The cache also has to answer for missing
  // names: a fall back to walking would return eAccessDenied.
  EXPECT_EQ(adapter->GetNode("n1", node.put()), ePathNotFound);
  EXPECT_EQ(adapter->GetNode(children, node.put()), ePathNotFound);

  // A new node clears the cache; the next count walks again.
  memory->FailOperation(MemoryStorage::Operation::GetNode, sOk);
  // The sOk set just above lifts the failure, since the walk after the cache is cleared needs the
  // wrapped storage again.
  ASSERT_EQ(adapter->CreateNode("late", node.put()), sOk);
  EXPECT_EQ(NodesCount(adapter.get()), children + 1);
  EXPECT_EQ(NodeNameAt(adapter.get(), children), "late");
}

TEST_P(ValuesFreeAdapterCacheTest, ValuesAreFoundByNameAndPositionAtAnySize) {
  const std::uint32_t children = GetParam();
  iface_ptr_t<IStorage> xml = CreateXml();
  iface_ptr_t<IStorage> adapter = Adapt(xml.get());
  for (std::uint32_t i = 0; i < children; ++i) Write(adapter.get(), Numbered("v", 900 - i).c_str(), i);
  // Written last yet found at position 0, so the value written in round i sits at position i + 1,
  // and position children holds the last one.
  Write(adapter.get(), "unique_id", 3);

  EXPECT_EQ(ValuesCount(adapter.get()), children + 1);
  EXPECT_EQ(ValueNameAt(adapter.get(), children), Numbered("v", 900 - (children - 1)));
  for (std::uint32_t i : {0u, children / 2, children - 1})
    EXPECT_EQ(ReadUInt32(adapter.get(), Numbered("v", 900 - i).c_str()), i);
  variant_t value = UInt32(0);
  // The code for a missing name depends on the path taken: a cached node answers eFileNotFound, a
  // walk answers ePathNotFound. A caller that checks for a missing value can meet both.
  EXPECT_EQ(adapter->GetValue("v1", &value, nullptr), children >= 32 ? eFileNotFound : ePathNotFound);
  ASSERT_EQ(adapter->GetValue(children, &value, nullptr), sOk);
  EXPECT_EQ(value.GetUInt32(), children - 1);

  // A new value clears the value cache.
  Write(adapter.get(), "added", 77);
  EXPECT_EQ(ValuesCount(adapter.get()), children + 2);
  EXPECT_EQ(ReadUInt32(adapter.get(), "added"), 77u);
}

// 31 is the largest size that still walks, 32 the smallest that uses the caches, and 40 lies clear
// of the edge.
INSTANTIATE_TEST_SUITE_P(AroundTheCacheThreshold, ValuesFreeAdapterCacheTest, testing::Values(31u, 32u, 40u));

}  // namespace
}  // namespace uvo::serializer_test

/*
 * Checks the contract of a storage node tree against its in-memory implementation: reserved names,
 * result codes, reference counts, value conversion and injected failures. Tests on the fixture
 * start from a new root node, add children through Child, then compare what the IStorage calls
 * return with what the node's own lookups show. Values travel in variants, and the kind a variant
 * holds before GetValue is the kind the read has to produce. DecimalConverter stands in for the
 * optional text conversion and counts its calls, which shows how the storage retries with a larger
 * buffer.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/variant.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/memory_storage.h"
#include "support/test_services.h"

namespace uvo {
namespace {

using test::MemoryStorage;
using types::variant_t;
namespace kind = types::value_kind;

// The literals are spelled out so that an edited constant fails here; the serializer tests look up
// "unique_id" by its literal as well.
TEST(StorageNames, ReservedNamesAreThoseTheSerializersUse) {
  EXPECT_STREQ(storage_names::UniqueId, "unique_id");
  EXPECT_STREQ(storage_names::EnabledSuffix, "_enabled");
  EXPECT_STREQ(storage_names::InitializedSuffix, "_initialized");
  EXPECT_STREQ(storage_names::TypeSuffix, "_type");
  EXPECT_STREQ(storage_names::Value, "value");
  EXPECT_STREQ(storage_names::Item, "item");
  EXPECT_STREQ(storage_names::Empty, "empty");
}

// Four digits are a minimum, not a limit: 42 is padded to "0042", while 12345 keeps its five
// digits. The largest 32-bit index takes ten digits and a NUL, so kItemNameSize has to be at least
// 11. The returned length leaves the NUL out.
TEST(StorageNames, ItemNamesHaveAtLeastFourDigits) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "0000"}, {42, "0042"}, {9999, "9999"}, {12345, "12345"}, {4294967295u, "4294967295"}};
  for (const auto& [index, name] : cases) {
    char buffer[storage_names::kItemNameSize];
    EXPECT_EQ(storage_names::FormatItemName(index, buffer), std::strlen(name));
    EXPECT_STREQ(buffer, name);
  }
}

// In the tests below a missing node gives ePathNotFound and a missing value eFileNotFound.
// IsAbsentResult groups both with eNotFound, so a reader can tell missing data from a real failure
// such as eInvalidType.
TEST(StorageResults, AbsentCodesOfEveryStorageAreTellable) {
  EXPECT_EQ(ePathNotFound, MakeResult(0x80010103));
  EXPECT_EQ(eFileNotFound, MakeResult(0x80010102));
  EXPECT_TRUE(IsAbsentResult(ePathNotFound));
  EXPECT_TRUE(IsAbsentResult(eFileNotFound));
  EXPECT_TRUE(IsAbsentResult(eNotFound));
  EXPECT_FALSE(IsAbsentResult(sOk));
  EXPECT_FALSE(IsAbsentResult(eInvalidType));
  EXPECT_EQ(IStorage::Iid, 0xFCBEDE64u);
  EXPECT_EQ(IStorageNodePosition::Iid, 0x840A08EAu);
}

class MemoryStorageTest : public ::testing::Test {
 protected:
  // CreateNode hands over a reference the caller must release; attach takes it without adding
  // another. The check is an EXPECT because ASSERT macros only work in functions returning void.
  iface_ptr_t<IStorage> Child(IStorage* parent, const char* name) {
    iface_ptr_t<IStorage> node;
    IStorage* raw = nullptr;
    EXPECT_EQ(parent->CreateNode(name, &raw), sOk);
    node.attach(raw);
    return node;
  }

  iface_ptr_t<MemoryStorage> root_ = MemoryStorage::Create("root");
};

TEST_F(MemoryStorageTest, AnswersItsInterfaceAndZeroWithOnePointer) {
  void* asStorage = nullptr;
  void* asObject = nullptr;
  ASSERT_EQ(root_->QueryInterface(IStorage::Iid, &asStorage), sOk);
  ASSERT_EQ(root_->QueryInterface(IObject::Iid, &asObject), sOk);
  EXPECT_EQ(asStorage, asObject);
  // Each successful query added a reference, so both are released before the count is compared
  // with 1.
  static_cast<IStorage*>(asStorage)->Release();
  static_cast<IStorage*>(asObject)->Release();
  // Starts as a non-null pointer, so finding null afterwards proves that a refused query clears
  // its output.
  void* other = &other;
  EXPECT_EQ(root_->QueryInterface(IStorageNodePosition::Iid, &other), eNoInterface);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(root_->RefCount(), 1);
}

TEST_F(MemoryStorageTest, NodesAreFoundByNameAndIndexWithNewReferences) {
  auto first = Child(root_.get(), "first");
  auto second = Child(root_.get(), "second");
  // FindNode returns a plain pointer without a reference of its own; otherwise the count would be
  // 3.
  EXPECT_EQ(root_->FindNode("first")->RefCount(), 2);  // the parent's and ours

  std::uint32_t count = 0;
  ASSERT_EQ(root_->GetNodesCount(&count), sOk);
  EXPECT_EQ(count, 2u);
  IStorage* found = nullptr;
  ASSERT_EQ(root_->GetNode(1u, &found), sOk);
  EXPECT_EQ(found, second.get());
  // GetNode, unlike FindNode, adds a reference that has to be released by hand. The count at the
  // end of the test shows that these calls balance.
  found->Release();
  ASSERT_EQ(root_->GetNode("first", &found), sOk);
  EXPECT_EQ(found, first.get());
  found->Release();
  // Index 2 is one past the last child. The pointer still holds the first child's address from
  // above, so null shows that a failed lookup resets it.
  EXPECT_EQ(root_->GetNode(2u, &found), ePathNotFound);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(root_->GetNode("third", &found), ePathNotFound);
  char name[8];
  std::uint32_t size = sizeof(name);
  EXPECT_EQ(root_->GetNodeName(2u, name, &size), ePathNotFound);
  EXPECT_EQ(root_->FindNode("first")->RefCount(), 2);
}

TEST_F(MemoryStorageTest, CreateNodeOpensAnExistingChildUnlessNamesMayRepeat) {
  auto once = Child(root_.get(), "node");
  auto again = Child(root_.get(), "node");
  EXPECT_EQ(once.get(), again.get());
  EXPECT_EQ(root_->NodeNames().size(), 1u);

  // With repeated names allowed, the same call adds a second sibling instead of opening the first,
  // and a lookup by name then yields the child created earlier.
  auto xmlLike = MemoryStorage::Create("root", MemoryStorage::Options{.repeatedNodeNames = true});
  auto a = Child(xmlLike.get(), "node");
  auto b = Child(xmlLike.get(), "node");
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(xmlLike->NodeNames().size(), 2u);
  IStorage* first = nullptr;
  ASSERT_EQ(xmlLike->GetNode("node", &first), sOk);
  EXPECT_EQ(first, a.get());
  first->Release();
}

// A refused name must leave no child behind. Values differ here: a later test stores one under the
// empty name.
TEST_F(MemoryStorageTest, CreateNodeRefusesANullOrEmptyName) {
  IStorage* node = nullptr;
  EXPECT_TRUE(UVO_FAILED(root_->CreateNode(nullptr, &node)));
  EXPECT_TRUE(UVO_FAILED(root_->CreateNode("", &node)));
  EXPECT_EQ(node, nullptr);
  EXPECT_TRUE(root_->NodeNames().empty());
}

TEST_F(MemoryStorageTest, RemoveNodeTakesTheWholeSubtree) {
  {
    // The handles live in an inner block because a held reference would keep the nodes alive past
    // RemoveNode, and the count would not fall from 3 (root, child, grandchild) to 1.
    auto child = Child(root_.get(), "child");
    auto grandChild = Child(child.get(), "grand child");
  }
  EXPECT_EQ(root_->LiveNodes(), 3);
  EXPECT_EQ(root_->RemoveNode("child"), sOk);
  EXPECT_EQ(root_->LiveNodes(), 1);
  EXPECT_EQ(root_->RemoveNode("child"), ePathNotFound);
}

TEST_F(MemoryStorageTest, EveryNodeIsFreedWithItsLastReference) {
  auto child = Child(root_.get(), "child");
  root_.reset();
  // The count is asked of the child because the root is already gone.
  EXPECT_EQ(static_cast<MemoryStorage*>(child.get())->LiveNodes(), 1);  // a child outlives its parent
}

// A null buffer asks for the needed size, NUL included: "root" needs 4 + 1 = 5. The size argument
// is capacity on entry and length on return, so it is set again before each call that relies on
// it.
TEST_F(MemoryStorageTest, NameBuffersFollowTheSizeProtocol) {
  std::uint32_t size = 0;
  ASSERT_EQ(root_->GetName(nullptr, &size), sOk);
  EXPECT_EQ(size, 5u);  // "root" and its NUL
  char buffer[5];
  size = 4;
  EXPECT_EQ(root_->GetName(buffer, &size), eBufferTooSmall);
  size = 5;
  ASSERT_EQ(root_->GetName(buffer, &size), sOk);
  EXPECT_STREQ(buffer, "root");

  variant_t value;
  value.SetBool(true);
  ASSERT_EQ(root_->SetValue("flag", &value, nullptr), sOk);
  auto child = Child(root_.get(), "child");
  ASSERT_EQ(root_->GetValueName(0u, nullptr, &size), sOk);
  EXPECT_EQ(size, 5u);
  // The size still holds the 5 just reported and now serves as the capacity, which is exactly the
  // length of the buffer.
  ASSERT_EQ(root_->GetValueName(0u, buffer, &size), sOk);
  EXPECT_STREQ(buffer, "flag");
  // Values and nodes are numbered separately: the child node does not count as value 1, but is
  // node 0 below.
  EXPECT_EQ(root_->GetValueName(1u, buffer, &size), eFileNotFound);
  ASSERT_EQ(root_->GetNodeName(0u, nullptr, &size), sOk);
  EXPECT_EQ(size, 6u);
  char childName[6];
  ASSERT_EQ(root_->GetNodeName(0u, childName, &size), sOk);
  EXPECT_STREQ(childName, "child");
}

TEST_F(MemoryStorageTest, ValuesAreReplacedInPlaceAndRemovedByAnEmptyValue) {
  variant_t value;
  for (const char* name : {"a", "", "b"}) {
    value.SetUInt32(1);
    ASSERT_EQ(root_->SetValue(name, &value, nullptr), sOk);
  }
  // Replacing a number with a string changes the kind but keeps the value's place in the order.
  value.SetString("text");
  ASSERT_EQ(root_->SetValue("a", &value, nullptr), sOk);
  EXPECT_EQ(root_->ValueNames(), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(*root_->FindValue("a")->GetString(), "text");

  // Writing a cleared variant deletes the entry. Three values become two, so index 2 no longer
  // exists.
  value.Clear();
  ASSERT_EQ(root_->SetValue("a", &value, nullptr), sOk);
  variant_t read;
  EXPECT_EQ(root_->GetValue("a", &read, nullptr), eFileNotFound);
  EXPECT_EQ(root_->GetValue(2u, &read, nullptr), eFileNotFound);
  std::uint32_t count = 0;
  ASSERT_EQ(root_->GetValuesCount(&count), sOk);
  EXPECT_EQ(count, 2u);

  value.SetNull();
  ASSERT_EQ(root_->SetValue("null", &value, nullptr), sOk);
  EXPECT_EQ(root_->FindValue("null"), nullptr);  // nothing is written for a null value
}

TEST_F(MemoryStorageTest, GetValueProducesTheKindTheVariantAsksFor) {
  variant_t value;
  value.SetUInt32(300);
  ASSERT_EQ(root_->SetValue("number", &value, nullptr), sOk);

  variant_t read;
  ASSERT_EQ(root_->GetValue("number", &read, nullptr), sOk);
  EXPECT_EQ(read.GetKind(), kind::UInt32);  // the stored kind when none is asked for
  EXPECT_EQ(read.GetUInt32(), 300u);
  // The variant still holds a UInt32 from the previous read, which now acts as the requested kind.
  ASSERT_EQ(root_->GetValue(0u, &read, nullptr), sOk);
  EXPECT_EQ(read.GetUInt32(), 300u);

  read.SetInt64(0);
  ASSERT_EQ(root_->GetValue("number", &read, nullptr), sOk);
  EXPECT_EQ(read.GetKind(), kind::Int64);
  EXPECT_EQ(read.GetInt64(), 300);

  bool flag = false;
  // A reference makes the read write into the caller's variable. The low byte of 300 is 44, so the
  // 1 found below shows a conversion to bool and not a copied byte.
  read.SetReference(&flag);
  ASSERT_EQ(root_->GetValue("number", &read, nullptr), sOk);
  EXPECT_EQ(read.GetKind(), 0x4002);
  unsigned char byte = 0;
  // The raw byte is inspected because comparing the bool itself could hide a representation other
  // than 1.
  std::memcpy(&byte, &flag, 1);
  EXPECT_EQ(byte, 1);

  // Without a converter a number is not turned into text, so asking for a string fails.
  read.SetString("");
  EXPECT_EQ(root_->GetValue("number", &read, nullptr), eInvalidType);
}

TEST_F(MemoryStorageTest, StoredValuesAreCopiesOfTheValueNotOfAReference) {
  std::uint32_t field = 5;
  variant_t value;
  value.SetReference(&field);
  // SetValue resolves the reference at once, which is why changing the field to 6 afterwards
  // leaves 5 in the storage.
  ASSERT_EQ(root_->SetValue("field", &value, nullptr), sOk);
  field = 6;
  EXPECT_EQ(root_->FindValue("field")->GetKind(), kind::UInt32);
  EXPECT_EQ(root_->FindValue("field")->GetUInt32(), 5u);

  std::uint8_t bytes[] = {1, 2, 3};
  value.SetByteRange(bytes, bytes + 3);
  ASSERT_EQ(root_->SetValue("bytes", &value, nullptr), sOk);
  EXPECT_EQ(root_->FindValue("bytes")->GetKind(), kind::ByteVector);
  std::uint8_t target[4] = {};
  // On reading, the range gives the room available, 4 bytes, and is then shortened to the 3 bytes
  // actually stored.
  value.SetByteRange(target, target + 4);
  ASSERT_EQ(root_->GetValue("bytes", &value, nullptr), sOk);
  EXPECT_EQ(value.GetByteRange()->size(), 3u);
  EXPECT_EQ(target[2], 3);
}

TEST_F(MemoryStorageTest, OwnedValuesLeaveNothingBehind) {
  test::CountingAllocator allocator;
  {
    auto root = MemoryStorage::Create();
    variant_t value;
    value.SetString("a text too long for the inline buffer", abi_v1_allocator(&allocator));
    ASSERT_EQ(root->SetValue("text", &value, nullptr), sOk);
    value.Clear();
    ASSERT_EQ(root->GetValue("text", &value, nullptr), sOk);
    // One block is the stored copy and one the copy just read; the original went with Clear.
    EXPECT_EQ(allocator.LiveBlocks(), 2);
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0);
  // Strings using the allocator must also give back their references to it, leaving the test's
  // own.
  EXPECT_EQ(allocator.RefCount(), 1);
}

// Writes numbers as decimal text; the text is deliberately offered more room than it needs first.
class DecimalConverter final : public IValueTextConverter {
 public:
  // The padding adds leading zeros, which lengthen the text without changing the number: 42 with
  // 300 zeros has 302 characters.
  explicit DecimalConverter(std::uint32_t padding) : padding_(padding) {}

  // The size is the capacity on entry and the text length on return, or the length needed when the
  // buffer is too small. No NUL is written. Failed calls are counted too, which makes a retry
  // visible.
  result_t ToText(const variant_t* value, char* buffer, std::uint32_t* size) override {
    std::string text = std::to_string(value->GetUInt64());
    text.insert(0, padding_, '0');
    ++toTextCalls;
    if (*size < text.size()) {
      *size = static_cast<std::uint32_t>(text.size());
      return eBufferTooSmall;
    }
    std::memcpy(buffer, text.data(), text.size());
    *size = static_cast<std::uint32_t>(text.size());
    return sOk;
  }
  result_t FromText(const char* text, std::uint32_t length, variant_t* value) override {
    // The text comes with a length and perhaps no NUL, while strtoull needs one. Base 10 is given
    // explicitly because automatic detection would read the padded zeros as an octal prefix.
    const std::string copy(text, length);
    char* end = nullptr;
    const unsigned long long number = std::strtoull(copy.c_str(), &end, 10);
    // Empty text and trailing characters are refused; for "not a number" parsing stops at the
    // first letter.
    if (copy.empty() || *end != '\0') return eUnspecified;
    value->SetUInt64(number);
    return sOk;
  }

  int toTextCalls = 0;

 private:
  std::uint32_t padding_;
};

TEST_F(MemoryStorageTest, ConvertersGiveTheStoredTextAndParseItBack) {
  for (const std::uint32_t padding : {0u, 300u}) {
    DecimalConverter converter(padding);
    variant_t value;
    value.SetUInt32(42);
    ASSERT_EQ(root_->SetValue("n", &value, &converter), sOk);
    // Two characters fit the storage's first buffer, so one call is enough; 302 do not, and the
    // storage calls again with the reported size.
    EXPECT_EQ(converter.toTextCalls, padding == 0 ? 1 : 2);
    EXPECT_EQ(root_->FindValue("n")->GetString()->size(), padding + 2);
    value.Clear();
    ASSERT_EQ(root_->GetValue("n", &value, &converter), sOk);
    EXPECT_EQ(value.GetUInt64(), 42u);
  }
  variant_t text;
  text.SetString("not a number");
  ASSERT_EQ(root_->SetValue("bad", &text, nullptr), sOk);
  DecimalConverter converter(0);
  // The converter's own eUnspecified does not reach the caller, who sees eInvalidType for text
  // that cannot be parsed.
  EXPECT_EQ(root_->GetValue("bad", &text, &converter), eInvalidType);
}

TEST_F(MemoryStorageTest, InjectedFailuresReachEveryNodeUntilCleared) {
  auto child = Child(root_.get(), "child");
  variant_t value;
  value.SetBool(true);
  // The failure is set on the root but hits the child, so the setting is shared by the tree;
  // setting sOk lifts it. The flush counter below is shared in the same way.
  root_->FailOperation(MemoryStorage::Operation::SetValue, eAccessDenied);
  EXPECT_EQ(child->SetValue("flag", &value, nullptr), eAccessDenied);
  root_->FailOperation(MemoryStorage::Operation::SetValue, sOk);
  EXPECT_EQ(child->SetValue("flag", &value, nullptr), sOk);

  EXPECT_EQ(child->Flush(), sOk);
  EXPECT_EQ(root_->FlushCount(), 1u);
}

}  // namespace
}  // namespace uvo

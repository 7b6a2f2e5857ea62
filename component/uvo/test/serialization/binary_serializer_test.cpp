/*
 * Checks the binary serializer by writing described structures to bytes, comparing these with
 * known ones, and reading them back whole, cut short or damaged. A descriptor lists a structure's
 * fields; an object and its descriptor travel together as a pair, and the bytes carry an id by
 * which a reader given an empty pair finds the descriptor and creates the object. The first
 * fixture hands the serializer a small registry of its own; the second relies on the locator's and
 * runs some checks through a storage serializer as well. Output buffers come from a counting
 * allocator and must go back to it, since leaks are checked through its live blocks. Descriptors
 * declared fixed must stay in place for the whole process.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/binary_serialization_error.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/serialization/binary_stream.h>
#include <component/uvo/serialization/descriptor_impl.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "serializer_test_types.h"
#include "support/test_services.h"

namespace uvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The smallest record: one number. It also serves as the object behind Outer's polymorphic holder.
struct Counter {
  static constexpr std::uint32_t SerializationId = 0x00B10001;
  std::uint32_t value = 0;
};

struct Item {
  static constexpr std::uint32_t SerializationId = 0x00B10002;
  std::uint32_t id = 0;
  types::string_t name;
};

// What a newer writer sends: Item with one more field.
struct ItemV2 {
  // The same id as Item, so a reader that knows Item alone takes these bytes for an Item.
  static constexpr std::uint32_t SerializationId = Item::SerializationId;
  std::uint32_t id = 0;
  types::string_t name;
  std::uint64_t extra = 0;
};

// Has one field of each shape that the reader treats differently: nested structure, vector of
// structures, wide text, byte vector, fixed block, plain values and a pointer to a described
// object.
struct Outer {
  static constexpr std::uint32_t SerializationId = 0x00B10003;
  // A default other than zero, so a field that was never read can be told from one read as 0.
  std::int32_t number = 7;
  Item inner;
  types::vector_t<Item> list;
  types::u16string_t wide;
  types::byte_vector_t blob;
  std::uint8_t block[4] = {};
  bool flag = false;
  double real = 0;
  detail::DescribedObjectPtr holder;
};

// Shares Outer's id but stops after inner, whose type is the longer ItemV2. Reading it as Outer
// thus meets surplus data inside a block and missing data after it.
struct OuterV2 {
  static constexpr std::uint32_t SerializationId = Outer::SerializationId;
  std::int32_t number = 7;
  ItemV2 inner;
};

}  // namespace

// Declared ahead of the field tables, which name Item, ItemV2 and Counter as field types, while
// the slots are defined further down, once the descriptors they lead to exist.
UVO_SER_DECLARE_DESCRIBED(Counter);
UVO_SER_DECLARE_DESCRIBED(Item);
UVO_SER_DECLARE_DESCRIBED(ItemV2);
UVO_SER_DECLARE_DESCRIBED(Outer);
UVO_SER_DECLARE_DESCRIBED(OuterV2);

namespace {

// A field table has no length of its own; EndField closes it and must come last.
constexpr SerFieldDescriptor kCounterFields[] = {UVO_SER_FIELD(Counter, value, ser::kTypeUInt32), ser::EndField()};
constexpr SerObjDescriptor kCounterDescriptor = ser::MakeDescriptor<Counter>("Counter", kCounterFields);

constexpr SerFieldDescriptor kItemFields[] = {UVO_SER_FIELD(Item, id, ser::kTypeUInt32),
                                              UVO_SER_FIELD(Item, name, ser::kTypeString), ser::EndField()};
constexpr SerObjDescriptor kItemDescriptor = ser::MakeDescriptor<Item>("Item", kItemFields);

constexpr SerFieldDescriptor kItemV2Fields[] = {UVO_SER_FIELD(ItemV2, id, ser::kTypeUInt32),
                                                UVO_SER_FIELD(ItemV2, name, ser::kTypeString),
                                                UVO_SER_FIELD(ItemV2, extra, ser::kTypeUInt64), ser::EndField()};
// Carries the name "Item" as well as Item's id: to a reader the two differ in their fields alone.
constexpr SerObjDescriptor kItemV2Descriptor = ser::MakeDescriptor<ItemV2>("Item", kItemV2Fields);

// The order of this table is the order of the bytes, so moving an entry changes the format.
// OversizedCountsAreRefused below builds its input by hand in just this order.
constexpr SerFieldDescriptor kOuterFields[] = {
    UVO_SER_FIELD(Outer, number, ser::kTypeInt32),
    ser::NestedField<Item>("inner", offsetof(Outer, inner)),
    ser::StructVectorField<Item>("list", offsetof(Outer, list)),
    UVO_SER_FIELD(Outer, wide, ser::kTypeWideString),
    UVO_SER_FIELD_EX(Outer, blob, ser::kTypeByte, ser::kFlagVector, nullptr),
    UVO_SER_FIELD_EX(Outer, block, ser::kTypeByte, ser::kFlagFixedArray, nullptr),
    UVO_SER_FIELD(Outer, flag, ser::kTypeBool),
    UVO_SER_FIELD(Outer, real, ser::kTypeDouble),
    ser::PolymorphicField<Counter>("holder", offsetof(Outer, holder)),
    ser::EndField()};
constexpr SerObjDescriptor kOuterDescriptor = ser::MakeDescriptor<Outer>("Outer", kOuterFields);

constexpr SerFieldDescriptor kOuterV2Fields[] = {UVO_SER_FIELD(OuterV2, number, ser::kTypeInt32),
                                                 ser::NestedField<ItemV2>("inner", offsetof(OuterV2, inner)),
                                                 ser::EndField()};
constexpr SerObjDescriptor kOuterV2Descriptor = ser::MakeDescriptor<OuterV2>("Outer", kOuterV2Fields);

}  // namespace

UVO_SER_DEFINE_SLOT(Counter, kCounterDescriptor);
UVO_SER_DEFINE_SLOT(Item, kItemDescriptor);
UVO_SER_DEFINE_SLOT(ItemV2, kItemV2Descriptor);
UVO_SER_DEFINE_SLOT(Outer, kOuterDescriptor);
UVO_SER_DEFINE_SLOT(OuterV2, kOuterV2Descriptor);

namespace {

// Descriptors by id for the serializer's lookups.
class TestRegistry final : public IStructMetaInfoRegistry {
 public:
  // Constant answers: the fixture owns the registry as a member, so references neither keep it
  // alive nor destroy it.
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return eNoInterface;
  }
  result_t GetMetaInfoIds(types::vector_t<std::uint32_t>*) override { return eNotImplemented; }
  // An unknown id gives eNotFound and leaves the out pointer unwritten. A known one hands out the
  // registered pointer itself, not a copy.
  result_t GetMetaInfo(std::uint32_t id, const SerObjDescriptor** descriptor) override {
    const auto found = descriptors_.find(id);
    if (found == descriptors_.end()) return eNotFound;
    *descriptor = found->second;
    return sOk;
  }
  // A second descriptor with the same id replaces the first. Item and ItemV2 share one, so
  // registering both would leave whichever came last.
  result_t RegisterMetaInfo(const SerObjDescriptor* descriptor) override {
    descriptors_[descriptor->serializationId] = descriptor;
    return sOk;
  }
  result_t UnregisterMetaInfo(std::uint32_t id) override { return descriptors_.erase(id) != 0 ? sOk : eNotFound; }

 private:
  // Borrowed pointers; the descriptors registered here are constants of this file and so outlive
  // the registry.
  std::map<std::uint32_t, const SerObjDescriptor*> descriptors_;
};

class BinarySerializerTest : public ::testing::Test {
 protected:
  // Allocator and tracer go into the locator before the serializer is created from it. The V2
  // descriptors are left out of the registry on purpose of the tests: a reader here knows the
  // older structures alone.
  BinarySerializerTest() {
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
    registry_.RegisterMetaInfo(&kCounterDescriptor);
    registry_.RegisterMetaInfo(&kItemDescriptor);
    registry_.RegisterMetaInfo(&kOuterDescriptor);
    EXPECT_EQ(CreateBinarySerializer(&locator_, IBinarySerializer::Iid, serializer_.put_void(), &registry_, 0, 0), sOk);
    // The second interface belongs to the same serializer object, so both pointers have to be
    // released before the blocks are counted.
    EXPECT_EQ(serializer_->QueryInterface(IBinarySerializer2::Iid, serializer2_.put_void()), sOk);
  }
  // The serializer goes first, since what it keeps for itself may come from the allocator. A block
  // still alive after that is a buffer or object some test did not give back.
  ~BinarySerializerTest() override {
    serializer_.reset();
    serializer2_.reset();
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }

  // The pair borrows the object and has no allocator, so it frees nothing. The serializer puts its
  // output in a buffer from allocator_, which is copied and then returned.
  Bytes WriteBy(const void* object, const SerObjDescriptor* descriptor, std::uint32_t options = 0) {
    const detail::DescribedObjectPtr pair(const_cast<void*>(object), descriptor);
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(serializer_->Serialize(&pair, &allocator_, &buffer, &size, options), sOk);
    Bytes bytes(buffer, buffer + size);
    allocator_.Free(buffer);
    return bytes;
  }

  // The pair already points to an object, so the fields are read into it and those missing from
  // the data keep their values. The result is handed back unchecked, as many tests expect a
  // failure.
  result_t ReadBy(const Bytes& bytes, void* object, const SerObjDescriptor* descriptor, std::uint32_t options = 0,
                  std::uint32_t* consumed = nullptr) {
    detail::DescribedObjectPtr pair(object, descriptor);
    const BinaryInput input{bytes.data(), bytes.data() + bytes.size()};
    return serializer_->Deserialize(&input, &pair, consumed, options);
  }

  // Shorthand for types with a slot: the descriptor comes from the type, so object and descriptor
  // cannot be mismatched.
  template <class T>
  Bytes Write(const T& object, std::uint32_t options = 0) {
    return WriteBy(&object, DescriptorOf<T>(), options);
  }

  template <class T>
  result_t Read(const Bytes& bytes, T& object, std::uint32_t options = 0, std::uint32_t* consumed = nullptr) {
    return ReadBy(bytes, &object, DescriptorOf<T>(), options, consumed);
  }

  // Gives each field of Outer a value that differs from its default, with ids 0, 1000 and 2000 in
  // the list, so that numbers of one and of two bytes both occur.
  Outer Sample() {
    Outer outer;
    outer.number = -5;
    outer.inner.id = 300;
    outer.inner.name = "inner";
    for (std::uint32_t i = 0; i < 3; ++i) {
      Item item;
      item.id = i * 1000;
      item.name = types::string_t(std::string("item") + std::to_string(i));
      outer.list.push_back(item);
    }
    // One ASCII letter, one that takes two bytes in UTF-8 and one that takes three.
    outer.wide = u"w\u00E9\u20AC";
    const std::uint8_t blob[] = {1, 2, 3};
    outer.blob.append(blob, blob + 3);
    // Bytes 1 and 2 stay zero; the marks at both ends show that the whole block is carried.
    outer.block[0] = 9;
    outer.block[3] = 8;
    outer.flag = true;
    outer.real = 2.5;
    Counter counter;
    counter.value = 42;
    // The holder gets an object of its own from allocator_, made from the local counter, so it
    // stays valid after this function returns and is freed with the Outer.
    outer.holder = detail::DescribedObjectPtr::Create(&kCounterDescriptor, &allocator_, &counter);
    return outer;
  }

  // Allocator, tracer, locator and registry are declared before the serializer, so they are
  // destroyed after it.
  test::CountingAllocator allocator_;
  test::CapturingTracer tracer_;
  test::TestLocator locator_;
  TestRegistry registry_;
  iface_ptr_t<IBinarySerializer> serializer_;
  iface_ptr_t<IBinarySerializer2> serializer2_;
};

TEST_F(BinarySerializerTest, OneCounterIsHeaderIdAndVarint) {
  Counter counter;
  counter.value = 300;
  // Four header bytes, then the id, then the value, both in groups of seven bits with the highest
  // group first and the top bit set on all but the last byte. 300 is 2 * 128 + 44, hence 82 2C;
  // the id 0x00B10001 splits into 5, 0x44, 0, 1, hence 85 C4 80 01.
  EXPECT_EQ(Write(counter), (Bytes{0x01, 0x00, 0x00, 0x00, 0x85, 0xC4, 0x80, 0x01, 0x82, 0x2C}));
  // The border between one byte and two: 127 fits in seven bits, 128 becomes 1 * 128 + 0. Only the
  // end of the bytes is compared, as header and id do not depend on the value.
  for (const auto& [value, tail] : std::vector<std::pair<std::uint32_t, Bytes>>{{127, {0x7F}}, {128, {0x81, 0x00}}}) {
    counter.value = value;
    const Bytes bytes = Write(counter);
    EXPECT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(tail.size()), bytes.end()), tail) << value;
  }
}

// Two values and the pointers an argument list holds them by.
struct Held {
  std::uint32_t number = 300;
  std::uint16_t small = 0x1234;
  // Points into the same object. A copied Held would keep pointing at the one it was copied from,
  // so the tests build each one in place.
  std::uint32_t* numberRef = &number;
  std::uint16_t* smallRef = &small;
};

// Descriptors without an id are built anew for each use, often in the same place with other
// fields (the argument lists of remote calls): each use is written and read by its own fields,
// here values held through pointers.
TEST_F(BinarySerializerTest, DescriptorsWithoutAnIdRebuiltInPlaceGoByTheirOwnFields) {
  SerFieldDescriptor fields[2] = {ser::EndField(), ser::EndField()};
  // The id is 0, and the field pointer leads to the array above, so rewriting that array changes
  // what the descriptor means while its address stays the same.
  const SerObjDescriptor descriptor{0, nullptr, 0, fields, nullptr};
  // For an indirect field the offset is that of the pointer, but the size is that of the value
  // behind it: 4 or 2, not the size of a pointer.
  const auto use = [&](std::uint32_t type, std::uint32_t offset, std::uint32_t size) {
    fields[0] = SerFieldDescriptor{type, "", ser::kFlagIndirect, offset, size, nullptr, nullptr, nullptr, 0};
  };
  struct Case {
    std::uint32_t type;
    std::uint32_t offset;
    std::uint32_t size;
    const char* hex;
  };
  // After the header comes 00 for the missing id, then the value: 822c for 300 in seven-bit
  // groups, 3412 for 0x1234 as two plain bytes, low one first. The first case returns as the
  // third, so that anything remembered from the second would show.
  const Case cases[] = {
      {ser::kTypeUInt32, offsetof(Held, numberRef), 4, "0100000000822c"},
      {ser::kTypeUInt16, offsetof(Held, smallRef), 2, "01000000003412"},
      {ser::kTypeUInt32, offsetof(Held, numberRef), 4, "0100000000822c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    use(c.type, c.offset, c.size);
    Held held;
    const Bytes bytes = WriteBy(&held, &descriptor);
    EXPECT_EQ(test::HexText(bytes), c.hex);

    // The pointers stay valid while the values are cleared, so what is found afterwards was read
    // from the bytes.
    Held back;
    back.number = 0;
    back.small = 0;
    ASSERT_EQ(ReadBy(bytes, &back, &descriptor), sOk);
    EXPECT_EQ(c.type == ser::kTypeUInt32 ? back.number : back.small, c.type == ser::kTypeUInt32 ? 300u : 0x1234u);
  }

  // A value that is not there fails the record, writing and reading.
  Held missing;
  missing.numberRef = nullptr;
  use(ser::kTypeUInt32, offsetof(Held, numberRef), 4);
  const detail::DescribedObjectPtr pair(&missing, &descriptor);
  std::uint8_t* buffer = nullptr;
  std::uint32_t size = 0;
  // A null pointer behind an indirect field is refused rather than written as a zero or left out.
  EXPECT_EQ(serializer_->Serialize(&pair, &allocator_, &buffer, &size, 0), eInvalidArgument);
  // These are the good bytes of the first case, so the failure below comes from the target's
  // missing pointer and not from the data.
  const Bytes bytes = {1, 0, 0, 0, 0, 0x82, 0x2C};
  detail::DescribedObjectPtr target(&missing, &descriptor);
  const BinaryInput input{bytes.data(), bytes.data() + bytes.size()};
  EXPECT_EQ(serializer_->Deserialize(&input, &target, nullptr, 0), eInvalidArgument);
}

// Descriptors declared fixed keep their plans by address: each goes by its own fields, beside
// other declared ones and beside one rebuilt in place that is not declared.
TEST_F(BinarySerializerTest, DeclaredFixedDescriptorsEachGoByTheirOwnFields) {
  const auto field = [](std::uint32_t type, std::uint32_t offset, std::uint32_t size) {
    return SerFieldDescriptor{type, "", ser::kFlagIndirect, offset, size, nullptr, nullptr, nullptr, 0};
  };
  const SerFieldDescriptor number = field(ser::kTypeUInt32, offsetof(Held, numberRef), 4);
  const SerFieldDescriptor small = field(ser::kTypeUInt16, offsetof(Held, smallRef), 2);
  // Declared descriptors must stay for the process.
  static const SerFieldDescriptor numberOnly[] = {number, ser::EndField()};
  static const SerFieldDescriptor smallOnly[] = {small, ser::EndField()};
  // The small value first, against the order of the members in Held: the bytes must follow the
  // table, which gives 3412 before 822c.
  static const SerFieldDescriptor both[] = {small, number, ser::EndField()};
  static const SerObjDescriptor fixed[] = {{0, nullptr, 0, numberOnly, nullptr},
                                           {0, nullptr, 0, smallOnly, nullptr},
                                           {0, nullptr, 0, both, nullptr}};
  for (const SerObjDescriptor& descriptor : fixed) ASSERT_TRUE(DeclareFixedDescriptor(&descriptor));
  // Declaring the same descriptor again is no error, while a null one is refused.
  EXPECT_TRUE(DeclareFixedDescriptor(&fixed[0]));
  EXPECT_FALSE(DeclareFixedDescriptor(nullptr));

  // Used between the declared ones and refilled for each case. Its address stays the same while
  // its field changes, so a plan kept by that address would give wrong bytes.
  SerFieldDescriptor rebuiltFields[2] = {ser::EndField(), ser::EndField()};
  const SerObjDescriptor rebuilt{0, nullptr, 0, rebuiltFields, nullptr};
  struct Case {
    // The field is meant for the rebuilt descriptor; the cases for declared ones put EndField
    // there, which leaves the rebuilt table empty for that turn.
    const SerObjDescriptor* descriptor;
    SerFieldDescriptor rebuiltField;
    const char* hex;
    std::uint32_t readBack;  // the number and the small value read, added
  };
  // Each declared descriptor is used more than once or beside one that shares its fields, with the
  // rebuilt one in between holding first the small value and later the number.
  const Case cases[] = {
      {&fixed[0], ser::EndField(), "0100000000822c", 300},
      {&rebuilt, small, "01000000003412", 0x1234},
      {&fixed[1], ser::EndField(), "01000000003412", 0x1234},
      {&fixed[2], ser::EndField(), "01000000003412822c", 300 + 0x1234},
      {&rebuilt, number, "0100000000822c", 300},
      {&fixed[0], ser::EndField(), "0100000000822c", 300},
      {&fixed[1], ser::EndField(), "01000000003412", 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    // Must happen before the write, as the descriptor under test may be the one that reads this
    // array.
    rebuiltFields[0] = c.rebuiltField;
    Held held;
    const Bytes bytes = WriteBy(&held, c.descriptor);
    EXPECT_EQ(test::HexText(bytes), c.hex);

    Held back;
    back.number = 0;
    back.small = 0;
    std::uint32_t consumed = 0;
    ASSERT_EQ(ReadBy(bytes, &back, c.descriptor, 0, &consumed), sOk);
    EXPECT_EQ(consumed, bytes.size());
    // Both values start at 0, so the sum shows which were read: 300, 4660 for 0x1234, or 4960 for
    // both.
    EXPECT_EQ(back.number + back.small, c.readBack);
  }
}

TEST_F(BinarySerializerTest, NestedVectorsStringsBlocksAndHoldersRoundTrip) {
  const Outer outer = Sample();
  // The options change the layout of the bytes, so the same ones must be given for reading as for
  // writing.
  for (const std::uint32_t options : {0u, binary_options::NoPrefixes, binary_options::AbsolutePrefixes,
                                      binary_options::StreamForm, binary_options::NoHeader}) {
    const Bytes bytes = Write(outer, options);
    // A fresh object on each turn, so nothing read under one set of options can stand in for the
    // next.
    Outer back;
    std::uint32_t consumed = 0;
    ASSERT_EQ(Read(bytes, back, options, &consumed), sOk) << options;
    // The reader must end exactly where the writer did, which also catches a field that was
    // skipped without a failure.
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(back.number, -5);
    EXPECT_EQ(back.inner.id, 300u);
    EXPECT_EQ(back.inner.name.view(), "inner");
    ASSERT_EQ(back.list.size(), 3u);
    EXPECT_EQ(back.list[2].id, 2000u);
    EXPECT_EQ(back.list[2].name.view(), "item2");
    EXPECT_EQ(back.wide.view(), u"w\u00E9\u20AC");
    EXPECT_EQ(Bytes(back.blob.begin(), back.blob.end()), (Bytes{1, 2, 3}));
    EXPECT_EQ(back.block[0], 9);
    EXPECT_EQ(back.block[3], 8);
    EXPECT_TRUE(back.flag);
    EXPECT_EQ(back.real, 2.5);
    ASSERT_TRUE(back.holder);
    EXPECT_EQ(back.holder.get_as<Counter>()->value, 42u);
  }
}

TEST_F(BinarySerializerTest, StreamFormHasTheStrmHeaderAndTerminatedStrings) {
  Item item;
  item.id = 1;
  item.name = "abc";
  // The header takes 12 bytes here in place of 4. The text's count is 4 for three letters, because
  // in this form the closing zero is counted and written.
  const Bytes bytes = Write(item, binary_options::StreamForm);
  const Bytes expected{0x73, 0x74, 0x72, 0x6D, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
                       0x00, 0x85, 0xC4, 0x80, 0x02, 0x01, 0x04, 'a',  'b',  'c',  0x00};
  EXPECT_EQ(bytes, expected);
  Item back;
  ASSERT_EQ(Read(bytes, back, binary_options::StreamForm), sOk);
  EXPECT_EQ(back.name.view(), "abc");
}

TEST_F(BinarySerializerTest, HeaderOptionsMustMatchUnlessTheReaderAsksForNone) {
  Counter counter;
  // The header keeps the options it was written with. A reader that gives other options is refused
  // with eInvalidSignature, one that gives the same is served, and 0 asks for no comparison.
  const Bytes bytes = Write(counter, 0x0005);
  Counter back;
  EXPECT_EQ(Read(bytes, back, 0x0006), eInvalidSignature);
  EXPECT_EQ(Read(bytes, back, 0x0005), sOk);
  EXPECT_EQ(Read(bytes, back, 0), sOk);
}

TEST_F(BinarySerializerTest, SmallCallerBufferWithoutAllocator) {
  Counter counter;
  counter.value = 300;
  std::uint8_t block[4] = {};
  const detail::DescribedObjectPtr pair(&counter, &kCounterDescriptor);
  std::uint8_t* buffer = block;
  std::uint32_t size = sizeof(block);
  // Without an allocator the serializer cannot move to a larger buffer, so four bytes for a
  // ten-byte record end in a failure.
  EXPECT_EQ(serializer_->Serialize(&pair, nullptr, &buffer, &size, 0), eBufferTooSmall);
  EXPECT_EQ(size, 4u);
  // CountOnly still reports that the buffer is too small but sets the size to what the record
  // needs: 4 for the header, 4 for the id and 2 for 300. The caller's pointer is left alone.
  EXPECT_EQ(serializer_->Serialize(&pair, nullptr, &buffer, &size, binary_options::CountOnly), eBufferTooSmall);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(buffer, block);

  std::uint32_t needed = 0;
  // The same number without any buffer, and here with success as the result.
  EXPECT_EQ(serializer2_->GetSerializedSize(&pair, nullptr, &needed, nullptr), sOk);
  EXPECT_EQ(needed, 10u);
}

TEST_F(BinarySerializerTest, ANewerWritersExtraFieldsAreSkipped) {
  OuterV2 newer;
  newer.number = 11;
  newer.inner.id = 5;
  newer.inner.name = "n";
  newer.inner.extra = 0xFFFFFFFFFFull;
  // The nested block is preceded by its size. The reader takes id and name, the fields it knows,
  // and then moves to the block's end, past extra.
  const Bytes bytes = Write(newer);
  Outer back;
  ASSERT_EQ(Read(bytes, back), sOk);
  EXPECT_EQ(back.number, 11);
  EXPECT_EQ(back.inner.id, 5u);
  EXPECT_EQ(back.inner.name.view(), "n");
  // The data stops after inner, so the remaining fields of Outer keep what they held before the
  // read.
  EXPECT_TRUE(back.list.empty());
}

TEST_F(BinarySerializerTest, DataThatEndsEarlyLeavesDefaults) {
  Outer outer = Sample();
  const Bytes full = Write(outer);
  // Cut after "number": header 4, id 4 bytes, number 1 byte (-5 as varint is 5 bytes).
  const Bytes cut(full.begin(), full.begin() + 4 + 4 + 5);
  Outer back;
  // Set beforehand to show that a field missing from the data is left alone, not reset to zero.
  back.inner.id = 99;
  // Data that ends between two fields is a success; this is how a record from a writer with fewer
  // fields is read.
  ASSERT_EQ(Read(cut, back), sOk);
  EXPECT_EQ(back.number, -5);
  EXPECT_EQ(back.inner.id, 99u);
  EXPECT_TRUE(back.list.empty());
}

TEST_F(BinarySerializerTest, EveryPrefixAndFlippedByteFailsCleanly) {
  const Outer outer = Sample();
  const Bytes full = Write(outer);
  for (std::size_t length = 0; length < full.size(); ++length) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    // Starts empty, so the reader must create the object itself and, when it fails, also take it
    // down again.
    detail::DescribedObjectPtr created;
    const BinaryInput input{cut.data(), cut.data() + cut.size()};
    const result_t read = serializer_->Deserialize(&input, &created, nullptr, 0);
    // A cut can still be a good record when it falls between two fields, so success is allowed;
    // what must hold is that a failure leaves no object behind.
    if (UVO_FAILED(read)) {
      EXPECT_FALSE(created) << length;
    }
  }
  // The lowest bit, the top bit that says whether a number goes on, the whole byte, and all but
  // the top bit: together they change values, lengths and the ends of numbers.
  const std::uint8_t flips[] = {0x01, 0x80, 0xFF, 0x7F};
  for (std::size_t at = 0; at < full.size(); ++at) {
    for (const std::uint8_t flip : flips) {
      Bytes broken = full;
      broken[at] ^= flip;
      Outer back;
      // The result is not compared, because a changed byte may still make a readable record. The
      // call has to return, and the fixture's block count catches memory that a broken read leaves
      // behind.
      Read(broken, back);
    }
  }
}

TEST_F(BinarySerializerTest, OversizedCountsAreRefused) {
  struct Case {
    const char* what;
    Bytes tail;  // after the header and Outer's id
    result_t expected;
  };
  // number 0, inner block of 2 bytes (id 0, empty name), then the list count.
  const Bytes head{0x01, 0x00, 0x00, 0x00, 0x85, 0xC4, 0x80, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
  // The list count is 0xFFFFFFFF with nothing behind it. The blob's count 85 80 80 80 00 is 5 *
  // 2^28, or 1342177280, with one byte left. The block claims 5 bytes for a field of 4. The zeros
  // before them are the empty fields in between.
  const Case cases[] = {
      {"list count beyond the input", {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, sOk},  // ends early: defaults
      {"blob beyond the input", {0x00, 0x00, 0x85, 0x80, 0x80, 0x80, 0x00, 1}, eUnspecified},
      {"block larger than the field", {0x00, 0x00, 0x00, 0x05, 1, 2, 3, 4, 5}, eBufferTooSmall},
  };
  for (const auto& c : cases) {
    Bytes bytes = head;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    Outer back;
    EXPECT_EQ(Read(bytes, back), c.expected) << c.what;
    // The counts must not have made the vectors grow: both are still empty after the call, whether
    // it failed or not.
    EXPECT_TRUE(back.list.empty()) << c.what;
    EXPECT_TRUE(back.blob.empty()) << c.what;
  }
}

TEST_F(BinarySerializerTest, FailuresComeBackAsAChainWithPathAndOffset) {
  Outer outer = Sample();
  const Bytes full = Write(outer);
  Outer back;
  Bytes broken = full;
  // Break the name count of the list's third item: find "item2" and raise its length byte.
  const std::string text(broken.begin(), broken.end());
  const std::size_t at = text.find("item2");
  ASSERT_NE(at, std::string::npos);
  // The byte before the text is its length. Raising it from 5 to 127 makes the name run past the
  // end of the data, while what comes before it still reads well.
  broken[at - 1] = 0x7F;
  detail::DescribedObjectPtr pair(&back, &kOuterDescriptor);
  BinaryReadHeader header{0, 0};
  BinaryInput input{broken.data(), broken.data() + broken.size()};
  iface_ptr_t<IObject> chain;
  // The other form of the call: it also fills in the header and, on failure, hands out a chain of
  // errors. The header is read before the fault, so its version is there even so.
  ASSERT_EQ(serializer2_->Deserialize(&pair, &header, &input, chain.put()), eUnspecified);
  EXPECT_EQ(header.formatVersion, 1u);
  ASSERT_TRUE(chain);
  iface_ptr_t<ISerializationError> error;
  ASSERT_EQ(chain->QueryInterface(ISerializationError::Iid, error.put_void()), sOk);
  types::u16string_t message;
  ASSERT_EQ(error->GetText(&message), sOk);
  std::string narrow;
  ASSERT_EQ(text::Utf16ToMultiByte(message.view(), narrow), sOk);
  // One link for each structure on the way down, outermost first, with the index of the list item,
  // so the text leads to the field that failed.
  EXPECT_EQ(narrow,
            "Outer::list[2] -> Item::name: Serializer can't deserialize specified object with specified descriptor");
  iface_ptr_t<IBinarySerializationError> binary;
  ASSERT_EQ(chain->QueryInterface(IBinarySerializationError::Iid, binary.put_void()), sOk);
  std::uint32_t offset = 0;
  ASSERT_EQ(binary->GetOffset(&offset), sOk);
  // The offset points at the first byte after the length, where the text itself should have been
  // read.
  EXPECT_EQ(offset, at);
  // Two structures were open, so the chain has two links. Asking the last for its successor gives
  // sFalse and no object, not a failure.
  iface_ptr_t<IBinarySerializationError> next;
  ASSERT_EQ(binary->GetNext(next.put()), sOk);
  iface_ptr_t<IBinarySerializationError> end;
  EXPECT_EQ(next->GetNext(end.put()), sFalse);
  EXPECT_FALSE(end);
}

TEST_F(BinarySerializerTest, AnEmptyHolderReceivesANewObjectFromTheStream) {
  const Outer outer = Sample();
  const Bytes bytes = Write(outer);
  // Neither object nor descriptor is given: the reader takes the id from the bytes, looks it up in
  // the registry and creates the object with the serializer's allocator.
  detail::DescribedObjectPtr created;
  const BinaryInput input{bytes.data(), bytes.data() + bytes.size()};
  ASSERT_EQ(serializer_->Deserialize(&input, &created, nullptr, 0), sOk);
  ASSERT_TRUE(created);
  EXPECT_EQ(created.descriptor(), &kOuterDescriptor);
  // The created object carries its allocator along, so the pair can free it when it goes out of
  // scope, before the fixture counts blocks.
  EXPECT_EQ(created.allocator(), &allocator_);
  EXPECT_EQ(created.get_as<Outer>()->list.size(), 3u);
}

TEST_F(BinarySerializerTest, EntryChecksAndBadModes) {
  Counter counter;
  // Missing places for the output and a missing input are turned down with a result code. The
  // checks ask just for some failure and do not fix which one.
  EXPECT_NE(serializer_->Serialize(&counter, &kCounterDescriptor, &allocator_, nullptr, nullptr), sOk);
  void* object = nullptr;
  EXPECT_NE(serializer_->Deserialize(nullptr, 0, &object, &kCounterDescriptor), sOk);
  iface_ptr_t<IBinarySerializer> bad;
  // Differs from the creation in the fixture by the 2 in place of a 0; it is refused and leaves
  // the pointer empty.
  EXPECT_NE(CreateBinarySerializer(&locator_, IBinarySerializer::Iid, bad.put_void(), &registry_, 2, 0), sOk);
  EXPECT_FALSE(bad);
}

// The same checks run through both serializers.
enum class Medium { Binary, Storage };
constexpr Medium kMedia[] = {Medium::Binary, Medium::Storage};

// The test structures of the descriptor walk, read and written through a binary serializer
// that finds their descriptors through the locator's registry.
class BinaryRecordsTest : public serializer_test::SerializerFixture {
 protected:
  BinaryRecordsTest() {
    EXPECT_EQ(CreateBinarySerializer(&locator_, IBinarySerializer::Iid, binary_.put_void(), nullptr, 0, 1), sOk);
  }
  // This body runs before the base fixture is taken down, so the serializer is released while the
  // allocator and locator it uses still exist.
  ~BinaryRecordsTest() override { binary_.reset(); }

  // Same steps as WriteBy above, over this fixture's serializer. It hides the base class's Write,
  // which is why the storage path below names SerializerFixture.
  Bytes Write(const void* object, const SerObjDescriptor* descriptor, std::uint32_t options = 0) {
    const detail::DescribedObjectPtr pair(const_cast<void*>(object), descriptor);
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(binary_->Serialize(&pair, &allocator_, &buffer, &size, options), sOk);
    Bytes bytes(buffer, buffer + size);
    allocator_.Free(buffer);
    return bytes;
  }

  // With an empty pair the object is created from the id in the bytes; with a filled one the
  // fields are read into what it holds.
  result_t Read(const Bytes& bytes, detail::DescribedObjectPtr& object, std::uint32_t options = 0) {
    const BinaryInput input{bytes.data(), bytes.data() + bytes.size()};
    return binary_->Deserialize(&input, &object, nullptr, options);
  }

  // What one Store call produced. Either the bytes or the node is filled, depending on the medium,
  // and Load must be called with the same medium.
  struct Stored {
    Bytes bytes;
    iface_ptr_t<test::MemoryStorage> node = test::MemoryStorage::Create("root");
  };

  // Lets a test run the same check over both serializers: the binary one leaves bytes, the storage
  // one leaves values and child nodes under a fresh root.
  Stored Store(Medium medium, const void* object, const SerObjDescriptor* descriptor) {
    Stored stored;
    if (medium == Medium::Binary)
      stored.bytes = Write(object, descriptor);
    else
      EXPECT_EQ(SerializerFixture::Write(object, descriptor, stored.node.get()), sOk);
    return stored;
  }

  // Into an existing object.
  result_t Load(Medium medium, const Stored& stored, void* object, const SerObjDescriptor* descriptor) {
    detail::DescribedObjectPtr pair(object, descriptor);
    // The storage path takes the object and descriptor themselves; the pair made above is for the
    // binary path.
    if (medium == Medium::Storage) return ReadInto(object, descriptor, stored.node.get());
    return Read(stored.bytes, pair);
  }

  static const char* NameOf(Medium medium) { return medium == Medium::Binary ? "binary" : "storage"; }

  static std::string Hex(const Bytes& bytes) { return test::HexText(bytes); }

  iface_ptr_t<IBinarySerializer> binary_;
};

TEST_F(BinaryRecordsTest, EveryFieldKindGivesTheSameBytesAsBefore) {
  struct Case {
    std::uint32_t options;
    const char* hex;
  };
  // In plain form a block starts with its size; with AbsolutePrefixes it starts with the offset of
  // its end. There the four bytes after the id are 05 01 00 00, 0x105 or 261, the length of the
  // whole record. StreamForm counts and writes closing zeros: "inner" has length 5 in the first
  // case and 6 in the last.
  const Case cases[] = {
      {0,
       "0100000087f2dc800dfe3412822c8191d1acf8cdaf9b6f01feffff7f8fffffff7f55d4fe8fffffff7b81fffffffff080"
       "8080008100c0828080808080800004746578740181eabda9cfb2e8800003778169c12c066e6172726f7783fe80800003"
       "01020305a0a1a2a3a40201020700000005696e6e65720c0201814802070000000566697273740108000000067365636f"
       "6e64020187f2dc800b0e00000009000000077370656369616c0304000187f2dc80010700000005747970656405190101"
       "07636f6d6d656e74094d040000000100007f020187f2dc800c130000000b000000060000000472617265000003666172"
       "0187f2dc80010700000005747970656405"},
      {binary_options::NoPrefixes,
       "0100080087f2dc800dfe3412822c8191d1acf8cdaf9b6f01feffff7f8fffffff7f55d4fe8fffffff7b81fffffffff080"
       "8080008100c0828080808080800004746578740181eabda9cfb2e8800003778169c12c066e6172726f7783fe80800003"
       "01020305a0a1a2a3a402010205696e6e65720c020181480205666972737401067365636f6e64020187f2dc800b077370"
       "656369616c0304000187f2dc80010574797065640519010107636f6d6d656e74094d0100007f020187f2dc800c047261"
       "72650000036661720187f2dc800105747970656405"},
      {binary_options::AbsolutePrefixes,
       "0100000087f2dc800d05010000fe3412822c8191d1acf8cdaf9b6f01feffff7f8fffffff7f55d4fe8fffffff7b81ffff"
       "fffff0808080008100c0828080808080800004746578740181eabda9cfb2e8800003778169c12c066e6172726f7783fe"
       "8080000301020305a0a1a2a3a40201027b00000005696e6e65720c02018148028b000000056669727374019700000006"
       "7365636f6e64020187f2dc800baf000000ae000000077370656369616c0304000187f2dc8001c1000000057479706564"
       "0519010107636f6d6d656e74094dd60000000100007f020187f2dc800cf4000000f0000000ef00000004726172650000"
       "036661720187f2dc80010501000005747970656405"},
      {binary_options::StreamForm,
       "7374726d020000000300000087f2dc800dfe3412822c8191d1acf8cdaf9b6f01feffff7f8fffffff7f55d4fe8fffffff"
       "7b81fffffffff0808080008100c082808080808080000574657874000181eabda9cfb2e880000877c3a9e282ac00076e"
       "6172726f770083fe8080000301020305a0a1a2a3a40201020800000006696e6e6572000c020181480208000000066669"
       "727374000109000000077365636f6e6400020187f2dc800b0f0000000a000000087370656369616c000304000187f2dc"
       "800108000000067479706564000519010108636f6d6d656e7400094d040000000100007f020187f2dc800c150000000c"
       "00000007000000057261726500000004666172000187f2dc8001080000000674797065640005"},
  };
  serializer_test::EveryKind every = serializer_test::MakeEveryKind(&allocator_);
  for (const Case& c : cases) {
    const Bytes bytes = Write(&every, DescriptorOf<serializer_test::EveryKind>(), c.options);
    EXPECT_EQ(Hex(bytes), c.hex) << c.options;
    // What was read writes the same bytes again.
    detail::DescribedObjectPtr back;
    ASSERT_EQ(Read(bytes, back, c.options), sOk) << c.options;
    // Writing the object again compares fields that the test does not look at one by one: anything
    // lost or changed in reading would alter these bytes.
    EXPECT_EQ(Hex(Write(back.get(), back.descriptor(), c.options)), Hex(bytes)) << c.options;
  }
}

TEST_F(BinaryRecordsTest, ARecordOfPlainValuesInOnePieceGivesTheBytesOfTheFieldWalk) {
  // EveryKind starts with the fields of PlainKinds and walks field by field
  // (golden bytes above); PlainKinds alone goes in one piece.
  serializer_test::EveryKind every = serializer_test::MakeEveryKind(&allocator_);
  const serializer_test::PlainKinds plain = serializer_test::MakePlainKinds();
  for (const std::uint32_t options : {0u, binary_options::StreamForm, binary_options::AbsolutePrefixes}) {
    const Bytes walked = Write(&every, DescriptorOf<serializer_test::EveryKind>(), options);
    const Bytes whole = Write(&plain, DescriptorOf<serializer_test::PlainKinds>(), options);
    // Header and id, then (with absolute prefixes) the top-level block's end.
    const std::size_t head = ((options & binary_options::StreamForm) != 0 ? 12 : 4) + 5 +
                             ((options & binary_options::AbsolutePrefixes) != 0 ? 4 : 0);
    // The comparison starts behind the head, because the ids differ and, with absolute prefixes,
    // so does the end of the top-level block. The head is 9 bytes in plain form, 17 in stream form
    // and 13 with absolute prefixes.
    ASSERT_GT(whole.size(), head);
    // The longer record must reach at least as far as the shorter one, since its bytes are taken
    // up to that length below.
    ASSERT_GT(walked.size(), whole.size());
    EXPECT_EQ(Hex(Bytes(whole.begin() + head, whole.end())),
              Hex(Bytes(walked.begin() + head, walked.begin() + static_cast<std::ptrdiff_t>(whole.size()))))
        << options;
    detail::DescribedObjectPtr back;
    ASSERT_EQ(Read(whole, back, options), sOk);
    EXPECT_EQ(Hex(Write(back.get(), back.descriptor(), options)), Hex(whole)) << options;
  }
}

// Values held by pointer, as the argument lists of remote calls hold them; a field without a
// value among them.
struct HeldValues {
  static constexpr std::uint32_t SerializationId = 0x7E5700F1;
  HeldValues() = default;
  // Copying is barred because refs points at this object's own members; a copy would read and
  // write the values of the original.
  HeldValues(const HeldValues&) = delete;
  HeldValues& operator=(const HeldValues&) = delete;
  std::uint32_t number = 0;
  types::string_t text;
  std::uint64_t wide = 0;
  std::uint16_t small = 0;
  bool flag = false;
  // The position in this array is the number that HeldField takes, so the two have to be changed
  // together.
  const void* refs[5] = {&number, &text, &wide, &small, &flag};
};

// Turns a position in refs into the offset of that pointer. With pointers of 8 bytes, position 3
// lies 24 bytes into the array. The size passed in is that of the value pointed to.
constexpr SerFieldDescriptor HeldField(std::uint32_t type, std::size_t at, std::uint32_t size) {
  const auto offset = static_cast<std::uint32_t>(offsetof(HeldValues, refs) + at * sizeof(void*));
  return SerFieldDescriptor{type, "", ser::kFlagIndirect, offset, size, nullptr, nullptr, nullptr, 0};
}
// The entry without a value has no pointer in refs, so the positions run on across it: text is 1
// and wide is 2.
constexpr SerFieldDescriptor kHeldFields[] = {
    HeldField(ser::kTypeUInt32, 0, 4),
    HeldField(ser::kTypeString, 1, sizeof(types::string_t)),
    SerFieldDescriptor{ser::kTypeNoValue, "", 0, 0, 0, nullptr, nullptr, nullptr, 0},
    HeldField(ser::kTypeUInt64, 2, 8),
    HeldField(ser::kTypeUInt16, 3, 2),
    HeldField(ser::kTypeBool, 4, 1),
    ser::EndField()};
constexpr SerObjDescriptor kHeldDescriptor{HeldValues::SerializationId, "HeldValues", sizeof(HeldValues), kHeldFields,
                                           nullptr};

// The items of a vector of Item, described by a given descriptor.
class ItemsDescribedBy final : public SerVectorHelper {
 public:
  // The descriptor is borrowed and must live as long as this helper and the field table that
  // refers to it.
  explicit ItemsDescribedBy(const SerObjDescriptor* descriptor) : descriptor_(descriptor) {}
  // Resize, sizes and item access are passed on to the standard helper, so the container is
  // handled the same way and just the description of its items differs.
  result_t Resize(void* container, std::uint32_t count) const noexcept override {
    return items_.Resize(container, count);
  }
  result_t GetSize(const void* container, std::uint32_t* count) const noexcept override {
    return items_.GetSize(container, count);
  }
  result_t GetItem(void* container, std::uint32_t index, void** item) const noexcept override {
    return items_.GetItem(container, index, item);
  }
  // The one answer that is changed: the items are read and written by the descriptor given to the
  // constructor.
  result_t GetElementDescriptor(const SerObjDescriptor** descriptor) const noexcept override {
    *descriptor = descriptor_;
    return sOk;
  }
  result_t GetElementSize(std::uint32_t* size) const noexcept override { return items_.GetElementSize(size); }

 private:
  const SerVectorHelper& items_ = ser::kStructVectorHelper<serializer_test::Item>;
  const SerObjDescriptor* descriptor_;
};

TEST_F(BinaryRecordsTest, ARecordOfPlainValuesReadsEveryCutAndFlippedByteAsTheFieldWalkReadsIt) {
  // Copies of a descriptor beyond the plans a serializer keeps are read field by field: the
  // reference for the planned read of the same bytes, whatever their damage. The records: one of
  // every plain kind; values held by pointer; a container of records with texts short and long.
  const serializer_test::PlainKinds plain = serializer_test::MakePlainKinds();
  HeldValues held;
  held.number = 300;
  held.text = "held";
  held.wide = 132000000000000000ull;
  held.small = 0x1234;
  held.flag = true;
  serializer_test::Outer outer;
  outer.count = 3;
  // One, two and five bytes long when written, so a cut or flipped byte can fall inside a number
  // as well as between numbers.
  outer.numbers = {1, 128, 0xFFFFFFFF};
  // The item's weight is 200 times its place in the list: 0, 200 and 400, the first written as one
  // byte and the others as two.
  for (const char* name : {"a", "", "a name longer than the string's own room"})
    outer.list.push_back(
        serializer_test::Item{types::string_t(name), static_cast<std::uint32_t>(outer.list.size() * 200)});

  const SerObjDescriptor* plainPlanned = DescriptorOf<serializer_test::PlainKinds>();
  const SerObjDescriptor* outerPlanned = DescriptorOf<serializer_test::Outer>();
  // These writes come first so that the descriptors under test get their plans while there is
  // still room; the 300 copies after them use up the rest.
  Write(&plain, plainPlanned);
  Write(&held, &kHeldDescriptor);
  Write(&outer, outerPlanned);
  const std::vector<SerObjDescriptor> copies(300, *plainPlanned);
  for (const SerObjDescriptor& copy : copies) Write(&plain, &copy);
  // A copy at a new address, first used when no room for plans is left, so it goes field by field
  // although its contents are the same.
  const SerObjDescriptor heldWalked = kHeldDescriptor;
  const SerObjDescriptor itemWalked = *DescriptorOf<serializer_test::Item>();
  const ItemsDescribedBy walkedItems(&itemWalked);
  // Outer's three fields and the closing entry. The table has to be copied because the library's
  // own must not be changed.
  std::vector<SerFieldDescriptor> outerFields(outerPlanned->fields, outerPlanned->fields + 4);
  // Swaps the description of the list's items as well. Without this the outer record would be
  // walked, but its items would still go by the planned descriptor of Item.
  outerFields[2].typeInfo = &walkedItems;
  SerObjDescriptor outerWalked = *outerPlanned;
  outerWalked.fields = outerFields.data();

  const auto readAll = [&]<class T>(const T& source, const SerObjDescriptor* planned, const SerObjDescriptor* walked) {
    // Reads the same bytes into two new objects, one by each descriptor, and compares first the
    // results and then what was read. An ASSERT in here leaves just this lambda, so the loops go
    // on.
    const auto readBoth = [&](const Bytes& bytes, std::uint32_t options, const std::string& what) {
      T viaPlan;
      T viaWalk;
      detail::DescribedObjectPtr planPair(&viaPlan, planned);
      detail::DescribedObjectPtr walkPair(&viaWalk, walked);
      const result_t planResult = Read(bytes, planPair, options);
      ASSERT_EQ(planResult, Read(bytes, walkPair, options)) << what;
      // Whatever either read left in its object, the other left the same.
      EXPECT_EQ(Hex(Write(&viaPlan, planned, options)), Hex(Write(&viaWalk, planned, options))) << what;
    };
    for (const std::uint32_t options :
         {0u, binary_options::AbsolutePrefixes, binary_options::StreamForm, binary_options::NoPrefixes}) {
      SCOPED_TRACE(planned->name);
      const Bytes full = Write(&source, planned, options);
      // Both ways must agree on undamaged data first, otherwise the comparisons below would say
      // nothing about reading.
      ASSERT_EQ(Hex(Write(&source, walked, options)), Hex(full));
      // The last turn is the uncut record, so the good case is covered by the same comparison.
      for (std::size_t length = 0; length <= full.size(); ++length)
        readBoth(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)), options,
                 "options " + std::to_string(options) + " cut at " + std::to_string(length));
      for (std::size_t at = 0; at < full.size(); ++at) {
        // Here the result of a damaged read does matter: it need not be a failure, but it has to
        // be the same one on both ways.
        for (const std::uint8_t flip : {0x80, 0xFF, 0x7F}) {
          Bytes broken = full;
          broken[at] ^= flip;
          readBoth(
              broken, options,
              "options " + std::to_string(options) + " flip " + std::to_string(flip) + " at " + std::to_string(at));
        }
      }
    }
  };
  // The last copy was made long after the plans ran out, which makes it a sure choice for the
  // walk.
  readAll(plain, plainPlanned, &copies.back());
  readAll(held, &kHeldDescriptor, &heldWalked);
  readAll(outer, outerPlanned, &outerWalked);
}

TEST_F(BinaryRecordsTest, ItemTextsOfEveryLengthGoOutAndBackByteForByte) {
  // Around the lengths where copying a text changes its way (4, 8, 16 bytes) and the string's own
  // room (15 characters): the bytes are the count and the text, and each text reads back whole
  // beside its neighbours.
  serializer_test::Outer outer;
  std::string all;
  for (std::uint32_t length = 0; length <= 40; ++length) {
    std::string text;
    // The first letter depends on the length, so neighbouring texts differ: length 3 gives "DEF",
    // length 4 gives "EFGH". A text copied from the wrong item would not match.
    for (std::uint32_t i = 0; i < length; ++i) text.push_back(static_cast<char>('A' + (length + i) % 26));
    outer.list.push_back(serializer_test::Item{types::string_t(text), length});
    all += text;
  }
  const Bytes bytes = Write(&outer, DescriptorOf<serializer_test::Outer>());
  std::size_t at = 4 + 5 + 1 + 1 + 1;  // header, id, count, no numbers, item count
  for (const serializer_test::Item& item : outer.list) {
    const std::size_t length = item.name.size();
    // The lowest byte of the four-byte block size. One byte for the count, the text and one byte
    // for the weight: 5 for a text of 3, and 42 for the longest, so a single byte is enough to
    // compare.
    ASSERT_EQ(bytes[at], 1 + length + 1) << length;  // the block's size
    ASSERT_EQ(bytes[at + 4], length);
    EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at + 5),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + 5 + length)),
              std::string(item.name.view()));
    // Moves over the size, the count, the text and the weight: 9 bytes for a text of length 3.
    at += 4 + 1 + length + 1;
  }
  // The steps must add up to the whole record, so nothing follows the last item.
  EXPECT_EQ(at, bytes.size());

  serializer_test::Outer back;
  detail::DescribedObjectPtr pair(&back, DescriptorOf<serializer_test::Outer>());
  ASSERT_EQ(Read(bytes, pair), sOk);
  ASSERT_EQ(back.list.size(), outer.list.size());
  for (std::size_t i = 0; i < back.list.size(); ++i) {
    EXPECT_EQ(back.list[i].name.view(), outer.list[i].name.view()) << i;
    // The terminating zero is not part of these bytes, so the reader has to put it behind the text
    // itself.
    EXPECT_EQ(back.list[i].name.data()[back.list[i].name.size()], '\0') << i;
    EXPECT_EQ(back.list[i].weight, outer.list[i].weight) << i;
  }
}

TEST_F(BinaryRecordsTest, PlansOfManyDescriptorsAndOfConcurrentFirstUsesGiveTheSameBytes) {
  // More descriptors than the serializer keeps plans for: the others are walked field by field.
  const serializer_test::PlainKinds plain = serializer_test::MakePlainKinds();
  const Bytes expected = Write(&plain, DescriptorOf<serializer_test::PlainKinds>());
  const std::vector<SerObjDescriptor> copies(400, *DescriptorOf<serializer_test::PlainKinds>());
  for (const SerObjDescriptor& copy : copies) ASSERT_EQ(Hex(Write(&plain, &copy)), Hex(expected));

  // A new serializer met by several threads at once.
  iface_ptr_t<IBinarySerializer> fresh;
  // It has made no plan yet, so the threads below compete for the first use of the same
  // descriptor.
  ASSERT_EQ(CreateBinarySerializer(&locator_, IBinarySerializer::Iid, fresh.put_void(), nullptr, 0, 1), sOk);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    // The threads share the source object, the serializer and the allocator. They count
    // differences rather than assert, and the verdict is given after they have been joined.
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const detail::DescribedObjectPtr pair(const_cast<serializer_test::PlainKinds*>(&plain),
                                              DescriptorOf<serializer_test::PlainKinds>());
        std::uint8_t* buffer = nullptr;
        std::uint32_t size = 0;
        if (fresh->Serialize(&pair, &allocator_, &buffer, &size, 0) != sOk || Bytes(buffer, buffer + size) != expected)
          ++mismatches;
        // Each pass gives its buffer back, whether or not it matched.
        allocator_.Free(buffer);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(BinaryRecordsTest, DescriptorsDeclaredFixedWhileOthersWriteGiveTheSameBytes) {
  // Declared descriptors stay for the process: these live in static storage.
  static SerObjDescriptor lists[64];
  const serializer_test::PlainKinds plain = serializer_test::MakePlainKinds();
  SerObjDescriptor undeclared = *DescriptorOf<serializer_test::PlainKinds>();
  // Without an id the descriptor belongs to the kind that is not planned by its address unless it
  // has been declared.
  undeclared.serializationId = 0;
  const Bytes expected = Write(&plain, &undeclared);
  // Filled before the threads start, since from then on the descriptors are read by several of
  // them and must not change.
  for (SerObjDescriptor& list : lists) list = undeclared;

  // Each thread declares its share of the lists while all of them write every list through one
  // new serializer.
  iface_ptr_t<IBinarySerializer> fresh;
  ASSERT_EQ(CreateBinarySerializer(&locator_, IBinarySerializer::Iid, fresh.put_void(), nullptr, 0, 1), sOk);
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  std::atomic<int> refused{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < std::size(lists); ++i) {
        // Deals the lists out by remainder: with four threads, thread 1 declares 1, 5, 9 and so on
        // up to 61, sixteen in all. A refusal is counted and checked after the join.
        if (i % kThreads == static_cast<std::size_t>(t) && !DeclareFixedDescriptor(&lists[i])) ++refused;
        // One index goes up while the other comes down, 0 with 63, then 1 with 62, so the threads
        // write lists that are already declared as well as lists that are not yet.
        for (const std::size_t at : {i, std::size(lists) - 1 - i}) {
          const detail::DescribedObjectPtr pair(const_cast<serializer_test::PlainKinds*>(&plain), &lists[at]);
          std::uint8_t* buffer = nullptr;
          std::uint32_t size = 0;
          if (fresh->Serialize(&pair, &allocator_, &buffer, &size, 0) != sOk ||
              Bytes(buffer, buffer + size) != expected)
            ++mismatches;
          allocator_.Free(buffer);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(refused.load(), 0);
  // Another serializer, the fixture's, now meets the same lists with all declarations done and
  // must give the same bytes.
  for (const SerObjDescriptor& list : lists) EXPECT_EQ(Hex(Write(&plain, &list)), Hex(expected));
}

TEST_F(BinaryRecordsTest, ACallersBufferThatTakesTheDataIsKeptBesideAnAllocator) {
  // Records whose bytes are fewer than their fixed room (empty texts, one-byte numbers): room made
  // ahead for all of them must not trade the caller's block for one of the allocator's.
  serializer_test::Outer outer;
  // Each item takes 6 bytes: 4 for the block size, 1 for the empty text's count and 1 for a weight
  // below 128. With 12 bytes before them the record is 612 bytes long.
  for (std::uint32_t i = 0; i < 100; ++i) outer.list.push_back(serializer_test::Item{types::string_t(), i});
  const Bytes expected = Write(&outer, DescriptorOf<serializer_test::Outer>());
  // Exactly as large as the record, with nothing to spare for a generous estimate.
  Bytes block(expected.size());
  std::uint8_t* buffer = block.data();
  auto size = static_cast<std::uint32_t>(block.size());
  const detail::DescribedObjectPtr pair(&outer, DescriptorOf<serializer_test::Outer>());
  ASSERT_EQ(binary_->Serialize(&pair, &allocator_, &buffer, &size, 0), sOk);
  // The pointer goes in and out: had the serializer moved to a buffer of its own, it would now
  // lead there.
  EXPECT_EQ(buffer, block.data());
  // If the expectation above fails, the other buffer is still given back, so a leak is not
  // reported on top.
  if (buffer != block.data()) allocator_.Free(buffer);
  EXPECT_EQ(Hex(block), Hex(expected));
}

TEST_F(BinaryRecordsTest, ACallersBufferOfTheExactSizeTakesTheRecordWithoutAnAllocator) {
  const serializer_test::PlainKinds plain = serializer_test::MakePlainKinds();
  const Bytes expected = Write(&plain, DescriptorOf<serializer_test::PlainKinds>());
  // The exact size must do and one byte less must not, which leaves no room for an estimate on the
  // high side or a write past the end.
  for (const std::size_t room : {expected.size(), expected.size() - 1}) {
    Bytes block(room);
    std::uint8_t* buffer = block.data();
    auto size = static_cast<std::uint32_t>(block.size());
    const detail::DescribedObjectPtr pair(const_cast<serializer_test::PlainKinds*>(&plain),
                                          DescriptorOf<serializer_test::PlainKinds>());
    // With no allocator there is no second buffer to turn to, so the caller's block has to take
    // the record or the call fails.
    const result_t written = binary_->Serialize(&pair, nullptr, &buffer, &size, 0);
    if (room == expected.size()) {
      ASSERT_EQ(written, sOk);
      EXPECT_EQ(buffer, block.data());
      EXPECT_EQ(Hex(block), Hex(expected));
    } else {
      EXPECT_EQ(written, eBufferTooSmall);
    }
  }
}

using serializer_test::Holders;
using serializer_test::KeyedItem;
using serializer_test::PointerArray;
using serializer_test::RareItem;
using serializer_test::SpecialItem;

TEST_F(BinaryRecordsTest, AStoredNullEmptiesThePointerAndFreesWhatItHeld) {
  const serializer_test::Item item{types::string_t("held"), 1};
  for (const Medium medium : kMedia) {
    // Nothing is set, so what is stored is a null for each pointer.
    const Holders empty;
    const Stored stored = Store(medium, &empty, DescriptorOf<Holders>());
    Holders holders;
    holders.holder = detail::DescribedObjectPtr::Create(DescriptorOf<serializer_test::Item>(), &allocator_, &item);
    // The typed pointer is filled by hand with a new object and the allocator that is to free it.
    holders.typed.value.object = DescriptorOf<serializer_test::Item>()->helper->Create(&item, &allocator_);
    holders.typed.value.allocator = &allocator_;
    // The reference that typed.value holds on its allocator. It is given up when the pointer is
    // emptied, which leaves the allocator null in the check below.
    allocator_.AddRef();
    ASSERT_EQ(Load(medium, stored, &holders, DescriptorOf<Holders>()), sOk) << NameOf(medium);
    EXPECT_FALSE(holders.holder) << NameOf(medium);
    EXPECT_EQ(holders.typed.get(), nullptr) << NameOf(medium);
    EXPECT_EQ(holders.typed.value.allocator, nullptr) << NameOf(medium);
    // Neither of the two objects made above may survive: a null in the data has to free what the
    // pointer held, not just clear it.
    EXPECT_EQ(LiveObjects(), 0) << NameOf(medium);

    // The same for one slot of a fixed array; the others are read into what they hold.
    PointerArray written;
    written.slots[0] = detail::DescribedObjectPtr::Create(DescriptorOf<serializer_test::Item>(), &allocator_, &item);
    written.slots[2] = detail::DescribedObjectPtr::Create(DescriptorOf<serializer_test::Item>(), &allocator_, &item);
    const Stored slots = Store(medium, &written, DescriptorOf<PointerArray>());
    // Frees the two written items, so the count of live objects further down speaks of the array
    // that was read into.
    written = PointerArray();
    PointerArray array;
    for (auto& slot : array.slots)
      slot = detail::DescribedObjectPtr::Create(DescriptorOf<serializer_test::Item>(), &allocator_);
    ASSERT_EQ(Load(medium, slots, &array, DescriptorOf<PointerArray>()), sOk) << NameOf(medium);
    EXPECT_EQ(array.slots[0].get_as<serializer_test::Item>()->name, "held") << NameOf(medium);
    EXPECT_FALSE(array.slots[1]) << NameOf(medium);
    EXPECT_EQ(array.slots[2].get_as<serializer_test::Item>()->name, "held") << NameOf(medium);
    // Three items were made for the slots, and the null stored for slot 1 freed one of them.
    EXPECT_EQ(LiveObjects(), 2) << NameOf(medium);
  }
}

TEST_F(BinaryRecordsTest, APointerTakesOnlyItsStructureOrOneDerivedFromIt) {
  const KeyedItem keyed{types::string_t("k"), 11};
  SpecialItem special;
  special.name = "special";
  special.bonus = 2;
  RareItem rare;
  rare.name = "rare";
  rare.origin = "far";
  struct Case {
    const char* what;
    // The stored id comes from here, and the reader judges by it whether the object fits the
    // field.
    const SerObjDescriptor* descriptor;  // of the object stored in each pointer
    const void* object;
    result_t expected;
  };
  const Case cases[] = {
      {"unrelated structure", DescriptorOf<KeyedItem>(), &keyed, eInvalidType},
      {"the container of the field", DescriptorOf<Holders>(), nullptr, eInvalidType},
      {"derived structure", DescriptorOf<SpecialItem>(), &special, sOk},
      {"structure derived twice", DescriptorOf<RareItem>(), &rare, sOk},
  };
  // Stands in for the case whose object is null, since its type is the container itself and an
  // empty one is enough.
  Holders inner;
  for (const Medium medium : kMedia) {
    for (const Case& c : cases) {
      const void* object = c.object != nullptr ? c.object : &inner;
      // The writer does not check what a pointer holds; each pointer kind in turn holds the object.
      for (int pointer = 0; pointer < 3; ++pointer) {
        Holders holders;
        // Borrowed without an allocator, so nothing is freed when holders goes out of scope at the
        // end of the turn.
        if (pointer == 0) holders.holder = detail::DescribedObjectPtr(const_cast<void*>(object), c.descriptor);
        if (pointer == 1)
          holders.typed.value = TypedObjectPtr{const_cast<void*>(object), c.descriptor->serializationId, nullptr};
        if (pointer == 2) holders.many.push_back(detail::DescribedObjectPtr(const_cast<void*>(object), c.descriptor));
        const Stored stored = Store(medium, &holders, DescriptorOf<Holders>());
        holders.typed.value.object = nullptr;  // not owned

        Holders back;
        const result_t read = Load(medium, stored, &back, DescriptorOf<Holders>());
        // The three kinds of pointer must judge alike, and so must the two media; the message
        // names the combination that did not.
        EXPECT_EQ(read, c.expected) << NameOf(medium) << ", " << c.what << ", pointer " << pointer;
        if (c.expected == sOk) {
          // Picks the pointer that was filled. A vector that stayed empty counts as null, so the
          // check fails cleanly instead of reaching past its end.
          const void* held = pointer == 0   ? back.holder.get()
                             : pointer == 1 ? back.typed.value.object
                                            : (back.many.empty() ? nullptr : back.many[0].get());
          EXPECT_NE(held, nullptr) << NameOf(medium) << ", " << c.what << ", pointer " << pointer;
          if (pointer == 1) {
            // The typed pointer must keep the id of the structure actually stored, not of the one
            // the field is declared with, as that id tells later users what the object is.
            EXPECT_EQ(back.typed.value.serializationId, c.descriptor->serializationId) << NameOf(medium);
          }
        } else {
          EXPECT_FALSE(back.holder) << NameOf(medium) << ", " << c.what;
          EXPECT_EQ(back.typed.get(), nullptr) << NameOf(medium) << ", " << c.what;
          // Checked while back is still alive, so an object left in any of its pointers would be
          // counted too.
          EXPECT_EQ(LiveObjects(), 0) << NameOf(medium) << ", " << c.what << ", pointer " << pointer;
        }
      }
    }
  }
  // A typed value's object names no structure: it takes whichever the data names.
  for (const Medium medium : kMedia) {
    serializer_test::Typed typed;
    // The typed value gets an object with its descriptor and needs no structure named in advance.
    typed.object.SetDescribedObject(&keyed, DescriptorOf<KeyedItem>(), &allocator_);
    const Stored stored = Store(medium, &typed, DescriptorOf<serializer_test::Typed>());
    serializer_test::Typed back;
    ASSERT_EQ(Load(medium, stored, &back, DescriptorOf<serializer_test::Typed>()), sOk) << NameOf(medium);
    const detail::DescribedObjectPtr* object = back.object.GetDescribedObject();
    // Asserted before use, since a value of another kind would have no described object to look
    // at.
    ASSERT_NE(object, nullptr) << NameOf(medium);
    EXPECT_EQ(object->descriptor(), DescriptorOf<KeyedItem>()) << NameOf(medium);
    EXPECT_EQ(object->get_as<KeyedItem>()->value, 11u) << NameOf(medium);
  }
}

// Typed values that each hold a Typed, `depth` levels down.
Bytes NestedTypedStream(std::uint32_t depth) {
  // Appends the id as it stands in the bytes, in seven-bit groups; five bytes are the most a
  // 32-bit number can take.
  auto id = [](Bytes& out) {
    std::uint8_t groups[5];
    const std::uint32_t count =
        serialization::stream_detail::EncodeVarUInt(serializer_test::Typed::SerializationId, groups);
    out.insert(out.end(), groups, groups + count);
  };
  Bytes stream{0x01, 0x00, 0x00, 0x00};
  id(stream);
  // Each level: "value_type" 17, presence, id, block size; the innermost Typed is two empty kinds; then each
  // level's "object_type" 0.
  for (std::uint32_t level = depth; level > 0; --level) {
    stream.push_back(17);
    stream.push_back(1);
    id(stream);
    // The innermost block holds two bytes, and each level around it adds 12: kind, presence, a
    // five-byte id, a four-byte size and the closing zero. For depth 2 the outer block is 14 bytes
    // and the inner one 2.
    const std::uint32_t size = 2 + 12 * (level - 1);
    for (int shift = 0; shift < 32; shift += 8) stream.push_back(static_cast<std::uint8_t>(size >> shift));
  }
  // Two zeros for the innermost Typed and one to close each level, so depth 1 ends in three.
  stream.insert(stream.end(), depth + 2, 0x00);
  return stream;
}

TEST_F(BinaryRecordsTest, StructuresNestedBeyondTheLimitAreRefusedBeforeTheStackRunsOut) {
  struct Case {
    std::uint32_t depth;
    result_t expected;
  };
  // One step inside the limit, one beyond it, and a depth where recursion without a limit would be
  // in danger of using up the stack.
  const Case cases[] = {{ser::kMaxNesting - 1, sOk}, {ser::kMaxNesting + 1, eUnspecified}, {100000, eUnspecified}};
  for (const Case& c : cases) {
    const Bytes stream = NestedTypedStream(c.depth);
    detail::DescribedObjectPtr object;
    EXPECT_EQ(Read(stream, object), c.expected) << c.depth;
    // A record inside the limit leaves a real chain of objects, which has to be freed before they
    // are counted; after a refusal there is nothing to free.
    object.Reset();
    EXPECT_EQ(LiveObjects(), 0) << c.depth;
  }
  // The storage serializer walks nodes the same way.
  for (const Case& c : cases) {
    if (c.depth > 1000) continue;  // the test's own storage would unwind that deep
    auto root = test::MemoryStorage::Create("root");
    types::variant_t number;
    number.SetUInt32(serializer_test::Typed::SerializationId);
    ASSERT_EQ(root->SetValue(storage_names::UniqueId, &number, nullptr), sOk);
    // Starts at the root and then moves down. root keeps the top node, and with it the chain,
    // while node walks away from it.
    iface_ptr_t<IStorage> node(root.get());
    for (std::uint32_t level = 0; level < c.depth; ++level) {
      types::variant_t kind;
      kind.SetUInt32(types::value_kind::DescribedObject);
      // The kind is stored beside the value under the same name with a suffix; it tells the reader
      // that the child node holds a described object.
      ASSERT_EQ(node->SetValue((std::string("value") + storage_names::TypeSuffix).c_str(), &kind, nullptr), sOk);
      iface_ptr_t<IStorage> child;
      ASSERT_EQ(node->CreateNode(storage_names::Value, child.put()), sOk);
      // Each child is itself a Typed and carries its id, so the reader finds the same structure
      // one level further down.
      ASSERT_EQ(child->SetValue(storage_names::UniqueId, &number, nullptr), sOk);
      node = std::move(child);
    }
    // Drops the last reference from the building loop; from here the chain is held through root
    // alone.
    node.reset();
    detail::DescribedObjectPtr object;
    // The same results as for the bytes are expected, so both serializers keep the same limit on
    // nesting.
    EXPECT_EQ(SerializerFixture::Read(object, root.get()), c.expected) << c.depth;
    object.Reset();
    EXPECT_EQ(LiveObjects(), 0) << c.depth;
  }
}

}  // namespace
}  // namespace uvo

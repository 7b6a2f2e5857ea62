/*
 * Pins down variant_t, a value tagged with its kind: the kind numbers, conversion between numeric
 * kinds, ownership of strings, bytes and objects, and access to outside memory through references.
 * The fixture's counting allocator carries the ownership checks, since live blocks and its
 * reference count show whether a value was copied, moved or released. OwningCases supplies a
 * setter and a check for each of four owning kinds, and the lifetime, copy and failure tests run
 * the same steps over that table. Whatever a test allocates from the fixture must be released
 * before TearDown.
 */
#include <component/uvo/serialization/descriptor_impl.h>
#include <component/uvo/serialization/variant.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "support/test_services.h"

namespace uvo {
namespace {

using types::byte_range_t;
using types::byte_vector_t;
using types::string_t;
using types::u16string_t;
using types::variant_t;
namespace kind = types::value_kind;

// Longer than the inline buffer of both string kinds, so every copy is a heap block.
constexpr char kLongText[] = "a text too long for the inline buffer";
constexpr char16_t kLongWideText[] = u"a text too long for the inline buffer";

// Payload for the described-object cases. Its string member means that copying the raw bytes is
// not enough, so clones have to go through the helper below.
struct Record {
  string_t text;
  std::uint32_t number = 0;
};

const SerObjDescriptorImpl<Record> kRecordHelper;
// Holds the end marker and no fields. Clones still carry the right text and number, so the copying
// is done by the helper and not by walking this table.
const SerFieldDescriptor kRecordFields[] = {ser::EndField()};
// Ties the type's id, name, size, fields and helper together. Tests compare descriptors by
// address, so this one object has to serve all of them.
const SerObjDescriptor kRecordDescriptor{0x12345678, "Record", sizeof(Record), kRecordFields, &kRecordHelper};

class VariantTest : public ::testing::Test {
 protected:
  // Runs when the test body's variants are already gone. A block still alive means a leak, and a
  // reference count above the fixture's own 1 means that something still holds the allocator.
  void TearDown() override {
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);
  }

  // The returned wrapper holds a reference while it lives. Passed as a temporary, it gives that
  // reference back at the end of the statement, so later counts show what the variant itself
  // holds.
  abi_v1_allocator Allocator() { return abi_v1_allocator(&allocator_); }

  test::CountingAllocator allocator_;
};

// How to give a variant a value of each kind that owns something.
struct OwningCase {
  const char* name;
  types::value_kind_t kind;
  std::function<void(variant_t&, const abi_v1_allocator&)> set;
  // Tests for null before it reads, so a variant of the wrong kind gives false instead of a crash.
  std::function<bool(const variant_t&)> holdsValue;
};

std::vector<OwningCase> OwningCases() {
  // Static because the lambdas use it after this function has returned.
  static const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  return {
      {"string", kind::String, [](variant_t& v, const abi_v1_allocator& a) { v.SetString(kLongText, a); },
       [](const variant_t& v) { return v.GetString() != nullptr && *v.GetString() == kLongText; }},
      {"wide string", kind::WideString,
       [](variant_t& v, const abi_v1_allocator& a) { v.SetWideString(kLongWideText, a); },
       [](const variant_t& v) { return v.GetWideString() != nullptr && *v.GetWideString() == kLongWideText; }},
      {"byte vector", kind::ByteVector,
       [](variant_t& v, const abi_v1_allocator& a) { v.SetByteVector(std::begin(bytes), std::end(bytes), a); },
       [](const variant_t& v) {
         const byte_vector_t* held = v.GetByteVector();
         // The size is compared first, so memcmp cannot run past the end of a shorter vector.
         return held != nullptr && held->size() == sizeof(bytes) &&
                std::memcmp(held->data(), bytes, sizeof(bytes)) == 0;
       }},
      {"described object", kind::DescribedObject,
       [](variant_t& v, const abi_v1_allocator& a) {
         // The record dies when the setter returns, so the later check passes only if the variant
         // made its own copy.
         const Record record{string_t("record"), 42};
         v.SetDescribedObject(&record, &kRecordDescriptor, a.get());
       },
       [](const variant_t& v) {
         const auto* held = v.GetDescribedObject();
         return held != nullptr && held->owns() && held->descriptor() == &kRecordDescriptor &&
                held->get_as<Record>()->number == 42 && held->get_as<Record>()->text == "record";
       }},
  };
}

TEST(ValueKinds, NumbersAndFlagsAreThoseOfTheStorageModel) {
  // The numbers are written out as literals, so reordering or inserting a kind fails here instead
  // of quietly changing what stored numbers mean.
  const std::pair<types::value_kind_t, std::int32_t> table[] = {{kind::Empty, 0},
                                                                {kind::Null, 1},
                                                                {kind::Bool, 2},
                                                                {kind::Int8, 3},
                                                                {kind::Int16, 4},
                                                                {kind::Int32, 5},
                                                                {kind::Int64, 6},
                                                                {kind::UInt8, 7},
                                                                {kind::UInt16, 8},
                                                                {kind::UInt32, 9},
                                                                {kind::UInt64, 10},
                                                                {kind::Double, 11},
                                                                {kind::DateTime, 12},
                                                                {kind::Object, 13},
                                                                {kind::String, 14},
                                                                {kind::WideString, 15},
                                                                {kind::ByteRange, 16},
                                                                {kind::DescribedObject, 17},
                                                                {kind::ByteVector, 0x1007},
                                                                {kind::ReferenceFlag, 0x4000}};
  for (const auto& [value, number] : table) EXPECT_EQ(value, number);

  // Flags add to the kind: 0x1007 is the vector flag 0x1000 with UInt8's 7, and a reference adds
  // 0x4000, giving 0x5007. Base takes the reference flag off again, so 0x400E becomes 14, but it
  // keeps the vector flag.
  EXPECT_EQ(kind::Reference(kind::ByteVector), 0x5007);
  EXPECT_EQ(kind::Base(0x400E), kind::String);
  EXPECT_EQ(kind::Base(0x5007), kind::ByteVector);
  EXPECT_TRUE(kind::IsReference(0x4011));
  EXPECT_FALSE(kind::IsReference(kind::ByteVector));
}

TEST(ValueKinds, ValidKindsAreTheBaseKindsTheByteVectorAndTheirReferences) {
  for (types::value_kind_t k = 0; k <= 17; ++k) {
    EXPECT_TRUE(kind::IsValid(k)) << k;
    // At k = 0 this covers the bare flag 0x4000, a reference to Empty, which counts as valid and
    // is used further down as an assignment target.
    EXPECT_TRUE(kind::IsValid(k | kind::ReferenceFlag)) << k;
  }
  // 18 is one past the last base kind, and 0x4012 is the same number with the reference flag.
  // 0x1009 would be a vector of UInt32, but bytes are the one element type accepted.
  for (const types::value_kind_t k : {18, 0x1000, 0x1009, 0x2000, 0x4012, 0x8000, -1}) {
    EXPECT_FALSE(kind::IsValid(k)) << k;
  }
  EXPECT_TRUE(kind::IsValid(0x5007));
  // The numeric kinds form one unbroken run from Bool, 2, to DateTime, 12, so inserting a
  // non-numeric kind between them would break a range test.
  for (types::value_kind_t k = kind::Bool; k <= kind::DateTime; ++k) EXPECT_TRUE(kind::IsNumeric(k)) << k;
  for (const types::value_kind_t k : {0, 1, 13, 14, 15, 16, 17, 0x1007}) EXPECT_FALSE(kind::IsNumeric(k)) << k;
}

TEST(ValueKinds, PayloadTypesMapToTheirKinds) {
  // Checked while compiling, so a wrong mapping stops the build and the test body has nothing to
  // do at run time.
  static_assert(types::value_kind_of_v<bool> == 2);
  static_assert(types::value_kind_of_v<std::int8_t> == 3);
  static_assert(types::value_kind_of_v<std::uint64_t> == 10);
  static_assert(types::value_kind_of_v<datetime::TimeStamp> == 12);
  static_assert(types::value_kind_of_v<IObject*> == 13);
  static_assert(types::value_kind_of_v<string_t> == 14);
  static_assert(types::value_kind_of_v<u16string_t> == 15);
  static_assert(types::value_kind_of_v<byte_range_t> == 16);
  static_assert(types::value_kind_of_v<detail::DescribedObjectPtr> == 17);
  static_assert(types::value_kind_of_v<byte_vector_t> == 0x1007);
}

TEST_F(VariantTest, NumericSettersSetTheirKindAndValue) {
  struct Case {
    types::value_kind_t kind;
    std::function<void(variant_t&)> set;
    // One signed 64-bit column serves all kinds because each chosen value fits in it. The values
    // also stay below 2^53, so the comparison as double is exact.
    std::int64_t expected;
  };
  const Case cases[] = {
      {kind::Bool, [](variant_t& v) { v.SetBool(true); }, 1},
      {kind::Int8, [](variant_t& v) { v.SetInt8(-8); }, -8},
      {kind::Int16, [](variant_t& v) { v.SetInt16(-16000); }, -16000},
      {kind::Int32, [](variant_t& v) { v.SetInt32(-2000000000); }, -2000000000},
      {kind::Int64, [](variant_t& v) { v.SetInt64(-5000000000LL); }, -5000000000LL},
      {kind::UInt8, [](variant_t& v) { v.SetUInt8(200); }, 200},
      {kind::UInt16, [](variant_t& v) { v.SetUInt16(60000); }, 60000},
      {kind::UInt32, [](variant_t& v) { v.SetUInt32(4000000000u); }, 4000000000LL},
      {kind::UInt64, [](variant_t& v) { v.SetUInt64(1ull << 40); }, 1LL << 40},
      {kind::Double, [](variant_t& v) { v.SetDouble(-12.0); }, -12},
      {kind::DateTime, [](variant_t& v) { v.SetDateTime(datetime::TimeStamp(0x0123456789ull)); }, 0x0123456789LL},
  };
  for (const Case& c : cases) {
    variant_t value;
    value.SetString(kLongText, Allocator());  // a previous owned value is released by the setter
    c.set(value);
    EXPECT_EQ(value.GetKind(), c.kind);
    EXPECT_EQ(value.GetInt64(), c.expected) << c.kind;
    EXPECT_EQ(value.GetDouble(), static_cast<double>(c.expected)) << c.kind;
    EXPECT_EQ(allocator_.LiveBlocks(), 0) << c.kind;
  }
}

TEST_F(VariantTest, NumericGettersConvertFromEveryNumericKind) {
  variant_t value;
  value.SetInt8(-1);
  EXPECT_EQ(value.GetUInt32(), 0xFFFFFFFFu);  // sign-extended, then cut
  EXPECT_EQ(value.GetUInt8(), 0xFF);
  value.SetUInt32(0x1FF);
  EXPECT_EQ(value.GetUInt8(), 0xFF);  // cut to the width
  EXPECT_EQ(value.GetInt64(), 0x1FF);
  value.SetUInt8(2);
  // The lowest bit of 2 is clear, so this tells a test for non-zero from a mere cut to one bit.
  EXPECT_TRUE(value.GetBool());
  value.SetDouble(3.9);
  // Fractions are dropped toward zero: 3.9 gives 3 and -3.9 gives -3, not -4.
  EXPECT_EQ(value.GetInt32(), 3);
  value.SetDouble(-3.9);
  EXPECT_EQ(value.GetInt32(), -3);
  // The pointer getters do not convert. A double has no time stamp to point at, so the result is
  // null.
  EXPECT_EQ(value.GetDateTime(), nullptr);
  value.SetDateTime(datetime::TimeStamp(datetime::TimeStamp::kNotSet));
  // The not-set time stamp is a number like others for the numeric getter; IsValid is what tells
  // it apart.
  EXPECT_EQ(value.GetUInt64(), datetime::TimeStamp::kNotSet);
  ASSERT_NE(value.GetDateTime(), nullptr);
  EXPECT_FALSE(value.GetDateTime()->IsValid());
}

TEST_F(VariantTest, DoublesThatDoNotFitAnIntegerAreRefused) {
  // The pairs stand on both sides of the limits: 2^31 - 1 fits and 2^31 does not, -2^31 fits and
  // one less does not. NaN fails every comparison, so a range check has to be written to refuse
  // it.
  const std::pair<double, bool> int32Cases[] = {
      {2147483647.0, true},   {2147483648.0, false}, {-2147483648.0, true},
      {-2147483649.0, false}, {1e300, false},        {std::numeric_limits<double>::quiet_NaN(), false}};
  variant_t value;
  for (const auto& [number, fits] : int32Cases) {
    value.SetDouble(number);
    std::int32_t out = 7;
    EXPECT_EQ(value.GetNumber(out), fits) << number;
    if (!fits) {
      // GetInt32 cannot report a refusal: its 0 looks like a stored 0. A caller that must tell
      // them apart needs GetNumber and its result.
      EXPECT_EQ(value.GetInt32(), 0) << number;
    }
  }
  value.SetDouble(-1.0);
  std::uint64_t unsignedOut = 0;
  EXPECT_FALSE(value.GetNumber(unsignedOut));
  value.SetDouble(18446744073709549568.0);  // the largest double below 2^64
  // Doubles of this size are 2048 apart, so the next one up is 2^64 itself, which no longer fits.
  EXPECT_TRUE(value.GetNumber(unsignedOut));
  EXPECT_EQ(unsignedOut, 18446744073709549568ull);
}

TEST_F(VariantTest, GettersOfOtherKindsGiveNothing) {
  variant_t value;
  value.SetString("12");
  // Text is not parsed: "12" gives 0, just as an unrelated kind would.
  EXPECT_EQ(value.GetInt32(), 0);
  std::int32_t out = 5;
  EXPECT_FALSE(value.GetNumber(out));
  EXPECT_EQ(value.GetWideString(), nullptr);
  EXPECT_EQ(value.GetByteVector(), nullptr);
  EXPECT_EQ(value.GetObject(), nullptr);
  EXPECT_EQ(value.GetReferenceTarget(), nullptr);
  value.SetUInt32(1);
  EXPECT_EQ(value.GetString(), nullptr);
  // Get wants the exact kind. A stored UInt32 is not offered as an int32, although GetInt32 would
  // convert it.
  EXPECT_EQ(value.Get<std::int32_t>(), nullptr);
  ASSERT_NE(value.Get<std::uint32_t>(), nullptr);
}

TEST_F(VariantTest, OwningKindsHoldTheirMemoryThroughTheirAllocatorUntilCleared) {
  for (const OwningCase& c : OwningCases()) {
    SCOPED_TRACE(c.name);
    variant_t value;
    c.set(value, Allocator());
    EXPECT_EQ(value.GetKind(), c.kind);
    EXPECT_TRUE(c.holdsValue(value));
    // A lower bound, because the number of blocks behind a value may differ from kind to kind.
    EXPECT_GE(allocator_.LiveBlocks(), 1);
    // One reference is the fixture's and one the variant's. The variant needs its own, because it
    // must free its memory through this allocator later.
    EXPECT_EQ(allocator_.RefCount(), 2);
    value.Clear();
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);

    {
      // The same release, this time by the destructor instead of Clear.
      variant_t destroyed;
      c.set(destroyed, Allocator());
    }
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);
  }
}

TEST_F(VariantTest, CopiesAreDeepAndMovesHandTheMemoryOver) {
  for (const OwningCase& c : OwningCases()) {
    SCOPED_TRACE(c.name);
    variant_t original;
    c.set(original, Allocator());
    // The later counts are multiples of this one, so the test need not know how many blocks a kind
    // uses.
    const std::int64_t blocks = allocator_.LiveBlocks();

    variant_t copy(original);
    EXPECT_TRUE(c.holdsValue(copy));
    EXPECT_EQ(allocator_.LiveBlocks(), 2 * blocks);  // the copy uses the source's allocator

    variant_t assigned;
    // Starts with a number, so the assignment below has to change the kind as well as copy the
    // value.
    assigned.SetUInt32(1);
    assigned = copy;
    EXPECT_TRUE(c.holdsValue(assigned));
    const variant_t& same = assigned;
    assigned = same;  // self-assignment keeps the value
    EXPECT_TRUE(c.holdsValue(assigned));
    // The original, the copy and the assigned variant hold one set each.
    EXPECT_EQ(allocator_.LiveBlocks(), 3 * blocks);

    // Counts allocations made so far and does not fall when blocks are freed. Staying equal
    // through two moves proves that the memory was handed over.
    const std::int64_t allocations = allocator_.Allocations();
    variant_t moved(std::move(copy));
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_TRUE(c.holdsValue(moved));
    assigned = std::move(moved);
    EXPECT_TRUE(moved.IsEmpty());
    EXPECT_TRUE(c.holdsValue(assigned));
    EXPECT_EQ(allocator_.Allocations(), allocations);
    // The move assignment released the old value of its target, which takes three sets down to
    // two: the original's and the one handed over.
    EXPECT_EQ(allocator_.LiveBlocks(), 2 * blocks);

    variant_t other;
    other.SetInt16(-3);
    // Swaps across kinds, an owning value against a plain number, so the kind has to travel with
    // the payload.
    swap(other, assigned);
    EXPECT_TRUE(c.holdsValue(other));
    EXPECT_EQ(assigned.GetInt16(), -3);
  }
}

TEST_F(VariantTest, AConstructionThatThrowsLeavesTheVariantEmpty) {
  for (const OwningCase& c : OwningCases()) {
    SCOPED_TRACE(c.name);
    variant_t value;
    value.SetUInt32(5);
    allocator_.FailNext(1);
    EXPECT_THROW(c.set(value, Allocator()), std::bad_alloc);
    // The earlier 5 is gone: a setter that changes the kind drops the old value before building
    // the new one, and a failure between the two leaves Empty. The allocator reference must be
    // given back too.
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);

    // A failed copy assignment keeps the target's value.
    variant_t source;
    c.set(source, Allocator());
    variant_t target;
    target.SetInt32(9);
    // Every allocation fails until FailNext(0). Copy assignment differs from the setters here: the
    // target still holds 9 afterwards, so the copy has to be complete before the old value is
    // touched.
    allocator_.FailAll();
    EXPECT_THROW(target = source, std::bad_alloc);
    allocator_.FailNext(0);
    EXPECT_EQ(target.GetInt32(), 9);
  }
}

TEST_F(VariantTest, SettingTheSameKindAssignsInPlace) {
  variant_t value;
  value.SetString(kLongText, Allocator());
  const char* block = value.GetString()->data();
  value.SetString("short", Allocator());
  // The equal address shows that the shorter text went into the existing block.
  EXPECT_EQ(value.GetString()->data(), block);
  EXPECT_EQ(*value.GetString(), "short");
  EXPECT_EQ(allocator_.LiveBlocks(), 1);

  // A string's own text may be set again.
  value.SetString(kLongText, Allocator());
  // The new text is a view into the very buffer being written, two characters in. Freeing or
  // overwriting that buffer before reading the view would corrupt the result.
  value.SetString(value.GetString()->view().substr(2), Allocator());
  EXPECT_EQ(*value.GetString(), kLongText + 2);
}

TEST_F(VariantTest, ObjectKindHoldsOneReference) {
  // It lives on the stack and keeps its own reference, so the count must not fall below 1 while
  // the variants come and go.
  test::CountingAllocator object;  // any IObject with a visible count
  {
    variant_t value;
    value.SetObject(&object);
    EXPECT_EQ(value.GetKind(), kind::Object);
    EXPECT_EQ(value.GetObject(), &object);
    EXPECT_EQ(object.RefCount(), 2);
    variant_t copy(value);
    EXPECT_EQ(object.RefCount(), 3);
    variant_t moved(std::move(copy));
    // The move hands over the reference the copy held, so the count stays at 3: the object's own,
    // one in value and one in moved.
    EXPECT_EQ(object.RefCount(), 3);
    value.SetObject(&object);  // the same object again
    EXPECT_EQ(object.RefCount(), 3);
    // Changing the kind gives up the reference in value; the one in moved goes at the end of the
    // scope.
    value.SetBool(false);
    EXPECT_EQ(object.RefCount(), 2);
  }
  EXPECT_EQ(object.RefCount(), 1);
}

TEST_F(VariantTest, DescribedObjectsAreClonedOrAdopted) {
  const Record record{string_t(kLongText), 7};
  variant_t value;
  value.SetDescribedObject(&record, &kRecordDescriptor, &allocator_);
  ASSERT_NE(value.GetDescribedObject(), nullptr);
  EXPECT_NE(value.GetDescribedObject()->get(), &record);
  EXPECT_EQ(value.GetDescribedObject()->get_as<Record>()->text, kLongText);

  void* block = kRecordHelper.Create(&record, &allocator_);
  ASSERT_NE(block, nullptr);
  // Adopting takes over the block without cloning, so the address stays the same and the variant
  // now frees it. It has to come from the allocator that is passed along.
  value.AdoptDescribedObject(block, &kRecordDescriptor, &allocator_);
  EXPECT_EQ(value.GetDescribedObject()->get(), block);
  EXPECT_EQ(allocator_.LiveBlocks(), 1);  // the clone went when the adopted object came
  value.Clear();
  EXPECT_EQ(allocator_.LiveBlocks(), 0);

  // The (object, descriptor) pair that leads a holder.
  const detail::DescribedObjectPtr holder(const_cast<Record*>(&record), &kRecordDescriptor);
  // The holder points at the record without an allocator of its own. The variant clones the object
  // behind it, so the result owns its memory even though the source did not.
  EXPECT_EQ(value.SetFromMemory(kind::DescribedObject, &holder, &allocator_), sOk);
  EXPECT_EQ(value.GetDescribedObject()->get_as<Record>()->number, 7u);
  EXPECT_TRUE(value.GetDescribedObject()->owns());
}

TEST_F(VariantTest, MakeDefaultGivesTheZeroValueOfSupportedKinds) {
  struct Case {
    types::value_kind_t kind;
    result_t result;
  };
  // Refused are Object and ByteRange, which have no value of their own to make up, a reference,
  // which has no target, and numbers that are no kind at all.
  const Case cases[] = {{0, sOk},
                        {1, sOk},
                        {2, sOk},
                        {5, sOk},
                        {10, sOk},
                        {11, sOk},
                        {12, sOk},
                        {14, sOk},
                        {15, sOk},
                        {17, sOk},
                        {0x1007, sOk},
                        {13, eNotSupported},
                        {16, eNotSupported},
                        {0x4009, eNotSupported},
                        {18, eNotSupported},
                        {-1, eNotSupported}};
  for (const Case& c : cases) {
    variant_t value;
    value.SetString(kLongText, Allocator());
    EXPECT_EQ(value.MakeDefault(c.kind), c.result) << c.kind;
    // On refusal the earlier string is gone and the variant is Empty, so a caller cannot count on
    // the old value after an error.
    EXPECT_EQ(value.GetKind(), c.result == sOk ? c.kind : kind::Empty) << c.kind;
    EXPECT_EQ(allocator_.LiveBlocks(), 0) << c.kind;
    // Holds for the non-numeric kinds as well, because the numeric getters give 0 for them.
    EXPECT_EQ(value.GetUInt64(), 0u) << c.kind;
  }
  variant_t value;
  ASSERT_EQ(value.MakeDefault(kind::String), sOk);
  EXPECT_TRUE(value.GetString()->empty());
  ASSERT_EQ(value.MakeDefault(kind::DescribedObject), sOk);
  // The default described object is a holder with no object in it. The kind is set, so the getter
  // returns a holder, and that holder tests false.
  EXPECT_FALSE(*value.GetDescribedObject());
  EXPECT_EQ(value.GetDescribedObject()->allocator(), nullptr);
}

TEST_F(VariantTest, SetFromMemoryCopiesValuesAndKeepsReferenceAddresses) {
  const std::uint16_t number = 0xBEEF;
  const string_t text(kLongText, Allocator());
  std::uint32_t field = 3;
  variant_t value;
  EXPECT_EQ(value.SetFromMemory(kind::UInt16, &number), sOk);
  EXPECT_EQ(value.GetKind(), kind::UInt16);
  EXPECT_EQ(value.GetUInt32(), 0xBEEFu);
  EXPECT_EQ(value.SetFromMemory(kind::String, &text), sOk);
  // The text must sit in a buffer of its own; a shared address would tie the variant to the
  // lifetime of the source string.
  EXPECT_NE(value.GetString()->data(), text.data());
  EXPECT_EQ(*value.GetString(), kLongText);
  EXPECT_EQ(value.SetFromMemory(kind::Reference(kind::UInt32), &field), sOk);
  EXPECT_EQ(value.GetKind(), 0x4009);
  EXPECT_EQ(value.GetReferenceTarget(), &field);
  // The variant keeps the address and not the number, so the change shows through it. The field
  // must therefore outlive the variant's use.
  field = 11;
  EXPECT_EQ(value.GetUInt32(), 11u);

  // A null address is refused for a kind that has a payload, while Null below accepts it because
  // there is nothing to read.
  EXPECT_EQ(value.SetFromMemory(kind::UInt32, nullptr), eInvalidArgument);
  EXPECT_EQ(value.SetFromMemory(0x99, &field), eNotSupported);
  EXPECT_EQ(value.SetFromMemory(kind::Null, nullptr), sOk);
  EXPECT_EQ(value.GetKind(), kind::Null);
}

TEST_F(VariantTest, AssignValueWritesThroughReferencesAndKeepsTheKind) {
  std::uint32_t number = 0;
  bool flag = false;
  string_t text;
  variant_t source;

  variant_t reference;
  // The kind follows from the pointer's type: a uint32_t gives 0x4000 + 9 = 0x4009, and a bool
  // gives 0x4002.
  reference.SetReference(&number);
  source.SetUInt8(200);
  // The UInt8 source is converted to the target's type. The number is written behind the
  // reference, and the variant itself stays a reference.
  EXPECT_EQ(reference.AssignValue(source), sOk);
  EXPECT_EQ(number, 200u);
  EXPECT_EQ(reference.GetKind(), 0x4009);

  reference.SetReference(&flag);
  source.SetUInt32(5);
  EXPECT_EQ(reference.AssignValue(source), sOk);
  EXPECT_TRUE(flag);
  EXPECT_EQ(reference.GetKind(), 0x4002);

  reference.SetReference(&text);
  source.SetString(kLongText, Allocator());
  EXPECT_EQ(reference.AssignValue(source), sOk);
  EXPECT_EQ(text, kLongText);
  // Taken before the next SetString, so the unchanged total covers both that set and the move into
  // the target.
  const std::int64_t allocations = allocator_.Allocations();
  source.SetString("moved without a copy");
  EXPECT_EQ(reference.AssignValue(std::move(source)), sOk);
  EXPECT_EQ(text, "moved without a copy");
  EXPECT_EQ(allocator_.Allocations(), allocations);

  source.SetDouble(1e10);
  reference.SetReference(&number);
  // 1e10 is above the largest 32-bit number, 4294967295. The target keeps its 200, so a refused
  // assignment writes nothing.
  EXPECT_EQ(reference.AssignValue(source), eNumericalOverflow);
  EXPECT_EQ(number, 200u);
  source.SetWideString(u"x");
  // Text into a number is a wrong type, not an overflow, and is reported with a code of its own.
  EXPECT_EQ(reference.AssignValue(source), eInvalidType);
  text = string_t();  // its block goes back before the fixture checks
}

TEST_F(VariantTest, AssignValueIntoAnEmptyVariantCopiesTheValueBehindAReference) {
  std::uint64_t number = 77;
  variant_t source;
  source.SetReference(&number);
  // The second case is a reference to Empty, which names no type to write through. Both targets
  // are expected to take the source's kind instead.
  for (const types::value_kind_t requested : {kind::Empty, kind::ReferenceFlag}) {
    variant_t target;
    if (requested == kind::ReferenceFlag) {
      ASSERT_EQ(target.SetFromMemory(requested, &number), sOk);
    }
    EXPECT_EQ(target.AssignValue(source), sOk);
    EXPECT_EQ(target.GetKind(), kind::UInt64);
    // Changing the number behind the source tells a copy from a second reference: the target must
    // still say 77. The value is put back afterwards for the next round.
    number = 78;
    EXPECT_EQ(target.GetUInt64(), 77u);
    number = 77;
  }
}

TEST_F(VariantTest, ByteRangesAndByteVectorsTakeEachOthersBytes) {
  std::uint8_t field[4] = {9, 9, 9, 9};
  // The range is both the target and its capacity: four bytes may be written, and its end moves to
  // show how many were.
  byte_range_t range{field, field + 4};
  variant_t reference;
  reference.SetByteRangeReference(&range);
  EXPECT_EQ(reference.GetKind(), 0x4010);

  const std::uint8_t three[] = {1, 2, 3};
  variant_t source;
  source.SetByteVector(std::begin(three), std::end(three), Allocator());
  EXPECT_EQ(reference.AssignValue(source), sOk);
  EXPECT_EQ(range.size(), 3u);
  EXPECT_EQ(field[2], 3);
  // Three bytes went into four, so the fourth keeps its old 9 and the range's end moves back by
  // one.
  EXPECT_EQ(field[3], 9);

  const std::uint8_t five[] = {1, 2, 3, 4, 5};
  source.SetByteVector(std::begin(five), std::end(five));
  // The last assignment shrank the range to three bytes. The end is set back because the room
  // available is taken from the range itself.
  range.end = field + 4;
  // Five bytes do not fit into four, and the range keeps its size. Cutting the data short would
  // lose bytes without notice.
  EXPECT_EQ(reference.AssignValue(source), eOutOfSpace);
  EXPECT_EQ(range.size(), 4u);

  byte_vector_t bytes(Allocator());
  variant_t vectorReference;
  vectorReference.SetReference(&bytes);
  EXPECT_EQ(vectorReference.GetKind(), 0x5007);
  // In the other direction the vector takes the size of the source, so there is no room to run out
  // of.
  source.SetByteRange(field, field + 2);
  EXPECT_EQ(vectorReference.AssignValue(source), sOk);
  ASSERT_EQ(bytes.size(), 2u);
  EXPECT_EQ(bytes[1], 2);
  bytes = byte_vector_t();
}

TEST_F(VariantTest, KindsWithoutOwnedPayloadFreeNothingWhenTheyGo) {
  byte_vector_t bytes(4, Allocator());
  bytes[0] = 7;
  {
    variant_t range;
    // A byte range borrows its two pointers and takes no allocator, so destroying the variant must
    // not free the vector's memory.
    range.SetByteRange(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(range.GetKind(), 16);
    variant_t vectorOfWords;
    // 0x1006 names a vector of 64-bit numbers, which no variant holds: it owns nothing of the source.
    EXPECT_EQ(vectorOfWords.SetFromMemory(0x1006, &bytes), eNotSupported);
    EXPECT_TRUE(vectorOfWords.IsEmpty());
  }
  // Both variants are gone and the vector's single block is still there with its contents. A count
  // of 0 would mean that a variant had freed memory it did not own.
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
  EXPECT_EQ(bytes[0], 7);
}

TEST_F(VariantTest, EmptyOnFailGuardEmptiesUnlessDismissed) {
  variant_t value;
  value.SetUInt32(1);
  { variant_t::EmptyOnFailGuard guard(value); }
  EXPECT_TRUE(value.IsEmpty());
  value.SetUInt32(2);
  {
    variant_t::EmptyOnFailGuard guard(value);
    // Without this call the guard empties the variant when its scope ends, as the first half
    // shows. Code that fills a variant in steps dismisses the guard after the last step that can
    // fail.
    guard.Dismiss();
  }
  EXPECT_EQ(value.GetUInt32(), 2u);
}

}  // namespace
}  // namespace uvo

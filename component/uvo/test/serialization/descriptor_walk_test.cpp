/*
 * Checks how a described object is turned into named values and nodes of a storage, and back, by
 * walking its field descriptors. A typical test writes an object into an in-memory storage,
 * inspects the names and kinds stored there, then reads them into a second object; some change the
 * storage in between to provoke an error. Options passed to a call alter the walk, above all the
 * strict one, which turns skipped problems into error codes. Objects created by reading belong to
 * the pointer that receives them, and several tests count the live ones at the end. The last two
 * tests cover helpers of the walk directly, without a storage.
 */
#include "serializer_test_types.h"

#include <component/uvo/serialization/data_transformator.h>
#include <component/uvo/serialization/descriptor_impl.h>
#include <component/uvo/serialization/serializer_base.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace uvo::serializer_test {
namespace {

using test::MemoryStorage;
using Strings = std::vector<std::string>;

// The test framework builds a new fixture for each test, so each one starts with an empty root_.
// Several writes inside one test go to the same storage.
class DescriptorWalkTest : public SerializerFixture {
 protected:
  iface_ptr_t<MemoryStorage> root_ = MemoryStorage::Create("root");
};

// Optional fields

TEST_F(DescriptorWalkTest, EnabledValueCarriesItsFlagBeside) {
  // One field becomes two stored values: the number under the field's name and the flag as a Bool
  // under the name plus "_enabled".
  Flags flags;
  flags.limit = EnabledNumber{25, 1};
  ASSERT_EQ(Write(&flags, DescriptorOf<Flags>(), root_.get()), sOk);
  EXPECT_EQ(root_->FindValue("limit")->GetUInt32(), 25u);
  EXPECT_EQ(root_->FindValue("limit_enabled")->GetKind(), types::value_kind::Bool);
  EXPECT_TRUE(root_->FindValue("limit_enabled")->GetBool());

  Flags back;
  ASSERT_EQ(ReadInto(&back, DescriptorOf<Flags>(), root_.get()), sOk);
  EXPECT_EQ(back.limit.value, 25u);
  EXPECT_EQ(back.limit.enabled, 1);
}

TEST_F(DescriptorWalkTest, OptionalValueIsWrittenOnlyWhenPresent) {
  Flags flags;
  ASSERT_EQ(Write(&flags, DescriptorOf<Flags>(), root_.get()), sOk);
  EXPECT_FALSE(root_->FindValue("comment_initialized")->GetBool());
  // An absent optional leaves no value under its own name, only the false flag beside it.
  EXPECT_EQ(root_->FindValue("comment"), nullptr);

  // Writing again to the same storage has to replace the false flag as well as add the text.
  flags.comment.Emplace(types::string_t("note"));
  ASSERT_EQ(Write(&flags, DescriptorOf<Flags>(), root_.get()), sOk);
  EXPECT_TRUE(root_->FindValue("comment_initialized")->GetBool());
  EXPECT_EQ(*root_->FindValue("comment")->GetString(), "note");

  Flags back;
  ASSERT_EQ(ReadInto(&back, DescriptorOf<Flags>(), root_.get()), sOk);
  ASSERT_EQ(back.comment.present, 1);
  EXPECT_EQ(*back.comment.get(), "note");
}

TEST_F(DescriptorWalkTest, OptionalValueStoredAsAbsentDestroysTheHeldValue) {
  const Flags absent{};
  ASSERT_EQ(Write(&absent, DescriptorOf<Flags>(), root_.get()), sOk);

  Flags target;
  // The target starts with a held string. The read must run its destructor, not just clear the
  // present flag, or the string's heap memory would be lost.
  target.comment.Emplace(types::string_t("a long text that lives on the heap, not inline"));
  ASSERT_EQ(ReadInto(&target, DescriptorOf<Flags>(), root_.get()), sOk);
  EXPECT_EQ(target.comment.present, 0);
}

TEST_F(DescriptorWalkTest, NoPresenceValuesOptionOmitsInitialized) {
  Flags flags;
  flags.comment.Emplace(types::string_t("kept"));
  ASSERT_EQ(Write(&flags, DescriptorOf<Flags>(), root_.get(), kStorageSerializerNoPresence), sOk);
  EXPECT_EQ(root_->FindValue("comment_initialized"), nullptr);

  Flags back;
  ASSERT_EQ(ReadInto(&back, DescriptorOf<Flags>(), root_.get(), kStorageSerializerNoPresence), sOk);
  // With no flag stored, the reader concludes from the existence of "comment" itself that the
  // optional is present.
  ASSERT_EQ(back.comment.present, 1);
  EXPECT_EQ(*back.comment.get(), "kept");
}

// Plain values

TEST_F(DescriptorWalkTest, BoolFloatAndWideStringRoundTrip) {
  Flags flags;
  flags.active = 7;  // any non-zero byte is true
  flags.ratio = 0.25f;
  flags.title = u"\u0416ar";
  ASSERT_EQ(Write(&flags, DescriptorOf<Flags>(), root_.get()), sOk);
  EXPECT_EQ(root_->FindValue("active")->GetKind(), types::value_kind::Bool);
  EXPECT_EQ(root_->FindValue("ratio")->GetKind(), types::value_kind::Double);
  // A float is widened to double for storage. 0.25 is exact in both types, so comparing for
  // equality is sound here and on the way back.
  EXPECT_EQ(root_->FindValue("ratio")->GetDouble(), 0.25);

  Flags back;
  ASSERT_EQ(ReadInto(&back, DescriptorOf<Flags>(), root_.get()), sOk);
  // The byte 7 was stored as a Bool, so it comes back as 1: the truth value survives, the original
  // byte does not.
  EXPECT_EQ(back.active, 1);
  EXPECT_EQ(back.ratio, 0.25f);
  EXPECT_EQ(back.title, u"\u0416ar");
}

TEST_F(DescriptorWalkTest, UnknownTypeCodeIsSkippedUnlessStrict) {
  Flags flags;
  flags.unknown = 5;
  ASSERT_EQ(Write(&flags, DescriptorOf<Flags>(), root_.get()), sOk);
  EXPECT_EQ(root_->FindValue("unknown"), nullptr);
  // Fields after it are still written.
  EXPECT_NE(root_->FindValue("title"), nullptr);

  Flags back;
  // A marker value: the tolerant read must succeed and leave this field untouched.
  back.unknown = 9;
  EXPECT_EQ(ReadInto(&back, DescriptorOf<Flags>(), root_.get()), sOk);
  EXPECT_EQ(back.unknown, 9u);
  // The same storage fails under the strict option, because the field's type code has no handler.
  EXPECT_EQ(ReadInto(&back, DescriptorOf<Flags>(), root_.get(), kStorageSerializerStrict), eMethodNotFound);
}

// Typed values

TEST_F(DescriptorWalkTest, TypedValueStoresItsKindBeside) {
  Typed typed;
  typed.value.SetInt64(-77);
  ASSERT_EQ(Write(&typed, DescriptorOf<Typed>(), root_.get()), sOk);
  // The kind is stored as a plain number next to the value, under the name plus "_type". It lets
  // the reader tell a typed value that was empty from one holding data.
  EXPECT_EQ(root_->FindValue("value_type")->GetUInt32(), static_cast<std::uint32_t>(types::value_kind::Int64));
  EXPECT_EQ(root_->FindValue("value")->GetInt64(), -77);
  // An empty typed value stores only its kind.
  EXPECT_EQ(root_->FindValue("object_type")->GetUInt32(), 0u);
  EXPECT_EQ(root_->FindValue("object"), nullptr);

  Typed back;
  // The target holds text beforehand, so the check for emptiness below fails if a stored empty
  // kind were merely skipped.
  back.object.SetString("replaced by empty");
  ASSERT_EQ(ReadInto(&back, DescriptorOf<Typed>(), root_.get()), sOk);
  EXPECT_EQ(back.value.GetKind(), types::value_kind::Int64);
  EXPECT_EQ(back.value.GetInt64(), -77);
  EXPECT_TRUE(back.object.IsEmpty());
}

TEST_F(DescriptorWalkTest, TypedValueHoldingADescribedObjectIsTheValueNode) {
  Typed typed;
  const Item item{types::string_t("inner"), 3};
  typed.object.SetDescribedObject(&item, DescriptorOf<Item>(), &allocator_);
  ASSERT_EQ(Write(&typed, DescriptorOf<Typed>(), root_.get()), sOk);
  EXPECT_EQ(root_->FindValue("object_type")->GetUInt32(),
            static_cast<std::uint32_t>(types::value_kind::DescribedObject));
  // The object lies in a node named "value", although the field is called "object" and its kind is
  // under "object_type". The other field's value is empty here and stores nothing but its kind.
  const MemoryStorage* value = root_->FindNode("value");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->FindValue("unique_id")->GetUInt32(), Item::SerializationId);
  EXPECT_EQ(*value->FindValue("name")->GetString(), "inner");

  Typed back;
  ASSERT_EQ(ReadInto(&back, DescriptorOf<Typed>(), root_.get()), sOk);
  const detail::DescribedObjectPtr* object = back.object.GetDescribedObject();
  ASSERT_NE(object, nullptr);
  // The source referred to a local item, but the read has to create an object of its own, choosing
  // the type by the unique_id in the node.
  ASSERT_TRUE(object->owns());
  EXPECT_EQ(object->descriptor(), DescriptorOf<Item>());
  EXPECT_EQ(object->get_as<Item>()->name, "inner");
}

TEST_F(DescriptorWalkTest, TypedValuesOfObjectsAndByteRangesAreRefused) {
  std::uint8_t bytes[2] = {1, 2};
  Typed typed;
  typed.value.SetByteRange(bytes, bytes + 2);
  // A byte range is just a pair of pointers into memory owned by someone else, and writing it as a
  // typed value is refused.
  EXPECT_EQ(Write(&typed, DescriptorOf<Typed>(), root_.get()), eNotSupported);

  types::variant_t kind;
  // The kind is placed in the storage by hand, which exercises the refusal on the reading side
  // independently of what a write accepts.
  kind.SetUInt32(types::value_kind::Object);
  ASSERT_EQ(root_->SetValue("value_type", &kind, nullptr), sOk);
  Typed back;
  EXPECT_EQ(ReadInto(&back, DescriptorOf<Typed>(), root_.get(), kStorageSerializerSkipId), eNotSupported);
}

// Pointers and holders

TEST_F(DescriptorWalkTest, HoldersRoundTripThroughTheRegistryBySerializationId) {
  Holders holders;
  SpecialItem special;
  special.name = "special";
  special.bonus = 11;
  holders.holder = detail::DescribedObjectPtr::Create(DescriptorOf<SpecialItem>(), &allocator_, &special);
  const Item item{types::string_t("typed"), 4};
  // This pointer borrows a local object: it has no allocator, and const is cast away only to fit
  // the member's type.
  holders.typed.value = TypedObjectPtr{const_cast<Item*>(&item), Item::SerializationId, nullptr};
  holders.many.push_back(detail::DescribedObjectPtr::Create(DescriptorOf<Item>(), &allocator_, &item));
  holders.many.push_back(detail::DescribedObjectPtr());
  ASSERT_EQ(Write(&holders, DescriptorOf<Holders>(), root_.get()), sOk);
  // Must happen before holders is destroyed, so that its destructor finds no pointer to the local
  // item.
  holders.typed.value.object = nullptr;  // not owned

  // The id stored is that of the actual object, SpecialItem, which is how the read below restores
  // the bonus field as well.
  EXPECT_EQ(root_->FindNode("holder")->FindValue("unique_id")->GetUInt32(), SpecialItem::SerializationId);
  // A vector skips null items.
  EXPECT_EQ(root_->FindNode("many")->NodeNames(), Strings{"0000"});

  detail::DescribedObjectPtr read;
  ASSERT_EQ(Read(read, root_.get()), sOk);
  const Holders& back = *read.get_as<Holders>();
  ASSERT_TRUE(back.holder.owns());
  EXPECT_EQ(back.holder.descriptor(), DescriptorOf<SpecialItem>());
  EXPECT_EQ(back.holder.get_as<SpecialItem>()->name, "special");
  EXPECT_EQ(back.holder.get_as<SpecialItem>()->bonus, 11u);
  ASSERT_NE(back.typed.get(), nullptr);
  EXPECT_EQ(back.typed.value.serializationId, Item::SerializationId);
  // Unlike the borrowed source, the object read back was allocated by the serializer, and the
  // pointer keeps the allocator needed to free it.
  EXPECT_EQ(back.typed.value.allocator, &allocator_);
  EXPECT_EQ(back.typed.get()->name, "typed");
  ASSERT_EQ(back.many.size(), 1u);
  EXPECT_EQ(back.many[0].get_as<Item>()->weight, 4u);
  // All owners have to let go before the count: the object read and the copies held by holders.
  // The local special and item are still alive at this point and are not part of the count.
  read.Reset();
  holders.holder.Reset();
  holders.many.clear();
  EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(DescriptorWalkTest, NullPointerIsAnEmptyNodeAndReadsBackNull) {
  const Holders holders;
  ASSERT_EQ(Write(&holders, DescriptorOf<Holders>(), root_.get()), sOk);
  // A null pointer leaves a node without even a unique_id. This is how the reader recognises null,
  // and the strict option accepts it too.
  const MemoryStorage* holder = root_->FindNode("holder");
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(holder->ValueNames().empty());
  EXPECT_TRUE(holder->NodeNames().empty());

  detail::DescribedObjectPtr read;
  ASSERT_EQ(Read(read, root_.get(), kStorageSerializerStrict), sOk);
  EXPECT_FALSE(read.get_as<Holders>()->holder);
  EXPECT_EQ(read.get_as<Holders>()->typed.get(), nullptr);
}

TEST_F(DescriptorWalkTest, FixedArrayKeepsThePositionOfANullPointer) {
  PointerArray array;
  const Item first{types::string_t("first"), 1};
  const Item last{types::string_t("last"), 3};
  array.slots[0] = detail::DescribedObjectPtr::Create(DescriptorOf<Item>(), &allocator_, &first);
  array.slots[2] = detail::DescribedObjectPtr::Create(DescriptorOf<Item>(), &allocator_, &last);
  ASSERT_EQ(Write(&array, DescriptorOf<PointerArray>(), root_.get()), sOk);
  // Unlike a vector, a fixed array writes an empty node for its null slot. Without "0001", the
  // last item would lose its index on reading.
  EXPECT_EQ(root_->FindNode("slots")->NodeNames(), (Strings{"0000", "0001", "0002"}));

  detail::DescribedObjectPtr read;
  ASSERT_EQ(Read(read, root_.get()), sOk);
  const PointerArray& back = *read.get_as<PointerArray>();
  EXPECT_EQ(back.slots[0].get_as<Item>()->name, "first");
  EXPECT_FALSE(back.slots[1]);
  EXPECT_EQ(back.slots[2].get_as<Item>()->name, "last");
}

TEST_F(DescriptorWalkTest, StoredItemOfUnknownTypeIsSkippedUnlessStrict) {
  Holders holders;
  const Item item{types::string_t("x"), 1};
  holders.many.push_back(detail::DescribedObjectPtr::Create(DescriptorOf<Item>(), &allocator_, &item));
  holders.many.push_back(detail::DescribedObjectPtr::Create(DescriptorOf<Item>(), &allocator_, &item));
  ASSERT_EQ(Write(&holders, DescriptorOf<Holders>(), root_.get()), sOk);
  types::variant_t unknown;
  unknown.SetUInt32(0x0BADF00D);
  // Overwrites the id of the first item with one that no registered type has; the second item
  // stays intact.
  ASSERT_EQ(root_->FindNode("many")->FindNode("0000")->SetValue("unique_id", &unknown, nullptr), sOk);

  detail::DescribedObjectPtr read;
  ASSERT_EQ(Read(read, root_.get()), sOk);
  const Holders& back = *read.get_as<Holders>();
  // The unknown item keeps its place as a null pointer, so the vector still has two entries and
  // the second one stays at index 1.
  ASSERT_EQ(back.many.size(), 2u);
  EXPECT_FALSE(back.many[0]);
  EXPECT_EQ(back.many[1].get_as<Item>()->name, "x");

  detail::DescribedObjectPtr strict;
  EXPECT_EQ(Read(strict, root_.get(), kStorageSerializerStrict), eMetaInfoNotFound);
  // Strict reading stops at the unknown item and hands nothing out; the partly filled object must
  // be freed as well, which the live count at the end confirms.
  EXPECT_FALSE(strict);
  read.Reset();
  holders.many.clear();
  EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(DescriptorWalkTest, FailedReadFreesTheObjectItCreated) {
  const Outer outer;
  ASSERT_EQ(Write(&outer, DescriptorOf<Outer>(), root_.get()), sOk);
  // Setting an empty variant removes the stored value, so the strict read finds "count" missing.
  types::variant_t remove;
  ASSERT_EQ(root_->SetValue("count", &remove, nullptr), sOk);
  detail::DescribedObjectPtr read;
  EXPECT_EQ(Read(read, root_.get(), kStorageSerializerStrict), eFileNotFound);
  EXPECT_FALSE(read);
  // The read had to create the Outer before it could fail on one of its fields, so a count of zero
  // shows that the failure path destroys it.
  EXPECT_EQ(LiveObjects(), 0);
}

// Specific data

class XorTransformator final : public ISpecificDataTransformator {
 public:
  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(iid_t, void**) override { return eNoInterface; }
  result_t Store(const SerFieldDescriptor*, const std::uint8_t* begin, const std::uint8_t* end,
                 types::byte_vector_t* output) override {
    return Transform(begin, end, output);
  }
  result_t Restore(const SerFieldDescriptor*, const std::uint8_t* begin, const std::uint8_t* end,
                   types::byte_vector_t* output) override {
    return Transform(begin, end, output);
  }
  // The result that both directions return. Any value other than 0 makes the transformation stop
  // before it has produced output.
  result_t answer = 0;

 private:
  result_t Transform(const std::uint8_t* begin, const std::uint8_t* end, types::byte_vector_t* output) {
    if (answer != 0) return answer;
    for (const std::uint8_t* byte = begin; byte != end; ++byte) output->push_back(*byte ^ 0x5A);
    return 0;
  }
  std::atomic<std::int32_t> refs_{1};
};

TEST_F(DescriptorWalkTest, SpecificDataGoesThroughTheTransformator) {
  // Declared before the serializer that uses it, so it is destroyed after it.
  XorTransformator transformator;
  iface_ptr_t<IStorageSerializer2> serializer;
  ASSERT_EQ(
      CreateStorageSerializer(&locator_, nullptr, 1, &transformator, IStorageSerializer2::Iid, serializer.put_void()),
      sOk);
  Secret secret;
  secret.data = {0x01, 0x02};
  // Wraps the local object without an allocator, so the pair refers to it and does not own it.
  const detail::DescribedObjectPtr pair(&secret, DescriptorOf<Secret>());
  ASSERT_EQ(serializer->Serialize(pair, root_.get(), 0, nullptr), sOk);
  const types::byte_vector_t* stored = root_->FindValue("data")->GetByteVector();
  ASSERT_NE(stored, nullptr);
  // 0x01 ^ 0x5A is 0x5B and 0x02 ^ 0x5A is 0x58: the storage must hold the transformed bytes, not
  // the original ones.
  EXPECT_EQ(std::vector<std::uint8_t>(stored->begin(), stored->end()), (std::vector<std::uint8_t>{0x5B, 0x58}));

  Secret back;
  detail::DescribedObjectPtr target(&back, DescriptorOf<Secret>());
  // The target already points at an object, so the read fills that one in place instead of
  // creating another.
  ASSERT_EQ(serializer->Deserialize(&target, root_.get(), 0, nullptr), sOk);
  EXPECT_EQ(std::vector<std::uint8_t>(back.data.begin(), back.data.end()), (std::vector<std::uint8_t>{0x01, 0x02}));

  transformator.answer = eAccessDenied;
  EXPECT_EQ(serializer->Serialize(pair, root_.get(), 0, nullptr), eAccessDenied);
  // An error code such as eAccessDenied reaches the caller unchanged, but a result of 5 is neither
  // success nor passed on: it is reported as eUnexpected.
  transformator.answer = 5;
  EXPECT_EQ(serializer->Serialize(pair, root_.get(), 0, nullptr), eUnexpected);
  serializer.reset();
}

TEST_F(DescriptorWalkTest, SpecificDataWithoutTransformatorIsWrittenAsItIsWithAWarning) {
  Secret secret;
  secret.data = {0x07};
  // The write succeeds with the bytes unchanged, so the warning traced below is the caller's only
  // sign that no transformation took place. It must be the last line traced.
  ASSERT_EQ(Write(&secret, DescriptorOf<Secret>(), root_.get()), sOk);
  EXPECT_EQ((*root_->FindValue("data")->GetByteVector())[0], 0x07);
  const auto lines = tracer_.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, trace::LevelWarning);
  EXPECT_EQ(lines.back().text, "SerializerBase::StoreOneFieldImpl: serialize specific data without transformator");
}

// Field records

TEST(FieldRecordCopy, ClearsFlagsInTheCopiedTypeInformationOnly) {
  // Shared, constant type information that several field records may point to, so clearing a flag
  // through one record must not alter it.
  static constexpr SerFieldTypeInfo info{
      0, 0, ser::kFlagTypeInfo | ser::kFlagOptionalInitialized | ser::kFlagIndirect, 0, 8, nullptr, nullptr, nullptr};
  // The record's own flags contain just kFlagTypeInfo, which makes the effective flags come from
  // the type information it points to.
  const SerFieldDescriptor field = ser::Field(ser::kTypeUInt32, "f", ser::kFlagTypeInfo, 0, 0, &info);
  FieldRecordCopy copy(field);
  copy.ClearFlags(ser::kFlagIndirect);
  const FieldRecordCopy second(copy);
  EXPECT_EQ(SerializerBase::EffectiveFlags(second.record()), ser::kFlagTypeInfo | ser::kFlagOptionalInitialized);
  // Each copy must point to the type information inside itself. If the pointer were copied as it
  // is, second would depend on the lifetime of copy.
  EXPECT_NE(second.record().typeInfo, copy.record().typeInfo);
  EXPECT_EQ(info.flags, ser::kFlagTypeInfo | ser::kFlagOptionalInitialized | ser::kFlagIndirect);
  EXPECT_EQ(SerializerBase::EffectiveFlags(field), info.flags);
}

TEST(SerializerBaseKinds, TypeCodesMapToVariantKinds) {
  struct Case {
    std::uint32_t code;
    types::value_kind_t kind;
  };
  namespace vk = types::value_kind;
  // Several codes share one kind, such as 4, 25 and 63 for UInt32. Codes without a matching kind,
  // here 0, 1, 40 and 66, must give Empty.
  for (const Case& c :
       {Case{2, vk::UInt8},      Case{3, vk::UInt16},      Case{8, vk::UInt16},      Case{4, vk::UInt32},
        Case{25, vk::UInt32},    Case{63, vk::UInt32},     Case{5, vk::UInt64},      Case{30, vk::UInt64},
        Case{6, vk::Bool},       Case{38, vk::Bool},       Case{7, vk::Int8},        Case{15, vk::Int8},
        Case{13, vk::Int32},     Case{54, vk::Int32},      Case{17, vk::Int16},      Case{19, vk::Int64},
        Case{32, vk::Double},    Case{33, vk::String},     Case{65, vk::String},     Case{39, vk::DateTime},
        Case{41, vk::ByteRange}, Case{42, vk::ByteVector}, Case{64, vk::WideString}, Case{0, vk::Empty},
        Case{1, vk::Empty},      Case{40, vk::Empty},      Case{66, vk::Empty}})
    EXPECT_EQ(SerializerBase::KindOfTypeCode(c.code), c.kind) << "type code " << c.code;
}

}  // namespace
}  // namespace uvo::serializer_test

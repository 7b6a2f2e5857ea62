/*
 * Provides the descriptors, sample objects and fixture used by serializer tests. Field tables
 * record where each member lies and how it is typed, object descriptors wrap those tables, and the
 * slot definitions tie each descriptor to its C++ type. The fixture registers the descriptors in a
 * metainfo registry, publishes that registry through the locator and then creates the storage
 * serializer that its helper methods call. The same descriptors let OwnedItemPointer clone and
 * destroy items whose actual type is known only by id.
 */
#include "serializer_test_types.h"

#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/descriptor_impl.h>
#include <component/uvo/serialization/framework_descriptors.h>
#include <component/uvo/serialization/network_descriptors.h>
#include <component/uvo/serialization/serialization_error.h>
#include <component/uvo/system/metainfo_registry.h>
#include <component/uvo/text/conversion.h>

#include <cstddef>
#include <utility>

// Field offsets of structures with non-trivial members are what the descriptors record.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace uvo {
namespace serializer_test {
namespace {

using namespace ser;  // NOLINT: field-table vocabulary

// Each field table in this file closes with EndField(), so new members must be added before it.
constexpr SerFieldDescriptor kItemFields[] = {UVO_SER_FIELD(Item, name, kTypeString),
                                              UVO_SER_FIELD(Item, weight, kTypeUInt32), EndField()};
constexpr SerFieldDescriptor kKeyedItemFields[] = {UVO_SER_FIELD_EX(KeyedItem, key, kTypeString, kFlagKey, nullptr),
                                                   UVO_SER_FIELD(KeyedItem, value, kTypeUInt32), EndField()};
// Shows two kinds of vector. The plain numbers need a value helper next to kFlagVector, while list
// takes its element type from Item. Byte vectors further down pass nullptr for the helper.
constexpr SerFieldDescriptor kOuterFields[] = {
    UVO_SER_FIELD(Outer, count, kTypeUInt32),
    UVO_SER_FIELD_EX(Outer, numbers, kTypeUInt32, kFlagVector, (&kValueVectorHelper<std::uint32_t>)),
    StructVectorField<Item>("list", offsetof(Outer, list)), EndField()};
constexpr SerFieldDescriptor kKeyedOuterFields[] = {StructVectorField<KeyedItem>("items", offsetof(KeyedOuter, items)),
                                                    EndField()};

// Describes an optional string: the offset locates the present marker inside OptionalValue, and
// the object helper handles the string itself. Fields that point here set kFlagTypeInfo and pass 0
// as their size.
constexpr SerFieldTypeInfo kOptionalStringInfo{
    0,
    0,
    kFlagTypeInfo | kFlagOptionalInitialized,
    0,
    static_cast<std::uint32_t>(offsetof(OptionalValue<types::string_t>, present)),
    nullptr,
    nullptr,
    &kObjectHelper<types::string_t>};
constexpr std::uint32_t kTypeUnknown = 69;

// The size given for limit ends one byte past the start of enabled, which leaves out trailing
// padding. If a four-byte number is followed directly by the flag, that is 4 + 1 = 5, where sizeof
// would give 8.
constexpr SerFieldDescriptor kFlagsFields[] = {
    Field(kTypeUInt32, "limit", kFlagOptionalEnabled, offsetof(Flags, limit), offsetof(EnabledNumber, enabled) + 1),
    Field(kTypeString, "comment", kFlagTypeInfo | kFlagOptionalInitialized, offsetof(Flags, comment), 0,
          &kOptionalStringInfo),
    UVO_SER_FIELD(Flags, active, kTypeBool),
    UVO_SER_FIELD(Flags, ratio, kTypeFloat),
    UVO_SER_FIELD(Flags, unknown, kTypeUnknown),
    UVO_SER_FIELD(Flags, title, kTypeWideString),
    EndField()};

constexpr SerFieldDescriptor kTypedFields[] = {UVO_SER_FIELD(Typed, value, kTypeTypedValue),
                                               UVO_SER_FIELD(Typed, object, kTypeTypedValue), EndField()};

// Has static storage because field tables keep its address; both Holders and EveryKind use it.
constexpr SerVectorHelperImpl<detail::DescribedObjectPtr> kHolderVectorHelper{};
// Covers three ways to hold an object by pointer: a described pointer, a typed pointer with an id
// and allocator, and a vector of described pointers. The type given is Item, but the object may be
// of a derived structure, as MakeEveryKind shows.
constexpr SerFieldDescriptor kHoldersFields[] = {
    PolymorphicField<Item>("holder", offsetof(Holders, holder)),
    Field(Item::SerializationId, "typed", kFlagPolymorphic, offsetof(Holders, typed), sizeof(TypedObjectPtr)),
    Field(Item::SerializationId, "many", kFlagsPolymorphicHolder | kFlagVector, offsetof(Holders, many),
          sizeof(types::vector_t<detail::DescribedObjectPtr>), &kHolderVectorHelper),
    EndField()};

constexpr SerFieldDescriptor kAddressFields[] = {NestedField<network::ipv4_t>("address", offsetof(Address, address)),
                                                 UVO_SER_FIELD(Address, port, kTypeUInt16), EndField()};

// The count of 3 has to match the length of PointerArray::slots, because the field entry passes
// the size of the whole array alongside this helper.
constexpr SerFixedArrayHelper<detail::DescribedObjectPtr, 3> kSlotsHelper{};
constexpr SerFieldDescriptor kPointerArrayFields[] = {
    Field(Item::SerializationId, "slots", kFlagsPolymorphicHolder | kFlagFixedArray, offsetof(PointerArray, slots),
          sizeof(PointerArray::slots), &kSlotsHelper),
    EndField()};

constexpr SerFieldDescriptor kSecretFields[] = {
    UVO_SER_FIELD_EX(Secret, data, kTypeByte, kFlagTransformedData | kFlagVector, nullptr), EndField()};

// The base entry comes before the structure's own fields. RareItem names SpecialItem, which in
// turn names Item, so a RareItem carries name, weight, bonus and origin through a chain of two
// bases.
constexpr SerFieldDescriptor kSpecialItemFields[] = {BaseField<Item>(), UVO_SER_FIELD(SpecialItem, bonus, kTypeUInt32),
                                                     EndField()};
constexpr SerFieldDescriptor kRareItemFields[] = {BaseField<SpecialItem>(),
                                                  UVO_SER_FIELD(RareItem, origin, kTypeString), EndField()};

// Used for the members u16b, u32b, i32b and u64b, so that these integers are also described under
// a second code beside kTypeUInt16 and its siblings.
constexpr std::uint32_t kTypeCodeUInt16 = 8;
constexpr std::uint32_t kTypeCodeUInt32 = 11;
constexpr std::uint32_t kTypeCodeInt32 = 13;
constexpr std::uint32_t kTypeCodeUInt64 = 30;

// The fields of PlainKinds, also the first fields of EveryKind.
#define UVO_TEST_PLAIN_KIND_FIELDS(Type)                                                                             \
  UVO_SER_FIELD(Type, u8, kTypeUInt8), UVO_SER_FIELD(Type, u16, kTypeUInt16), UVO_SER_FIELD(Type, u32, kTypeUInt32), \
      UVO_SER_FIELD(Type, u64, kTypeUInt64), UVO_SER_FIELD(Type, boolean, kTypeBoolean),                             \
      UVO_SER_FIELD(Type, i8, kTypeInt8), UVO_SER_FIELD(Type, u16b, kTypeCodeUInt16),                                \
      UVO_SER_FIELD(Type, u32b, kTypeCodeUInt32), UVO_SER_FIELD(Type, i32b, kTypeCodeInt32),                         \
      UVO_SER_FIELD(Type, byte, kTypeByte), UVO_SER_FIELD(Type, i16, kTypeInt16),                                    \
      UVO_SER_FIELD(Type, i32, kTypeInt32), UVO_SER_FIELD(Type, i64, kTypeInt64),                                    \
      UVO_SER_FIELD(Type, u64b, kTypeCodeUInt64), UVO_SER_FIELD(Type, real, kTypeDouble),                            \
      UVO_SER_FIELD(Type, text, kTypeString), UVO_SER_FIELD(Type, nothing, kTypeNoValue),                            \
      UVO_SER_FIELD(Type, flag, kTypeBool), UVO_SER_FIELD(Type, when, kTypeDateTime),                                \
      UVO_SER_FIELD(Type, wide, kTypeWideString), UVO_SER_FIELD(Type, narrow, kTypeNarrowString),                    \
      UVO_SER_FIELD(Type, single, kTypeFloat), UVO_SER_FIELD_EX(Type, bytes, kTypeByte, kFlagVector, nullptr),       \
      UVO_SER_FIELD_EX(Type, block, kTypeByte, kFlagFixedArray, nullptr), UVO_SER_FIELD(Type, blob, kTypeByteVector)

constexpr SerFieldDescriptor kPlainKindsFields[] = {UVO_TEST_PLAIN_KIND_FIELDS(PlainKinds), EndField()};

// EveryKind derives from PlainKinds but has no base entry here. The macro is expanded again with
// EveryKind as the type, so the inherited members appear as direct fields with offsets measured
// from EveryKind.
constexpr SerFieldDescriptor kEveryKindFields[] = {
    UVO_TEST_PLAIN_KIND_FIELDS(EveryKind),
    UVO_SER_FIELD(EveryKind, unknown, kTypeUnknown),
    NestedField<Item>("inner", offsetof(EveryKind, inner)),
    UVO_SER_FIELD_EX(EveryKind, numbers, kTypeUInt32, kFlagVector, (&kValueVectorHelper<std::uint32_t>)),
    StructVectorField<Item>("items", offsetof(EveryKind, items)),
    PolymorphicField<Item>("holder", offsetof(EveryKind, holder)),
    PolymorphicField<Item>("empty", offsetof(EveryKind, empty)),
    Field(Item::SerializationId, "typed", kFlagPolymorphic, offsetof(EveryKind, typed), sizeof(TypedObjectPtr)),
    Field(kTypeUInt32, "limit", kFlagOptionalEnabled, offsetof(EveryKind, limit), offsetof(EnabledNumber, enabled) + 1),
    Field(kTypeString, "comment", kFlagTypeInfo | kFlagOptionalInitialized, offsetof(EveryKind, comment), 0,
          &kOptionalStringInfo),
    UVO_SER_FIELD(EveryKind, value, kTypeTypedValue),
    NestedField<network::ipv4_t>("address", offsetof(EveryKind, address)),
    Field(Item::SerializationId, "many", kFlagsPolymorphicHolder | kFlagVector, offsetof(EveryKind, many),
          sizeof(types::vector_t<detail::DescribedObjectPtr>), &kHolderVectorHelper),
    EndField()};

// These constants are local to this file; other code reaches them through the slots defined below.
constexpr SerObjDescriptor kItem = MakeDescriptor<Item>("Item", kItemFields);
constexpr SerObjDescriptor kKeyedItem = MakeDescriptor<KeyedItem>("KeyedItem", kKeyedItemFields);
constexpr SerObjDescriptor kOuter = MakeDescriptor<Outer>("Outer", kOuterFields);
constexpr SerObjDescriptor kKeyedOuter = MakeDescriptor<KeyedOuter>("KeyedOuter", kKeyedOuterFields);
constexpr SerObjDescriptor kFlags = MakeDescriptor<Flags>("Flags", kFlagsFields);
constexpr SerObjDescriptor kTyped = MakeDescriptor<Typed>("Typed", kTypedFields);
constexpr SerObjDescriptor kHolders = MakeDescriptor<Holders>("Holders", kHoldersFields);
constexpr SerObjDescriptor kAddress = MakeDescriptor<Address>("Address", kAddressFields);
constexpr SerObjDescriptor kPointerArray = MakeDescriptor<PointerArray>("PointerArray", kPointerArrayFields);
constexpr SerObjDescriptor kSecret = MakeDescriptor<Secret>("Secret", kSecretFields);
constexpr SerObjDescriptor kSpecialItem = MakeDescriptor<SpecialItem>("SpecialItem", kSpecialItemFields);
constexpr SerObjDescriptor kRareItem = MakeDescriptor<RareItem>("RareItem", kRareItemFields);
constexpr SerObjDescriptor kPlainKinds = MakeDescriptor<PlainKinds>("PlainKinds", kPlainKindsFields);
constexpr SerObjDescriptor kEveryKind = MakeDescriptor<EveryKind>("EveryKind", kEveryKindFields);

}  // namespace

namespace {

// The structure a typed pointer names: an Item or one derived from it.
const SerObjDescriptor* StructureOf(const TypedObjectPtr& pointer) noexcept {
  // A linear search in which the first matching id wins. It runs over the whole list, so a
  // structure derived from Item must be listed in TestDescriptors to be found.
  for (const SerObjDescriptor* descriptor : TestDescriptors())
    if (descriptor->serializationId == pointer.serializationId) return descriptor;
  // Falling back to Item means callers can use the result without a null check. An unlisted
  // derived structure would be handled as a plain Item.
  return DescriptorOf<Item>();
}

}  // namespace

// Makes a deep copy when the source has an allocator. An empty source leaves the value at its
// default.
OwnedItemPointer::OwnedItemPointer(const OwnedItemPointer& other) {
  if (other.value.object == nullptr) return;
  // Without an allocator the copy would own nothing: it refers to the same item.
  if (other.value.allocator == nullptr) {
    // With a null allocator, Reset neither destroys nor frees the object, so two pointers to the
    // same item do not release it twice.
    value = other.value;
    return;
  }
  // Uses the descriptor of the actual structure, so a SpecialItem is cloned with its bonus instead
  // of being cut down to an Item.
  value.object = StructureOf(other.value)->helper->Create(other.value.object, other.value.allocator);
  value.serializationId = other.value.serializationId;
  // Thrown before the allocator is stored or referenced, so a failed copy leaves its reference
  // count unchanged.
  if (value.object == nullptr) throw std::bad_alloc();
  value.allocator = other.value.allocator;
  value.allocator->AddRef();
}

// Takes over the object together with the allocator reference, so no AddRef is needed. The source
// becomes empty and its later Reset has nothing to release.
OwnedItemPointer::OwnedItemPointer(OwnedItemPointer&& other) noexcept
    : value(std::exchange(other.value, TypedObjectPtr{nullptr, Item::SerializationId, nullptr})) {}

OwnedItemPointer& OwnedItemPointer::operator=(const OwnedItemPointer& other) {
  // The copy is finished before anything is replaced, so if it throws, this pointer still holds
  // its old item.
  if (this != &other) *this = OwnedItemPointer(other);
  return *this;
}

OwnedItemPointer& OwnedItemPointer::operator=(OwnedItemPointer&& other) noexcept {
  // Without this check, a self-move would destroy the item in Reset and lose it.
  if (this != &other) {
    Reset();
    value = std::exchange(other.value, TypedObjectPtr{nullptr, Item::SerializationId, nullptr});
  }
  return *this;
}

// Order matters here: the descriptor is looked up while the id is still set, the object is
// destroyed before its memory is freed, and the allocator is released only after Free has used it.
// Clearing the value last makes a second Reset do nothing.
void OwnedItemPointer::Reset() noexcept {
  if (value.object != nullptr && value.allocator != nullptr) {
    StructureOf(value)->helper->Destroy(value.object);
    value.allocator->Free(value.object);
  }
  if (value.allocator != nullptr) value.allocator->Release();
  value = TypedObjectPtr{nullptr, Item::SerializationId, nullptr};
}

}  // namespace serializer_test

// The serializer_test namespace is closed around these lines so that the macro expands directly in
// uvo. A new test structure needs a field table, a descriptor, a slot here and an entry in
// TestDescriptors.
UVO_SER_DEFINE_SLOT(serializer_test::Item, serializer_test::kItem);
UVO_SER_DEFINE_SLOT(serializer_test::KeyedItem, serializer_test::kKeyedItem);
UVO_SER_DEFINE_SLOT(serializer_test::Outer, serializer_test::kOuter);
UVO_SER_DEFINE_SLOT(serializer_test::KeyedOuter, serializer_test::kKeyedOuter);
UVO_SER_DEFINE_SLOT(serializer_test::Flags, serializer_test::kFlags);
UVO_SER_DEFINE_SLOT(serializer_test::Typed, serializer_test::kTyped);
UVO_SER_DEFINE_SLOT(serializer_test::Holders, serializer_test::kHolders);
UVO_SER_DEFINE_SLOT(serializer_test::Address, serializer_test::kAddress);
UVO_SER_DEFINE_SLOT(serializer_test::PointerArray, serializer_test::kPointerArray);
UVO_SER_DEFINE_SLOT(serializer_test::Secret, serializer_test::kSecret);
UVO_SER_DEFINE_SLOT(serializer_test::SpecialItem, serializer_test::kSpecialItem);
UVO_SER_DEFINE_SLOT(serializer_test::RareItem, serializer_test::kRareItem);
UVO_SER_DEFINE_SLOT(serializer_test::PlainKinds, serializer_test::kPlainKinds);
UVO_SER_DEFINE_SLOT(serializer_test::EveryKind, serializer_test::kEveryKind);

namespace serializer_test {

// The array is static, so the returned span stays valid after the call. Besides the local
// structures it lists ipv4_t, which Address and EveryKind contain as a nested field.
std::span<const SerObjDescriptor* const> TestDescriptors() {
  static const SerObjDescriptor* const descriptors[] = {
      DescriptorOf<Item>(),       DescriptorOf<KeyedItem>(),   DescriptorOf<Outer>(),
      DescriptorOf<KeyedOuter>(), DescriptorOf<Flags>(),       DescriptorOf<Typed>(),
      DescriptorOf<Holders>(),    DescriptorOf<Address>(),     DescriptorOf<PointerArray>(),
      DescriptorOf<Secret>(),     DescriptorOf<SpecialItem>(), DescriptorOf<RareItem>(),
      DescriptorOf<PlainKinds>(), DescriptorOf<EveryKind>(),   DescriptorOf<network::ipv4_t>()};
  return descriptors;
}

// Picks values that reveal mix-ups. For instance, u8 = 0xFE and i8 = -2 share the same bits, so
// reading one with the wrong sign changes it, and the low 32 bits of i64 are zero, so truncation
// would yield 0. The floating-point values 2.5 and 1.5 are exact in binary and can be compared
// directly.
PlainKinds MakePlainKinds() {
  PlainKinds every;
  every.u8 = 0xFE;
  every.u16 = 0x1234;
  every.u32 = 300;
  every.u64 = 0x0123456789ABCDEFull;
  every.boolean = true;
  every.i8 = -2;
  every.u16b = 0xFFFF;
  every.u32b = 127;
  every.i32b = -1;
  every.byte = 0x55;
  every.i16 = -300;
  every.i32 = -5;
  every.i64 = -0x100000000ll;
  every.u64b = 128;
  every.real = 2.5;
  every.text = "text";
  every.nothing = 9;
  every.flag = 1;
  every.when = datetime::TimeStamp(132000000000000000ull);
  // In UTF-8 these three characters take one, two and three bytes, six in total, against three
  // UTF-16 units.
  every.wide = u"w\u00E9\u20AC";
  every.narrow = "narrow";
  every.single = 1.5f;
  const std::uint8_t bytes[] = {1, 2, 3};
  // The end pointer is exclusive: bytes receives 1, 2, 3, while blob below receives only 1, 2.
  every.bytes.append(bytes, bytes + 3);
  for (std::uint8_t i = 0; i < 5; ++i) every.block[i] = static_cast<std::uint8_t>(0xA0 + i);
  every.blob.append(bytes, bytes + 2);
  return every;
}

// Fills the plain members first and then the nested, optional and pointer members. The member
// empty is not assigned, which keeps a holder without an object in the sample.
EveryKind MakeEveryKind(IAllocator* allocator) {
  EveryKind every;
  static_cast<PlainKinds&>(every) = MakePlainKinds();
  every.unknown = 7;
  every.inner = Item{types::string_t("inner"), 12};
  every.numbers.push_back(1);
  every.numbers.push_back(200);
  every.items.push_back(Item{types::string_t("first"), 1});
  every.items.push_back(Item{types::string_t("second"), 2});
  SpecialItem special;
  special.name = "special";
  special.weight = 3;
  special.bonus = 4;
  // The holder is declared for Item but receives a SpecialItem, so the actual descriptor has to
  // travel with the object.
  every.holder = detail::DescribedObjectPtr::Create(DescriptorOf<SpecialItem>(), allocator, &special);
  const Item typed{types::string_t("typed"), 5};
  // Filled by hand in the same order as the OwnedItemPointer copy: create, check, then store the
  // allocator and add a reference. The AddRef pairs with the Release in Reset.
  every.typed.value.object = DescriptorOf<Item>()->helper->Create(&typed, allocator);
  if (every.typed.value.object == nullptr) throw std::bad_alloc();
  every.typed.value.allocator = allocator;
  allocator->AddRef();
  every.limit = EnabledNumber{25, 1};
  every.comment.Emplace(types::string_t("comment"));
  every.value.SetUInt32(77);
  every.address = network::ipv4_t::FromOctets(127, 0, 0, 1);
  RareItem rare;
  rare.name = "rare";
  rare.origin = "far";
  // Puts a RareItem, two levels below Item, next to a plain Item, so one vector holds different
  // structures. Weight and bonus of the rare item keep their defaults.
  every.many.push_back(detail::DescribedObjectPtr::Create(DescriptorOf<RareItem>(), allocator, &rare));
  every.many.push_back(detail::DescribedObjectPtr::Create(DescriptorOf<Item>(), allocator, &typed));
  return every;
}

SerializerFixture::SerializerFixture() {
  locator_.Set(IAllocator::Iid, &allocator_);
  locator_.Set(ITracer::Iid, &tracer_);
  // The extra parentheses keep the macro from splitting its argument at the comma in the template
  // argument list.
  EXPECT_EQ((CreateObjectInstance<services::MetaInfoRegistryImpl, SimpleObjectFactory>(
                &locator_, IMetaInfoProvider::Iid, registry_.put_void(), &locator_)),
            sOk);
  for (const SerObjDescriptor* descriptor : TestDescriptors()) EXPECT_EQ(registry_->AddMetaInfo(descriptor), sOk);
  // These entries bring their own ids, so they are registered under the id in the table rather
  // than through the plain AddMetaInfo call.
  for (const serialization::DescriptorTableEntry& entry : serialization::DescriptorTableB())
    EXPECT_EQ(registry_->AddMetaInfoWithId(entry.serializationId, entry.descriptor), sOk);
  // The registry is filled and published before the serializer is created, so it can already be
  // found through the locator during construction.
  locator_.Set(IMetaInfoProvider::Iid, registry_.get());
  EXPECT_EQ(CreateStorageSerializer(&locator_, nullptr, 1, nullptr, IStorageSerializer2::Iid, serializer_.put_void()),
            sOk);
  // Taken last, so that blocks held by the registry and serializer are included. A higher count
  // later on points to memory held since setup.
  baseline_ = allocator_.LiveBlocks();
}

// Undoes the setup in reverse: the serializer goes while the registry still exists, then the
// locator entry, then the fixture's own registry reference.
SerializerFixture::~SerializerFixture() {
  serializer_.reset();
  locator_.Remove(IMetaInfoProvider::Iid);
  registry_.reset();
}

result_t SerializerFixture::Write(const void* object, const SerObjDescriptor* descriptor, IStorage* node,
                                  std::uint32_t options, IObject** errors) {
  // The pair needs a non-const pointer even for writing, hence the cast. It is built from the
  // caller's object and its descriptor, with no allocator passed.
  const detail::DescribedObjectPtr pair(const_cast<void*>(object), descriptor);
  return serializer_->Serialize(pair, node, options, errors);
}

result_t SerializerFixture::Read(detail::DescribedObjectPtr& object, IStorage* node, std::uint32_t options,
                                 IObject** errors) {
  // Passes the caller's own pointer pair, so whatever Deserialize changes in the pair itself is
  // visible to the caller.
  return serializer_->Deserialize(&object, node, options, errors);
}

result_t SerializerFixture::ReadInto(void* object, const SerObjDescriptor* descriptor, IStorage* node,
                                     std::uint32_t options, IObject** errors) {
  // The pair is a local here, so the caller sees changes made inside the object but not a change
  // to the pair.
  detail::DescribedObjectPtr pair(object, descriptor);
  return serializer_->Deserialize(&pair, node, options, errors);
}

// Reads only the error object passed in and returns its text in narrow form. A null chain, an
// object without ISerializationError and a failing GetText each give an empty string, so an empty
// result does not tell these cases apart.
std::string SerializerFixture::ErrorText(IObject* chain) {
  iface_ptr_t<ISerializationError> error;
  if (chain == nullptr || UVO_FAILED(chain->QueryInterface(ISerializationError::Iid, error.put_void()))) return {};
  types::u16string_t text;
  if (UVO_FAILED(error->GetText(&text))) return {};
  std::string narrow;
  text::Utf16ToMultiByte(std::u16string_view(text.data(), text.size()), narrow);
  return narrow;
}

}  // namespace serializer_test
}  // namespace uvo

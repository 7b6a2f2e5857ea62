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

template <class T>
struct Described {
  static constexpr SerObjDescriptorImpl<T> helper{};
};

template <class T>
constexpr SerObjDescriptor Describe(const char* name, const SerFieldDescriptor* fields) noexcept {
  return MakeDescriptor<T>(name, fields, Described<T>::helper);
}

constexpr SerFieldDescriptor kItemFields[] = {UVO_SER_FIELD(Item, name, kTypeString),
                                              UVO_SER_FIELD(Item, weight, kTypeUInt32), EndField()};
constexpr SerFieldDescriptor kKeyedItemFields[] = {UVO_SER_FIELD_EX(KeyedItem, key, kTypeString, kFlagKey, nullptr),
                                                   UVO_SER_FIELD(KeyedItem, value, kTypeUInt32), EndField()};
constexpr SerFieldDescriptor kOuterFields[] = {
    UVO_SER_FIELD(Outer, count, kTypeUInt32),
    UVO_SER_FIELD_EX(Outer, numbers, kTypeUInt32, kFlagVector, (&kValueVectorHelper<std::uint32_t>)),
    StructVectorField<Item>("list", offsetof(Outer, list)), EndField()};
constexpr SerFieldDescriptor kKeyedOuterFields[] = {StructVectorField<KeyedItem>("items", offsetof(KeyedOuter, items)),
                                                    EndField()};

constexpr SerObjDescriptorImpl<types::string_t> kStringHelper{};
constexpr SerFieldTypeInfo kOptionalStringInfo{
    0,
    0,
    kFlagTypeInfo | kFlagOptionalInitialized,
    0,
    static_cast<std::uint32_t>(offsetof(OptionalValue<types::string_t>, present)),
    nullptr,
    nullptr,
    &kStringHelper};
constexpr std::uint32_t kTypeUnknown = 69;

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

constexpr SerVectorHelperImpl<detail::DescribedObjectPtr> kHolderVectorHelper{};
constexpr SerFieldDescriptor kHoldersFields[] = {
    PolymorphicField<Item>("holder", offsetof(Holders, holder)),
    Field(Item::SerializationId, "typed", kFlagPolymorphic, offsetof(Holders, typed), sizeof(TypedObjectPtr)),
    Field(Item::SerializationId, "many", kFlagsPolymorphicHolder | kFlagVector, offsetof(Holders, many),
          sizeof(types::vector_t<detail::DescribedObjectPtr>), &kHolderVectorHelper),
    EndField()};

constexpr SerFieldDescriptor kAddressFields[] = {NestedField<network::ipv4_t>("address", offsetof(Address, address)),
                                                 UVO_SER_FIELD(Address, port, kTypeUInt16), EndField()};

constexpr SerFixedArrayHelper<detail::DescribedObjectPtr, 3> kSlotsHelper{};
constexpr SerFieldDescriptor kPointerArrayFields[] = {
    Field(Item::SerializationId, "slots", kFlagsPolymorphicHolder | kFlagFixedArray, offsetof(PointerArray, slots),
          sizeof(PointerArray::slots), &kSlotsHelper),
    EndField()};

constexpr SerFieldDescriptor kSecretFields[] = {
    UVO_SER_FIELD_EX(Secret, data, kTypeByte, kFlagTransformedData | kFlagVector, nullptr), EndField()};

constexpr SerObjDescriptor kItem = Describe<Item>("Item", kItemFields);
constexpr SerObjDescriptor kKeyedItem = Describe<KeyedItem>("KeyedItem", kKeyedItemFields);
constexpr SerObjDescriptor kOuter = Describe<Outer>("Outer", kOuterFields);
constexpr SerObjDescriptor kKeyedOuter = Describe<KeyedOuter>("KeyedOuter", kKeyedOuterFields);
constexpr SerObjDescriptor kFlags = Describe<Flags>("Flags", kFlagsFields);
constexpr SerObjDescriptor kTyped = Describe<Typed>("Typed", kTypedFields);
constexpr SerObjDescriptor kHolders = Describe<Holders>("Holders", kHoldersFields);
constexpr SerObjDescriptor kAddress = Describe<Address>("Address", kAddressFields);
constexpr SerObjDescriptor kPointerArray = Describe<PointerArray>("PointerArray", kPointerArrayFields);
constexpr SerObjDescriptor kSecret = Describe<Secret>("Secret", kSecretFields);

}  // namespace

OwnedItemPointer::OwnedItemPointer(const OwnedItemPointer& other) {
  if (other.value.object == nullptr) return;
  // Without an allocator the copy would own nothing: it refers to the same item.
  if (other.value.allocator == nullptr) {
    value = other.value;
    return;
  }
  value.object = DescriptorOf<Item>()->helper->Create(other.value.object, other.value.allocator);
  if (value.object == nullptr) throw std::bad_alloc();
  value.allocator = other.value.allocator;
  value.allocator->AddRef();
}

OwnedItemPointer::OwnedItemPointer(OwnedItemPointer&& other) noexcept
    : value(std::exchange(other.value, TypedObjectPtr{nullptr, Item::SerializationId, nullptr})) {}

OwnedItemPointer& OwnedItemPointer::operator=(const OwnedItemPointer& other) {
  if (this != &other) *this = OwnedItemPointer(other);
  return *this;
}

OwnedItemPointer& OwnedItemPointer::operator=(OwnedItemPointer&& other) noexcept {
  if (this != &other) {
    Reset();
    value = std::exchange(other.value, TypedObjectPtr{nullptr, Item::SerializationId, nullptr});
  }
  return *this;
}

void OwnedItemPointer::Reset() noexcept {
  if (value.object != nullptr && value.allocator != nullptr) {
    get()->~Item();
    value.allocator->Free(value.object);
  }
  if (value.allocator != nullptr) value.allocator->Release();
  value = TypedObjectPtr{nullptr, Item::SerializationId, nullptr};
}

}  // namespace serializer_test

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

namespace serializer_test {

SerializerFixture::SerializerFixture() {
  locator_.Set(IAllocator::Iid, &allocator_);
  locator_.Set(ITracer::Iid, &tracer_);
  EXPECT_EQ((CreateObjectInstance<services::MetaInfoRegistryImpl, SimpleObjectFactory>(
                &locator_, IMetaInfoProvider::Iid, registry_.put_void(), &locator_)),
            sOk);
  for (const SerObjDescriptor* descriptor :
       {DescriptorOf<Item>(), DescriptorOf<KeyedItem>(), DescriptorOf<Outer>(), DescriptorOf<KeyedOuter>(),
        DescriptorOf<Flags>(), DescriptorOf<Typed>(), DescriptorOf<Holders>(), DescriptorOf<Address>(),
        DescriptorOf<PointerArray>(), DescriptorOf<Secret>(), DescriptorOf<network::ipv4_t>()})
    EXPECT_EQ(registry_->AddMetaInfo(descriptor), sOk);
  for (const serialization::DescriptorTableEntry& entry : serialization::DescriptorTableB())
    EXPECT_EQ(registry_->AddMetaInfoWithId(entry.serializationId, entry.descriptor), sOk);
  locator_.Set(IMetaInfoProvider::Iid, registry_.get());
  EXPECT_EQ(CreateStorageSerializer(&locator_, nullptr, 1, nullptr, IStorageSerializer2::Iid, serializer_.put_void()),
            sOk);
  baseline_ = allocator_.LiveBlocks();
}

SerializerFixture::~SerializerFixture() {
  serializer_.reset();
  locator_.Remove(IMetaInfoProvider::Iid);
  registry_.reset();
}

result_t SerializerFixture::Write(const void* object, const SerObjDescriptor* descriptor, IStorage* node,
                                  std::uint32_t options, IObject** errors) {
  const detail::DescribedObjectPtr pair(const_cast<void*>(object), descriptor);
  return serializer_->Serialize(pair, node, options, errors);
}

result_t SerializerFixture::Read(detail::DescribedObjectPtr& object, IStorage* node, std::uint32_t options,
                                 IObject** errors) {
  return serializer_->Deserialize(&object, node, options, errors);
}

result_t SerializerFixture::ReadInto(void* object, const SerObjDescriptor* descriptor, IStorage* node,
                                     std::uint32_t options, IObject** errors) {
  detail::DescribedObjectPtr pair(object, descriptor);
  return serializer_->Deserialize(&pair, node, options, errors);
}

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

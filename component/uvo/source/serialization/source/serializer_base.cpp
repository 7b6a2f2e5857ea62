/*
 * Walks an object's memory field by field as its descriptor lists them, and exchanges each leaf
 * with the medium as a named variant through StoreValue and RestoreValue. Serialize and
 * Deserialize handle the structure id, then run a field loop that calls StoreOneFieldImpl or
 * RestoreBasicValueField for a field. These two peel one flag at a time, recursing on a
 * FieldRecordCopy with that flag cleared, until a composite or basic value remains. The storing
 * and restoring halves must test flags and use names in the same order, or stored data can't be
 * read back. Descriptors come from up to three sources, and the SerializerContext carries the
 * current descriptor and field between levels.
 */
#include <component/uvo/serialization/serializer_base.h>

#include <component/uvo/rtl/objclient.h>
#include <component/uvo/trace/trace_stream.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace uvo {
namespace {

namespace vk = types::value_kind;

// Variant kind by type code; 0 means "no plain value".
constexpr std::array<types::value_kind_t, ser::kTypeCodeLimit> MakeKindTable() noexcept {
  // The empty braces zero the table, so a code not assigned below, 9 or 16 for example, keeps kind
  // 0.
  std::array<types::value_kind_t, ser::kTypeCodeLimit> table{};
  table[2] = vk::UInt8;
  table[3] = table[8] = vk::UInt16;
  // Several codes share a kind, so the code can't be told from the variant alone; that is why
  // StoreValue and RestoreValue take the type code beside the value.
  table[4] = table[11] = table[14] = vk::UInt32;
  for (std::uint32_t code = 20; code <= 29; ++code) table[code] = vk::UInt32;
  for (std::uint32_t code = 60; code <= 63; ++code) table[code] = vk::UInt32;
  table[5] = table[30] = vk::UInt64;
  table[6] = table[38] = vk::Bool;
  table[7] = table[15] = vk::Int8;
  table[13] = table[18] = table[53] = table[54] = vk::Int32;
  table[17] = vk::Int16;
  table[19] = vk::Int64;
  table[32] = vk::Double;
  table[33] = table[65] = vk::String;
  table[39] = vk::DateTime;
  table[41] = vk::ByteRange;
  table[42] = vk::ByteVector;
  table[64] = vk::WideString;
  return table;
}

// Evaluated at compile time, so an index at or beyond kTypeCodeLimit in MakeKindTable breaks the
// build instead of writing past the array.
constexpr auto kKindTable = MakeKindTable();

// Codes 66 and 67 are sent to the special value methods before the kind table is consulted.
constexpr std::uint32_t kTypeSpecialText = 66;
constexpr std::uint32_t kTypeSpecialWideText = 67;
// Either bit makes a field a container, except for kTypeByte: a run of bytes travels as one
// variant, without a container step.
constexpr std::uint32_t kContainerFlags = ser::kFlagVector | ser::kFlagFixedArray;
// Base parts nest; a cycle in broken descriptors must not recurse forever.
constexpr int kMaxBaseDepth = 64;

// A null name counts as empty, because building a std::string from null is undefined. The callers
// take c_str() of the returned temporary inside the call that uses it, so the text lives long
// enough; keeping that pointer longer would leave it dangling.
std::string SuffixedName(const char* name, const char* suffix) {
  std::string text(name != nullptr ? name : "");
  text += suffix;
  return text;
}

const unsigned char* Bytes(const void* data) noexcept {
  return static_cast<const unsigned char*>(data);
}
unsigned char* Bytes(void* data) noexcept {
  return static_cast<unsigned char*>(data);
}

// The pointer held in a field flagged 0x8000 or 0x10.
void* HeldPointer(const void* fieldData) noexcept {
  void* pointer = nullptr;
  // Copying the bytes avoids assuming that the field is aligned as, or typed as, a void pointer.
  std::memcpy(&pointer, fieldData, sizeof(pointer));
  return pointer;
}

// The record under which a typed value's described object is walked; an
// empty one (being read) takes whatever structure the data names.
SerFieldDescriptor TypedValueObjectField(const SerFieldDescriptor& field,
                                         const detail::DescribedObjectPtr* held) noexcept {
  // A held descriptor gives its own id. Otherwise the id is kAnyStructure, which
  // CheckPointerTarget accepts for whatever structure the stored id names.
  const std::uint32_t id =
      held != nullptr && held->descriptor() != nullptr ? held->descriptor()->serializationId : ser::kAnyStructure;
  // The kCompositeHolder flag steers the composite step into its holder branch. Callers pass the
  // address of the DescribedObjectPtr itself, so the copied offset must not be added again.
  return SerFieldDescriptor{id,
                            storage_names::Value,
                            ser::kCompositeHolder,
                            field.offset,
                            static_cast<std::uint32_t>(sizeof(detail::DescribedObjectPtr)),
                            nullptr,
                            nullptr,
                            nullptr,
                            0};
}

// Sets the level's current field for the scope of a nested step.
class CurrentFieldScope {
 public:
  // Deserialize looks at the parent level's field to learn whether it fills a pointer or holder.
  // While a typed value's object is read, that must be the temporary holder record, not the typed
  // value's own record. Restoring in the destructor covers early returns as well, so the context
  // never keeps the address of a record that has gone out of scope.
  CurrentFieldScope(SerializerContext& context, const SerFieldDescriptor* field) noexcept
      : context_(context), saved_(std::exchange(context.field, field)) {}
  // A copy would restore the saved field a second time, possibly over a newer one.
  CurrentFieldScope(const CurrentFieldScope&) = delete;
  CurrentFieldScope& operator=(const CurrentFieldScope&) = delete;
  ~CurrentFieldScope() { context_.field = saved_; }

 private:
  SerializerContext& context_;
  const SerFieldDescriptor* saved_;
};

}  // namespace

// FieldRecordCopy

FieldRecordCopy::FieldRecordCopy(const SerFieldDescriptor& field) noexcept : record_(field) {
  // The type information is copied too and the record pointed at the copy, so that later flag and
  // size edits stay out of the shared descriptor.
  if (const SerFieldTypeInfo* info = field.TypeInfo()) {
    typeInfo_ = *info;
    record_.typeInfo = &typeInfo_;
  }
}

FieldRecordCopy::FieldRecordCopy(const FieldRecordCopy& other) noexcept
    : record_(other.record_), typeInfo_(other.typeInfo_) {
  // After the member copy, record_ still points into the other object, which may die first. The
  // pointer is moved only when the source used its own typeInfo_; otherwise the record keeps the
  // pointer it was given.
  if (other.record_.typeInfo == &other.typeInfo_) Repoint();
}

void FieldRecordCopy::Repoint() noexcept {
  record_.typeInfo = &typeInfo_;
}

std::uint32_t FieldRecordCopy::Flags() const noexcept {
  return SerializerBase::EffectiveFlags(record_);
}

// Only the word that carries the flags changes: clearing bits in the field's
// own word could change whether the type information carries them.
void FieldRecordCopy::ClearFlags(std::uint32_t bits) noexcept {
  if (record_.TypeInfoCarriesFlags())
    typeInfo_.flags &= ~bits;
  else
    record_.flags &= ~bits;
}

// Replaces the whole word, so bits that should survive must be part of the argument; ClearFlags is
// the one that keeps the rest.
void FieldRecordCopy::SetFlags(std::uint32_t flags) noexcept {
  if (record_.TypeInfoCarriesFlags())
    typeInfo_.flags = flags;
  else
    record_.flags = flags;
}

// The size can be read from two places: FieldSize takes the record's size first, while the
// optional steps use the type information's size as the offset of their flag byte. Both are set so
// that they agree.
void FieldRecordCopy::SetSize(std::uint32_t size) noexcept {
  record_.size = size;
  if (record_.TypeInfoCarriesFlags()) typeInfo_.size = size;
}

// Construction

SerializerBase::SerializerBase(IServiceLocator* locator, std::uint32_t providerSwitch,
                               ISpecificDataTransformator* transformator)
    : locator_(locator), transformator_(transformator), useProvider_((providerSwitch & 0xFF) != 0) {
  // Just the low byte of providerSwitch counts: 0x100 leaves useProvider_ false, 0x101 turns it
  // on.
  if (useProvider_ && locator != nullptr) {
    // The provider is optional: without it only the descriptor source answers.
    if (UVO_FAILED(locator->GetInterface(IMetaInfoProvider::Iid, 0, provider_.put_void()))) provider_.reset();
  }
  GetInterface(allocator_, locator);
  GetInterface(tracer_, locator);
}

SerializerBase::SerializerBase(IServiceLocator* locator, IStructMetaInfoRegistry* source, std::uint32_t providerSwitch,
                               ISpecificDataTransformator* transformator)
    : SerializerBase(locator, providerSwitch, transformator) {
  // The delegated constructor has already fetched the services. GetMetaInfo asks this source
  // before the provider found through the locator.
  registrySource_ = iface_ptr_t<IStructMetaInfoRegistry>(source);
}

SerializerBase::SerializerBase(IServiceLocator* locator, IMetaInfoProvider* source, std::uint32_t providerSwitch,
                               ISpecificDataTransformator* transformator)
    : SerializerBase(locator, providerSwitch, transformator) {
  providerSource_ = iface_ptr_t<IMetaInfoProvider>(source);
}

// A literal nullptr would fit both source overloads equally well and not compile; this overload
// takes it and leaves both sources empty.
SerializerBase::SerializerBase(IServiceLocator* locator, std::nullptr_t, std::uint32_t providerSwitch,
                               ISpecificDataTransformator* transformator)
    : SerializerBase(locator, providerSwitch, transformator) {}

SerializerBase::~SerializerBase() = default;

// Static helpers

std::uint32_t SerializerBase::EffectiveFlags(const SerFieldDescriptor& field) noexcept {
  // When TypeInfo() yields a record, its word describes the field and field.flags is ignored, so
  // code that tests field kinds should come through here.
  const SerFieldTypeInfo* info = field.TypeInfo();
  return info != nullptr ? info->flags : field.flags;
}

types::value_kind_t SerializerBase::KindOfTypeCode(std::uint32_t typeCode) noexcept {
  // Type codes come from descriptors and may lie beyond the table. Such a code gets Empty, which
  // the basic value steps refuse with eInvalidType.
  return typeCode < kKindTable.size() ? kKindTable[typeCode] : vk::Empty;
}

// Tells from the record alone whether the field would drop straight through StoreOneFieldImpl and
// RestoreBasicValueField to the basic value step. The tests mirror the branches there, so a new
// branch in those methods needs a matching test here.
bool SerializerBase::TakesBasicValueStep(const SerFieldDescriptor& field) noexcept {
  // Whether a custom serializer declines with eNotImplemented is known only once it runs, so its
  // presence alone gives false.
  if (field.customSerializer != nullptr) return false;
  const std::uint32_t flags = EffectiveFlags(field);
  constexpr std::uint32_t kOtherSteps = ser::kFlagTransformedData | ser::kFlagPointer | ser::kFlagOptionalEnabled |
                                        ser::kFlagOptionalInitialized | ser::kFlagIndirect;
  if ((flags & kOtherSteps) != 0) return false;
  // A vector or fixed array of bytes is still one basic value, hence the exception.
  if ((flags & kContainerFlags) != 0 && field.type != ser::kTypeByte) return false;
  switch (CompositeKind(flags)) {
    case ser::kCompositeNested:
    case ser::kCompositeTypedPointer:
    case ser::kCompositeHolder:
    case ser::kCompositeBasePart:
      return false;
    default:
      return true;
  }
}

std::uint32_t SerializerBase::FieldSize(const SerFieldDescriptor& field) noexcept {
  // A size of 0 in the record means that the type information holds it; if there is none, the
  // result is 0.
  if (field.size != 0) return field.size;
  const SerFieldTypeInfo* info = field.TypeInfo();
  return info != nullptr ? info->size : 0;
}

// Descriptors

result_t SerializerBase::GetMetaInfo(std::uint32_t serializationId,
                                     const SerObjDescriptor** descriptor) const noexcept {
  // The first source that knows the id wins: the registry given at construction, then the given
  // provider, then the locator's provider if it is switched on. On failure *descriptor is left as
  // it was.
  if (descriptor == nullptr) return eInvalidArgument;
  const SerObjDescriptor* found = nullptr;
  if (registrySource_ && UVO_SUCCEEDED(registrySource_->GetMetaInfo(serializationId, &found)) && found != nullptr) {
    *descriptor = found;
    return sOk;
  }
  // Cleared before each further attempt, so that a source reporting success without writing the
  // pointer can't pass on what an earlier one left there.
  found = nullptr;
  if (providerSource_ && UVO_SUCCEEDED(providerSource_->GetMetaInfo(serializationId, &found)) && found != nullptr) {
    *descriptor = found;
    return sOk;
  }
  found = nullptr;
  if (useProvider_ && provider_ && UVO_SUCCEEDED(provider_->GetMetaInfo(serializationId, &found)) && found != nullptr) {
    *descriptor = found;
    return sOk;
  }
  UVO_TRACE(tracer_.get(), trace::LevelWarning,
            "SerializerBase::GetMetaInfo: result is uvo::eMetaInfoNotFound for object id - " << serializationId);
  return eMetaInfoNotFound;
}

result_t SerializerBase::NestedDescriptor(const SerFieldDescriptor& field,
                                          const SerObjDescriptor** descriptor) const noexcept {
  // A descriptor linked directly from the type information spares the lookup and works without a
  // descriptor source. Otherwise field.type is taken as the serialization id.
  if (const SerFieldTypeInfo* info = field.TypeInfo()) {
    if (const SerObjDescriptor* fromSlot = info->Descriptor()) {
      *descriptor = fromSlot;
      return sOk;
    }
  }
  return GetMetaInfo(field.type, descriptor);
}

result_t SerializerBase::CheckPointerTarget(const SerFieldDescriptor& field,
                                            const SerObjDescriptor* stored) const noexcept {
  // kAnyStructure accepts whatever was stored. For other fields the stored structure must be
  // field.type or have it among its base parts, since code using the field relies on that layout.
  if (field.type == ser::kAnyStructure) return sOk;
  return IsSameOrDerived(stored, field.type) ? sOk : eInvalidType;
}

bool SerializerBase::IsSameOrDerived(const SerObjDescriptor* descriptor, std::uint32_t serializationId) const noexcept {
  return IsSameOrDerived(descriptor, serializationId, 0);
}

bool SerializerBase::IsSameOrDerived(const SerObjDescriptor* descriptor, std::uint32_t serializationId,
                                     int depth) const noexcept {
  if (descriptor == nullptr) return false;
  // Compared before the depth check, so a descriptor at depth 64 can still match although its own
  // bases are no longer visited.
  if (descriptor->serializationId == serializationId) return true;
  if (depth >= kMaxBaseDepth) return false;
  // The field array has no count; it ends at the record for which IsEnd() holds, so even a
  // structure without fields needs that closing record.
  for (const SerFieldDescriptor* field = descriptor->fields; !field->IsEnd(); ++field) {
    if (CompositeKind(EffectiveFlags(*field)) != ser::kCompositeBasePart) continue;
    // Testing the id first lets a direct base match even when its descriptor can't be found.
    if (field->type == serializationId) return true;
    const SerObjDescriptor* base = nullptr;
    // A base that can't be looked up is skipped and the remaining bases are still searched.
    if (UVO_SUCCEEDED(NestedDescriptor(*field, &base)) && IsSameOrDerived(base, serializationId, depth + 1))
      return true;
  }
  return false;
}

const SerFieldDescriptor* SerializerBase::FindKeyField(const SerObjDescriptor* descriptor) const noexcept {
  // Goes up one base level per round and gives up after 64, so a cyclic chain ends with null.
  for (int depth = 0; descriptor != nullptr && depth < kMaxBaseDepth; ++depth) {
    const SerFieldDescriptor* basePart = nullptr;
    for (const SerFieldDescriptor* field = descriptor->fields; !field->IsEnd(); ++field) {
      const std::uint32_t flags = EffectiveFlags(*field);
      // A key of the structure itself wins over one in a base, because the base is entered only
      // after this loop has ended. The offset of a key found in a base counts from that base part,
      // not from the start of the derived object.
      if ((flags & ser::kFlagKey) != 0) return field;
      // Only the first base part is followed; keys in further bases are not found.
      if (basePart == nullptr && CompositeKind(flags) == ser::kCompositeBasePart) basePart = field;
    }
    if (basePart == nullptr) return nullptr;
    const SerObjDescriptor* base = nullptr;
    if (UVO_FAILED(NestedDescriptor(*basePart, &base))) return nullptr;
    descriptor = base;
  }
  return nullptr;
}

const SerObjDescriptor* SerializerBase::GetFieldDescriptor(const void* fieldData, const SerFieldDescriptor& field) {
  if (const SerFieldTypeInfo* info = field.TypeInfo()) {
    if (const SerObjDescriptor* fromSlot = info->Descriptor()) return fromSlot;
  }
  const SerObjDescriptor* descriptor = nullptr;
  switch (CompositeKind(EffectiveFlags(field))) {
    case ser::kCompositeHolder:
      // A holder knows what it holds, so the answer comes from the live data and not from the
      // declared type.
      return fieldData != nullptr ? static_cast<const detail::DescribedObjectPtr*>(fieldData)->descriptor() : nullptr;
    case ser::kCompositeTypedPointer: {
      if (fieldData == nullptr) return nullptr;
      const auto* pointer = static_cast<const TypedObjectPtr*>(fieldData);
      // A filled pointer is described by the id of its actual object, which may be a derived
      // structure. With a null object just the declared type is known.
      const std::uint32_t id = pointer->object != nullptr ? pointer->serializationId : field.type;
      return UVO_SUCCEEDED(GetMetaInfo(id, &descriptor)) ? descriptor : nullptr;
    }
    default:
      return UVO_SUCCEEDED(GetMetaInfo(field.type, &descriptor)) ? descriptor : nullptr;
  }
}

result_t SerializerBase::CreateObject(SerializerContext&, const SerObjDescriptor* descriptor, void** object) {
  if (descriptor == nullptr || descriptor->helper == nullptr || object == nullptr) return eInvalidArgument;
  *object = descriptor->helper->Create(nullptr, allocator_.get());
  // A null from the helper is reported as out of memory, whatever its cause, and *object has then
  // been overwritten with null.
  return *object != nullptr ? sOk : eOutOfMemory;
}

result_t SerializerBase::DestroyObject(SerializerContext&, const SerObjDescriptor* descriptor, void** object) {
  // Nothing to destroy counts as success. As the pointer is nulled at the end, a second call with
  // the same variable does no harm.
  if (object == nullptr || *object == nullptr) return sOk;
  // The helper ends the object's life first, then its memory goes back to the allocator that
  // CreateObject handed to the helper; swapping the two would run Destroy on freed memory.
  if (descriptor != nullptr && descriptor->helper != nullptr) descriptor->helper->Destroy(*object);
  allocator_->Free(*object);
  *object = nullptr;
  return sOk;
}

// Entries

result_t SerializerBase::Serialize(SerializerContext& context, const void* data, const SerObjDescriptor* descriptor) {
  if (!HasDescriptorSource()) return eNotInitialized;
  if (data == nullptr || descriptor == nullptr) return eInvalidArgument;
  context.descriptor = descriptor;
  // The id goes ahead of the fields because Deserialize needs it to choose the descriptor before
  // it can read them.
  if (!context.skipId) {
    types::variant_t id;
    id.SetUInt32(descriptor->serializationId);
    // A medium that cannot keep the id still gets the fields.
    (void)StoreValue(context, storage_names::UniqueId, ser::kTypeCodeUniqueId, id, nullptr);
  }
  // The flag at the end is true when the fields belong to a base part, as in StoreCompositeField.
  return StoreFields(context, descriptor, data, false);
}

result_t SerializerBase::Deserialize(SerializerContext& context, void** data, const SerObjDescriptor** descriptor) {
  if (!HasDescriptorSource()) return eNotInitialized;
  if (data == nullptr || descriptor == nullptr) return eInvalidArgument;

  types::variant_t id;
  id.SetUInt32(0);
  // The id is asked for even under skipId. If it turns up, it is still compared with a descriptor
  // supplied by the caller.
  const result_t read = RestoreValue(context, storage_names::UniqueId, ser::kTypeCodeUniqueId, id, nullptr);
  const bool idRead = UVO_SUCCEEDED(read);
  const std::uint32_t storedId = id.GetUInt32();
  const bool idAbsent = IsAbsentResult(read);

  // The content of a pointer or holder field of the parent level.
  const SerFieldDescriptor* pointerField = nullptr;
  // The kind of the parent's current field decides two things below: whether a missing id may mean
  // null, and which structures the stored id may name.
  if (context.parent != nullptr && context.parent->field != nullptr) {
    const std::uint32_t parentKind = CompositeKind(EffectiveFlags(*context.parent->field));
    if (parentKind == ser::kCompositeTypedPointer || parentKind == ser::kCompositeHolder)
      pointerField = context.parent->field;
  }
  // The empty node of a null pointer: the pointer becomes null.
  if (idAbsent && !context.skipId && pointerField != nullptr) {
    *data = nullptr;
    // RestoreTypedPointer and RestoreHolder take success with a null object as the order to empty
    // their field.
    return sOk;
  }

  // With a descriptor from the caller, the stored id is a mere check: a different id gives
  // eNotMatched, and a missing one is tolerated only under skipId.
  if (*descriptor != nullptr) {
    if (idRead && storedId != (*descriptor)->serializationId) return eNotMatched;
    if (!idRead && !context.skipId) return read;
    context.descriptor = *descriptor;
    return RestoreFields(context, *descriptor, data, false, nullptr);
  }
  // Without a descriptor the stored id is the sole way to find the structure, so failing to read
  // it ends the call even under skipId.
  if (!idRead) return read;
  const SerObjDescriptor* found = nullptr;
  if (UVO_FAILED(GetMetaInfo(storedId, &found))) return eMetaInfoNotFound;
  // Stored data must not choose a structure that the field cannot hold.
  if (pointerField != nullptr) {
    // This runs before *descriptor is set, so a refused structure never reaches the caller.
    if (const result_t accepted = CheckPointerTarget(*pointerField, found); UVO_FAILED(accepted)) return accepted;
  }
  *descriptor = found;
  context.descriptor = found;
  return RestoreFields(context, found, data, false, nullptr);
}

// Brackets

void SerializerBase::BeginSerialize(SerializerContext&) {}
// The End brackets hand back the result they receive, so by default the outcome of the bracketed
// step stands.
result_t SerializerBase::EndSerialize(SerializerContext&, result_t result) {
  return result;
}
void SerializerBase::BeginDeserialize(SerializerContext&) {}
result_t SerializerBase::EndDeserialize(SerializerContext&, result_t result) {
  return result;
}
void SerializerBase::BeginStoreFields(SerializerContext&) {}
result_t SerializerBase::EndStoreFields(SerializerContext&, result_t result) {
  return result;
}
void SerializerBase::BeginRestoreFields(SerializerContext&) {}
result_t SerializerBase::EndRestoreFields(SerializerContext&, result_t result) {
  return result;
}
result_t SerializerBase::ReportFailure(SerializerContext&, const SerObjDescriptor*, const SerFieldDescriptor*,
                                       result_t) {
  return sOk;
}

// Field loops

result_t SerializerBase::StoreFields(SerializerContext& context, const SerObjDescriptor* descriptor, const void* data,
                                     bool) {
  if (descriptor == nullptr || data == nullptr) return eInvalidArgument;
  // The loop decides which fields are visited; the lambda ties each one to the object being
  // stored.
  return StoreFieldLoop(context, descriptor,
                        [&](const SerFieldDescriptor& field) { return StoreField(context, data, field); });
}

result_t SerializerBase::RestoreFields(SerializerContext& context, const SerObjDescriptor* descriptor, void** data,
                                       bool, std::uint32_t* count) {
  if (descriptor == nullptr || data == nullptr) return eInvalidArgument;
  // The loop supplies the object's address instead of the lambda reading *data, because *data may
  // still be null on entry when an empty pointer is being filled.
  return RestoreFieldLoop(context, descriptor, data, count, [&](void* object, const SerFieldDescriptor& field) {
    return RestoreField(context, object, field);
  });
}

result_t SerializerBase::StoreField(SerializerContext& context, const void* structData,
                                    const SerFieldDescriptor& field) {
  // Offsets count from the start of the structure passed in. A base part at offset 16 becomes the
  // data of its own field loop, so its field at offset 8 is read at 24 of the whole object.
  return StoreOneFieldImpl(context, Bytes(structData) + field.offset, field);
}

result_t SerializerBase::RestoreField(SerializerContext& context, void* structData, const SerFieldDescriptor& field) {
  return RestoreBasicValueField(context, Bytes(structData) + field.offset, field);
}

result_t SerializerBase::CheckContainer(const SerFieldDescriptor& field) const noexcept {
  // StoreContainer and RestoreContainer are reached only with type information and a vector helper
  // in place.
  if (field.typeInfo == nullptr) return eInvalidType;
  if (field.VectorHelper() == nullptr) return eInvalidType;
  return sOk;
}

// Writing one field

result_t SerializerBase::StoreOneFieldImpl(SerializerContext& context, const void* fieldData,
                                           const SerFieldDescriptor& field) {
  // The order of the steps below gives combined flags their meaning. A field flagged both
  // kFlagPointer and kFlagOptionalInitialized is followed first, and the optional value is then
  // looked for at the target. Each recursion clears the flag it handled, so the descent ends.
  const std::uint32_t flags = EffectiveFlags(field);
  bool containerStep = true;
  if (field.customSerializer != nullptr) {
    const result_t stored = StoreCustom(context, fieldData, field);
    // eNotImplemented is how a custom serializer declines; the field then takes the ordinary
    // steps. Other results, errors included, are final.
    if (stored != eNotImplemented) return stored;
    // This looks at the field's own word, not the effective flags. After a declined custom
    // serializer, the container step is skipped if that word has both the type information and
    // vector bits and its low part differs from kFlagsLowTypeInfo.
    containerStep = !((field.flags & ser::kFlagTypeInfo) != 0 && (field.flags & ser::kFlagVector) != 0 &&
                      (field.flags & ser::kFlagsLowMask) != ser::kFlagsLowTypeInfo);
  }
  if ((flags & ser::kFlagTransformedData) != 0) return StoreSpecificData(context, fieldData, field);
  if ((flags & ser::kFlagPointer) != 0) {
    FieldRecordCopy copy(field);
    // Without clearing the bit, the recursion would take the target's content for another pointer
    // and follow it.
    copy.ClearFlags(ser::kFlagPointer);
    const void* target = HeldPointer(fieldData);
    if (target == nullptr) return eInvalidArgument;
    // The target address replaces fieldData as it stands; the field's offset was already applied
    // in StoreField. The copy lives in this frame and so outlasts the nested call.
    return StoreOneFieldImpl(context, target, copy.record());
  }
  // Comes after the pointer step but before the optional and indirect ones, so a container field
  // that also has those bits passes them on to StoreContainer untouched.
  if (containerStep && (flags & kContainerFlags) != 0 && field.type != ser::kTypeByte) {
    const result_t checked = CheckContainer(field);
    if (UVO_FAILED(checked)) return checked;
    return StoreContainer(context, field.name, field.type, fieldData, field);
  }
  if ((flags & ser::kFlagOptionalEnabled) != 0) return StoreEnabledValue(context, fieldData, field);
  if ((flags & ser::kFlagOptionalInitialized) != 0) return StoreOptionalValue(context, fieldData, field);
  if ((flags & ser::kFlagIndirect) != 0) {
    FieldRecordCopy copy(field);
    copy.ClearFlags(ser::kFlagIndirect);
    const void* target = HeldPointer(fieldData);
    if (target == nullptr) return eInvalidArgument;
    return StoreOneFieldImpl(context, target, copy.record());
  }
  return StoreCompositeField(context, fieldData, field);
}

result_t SerializerBase::StoreSpecificData(SerializerContext& context, const void* fieldData,
                                           const SerFieldDescriptor& field) {
  const std::uint32_t flags = EffectiveFlags(field);
  FieldRecordCopy copy(field);
  // Cleared at once, since each path that stores the field does so by recursing, and a remaining
  // bit would lead straight back here.
  copy.ClearFlags(ser::kFlagTransformedData);
  if (field.type == ser::kTypeByte && (flags & ser::kFlagVector) != 0) {
    if (!transformator_) {
      UVO_TRACE(tracer_.get(), trace::LevelWarning,
                "SerializerBase::StoreOneFieldImpl: serialize specific data without transformator");
      return StoreOneFieldImpl(context, fieldData, copy.record());
    }
    const auto& bytes = *static_cast<const types::byte_vector_t*>(fieldData);
    types::byte_vector_t output;
    // The transformator sees the original bytes as a begin and end pair. Result 0 means that
    // output replaces them, 1 that the original is to be stored unchanged.
    const result_t transformed =
        transformator_->Store(&copy.record(), bytes.data(), bytes.data() + bytes.size(), &output);
    if (transformed == 1) return StoreOneFieldImpl(context, fieldData, copy.record());
    if (transformed == 0) return StoreOneFieldImpl(context, &output, copy.record());
    // Success codes other than 0 and 1 have no meaning here and become eUnexpected, so the caller
    // isn't told that something was stored.
    return UVO_FAILED(transformed) ? transformed : eUnexpected;
  }
  UVO_TRACE(
      tracer_.get(), trace::LevelWarning,
      "SerializerBase::StoreOneFieldImpl: serialize unsupported specific data type: " << flags << ", " << field.type);
  // Only byte vectors can be transformed; other types are stored in their plain form after the
  // warning.
  return StoreOneFieldImpl(context, fieldData, copy.record());
}

result_t SerializerBase::StoreEnabledValue(SerializerContext& context, const void* fieldData,
                                           const SerFieldDescriptor& field) {
  const SerFieldTypeInfo* info = field.TypeInfo();
  // With neither source of a size, size - 1 would wrap around to 0xFFFFFFFF and be used as an
  // offset.
  if (info == nullptr && field.size == 0) return eInvalidType;
  // The enabled byte follows the value. Type information gives the size of the value alone, so 4
  // means offset 4; the record's size includes the byte, so 5 means offset 4 as well.
  const std::uint32_t flagOffset = info != nullptr ? info->size : field.size - 1;
  FieldRecordCopy copy(field);
  copy.ClearFlags(ser::kFlagOptionalEnabled);
  // The nested step must see the value without its trailing byte, otherwise a fixed byte array
  // would include the flag in its range.
  copy.SetSize(flagOffset);
  const result_t stored = StoreOneFieldImpl(context, fieldData, copy.record());
  if (UVO_FAILED(stored)) return stored;
  types::variant_t enabled;
  enabled.SetBool(Bytes(fieldData)[flagOffset] != 0);
  // The value has been stored whether it is enabled or not; the flag follows under the suffixed
  // name, the order in which RestoreEnabledValue reads.
  return StoreValue(context, SuffixedName(field.name, storage_names::EnabledSuffix).c_str(), field.type, enabled,
                    &field);
}

result_t SerializerBase::StoreOptionalValue(SerializerContext& context, const void* fieldData,
                                            const SerFieldDescriptor& field) {
  const SerFieldTypeInfo* info = field.TypeInfo();
  if (info == nullptr) return eInvalidType;
  // The presence byte sits directly behind the value, at byte 8 for a value of 8 bytes.
  const bool present = Bytes(fieldData)[info->size] != 0;
  // With noPresenceValues absence is shown by the value simply missing, which RestoreOptionalValue
  // recognizes through IsAbsentResult.
  if (!context.noPresenceValues) {
    types::variant_t initialized;
    initialized.SetBool(present);
    const result_t stored = StoreValue(context, SuffixedName(field.name, storage_names::InitializedSuffix).c_str(),
                                       field.type, initialized, &field);
    if (UVO_FAILED(stored)) return stored;
  }
  // Without presence the memory holds no constructed value and must not be read.
  if (!present) return sOk;
  FieldRecordCopy copy(field);
  copy.ClearFlags(ser::kFlagOptionalInitialized);
  copy.SetSize(info->size);
  return StoreOneFieldImpl(context, fieldData, copy.record());
}

result_t SerializerBase::StoreCompositeField(SerializerContext& context, const void* fieldData,
                                             const SerFieldDescriptor& field) {
  switch (CompositeKind(EffectiveFlags(field))) {
    case ser::kCompositeNested: {
      const SerObjDescriptor* descriptor = nullptr;
      const result_t found = NestedDescriptor(field, &descriptor);
      if (UVO_FAILED(found)) return found;
      return StoreStruct(context, field.name, field.type, fieldData, descriptor, StructMode::Embedded);
    }
    case ser::kCompositeTypedPointer: {
      const auto& pointer = *static_cast<const TypedObjectPtr*>(fieldData);
      // A null pointer is still passed on, as a structure without object or descriptor. On
      // reading, Deserialize turns a node without an id back into null.
      if (pointer.object == nullptr)
        return StoreStruct(context, field.name, field.type, nullptr, nullptr, StructMode::Pointer);
      const SerObjDescriptor* descriptor = nullptr;
      // The object's own id is looked up rather than field.type, so an object of a derived
      // structure is stored with its derived fields too.
      if (UVO_FAILED(GetMetaInfo(pointer.serializationId, &descriptor))) return eMetaInfoNotFound;
      return StoreStruct(context, field.name, field.type, pointer.object, descriptor, StructMode::Pointer);
    }
    case ser::kCompositeHolder: {
      const auto& holder = *static_cast<const detail::DescribedObjectPtr*>(fieldData);
      if (!holder) return StoreStruct(context, field.name, field.type, nullptr, nullptr, StructMode::Pointer);
      // An object without a descriptor can't be walked, so it is refused and not stored as null.
      if (holder.descriptor() == nullptr) return eInvalidArgument;
      return StoreStruct(context, field.name, field.type, holder.get(), holder.descriptor(), StructMode::Pointer);
    }
    case ser::kCompositeBasePart: {
      const SerObjDescriptor* descriptor = nullptr;
      const result_t found = NestedDescriptor(field, &descriptor);
      if (UVO_FAILED(found)) return found;
      // No StoreStruct here: the fields of a base are stored in the same context, side by side
      // with those of the derived structure and without an id of their own.
      return StoreFields(context, descriptor, fieldData, true);
    }
    default:
      return StoreBasicValue(context, fieldData, field);
  }
}

result_t SerializerBase::StoreBasicValue(SerializerContext& context, const void* fieldData,
                                         const SerFieldDescriptor& field) {
  switch (field.type) {
    case ser::kTypeNoValue:
      return sFalse;
    case ser::kTypeBool: {
      types::variant_t value;
      // Read as a byte because the memory may hold values other than 0 and 1, which a C++ bool
      // must not have.
      value.SetBool(*Bytes(fieldData) != 0);
      return StoreValue(context, field.name, field.type, value, &field);
    }
    case ser::kTypeTypedValue:
      return StoreTypedValue(context, fieldData, field);
    case kTypeSpecialText:
    case kTypeSpecialWideText:
      return StoreSpecialValue(context, fieldData, field);
    case ser::kTypeFloat:
      return StoreFloat(context, fieldData, field);
    default:
      break;
  }
  // Codes above kTypeFloat that the switch didn't take give eMethodNotFound, while lower ones
  // without a plain kind give eInvalidType further down.
  if (field.type > ser::kTypeFloat) return eMethodNotFound;
  const std::uint32_t flags = EffectiveFlags(field);
  types::variant_t value;
  if (field.type == ser::kTypeByte && (flags & ser::kFlagVector) != 0) {
    value.SetByteVector(*static_cast<const types::byte_vector_t*>(fieldData));
  } else if (field.type == ser::kTypeByte && (flags & ser::kFlagFixedArray) != 0) {
    // The byte range is built from non-const pointers; on this path it serves as the source of a
    // store.
    auto* begin = const_cast<std::uint8_t*>(Bytes(fieldData));
    value.SetByteRange(begin, begin + FieldSize(field));
  } else {
    const types::value_kind_t kind = KindOfTypeCode(field.type);
    if (kind == vk::Empty || kind == vk::Null) return eInvalidType;
    const result_t set = value.SetFromMemory(kind, fieldData);
    if (UVO_FAILED(set)) return set;
  }
  return StoreValue(context, field.name, field.type, value, &field);
}

result_t SerializerBase::StoreTypedValue(SerializerContext& context, const void* fieldData,
                                         const SerFieldDescriptor& field) {
  const auto& held = *static_cast<const types::variant_t*>(fieldData);
  // Keeps the low 13 bits, so marks above them don't enter the stored type; whether the variant is
  // a reference is asked separately below.
  const types::value_kind_t kind = held.GetKind() & 0x1FFF;
  const bool vector = (kind & vk::VectorFlag) != 0;
  // Refused before anything is written, so no type entry is left behind without its value. Of the
  // vectors, only the byte vector passes.
  if (kind == vk::Object || kind == vk::ByteRange || (vector && kind != vk::ByteVector) || !vk::IsValid(kind))
    return eNotSupported;
  types::variant_t type;
  type.SetUInt32(static_cast<std::uint32_t>(kind));
  // The kind is stored first, since RestoreTypedValue must know it before it can prepare a variant
  // for the value.
  const result_t typed =
      StoreValue(context, SuffixedName(field.name, storage_names::TypeSuffix).c_str(), field.type, type, &field);
  if (UVO_FAILED(typed)) return typed;
  // For these two the type entry says everything, and the reading side doesn't look for a value.
  if (kind == vk::Empty || kind == vk::Null) return sOk;
  if (kind == vk::DescribedObject) {
    const detail::DescribedObjectPtr* object = held.GetDescribedObject();
    if (object == nullptr) return eInvalidType;
    const SerFieldDescriptor objectField = TypedValueObjectField(field, object);
    return StoreCompositeField(context, object, objectField);
  }
  if (!held.IsReference()) return StoreValue(context, field.name, field.type, held, &field);
  // A reference is resolved into a plain variant of the same kind, so StoreValue gets the value
  // itself.
  types::variant_t copy;
  const result_t copied = copy.SetFromMemory(kind, held.GetReferenceTarget());
  if (UVO_FAILED(copied)) return copied;
  return StoreValue(context, field.name, field.type, copy, &field);
}

// Codes 66 and 67 are refused on storing as well as on restoring, so nothing is written here that
// could not be read again.
result_t SerializerBase::StoreSpecialValue(SerializerContext&, const void*, const SerFieldDescriptor&) {
  return eMethodNotFound;
}
result_t SerializerBase::RestoreSpecialValue(SerializerContext&, void*, const SerFieldDescriptor&) {
  return eMethodNotFound;
}
result_t SerializerBase::StoreFloat(SerializerContext&, const void*, const SerFieldDescriptor&) {
  return eNotImplemented;
}
result_t SerializerBase::RestoreFloat(SerializerContext&, void*, const SerFieldDescriptor&) {
  return eNotImplemented;
}

// Reading one field

result_t SerializerBase::RestoreBasicValueField(SerializerContext& context, void* fieldData,
                                                const SerFieldDescriptor& field) {
  // Follows the same order of steps as StoreOneFieldImpl. Names and nesting in the storage result
  // from that order, so a change to one method has to be made in the other.
  const std::uint32_t flags = EffectiveFlags(field);
  bool containerStep = true;
  if (field.customSerializer != nullptr) {
    const result_t restored = RestoreCustom(context, fieldData, field);
    if (restored != eNotImplemented) return restored;
    containerStep = !((field.flags & ser::kFlagTypeInfo) != 0 && (field.flags & ser::kFlagVector) != 0 &&
                      (field.flags & ser::kFlagsLowMask) != ser::kFlagsLowTypeInfo);
  }
  if ((flags & ser::kFlagTransformedData) != 0) return RestoreSpecificData(context, fieldData, field);
  if ((flags & ser::kFlagPointer) != 0) {
    FieldRecordCopy copy(field);
    copy.ClearFlags(ser::kFlagPointer);
    void* target = HeldPointer(fieldData);
    // Reading fills an existing target and doesn't allocate one; a null pointer is an error here,
    // unlike in a typed pointer field.
    if (target == nullptr) return eInvalidArgument;
    return RestoreBasicValueField(context, target, copy.record());
  }
  if (containerStep && (flags & kContainerFlags) != 0 && field.type != ser::kTypeByte) {
    const result_t checked = CheckContainer(field);
    if (UVO_FAILED(checked)) return checked;
    return RestoreContainer(context, field.name, field.type, fieldData, field);
  }
  if ((flags & ser::kFlagOptionalEnabled) != 0) return RestoreEnabledValue(context, fieldData, field);
  if ((flags & ser::kFlagOptionalInitialized) != 0) return RestoreOptionalValue(context, fieldData, field);
  if ((flags & ser::kFlagIndirect) != 0) {
    FieldRecordCopy copy(field);
    copy.ClearFlags(ser::kFlagIndirect);
    void* target = HeldPointer(fieldData);
    if (target == nullptr) return eInvalidArgument;
    return RestoreBasicValueField(context, target, copy.record());
  }
  return RestoreCompositeField(context, fieldData, field);
}

result_t SerializerBase::RestoreSpecificData(SerializerContext& context, void* fieldData,
                                             const SerFieldDescriptor& field) {
  const std::uint32_t flags = EffectiveFlags(field);
  FieldRecordCopy copy(field);
  copy.ClearFlags(ser::kFlagTransformedData);
  if (field.type == ser::kTypeByte && (flags & ser::kFlagVector) != 0) {
    if (!transformator_) {
      UVO_TRACE(tracer_.get(), trace::LevelWarning,
                "SerializerBase::RestoreBasicValueField: deserialize specific data without transformator");
      return RestoreBasicValueField(context, fieldData, copy.record());
    }
    auto& target = *static_cast<types::byte_vector_t*>(fieldData);
    types::byte_vector_t stored;
    // Reads into a local vector, so the field keeps its old bytes if the reading or the
    // transformation fails.
    const result_t read = RestoreBasicValueField(context, &stored, copy.record());
    if (UVO_FAILED(read)) return read;
    types::byte_vector_t output;
    const result_t transformed =
        transformator_->Restore(&copy.record(), stored.data(), stored.data() + stored.size(), &output);
    // The result codes mean the same as for storing: 1 takes the bytes as they were read, 0 takes
    // the transformed output.
    if (transformed == 1) {
      target = std::move(stored);
      return sOk;
    }
    if (transformed == 0) {
      target = std::move(output);
      return sOk;
    }
    return UVO_FAILED(transformed) ? transformed : eUnexpected;
  }
  UVO_TRACE(tracer_.get(), trace::LevelWarning,
            "SerializerBase::RestoreBasicValueField: deserialize unsupported specific data type: " << flags << ", "
                                                                                                   << field.type);
  return RestoreBasicValueField(context, fieldData, copy.record());
}

result_t SerializerBase::RestoreEnabledValue(SerializerContext& context, void* fieldData,
                                             const SerFieldDescriptor& field) {
  const SerFieldTypeInfo* info = field.TypeInfo();
  if (info == nullptr && field.size == 0) return eInvalidType;
  // Same reckoning as in StoreEnabledValue: a record size of 5 without type information puts the
  // flag at offset 4.
  const std::uint32_t flagOffset = info != nullptr ? info->size : field.size - 1;
  FieldRecordCopy copy(field);
  copy.ClearFlags(ser::kFlagOptionalEnabled);
  copy.SetSize(flagOffset);
  const result_t restored = RestoreBasicValueField(context, fieldData, copy.record());
  if (UVO_FAILED(restored)) return restored;
  unsigned char& enabledByte = Bytes(fieldData)[flagOffset];
  // The medium writes to a real bool through the reference, not to the raw byte. It starts from
  // the present state, so a successful read that writes nothing leaves the flag as it was.
  bool enabled = enabledByte != 0;
  types::variant_t value;
  value.SetReference(&enabled);
  const result_t read =
      RestoreValue(context, SuffixedName(field.name, storage_names::EnabledSuffix).c_str(), field.type, value, &field);
  if (UVO_FAILED(read)) return read;
  enabledByte = enabled ? 1 : 0;
  return read;
}

result_t SerializerBase::RestoreOptionalValue(SerializerContext& context, void* fieldData,
                                              const SerFieldDescriptor& field) {
  const SerFieldTypeInfo* info = field.TypeInfo();
  // Unlike storing, reading may have to create or destroy the value in place, so the value helper
  // is required as well.
  if (info == nullptr || info->valueHelper == nullptr) return eInvalidType;
  unsigned char& presenceByte = Bytes(fieldData)[info->size];
  const bool wasPresent = presenceByte != 0;
  // Stays true under noPresenceValues: the value is then assumed to exist, and the attempt is
  // undone below if it turns out to be absent.
  bool present = true;
  if (!context.noPresenceValues) {
    // Starting from the current state keeps the field as it is when the read succeeds without
    // writing the variable.
    present = wasPresent;
    types::variant_t value;
    value.SetReference(&present);
    const result_t read = RestoreValue(context, SuffixedName(field.name, storage_names::InitializedSuffix).c_str(),
                                       field.type, value, &field);
    if (UVO_FAILED(read)) return read;
  }
  if (!present) {
    // Destroy may run only on a constructed value; without prior presence the memory is raw.
    if (wasPresent) info->valueHelper->Destroy(fieldData);
    presenceByte = 0;
    return sOk;
  }
  if (!wasPresent) {
    // The nested step assigns into a live object, so one is constructed first. The presence byte
    // is set before the read, so that after a failure the new object still counts as present and
    // gets destroyed in its turn.
    info->valueHelper->Construct(fieldData, nullptr);
    presenceByte = 1;
  }
  FieldRecordCopy copy(field);
  copy.ClearFlags(ser::kFlagOptionalInitialized);
  copy.SetSize(info->size);
  const result_t restored = RestoreBasicValueField(context, fieldData, copy.record());
  // Only a value constructed by this call is taken back. One that was present before stays, and
  // the absent result goes to the caller.
  if (context.noPresenceValues && !wasPresent && IsAbsentResult(restored)) {
    info->valueHelper->Destroy(fieldData);
    presenceByte = 0;
    return sOk;
  }
  return restored;
}

result_t SerializerBase::RestoreCompositeField(SerializerContext& context, void* fieldData,
                                               const SerFieldDescriptor& field) {
  switch (CompositeKind(EffectiveFlags(field))) {
    case ser::kCompositeNested: {
      // The stored id must not choose the layout of memory that the field owns.
      const SerObjDescriptor* descriptor = nullptr;
      const result_t found = NestedDescriptor(field, &descriptor);
      if (UVO_FAILED(found)) return found;
      // RestoreStruct gets the address of a local variable, since the memory is part of the parent
      // object and can't be replaced by another object.
      void* object = fieldData;
      return RestoreStruct(context, field.name, field.type, &object, &descriptor, field, StructMode::Embedded);
    }
    case ser::kCompositeTypedPointer:
      return RestoreTypedPointer(context, *static_cast<TypedObjectPtr*>(fieldData), field);
    case ser::kCompositeHolder:
      return RestoreHolder(context, *static_cast<detail::DescribedObjectPtr*>(fieldData), field);
    case ser::kCompositeBasePart: {
      const SerObjDescriptor* descriptor = nullptr;
      const result_t found = NestedDescriptor(field, &descriptor);
      if (UVO_FAILED(found)) return found;
      void* data = fieldData;
      // As on writing, the fields of a base are read from the same context without an id or a
      // level of their own.
      return RestoreFields(context, descriptor, &data, true, nullptr);
    }
    default:
      return RestoreBasicValue(context, fieldData, field);
  }
}

result_t SerializerBase::RestoreTypedPointer(SerializerContext& context, TypedObjectPtr& pointer,
                                             const SerFieldDescriptor& field) {
  void* object = pointer.object;
  const SerObjDescriptor* descriptor = nullptr;
  // An object already in place is described by its own id, not by the declared type. An unknown id
  // ends the call before anything is changed.
  if (object != nullptr && UVO_FAILED(GetMetaInfo(pointer.serializationId, &descriptor))) return eMetaInfoNotFound;
  const result_t restored =
      RestoreStruct(context, field.name, field.type, &object, &descriptor, field, StructMode::Pointer);
  // A stored null empties the pointer.
  if (UVO_SUCCEEDED(restored) && pointer.object != nullptr && object == nullptr) {
    ReleaseTypedPointer(pointer, descriptor);
    return restored;
  }
  // Success is not required: an object created before a later field failed is still taken over, so
  // it has an owner and doesn't leak.
  if (pointer.object == nullptr && object != nullptr && descriptor != nullptr) {
    IAllocator* allocator = allocator_.get();
    // The new reference is taken before the old one is given up; if both are the same allocator,
    // its count can't drop to zero in between.
    allocator->AddRef();
    if (pointer.allocator != nullptr) pointer.allocator->Release();
    pointer.object = object;
    pointer.serializationId = descriptor->serializationId;
    pointer.allocator = allocator;
  }
  return restored;
}

result_t SerializerBase::RestoreHolder(SerializerContext& context, detail::DescribedObjectPtr& holder,
                                       const SerFieldDescriptor& field) {
  void* object = holder.get();
  const SerObjDescriptor* descriptor = object != nullptr ? holder.descriptor() : nullptr;
  // The content of an object without a descriptor can't be read, so the call stops before touching
  // it.
  if (object != nullptr && descriptor == nullptr) return eInvalidArgument;
  const result_t restored =
      RestoreStruct(context, field.name, field.type, &object, &descriptor, field, StructMode::Pointer);
  if (UVO_SUCCEEDED(restored) && holder && object == nullptr) holder.Reset();
  // As with a typed pointer, a new object is handed to the holder even when reading it failed
  // halfway. The holder gets the allocator with it.
  if (!holder && object != nullptr && descriptor != nullptr) holder.Assign(object, descriptor, allocator_.get());
  return restored;
}

void SerializerBase::ReleaseTypedPointer(TypedObjectPtr& pointer, const SerObjDescriptor* descriptor) noexcept {
  // The pointer is emptied before the object is destroyed, so code running during Destroy doesn't
  // find the dying object through it.
  void* object = std::exchange(pointer.object, nullptr);
  IAllocator* allocator = std::exchange(pointer.allocator, nullptr);
  // Without an allocator the object belongs to someone else.
  if (allocator == nullptr) return;
  if (descriptor != nullptr && descriptor->helper != nullptr) descriptor->helper->Destroy(object);
  // The allocator is released last because it is still needed to free the memory, and this may be
  // its final reference.
  allocator->Free(object);
  allocator->Release();
}

result_t SerializerBase::RestoreBasicValue(SerializerContext& context, void* fieldData,
                                           const SerFieldDescriptor& field) {
  switch (field.type) {
    case ser::kTypeNoValue:
      return sFalse;
    case ser::kTypeBool: {
      unsigned char& byte = *Bytes(fieldData);
      bool flag = byte != 0;
      types::variant_t value;
      value.SetReference(&flag);
      const result_t read = RestoreValue(context, field.name, field.type, value, &field);
      // The byte is rewritten only if its truth value changes: 0xFF stays 0xFF when true is read,
      // and becomes 0 when false is read.
      if (UVO_SUCCEEDED(read) && flag != (byte != 0)) byte = flag ? 1 : 0;
      return read;
    }
    case ser::kTypeTypedValue:
      return RestoreTypedValue(context, fieldData, field);
    case kTypeSpecialText:
    case kTypeSpecialWideText:
      return RestoreSpecialValue(context, fieldData, field);
    case ser::kTypeFloat:
      return RestoreFloat(context, fieldData, field);
    default:
      break;
  }
  if (field.type > ser::kTypeFloat) return eMethodNotFound;
  const std::uint32_t flags = EffectiveFlags(field);
  types::variant_t value;
  if (field.type == ser::kTypeByte && (flags & ser::kFlagVector) != 0) {
    // The variant refers to the field's own vector, so RestoreValue fills the field directly
    // without a copy afterwards.
    value.SetReference(static_cast<types::byte_vector_t*>(fieldData));
    return RestoreValue(context, field.name, field.type, value, &field);
  }
  if (field.type == ser::kTypeByte && (flags & ser::kFlagFixedArray) != 0) {
    // The range object is local, but the bytes it spans are the field's own memory, bounded by
    // FieldSize.
    types::byte_range_t range{Bytes(fieldData), Bytes(fieldData) + FieldSize(field)};
    value.SetByteRangeReference(&range);
    return RestoreValue(context, field.name, field.type, value, &field);
  }
  // Codes without a plain kind are refused as on writing.
  const types::value_kind_t kind = KindOfTypeCode(field.type);
  if (kind == vk::Empty || kind == vk::Null) return eInvalidType;
  // The reference form of the kind makes the variant point at the field, so reading the value
  // writes it in place.
  const result_t set = value.SetFromMemory(vk::Reference(kind), fieldData);
  if (UVO_FAILED(set)) return set;
  return RestoreValue(context, field.name, field.type, value, &field);
}

result_t SerializerBase::RestoreTypedValue(SerializerContext& context, void* fieldData,
                                           const SerFieldDescriptor& field) {
  auto& held = *static_cast<types::variant_t*>(fieldData);
  // Stays at the marker when the storage has no "_type": the field keeps its value.
  constexpr std::uint32_t kNoType = 0xFFFFFFFF;
  std::uint32_t storedKind = kNoType;
  types::variant_t type;
  type.SetReference(&storedKind);
  const result_t typed =
      RestoreValue(context, SuffixedName(field.name, storage_names::TypeSuffix).c_str(), field.type, type, &field);
  if (UVO_FAILED(typed)) return typed;
  if (storedKind == kNoType) return typed;
  const auto kind = static_cast<types::value_kind_t>(storedKind);
  // Refused as in StoreTypedValue, which never writes this kind.
  if (kind == vk::Object) return eNotSupported;
  types::variant_t fresh;
  // The stored number is not checked beforehand; a kind that no default can be made for ends here,
  // with the field still untouched.
  if (UVO_FAILED(fresh.MakeDefault(kind))) return eUnexpected;
  if (kind == vk::Empty || kind == vk::Null) {
    held = std::move(fresh);
    return sOk;
  }
  if (kind == vk::DescribedObject) {
    // The empty holder is installed before its content is read, so the previous value is gone even
    // if the read then fails.
    held = std::move(fresh);
    detail::DescribedObjectPtr* object = held.GetDescribedObject();
    // The new holder has no descriptor yet, so the record carries kAnyStructure and the stored id
    // picks the structure.
    const SerFieldDescriptor objectField = TypedValueObjectField(field, object);
    CurrentFieldScope scope(context, &objectField);
    return RestoreCompositeField(context, object, objectField);
  }
  // Plain kinds are read into a separate variant and moved over only on success, so a failed read
  // leaves the old value in place.
  const result_t read = RestoreValue(context, field.name, field.type, fresh, &field);
  if (UVO_FAILED(read)) return read;
  held = std::move(fresh);
  return read;
}

}  // namespace uvo

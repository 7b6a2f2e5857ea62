/*
 * Saves described objects into a tree of IStorage nodes and loads them back. The public entry
 * points check their arguments, build a top StorageLevel from the options and run the base class's
 * Serialize or Deserialize on it. The Store and Restore methods turn single values into SetValue
 * and GetValue calls, while structures and containers get a child node and a StorageLevel of their
 * own, through which the walk recurses. Items with a key field use the key as their node name
 * instead of an index, so the key is taken from the name on reading. Failures are gathered in an
 * error chain that reaches the caller only if the whole operation fails.
 */
#include <component/uvo/serialization/storage_serializer.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/network_value_serializers.h>
#include <component/uvo/serialization/serializer_base.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>

#include <charconv>
#include <cstring>
#include <string>
#include <utility>

namespace uvo {
namespace {

namespace vk = types::value_kind;

// Node names read back from a storage; longer names fail the read.
constexpr std::uint32_t kNodeNameBufferSize = 256;

// The cast is unchecked, so each context passed in must really be a StorageLevel.
StorageLevel& Level(SerializerContext& context) noexcept {
  return static_cast<StorageLevel&>(context);
}

// Separates items that get a child node each from items kept as plain values in the container's
// node. StoreContainer and RestoreContainer both decide by this test, so they agree on the layout;
// a kind added here changes how existing data is read.
bool IsStructureItem(std::uint32_t compositeKind) noexcept {
  return compositeKind == ser::kCompositeNested || compositeKind == ser::kCompositeTypedPointer ||
         compositeKind == ser::kCompositeHolder;
}

// Gives storage wording to the three codes for a wrong type, a missing value and a missing node;
// other codes fall back to the general text.
std::string_view MessageOf(result_t result) noexcept {
  switch (result) {
    case eInvalidType:
      return "Invalid type of the value";
    case eFileNotFound:
      return "Value not found";
    case ePathNotFound:
      return "Node not found";
    default:
      return GetResultCodeText(result);
  }
}

// The error object of one failing level.
class StorageSerializationError : public ISerializationError,
                                  public IStorageSerializationError,
                                  public serialization::ErrorRecord {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IStorageSerializationError>,
                                     InterfaceEntry<IStorageSerializationError::Iid, IStorageSerializationError>,
                                     InterfaceEntry<ISerializationError::Iid, ISerializationError>>;

  StorageSerializationError(result_t result, IStorage* node, const SerObjDescriptor* descriptor,
                            const SerFieldDescriptor* field, std::int32_t index)
      : ErrorRecord(result, descriptor, field, index), node_(node) {}
  virtual ~StorageSerializationError() = default;

  result_t GetResult(result_t* result) noexcept override {
    if (result == nullptr) return eInvalidArgument;
    *result = Result();
    return sOk;
  }

  result_t GetText(types::u16string_t* text) noexcept override {
    return serialization::ChainText(*this, MessageOf(Result()), text);
  }

  result_t GetNode(IStorage** node) noexcept override {
    if (node == nullptr) return eInvalidArgument;
    node_.CopyTo(node);
    return sOk;
  }

  result_t GetDetails(SerializationErrorDetails* details) noexcept override {
    if (details == nullptr) return eInvalidArgument;
    *details = Details();
    return sOk;
  }

  // The last error answers sFalse with a null pointer, so a caller can end its loop on either
  // sign.
  result_t GetNext(IStorageSerializationError** next) noexcept override {
    if (next == nullptr) return eInvalidArgument;
    next_.CopyTo(next);
    return *next != nullptr ? sOk : sFalse;
  }

  // Chains hold only objects of this class, seen as IStorageSerializationError.
  static StorageSerializationError* From(IObject* object) noexcept {
    // The cast goes through IStorageSerializationError because that is the base whose pointer
    // ReportFailure put into the cell. A pointer obtained through another base must not be passed
    // here.
    return static_cast<StorageSerializationError*>(static_cast<IStorageSerializationError*>(object));
  }

  const StorageSerializationError* NextError() const noexcept { return Next(); }

  // Walks to the tail before linking, so the chain keeps the order of reporting and the head stays
  // the first error reported.
  void Append(IStorageSerializationError* error) noexcept {
    StorageSerializationError* last = this;
    while (StorageSerializationError* next = last->Next()) last = next;
    last->next_ = iface_ptr_t<IStorageSerializationError>(error);
  }

 private:
  // This downcast relies on the rule that a chain holds objects of this class only.
  StorageSerializationError* Next() const noexcept { return static_cast<StorageSerializationError*>(next_.get()); }

  iface_ptr_t<IStorage> node_;
  // Owns the rest of the chain, so releasing the head also lets go of the errors behind it.
  iface_ptr_t<IStorageSerializationError> next_;
};

// The caller's error chain for one operation: handed over on failure, released otherwise.
class ErrorChain {
 public:
  explicit ErrorChain(IObject** out) noexcept : out_(out) {}
  // A copy would release the same head a second time, and the address given out by Cell() belongs
  // to this one object.
  ErrorChain(const ErrorChain&) = delete;
  ErrorChain& operator=(const ErrorChain&) = delete;
  // Frees errors that were not handed over. After a handover head_ is null and nothing is
  // released.
  ~ErrorChain() {
    if (head_ != nullptr) head_->Release();
  }

  // The cell the levels append to, or null when no chain was asked for.
  IObject** Cell() noexcept { return out_ != nullptr ? &head_ : nullptr; }

  // The caller's pointer is written only if the operation failed, a chain was asked for and at
  // least one error was recorded; otherwise it stays untouched. Errors recorded during an
  // operation that still succeeds are dropped by the destructor. The exchange clears head_, so
  // ownership moves to the caller exactly once.
  result_t Finish(result_t result) noexcept {
    if (UVO_FAILED(result) && out_ != nullptr && head_ != nullptr) *out_ = std::exchange(head_, nullptr);
    return result;
  }

 private:
  IObject** out_;
  // The first error, with the one reference this object owns until Finish gives it away.
  IObject* head_ = nullptr;
};

// The text that names an item by its key field; false for kinds without one.
bool KeyText(const SerFieldDescriptor& key, const void* object, std::string& text) {
  const types::value_kind_t kind = SerializerBase::KindOfTypeCode(key.type);
  const void* address = static_cast<const unsigned char*>(object) + key.offset;
  types::variant_t value;
  // The variant is set up over the field's own memory, with a kind taken from the field's type
  // code. Types without a usable kind cannot name a node.
  if (kind == vk::Empty || kind == vk::Null || UVO_FAILED(value.SetFromMemory(vk::Reference(kind), address)))
    return false;
  if (const types::string_t* narrow = value.GetString()) {
    text.assign(narrow->data(), narrow->size());
    return true;
  }
  if (const types::u16string_t* wide = value.GetWideString())
    return UVO_SUCCEEDED(text::Utf16ToMultiByte(std::u16string_view(wide->data(), wide->size()), text));
  // These kinds are refused here and in AssignKey alike. The two must stay in step, or an item
  // could be written under a name that cannot be turned back into its key.
  if (kind == vk::Bool || kind == vk::Double || kind == vk::DateTime || !vk::IsNumeric(kind)) return false;
  // AppendDecimal adds to what is there, so text left by the caller has to go first.
  text.clear();
  // Signed and unsigned kinds take separate paths to keep the full range: an Int32 key of -5
  // becomes "-5", and a UInt64 key of 18446744073709551615 keeps its value, which would not fit a
  // signed 64-bit number.
  if (kind == vk::Int8 || kind == vk::Int16 || kind == vk::Int32 || kind == vk::Int64)
    text::AppendDecimal(text, value.GetInt64());
  else
    text::AppendDecimal(text, value.GetUInt64());
  return true;
}

// Sets an item's key field from the name of its node.
result_t AssignKey(const SerFieldDescriptor& key, void* object, const char* name) {
  const types::value_kind_t kind = SerializerBase::KindOfTypeCode(key.type);
  void* address = static_cast<unsigned char*>(object) + key.offset;
  types::variant_t target;
  // The target variant refers to the field's memory, so the AssignValue at the end writes through
  // it into the object.
  if (kind == vk::Empty || kind == vk::Null || UVO_FAILED(target.SetFromMemory(vk::Reference(kind), address)))
    return eInvalidType;
  const std::string_view text(name);
  types::variant_t source;
  if (kind == vk::String) {
    source.SetString(text);
  } else if (kind == vk::WideString) {
    source.SetWideString(text::MultiByteToWide(text));
  } else if (vk::IsNumeric(kind) && kind != vk::Bool && kind != vk::Double && kind != vk::DateTime) {
    const bool isSigned = kind == vk::Int8 || kind == vk::Int16 || kind == vk::Int32 || kind == vk::Int64;
    std::int64_t signedValue = 0;
    std::uint64_t unsignedValue = 0;
    // The number is parsed in 64 bits whatever the field's width; whether it fits a narrower field
    // is left to AssignValue.
    const auto parsed = isSigned ? std::from_chars(text.data(), text.data() + text.size(), signedValue)
                                 : std::from_chars(text.data(), text.data() + text.size(), unsignedValue);
    // The whole name must be a number. For "12a" parsing stops at the "a", so the pointer is not
    // at the end and the name is rejected; an empty name, "+5", a value beyond 64 bits, or "-1"
    // for an unsigned key fail through the error code.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return eInvalidType;
    if (isSigned)
      source.SetInt64(signedValue);
    else
      source.SetUInt64(unsignedValue);
  } else {
    return eInvalidType;
  }
  return target.AssignValue(std::move(source));
}

}  // namespace

StorageWalk::StorageWalk(IServiceLocator* locator, IMetaInfoProvider* source, std::uint32_t providerSwitch,
                         ISpecificDataTransformator* transformator)
    : SerializerBase(locator, source, providerSwitch, transformator) {}

// The method is noexcept, so work that can throw has to stay inside the guarded lambda; an
// exception escaping outside it would end the process.
result_t StorageWalk::SerializeObject(IStorage* node, const void* object, const SerObjDescriptor* descriptor,
                                      std::uint32_t options, IObject** errors) noexcept {
  return GuardedWithTrace(Locator(), "StorageSerializer::Serialize: ", [&] {
    UVO_CHECK(node != nullptr);
    UVO_CHECK(object != nullptr);
    UVO_CHECK(descriptor != nullptr);
    return Write(node, object, descriptor, options, errors);
  });
}

// A null descriptor is let through here, unlike in SerializeObject. The walk gets the address of
// the local parameter, so a descriptor it puts there does not travel back to the caller, who sees
// only the object pointer change.
result_t StorageWalk::DeserializeObject(IStorage* node, void** object, const SerObjDescriptor* descriptor,
                                        std::uint32_t options, IObject** errors) noexcept {
  return GuardedWithTrace(Locator(), "StorageSerializer::Deserialize: ", [&] {
    UVO_CHECK(node != nullptr);
    UVO_CHECK(object != nullptr);
    return Read(node, object, &descriptor, options, errors);
  });
}

// Reads into the object the holder already has, or lets the walk create one if the holder is
// empty. Data and descriptor are local copies passed by address, so the holder itself changes only
// in the step after the read.
result_t StorageWalk::DeserializeObject(detail::DescribedObjectPtr* object, IStorage* node, std::uint32_t options,
                                        IObject** errors) noexcept {
  return GuardedWithTrace(Locator(), "StorageSerializer::Deserialize: ", [&] {
    UVO_CHECK(node != nullptr);
    UVO_CHECK(object != nullptr);
    void* data = object->get();
    const SerObjDescriptor* descriptor = object->descriptor();
    const result_t result = Read(node, &data, &descriptor, options, errors);
    // True only if the holder was empty and the read created an object. On success the holder
    // takes it over with the descriptor the read ended up with and the allocator to free it by; on
    // failure nobody else owns it, so it is destroyed here.
    if (object->get() == nullptr && data != nullptr) {
      if (UVO_SUCCEEDED(result))
        object->Assign(data, descriptor, Allocator());
      else
        Discard(descriptor, data);
    }
    return result;
  });
}

result_t StorageWalk::Write(IStorage* node, const void* object, const SerObjDescriptor* descriptor,
                            std::uint32_t options, IObject** errors) {
  // The chain is declared before the level because the level keeps the address of its cell, and
  // locals are destroyed in reverse order. The result then passes through EndSerialize and last
  // through Finish, which needs the final outcome to decide whether the errors are handed over.
  ErrorChain chain(errors);
  StorageLevel top = TopLevel(node, descriptor, options, chain.Cell());
  BeginSerialize(top);
  return chain.Finish(EndSerialize(top, SerializerBase::Serialize(top, object, descriptor)));
}

// Mirrors Write, but object and descriptor are both in and out: the descriptor passed in seeds the
// top level, and the walk may replace either one.
result_t StorageWalk::Read(IStorage* node, void** object, const SerObjDescriptor** descriptor, std::uint32_t options,
                           IObject** errors) {
  ErrorChain chain(errors);
  StorageLevel top = TopLevel(node, *descriptor, options, chain.Cell());
  BeginDeserialize(top);
  return chain.Finish(EndDeserialize(top, SerializerBase::Deserialize(top, object, descriptor)));
}

// Frees an object that a read created but could not hand over.
void StorageWalk::Discard(const SerObjDescriptor* descriptor, void* object) {
  // DestroyObject needs a context although no storage is involved, so it gets an otherwise unused
  // level.
  StorageLevel scratch;
  DestroyObject(scratch, descriptor, &object);
}

result_t StorageWalk::StoreValue(SerializerContext& context, const char* name, std::uint32_t,
                                 const types::variant_t& value, const SerFieldDescriptor* field) {
  StorageLevel& level = Level(context);
  // The node's name already carries the key at such a level, so the value is not written a second
  // time. RestoreValue skips the same fields, and AssignKey fills them in.
  if (SkipsKey(level, field)) return sOk;
  return level.node->SetValue(name, &value, field != nullptr ? field->textConverter : nullptr);
}

result_t StorageWalk::RestoreValue(SerializerContext& context, const char* name, std::uint32_t, types::variant_t& value,
                                   const SerFieldDescriptor* field) {
  StorageLevel& level = Level(context);
  if (SkipsKey(level, field)) return sOk;
  const result_t read = level.node->GetValue(name, &value, field != nullptr ? field->textConverter : nullptr);
  // Without a field the raw result goes back, absence included, even if the level is not strict.
  // With a field, a missing value counts as success unless the level is strict.
  if (field == nullptr || UVO_SUCCEEDED(read)) return read;
  return level.strict || !IsAbsentResult(read) ? read : sOk;
}

result_t StorageWalk::StoreStruct(SerializerContext& context, const char* name, std::uint32_t, const void* object,
                                  const SerObjDescriptor* descriptor, StructMode mode) {
  StorageLevel& level = Level(context);
  iface_ptr_t<IStorage> child;
  const result_t created = level.node->CreateNode(name, child.put());
  if (UVO_FAILED(created)) return created;
  // A null pointer is the empty node.
  if (mode == StructMode::Pointer && object == nullptr) return sOk;
  // The child pointer is declared before the nested level so that it outlives the level using it.
  // The last argument keeps key fields as ordinary values, since this node is named by the field
  // and not by a key.
  StorageLevel nested;
  nested.InitChild(level, child.get(), descriptor, true);
  return Serialize(nested, object, descriptor);
}

result_t StorageWalk::RestoreStruct(SerializerContext& context, const char* name, std::uint32_t, void** object,
                                    const SerObjDescriptor** descriptor, const SerFieldDescriptor&, StructMode) {
  StorageLevel& level = Level(context);
  iface_ptr_t<IStorage> child;
  result_t result = level.node->GetNode(name, child.put());
  if (UVO_SUCCEEDED(result)) {
    StorageLevel nested;
    nested.InitChild(level, child.get(), *descriptor, true);
    result = Deserialize(nested, object, descriptor);
  }
  // Applies to the result of the nested read as well as to a missing node, so a lenient read
  // forgives an absence in either place.
  return AbsentAsSuccess(level, result);
}

// Rebuilds the container's node from scratch. If five items were stored before and three are
// stored now, items 3 and 4 would otherwise remain and be counted by the next read, which sizes
// the container by what it finds. The removal's result is ignored because there may be no earlier
// node, and it is skipped for a null or empty name.
result_t StorageWalk::StoreContainer(SerializerContext& context, const char* name, std::uint32_t, const void* data,
                                     const SerFieldDescriptor& field) {
  StorageLevel& level = Level(context);
  // Items of an earlier, longer container must not survive.
  if (name != nullptr && *name != '\0') (void)level.node->RemoveNode(name);
  iface_ptr_t<IStorage> child;
  const result_t created = level.node->CreateNode(name, child.put());
  if (UVO_FAILED(created)) return created;
  StorageLevel items;
  // Items live one node deeper but belong to the same owner, so the level keeps the owner's
  // descriptor, and the field is recorded beside it.
  items.InitChild(level, child.get(), level.descriptor, true);
  items.field = &field;
  const result_t result = IsStructureItem(CompositeKind(EffectiveFlags(field)))
                              ? StoreStructureItems(items, const_cast<void*>(data), field)
                              : StoreValueItems(items, const_cast<void*>(data), field);
  // ReportFailure takes the index from the level it is given, so the failing item's position is
  // copied to the outer level before the inner one goes away.
  if (UVO_FAILED(result)) level.index = items.index;
  return result;
}

result_t StorageWalk::RestoreContainer(SerializerContext& context, const char* name, std::uint32_t, void* data,
                                       const SerFieldDescriptor& field) {
  StorageLevel& level = Level(context);
  iface_ptr_t<IStorage> child;
  const result_t found = level.node->GetNode(name, child.put());
  // Unlike in RestoreStruct, a missing node is returned as a failure even if the level is not
  // strict.
  if (UVO_FAILED(found)) return found;
  StorageLevel items;
  items.InitChild(level, child.get(), level.descriptor, true);
  items.field = &field;
  const result_t result = IsStructureItem(CompositeKind(EffectiveFlags(field)))
                              ? RestoreStructureItems(items, data, field)
                              : RestoreValueItems(items, data, field);
  if (UVO_FAILED(result)) level.index = items.index;
  return result;
}

// The custom serializer gets the current node itself, not a child, so what it writes shares that
// node with the object's other fields. StoreCustom and RestoreCustom pick the call form by the
// same test.
result_t StorageWalk::StoreCustom(SerializerContext& context, const void* data, const SerFieldDescriptor& field) {
  ICustomValueSerializer* custom = field.customSerializer;
  IStorage* node = Level(context).node;
  if (TakesLocator(field, *custom)) return custom->Store(Locator(), data, node);
  return custom->Store(data, node);
}

result_t StorageWalk::RestoreCustom(SerializerContext& context, void* data, const SerFieldDescriptor& field) {
  ICustomValueSerializer* custom = field.customSerializer;
  IStorage* node = Level(context).node;
  // The serializer gets the address of a local copy, so it has to fill the memory at data in
  // place; a different pointer written there is not passed on.
  void* value = data;
  if (TakesLocator(field, *custom)) return custom->Restore(Locator(), &value, node);
  return custom->Restore(&value, node);
}

// In a lenient read a missing value or node does not fail the object; in a strict read it does.
result_t StorageWalk::EndRestoreFields(SerializerContext& context, result_t result) {
  if (!context.strict && (result == eFileNotFound || result == ePathNotFound)) return sOk;
  return result;
}

// The float travels as a double. Widening is exact, so narrowing the same double in RestoreFloat
// gives back the same number. The memcpy avoids assumptions about the alignment of the untyped
// pointer.
result_t StorageWalk::StoreFloat(SerializerContext& context, const void* data, const SerFieldDescriptor& field) {
  float single = 0;
  std::memcpy(&single, data, sizeof(single));
  types::variant_t value;
  value.SetDouble(single);
  return Level(context).node->SetValue(field.name, &value, field.textConverter);
}

result_t StorageWalk::RestoreFloat(SerializerContext& context, void* data, const SerFieldDescriptor& field) {
  types::variant_t value;
  value.SetDouble(0);
  const result_t read = Level(context).node->GetValue(field.name, &value, field.textConverter);
  // Returns before the copy, so a failed read leaves the field as it was.
  if (UVO_FAILED(read)) return read;
  const auto single = static_cast<float>(value.GetDouble());
  std::memcpy(data, &single, sizeof(single));
  return read;
}

// Returns sOk on each path, so trouble while recording an error cannot replace the result of the
// operation that failed.
result_t StorageWalk::ReportFailure(SerializerContext& context, const SerObjDescriptor* descriptor,
                                    const SerFieldDescriptor* field, result_t result) {
  StorageLevel& level = Level(context);
  if (level.errors == nullptr) return sOk;
  iface_ptr_t<IStorageSerializationError> error;
  // A chain that cannot grow still leaves the operation's own result.
  const result_t created = CreateObjectInstance<StorageSerializationError, SimpleObjectFactory>(
      nullptr, IStorageSerializationError::Iid, error.put_void(), result, level.node, descriptor, field, level.index);
  if (UVO_FAILED(created)) return sOk;
  // The first error moves into the cell together with its reference. Later ones are appended by
  // plain pointer, and the local smart pointer drops its own reference at the end of the method.
  if (*level.errors == nullptr)
    *level.errors = error.detach();
  else
    StorageSerializationError::From(*level.errors)->Append(error.get());
  return sOk;
}

StorageLevel StorageWalk::TopLevel(IStorage* node, const SerObjDescriptor* descriptor, std::uint32_t options,
                                   IObject** errors) noexcept {
  StorageLevel top;
  top.node = node;
  top.descriptor = descriptor;
  top.skipId = (options & kStorageSerializerSkipId) != 0;
  top.strict = (options & kStorageSerializerStrict) != 0;
  top.noPresenceValues = (options & kStorageSerializerNoPresence) != 0;
  top.errors = errors;
  return top;
}

// Applies only to fields flagged as keys, and only at levels where the node name stands for the
// key. A null field is not skipped.
bool StorageWalk::SkipsKey(const StorageLevel& level, const SerFieldDescriptor* field) noexcept {
  return field != nullptr && !level.keyFields && (EffectiveFlags(*field) & ser::kFlagKey) != 0;
}

// Turns each success code into plain sOk, and absence too unless the level is strict. Other
// failures pass through unchanged.
result_t StorageWalk::AbsentAsSuccess(const StorageLevel& level, result_t result) noexcept {
  if (UVO_SUCCEEDED(result)) return sOk;
  return !level.strict && IsAbsentResult(result) ? sOk : result;
}

bool StorageWalk::TakesLocator(const SerFieldDescriptor& field, ICustomValueSerializer& custom) {
  // The flag is tested first, so the version is asked only of serializers set through that flag;
  // those above version 1 use the call form with a locator.
  return (field.flags & ser::kFlagCustomSerializer) != 0 && custom.GetVersion() > 1;
}

// The descriptor of embedded items, or null.
const SerObjDescriptor* StorageWalk::ItemDescriptor(const SerFieldDescriptor& field,
                                                    const SerVectorHelper& helper) const {
  // The container's helper is asked first, then the metadata for the field's type. The pointer is
  // reset in between so that nothing from the first attempt lingers. A null result is not an error
  // here; callers must test for it.
  const SerObjDescriptor* descriptor = nullptr;
  if (UVO_SUCCEEDED(helper.GetElementDescriptor(&descriptor)) && descriptor != nullptr) return descriptor;
  descriptor = nullptr;
  return UVO_SUCCEEDED(GetMetaInfo(field.type, &descriptor)) ? descriptor : nullptr;
}

// The object and descriptor a pointer item holds (both null for a null pointer).
result_t StorageWalk::PointerItem(std::uint32_t compositeKind, void* element, void** object,
                                  const SerObjDescriptor** descriptor) const {
  *object = nullptr;
  *descriptor = nullptr;
  if (compositeKind == ser::kCompositeTypedPointer) {
    const auto& pointer = *static_cast<const TypedObjectPtr*>(element);
    if (pointer.object == nullptr) return sOk;
    // The descriptor is looked up by the pointer's own id, so items of one container may have
    // different types. The object is filled in only after the lookup succeeds, so on failure it
    // stays null.
    if (UVO_FAILED(GetMetaInfo(pointer.serializationId, descriptor))) return eMetaInfoNotFound;
    *object = pointer.object;
    return sOk;
  }
  const auto& holder = *static_cast<const detail::DescribedObjectPtr*>(element);
  if (!holder) return sOk;
  // A live object without a descriptor cannot be walked, so it is refused, unlike a null pointer,
  // which is a valid item.
  if (holder.descriptor() == nullptr) return eInvalidArgument;
  *object = holder.get();
  *descriptor = holder.descriptor();
  return sOk;
}

// Hands each of `count` elements of a vector of plain values to `each` as a field named by its index; a
// failure leaves its index in `items`.
template <class Each>
result_t StorageWalk::ForEachValueItem(StorageLevel& items, void* container, const SerFieldDescriptor& field,
                                       std::uint32_t size, std::uint32_t count, Each&& each) {
  const SerVectorHelper& helper = *field.VectorHelper();
  // Works on a copy of the field record with the vector flags cleared and the size set to that of
  // one element, so each element is handled as a single value and not as a container again.
  FieldRecordCopy item(field);
  item.ClearFlags(ser::kFlagVector | ser::kFlagFixedArray);
  item.SetSize(size);
  // One buffer serves all items: the record points at it and each pass overwrites it, so the
  // callback must not keep the name.
  char name[storage_names::kItemNameSize];
  item.record().name = name;
  for (std::uint32_t i = 0; i < count; ++i) {
    storage_names::FormatItemName(i, name);
    void* element = nullptr;
    result_t result = helper.GetItem(container, i, &element);
    // A helper that reports success but gives no element is treated as a failure, so the callback
    // never sees a null element.
    if (UVO_SUCCEEDED(result) && element == nullptr) result = eUnexpected;
    if (UVO_SUCCEEDED(result)) result = each(element, item.record());
    if (UVO_FAILED(result)) {
      items.index = static_cast<std::int32_t>(i);
      return result;
    }
  }
  return sOk;
}

result_t StorageWalk::StoreValueItems(StorageLevel& items, void* container, const SerFieldDescriptor& field) {
  const SerVectorHelper& helper = *field.VectorHelper();
  std::uint32_t size = 0;
  std::uint32_t count = 0;
  if (const result_t sized = helper.GetElementSize(&size); UVO_FAILED(sized)) return sized;
  if (const result_t counted = helper.GetSize(container, &count); UVO_FAILED(counted)) return counted;
  return ForEachValueItem(items, container, field, size, count, [&](void* element, const SerFieldDescriptor& record) {
    return StoreOneFieldImpl(items, element, record);
  });
}

result_t StorageWalk::StoreStructureItems(StorageLevel& items, void* container, const SerFieldDescriptor& field) {
  const SerVectorHelper& helper = *field.VectorHelper();
  const std::uint32_t kind = CompositeKind(EffectiveFlags(field));
  FieldRecordCopy item(field);
  item.ClearFlags(ser::kFlagVector);
  const bool behindPointer = (item.Flags() & ser::kFlagIndirect) != 0;
  const bool fixedArray = (EffectiveFlags(field) & ser::kFlagFixedArray) != 0;
  // Embedded items share one type, so their descriptor and key field are found once. Pointer items
  // may differ in type and have theirs looked up one by one in the loop.
  const SerObjDescriptor* itemDescriptor = ItemDescriptor(field, helper);
  const SerFieldDescriptor* itemKey = FindKeyField(itemDescriptor);
  std::uint32_t count = 0;
  if (const result_t counted = helper.GetSize(container, &count); UVO_FAILED(counted)) return counted;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Set before any step of the pass can fail, so each early return leaves the position of the
    // failing item.
    items.index = static_cast<std::int32_t>(i);
    void* element = nullptr;
    if (const result_t got = helper.GetItem(container, i, &element); UVO_FAILED(got)) return got;
    if (element == nullptr) return eUnexpected;
    result_t result;
    if (kind == ser::kCompositeNested) {
      // Embedded items need their data in place and a known descriptor. The test sits inside the
      // loop, so an empty container passes even if these conditions are not met.
      if (behindPointer || itemDescriptor == nullptr) return eUnspecified;
      result = StoreItem(items, i, element, itemDescriptor, itemKey);
    } else {
      void* object = nullptr;
      const SerObjDescriptor* descriptor = nullptr;
      result = PointerItem(kind, element, &object, &descriptor);
      if (UVO_SUCCEEDED(result)) {
        // A null pointer writes an empty node in a fixed array and nothing otherwise. From the
        // pointers A, null, B a fixed array writes three nodes, so B stays third; other containers
        // write two, and reading then gives two items.
        if (object != nullptr)
          result = StoreItem(items, i, object, descriptor, FindKeyField(descriptor));
        else if (fixedArray)
          result = StoreEmptyItem(items, i);
      }
    }
    if (UVO_FAILED(result)) return result;
  }
  return sOk;
}

// Keeps the position of a null pointer in a fixed array.
result_t StorageWalk::StoreEmptyItem(StorageLevel& items, std::uint32_t index) {
  char name[storage_names::kItemNameSize];
  storage_names::FormatItemName(index, name);
  iface_ptr_t<IStorage> child;
  return items.node->CreateNode(name, child.put());
}

result_t StorageWalk::StoreItem(StorageLevel& items, std::uint32_t index, const void* object,
                                const SerObjDescriptor* descriptor, const SerFieldDescriptor* key) {
  std::string name;
  // The key's text becomes the node name, so a key that has no text form or an empty one fails the
  // item instead of falling back to the index.
  if (key != nullptr) {
    if (!KeyText(*key, object, name)) return eInvalidType;
    if (name.empty()) return eInvalidArgument;
  } else {
    char itemName[storage_names::kItemNameSize];
    name.assign(itemName, storage_names::FormatItemName(index, itemName));
  }
  iface_ptr_t<IStorage> child;
  const result_t created = items.node->CreateNode(name.c_str(), child.put());
  if (UVO_FAILED(created)) return created;
  StorageLevel level;
  // Key fields are stored as values only if the node is named by index; under a keyed name they
  // are left out.
  level.InitChild(items, child.get(), descriptor, key == nullptr);
  return Serialize(level, object, descriptor);
}

// Sizes the container by the number of values in the node, then reads each value by the name built
// from its index. The values must therefore be named without gaps from 0 to count - 1, as
// StoreValueItems leaves them.
result_t StorageWalk::RestoreValueItems(StorageLevel& items, void* container, const SerFieldDescriptor& field) {
  const SerVectorHelper& helper = *field.VectorHelper();
  std::uint32_t count = 0;
  if (const result_t counted = items.node->GetValuesCount(&count); UVO_FAILED(counted)) return counted;
  if (count == 0) return sOk;
  // Must come before the loop, because GetItem can only give elements that exist.
  if (const result_t resized = helper.Resize(container, count); UVO_FAILED(resized)) return resized;
  std::uint32_t size = 0;
  if (const result_t sized = helper.GetElementSize(&size); UVO_FAILED(sized)) return sized;
  return ForEachValueItem(items, container, field, size, count, [&](void* element, const SerFieldDescriptor& record) {
    return RestoreBasicValueField(items, element, record);
  });
}

// Asks the storage for the name of each child node instead of building it, since the name may be a
// key or an index with gaps before it. Item i is the node the storage lists at position i, so the
// order of items follows the storage's order.
result_t StorageWalk::RestoreStructureItems(StorageLevel& items, void* container, const SerFieldDescriptor& field) {
  const SerVectorHelper& helper = *field.VectorHelper();
  const std::uint32_t kind = CompositeKind(EffectiveFlags(field));
  std::uint32_t count = 0;
  if (const result_t counted = items.node->GetNodesCount(&count); UVO_FAILED(counted)) return counted;
  if (count == 0) return sOk;
  if (const result_t resized = helper.Resize(container, count); UVO_FAILED(resized)) return resized;
  FieldRecordCopy item(field);
  item.ClearFlags(ser::kFlagVector);
  const bool behindPointer = (item.Flags() & ser::kFlagIndirect) != 0;
  const SerObjDescriptor* itemDescriptor = ItemDescriptor(field, helper);
  const SerFieldDescriptor* itemKey = FindKeyField(itemDescriptor);
  char name[kNodeNameBufferSize];
  // The record points at the buffer that GetNodeName fills, so RestoreCompositeField looks for the
  // node just listed.
  item.record().name = name;
  for (std::uint32_t i = 0; i < count; ++i) {
    items.index = static_cast<std::int32_t>(i);
    // Passed by address, so it is set back to the full buffer size on each pass.
    std::uint32_t size = sizeof(name);
    if (const result_t named = items.node->GetNodeName(i, name, &size); UVO_FAILED(named)) return named;
    void* element = nullptr;
    if (const result_t got = helper.GetItem(container, i, &element); UVO_FAILED(got)) return got;
    if (element == nullptr) return eUnexpected;
    result_t result;
    if (kind == ser::kCompositeNested) {
      if (behindPointer || itemDescriptor == nullptr) return eUnspecified;
      result = RestoreEmbeddedItem(items, name, element, itemDescriptor, itemKey);
    } else {
      result = RestoreCompositeField(items, element, item.record());
      // In a lenient read an item whose type has no metadata is passed over. Its element stays in
      // the container, so the count does not shrink.
      if (UVO_FAILED(result) && !items.strict && result == eMetaInfoNotFound) continue;
      // Has to follow the restore, because only then can the element point to an object whose key
      // can be set.
      if (UVO_SUCCEEDED(result)) result = AssignPointerItemKey(kind, element, name);
    }
    if (UVO_FAILED(result)) return result;
  }
  return sOk;
}

result_t StorageWalk::RestoreEmbeddedItem(StorageLevel& items, const char* name, void* element,
                                          const SerObjDescriptor* descriptor, const SerFieldDescriptor* key) {
  iface_ptr_t<IStorage> child;
  result_t result = items.node->GetNode(name, child.put());
  if (UVO_SUCCEEDED(result)) {
    StorageLevel level;
    level.InitChild(items, child.get(), descriptor, key == nullptr);
    // Deserialize takes both by address. The element lies inside the container and cannot be
    // exchanged for another object, so local copies are passed.
    void* object = element;
    const SerObjDescriptor* expected = descriptor;
    result = Deserialize(level, &object, &expected);
  }
  result = AbsentAsSuccess(items, result);
  // The key comes from the node's name, so it is set even if a lenient read found values missing
  // inside the node.
  if (UVO_SUCCEEDED(result) && key != nullptr) result = AssignKey(*key, element, name);
  return result;
}

// A null pointer, an object that cannot be described or a type without a key field leaves nothing
// to assign and counts as success. The key is looked up from the object's own descriptor, as it is
// in StoreStructureItems.
result_t StorageWalk::AssignPointerItemKey(std::uint32_t kind, void* element, const char* name) {
  void* object = nullptr;
  const SerObjDescriptor* descriptor = nullptr;
  if (UVO_FAILED(PointerItem(kind, element, &object, &descriptor)) || object == nullptr) return sOk;
  const SerFieldDescriptor* key = FindKeyField(descriptor);
  return key != nullptr ? AssignKey(*key, object, name) : sOk;
}

namespace {

// Adapts both interfaces to one StorageWalk. The calls without options run with options 0 and no
// error chain, which makes them lenient, and their failures show only in the result code.
class StorageSerializer : public IStorageSerializer, public IStorageSerializer2 {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IStorageSerializer>, InterfaceEntry<IStorageSerializer::Iid, IStorageSerializer>,
                   InterfaceEntry<IStorageSerializer2::Iid, IStorageSerializer2>>;
  static constexpr const char* kConstructionFailureContext = "StorageSerializer: ";

  StorageSerializer(IServiceLocator* locator, IMetaInfoProvider* source, std::uint32_t providerSwitch,
                    ISpecificDataTransformator* transformator)
      : walk_(locator, source, providerSwitch, transformator) {}
  virtual ~StorageSerializer() = default;

  result_t Serialize(const detail::DescribedObjectPtr& object, IStorage* node) noexcept override {
    return Serialize(object, node, 0, nullptr);
  }

  result_t Serialize(IStorage* node, const void* object, const SerObjDescriptor* descriptor) noexcept override {
    return walk_.SerializeObject(node, object, descriptor, 0, nullptr);
  }

  result_t Deserialize(detail::DescribedObjectPtr* object, IStorage* node) noexcept override {
    return Deserialize(object, node, 0, nullptr);
  }

  result_t Deserialize(IStorage* node, void** object, const SerObjDescriptor* descriptor) noexcept override {
    return walk_.DeserializeObject(node, object, descriptor, 0, nullptr);
  }

  result_t Serialize(const detail::DescribedObjectPtr& object, IStorage* node, std::uint32_t options,
                     IObject** errors) noexcept override {
    // An empty holder arrives as a null object and is caught by the checks in SerializeObject.
    return walk_.SerializeObject(node, object.get(), object.descriptor(), options, errors);
  }

  result_t Deserialize(detail::DescribedObjectPtr* object, IStorage* node, std::uint32_t options,
                       IObject** errors) noexcept override {
    return walk_.DeserializeObject(object, node, options, errors);
  }

 private:
  StorageWalk walk_;
};

}  // namespace

result_t CreateStorageSerializer(IServiceLocator* locator, IMetaInfoProvider* source, std::uint32_t providerSwitch,
                                 ISpecificDataTransformator* transformator, iid_t iid, void** out) noexcept {
  // The locator goes to the factory apart from the other arguments, which follow it in the order
  // of the StorageSerializer constructor.
  return CreateObjectInstance<StorageSerializer, LocatorObjectFactory>(locator, iid, out, source, providerSwitch,
                                                                       transformator);
}

}  // namespace uvo

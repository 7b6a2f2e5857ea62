/*
 * Converts between framework structures and parameter containers by running the framework's
 * storage walk over nodes that read and write QNPAR containers. A converter operation clears the
 * serializer's state, builds a root node on the stack and lets ParamsSerializer walk the structure
 * through it. When reading, the nodes also note what they found in a mirror container, and the
 * difference between source and mirror becomes the unconsumed part. The serializer's hooks run
 * just before the node call they affect and leave array sizes and ids in fields that the nodes
 * read. One serializer serves all calls of a converter object, so those calls must not overlap.
 */
#include "params_converter.h"

#include "policy_entry.h"

#include <component/uvo/rtl/auto_object.h>
#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/variant.h>

#include <mostrel/qnstd.h>

#include <utility>

namespace params_converter {
namespace {

using uvo::result_t;

// Places a container in a caller's holder: the holder takes its own reference
// and drops what it held.
void PlaceInHolder(QNPAR::Params*& holder, QNPAR::Params* params) {
  // The slot adopts the holder's reference without adding one, so assign drops the old container
  // and takes a reference to the new one, and detach passes that reference back to the holder.
  uvo::iface_ptr_t<QNPAR::Params> slot = uvo::adopt_iface(holder);
  slot.assign(params);
  holder = slot.detach();
}

// Only names decide what was consumed; values are not compared. With source {A: 1, B: {C: 2, D:
// 3}} and mirror {A, B: {C}}, A is skipped, the recursion into B finds D missing, and out becomes
// {B: {D: 3}}. `out` is created on the first leftover, so it stays null when there is none.
void Diff(QNPAR::Params& source, QNPAR::Params& mirror, qn_ptr<QNPAR::Params>& out) {
  const LibraryNames names(source);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const char16_t* name = names[i];
    qn_ptr<QNPAR::Value> value;
    source.GetValue(name, value.put());
    qn_ptr<QNPAR::Value> seen;
    if (!mirror.GetValueNoThrow(name, seen.put())) {
      qn_ptr<QNPAR::Value> copy;
      // The leftover is cloned, so the result does not share this value object with the source
      // container.
      value->Clone(copy.put());
      if (!out) QNPAR_CreateParams(out.put());
      out->AddValue(name, copy.get());
      continue;
    }
    // A name the mirror knows counts as consumed unless both sides are containers. The mirror
    // stores an integer placeholder for any other type, so an array is consumed as a whole and its
    // elements are not examined here.
    if (value->GetType() != QNPAR::Value::PARAMS_T || seen->GetType() != QNPAR::Value::PARAMS_T) continue;
    qn_ptr<QNPAR::Params> nested;
    Diff(*static_cast<QNPAR::ParamsValue&>(*value).GetValue(), *static_cast<QNPAR::ParamsValue&>(*seen).GetValue(),
         nested);
    // A null nested result means everything below this name was read; adding an empty container
    // would report a leftover that does not exist.
    if (!nested) continue;
    qn_ptr<QNPAR::ParamsValue> wrapped;
    QNPAR::CreateValue(nested.get(), wrapped.put());
    if (!out) QNPAR_CreateParams(out.put());
    out->AddValue(name, wrapped.get());
  }
}

}  // namespace

// ParamsToObject and PolicyParamsToObject call this after the walk, so when a non-null
// `unconsumed` is refused here, the structure has already been filled.
result_t DiffParams(QNPAR::Params* source, QNPAR::Params* mirror, QNPAR::Params*& unconsumed) {
  if (unconsumed != nullptr) return uvo::eInvalidArgument;
  UVO_CHECK(source != nullptr && mirror != nullptr);
  qn_ptr<QNPAR::Params> out;
  Diff(*source, *mirror, out);
  // Hands over the only reference held here, or null when nothing was left over.
  unconsumed = out.detach();
  return uvo::sOk;
}

// ParamsSerializer

ParamsSerializer::ParamsSerializer(uvo::IServiceLocator* locator)
    : StorageWalk(locator, static_cast<uvo::IMetaInfoProvider*>(nullptr), 1, nullptr) {}

// The factory yields the interface pointer, so it is cast back to the concrete class, which the
// converter needs for the state fields. The detach and attach pair moves the one reference without
// changing the count.
uvo::iface_ptr_t<ParamsSerializer> ParamsSerializer::Create(uvo::IServiceLocator* locator) {
  uvo::iface_ptr_t<uvo::IStorageSerializer> created;
  const result_t result = uvo::CreateObjectInstance<ParamsSerializer, uvo::LocatorObjectFactory>(locator, created);
  if (UVO_FAILED(result)) throw uvo::ResultCodeException(UVO_SOURCE_FILE, __LINE__, result);
  uvo::iface_ptr_t<ParamsSerializer> serializer;
  serializer.attach(static_cast<ParamsSerializer*>(created.detach()));
  return serializer;
}

result_t ParamsSerializer::Serialize(const uvo::detail::DescribedObjectPtr& object, uvo::IStorage* node) noexcept {
  return SerializeObject(node, object.get(), object.descriptor(), 0, nullptr);
}

result_t ParamsSerializer::Serialize(uvo::IStorage* node, const void* object,
                                     const uvo::SerObjDescriptor* descriptor) noexcept {
  return SerializeObject(node, object, descriptor, 0, nullptr);
}

result_t ParamsSerializer::Deserialize(uvo::detail::DescribedObjectPtr* object, uvo::IStorage* node) noexcept {
  return DeserializeObject(object, node, 0, nullptr);
}

result_t ParamsSerializer::Deserialize(uvo::IStorage* node, void** object,
                                       const uvo::SerObjDescriptor* descriptor) noexcept {
  return DeserializeObject(node, object, descriptor, 0, nullptr);
}

// Runs first in each converter operation, because a call that failed midway can leave settings
// behind. identifierFlag is cleared only here and not in ClearNodeState, since it is used up by
// writing "unique_id" and not by opening a node.
void ParamsSerializer::ClearState() noexcept {
  ClearNodeState();
  identifierFlag = false;
}

void ParamsSerializer::ClearNodeState() noexcept {
  arrayFlag = 0;
  elementCount = 0;
  currentId = 0;
}

// Records the id of the structure being read before the node is asked for a value. If "unique_id"
// is then absent, FindPlainValue answers with this id, which lets containers written without ids
// be read back.
result_t ParamsSerializer::RestoreValue(uvo::SerializerContext& context, const char* name, std::uint32_t typeCode,
                                        uvo::types::variant_t& value, const uvo::SerFieldDescriptor* field) {
  if (context.descriptor != nullptr) currentId = context.descriptor->serializationId;
  return StorageWalk::RestoreValue(context, name, typeCode, value, field);
}

result_t ParamsSerializer::StoreContainer(uvo::SerializerContext& context, const char* name, std::uint32_t typeCode,
                                          const void* data, const uvo::SerFieldDescriptor& field) {
  const uvo::SerVectorHelper* helper = field.VectorHelper();
  if (helper == nullptr) return uvo::eInvalidArgument;
  std::uint32_t count = 0;
  // The size must be known before the walk creates the node, because CreateNode sizes the array
  // once and elements are then placed by index. For a vector of 3 elements elementCount is 3, and
  // indexes 0 to 2 are valid. The const_cast only satisfies the helper's signature.
  if (const result_t counted = helper->GetSize(const_cast<void*>(data), &count); UVO_FAILED(counted)) return counted;
  arrayFlag = 1;
  elementCount = count;
  return StorageWalk::StoreContainer(context, name, typeCode, data, field);
}

result_t ParamsSerializer::RestoreContainer(uvo::SerializerContext& context, const char* name, std::uint32_t typeCode,
                                            void* data, const uvo::SerFieldDescriptor& field) {
  // No count is set for reading, as the stored array reports its own size; the flag makes GetNode
  // demand an ARRAY_T value.
  arrayFlag = 1;
  return StorageWalk::RestoreContainer(context, name, typeCode, data, field);
}

result_t ParamsSerializer::StoreFields(uvo::SerializerContext& context, const uvo::SerObjDescriptor* descriptor,
                                       const void* data, bool inlinePart) {
  // Decides from the parent's field whether this structure sits behind a composite holder. A
  // context without a parent leaves the flag as it is, which is false after ClearState unless
  // something raised it since.
  if (context.parent != nullptr) {
    const uvo::SerFieldDescriptor* field = context.parent->field;
    identifierFlag =
        field != nullptr && !inlinePart && CompositeKind(EffectiveFlags(*field)) == uvo::ser::kCompositeHolder;
  }
  // The id goes out before the fields. Storing it makes PutPlainValue lower the flag, so a further
  // "unique_id" written for the same structure is dropped.
  if (identifierFlag && descriptor != nullptr) {
    uvo::types::variant_t id;
    id.SetUInt32(descriptor->serializationId);
    const result_t stored = StoreValue(context, uvo::storage_names::UniqueId, uvo::ser::kTypeCodeUniqueId, id, nullptr);
    if (UVO_FAILED(stored)) return stored;
  }
  return StorageWalk::StoreFields(context, descriptor, data, inlinePart);
}

// ParamsConverterObject

ParamsConverterObject::ParamsConverterObject(uvo::IServiceLocator* locator)
    : locator_(locator), serializer_(ParamsSerializer::Create(locator)) {}

result_t ParamsConverterObject::ObjectToParams(const uvo::detail::DescribedObjectPtr& object,
                                               QNPAR::Params*& params) noexcept {
  return TRENVIK_GUARDED_LIBRARY_CALL(serializer_->Tracer(), [&] {
    serializer_->ClearState();
    // With a container in the holder the walk writes straight into it, so values written before a
    // failure remain there. A new container reaches the holder only after success.
    qn_ptr<QNPAR::Params> target(params);
    if (!target) QNPAR_CreateParams(target.put());
    uvo::AutoObject<ParamsStorage> node(locator_.get(), serializer_.get(), target.get(), nullptr, 0);
    const result_t result = serializer_->Serialize(&node, object.get(), object.descriptor());
    if (UVO_SUCCEEDED(result) && params == nullptr) PlaceInHolder(params, target.get());
    return result;
  });
}

result_t ParamsConverterObject::ParamsToObject(QNPAR::Params*& params, std::int32_t mode,
                                               const uvo::detail::DescribedObjectPtr& object,
                                               QNPAR::Params*& unconsumed) noexcept {
  return TRENVIK_GUARDED_LIBRARY_CALL(serializer_->Tracer(), [&] {
    serializer_->ClearState();
    if (params == nullptr || object.get() == nullptr) return uvo::eInvalidArgument;
    // The mirror starts empty and gains a name for each value the nodes find, level by level. It
    // is what lets DiffParams tell read values from ignored ones.
    qn_ptr<QNPAR::Params> mirror;
    QNPAR_CreateParams(mirror.put());
    uvo::AutoObject<ParamsStorage> node(locator_.get(), serializer_.get(), params, mirror.get(), mode);
    void* data = object.get();
    const result_t result = serializer_->Deserialize(&node, &data, object.descriptor());
    if (UVO_FAILED(result)) return result;
    return DiffParams(params, mirror.get(), unconsumed);
  });
}

result_t ParamsConverterObject::ObjectToPolicyParams(const uvo::detail::DescribedObjectPtr& object,
                                                     const PathList& mandatory, const PathList& locked,
                                                     QNPAR::Params*& params) noexcept {
  return TRENVIK_GUARDED_LIBRARY_CALL(serializer_->Tracer(), [&] {
    serializer_->ClearState();
    // Writing only reads the lists.
    const PolicyFlagSpecs specs = MakePolicyFlagSpecs(const_cast<PathList&>(mandatory), const_cast<PathList&>(locked));
    // The fields go into a separate container first, so a failed walk leaves the caller's holder
    // untouched.
    qn_ptr<QNPAR::Params> root;
    QNPAR_CreateParams(root.put());
    uvo::AutoObject<PolicyParamsStorage> node(locator_.get(), serializer_.get(), root.get(), nullptr, 0, specs,
                                              uvo::types::u16string_t());
    const result_t result = serializer_->Serialize(&node, object.get(), object.descriptor());
    if (UVO_FAILED(result)) return result;
    qn_ptr<QNPAR::ParamsValue> inner;
    QNPAR::CreateValue(root.get(), inner.put());
    const qn_ptr<QNPAR::ParamsValue> entry = WrapPolicyEntry(specs, kRootEntryName, *inner);
    // The holder receives the entry's own container, with no "[root]" name around it.
    // PolicyParamsToObject puts that name back through its carrier.
    PlaceInHolder(params, entry->GetValue());
    return result;
  });
}

result_t ParamsConverterObject::PolicyParamsToObject(QNPAR::Params*& params, std::int32_t mode,
                                                     const uvo::detail::DescribedObjectPtr& object, PathList& mandatory,
                                                     PathList& locked, QNPAR::Params*& unconsumed) noexcept {
  return TRENVIK_GUARDED_LIBRARY_CALL(serializer_->Tracer(), [&] {
    serializer_->ClearState();
    if (params == nullptr || object.get() == nullptr) return uvo::eInvalidArgument;
    const PolicyFlagSpecs specs = MakePolicyFlagSpecs(mandatory, locked);
    qn_ptr<QNPAR::Params> mirror;
    QNPAR_CreateParams(mirror.put());
    // The carrier places the caller's entry under the name "[root]", so the top node can look it
    // up like any other policy field, flags included.
    qn_ptr<QNPAR::Params> carrier;
    QNPAR_CreateParams(carrier.put());
    qn_ptr<QNPAR::ParamsValue> wrapped;
    QNPAR::CreateValue(params, wrapped.put());
    carrier->AddValue(kRootEntryName, wrapped.get());

    uvo::AutoObject<PolicyParamsStorage> top(locator_.get(), serializer_.get(), carrier.get(), mirror.get(), mode,
                                             specs, uvo::types::u16string_t());
    qn_ptr<QNPAR::Value> inner;
    qn_ptr<QNPAR::Params> innerMirror;
    // An entry without a value is an error here in every mode, including mode 1, because there
    // would be no structure to read.
    if (!top.FindValue(kRootEntryName, inner, innerMirror))
      TRENVIK_THROW_LIBRARY_ERROR(QNSTD::STDE_NOTFOUND, kRootEntryName);
    UVO_CHECK(inner->GetType() == QNPAR::Value::PARAMS_T);
    // The null name makes OpenChildNode start an empty prefix, so field paths do not begin with
    // "[root]".
    const uvo::iface_ptr_t<uvo::IStorage> node =
        top.OpenChildNode(nullptr, static_cast<QNPAR::ParamsValue&>(*inner).GetValue(), innerMirror.get());

    void* data = object.get();
    const result_t result = serializer_->Deserialize(node.get(), &data, object.descriptor());
    if (UVO_FAILED(result)) return result;
    qn_ptr<QNPAR::ParamsValue> entryMirror;
    // The mirror has the carrier's shape, so its "[root]" level is taken off before comparing.
    // Both sides are then entries, and leftovers keep the layout of `params`.
    QNPAR::GetValue(mirror.get(), kRootEntryName, entryMirror.put());
    return DiffParams(params, entryMirror->GetValue(), unconsumed);
  });
}

}  // namespace params_converter

/*
 * Presents parameter containers and arrays to the serializer as storage nodes. The base class
 * implements the named reads and writes and leaves three steps to its subclasses: placing a value,
 * finding one and opening a child. Plain nodes work on a container directly, policy nodes wrap and
 * unwrap an entry around each value, and array nodes turn element names into indexes. Nodes depend
 * on settings that the serializer leaves just before a call: whether the next child is an array,
 * its size, and the id to answer or keep. While reading, container nodes also record each name
 * they find in an optional mirror, from which the converter works out what was not consumed.
 */
#include "params_storage.h"

#include "params_converter.h"
#include "value_conversion.h"

#include <component/uvo/rtl/auto_object.h>
#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/trace/trace_stream.h>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace params_converter {
namespace {

using uvo::result_t;

constexpr char16_t kUniqueId[] = u"unique_id";

bool IsUniqueId(const char16_t* name) noexcept {
  return std::u16string_view(name) == kUniqueId;
}

// A null name becomes an empty one, so later comparisons and lookups get a valid string.
uvo::types::u16string_t Widen(const char* name) {
  return uvo::text::MultiByteToWide(std::string_view(name != nullptr ? name : ""));
}

// Clears the serializer's per-node settings however the operation ends.
class NodeStateReset {
 public:
  explicit NodeStateReset(ParamsSerializer* serializer) noexcept : serializer_(serializer) {}
  // Runs after the guarded body has finished, on success and on failure alike. Without it, an
  // array setting would still apply to the next child, and a structure inside a vector would be
  // opened as an array.
  ~NodeStateReset() { serializer_->ClearNodeState(); }
  NodeStateReset(const NodeStateReset&) = delete;
  NodeStateReset& operator=(const NodeStateReset&) = delete;

 private:
  ParamsSerializer* serializer_;
};

template <class T>
qn_ptr<T> Adopt(T* object) noexcept {
  qn_ptr<T> held;
  held.attach(object);
  return held;
}

// The INT_T answer for an absent "unique_id".
qn_ptr<QNPAR::Value> IdValue(std::uint32_t id) {
  qn_ptr<QNPAR::IntValue> value;
  // The container has only a signed type for the id here, so the bits are kept and large ids turn
  // negative: 0x80000001 is stored as -2147483647.
  QNPAR::CreateValue(static_cast<std::int32_t>(id), value.put());
  return qn_ptr<QNPAR::Value>(value);
}

// Reports a failed creation by throwing, so callers must run inside a guarded boundary, as
// CreateNode and GetNode do.
template <class Node, class... Args>
uvo::iface_ptr_t<uvo::IStorage> MakeHeapNode(Args&&... args) {
  uvo::iface_ptr_t<uvo::IStorage> node;
  const result_t created =
      uvo::CreateObjectInstance<Node, uvo::SimpleObjectFactory>(nullptr, node, std::forward<Args>(args)...);
  if (UVO_FAILED(created)) throw uvo::ResultCodeException(UVO_SOURCE_FILE, __LINE__, created);
  return node;
}

}  // namespace

// ParamsStorageBase

ParamsStorageBase::ParamsStorageBase(uvo::IServiceLocator* locator, ParamsSerializer* serializer, QNPAR::Params* mirror,
                                     std::int32_t mode)
    : locator_(locator), serializer_(serializer), mirror_(mirror), mode_(mode) {
  uvo::GetInterface(tracer_, locator);
  // The library throws a raw error pointer that its catcher must release. Translating it here
  // means that a failing constructor throws a framework exception and leaks no error object.
  try {
    QNPAR_CreateValuesFactory(factory_.put());
  } catch (QNERR::Error* error) {
    RethrowAsFrameworkError(error, UVO_SOURCE_FILE, __LINE__);
  }
}

ParamsStorageBase::~ParamsStorageBase() = default;

ParamsSerializer* ParamsStorageBase::Serializer() const noexcept {
  // The cast is unchecked and holds because the constructor takes nothing but a ParamsSerializer.
  // It goes through IStorageSerializer because the serializer has more than one base class.
  return static_cast<ParamsSerializer*>(static_cast<uvo::IStorageSerializer*>(serializer_.get()));
}

// The new value is put into this node first and filled afterwards through the returned child, so a
// walk that fails later leaves a partly filled value behind.
result_t ParamsStorageBase::CreateNode(const char* name, uvo::IStorage** node) noexcept {
  ParamsSerializer* serializer = Serializer();
  // Declared outside the guarded body, so the settings stay readable while the body runs and are
  // cleared on every way out.
  NodeStateReset reset(serializer);
  return TRENVIK_GUARDED_LIBRARY_CALL(Tracer(), [&] {
    const uvo::types::u16string_t wide = Widen(name);
    uvo::iface_ptr_t<uvo::IStorage> child;
    if (serializer->arrayFlag == 1) {
      qn_ptr<QNPAR::ArrayValue> array;
      factory_->CreateArrayValue(array.put());
      // The size is fixed before any element arrives, since ParamsArrayStorage::PutValue rejects
      // an index outside the array and never grows it.
      array->SetSize(serializer->elementCount);
      PutValue(wide.c_str(), array.get());
      child = ParamsArrayStorage::Create(Locator(), serializer, array.get(), mode_);
    } else {
      qn_ptr<QNPAR::ParamsValue> params;
      factory_->CreateParamsValue(params.put());
      PutValue(wide.c_str(), params.get());
      // Writing has nothing to compare afterwards, so the child gets no mirror.
      child = OpenChildNode(name, params->GetValue(), nullptr);
    }
    // The child's reference passes to the caller. With a null `node` the child is released, but
    // the value placed above stays.
    if (node != nullptr) *node = child.detach();
    return uvo::sOk;
  });
}

// An absent node gives ePathNotFound in skip mode, unlike GetValue, which reports success. In
// other modes the library's not-found error is thrown and the boundary turns it into a result
// code.
result_t ParamsStorageBase::GetNode(const char* name, uvo::IStorage** node) noexcept {
  ParamsSerializer* serializer = Serializer();
  NodeStateReset reset(serializer);
  return TRENVIK_GUARDED_LIBRARY_CALL(Tracer(), [&]() -> result_t {
    const uvo::types::u16string_t widened = Widen(name);
    const LibraryWString wide(widened.c_str());
    qn_ptr<QNPAR::Value> value;
    qn_ptr<QNPAR::Params> mirrorChild;
    if (!FindValue(wide.get(), value, mirrorChild)) {
      if (mode_ == kSkipAbsent) {
        UVO_TRACE(Tracer(), uvo::trace::LevelInfo,
                  "ParamsStorageBase::GetNode: node '" << name << "' not found in params container, skip");
        return uvo::ePathNotFound;
      }
      UVO_TRACE(Tracer(), uvo::trace::LevelError,
                "ParamsStorageBase::GetNode: node '" << name << "' not found in params container");
      TRENVIK_THROW_LIBRARY_ERROR(QNSTD::STDE_NOTFOUND, wide.get());
    }
    uvo::iface_ptr_t<uvo::IStorage> child;
    if (serializer->arrayFlag == 1) {
      // The stored type has to match what the walk expects, because the static_cast below does not
      // check it. A mismatch fails in skip mode too, as only absence is tolerated there.
      if (value->GetType() != QNPAR::Value::ARRAY_T) {
        UVO_TRACE(Tracer(), uvo::trace::LevelError,
                  "ParamsStorageBase::GetNode: node " << name << "expected to be of type ARRAY_T");
        return uvo::eNotMatched;
      }
      // No mirror is passed on: the array was recorded as one consumed value, so extra values
      // inside its elements are not reported as unconsumed.
      child = ParamsArrayStorage::Create(Locator(), serializer, static_cast<QNPAR::ArrayValue*>(value.get()), mode_);
    } else {
      if (value->GetType() != QNPAR::Value::PARAMS_T) {
        UVO_TRACE(Tracer(), uvo::trace::LevelError,
                  "ParamsStorageBase::GetNode: node " << name << "expected to be of type PARAMS_T");
        return uvo::eNotMatched;
      }
      child = OpenChildNode(name, static_cast<QNPAR::ParamsValue*>(value.get())->GetValue(), mirrorChild.get());
    }
    if (node != nullptr) *node = child.detach();
    return uvo::sOk;
  });
}

result_t ParamsStorageBase::SetValue(const char* name, const uvo::types::variant_t* value,
                                     uvo::IValueTextConverter*) noexcept {
  return TRENVIK_GUARDED_LIBRARY_CALL(Tracer(), [&] {
    UVO_CHECK(value != nullptr);
    qn_ptr<QNPAR::Value> converted;
    // Conversion comes before the write, so a value that cannot be represented leaves the
    // container unchanged.
    if (!ConvertToParamsValue(*value, *factory_, converted)) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, "ParamsStorageBase::SetValue: cannot convert value '" << name << "'");
      return uvo::eNotMatched;
    }
    PutValue(Widen(name).c_str(), converted.get());
    return uvo::sOk;
  });
}

result_t ParamsStorageBase::GetValue(const char* name, uvo::types::variant_t* value,
                                     uvo::IValueTextConverter*) noexcept {
  return TRENVIK_GUARDED_LIBRARY_CALL(Tracer(), [&] {
    UVO_CHECK(value != nullptr);
    const uvo::types::u16string_t widened = Widen(name);
    const LibraryWString wide(widened.c_str());
    qn_ptr<QNPAR::Value> found;
    qn_ptr<QNPAR::Params> mirrorChild;
    // An absent "unique_id" does not get this far when the serializer has a nonzero current id,
    // because the container nodes make up a value for it.
    if (!FindValue(wide.get(), found, mirrorChild)) {
      if (mode_ == kSkipAbsent) {
        UVO_TRACE(Tracer(), uvo::trace::LevelInfo,
                  "ParamsStorageBase::GetValue: value '" << name << "' not found in params container, skip");
        // Success with `*value` untouched: whatever the caller had put in the variant is still
        // there.
        return uvo::sOk;
      }
      UVO_TRACE(Tracer(), uvo::trace::LevelError,
                "ParamsStorageBase::GetValue: value '" << name << "' not found in params container");
      TRENVIK_THROW_LIBRARY_ERROR(QNSTD::STDE_NOTFOUND, wide.get());
    }
    if (!ConvertFromParamsValue(*found, *value)) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, "ParamsStorageBase::GetValue: cannot convert value '" << name << "'");
      return uvo::eNotMatched;
    }
    return uvo::sOk;
  });
}

// Container nodes are addressed by name only, so enumeration, removal and access by index are
// refused. ParamsArrayStorage overrides the counts and GetNodeName, because a reader has to learn
// how many elements there are.
result_t ParamsStorageBase::RemoveNode(const char*) noexcept {
  return uvo::eNotImplemented;
}
result_t ParamsStorageBase::GetNode(std::uint32_t, uvo::IStorage**) noexcept {
  return uvo::eNotImplemented;
}
result_t ParamsStorageBase::GetName(char*, std::uint32_t*) noexcept {
  return uvo::eNotImplemented;
}
result_t ParamsStorageBase::GetNodesCount(std::uint32_t*) noexcept {
  return uvo::eNotImplemented;
}
result_t ParamsStorageBase::GetNodeName(std::uint32_t, char*, std::uint32_t*) noexcept {
  return uvo::eNotImplemented;
}
result_t ParamsStorageBase::GetValuesCount(std::uint32_t*) noexcept {
  return uvo::eNotImplemented;
}
result_t ParamsStorageBase::GetValueName(std::uint32_t, char*, std::uint32_t*) noexcept {
  return uvo::eNotImplemented;
}
result_t ParamsStorageBase::GetValue(std::uint32_t, uvo::types::variant_t*, uvo::IValueTextConverter*) noexcept {
  return uvo::eNotImplemented;
}
result_t ParamsStorageBase::Flush() noexcept {
  // Writes reach the container at once, so there is nothing to flush.
  return uvo::sOk;
}

// ParamsStorage

ParamsStorage::ParamsStorage(uvo::IServiceLocator* locator, ParamsSerializer* serializer, QNPAR::Params* params,
                             QNPAR::Params* mirror, std::int32_t mode)
    : ParamsStorageBase(locator, serializer, mirror, mode), params_(params) {
  UVO_CHECK(params != nullptr);
}

ParamsStorage::~ParamsStorage() = default;

uvo::iface_ptr_t<uvo::IStorage> ParamsStorage::Create(uvo::IServiceLocator* locator, ParamsSerializer* serializer,
                                                      QNPAR::Params* params, QNPAR::Params* mirror, std::int32_t mode) {
  return MakeHeapNode<ParamsStorage>(locator, serializer, params, mirror, mode);
}

// The virtual PutValue and FindValue only forward, so that PolicyParamsStorage can override them
// and still reach the plain versions for the entry itself.
void ParamsStorage::PutValue(const char16_t* name, QNPAR::Value* value) {
  PutPlainValue(name, value);
}

bool ParamsStorage::FindValue(const char16_t* name, qn_ptr<QNPAR::Value>& value, qn_ptr<QNPAR::Params>& mirrorChild) {
  return FindPlainValue(name, value, mirrorChild);
}

void ParamsStorage::PutPlainValue(const char16_t* name, QNPAR::Value* value) {
  if (IsUniqueId(name)) {
    ParamsSerializer* serializer = Serializer();
    // The id is kept only where a reader cannot know the structure's type.
    if (!serializer->identifierFlag) return;
    // The flag covers a single id. Lowering it here keeps the "unique_id" of a following structure
    // out unless StoreFields raises it again.
    serializer->identifierFlag = false;
  }
  // Replacing lets a caller's existing container be updated: the same name is overwritten and
  // other names stay.
  params_->ReplaceValue(name, value);
}

// Looks the name up and, when there is a mirror, records it as consumed. On false both outputs are
// null; on true `mirrorChild` is set only for a container value read with a mirror.
bool ParamsStorage::FindPlainValue(const char16_t* name, qn_ptr<QNPAR::Value>& value,
                                   qn_ptr<QNPAR::Params>& mirrorChild) {
  value.reset();
  mirrorChild.reset();
  if (!params_->GetValueNoThrow(name, value.put())) {
    value.reset();
    const std::uint32_t id = Serializer()->currentId;
    // Zero means that no id was announced, so the name counts as absent. Otherwise the virtual
    // MakeIdValue supplies the id in the form this kind of node stores.
    if (!IsUniqueId(name) || id == 0) return false;
    value = MakeIdValue(id);
  }
  // A made-up id is recorded as well, which does no harm because Diff goes through the names of
  // the source only.
  if (QNPAR::Params* mirror = Mirror()) {
    if (value->GetType() == QNPAR::Value::PARAMS_T) {
      qn_ptr<QNPAR::Params> child;
      QNPAR_CreateParams(child.put());
      qn_ptr<QNPAR::ParamsValue> wrapped;
      QNPAR::CreateValue(child.get(), wrapped.put());
      // The mirror gets an empty container whose names are filled in by the child node. After
      // finding Net = {Port, Host} the mirror holds Net = {}, and once Port is read it holds Net =
      // {Port}, leaving Host as unconsumed. Looking up the same container again starts its mirror
      // afresh.
      mirror->ReplaceValue(name, wrapped.get());
      mirrorChild = child;
    } else {
      // Only the name matters to Diff, so an integer stands in for whatever type was found.
      qn_ptr<QNPAR::IntValue> placeholder;
      Factory()->CreateIntValue(placeholder.put());
      mirror->ReplaceValue(name, placeholder.get());
    }
  }
  return true;
}

uvo::iface_ptr_t<uvo::IStorage> ParamsStorage::OpenChildNode(const char*, QNPAR::Params* params,
                                                             QNPAR::Params* mirrorChild) {
  return Create(Locator(), Serializer(), params, mirrorChild, Mode());
}

qn_ptr<QNPAR::Value> ParamsStorage::MakeIdValue(std::uint32_t id) {
  return IdValue(id);
}

// PolicyParamsStorage

PolicyParamsStorage::PolicyParamsStorage(uvo::IServiceLocator* locator, ParamsSerializer* serializer,
                                         QNPAR::Params* params, QNPAR::Params* mirror, std::int32_t mode,
                                         const PolicyFlagSpecs& specs, uvo::types::u16string_t prefix)
    : ParamsStorage(locator, serializer, params, mirror, mode), specs_(specs), prefix_(std::move(prefix)) {}

PolicyParamsStorage::~PolicyParamsStorage() = default;

uvo::iface_ptr_t<uvo::IStorage> PolicyParamsStorage::Create(uvo::IServiceLocator* locator, ParamsSerializer* serializer,
                                                            QNPAR::Params* params, QNPAR::Params* mirror,
                                                            std::int32_t mode, const PolicyFlagSpecs& specs,
                                                            const uvo::types::u16string_t& prefix) {
  return MakeHeapNode<PolicyParamsStorage>(locator, serializer, params, mirror, mode, specs, prefix);
}

void PolicyParamsStorage::PutValue(const char16_t* name, QNPAR::Value* value) {
  UVO_CHECK(value != nullptr);
  // The entry is stored under the field's own name, while the flags are chosen by its full path:
  // Port inside Net is looked up as "Net.Port" and stored as "Port". Nested containers and arrays
  // pass through here too, so they carry flags of their own.
  const qn_ptr<QNPAR::ParamsValue> entry = WrapPolicyEntry(specs_, MakePolicyPath(prefix_.view(), name), *value);
  PutPlainValue(name, entry.get());
}

// Takes two lookups: the entry under the field's name, then "QNPRSS_Val" inside it. `value` and
// `mirrorChild` therefore describe the inner value, and callers need not know about the wrapping.
bool PolicyParamsStorage::FindValue(const char16_t* name, qn_ptr<QNPAR::Value>& value,
                                    qn_ptr<QNPAR::Params>& mirrorChild) {
  qn_ptr<QNPAR::Value> entry;
  qn_ptr<QNPAR::Params> entryMirror;
  if (!FindPlainValue(name, entry, entryMirror)) return false;
  UVO_CHECK(entry->GetType() == QNPAR::Value::PARAMS_T);
  // A plain node over the entry marks the flags and the value in the entry's mirror as they are
  // read, so only other names in the entry end up as unconsumed.
  uvo::AutoObject<ParamsStorage> entryNode(
      Locator(), Serializer(), static_cast<QNPAR::ParamsValue*>(entry.get())->GetValue(), entryMirror.get(), Mode());
  // The flags are read before the value, so an entry lacking its value has had its flags processed
  // by the time the field is reported absent.
  ReadPolicyFlags(specs_, MakePolicyPath(prefix_.view(), name), name,
                  [&entryNode](const char16_t* flag, qn_ptr<QNPAR::Value>& found) {
                    qn_ptr<QNPAR::Params> unused;
                    return entryNode.FindPlainValue(flag, found, unused);
                  });
  return entryNode.FindPlainValue(kPolicyValueName, value, mirrorChild);
}

uvo::iface_ptr_t<uvo::IStorage> PolicyParamsStorage::OpenChildNode(const char* name, QNPAR::Params* params,
                                                                   QNPAR::Params* mirrorChild) {
  // Passing the extended prefix down is what gives nested fields their full paths. A null name
  // restarts the path and is used for the structure's root.
  const uvo::types::u16string_t prefix =
      name != nullptr ? MakeChildPrefix(prefix_.view(), Widen(name).view()) : uvo::types::u16string_t();
  return Create(Locator(), Serializer(), params, mirrorChild, Mode(), specs_, prefix);
}

qn_ptr<QNPAR::Value> PolicyParamsStorage::MakeIdValue(std::uint32_t id) {
  const qn_ptr<QNPAR::Value> plain = IdValue(id);
  // FindValue expects an entry for each name and checks that it is a container, so the substitute
  // id has to be wrapped like a stored one.
  return qn_ptr<QNPAR::Value>(WrapPolicyEntry(specs_, MakePolicyPath(prefix_.view(), kUniqueId), *plain));
}

// ParamsArrayStorage

ParamsArrayStorage::ParamsArrayStorage(uvo::IServiceLocator* locator, ParamsSerializer* serializer,
                                       QNPAR::ArrayValue* array, std::int32_t mode)
    : ParamsStorageBase(locator, serializer, nullptr, mode), array_(array) {
  UVO_CHECK(array != nullptr);
}

ParamsArrayStorage::~ParamsArrayStorage() = default;

uvo::iface_ptr_t<uvo::IStorage> ParamsArrayStorage::Create(uvo::IServiceLocator* locator, ParamsSerializer* serializer,
                                                           QNPAR::ArrayValue* array, std::int32_t mode) {
  return MakeHeapNode<ParamsArrayStorage>(locator, serializer, array, mode);
}

result_t ParamsArrayStorage::GetNodesCount(std::uint32_t* count) noexcept {
  // An element may be a value or a container, so both counts are the array's size.
  return GetValuesCount(count);
}

result_t ParamsArrayStorage::GetValuesCount(std::uint32_t* count) noexcept {
  return TRENVIK_GUARDED_LIBRARY_CALL(Tracer(), [&] {
    UVO_CHECK(count != nullptr);
    const std::size_t size = array_->GetSize();
    // The interface counts in 32 bits; a larger array fails here and is not cut short.
    UVO_CHECK(size <= UINT32_MAX);
    *count = static_cast<std::uint32_t>(size);
    return uvo::sOk;
  });
}

// `*size` is the buffer's capacity on entry and the needed size, terminator included, on return,
// even when the buffer is too small. Index 12 needs 3: a capacity of 2 gives eBufferTooSmall with
// `*size` set to 3. The buffer may be null while only the size is asked for. The index is not
// compared with the array's size here; IndexOf does that on access.
result_t ParamsArrayStorage::GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept {
  return TRENVIK_GUARDED_LIBRARY_CALL(Tracer(), [&] {
    UVO_CHECK(size != nullptr);
    std::string text;
    uvo::text::AppendDecimal(text, index);
    const auto length = static_cast<std::uint32_t>(text.size());
    const std::uint32_t given = *size;
    *size = length + 1;
    if (given <= length) return uvo::eBufferTooSmall;
    UVO_CHECK(buffer != nullptr);
    std::memcpy(buffer, text.c_str(), length + 1);
    return uvo::sOk;
  });
}

std::size_t ParamsArrayStorage::IndexOf(const char16_t* name) const {
  // Element names are decimal indexes; padded forms ("0003") name the same element.
  std::string narrow;
  // Accepting digits only rules out signs and spaces, and makes the narrowing cast lossless.
  for (const char16_t* c = name; *c != 0; ++c) {
    UVO_CHECK(*c >= u'0' && *c <= u'9');
    narrow.push_back(static_cast<char>(*c));
  }
  UVO_CHECK(!narrow.empty());
  unsigned long long index = 0;
  const auto parsed = std::from_chars(narrow.data(), narrow.data() + narrow.size(), index);
  // Rejects a number too large for the type, which from_chars reports through its error code.
  UVO_CHECK(parsed.ec == std::errc() && parsed.ptr == narrow.data() + narrow.size());
  // The index must name an existing element, so an empty array refuses every name.
  UVO_CHECK(index < array_->GetSize());
  return static_cast<std::size_t>(index);
}

void ParamsArrayStorage::PutValue(const char16_t* name, QNPAR::Value* value) {
  array_->SetAt(IndexOf(name), value);
}

// An index outside the array is a failed check and not an absence, so skip mode does not cover it.
// Only an element that was never set returns false.
bool ParamsArrayStorage::FindValue(const char16_t* name, qn_ptr<QNPAR::Value>& value,
                                   qn_ptr<QNPAR::Params>& mirrorChild) {
  mirrorChild.reset();
  value.reset();
  array_->GetAt(IndexOf(name), value.put());
  // An element never set reads as absent rather than as a null value.
  return static_cast<bool>(value);
}

uvo::iface_ptr_t<uvo::IStorage> ParamsArrayStorage::OpenChildNode(const char*, QNPAR::Params* params,
                                                                  QNPAR::Params* mirrorChild) {
  // Children are plain nodes even when the array lies inside a policy structure: structures in
  // arrays are stored without entries, and their fields have no flags or paths of their own.
  return ParamsStorage::Create(Locator(), Serializer(), params, mirrorChild, Mode());
}

qn_ptr<QNPAR::Value> ParamsArrayStorage::MakeIdValue(std::uint32_t id) {
  return IdValue(id);
}

}  // namespace params_converter

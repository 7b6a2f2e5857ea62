// The converter: a settings object's fields walked through its descriptor into a parameter
// container and back, policy entries with their mandatory and locked flags, vectors as arrays or
// binary values, child profiles keyed by name, and the profile's list of unsupported fields.
#include <product/common/converter.h>

#include <product/common/catalogue.h>
#include <product/common/field_mask.h>
#include <product/common/profile_records.h>
#include <product/common/ser_obj.h>
#include <product/common/serializable.h>
#include <product/common/task_settings.h>
#include <product/common/vector_data.h>
#include <product/common/wstring.h>

#include <mostrel/qnprss.h>
#include <quindle/type_ids.h>

#include <component/uvo/rtl/ref.h>
#include <component/uvo/types/basic_string.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

using uvo::Ref;

// Success. The code here treats a negative tERROR as failure, so results are tested with < 0
// rather than compared with kOk.
constexpr tERROR kOk = 0;
using quindle::kErrNotSupported;

// Class ids that get special treatment in Filter, WriteField and the mask lookups. Most are asked
// through IsBasedOn, so derived classes are treated alike; kCfgId, kProfileExId and
// kProfileExListId are also compared exactly with a field's declared type.
constexpr tDWORD kPolicySettingsId = 0x600;
constexpr tDWORD kCfgId = 0x160A00;
constexpr tDWORD kProfileBaseId = 0x160C00;
constexpr tDWORD kProfileId = 0x160D00;
constexpr tDWORD kProfileExId = 0x160E00;
constexpr tDWORD kProfileExListId = 0x161000;
constexpr tDWORD kHashedId = 0xEE5D1400;
constexpr tDWORD kBLSettingsId = 0x220100;
constexpr tDWORD kScanTaskSettingsId = 0xBF7E5000;

using product::catalogue::SameName;
using QNPRSS::kPolicyLocked;
using QNPRSS::kPolicyMandatory;
using QNPRSS::kPolicyValue;
// Entry holding the class id of an object stored behind a pointer. The reader needs it to create
// the right class when its own pointer is still null.
constexpr char kUniqueId[] = "unique_id";
// The two mask fields of a policy object. Filter keeps both out of the walks; on reading,
// GetFieldValue sets their bits from the flags of the separate policy entries.
constexpr char kLockedFields[] = "LockedFields";
constexpr char kMandatoriedFields[] = "MandatoriedFields";

// Null and "" count alike. An embedded class field without a name shares its owner's container,
// while a nameless primitive or ordinary vector is skipped.
bool IsEmptyName(const char* name) {
  return name == nullptr || *name == 0;
}

// A null object is based on nothing, so the checks for special classes just fail for scratch
// contexts, which carry no object.
bool IsBasedOn(const cSerializable* object, tDWORD serId) {
  return object != nullptr && object->IsBasedOn(serId);
}

std::u16string Wide(const char* name) {
  return QNSTD_A2WHelper(name);
}

// The runtime's size of a value of the type; 0 when it does not know the type.
tDWORD TypeSize(tDWORD type) {
  // The runtime's function decides when it is installed; otherwise the primitive table answers, so
  // the walks can size fields without it.
  const QlTypeSizeFunction typeSize = g_QlTypeSizeFunction;
  return typeSize != nullptr ? typeSize(type, 0) : quindle::PrimitiveTypeSize(type);
}

Ref<QNPAR::ValuesFactory> Factory() {
  Ref<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  return factory;
}

// Presents a typed value as the base Value, so that each branch of WritePrimitive ends with the
// same kind of reference.
template <class T>
Ref<QNPAR::Value> AsValue(const Ref<T>& typed) {
  return Ref<QNPAR::Value>(static_cast<QNPAR::Value*>(typed.get()));
}

// The address of the named field, looked up through the object's base parts; null when the class
// has no such field.
void* FindNamedField(tDWORD serId, void* base, const char* name) {
  // Fields are tried in descriptor order and the first match wins; a base part is searched at its
  // place in the list, and its own name is not compared. Offsets add up through the recursion: a
  // base part at 16 whose field lies at 8 gives base + 24.
  const cSerDescriptor* const descriptor = GetDescriptor(serId);
  if (descriptor == nullptr || descriptor->fields == nullptr) return nullptr;
  for (const cSerDescField* field = descriptor->fields; field->flags != quindle::kFieldsEnd; ++field) {
    void* const at = static_cast<char*>(base) + field->offset;
    if ((field->flags & quindle::kFieldBasePart) != 0) {
      if (void* const found = FindNamedField(field->type, at, name)) return found;
      continue;
    }
    if (SameName(field->name, name)) return at;
  }
  return nullptr;
}

// What a walk would otherwise look up in the descriptors for every policy entry: where a class
// keeps its two masks and the bit of each field name. It lives for one Serialize or Deserialize,
// during which no descriptor changes.
class QNParamsLookups {
 public:
  // The values index both maskOffsets and the names array in MaskOf, so the three must keep the
  // same order.
  enum Mask { kLocked = 0, kMandatory = 1 };

  // The policy object's mask; null for an object not based on cPolicySettings.
  cFieldMask* MaskOf(cSerializable* object, Mask which) {
    if (!IsBasedOn(object, kPolicySettingsId)) return nullptr;
    const tDWORD serId = object->GetSerId();
    ClassLookups& found = For(serId);
    // The search runs once per class. A mask that was not found is remembered as -1, so it is not
    // searched for again.
    if (!found.masksFound) {
      // Base parts may lie anywhere in the object: the offsets are taken from the object itself.
      char* const start = reinterpret_cast<char*>(object);
      const char* const names[] = {kLockedFields, kMandatoriedFields};
      for (int i = 0; i < 2; ++i) {
        void* const at = FindNamedField(serId, object, names[i]);
        found.maskOffsets[i] = at != nullptr ? static_cast<char*>(at) - start : -1;
      }
      found.masksFound = true;
    }
    const std::ptrdiff_t offset = found.maskOffsets[which];
    // The stored offset is applied to the object asked about, which lets one entry serve all
    // objects of the class.
    return offset < 0 ? nullptr : reinterpret_cast<cFieldMask*>(reinterpret_cast<char*>(object) + offset);
  }

  // FieldIndex of the object's class.
  tDWORD IndexOf(const cSerializable& object, const char* name) {
    // A string_view must not be built from a null pointer, so a null name is answered before the
    // map is touched.
    if (name == nullptr) return product::kNoFieldIndex;
    ClassLookups& found = For(object.GetSerId());
    if (const auto known = found.indexes.find(std::string_view(name)); known != found.indexes.end())
      return known->second;
    const tDWORD index = FieldIndex(object, name);
    // The answer is kept even when the name has no bit, so an unknown name costs one descriptor
    // search per walk.
    found.indexes.emplace(name, index);
    return index;
  }

  // One values factory serves the whole walk.
  Ref<QNPAR::ValuesFactory> SharedFactory() {
    // Created on first demand. If creation left the reference null, the next call tries again.
    if (factory_ == nullptr) factory_ = Factory();
    return factory_;
  }

  // The name as the containers take it.
  const std::u16string& WideOf(const char* name) {
    // The returned reference stays good while more names are added, because an unordered_map does
    // not move its elements when it rehashes. WideName depends on this, as it keeps a pointer to
    // the text.
    if (const auto known = wide_.find(std::string_view(name)); known != wide_.end()) return known->second;
    return wide_.emplace(name, Wide(name)).first->second;
  }

 private:
  // A transparent hash: together with std::equal_to<> it lets find take a string_view, so looking
  // up a known name builds no temporary string.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  struct ClassLookups {
    bool masksFound = false;
    // -1 marks a missing mask, since 0 would be a usable offset.
    std::ptrdiff_t maskOffsets[2] = {-1, -1};
    // The keys are owned copies, so a cached name may come from a temporary string, as the entry
    // names of child profiles do.
    std::unordered_map<std::string, tDWORD, NameHash, std::equal_to<>> indexes;
  };

  // A class's entry; walks ask for the same class many times in a row.
  ClassLookups& For(tDWORD serId) {
    // A cache of one entry in front of the map. The pointer survives later insertions because the
    // elements of an unordered_map keep their addresses.
    if (last_ == nullptr || lastId_ != serId) {
      last_ = &classes_[serId];
      lastId_ = serId;
    }
    return *last_;
  }

  std::unordered_map<tDWORD, ClassLookups> classes_;
  std::unordered_map<std::string, std::u16string, NameHash, std::equal_to<>> wide_;
  Ref<QNPAR::ValuesFactory> factory_;
  ClassLookups* last_ = nullptr;
  tDWORD lastId_ = 0;
};

// The lookups of the walk running on this thread; null outside Serialize and Deserialize.
thread_local QNParamsLookups* t_lookups = nullptr;

// Gives the thread lookups for a top-level walk and takes them back at its end; a nested
// Serialize or Deserialize uses the running walk's.
class LookupsScope {
 public:
  // Only the scope that finds the slot empty owns it. WriteVector calls Serialize for its class
  // elements; that inner scope must leave the outer walk's caches in place, both on entry and on
  // exit.
  LookupsScope() noexcept : own_(t_lookups == nullptr) {
    if (own_) t_lookups = &lookups_;
  }
  ~LookupsScope() {
    // Without this the thread would keep a pointer to lookups that end with this scope, and a
    // later put would use them.
    if (own_) t_lookups = nullptr;
  }
  LookupsScope(const LookupsScope&) = delete;
  LookupsScope& operator=(const LookupsScope&) = delete;

 private:
  const bool own_;
  QNParamsLookups lookups_;
};

// The values factory: the running walk's, else a new one.
Ref<QNPAR::ValuesFactory> WalkFactory() {
  return t_lookups != nullptr ? t_lookups->SharedFactory() : Factory();
}

// A name as the containers take it; a walk converts each name once.
class WideName {
 public:
  explicit WideName(const char* name) {
    // Inside a walk the text is borrowed from the lookups, so a WideName must not outlive the
    // walk. A null name cannot be a cache key and takes the other path.
    if (t_lookups != nullptr && name != nullptr) {
      text_ = &t_lookups->WideOf(name);
    } else {
      own_ = Wide(name);
      text_ = &own_;
    }
  }
  // text_ may point at this object's own_, so a copy would refer to the text of the original.
  WideName(const WideName&) = delete;
  WideName& operator=(const WideName&) = delete;

  const char16_t* c_str() const noexcept { return text_->c_str(); }

 private:
  std::u16string own_;
  const std::u16string* text_ = nullptr;
};

// The field's bit in the object's mask (a put outside a walk looks it up afresh).
bool MaskBit(cSerializable* object, QNParamsLookups::Mask which, const char* field) {
  QNParamsLookups fresh;
  QNParamsLookups& use = t_lookups != nullptr ? *t_lookups : fresh;
  const cFieldMask* const mask = use.MaskOf(object, which);
  // A missing mask reads as an unset bit, so an object that is no policy is never locked or
  // mandatory by itself. The mask is tested first because it also covers a null object, which must
  // not be dereferenced for IndexOf.
  return mask != nullptr && mask->Test(use.IndexOf(*object, field));
}

// Counterpart of MaskBit with which GetFieldValue brings an entry's flags back into the object. It
// does nothing where the object has no such mask.
void SetMaskBit(cSerializable* object, QNParamsLookups::Mask which, const char* field, bool on) {
  QNParamsLookups fresh;
  QNParamsLookups& use = t_lookups != nullptr ? *t_lookups : fresh;
  if (cFieldMask* const mask = use.MaskOf(object, which)) mask->Set(use.IndexOf(*object, field), on);
}

// The primitive type table: the value type of a primitive field's entry, or 0 (traced) for a type
// the converter does not carry.
QNPAR::Value::Types PrType2KcaType(tDWORD type) {
  // INT_T covers several widths, and the width is picked later through TypeSize. A type added to
  // that group must therefore have a size of 1, 2 or 4 bytes, or its fields fail with
  // kErrInvalidArgument.
  switch (type) {
    case 0x26:
      return QNPAR::Value::BOOL_T;
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x0B:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x11:
    case 0x12:
      return QNPAR::Value::INT_T;
    case 0x30:
    case 0x3A:
    case 0x05:
    case 0x13:
    case 0x1E:
    case 0x20:
      return QNPAR::Value::BINARY_T;
    case 0x09:
    case 0x0A:
    case 0x38:
    case 0x40:
      return QNPAR::Value::STRING_T;
    default:
      // The 0 returned here ends as kErrTypeMismatch in both directions: the writer's switch falls
      // to its default, and ReadPrimitive tests for it before comparing types.
      RootTrace(g_QuindleRoot, 300, "CNV\tQNParams::PrType2KcaType. unsupported data type: 0x%02x", type);
      return static_cast<QNPAR::Value::Types>(0);
  }
}

// The byte count of a binary field: the type's size, or the record's for raw blocks and types
// without a fixed size.
tDWORD BinarySize(const cSerDescField& field) {
  // The writer sends this many bytes and the reader takes it as its upper limit, so both must use
  // this one function. A raw block with a field size of 32 gives 32, whatever the type's size
  // function says.
  const tDWORD size = TypeSize(field.type);
  if (field.type == quindle::kTypeBinary || size == quindle::kTypeSizeNotFixed || size == 0) return field.size;
  return size;
}

// The unsupported-fields list: found by (class, name), appended when missing.
bool FindUnsupported(const cQWUnsupportedFields& list, tDWORD serId, const cWString& name) {
  for (const cQWUnsupportedField& entry : list.Fields) {
    // The class id belongs to the key because different classes may have fields of the same name.
    if (entry.Id == serId && entry.Name.Equals(name)) return true;
  }
  return false;
}

bool FindUnsupported(const cQWUnsupportedFields& list, tDWORD serId, const char* name) {
  return FindUnsupported(list, serId, cWString(Wide(name).c_str()));
}

void AppendUnsupported(cQWUnsupportedFields& list, tDWORD serId, const char* name) {
  const cWString text(Wide(name).c_str());
  // Checked first so that reading the same settings again does not make the list grow.
  if (FindUnsupported(list, serId, text)) return;
  cQWUnsupportedField* const entry = list.Fields.Add();
  // When no entry can be added, the name is left unrecorded and the conversion goes on.
  if (entry == nullptr) return;
  entry->Id = serId;
  entry->Name.Assign(text);
}

// The profile's own unsupported list, for an element based on cProfile.
cQWUnsupportedFields* OwnUnsupported(cSerializable* element) {
  // The cast is valid only after the IsBasedOn check. The result points into the element, so it
  // must not be used after the element is gone; null tells the callers to stay with the parent's
  // list.
  return IsBasedOn(element, kProfileId) ? &static_cast<cProfile*>(element)->Config.Unsupported : nullptr;
}

// The key field of an element (a text flagged as key), through its first embedded base part.
cWString* FindKeyField(void* element, tDWORD serId) {
  const cSerDescriptor* const descriptor = GetDescriptor(serId);
  if (descriptor == nullptr || descriptor->fields == nullptr) return nullptr;
  for (const cSerDescField* field = descriptor->fields; field->flags != quindle::kFieldsEnd; ++field) {
    if ((field->flags & quindle::kFieldKey) != 0 && field->type == quindle::kTypeWString) {
      return reinterpret_cast<cWString*>(static_cast<char*>(element) + field->offset);
    }
    constexpr tDWORD kNotPart = quindle::kFieldPointer | quindle::kFieldVector;
    if (field->type >= quindle::kFirstClassTypeId && (field->flags & quindle::kFieldBasePart) != 0 &&
        (field->flags & kNotPart) == 0) {
      // The answer of this base part is final, even when it is null: fields listed after it are
      // not examined. A key must stand before the first embedded base part or inside it.
      return FindKeyField(static_cast<char*>(element) + field->offset, field->type);
    }
  }
  return nullptr;
}

// Names a child's entry by its key text, else by its position with at least four digits: index 7
// gives "0007" and index 12345 gives "12345". Sixteen characters hold the largest 32-bit index and
// the terminator.
std::string EntryNameOf(cSerializable* element, tDWORD serId, tDWORD index) {
  if (element != nullptr) {
    if (const cWString* const key = FindKeyField(element, serId)) {
      std::string narrow;
      // A key that fails to convert falls through to the numbered name.
      if (key->ToUtf8String(narrow) >= 0) return narrow;
    }
  }
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%04u", static_cast<unsigned>(index));
  return digits;
}

}  // namespace

// The walks over descriptors, with access to the context's state.
class QNParamsWalk {
 public:
  // Write side.
  static tERROR WriteWalk(QNParams& context, tDWORD serId, bool uniqueId);
  static bool Filter(const QNParams& context, const cSerDescField& field);
  static tERROR WriteField(QNParams& context, const cSerDescField& field);
  static tERROR WritePrimitive(QNParams& context, const cSerDescField& field, const char* nameOverride,
                               const void* address);
  static tERROR WriteVector(QNParams& context, const cSerDescField& field);
  static tERROR WriteChildProfiles(QNParams& context, const cSerDescField& field);

  // Read side.
  static tERROR ReadWalk(QNParams& context, tDWORD serId);
  static tERROR ReadPrimitive(QNParams& context, const cSerDescField& field, const char* nameOverride, void* address);
  static tERROR ReadVector(QNParams& context, const cSerDescField& field);
  static tERROR ReadChildProfiles(QNParams& context, const cSerDescField& field);
  static tERROR ResizeVector(cVectorData& view, std::size_t count);

  // The field's value with policy entries unwrapped and their flags recorded; null when absent.
  static Ref<QNPAR::Value> GetFieldValue(QNParams& context, const char* name);
  static tERROR ReadUniqueId(QNParams& context, tDWORD& serId);

  // The offset counts from the context's object, which must not be null and must be the very part
  // whose descriptor is walked. For an embedded part the sub-context therefore carries the part's
  // own address.
  static char* FieldAddress(const QNParams& context, const cSerDescField& field) {
    return reinterpret_cast<char*>(context.object_) + field.offset;
  }
  // The entry name of a primitive field (the override, else its own); a primitive behind a pointer
  // is refused (traced).
  static tERROR PrimitiveName(const cSerDescField& field, const char* nameOverride, const char*& name) {
    // The field's bytes would be an address here, not the value that the callers are about to
    // convert.
    if ((field.flags & quindle::kFieldPointer) != 0) {
      RootTrace(g_QuindleRoot, 300,
                "CNV\tQNParams::SerializeIntegrated. serialization integrated types by pointer is not supported");
      return quindle::kErrTypeMismatch;
    }
    // All elements of a vector share one field record, so their entry names have to come from the
    // caller.
    name = nameOverride != nullptr ? nameOverride : field.name;
    return kOk;
  }
  // The vector field of the context's object, with its element size and descriptor.
  static cVectorData VectorOf(const QNParams& context, const cSerDescField& field) {
    cVectorData view;
    InitTypedDataRef(view, FieldAddress(context, field), field.type, field.flags);
    return view;
  }
  static void RecordUnsupported(QNParams& context, const char* name) {
    // Both an object and a list are needed. A primitive element read through a scratch context
    // records nothing, while a class element has an object of its own and records under its own
    // class.
    if (context.object_ != nullptr && context.unsupported_ != nullptr)
      AppendUnsupported(*context.unsupported_, context.object_->GetSerId(), name);
  }
  // Reading fills the list and writing consults it, so a field that the source did not have is not
  // written back.
  static bool IsUnsupported(const QNParams& context, const char* name) {
    return context.object_ != nullptr && context.unsupported_ != nullptr &&
           FindUnsupported(*context.unsupported_, context.object_->GetSerId(), name);
  }
  static void Consume(QNParams& context, const char* name) {
    // The outcome of the removal is ignored: ReadPrimitive also comes here for entries that were
    // absent.
    if ((context.options_ & QNParams::kConsume) != 0) context.params_->DeleteValue(WideName(name).c_str());
  }
  // A scratch context on a new container: options 0, no object, the parent's list.
  static QNParams Scratch(const QNParams& parent) {
    // Vector elements are converted one at a time under the name "value" and then moved to or from
    // the array. Options 0 keep them plain: with kPolicy on, each element would be wrapped in an
    // entry of its own, although the flags belong to the whole vector.
    Ref<QNPAR::Params> params;
    QNPAR_CreateParams(params.put());
    return QNParams(params.get(), nullptr, 0, parent.unsupported_);
  }
  static void SetObject(QNParams& context, cSerializable* object) { context.object_ = object; }
  static void SetUnsupported(QNParams& context, cQWUnsupportedFields* list) { context.unsupported_ = list; }
};

// ---- The context ----

QNParams::QNParams(QNPAR::Params* params, tDWORD options) noexcept : params_(params), options_(options) {}

QNParams::QNParams(QNPAR::Params* params, cSerializable* object, tDWORD options,
                   cQWUnsupportedFields* unsupported) noexcept
    : params_(params), options_(options), object_(object), unsupported_(unsupported) {}

// A child context gets its own container and object but takes options, inherited mandatory state
// and unsupported list from its parent, which is how these reach every depth of a walk.
QNParams::QNParams(QNPAR::Params* params, cSerializable* object, const QNParams& parent) noexcept
    : params_(params),
      options_(parent.options_),
      inheritedMandatory_(parent.inheritedMandatory_),
      object_(object),
      unsupported_(parent.unsupported_) {}

QNParams::QNParams(const QNParams& other) noexcept
    : params_(other.params_),
      options_(other.options_),
      inheritedMandatory_(other.inheritedMandatory_),
      object_(other.object_),
      unsupported_(other.unsupported_) {}

QNParams& QNParams::operator=(const QNParams& other) noexcept {
  params_ = other.params_;
  options_ = other.options_;
  inheritedMandatory_ = other.inheritedMandatory_;
  object_ = other.object_;
  unsupported_ = other.unsupported_;
  return *this;
}

QNParams::~QNParams() = default;

// Turns the container's exception into an error code, so the walks need to check only tERROR
// results.
tERROR QNParams::ReplaceValue(const char16_t* name, QNPAR::Value* value) {
  if (params_ == nullptr) return quindle::kErrInvalidArgument;
  try {
    params_->ReplaceValue(name, value);
  } catch (QNERR::Error* error) {
    // The error is thrown as a pointer. Adopting it here takes over its reference, which is
    // released at the end of the handler, after SayFailure has used it.
    const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
    QNERR::SayFailure(5, error, u"converter", __FILE__, __LINE__);
    return quindle::kErrNotLoaded;
  }
  return kOk;
}

tERROR QNParams::DeleteValue(const char* name) {
  if (params_ == nullptr) return quindle::kErrInvalidArgument;
  return params_->DeleteValue(WideName(name).c_str()) ? kOk : quindle::kErrUnexpected;
}

// The typed puts all end here. Without kPolicy the value stands directly under its name. With it
// the entry is a small container: putting the number 2 stores 2 under kPolicyValue and a bool
// under kPolicyMandatory.
tERROR QNParams::PutFieldValue(const char* name, QNPAR::Value* value) {
  if ((options_ & kPolicy) == 0) return ReplaceValue(WideName(name).c_str(), value);
  const bool locked = MaskBit(object_, QNParamsLookups::kLocked, name);
  // The inherited state outranks the object's own mask, so everything below a mandatory part is
  // written as mandatory.
  const bool mandatory = inheritedMandatory_ || MaskBit(object_, QNParamsLookups::kMandatory, name);
  // A locked field is left out but reported as success, so the walk continues with the next field.
  if ((options_ & kSkipLocked) != 0 && locked) return kOk;
  // The wrapper must be opened without kPolicy. With it, OpenFieldContainer would store the new
  // wrapper through PutFieldValue, which would ask for another wrapper, without end.
  QNParams plain(params_.get(), options_ & ~kPolicy);
  // An entry container that already exists is reused, so keys other than the two set below
  // survive. An entry of another type gives an empty context and ends in kErrNotLoaded.
  QNParams entry = plain.OpenFieldContainer(name, nullptr, false, true, false);
  if (entry.params_ == nullptr) return quindle::kErrNotLoaded;
  const tERROR result = entry.ReplaceValue(kPolicyValue, value);
  Ref<QNPAR::BoolValue> flag;
  QNPAR::CreateValue(mandatory, flag.put());
  entry.ReplaceValue(kPolicyMandatory, flag.get());
  return result;
}

tERROR QNParams::PutString(const char* name, const char16_t* text) {
  Ref<QNPAR::StringValue> value;
  // A null text is stored as an empty string rather than refused.
  QNPAR::CreateValue(text != nullptr ? text : u"", value.put());
  return PutFieldValue(name, value.get());
}

tERROR QNParams::PutString(const char* name, const char* narrow) {
  return PutString(name, Wide(narrow).c_str());
}

tERROR QNParams::PutInt(const char* name, std::int32_t number) {
  Ref<QNPAR::IntValue> value;
  QNPAR::CreateValue(number, value.put());
  return PutFieldValue(name, value.get());
}

tERROR QNParams::PutBool(const char* name, bool flag) {
  Ref<QNPAR::BoolValue> value;
  QNPAR::CreateValue(flag, value.put());
  return PutFieldValue(name, value.get());
}

tERROR QNParams::PutBinary(const char* name, const void* data, std::size_t size) {
  Ref<QNPAR::BinaryValue> value;
  QNPAR::CreateValue(QNPAR::binary_wrapper_t{data, size}, value.put());
  return PutFieldValue(name, value.get());
}

QNParams QNParams::OpenFieldContainer(const char* name, cSerializable* object, bool pointer, bool create,
                                      bool recordUnsupported) {
  // A nameless embedded part goes on in the same container, which puts the fields of a base class
  // beside those of the derived one. A nameless pointer gets no context, as its unique_id would
  // otherwise land among its owner's entries.
  if (IsEmptyName(name)) return pointer ? QNParams() : QNParams(params_.get(), object, *this);
  if (params_ == nullptr) return QNParams();
  // In policy mode this also unwraps the entry and, unless kIgnoreFlags is set, copies its flags
  // into the masks of this context's object.
  if (const Ref<QNPAR::Value> value = QNParamsWalk::GetFieldValue(*this, name)) {
    // An entry of another kind is not overwritten; the caller receives an empty context and passes
    // over the field.
    if (value->GetType() != QNPAR::Value::PARAMS_T) return QNParams();
    return QNParams(static_cast<QNPAR::ParamsValue*>(value.get())->GetValue(), object, *this);
  }
  // With recordUnsupported set, the two directions complete each other: a reader notes the missing
  // container here, and a writer meeting that note below creates none.
  if (!create) {
    if (recordUnsupported) QNParamsWalk::RecordUnsupported(*this, name);
    return QNParams();
  }
  if (recordUnsupported && QNParamsWalk::IsUnsupported(*this, name)) return QNParams();
  Ref<QNPAR::ParamsValue> holder;
  WalkFactory()->CreateParamsValue(holder.put());
  // Success is also reported when kSkipLocked drops a locked field. The walk then fills a holder
  // that is not attached to this container.
  if (PutFieldValue(name, holder.get()) < 0) return QNParams();
  return QNParams(holder->GetValue(), object, *this);
}

// ---- Writing ----

tERROR QNParams::Serialize(cSerializable* object, tDWORD serId) {
  // Declared first so that the caches live until everything else in the call is done.
  const LookupsScope lookups;
  // A context without a container gets one here, and the caller can fetch it with GetParams
  // afterwards.
  if (params_ == nullptr) QNPAR_CreateParams(params_.put());
  if (object != nullptr) object_ = object;
  if (object_ == nullptr) return quindle::kErrInvalidArgument;
  // An explicit id selects the descriptor to walk, so the object may be written as one of its base
  // classes; kAnyClass means its full class.
  if (serId == quindle::kAnyClass) serId = object_->GetSerId();
  const cSerDescriptor* const descriptor = GetDescriptor(serId);
  if (descriptor == nullptr) return quindle::kErrNotFound;
  // No unique_id is written for the top object. Whoever reads the container back has to supply
  // either the class id or an object.
  const tERROR result = QNParamsWalk::WriteWalk(*this, descriptor->serId, false);
  if (result < 0) RootTrace(g_QuindleRoot, 300, "CNV\tQNParams::Serialize. failed (%terr)", result);
  return result;
}

tERROR QNParamsWalk::WriteWalk(QNParams& context, tDWORD serId, bool uniqueId) {
  if (context.params_ == nullptr) return quindle::kErrEntryNotFound;
  tERROR result = kOk;
  if (uniqueId) {
    result = context.PutInt(kUniqueId, static_cast<std::int32_t>(serId));
    if (result < 0) return result;
  }
  const cSerDescriptor* const descriptor = GetDescriptor(serId);
  if (descriptor == nullptr || descriptor->fields == nullptr) return quindle::kErrEntryNotFound;
  // The list ends at the record whose flags equal kFieldsEnd. The first failing field stops the
  // walk, and entries written before it remain in the container.
  for (const cSerDescField* field = descriptor->fields; field->flags != quindle::kFieldsEnd; ++field) {
    if (!Filter(context, *field)) continue;
    result = WriteField(context, *field);
    if (result < 0) return result;
  }
  return result;
}

// Both walks use this filter, so a field kept out on writing is not looked for on reading and does
// not end up in the unsupported list.
bool QNParamsWalk::Filter(const QNParams& context, const cSerDescField& field) {
  // Base parts pass before any other rule, since their fields are filtered one by one when the
  // nested walk reaches them. Refusing a part here would lose all of them.
  if ((field.flags & quindle::kFieldBasePart) != 0) return true;
  const cSerializable* const object = context.object_;
  const char* const name = field.name;
  if (IsBasedOn(object, kPolicySettingsId) && (SameName(name, kLockedFields) || SameName(name, kMandatoriedFields))) return false;
  // The class checks run in order and the first match decides alone. For a profile this means the
  // named fields, two of them only with kWithStatistics, and otherwise only fields declared as
  // exactly kCfgId.
  if (IsBasedOn(object, kProfileBaseId)) {
    if (SameName(name, "profiles") || SameName(name, "type") || SameName(name, "name")) return true;
    if (SameName(name, "statistics") || SameName(name, "description")) return (context.options_ & QNParams::kWithStatistics) != 0;
    return field.type == kCfgId;
  }
  // This is a list of what passes, so a new field of this class is not carried until it is named
  // here. The branches after it work the other way and name only what is left out.
  if (IsBasedOn(object, kCfgId)) {
    return SameName(name, "enabled") || SameName(name, "level") || SameName(name, "settings") || SameName(name, "smode") || SameName(name, "remote");
  }
  if (IsBasedOn(object, kHashedId)) return !SameName(name, "Hash");
  // This branch and the next each hold back one field, and only in policy mode; without kPolicy
  // the field is converted like the rest.
  if (IsBasedOn(object, kBLSettingsId)) return !SameName(name, "AffinityMask") || (context.options_ & QNParams::kPolicy) == 0;
  if (IsBasedOn(object, kScanTaskSettingsId)) {
    return !SameName(name, "ScanObjects") || (context.options_ & QNParams::kPolicy) == 0;
  }
  return true;
}

tERROR QNParamsWalk::WriteField(QNParams& context, const cSerDescField& field) {
  // The child list of a product profile is written only with kKeepProductChildren. The IsBasedOn
  // test must stay ahead of the cast, which is valid only for objects that pass it.
  if (field.type == kProfileExListId && IsBasedOn(context.object_, kProfileExId) &&
      (context.options_ & QNParams::kKeepProductChildren) == 0 &&
      static_cast<const cProfileBase*>(context.object_)->IsProduct()) {
    return kOk;
  }
  if ((field.flags & quindle::kFieldVector) != 0) {
    // Child profiles are stored as containers named by key, which lets the reader match them by
    // name. Other vectors are matched by position.
    return field.type == kProfileExId ? WriteChildProfiles(context, field) : WriteVector(context, field);
  }
  if (field.type < quindle::kFirstClassTypeId) return WritePrimitive(context, field, nullptr, nullptr);

  const bool pointer = (field.flags & quindle::kFieldPointer) != 0;
  cSerializable* object = nullptr;
  tDWORD serId = field.type;
  if (pointer) {
    object = *reinterpret_cast<cSerializable**>(FieldAddress(context, field));
    // A null pointer writes no entry, and a reader that finds none leaves its own pointer as it
    // is.
    if (object == nullptr) return kOk;
    // The object may be of a class derived from the declared one, so its own id decides which
    // fields are walked.
    serId = object->GetSerId();
  } else {
    object = reinterpret_cast<cSerializable*>(FieldAddress(context, field));
  }
  QNParams sub = context.OpenFieldContainer(field.name, object, pointer, true, true);
  // Reached for a field listed as unsupported or an entry of another kind. Only this field is
  // skipped; the walk goes on.
  if (sub.params_ == nullptr) return kOk;
  // A mandatory mark on the whole part is handed down through the sub-context, as PutFieldValue
  // for the inner fields sees only the part's own mask.
  if (MaskBit(context.object_, QNParamsLookups::kMandatory, field.name))
    sub.inheritedMandatory_ = true;
  // For a pointer the class id is written first, for the reader to create the object from. An
  // embedded part needs none, because its type stands in the descriptor.
  return WriteWalk(sub, serId, pointer);
}

tERROR QNParamsWalk::WritePrimitive(QNParams& context, const cSerDescField& field, const char* nameOverride,
                                    const void* address) {
  // Checked under the field's own name, since the list holds field names and not the entry names
  // given to elements.
  if (IsUnsupported(context, field.name)) return kOk;
  const char* name = nullptr;
  if (const tERROR refused = PrimitiveName(field, nameOverride, name); refused < 0) return refused;
  if (IsEmptyName(name)) return kOk;
  // A null address means the field of the context's object. Vector elements must pass their slot,
  // because their scratch context has no object.
  if (address == nullptr) address = FieldAddress(context, field);

  Ref<QNPAR::Value> value;
  switch (PrType2KcaType(field.type)) {
    case QNPAR::Value::STRING_T: {
      Ref<QNPAR::StringValue> text;
      if (field.type == quindle::kTypeNarrowText) {
        const char* const narrow = static_cast<const char*>(address);
        // The buffer need not be terminated, so the length stops at field.size: four bytes "abcd"
        // without a zero give four characters.
        const std::string copy(narrow, strnlen(narrow, field.size));
        QNPAR::CreateValue(Wide(copy.c_str()).c_str(), text.put());
      } else if (field.type == quindle::kTypeWideText) {
        const auto* const wide = static_cast<const char16_t*>(address);
        // field.size counts bytes, the loop counts characters: 20 bytes allow at most 10.
        const std::size_t limit = field.size / sizeof(char16_t);
        std::size_t length = 0;
        while (length < limit && wide[length] != 0) ++length;
        QNPAR::CreateValue(std::u16string(wide, length).c_str(), text.put());
      } else if (field.type == quindle::kTypeWString) {
        QNPAR::CreateValue(static_cast<const cWString*>(address)->Text(), text.put());
      } else {
        const auto* const string = static_cast<const uvo::types::u16string_t*>(address);
        // Copied by length first, so that a terminator is present wherever data() points.
        const cWString copy(std::u16string(string->data(), string->size()).c_str());
        QNPAR::CreateValue(copy.Text(), text.put());
      }
      value = AsValue(text);
      break;
    }
    case QNPAR::Value::BOOL_T: {
      Ref<QNPAR::BoolValue> flag;
      // Read as a byte, so that any nonzero value counts as true; a bool object holding something
      // other than 0 or 1 would be undefined to read.
      QNPAR::CreateValue(*static_cast<const std::uint8_t*>(address) != 0, flag.put());
      value = AsValue(flag);
      break;
    }
    case QNPAR::Value::INT_T: {
      std::int32_t number = 0;
      switch (TypeSize(field.type)) {
        case 1:
          // One- and two-byte values are widened without sign. A byte 0xFF becomes 255, and the
          // reader's cast back to one byte restores 0xFF.
          number = *static_cast<const std::uint8_t*>(address);
          break;
        case 2:
          number = *static_cast<const std::uint16_t*>(address);
          break;
        case 4:
          // Four bytes keep their bit pattern, so an unsigned 0xFFFFFFFF travels as -1 and returns
          // unchanged.
          std::memcpy(&number, address, sizeof(number));
          break;
        default:
          return quindle::kErrInvalidArgument;
      }
      Ref<QNPAR::IntValue> integer;
      QNPAR::CreateValue(number, integer.put());
      value = AsValue(integer);
      break;
    }
    case QNPAR::Value::BINARY_T: {
      Ref<QNPAR::BinaryValue> bytes;
      QNPAR::CreateValue(QNPAR::binary_wrapper_t{address, BinarySize(field)}, bytes.put());
      value = AsValue(bytes);
      break;
    }
    default:
      return quindle::kErrTypeMismatch;
  }
  return context.PutFieldValue(name, value.get());
}

tERROR QNParamsWalk::WriteVector(QNParams& context, const cSerDescField& field) {
  if (IsEmptyName(field.name)) return kOk;
  if (IsUnsupported(context, field.name)) return kOk;
  auto* const vector = reinterpret_cast<QlVectorData*>(FieldAddress(context, field));
  if ((field.flags & quindle::kFieldStreamVector) != 0) {
    // The used bytes go out as one raw block, described by a copy of the field record so the
    // descriptor stays untouched. The pointer flag is cleared because PrimitiveName would refuse
    // it, and BinarySize takes the byte count from the size set here.
    cSerDescField stream = field;
    stream.type = quindle::kTypeBinary;
    stream.flags &= ~quindle::kFieldPointer;
    stream.size = vector->data != nullptr ? vector->used : 0;
    // An empty stream still gets an entry of zero bytes, which tells the reader "empty" and not
    // "absent". The address of this byte is needed because a null address would make
    // WritePrimitive read the vector's own header instead.
    const char empty = 0;
    return WritePrimitive(context, stream, nullptr, vector->data != nullptr ? vector->data : &empty);
  }
  // The array is stored even when it has no elements. A reader then empties its vector, whereas a
  // missing entry would leave the vector alone and mark the field as unsupported.
  Ref<QNPAR::ArrayValue> array;
  WalkFactory()->CreateArrayValue(array.put());
  const cVectorData view = VectorOf(context, field);
  const tDWORD count = view.Count();
  if (vector->data != nullptr && count != 0) {
    array->SetSize(count);
    const bool pointer = (field.flags & quindle::kFieldPointer) != 0;
    // One record describes every element: the field's type without the vector and pointer flags,
    // and with the element's size, which limits fixed texts and raw blocks.
    cSerDescField element = field;
    element.flags &= ~(quindle::kFieldVector | quindle::kFieldPointer);
    element.size = view.elementSize;
    for (tDWORD i = 0; i < count; ++i) {
      void* slot = view.At(i);
      // A fresh scratch for each element, so that a failed conversion cannot pick up the value of
      // the element before it.
      QNParams scratch = Scratch(context);
      if (field.type < quindle::kFirstClassTypeId) {
        WritePrimitive(scratch, element, "value", slot);
      } else {
        cSerializable* const object =
            pointer ? *static_cast<cSerializable**>(slot) : static_cast<cSerializable*>(slot);
        // A null element leaves its place in the array unset, and the others keep their indexes.
        if (object == nullptr) continue;
        QNParams holder = scratch.OpenFieldContainer("value", nullptr, false, true, false);
        if (holder.params_ != nullptr) holder.Serialize(object, pointer ? object->GetSerId() : field.type);
      }
      Ref<QNPAR::Value> item;
      // An element that produced no value leaves its place unset as well, while the rest of the
      // array is still written.
      if (scratch.params_->GetValueNoThrow(u"value", item.put()) && item != nullptr) array->SetAt(i, item.get());
    }
  }
  context.PutFieldValue(field.name, array.get());
  return kOk;
}

tERROR QNParamsWalk::WriteChildProfiles(QNParams& context, const cSerDescField& field) {
  // The list keeps the parent's object, so child names are looked up in the unsupported list under
  // the parent's class.
  QNParams list = context.OpenFieldContainer(field.name, context.object_, false, true, true);
  if (list.params_ == nullptr) return kOk;
  const cVectorData view = VectorOf(context, field);
  const bool pointer = (field.flags & quindle::kFieldPointer) != 0;
  tERROR result = kOk;
  const tDWORD count = view.Count();
  // Unlike in WriteVector, a child that fails ends the loop and its error is returned.
  for (tDWORD i = 0; i < count && result >= 0; ++i) {
    void* const slot = view.At(i);
    if (field.type < quindle::kFirstClassTypeId) {
      cSerDescField element = field;
      element.flags &= ~(quindle::kFieldVector | quindle::kFieldPointer);
      const std::string name = EntryNameOf(nullptr, 0, i);
      result = WritePrimitive(list, element, name.c_str(), slot);
      continue;
    }
    cSerializable* const element = pointer ? *static_cast<cSerializable**>(slot) : static_cast<cSerializable*>(slot);
    if (element == nullptr) continue;
    const tDWORD serId = pointer ? element->GetSerId() : field.type;
    const std::string name = EntryNameOf(element, serId, i);
    QNParams sub = list.OpenFieldContainer(name.c_str(), element, false, true, true);
    if (sub.params_ == nullptr) break;
    // A child based on cProfile is checked against its own unsupported list, so gaps in one
    // profile do not affect another. This applies only when the parent works with a list at all.
    if (context.unsupported_ != nullptr) {
      if (cQWUnsupportedFields* const own = OwnUnsupported(element)) sub.unsupported_ = own;
    }
    result = WriteWalk(sub, serId, false);
  }
  return result;
}

// ---- Reading ----

Ref<QNPAR::Value> QNParamsWalk::GetFieldValue(QNParams& context, const char* name) {
  Ref<QNPAR::Value> value;
  if (context.params_ == nullptr || IsEmptyName(name)) return value;
  if (!context.params_->GetValueNoThrow(WideName(name).c_str(), value.put()) || value == nullptr) return nullptr;
  // In policy mode an entry that is not a container is accepted as a plain value without flags.
  if ((context.options_ & QNParams::kPolicy) == 0 || value->GetType() != QNPAR::Value::PARAMS_T) return value;

  QNPAR::Params* const entry = static_cast<QNPAR::ParamsValue*>(value.get())->GetValue();
  // A flag that is missing or is not a bool counts as false.
  const auto flag = [entry](const char16_t* key) {
    Ref<QNPAR::Value> found;
    return entry->GetValueNoThrow(key, found.put()) && found != nullptr &&
           found->GetType() == QNPAR::Value::BOOL_T && static_cast<QNPAR::BoolValue*>(found.get())->GetValue();
  };
  bool mandatory = false;
  // kIgnoreFlags protects the object's masks from being changed. The mandatory flag is still read
  // in that case, because the kMandatoryOnly test below needs it.
  if ((context.options_ & QNParams::kIgnoreFlags) == 0) {
    const bool locked = flag(kPolicyLocked);
    mandatory = flag(kPolicyMandatory);
    SetMaskBit(context.object_, QNParamsLookups::kLocked, name, locked);
    SetMaskBit(context.object_, QNParamsLookups::kMandatory, name, mandatory);
  } else {
    mandatory = flag(kPolicyMandatory);
  }
  Ref<QNPAR::Value> inner;
  // An entry without kPolicyValue is returned as the container itself, so a nested container that
  // was stored unwrapped can still be opened.
  if (entry->GetValueNoThrow(kPolicyValue, inner.put()) && inner != nullptr) value = inner;
  // Without the mandatory flag a value is treated as absent. Containers pass regardless, since
  // mandatory fields may lie inside a part that is not mandatory itself.
  if (value->GetType() != QNPAR::Value::PARAMS_T && (context.options_ & QNParams::kMandatoryOnly) != 0 && !mandatory)
    return nullptr;
  return value;
}

tERROR QNParamsWalk::ReadUniqueId(QNParams& context, tDWORD& serId) {
  const Ref<QNPAR::Value> value = GetFieldValue(context, kUniqueId);
  if (value == nullptr) return quindle::kErrEntryNotFound;
  if (value->GetType() != QNPAR::Value::INT_T) return quindle::kErrTypeMismatch;
  // The id is stored as a signed integer. One with the top bit set, such as 0xBF7E5000, is
  // negative in the container and comes back unchanged through this cast.
  serId = static_cast<tDWORD>(static_cast<QNPAR::IntValue*>(value.get())->GetValue());
  return kOk;
}

tERROR QNParams::Deserialize(cSerializable** object, tDWORD serId) {
  const LookupsScope lookups;
  if (params_ == nullptr) return quindle::kErrInvalidArgument;
  // An object passed in is filled in place; only when there is none, here or in the context, is a
  // new one created below.
  if (object != nullptr && *object != nullptr) object_ = *object;
  // The class comes from the argument if it names one, else from the object, and only then from
  // the unique_id entry, without which the call fails.
  if (serId == quindle::kAnyClass) {
    if (object_ != nullptr) {
      serId = object_->GetSerId();
    } else if (const tERROR read = QNParamsWalk::ReadUniqueId(*this, serId); read < 0) {
      RootTrace(g_QuindleRoot, 300, "CNV\tQNParams::Deserialize. invalid serid");
      return read;
    }
  }
  // Tested before creation, so an unknown class fails without an object to clean up.
  if (GetDescriptor(serId) == nullptr) return quindle::kErrNotFound;
  cSerializable* created = nullptr;
  if (object_ == nullptr) {
    IQuindleRoot* const root = g_QuindleRoot;
    const tERROR made = root != nullptr ? root->CreateSerializable(serId, &created) : product::kErrNoRoot;
    if (made < 0 || created == nullptr) {
      const tERROR failure = made < 0 ? made : quindle::kErrInvalidArgument;
      RootTrace(g_QuindleRoot, 300, "CNV\tQNParams::Deserialize. can't create struct (%terr)", failure);
      return failure;
    }
    object_ = created;
  }
  const tERROR result = QNParamsWalk::ReadWalk(*this, serId);
  if (result < 0) {
    RootTrace(g_QuindleRoot, 300, "CNV\tQNParams::Deserialize. failed (%terr)", result);
    // What this call created goes back rather than leak; an object the caller gave stays theirs.
    if (created != nullptr) {
      product::SerObjCell::Clear(created);
      object_ = nullptr;
    }
    return result;
  }
  // The caller's pointer is set only on success and then receives an object created here; after a
  // failure it still holds what it held before.
  if (object != nullptr) *object = object_;
  return result;
}

tERROR QNParamsWalk::ReadWalk(QNParams& context, tDWORD serId) {
  // A pointer field comes here with kAnyClass when its object already exists. That object's own
  // class is then used, and unique_id is asked only if there is no object to tell.
  if (serId == quindle::kAnyClass) {
    if (context.object_ != nullptr) serId = context.object_->GetSerId();
    if (serId == quindle::kAnyClass) ReadUniqueId(context, serId);
    if (serId == quindle::kAnyClass) {
      RootTrace(g_QuindleRoot, 300, "CNV\tQNParams::QNParams::DeserializeStr. Id in unknown");
      return quindle::kErrInvalidArgument;
    }
  }
  if (context.object_ == nullptr) {
    IQuindleRoot* const root = g_QuindleRoot;
    cSerializable* created = nullptr;
    if (root != nullptr && GetDescriptor(serId) != nullptr) root->CreateSerializable(serId, &created);
    if (created == nullptr) {
      RootTrace(g_QuindleRoot, 300, "CNV\tQNParams::QNParams::DeserializeStr. pointer is null, serid undefined");
      return quindle::kErrInvalidArgument;
    }
    // The new object stays in the context, from where the caller must either take it over or clear
    // it.
    context.object_ = created;
  }
  const cSerDescriptor* const descriptor = GetDescriptor(serId);
  if (descriptor == nullptr || descriptor->fields == nullptr) return quindle::kErrEntryNotFound;
  tERROR result = kOk;
  for (const cSerDescField* field = descriptor->fields; field->flags != quindle::kFieldsEnd; ++field) {
    if (!Filter(context, *field)) continue;
    if ((field->flags & quindle::kFieldVector) != 0) {
      result = field->type == kProfileExId ? ReadChildProfiles(context, *field) : ReadVector(context, *field);
    } else if (field->type < quindle::kFirstClassTypeId) {
      result = ReadPrimitive(context, *field, nullptr, nullptr);
    } else if ((field->flags & quindle::kFieldPointer) == 0) {
      auto* const part = reinterpret_cast<cSerializable*>(FieldAddress(context, *field));
      QNParams sub = context.OpenFieldContainer(field->name, part, false, false, true);
      // An absent part keeps its current values and does not stop the walk; OpenFieldContainer has
      // noted it as unsupported.
      result = sub.params_ != nullptr ? ReadWalk(sub, field->type) : kOk;
    } else {
      auto* const cell = reinterpret_cast<cSerializable**>(FieldAddress(context, *field));
      // Absence is not recorded here, because the writer leaves out null pointers: a missing entry
      // does not show that the field is unsupported.
      QNParams sub = context.OpenFieldContainer(field->name, *cell, true, false, false);
      result = kOk;
      if (sub.params_ != nullptr) {
        tDWORD id = quindle::kAnyClass;
        // An existing object is filled where it is. Its id stays kAnyClass, and ReadWalk then uses
        // the object's own class.
        if (*cell == nullptr) {
          // Only a class based on the field's own may come behind its pointer.
          if (ReadUniqueId(sub, id) >= 0 && field->type != quindle::kAnyClass) {
            const cSerDescriptor* const named = GetDescriptor(id);
            cSerializable* probe = nullptr;
            // The base class can be asked only of an object, so one is created to test it. If it
            // passes, the same object is used for the read; otherwise it is cleared and the field
            // fails.
            if (named != nullptr && g_QuindleRoot != nullptr && g_QuindleRoot->CreateSerializable(id, &probe) >= 0 &&
                probe != nullptr) {
              const bool based = probe->IsBasedOn(field->type);
              if (based) {
                sub.object_ = probe;
              } else {
                product::SerObjCell::Clear(probe);
                result = quindle::kErrTypeMismatch;
              }
            }
          }
        }
        if (result >= 0) {
          result = ReadWalk(sub, id);
          // The pointer is set only after a complete read, so a failure does not leave a
          // half-filled object in its owner.
          if (*cell == nullptr) {
            if (result >= 0) {
              *cell = sub.object_;
            } else if (sub.object_ != nullptr) {
              product::SerObjCell::Clear(sub.object_);
            }
          }
        }
      }
    }
    if (result < 0) return result;
  }
  return result;
}

tERROR QNParamsWalk::ReadPrimitive(QNParams& context, const cSerDescField& field, const char* nameOverride,
                                   void* address) {
  const char* name = nullptr;
  if (const tERROR refused = PrimitiveName(field, nameOverride, name); refused < 0) return refused;
  if (IsEmptyName(name)) return kOk;
  if (address == nullptr) address = FieldAddress(context, field);

  tERROR result = kOk;
  const Ref<QNPAR::Value> value = GetFieldValue(context, name);
  const QNPAR::Value::Types type = PrType2KcaType(field.type);
  if (value == nullptr) {
    result = quindle::kErrEntryNotFound;
  } else if (type == 0 || value->GetType() != type) {
    result = quindle::kErrTypeMismatch;
  } else {
    switch (type) {
      case QNPAR::Value::STRING_T: {
        const char16_t* const text = static_cast<QNPAR::StringValue*>(value.get())->GetValue();
        if (field.type == quindle::kTypeNarrowText || field.type == quindle::kTypeWideText) {
          result = kErrNotSupported;
        } else if (field.type == quindle::kTypeWString) {
          result = static_cast<cWString*>(address)->Assign(text, quindle::kCodePageUtf16);
        } else if (field.type == quindle::kTypeWideString) {
          *static_cast<uvo::types::u16string_t*>(address) = text;
        } else {
          result = quindle::kErrTypeMismatch;
        }
        break;
      }
      case QNPAR::Value::BOOL_T:
        *static_cast<std::uint8_t*>(address) = static_cast<QNPAR::BoolValue*>(value.get())->GetValue() ? 1 : 0;
        break;
      case QNPAR::Value::INT_T: {
        const std::int32_t number = static_cast<QNPAR::IntValue*>(value.get())->GetValue();
        switch (TypeSize(field.type)) {
          // Only the low bits are kept: 255 restores the byte that the writer widened, and 300
          // would become 44.
          case 1:
            *static_cast<std::uint8_t*>(address) = static_cast<std::uint8_t>(number);
            break;
          case 2:
            *static_cast<std::uint16_t*>(address) = static_cast<std::uint16_t>(number);
            break;
          case 4:
            std::memcpy(address, &number, sizeof(number));
            break;
          default:
            result = quindle::kErrInvalidArgument;
        }
        break;
      }
      case QNPAR::Value::BINARY_T: {
        const auto* const bytes = static_cast<QNPAR::BinaryValue*>(value.get());
        // More bytes than the field holds are refused before the copy. Fewer are accepted and
        // leave the tail alone: 10 bytes into a 16-byte field keep its last 6.
        if (bytes->GetSize() > BinarySize(field)) {
          result = quindle::kErrDamaged;
        } else if (bytes->GetSize() != 0) {
          std::memcpy(address, bytes->GetValue(), bytes->GetSize());
        }
        break;
      }
      default:
        result = quindle::kErrTypeMismatch;
    }
  }
  // Absent and mismatched entries are both recorded, but only the mismatch is returned as an
  // error. A missing entry leaves the field's present value and lets the walk go on.
  if (result < 0) RecordUnsupported(context, field.name);
  Consume(context, name);
  return result == quindle::kErrEntryNotFound ? kOk : result;
}

tERROR QNParamsWalk::ResizeVector(cVectorData& view, std::size_t count) {
  if (view.vector == nullptr || view.elementSize == 0) return quindle::kErrInvalidArgument;
  // A count from the container whose bytes do not fit leaves the vector as it was.
  if (count > std::numeric_limits<tDWORD>::max() / view.elementSize) return quindle::kErrOutOfMemory;
  // The check above keeps this product within a tDWORD: with elements of 8 bytes the largest
  // accepted count is 536870911.
  const std::size_t bytes = static_cast<std::size_t>(view.elementSize) * count;
  // Every kind of element goes (texts included), then a zeroed block of the new size.
  view.Clear();
  // A count of 0 ends here with the cleared vector and no allocation.
  if (bytes == 0) return kOk;
  IQuindleSystem* const heap = product::RootHeap();
  void* block = nullptr;
  if (heap == nullptr || heap->Alloc(&block, static_cast<tDWORD>(bytes)) < 0 || block == nullptr)
    return quindle::kErrOutOfMemory;
  std::memset(block, 0, bytes);
  view.vector->data = block;
  view.vector->used = static_cast<tDWORD>(bytes);
  view.vector->allocated = static_cast<tDWORD>(bytes);
  const bool pointer = (view.flags & quindle::kFieldPointer) != 0;
  // Primitive elements are complete as zero bytes. Class elements still need construction, and
  // pointer elements an object of the declared type each.
  if (view.descriptor == nullptr && !pointer) return kOk;
  for (std::size_t i = 0; i < count; ++i) {
    void* const slot = static_cast<char*>(block) + i * view.elementSize;
    if (pointer) {
      // The readers test each slot for null before using it, so an element without an object is
      // passed over.
      product::SerObjCell::Create(*static_cast<cSerializable**>(slot), view.typeId);
    } else {
      ConstructInPlace(*view.descriptor, slot, nullptr);
    }
  }
  return kOk;
}

tERROR QNParamsWalk::ReadVector(QNParams& context, const cSerDescField& field) {
  if (IsEmptyName(field.name)) return kOk;
  const Ref<QNPAR::Value> value = GetFieldValue(context, field.name);
  // The vector keeps its content when the entry is absent, and the field is recorded so that a
  // later write leaves it out.
  if (value == nullptr) {
    RecordUnsupported(context, field.name);
    return kOk;
  }
  // Removes the entry on each return after this point, failures included. It is destroyed before
  // value, whose reference is therefore still held while the container drops the entry.
  struct ConsumeAtEnd {
    QNParams& context;
    const char* name;
    ~ConsumeAtEnd() { QNParamsWalk::Consume(context, name); }
  } consume{context, field.name};
  // GetFieldValue has already dropped wrapped entries without the flag. A plain array passes it
  // untested, so for a policy object the mask bit decides here.
  if ((context.options_ & QNParams::kMandatoryOnly) != 0 && IsBasedOn(context.object_, kPolicySettingsId) &&
      !MaskBit(context.object_, QNParamsLookups::kMandatory, field.name)) {
    return kOk;
  }
  if (context.object_ == nullptr) return quindle::kErrNotAvailable;
  auto* const vector = reinterpret_cast<QlVectorData*>(FieldAddress(context, field));

  if ((field.flags & quindle::kFieldStreamVector) != 0) {
    if (value->GetType() != QNPAR::Value::BINARY_T) {
      RootTrace(g_QuindleRoot, 300, "CNV\tQNParams::DeserializeField. stream vector must have a BINARY_T type");
      return quindle::kErrTypeMismatch;
    }
    const auto* const bytes = static_cast<QNPAR::BinaryValue*>(value.get());
    const std::size_t size = bytes->GetSize();
    // The vector keeps its sizes in a tDWORD, so a longer value is refused before the casts below
    // could shorten it.
    if (size > std::numeric_limits<tDWORD>::max()) return quindle::kErrOutOfMemory;
    IQuindleSystem* const heap = product::RootHeap();
    // An empty value frees the block and resets the vector, so a size of 0 is not passed to
    // Realloc.
    if (size == 0) {
      if (vector->data != nullptr && heap != nullptr) heap->Free(vector->data);
      *vector = QlVectorData{nullptr, 0, 0};
      return kOk;
    }
    void* block = nullptr;
    // The new address arrives in block, and the vector's fields are changed only after success.
    if (heap == nullptr || heap->Realloc(&block, vector->data, static_cast<tDWORD>(size)) < 0 || block == nullptr)
      return quindle::kErrOutOfMemory;
    std::memcpy(block, bytes->GetValue(), size);
    *vector = QlVectorData{block, static_cast<tDWORD>(size), static_cast<tDWORD>(size)};
    return kOk;
  }

  if (value->GetType() != QNPAR::Value::ARRAY_T) {
    RootTrace(g_QuindleRoot, 300, "CNV\tQNParams::DeserializeField. vector must have an ARRAY_T type");
    return quindle::kErrTypeMismatch;
  }
  const auto* const array = static_cast<QNPAR::ArrayValue*>(value.get());
  cVectorData view = VectorOf(context, field);
  const std::size_t count = array->GetSize();
  // The old elements are gone after this. An element that cannot be read keeps the zeroed or newly
  // constructed state it gets here.
  if (const tERROR resized = ResizeVector(view, count); resized < 0) return resized;
  const bool pointer = (field.flags & quindle::kFieldPointer) != 0;
  cSerDescField element = field;
  element.flags &= ~(quindle::kFieldVector | quindle::kFieldPointer);
  element.size = view.elementSize;
  for (std::size_t i = 0; i < count; ++i) {
    void* const slot = view.At(static_cast<tDWORD>(i));
    // A borrowed pointer: value holds the array, and with it the item, for the whole loop.
    QNPAR::Value* const item = array->GetAtNoAddRef(i);
    if (slot == nullptr || item == nullptr) continue;
    QNParams scratch = Scratch(context);
    // Placing the item under "value" mirrors WriteVector and lets the ordinary readers work on it
    // as if it were a named field.
    if (scratch.ReplaceValue(u"value", item) < 0) continue;
    if (field.type < quindle::kFirstClassTypeId) {
      // The result is not passed on, so one bad element does not cost the others.
      ReadPrimitive(scratch, element, "value", slot);
      continue;
    }
    cSerializable* const object = pointer ? *static_cast<cSerializable**>(slot) : static_cast<cSerializable*>(slot);
    if (object == nullptr) continue;
    QNParams holder = scratch.OpenFieldContainer("value", object, false, false, false);
    if (holder.params_ != nullptr) ReadWalk(holder, pointer ? object->GetSerId() : field.type);
  }
  return kOk;
}

tERROR QNParamsWalk::ReadChildProfiles(QNParams& context, const cSerDescField& field) {
  QNParams list = context.OpenFieldContainer(field.name, context.object_, false, false, false);
  if (list.params_ == nullptr) return kOk;
  cVectorData view = VectorOf(context, field);
  const bool pointer = (field.flags & quindle::kFieldPointer) != 0;

  // If children with keys are already held, only their names are looked for. Otherwise every name
  // in the container is taken and becomes a child.
  std::vector<std::u16string> names;
  if (pointer) {
    for (tDWORD i = 0; i < view.Count(); ++i) {
      auto* const held = *static_cast<cSerializable**>(view.At(i));
      if (held == nullptr) continue;
      if (const cWString* const key = FindKeyField(held, held->GetSerId())) names.push_back(key->ToStdString());
    }
  }
  const bool held = !names.empty();
  if (!held) {
    QNSTD::WstrArray all;
    list.params_->GetNames(all);
    for (std::size_t i = 0; i < all.count; ++i) names.emplace_back(all.items[i]);
    // The names have been copied into strings by now, so the array can be released.
    QNSTD_FreeArrayWSTR(all);
  }
  if (names.empty()) return kOk;
  // Sized only when empty. Children that are already there are filled in place and keep whatever
  // the container does not mention.
  if (view.Count() == 0) {
    if (const tERROR resized = ResizeVector(view, names.size()); resized < 0) return resized;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    void* const slot = view.At(static_cast<tDWORD>(i));
    if (slot == nullptr) break;
    const std::string name = QNSTD_W2AHelper(names[i].c_str());
    if (field.type < quindle::kFirstClassTypeId) {
      cSerDescField element = field;
      element.flags &= ~(quindle::kFieldVector | quindle::kFieldPointer);
      ReadPrimitive(list, element, name.c_str(), slot);
      continue;
    }
    cSerializable* const element = pointer ? *static_cast<cSerializable**>(slot) : static_cast<cSerializable*>(slot);
    if (element == nullptr) continue;
    QNParams sub = list.OpenFieldContainer(name.c_str(), element, false, false, false);
    // A child that the container does not have keeps its present state.
    if (sub.params_ == nullptr) continue;
    if (context.unsupported_ != nullptr) {
      if (cQWUnsupportedFields* const own = OwnUnsupported(element)) sub.unsupported_ = own;
    }
    const tDWORD serId = pointer ? element->GetSerId() : field.type;
    // A failed child does not stop the loop, so the remaining profiles are still read.
    ReadWalk(sub, serId);
    // The entry name has the last word on the key: set after the walk, it replaces a key text read
    // from the fields and names children that were just created. The UTF-16 name is used, not the
    // narrowed copy.
    if (cWString* const key = FindKeyField(element, serId)) key->Assign(names[i].c_str(), quindle::kCodePageUtf16);
  }
  return kOk;
}

// ---- The writer ----

ParamsWriter::ParamsWriter(QNPAR::Params* params, tDWORD options, bool mandatory) noexcept
    : context_(params, options) {
  // Passed as inherited state, because the writer has no object whose mask could be asked. With
  // kPolicy, each value is then flagged accordingly, also in containers opened from this one.
  context_.SetInheritedMandatory(mandatory);
}

tERROR ParamsWriter::WriteValue(const char* name, QNPAR::Value* value) {
  if (!IsValid()) return quindle::kErrInvalidArgument;
  return context_.PutFieldValue(name, value);
}

tERROR ParamsWriter::WriteString(const char* name, const char16_t* text) {
  Ref<QNPAR::StringValue> value;
  QNPAR::CreateValue(text != nullptr ? text : u"", value.put());
  return WriteValue(name, value.get());
}

tERROR ParamsWriter::WriteInt(const char* name, std::int32_t number) {
  Ref<QNPAR::IntValue> value;
  QNPAR::CreateValue(number, value.put());
  return WriteValue(name, value.get());
}

ParamsWriter ParamsWriter::OpenContainer(const char* name, bool create) {
  // Failure is shown by a default-constructed writer instead of an error code.
  if (!IsValid()) return ParamsWriter();
  // An existing container is opened whatever create says; the flag matters only when the name is
  // absent.
  QNParams sub = context_.OpenFieldContainer(name, nullptr, false, create, false);
  if (sub.GetParams() == nullptr) return ParamsWriter();
  return ParamsWriter(std::move(sub));
}

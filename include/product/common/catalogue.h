// The settings class catalogue: each settings class is one row (its name, serialization id, base
// and fields), from which these macros build the class with its slots, its generated members and
// its descriptor. See README.md ("Adding a settings class") for how a row is written.
//
// A row in a header:
//
//   #define cExample_FIELDS(F) F(Value, Enabled, tDWORD, 1) F(Text, Name, , u"default") F(Vector, Items, cWString, )
//   PRODUCT_SETTINGS_CLASS(cExample, 0x123400, product::catalogue::RowBase)
//     // hand-written members, if the class needs any
//   };
//
// and once in a source: PRODUCT_DESCRIBE_SETTINGS_CLASS(cExample, product_catalogue_NoPart).
#pragma once

#include <product/common/field_mask.h>
#include <product/common/date_time.h>
#include <product/common/ser_obj.h>
#include <product/common/serializable.h>
#include <product/common/vector.h>
#include <product/common/wstring.h>

#include <quindle/type_ids.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace product {

// One node of a list of descriptors that a module registers with its root.
struct CatalogueNode {
  const cSerDescriptor* descriptor;
  const CatalogueNode* next;
};

// Links the nodes in array order and answers the head (null for none).
const CatalogueNode* LinkNodes(CatalogueNode* nodes, std::size_t count) noexcept;
template <std::size_t N>
const CatalogueNode* LinkNodes(CatalogueNode (&nodes)[N]) noexcept {
  return LinkNodes(nodes, N);
}

// Registers each descriptor of the list in order; one the root knows already (0x800000D1) is no
// failure. The first other failure is answered and ends the walk.
tERROR RegisterDescriptors(IQuindleRoot& root, const CatalogueNode* head) noexcept;

namespace catalogue {

// The first base of every row: where the destruction of a settings object ends, it leaves a bare
// cSerializable (its table, the reference word kept), so a second destruction finds nothing.
struct RowBase : cSerializable {
  RowBase() noexcept = default;
  RowBase(const RowBase&) noexcept = default;
  RowBase& operator=(const RowBase&) noexcept = default;
  ~RowBase() {
    const tDWORD kept = references;
    cSerializable* const bare = ::new (static_cast<void*>(static_cast<cSerializable*>(this))) cSerializable();
    bare->references = kept;
  }

  tERROR CopyFields(const RowBase&) noexcept { return quindle::kOk; }
};

template <class T>
inline constexpr bool kIsRow = std::is_base_of_v<RowBase, T> && !std::is_same_v<T, RowBase>;

// The plain structure part of a row that has none.
struct NoPart {};

// A framework value whose destruction leaves it empty, so that destroying its owner twice gives
// nothing back twice.
template <class U>
struct Emptied : U {
  using U::U;
  using U::operator=;
  Emptied() = default;
  Emptied(const Emptied&) = default;
  Emptied& operator=(const Emptied&) = default;
  ~Emptied() { [[maybe_unused]] U taken(std::move(static_cast<U&>(*this))); }
};

// A class of the runtime that the plug-in knows by its id only: a pointer field holds it as a bare
// cSerializable, created through the root and copied by its own typed assignment.
template <tDWORD Id>
struct Opaque {
  static constexpr tDWORD kSerId = Id;
};

// What a pointer field's cell holds: the row itself, or a bare cSerializable for an opaque class.
template <class T>
struct HeldBy {
  using type = T;
};
template <tDWORD Id>
struct HeldBy<Opaque<Id>> {
  using type = cSerializable;
};
template <class T>
using CellOf = cSerObj<typename HeldBy<T>::type, kSerIdOf<T>>;

// An owning pointer field: copied, never shared. A cell of a class copies by its typed
// assignment (a default object created first when empty), a cell of any class through the root;
// an empty source empties the target.
template <class T>
class OwnedPointer : public CellOf<T> {
 public:
  OwnedPointer() noexcept = default;
  OwnedPointer(const OwnedPointer& other) noexcept : CellOf<T>() { CopyFrom(other); }
  OwnedPointer& operator=(const OwnedPointer& other) noexcept {
    CopyFrom(other);
    return *this;
  }
  ~OwnedPointer() = default;

  tERROR CopyFrom(const OwnedPointer& other) noexcept {
    if (this == &other) return quindle::kOk;
    cSerializable* const source = other.Get();
    if constexpr (kSerIdOf<T> == quindle::kAnyClass) {
      return this->AssignPtr(source, false);
    } else {
      return this->Assign(source, false);
    }
  }
};

template <class T>
struct IsOwnedPointer : std::false_type {};
template <class T>
struct IsOwnedPointer<OwnedPointer<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class E, class M>
struct IsVector<cVector<E, M>> : std::true_type {};
template <class T>
struct HeldSerId;
template <class T, tDWORD SerId>
struct HeldSerId<cSerObj<T, SerId>> : std::integral_constant<tDWORD, SerId> {};

}  // namespace catalogue

// Whether vectors relocate elements of T by moving their bytes (cSimpleMover) rather than by copy
// and destroy (cCtrFactory): plain values do; a row that is moved as bytes says so by
// specializing this right after its class.
template <class T>
inline constexpr bool kMovesAsBytes = std::is_trivially_copyable_v<T>;

namespace catalogue {

template <class E>
using MoverFor = std::conditional_t<kMovesAsBytes<E>, cSimpleMover<E>, cCtrFactory<E>>;

// How a row's vectors relocate its elements, for code that knows the element class by its id only
// (the run-time vector view): each row's entry is listed when its descriptor is first built.
using RelocateElements = void (*)(void* target, void* source, tDWORD count);
struct RelocationEntry {
  tDWORD serId;
  RelocateElements relocate;
  const RelocationEntry* next;
};
void ListRelocation(RelocationEntry& entry) noexcept;
// The relocation of the class's elements; null for a class without a row built in this module.
RelocateElements FindRelocation(tDWORD serId) noexcept;

// The row's vector policy over untyped storage.
template <class E>
void RelocateAs(void* target, void* source, tDWORD count) {
  MoverFor<E>::MoveElements(static_cast<E*>(target), static_cast<E*>(source), count);
}

// The vector a field starts with: empty, or holding one copy of the element given as its default
// (none when the heap refuses it).
template <class V>
V StartingVector() noexcept {
  return V();
}
template <class V, class E>
V StartingVector(const E& first) {
  V vector;
  vector.AddCopy(first);
  return vector;
}

// An embedded field whose default is the class's default object with a fill run over it; what the
// fill answers is not reported, as no part of a default constructor reports.
template <class C, class Fill>
C Filled(Fill&& fill) {
  C made;
  static_cast<void>(std::forward<Fill>(fill)(made));
  return made;
}

// The cWString of a text field with its default (nullptr: empty).
inline cWString Text(std::nullptr_t) noexcept { return cWString(); }
inline cWString Text(const char16_t* text) { return cWString(text); }

// One field copied; its failure answered, never thrown.
template <class T>
tERROR CopyField(T& target, const T& source) noexcept {
  if constexpr (kIsRow<T>) {
    return target.CopyFields(source);
  } else if constexpr (std::is_same_v<T, cWString>) {
    return &target == &source ? quindle::kOk : target.Assign(source);
  } else if constexpr (IsOwnedPointer<T>::value) {
    return target.CopyFrom(source);
  } else if constexpr (IsVector<T>::value) {
    return uvo::Guarded([&] { return target.Assign(source); });
  } else if constexpr (std::is_trivially_copyable_v<T>) {
    target = source;
    return quindle::kOk;
  } else {
    return uvo::Guarded([&] {
      target = source;
      return quindle::kOk;
    });
  }
}

// Keeps the first failure.
inline void KeepFirst(tERROR& first, tERROR result) noexcept {
  if (first >= 0 && result < 0) first = result;
}

// The typed assignment of a row: a source based on the row's own id is copied whole; else under
// the strict flag 0x800000C0; else the nearest ancestor the source is based on copies its part;
// none: 0x8000005D. Check-only answers what the copy would and copies nothing. The answer is the
// first failure of the field copy, which still runs to the last field.
template <class Self>
tERROR TypedAssign(Self& self, const cSerializable* source, bool strict, bool checkOnly) noexcept {
  if (source != nullptr && source->IsBasedOn(Self::kSerId)) {
    return checkOnly ? quindle::kOk : self.CopyFields(static_cast<const Self&>(*source));
  }
  if (strict) return quindle::kErrTypeMismatch;
  return self.Self::CatalogueBase::Assign(source, false, checkOnly);
}

// Descriptor records.
enum class FieldKind {
  Value,       // an integer: 8, 16, 32 or 64 bits
  DateTime,    // the framework date-time value (0x1E)
  Block,       // a fixed block of bytes, copied whole
  Mask,        // a 128-bit field set of a policy object, without a field index of its own
  Text,        // cWString
  Vector,      // cVector of values, texts, rows or cSerObj cells
  Class,       // an embedded row
  Pointer,     // an owning pointer to a row, or to any serializable
  WideString,  // the framework's UTF-16 string (0x40)
  ByteVector,  // the framework's byte vector (0x3B)
  Holder,      // the framework's described-object holder (0x3C)
};

inline constexpr tDWORD kBasePartFlags = quindle::kFieldBasePart | 0x40000;
inline constexpr tDWORD kDateTimeFlags = 0x20000000;
inline constexpr cSerDescField kEndRecord = {0, nullptr, quindle::kFieldsEnd, 0, 0, nullptr, nullptr, nullptr, 0};

template <std::size_t Size>
constexpr tDWORD IntegerTypeId() {
  static_assert(Size == 1 || Size == 2 || Size == 4 || Size == 8, "a value field is 8, 16, 32 or 64 bits");
  if constexpr (Size == 1) return quindle::kTypeUInt8;
  if constexpr (Size == 2) return quindle::kTypeUInt16;
  if constexpr (Size == 4) return quindle::kTypeUInt32;
  return quindle::kTypeUInt64;
}

// The type id and flags of a vector's element.
template <class E>
constexpr tDWORD ElementTypeId() {
  if constexpr (std::is_same_v<E, cWString>) {
    return quindle::kTypeWString;
  } else if constexpr (std::is_base_of_v<cSerializable, E>) {
    return E::kSerId;
  } else if constexpr (std::is_integral_v<E>) {
    return IntegerTypeId<sizeof(E)>();
  } else {
    return HeldSerId<E>::value;
  }
}
template <class E>
constexpr tDWORD ElementFlags() {
  if constexpr (std::is_same_v<E, cWString> || std::is_base_of_v<cSerializable, E> || std::is_integral_v<E>) {
    return quindle::kFieldVector;
  } else {
    return quindle::kFieldVector | quindle::kFieldPointer;
  }
}

template <class M>
struct ElementOf;
template <class E, class M>
struct ElementOf<cVector<E, M>> {
  using type = E;
};

template <FieldKind Kind, class M>
constexpr cSerDescField Record(const char* name, std::size_t offset) {
  tDWORD type = 0;
  tDWORD flags = 0;
  if constexpr (Kind == FieldKind::Value) {
    static_assert(std::is_integral_v<M>, "a value field holds an integer");
    type = IntegerTypeId<sizeof(M)>();
  } else if constexpr (Kind == FieldKind::DateTime) {
    type = quindle::kTypeDateTime;
    flags = kDateTimeFlags;
  } else if constexpr (Kind == FieldKind::Block) {
    type = quindle::kTypeBinary;
  } else if constexpr (Kind == FieldKind::Mask) {
    type = quindle::kTypeBinary;
    flags = quindle::kFieldNotCounted;
  } else if constexpr (Kind == FieldKind::Text) {
    type = quindle::kTypeWString;
  } else if constexpr (Kind == FieldKind::Vector) {
    type = ElementTypeId<typename ElementOf<M>::type>();
    flags = ElementFlags<typename ElementOf<M>::type>();
  } else if constexpr (Kind == FieldKind::Class) {
    static_assert(std::is_base_of_v<cSerializable, M>, "an embedded field holds a described class");
    type = M::kSerId;
  } else if constexpr (Kind == FieldKind::Pointer) {
    type = M::kHeldSerId;
    flags = quindle::kFieldPointer;
  } else if constexpr (Kind == FieldKind::WideString) {
    type = quindle::kTypeWideString;
  } else if constexpr (Kind == FieldKind::ByteVector) {
    type = quindle::kTypeByteVector;
  } else {
    type = quindle::kTypeObjectHolder;
  }
  return {type, name, flags, static_cast<tDWORD>(offset), static_cast<tDWORD>(sizeof(M)), nullptr, nullptr, nullptr, 0};
}

// The plain structure part of a row copied whole (nothing for a row without one).
template <class Part, class Self>
void CopyPart(Self& target, const Self& source) noexcept {
  if constexpr (!std::is_same_v<Part, NoPart>) static_cast<Part&>(target) = static_cast<const Part&>(source);
}

// The records of a row: its base part (when the base is a row), its plain structure part, its own
// fields, the end record. Both given tables end with the end record.
template <class Self, std::size_t P, std::size_t N>
constexpr auto JoinRecords(const cSerDescField (&part)[P], const cSerDescField (&own)[N]) {
  using Base = typename Self::CatalogueBase;
  constexpr std::size_t kBase = kIsRow<Base> ? 1 : 0;
  std::array<cSerDescField, kBase + (P - 1) + N> records{};
  std::size_t at = 0;
  if constexpr (kIsRow<Base>) {
    records[at++] = {Base::kSerId, nullptr, kBasePartFlags, 0, static_cast<tDWORD>(sizeof(Base)),
                     nullptr, nullptr, nullptr, 0};
  }
  for (std::size_t i = 0; i + 1 < P; ++i) records[at++] = part[i];
  for (std::size_t i = 0; i < N; ++i) records[at++] = own[i];
  return records;
}

// A field whose descriptor record is named apart from its member (the name the stored forms use;
// null for a field whose entries go beside its owner's), with flags added to its record.
struct RecordNaming {
  const char* member;
  const char* name;
  tDWORD flags;
};
// The fields of a row named apart (none by default); a row that has some specializes this right
// after its class with `static constexpr std::array<RecordNaming, N> kNames`.
template <class Self>
struct RecordNames {
  static constexpr std::array<RecordNaming, 0> kNames{};
};

constexpr bool SameName(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// The records with the row's own names applied.
template <class Self, std::size_t N>
constexpr std::array<cSerDescField, N> Named(std::array<cSerDescField, N> records) {
  for (cSerDescField& record : records) {
    if ((record.flags & quindle::kFieldBasePart) != 0 || record.flags == quindle::kFieldsEnd) continue;
    for (const RecordNaming& naming : RecordNames<Self>::kNames) {
      if (!SameName(record.name, naming.member)) continue;
      record.name = naming.name;
      record.flags |= naming.flags;
      break;
    }
  }
  return records;
}

}  // namespace catalogue
}  // namespace product

// The plain structure part of rows that have none.
#define product_catalogue_NoPart_FIELDS(F)

// Members by kind: F(Kind, name, type or size, default).
#define PRODUCT_CATALOGUE_MEMBER(Kind, name, Type, Default) PRODUCT_CATALOGUE_MEMBER_##Kind(name, Type, Default)
#define PRODUCT_CATALOGUE_MEMBER_Value(name, Type, Default) Type name = Default;
#define PRODUCT_CATALOGUE_MEMBER_DateTime(name, Type, Default) tDATETIME name = Default;
#define PRODUCT_CATALOGUE_MEMBER_Block(name, Size, Default) std::array<std::uint8_t, Size> name{Default};
#define PRODUCT_CATALOGUE_MEMBER_Mask(name, Type, Default) cFieldMask name{};
#define PRODUCT_CATALOGUE_MEMBER_Text(name, Type, Default) cWString name = ::product::catalogue::Text(Default);
#define PRODUCT_CATALOGUE_MEMBER_Vector(name, Element, Default)       \
  cVector<Element, ::product::catalogue::MoverFor<Element>> name =   \
      ::product::catalogue::StartingVector<cVector<Element, ::product::catalogue::MoverFor<Element>>>(Default);
#define PRODUCT_CATALOGUE_MEMBER_Class(name, Class, Default) PRODUCT_CATALOGUE_EMBEDDED_(name, Class, Default)
#define PRODUCT_CATALOGUE_EMBEDDED_(name, Class, ...) \
  Class name __VA_OPT__(= ::product::catalogue::Filled<Class>(__VA_ARGS__));
#define PRODUCT_CATALOGUE_MEMBER_Pointer(name, Class, Default) ::product::catalogue::OwnedPointer<Class> name;
#define PRODUCT_CATALOGUE_MEMBER_WideString(name, Type, Default) \
  ::product::catalogue::Emptied<uvo::types::u16string_t> name;
#define PRODUCT_CATALOGUE_MEMBER_ByteVector(name, Type, Default) \
  ::product::catalogue::Emptied<uvo::types::byte_vector_t> name;
#define PRODUCT_CATALOGUE_MEMBER_Holder(name, Type, Default) uvo::detail::DescribedObjectPtr name;

#define PRODUCT_CATALOGUE_COPY(Kind, name, Type, Default) \
  ::product::catalogue::KeepFirst(first, ::product::catalogue::CopyField(name, source.name));

#define PRODUCT_CATALOGUE_RECORD(Kind, name, Type, Default) \
  ::product::catalogue::Record<::product::catalogue::FieldKind::Kind, decltype(Self::name)>(#name, offsetof(Self, name)),

// The copy constructor of a row: member by member; a member whose copy throws undoes the members
// built before it, and the object is left a bare cSerializable.
#define PRODUCT_CATALOGUE_MEMBERWISE_COPY_(Name, Base) Name(const Name&) = default;
// The checked form: the field copy over default members, and a copy the heap refused in any field
// throws std::bad_alloc, leaving no member built (a row whose vectors relocate it by copying must
// not take it).
#define PRODUCT_CATALOGUE_CHECKED_COPY_(Name, Base)                   \
  Name(const Name& source) : Base(static_cast<const Base&>(source)) { \
    tERROR first = quindle::kOk;                                      \
    Name##_FIELDS(PRODUCT_CATALOGUE_COPY)                             \
    if (first < 0) throw std::bad_alloc();                            \
  }

// The generated members of a row; the class stays open for its hand-written members.
#define PRODUCT_CATALOGUE_BODY_(Name, SerId, Base, Part) \
  PRODUCT_CATALOGUE_BODY_COPY_(Name, SerId, Base, Part, PRODUCT_CATALOGUE_MEMBERWISE_COPY_)
#define PRODUCT_CATALOGUE_BODY_COPY_(Name, SerId, Base, Part, COPY)                                            \
 public:                                                                                                       \
  using CatalogueBase = Base;                                                                                  \
  using CataloguePart = Part;                                                                                  \
  static constexpr tDWORD kSerId = SerId;                                                                      \
                                                                                                               \
  Name##_FIELDS(PRODUCT_CATALOGUE_MEMBER)                                                                      \
                                                                                                               \
  Name() = default;                                                                                            \
  COPY(Name, Base)                                                                                             \
  /* The field copy: identity (table, reference word) untouched; failures are not reported. */                 \
  Name& operator=(const Name& source) noexcept {                                                               \
    CopyFields(source);                                                                                        \
    return *this;                                                                                              \
  }                                                                                                            \
  /* A class with a pre-destroy operation of its own runs it first. */                                         \
  ~Name() {                                                                                                    \
    if constexpr (std::is_same_v<decltype(&Name::PreDestroy), void (Name::*)()>) this->Name::PreDestroy();     \
  }                                                                                                            \
                                                                                                               \
  /* The field copy in field order (base part, plain part, own fields): its first failure. */                  \
  tERROR CopyFields(const Name& source) noexcept {                                                             \
    tERROR first = Base::CopyFields(source);                                                                   \
    ::product::catalogue::CopyPart<Part>(*this, source);                                                       \
    Name##_FIELDS(PRODUCT_CATALOGUE_COPY) return first;                                                        \
  }                                                                                                            \
  /* The destroy form: the destructor; the memory stays the owner's. */                                        \
  cSerializable* Destroy(tDWORD /*flags*/ = 0) noexcept {                                                      \
    void* const place = this;                                                                                  \
    this->Name::~Name();                                                                                           \
    return std::launder(static_cast<cSerializable*>(place));                                                   \
  }                                                                                                            \
                                                                                                               \
  tDWORD GetSerId() const override { return kSerId; }                                                          \
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || Base::IsBasedOn(serId); }            \
  tERROR Assign(const cSerializable* source, bool strict, bool checkOnly) override {                           \
    return ::product::catalogue::TypedAssign(*this, source, strict, checkOnly);                                \
  }                                                                                                            \
  tERROR CopyTo(cSerializable* destination, bool strict) const override {                                      \
    return destination != nullptr ? destination->Assign(this, strict, false) : quindle::kErrInvalidArgument;   \
  }                                                                                                            \
  tDWORD GetSize() const override { return sizeof(Name); }                                                     \
                                                                                                               \
  /* The descriptor the root gets for the class. */                                                            \
  static const cSerDescriptor& Descriptor() noexcept;

// Opens the class of a row whose fields are Name##_FIELDS; Base is another row or
// product::catalogue::RowBase. Hand-written members follow; "};" closes the class.
#define PRODUCT_SETTINGS_CLASS(Name, SerId, Base) \
  struct Name : Base {                            \
    PRODUCT_CATALOGUE_BODY_(Name, SerId, Base, ::product::catalogue::NoPart)

// The same with the checked copy constructor (no plain structure part): a copy whose field the heap
// refused throws instead of holding less than its source.
#define PRODUCT_SETTINGS_CLASS_CHECKED_COPY(Name, SerId, Base) \
  struct Name : Base {                                         \
    PRODUCT_CATALOGUE_BODY_COPY_(Name, SerId, Base, ::product::catalogue::NoPart, PRODUCT_CATALOGUE_CHECKED_COPY_)

// The same for a row that also derives from a plain structure part (declared with
// PRODUCT_SETTINGS_PART), whose fields follow the base's.
#define PRODUCT_SETTINGS_CLASS_WITH_PART(Name, SerId, Base, Part) \
  struct Name : Base, Part {                                      \
    PRODUCT_CATALOGUE_BODY_(Name, SerId, Base, Part)

// A plain structure part: its fields (values, date-times, blocks) with their defaults, no table.
#define PRODUCT_SETTINGS_PART(Name) \
  struct Name {                     \
    Name##_FIELDS(PRODUCT_CATALOGUE_MEMBER)

// The descriptor of a row, once in a source; Part is the row's plain structure part or
// product_catalogue_NoPart.
#define PRODUCT_DESCRIBE_SETTINGS_CLASS(Name, Part)                                                         \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                   \
  const cSerDescriptor& Name::Descriptor() noexcept {                                                       \
    using Self = Name;                                                                                      \
    static constexpr cSerDescField kPart[] = {Part##_FIELDS(PRODUCT_CATALOGUE_RECORD)::product::catalogue:: \
                                                  kEndRecord};                                              \
    static constexpr cSerDescField kOwn[] = {Name##_FIELDS(PRODUCT_CATALOGUE_RECORD)::product::catalogue::  \
                                                 kEndRecord};                                               \
    static constexpr auto kRecords =                                                                      \
        ::product::catalogue::Named<Self>(::product::catalogue::JoinRecords<Self>(kPart, kOwn));             \
    static const cSerDescriptor descriptor{Self::kSerId, #Name, static_cast<tDWORD>(sizeof(Self)),           \
                                           kRecords.data(), QuindleSerObjDescriptorImpl<Self>::Instance()}; \
    static ::product::catalogue::RelocationEntry relocation{                                                \
        Self::kSerId, &::product::catalogue::RelocateAs<Self>, nullptr};                                    \
    [[maybe_unused]] static const bool listed = (::product::catalogue::ListRelocation(relocation), true);   \
    return descriptor;                                                                                      \
  }                                                                                                         \
  _Pragma("GCC diagnostic pop")

// A list node of a described row, for a module's descriptor list.
#define PRODUCT_CATALOGUE_NODE(Name, Part) ::product::CatalogueNode{&Name::Descriptor(), nullptr},

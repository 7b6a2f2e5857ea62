#pragma once
// The typed value that crosses the storage interface: a kind (see
// value_kind in storage.h) and a payload whose form the kind decides.
//
// Ownership: kinds String, WideString, ByteVector and DescribedObject own
// their memory (through the allocator they hold), Object owns one reference;
// every other kind, and every reference kind, owns nothing.
//
// Setters release the old value first unless the new kind equals the old one
// (then the value is assigned in place). A construction that throws
// (std::bad_alloc) leaves the variant empty; an in-place assignment that
// throws leaves the old value. Only standard exceptions are thrown; storages
// convert them at their interface boundary.
//
//   uvo::types::variant_t value;
//   value.SetString("text");                 // kind 14
//   std::uint32_t field = 0;
//   value.SetReference(&field);              // kind 0x4009, writes go to `field`
//   node->GetValue("count", &value, nullptr);

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

namespace uvo::types {

// Bytes a variant refers to without owning them.
struct byte_range_t {
  std::uint8_t* begin;
  std::uint8_t* end;

  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(end - begin); }
};

// The kind of the payload type T.
template <class T>
struct value_kind_of;
template <>
struct value_kind_of<bool> : std::integral_constant<value_kind_t, value_kind::Bool> {};
template <>
struct value_kind_of<std::int8_t> : std::integral_constant<value_kind_t, value_kind::Int8> {};
template <>
struct value_kind_of<std::int16_t> : std::integral_constant<value_kind_t, value_kind::Int16> {};
template <>
struct value_kind_of<std::int32_t> : std::integral_constant<value_kind_t, value_kind::Int32> {};
template <>
struct value_kind_of<std::int64_t> : std::integral_constant<value_kind_t, value_kind::Int64> {};
template <>
struct value_kind_of<std::uint8_t> : std::integral_constant<value_kind_t, value_kind::UInt8> {};
template <>
struct value_kind_of<std::uint16_t> : std::integral_constant<value_kind_t, value_kind::UInt16> {};
template <>
struct value_kind_of<std::uint32_t> : std::integral_constant<value_kind_t, value_kind::UInt32> {};
template <>
struct value_kind_of<std::uint64_t> : std::integral_constant<value_kind_t, value_kind::UInt64> {};
template <>
struct value_kind_of<double> : std::integral_constant<value_kind_t, value_kind::Double> {};
template <>
struct value_kind_of<datetime::TimeStamp> : std::integral_constant<value_kind_t, value_kind::DateTime> {};
template <>
struct value_kind_of<IObject*> : std::integral_constant<value_kind_t, value_kind::Object> {};
template <>
struct value_kind_of<string_t> : std::integral_constant<value_kind_t, value_kind::String> {};
template <>
struct value_kind_of<u16string_t> : std::integral_constant<value_kind_t, value_kind::WideString> {};
template <>
struct value_kind_of<byte_range_t> : std::integral_constant<value_kind_t, value_kind::ByteRange> {};
template <>
struct value_kind_of<uvo::detail::DescribedObjectPtr>
    : std::integral_constant<value_kind_t, value_kind::DescribedObject> {};
template <>
struct value_kind_of<byte_vector_t> : std::integral_constant<value_kind_t, value_kind::ByteVector> {};

template <class T>
inline constexpr value_kind_t value_kind_of_v = value_kind_of<T>::value;

class variant_t {
 public:
  // Sets the variant to Empty when it ends undismissed: wraps the building of
  // a payload so that an exception never leaves a half-built value.
  class EmptyOnFailGuard {
   public:
    explicit EmptyOnFailGuard(variant_t& value) noexcept : value_(value) {}
    EmptyOnFailGuard(const EmptyOnFailGuard&) = delete;
    EmptyOnFailGuard& operator=(const EmptyOnFailGuard&) = delete;
    ~EmptyOnFailGuard() {
      if (!dismissed_) value_.SetEmptyRaw();
    }
    void Dismiss() noexcept { dismissed_ = true; }

   private:
    variant_t& value_;
    bool dismissed_ = false;
  };

  variant_t() noexcept { SetEmptyRaw(); }
  // Copies the value (strings, vectors and described objects deeply, with the
  // source's allocator; objects with a new reference; reference kinds copy the pointer).
  variant_t(const variant_t& other);
  // Takes the payload over; `other` becomes empty.
  variant_t(variant_t&& other) noexcept;
  variant_t& operator=(const variant_t& other);
  variant_t& operator=(variant_t&& other) noexcept;
  ~variant_t() { Release(); }

  void swap(variant_t& other) noexcept;

  value_kind_t GetKind() const noexcept { return kind_; }
  // The kind without the reference flag.
  value_kind_t GetBaseKind() const noexcept { return value_kind::Base(kind_); }
  bool IsEmpty() const noexcept { return kind_ == value_kind::Empty; }
  bool IsReference() const noexcept { return value_kind::IsReference(kind_); }

  // Releases what the value owns and makes it Empty.
  void Clear() noexcept {
    Release();
    SetEmptyRaw();
  }

  // The zero value of a kind (Empty and Null as they are, numbers 0, empty
  // strings, vector and described object). Object, ByteRange, reference and
  // unknown kinds give eNotSupported and leave the variant Empty.
  result_t MakeDefault(value_kind_t kind) noexcept;

  // Copies the value of `kind` found at `address`; for a reference kind the
  // address itself is kept. For DescribedObject the address holds an (object,
  // descriptor) pair whose object is cloned with `allocator` (needed then).
  // eNotSupported for an unknown kind, eInvalidArgument for a null address or
  // a missing allocator; throws std::bad_alloc.
  result_t SetFromMemory(value_kind_t kind, const void* address, IAllocator* allocator = nullptr);

  // Typed setters.
  void SetNull() noexcept;
  void SetBool(bool value) noexcept { SetTrivial(value); }
  void SetInt8(std::int8_t value) noexcept { SetTrivial(value); }
  void SetInt16(std::int16_t value) noexcept { SetTrivial(value); }
  void SetInt32(std::int32_t value) noexcept { SetTrivial(value); }
  void SetInt64(std::int64_t value) noexcept { SetTrivial(value); }
  void SetUInt8(std::uint8_t value) noexcept { SetTrivial(value); }
  void SetUInt16(std::uint16_t value) noexcept { SetTrivial(value); }
  void SetUInt32(std::uint32_t value) noexcept { SetTrivial(value); }
  void SetUInt64(std::uint64_t value) noexcept { SetTrivial(value); }
  void SetDouble(double value) noexcept { SetTrivial(value); }
  void SetDateTime(const datetime::TimeStamp& value) noexcept;
  // Takes a new reference; null is held as a null object.
  void SetObject(IObject* object) noexcept;
  void SetString(std::string_view text, const abi_v1_allocator& allocator = {});
  // A null text sets the empty string.
  void SetString(const char* text, const abi_v1_allocator& allocator = {}) {
    SetString(text != nullptr ? std::string_view(text) : std::string_view(), allocator);
  }
  void SetString(const string_t& text);
  void SetString(string_t&& text) noexcept;
  void SetWideString(std::u16string_view text, const abi_v1_allocator& allocator = {});
  void SetWideString(const char16_t* text, const abi_v1_allocator& allocator = {}) {
    SetWideString(text != nullptr ? std::u16string_view(text) : std::u16string_view(), allocator);
  }
  void SetWideString(const u16string_t& text);
  void SetWideString(u16string_t&& text) noexcept;
  void SetByteRange(std::uint8_t* begin, std::uint8_t* end) noexcept;
  void SetByteVector(const std::uint8_t* first, const std::uint8_t* last, const abi_v1_allocator& allocator = {});
  void SetByteVector(const byte_vector_t& bytes);
  void SetByteVector(byte_vector_t&& bytes) noexcept;
  // A copy of `source` made through the descriptor's helper with memory from
  // `allocator`; a null source gives an empty described object.
  void SetDescribedObject(const void* source, const SerObjDescriptor* descriptor, IAllocator* allocator);
  // Takes ownership of an object built with `allocator` (a new allocator reference is taken).
  void AdoptDescribedObject(void* object, const SerObjDescriptor* descriptor, IAllocator* allocator) noexcept;

  // Reference kinds: the variant points to a value that lives elsewhere.
  // A const target is only read by SetValue; nothing may be read into it.
  template <class T>
  void SetReference(T* target) noexcept {
    SetReferenceRaw(value_kind::Reference(value_kind_of_v<std::remove_cv_t<T>>),
                    const_cast<std::remove_cv_t<T>*>(target));
  }
  void SetByteRangeReference(byte_range_t* range) noexcept { SetReference(range); }

  // The payload as T (held, or through a reference of T's kind); null for
  // any other kind.
  template <class T>
  T* Get() noexcept {
    if (GetBaseKind() != value_kind_of_v<T>) return nullptr;
    return IsReference() ? static_cast<T*>(Payload<void*>()) : &Payload<T>();
  }
  template <class T>
  const T* Get() const noexcept {
    return const_cast<variant_t*>(this)->Get<T>();
  }

  // Numbers of any numeric kind (Bool to DateTime, also through a
  // reference): integers are cut to T's width, a double becomes an integer
  // only when it fits, bool is true for non-zero. False for other kinds.
  template <class T>
  bool GetNumber(T& out) const noexcept;

  // Typed getters: a numeric kind converted as GetNumber does, 0 otherwise.
  bool GetBool() const noexcept { return NumberOrZero<bool>(); }
  std::int8_t GetInt8() const noexcept { return NumberOrZero<std::int8_t>(); }
  std::int16_t GetInt16() const noexcept { return NumberOrZero<std::int16_t>(); }
  std::int32_t GetInt32() const noexcept { return NumberOrZero<std::int32_t>(); }
  std::int64_t GetInt64() const noexcept { return NumberOrZero<std::int64_t>(); }
  std::uint8_t GetUInt8() const noexcept { return NumberOrZero<std::uint8_t>(); }
  std::uint16_t GetUInt16() const noexcept { return NumberOrZero<std::uint16_t>(); }
  std::uint32_t GetUInt32() const noexcept { return NumberOrZero<std::uint32_t>(); }
  std::uint64_t GetUInt64() const noexcept { return NumberOrZero<std::uint64_t>(); }
  double GetDouble() const noexcept { return NumberOrZero<double>(); }
  // Typed getters of the other kinds: null unless the kind matches.
  const datetime::TimeStamp* GetDateTime() const noexcept { return Get<datetime::TimeStamp>(); }
  IObject* GetObject() const noexcept;
  const string_t* GetString() const noexcept { return Get<string_t>(); }
  string_t* GetString() noexcept { return Get<string_t>(); }
  const u16string_t* GetWideString() const noexcept { return Get<u16string_t>(); }
  u16string_t* GetWideString() noexcept { return Get<u16string_t>(); }
  const byte_range_t* GetByteRange() const noexcept { return Get<byte_range_t>(); }
  byte_range_t* GetByteRange() noexcept { return Get<byte_range_t>(); }
  const byte_vector_t* GetByteVector() const noexcept { return Get<byte_vector_t>(); }
  byte_vector_t* GetByteVector() noexcept { return Get<byte_vector_t>(); }
  const uvo::detail::DescribedObjectPtr* GetDescribedObject() const noexcept {
    return Get<uvo::detail::DescribedObjectPtr>();
  }
  uvo::detail::DescribedObjectPtr* GetDescribedObject() noexcept { return Get<uvo::detail::DescribedObjectPtr>(); }
  // Where a reference kind points; null for held values.
  void* GetReferenceTarget() const noexcept;

  // Writes the value of `source` (held or behind its reference) into this
  // variant's value: through the reference when this is a reference kind,
  // else into its own payload; the kind stays. Numeric kinds convert as
  // GetNumber does (a double that does not fit an integer gives
  // eNumericalOverflow); byte ranges and byte vectors take each other's bytes
  // (a range keeps its begin, ends behind the bytes and gives eOutOfSpace when
  // they do not fit); other kinds must match (eInvalidType). An Empty (or bare
  // reference-flag) target becomes a copy of the source's value. Throws std::bad_alloc.
  result_t AssignValue(const variant_t& source);
  // The same, taking owned payloads over from `source` where the kinds match.
  result_t AssignValue(variant_t&& source);

  friend void swap(variant_t& a, variant_t& b) noexcept { a.swap(b); }

 private:
  // Room for the largest payload (a string with its inline buffer).
  static constexpr std::size_t kPayloadSize = sizeof(u16string_t) > sizeof(string_t) ? sizeof(u16string_t)
                                                                                     : sizeof(string_t);

  // Releases what the kind owns; the kind is left for the caller to overwrite.
  void Release() noexcept;
  void SetEmptyRaw() noexcept {
    kind_ = value_kind::Empty;
    payload_[0] = 0;
  }
  template <class T>
  T& Payload() noexcept {
    return *std::launder(reinterpret_cast<T*>(payload_));
  }
  template <class T>
  const T& Payload() const noexcept {
    return *std::launder(reinterpret_cast<const T*>(payload_));
  }
  // The value's memory: the payload, or where a reference points.
  void* Target() noexcept { return IsReference() ? Payload<void*>() : static_cast<void*>(payload_); }
  const void* Target() const noexcept { return const_cast<variant_t*>(this)->Target(); }
  // Releases the old value and builds a T from args; Empty when building throws.
  template <class T, class... Args>
  void Emplace(Args&&... args);
  // A text in the given allocator; a held text of that allocator is reused.
  template <class Text>
  void SetText(typename Text::view_type text, const abi_v1_allocator& allocator);
  // Copies or moves an owning payload (text, byte vector) in, assigning over one of the same kind.
  template <class Source>
  void SetOwned(Source&& source);
  template <class T>
  void SetTrivial(T value) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    Release();
    kind_ = value_kind_of_v<T>;
    ::new (static_cast<void*>(payload_)) T(value);
  }
  void SetReferenceRaw(value_kind_t kind, void* target) noexcept;
  // Builds a copy of other's payload; this variant holds nothing on entry.
  void ConstructCopy(const variant_t& other);
  // Takes other's payload over and leaves it Empty; this variant holds nothing on entry.
  void ConstructMove(variant_t& other) noexcept;
  // Copies the value of `source` whose base kind equals this one into Target().
  result_t AssignSameKind(const variant_t& source);
  // Writes a numeric source into Target() in this variant's numeric kind.
  result_t AssignNumber(const variant_t& source) noexcept;
  template <class T>
  T NumberOrZero() const noexcept {
    T value{};
    return GetNumber(value) ? value : T{};
  }

  value_kind_t kind_;
  alignas(alignof(string_t)) unsigned char payload_[kPayloadSize];
};

namespace variant_detail {

// Calls f(std::type_identity<T>{}) with the payload type of a numeric kind;
// false for other kinds.
template <class F>
bool VisitNumericKind(value_kind_t base, F&& f) {
  switch (base) {
    case value_kind::Bool:
      f(std::type_identity<bool>{});
      return true;
    case value_kind::Int8:
      f(std::type_identity<std::int8_t>{});
      return true;
    case value_kind::Int16:
      f(std::type_identity<std::int16_t>{});
      return true;
    case value_kind::Int32:
      f(std::type_identity<std::int32_t>{});
      return true;
    case value_kind::Int64:
      f(std::type_identity<std::int64_t>{});
      return true;
    case value_kind::UInt8:
      f(std::type_identity<std::uint8_t>{});
      return true;
    case value_kind::UInt16:
      f(std::type_identity<std::uint16_t>{});
      return true;
    case value_kind::UInt32:
      f(std::type_identity<std::uint32_t>{});
      return true;
    case value_kind::UInt64:
      f(std::type_identity<std::uint64_t>{});
      return true;
    case value_kind::Double:
      f(std::type_identity<double>{});
      return true;
    case value_kind::DateTime:
      f(std::type_identity<datetime::TimeStamp>{});
      return true;
    default:
      return false;
  }
}

// Bytes of a payload that is copied as it is (numbers, byte ranges, object
// pointers, references); 0 for kinds without one or with an owned payload.
constexpr std::size_t PlainPayloadSize(value_kind_t kind) noexcept {
  if (value_kind::IsReference(kind)) return sizeof(void*);
  switch (kind) {
    case value_kind::Bool:
    case value_kind::Int8:
    case value_kind::UInt8:
      return 1;
    case value_kind::Int16:
    case value_kind::UInt16:
      return 2;
    case value_kind::Int32:
    case value_kind::UInt32:
      return 4;
    case value_kind::Int64:
    case value_kind::UInt64:
    case value_kind::Double:
      return 8;
    case value_kind::DateTime:
      return sizeof(datetime::TimeStamp);
    case value_kind::Object:
      return sizeof(IObject*);
    case value_kind::ByteRange:
      return sizeof(byte_range_t);
    default:
      return 0;
  }
}

template <class T>
T Load(const void* address) noexcept {
  T value;
  std::memcpy(static_cast<void*>(&value), address, sizeof(T));
  return value;
}

// A number read from any numeric kind, in the widest form of its class.
struct Number {
  enum class Form { Signed, Unsigned, Floating };
  Form form = Form::Unsigned;
  std::uint64_t bits = 0;  // Signed: two's complement of the value
  double floating = 0.0;
};

template <class T>
Number MakeNumber(const T& value) noexcept {
  Number number;
  if constexpr (std::is_same_v<T, datetime::TimeStamp>) {
    number.bits = value.Value();
  } else if constexpr (std::is_floating_point_v<T>) {
    number.form = Number::Form::Floating;
    number.floating = value;
  } else if constexpr (std::is_signed_v<T>) {
    number.form = Number::Form::Signed;
    number.bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
  } else {
    number.bits = static_cast<std::uint64_t>(value);
  }
  return number;
}

inline bool ReadNumber(value_kind_t base, const void* address, Number& number) noexcept {
  return VisitNumericKind(base, [&](auto tag) {
    using T = typename decltype(tag)::type;
    number = MakeNumber(Load<T>(address));
  });
}

// Integers are cut to T's width; a double must fit T after truncation.
template <class T>
bool ConvertNumber(const Number& number, T& out) noexcept {
  using Form = Number::Form;
  if constexpr (std::is_same_v<T, bool>) {
    out = number.form == Form::Floating ? number.floating != 0.0 : number.bits != 0;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (number.form == Form::Floating) {
      out = static_cast<T>(number.floating);
    } else if (number.form == Form::Signed) {
      out = static_cast<T>(static_cast<std::int64_t>(number.bits));
    } else {
      out = static_cast<T>(number.bits);
    }
  } else if constexpr (std::is_same_v<T, datetime::TimeStamp>) {
    std::uint64_t ticks = 0;
    if (!ConvertNumber(number, ticks)) return false;
    out = datetime::TimeStamp(ticks);
  } else {
    static_assert(std::is_integral_v<T>);
    if (number.form != Form::Floating) {
      out = static_cast<T>(number.bits);
      return true;
    }
    // Bounds are powers of two, exact in a double; NaN fails both tests.
    constexpr int kDigits = std::numeric_limits<T>::digits;
    const double high = std::ldexp(1.0, kDigits);
    const double low = std::is_signed_v<T> ? -high : 0.0;
    const double truncated = std::trunc(number.floating);
    if (!(truncated >= low && truncated < high)) return false;
    out = static_cast<T>(truncated);
  }
  return true;
}

}  // namespace variant_detail

inline variant_t::variant_t(const variant_t& other) {
  SetEmptyRaw();
  ConstructCopy(other);
}

inline variant_t::variant_t(variant_t&& other) noexcept {
  ConstructMove(other);
}

inline variant_t& variant_t::operator=(const variant_t& other) {
  if (this != &other) {
    variant_t copy(other);
    swap(copy);
  }
  return *this;
}

inline variant_t& variant_t::operator=(variant_t&& other) noexcept {
  if (this != &other) {
    Release();
    ConstructMove(other);
  }
  return *this;
}

inline void variant_t::swap(variant_t& other) noexcept {
  if (this == &other) return;
  variant_t taken(std::move(other));
  other.ConstructMove(*this);
  ConstructMove(taken);
}

inline void variant_t::Release() noexcept {
  switch (kind_) {
    case value_kind::Object:
      if (IObject* object = Payload<IObject*>()) object->Release();
      break;
    case value_kind::String:
      std::destroy_at(&Payload<string_t>());
      break;
    case value_kind::WideString:
      std::destroy_at(&Payload<u16string_t>());
      break;
    case value_kind::ByteVector:
      std::destroy_at(&Payload<byte_vector_t>());
      break;
    case value_kind::DescribedObject:
      std::destroy_at(&Payload<uvo::detail::DescribedObjectPtr>());
      break;
    default:
      break;
  }
}

template <class T, class... Args>
void variant_t::Emplace(Args&&... args) {
  Release();
  EmptyOnFailGuard guard(*this);
  kind_ = value_kind_of_v<T>;
  ::new (static_cast<void*>(payload_)) T(std::forward<Args>(args)...);
  guard.Dismiss();
}

inline void variant_t::ConstructCopy(const variant_t& other) {
  EmptyOnFailGuard guard(*this);
  kind_ = other.kind_;
  switch (other.kind_) {
    case value_kind::Object: {
      IObject* object = other.Payload<IObject*>();
      if (object != nullptr) object->AddRef();
      ::new (static_cast<void*>(payload_)) IObject*(object);
      break;
    }
    case value_kind::String:
      ::new (static_cast<void*>(payload_)) string_t(other.Payload<string_t>());
      break;
    case value_kind::WideString:
      ::new (static_cast<void*>(payload_)) u16string_t(other.Payload<u16string_t>());
      break;
    case value_kind::ByteVector:
      ::new (static_cast<void*>(payload_)) byte_vector_t(other.Payload<byte_vector_t>());
      break;
    case value_kind::DescribedObject:
      ::new (static_cast<void*>(payload_))
          uvo::detail::DescribedObjectPtr(other.Payload<uvo::detail::DescribedObjectPtr>());
      break;
    default:
      std::memcpy(payload_, other.payload_, variant_detail::PlainPayloadSize(other.kind_));
      break;
  }
  guard.Dismiss();
}

inline void variant_t::ConstructMove(variant_t& other) noexcept {
  kind_ = other.kind_;
  switch (other.kind_) {
    case value_kind::String:
      ::new (static_cast<void*>(payload_)) string_t(std::move(other.Payload<string_t>()));
      other.Release();
      break;
    case value_kind::WideString:
      ::new (static_cast<void*>(payload_)) u16string_t(std::move(other.Payload<u16string_t>()));
      other.Release();
      break;
    case value_kind::ByteVector:
      ::new (static_cast<void*>(payload_)) byte_vector_t(std::move(other.Payload<byte_vector_t>()));
      other.Release();
      break;
    case value_kind::DescribedObject:
      ::new (static_cast<void*>(payload_))
          uvo::detail::DescribedObjectPtr(std::move(other.Payload<uvo::detail::DescribedObjectPtr>()));
      other.Release();
      break;
    default:  // plain payloads, the object reference included, change hands as they are
      std::memcpy(payload_, other.payload_, variant_detail::PlainPayloadSize(other.kind_));
      break;
  }
  other.SetEmptyRaw();
}

inline result_t variant_t::MakeDefault(value_kind_t kind) noexcept {
  switch (kind) {
    case value_kind::Empty:
      Clear();
      return sOk;
    case value_kind::Null:
      SetNull();
      return sOk;
    case value_kind::String:
      Emplace<string_t>();
      return sOk;
    case value_kind::WideString:
      Emplace<u16string_t>();
      return sOk;
    case value_kind::ByteVector:
      Emplace<byte_vector_t>();
      return sOk;
    case value_kind::DescribedObject:
      Emplace<uvo::detail::DescribedObjectPtr>();
      return sOk;
    default:
      break;
  }
  const bool numeric = variant_detail::VisitNumericKind(kind, [this](auto tag) {
    using T = typename decltype(tag)::type;
    SetTrivial(T{});
  });
  if (numeric) return sOk;
  Clear();
  return eNotSupported;
}

inline result_t variant_t::SetFromMemory(value_kind_t kind, const void* address, IAllocator* allocator) {
  if (!value_kind::IsValid(kind)) return eNotSupported;
  if (kind == value_kind::Empty) {
    Clear();
    return sOk;
  }
  if (kind == value_kind::Null) {
    SetNull();
    return sOk;
  }
  if (address == nullptr) return eInvalidArgument;
  if (value_kind::IsReference(kind)) {
    SetReferenceRaw(kind, const_cast<void*>(address));
    return sOk;
  }
  switch (kind) {
    case value_kind::Object:
      SetObject(variant_detail::Load<IObject*>(address));
      return sOk;
    case value_kind::String:
      SetString(*static_cast<const string_t*>(address));
      return sOk;
    case value_kind::WideString:
      SetWideString(*static_cast<const u16string_t*>(address));
      return sOk;
    case value_kind::ByteRange:
      SetTrivial(variant_detail::Load<byte_range_t>(address));
      return sOk;
    case value_kind::ByteVector:
      SetByteVector(*static_cast<const byte_vector_t*>(address));
      return sOk;
    case value_kind::DescribedObject: {
      // The (object, descriptor) pair that leads a described-object holder.
      const auto* pair = static_cast<void* const*>(address);
      const auto* descriptor = variant_detail::Load<const SerObjDescriptor*>(pair + 1);
      if (pair[0] != nullptr && descriptor == nullptr) return eInvalidArgument;
      SetDescribedObject(pair[0], descriptor, allocator);
      return sOk;
    }
    default:
      break;
  }
  variant_detail::VisitNumericKind(kind, [this, address](auto tag) {
    using T = typename decltype(tag)::type;
    SetTrivial(variant_detail::Load<T>(address));
  });
  return sOk;
}

inline void variant_t::SetNull() noexcept {
  Release();
  kind_ = value_kind::Null;
  payload_[0] = 0;
}

inline void variant_t::SetDateTime(const datetime::TimeStamp& value) noexcept {
  SetTrivial(value);
}

inline void variant_t::SetObject(IObject* object) noexcept {
  if (object != nullptr) object->AddRef();
  Release();
  kind_ = value_kind::Object;
  ::new (static_cast<void*>(payload_)) IObject*(object);
}

template <class Text>
void variant_t::SetText(typename Text::view_type text, const abi_v1_allocator& allocator) {
  if (kind_ != value_kind_of_v<Text>) return Emplace<Text>(text, allocator);
  Text& held = Payload<Text>();
  if (held.get_allocator() == allocator) {
    held.assign(text);
  } else {
    held = Text(text, allocator);
  }
}

template <class Source>
void variant_t::SetOwned(Source&& source) {
  using T = std::remove_cvref_t<Source>;
  if (kind_ != value_kind_of_v<T>) return Emplace<T>(std::forward<Source>(source));
  Payload<T>() = std::forward<Source>(source);
}

inline void variant_t::SetString(std::string_view text, const abi_v1_allocator& allocator) {
  SetText<string_t>(text, allocator);
}

inline void variant_t::SetString(const string_t& text) {
  SetOwned(text);
}

inline void variant_t::SetString(string_t&& text) noexcept {
  SetOwned(std::move(text));
}

inline void variant_t::SetWideString(std::u16string_view text, const abi_v1_allocator& allocator) {
  SetText<u16string_t>(text, allocator);
}

inline void variant_t::SetWideString(const u16string_t& text) {
  SetOwned(text);
}

inline void variant_t::SetWideString(u16string_t&& text) noexcept {
  SetOwned(std::move(text));
}

inline void variant_t::SetByteRange(std::uint8_t* begin, std::uint8_t* end) noexcept {
  SetTrivial(byte_range_t{begin, end});
}

inline void variant_t::SetByteVector(const std::uint8_t* first, const std::uint8_t* last,
                                     const abi_v1_allocator& allocator) {
  if (kind_ != value_kind::ByteVector) return Emplace<byte_vector_t>(first, last, allocator);
  byte_vector_t& held = Payload<byte_vector_t>();
  if (held.get_allocator() == allocator) {
    held.AssignRange(first, last);
  } else {
    held = byte_vector_t(first, last, allocator);
  }
}

inline void variant_t::SetByteVector(const byte_vector_t& bytes) {
  SetOwned(bytes);
}

inline void variant_t::SetByteVector(byte_vector_t&& bytes) noexcept {
  SetOwned(std::move(bytes));
}

inline void variant_t::SetDescribedObject(const void* source, const SerObjDescriptor* descriptor,
                                          IAllocator* allocator) {
  if (source == nullptr || allocator == nullptr) {
    return AdoptDescribedObject(const_cast<void*>(source), descriptor, allocator);
  }
  if (descriptor == nullptr) throw std::invalid_argument("uvo::types::variant_t::SetDescribedObject");
  if (kind_ != value_kind::DescribedObject) {
    Release();
    EmptyOnFailGuard guard(*this);
    kind_ = value_kind::DescribedObject;
    ::new (static_cast<void*>(payload_))
        uvo::detail::DescribedObjectPtr(uvo::detail::DescribedObjectPtr::Create(descriptor, allocator, source));
    guard.Dismiss();
    return;
  }
  Payload<uvo::detail::DescribedObjectPtr>() = uvo::detail::DescribedObjectPtr::Create(descriptor, allocator, source);
}

inline void variant_t::AdoptDescribedObject(void* object, const SerObjDescriptor* descriptor,
                                            IAllocator* allocator) noexcept {
  uvo::detail::DescribedObjectPtr held(object, descriptor, allocator);
  if (kind_ != value_kind::DescribedObject) return Emplace<uvo::detail::DescribedObjectPtr>(std::move(held));
  Payload<uvo::detail::DescribedObjectPtr>() = std::move(held);
}

inline void variant_t::SetReferenceRaw(value_kind_t kind, void* target) noexcept {
  Release();
  kind_ = kind;
  ::new (static_cast<void*>(payload_)) void*(target);
}

template <class T>
bool variant_t::GetNumber(T& out) const noexcept {
  static_assert(std::is_arithmetic_v<T>);
  variant_detail::Number number;
  return variant_detail::ReadNumber(GetBaseKind(), Target(), number) && variant_detail::ConvertNumber(number, out);
}

inline IObject* variant_t::GetObject() const noexcept {
  IObject* const* object = Get<IObject*>();
  return object != nullptr ? *object : nullptr;
}

inline void* variant_t::GetReferenceTarget() const noexcept {
  return IsReference() ? Payload<void*>() : nullptr;
}

inline result_t variant_t::AssignSameKind(const variant_t& source) {
  const value_kind_t base = GetBaseKind();
  if (Target() == source.Target() || base == value_kind::Null) return sOk;
  switch (base) {
    case value_kind::Object: {
      IObject*& target = *Get<IObject*>();
      IObject* object = source.GetObject();
      if (object != nullptr) object->AddRef();
      if (target != nullptr) target->Release();
      target = object;
      return sOk;
    }
    case value_kind::String:
      *Get<string_t>() = *source.Get<string_t>();
      return sOk;
    case value_kind::WideString:
      *Get<u16string_t>() = *source.Get<u16string_t>();
      return sOk;
    case value_kind::ByteVector:
      *Get<byte_vector_t>() = *source.Get<byte_vector_t>();
      return sOk;
    case value_kind::DescribedObject:
      *Get<uvo::detail::DescribedObjectPtr>() = *source.Get<uvo::detail::DescribedObjectPtr>();
      return sOk;
    case value_kind::ByteRange: {
      // The bytes go into the memory the target range covers, which then ends behind them.
      byte_range_t& target = *Get<byte_range_t>();
      const byte_range_t& bytes = *source.Get<byte_range_t>();
      const std::uint32_t size = bytes.size();
      if (size > target.size()) return eOutOfSpace;
      if (size != 0) std::memmove(target.begin, bytes.begin, size);
      target.end = target.begin + size;
      return sOk;
    }
    default:
      std::memcpy(Target(), source.Target(), variant_detail::PlainPayloadSize(base));
      return sOk;
  }
}

inline result_t variant_t::AssignNumber(const variant_t& source) noexcept {
  variant_detail::Number number;
  if (!variant_detail::ReadNumber(source.GetBaseKind(), source.Target(), number)) return eInvalidType;
  result_t result = eInvalidType;
  variant_detail::VisitNumericKind(GetBaseKind(), [this, &number, &result](auto tag) {
    using T = typename decltype(tag)::type;
    T value{};
    if (!variant_detail::ConvertNumber(number, value)) {
      result = eNumericalOverflow;
      return;
    }
    std::memcpy(Target(), static_cast<const void*>(&value), sizeof(T));
    result = sOk;
  });
  return result;
}

inline result_t variant_t::AssignValue(const variant_t& source) {
  if (this == &source) return sOk;
  if (kind_ == value_kind::Empty || kind_ == value_kind::ReferenceFlag) {
    if (!source.IsReference()) {
      *this = source;
      return sOk;
    }
    const uvo::detail::DescribedObjectPtr* described = source.GetDescribedObject();
    variant_t value;
    const result_t result = value.SetFromMemory(source.GetBaseKind(), source.Target(),
                                                described != nullptr ? described->allocator() : nullptr);
    if (result == sOk) swap(value);
    return result;
  }
  if (GetBaseKind() == source.GetBaseKind()) return AssignSameKind(source);
  if (value_kind::IsNumeric(kind_) && value_kind::IsNumeric(source.kind_)) return AssignNumber(source);
  if (GetBaseKind() == value_kind::ByteVector && source.GetBaseKind() == value_kind::ByteRange) {
    const byte_range_t& bytes = *source.Get<byte_range_t>();
    Get<byte_vector_t>()->AssignRange(bytes.begin, bytes.end);
    return sOk;
  }
  if (GetBaseKind() == value_kind::ByteRange && source.GetBaseKind() == value_kind::ByteVector) {
    const byte_vector_t& bytes = *source.Get<byte_vector_t>();
    variant_t range;
    range.SetByteRange(const_cast<std::uint8_t*>(bytes.data()), const_cast<std::uint8_t*>(bytes.data()) + bytes.size());
    return AssignSameKind(range);
  }
  return eInvalidType;
}

inline result_t variant_t::AssignValue(variant_t&& source) {
  if (this == &source || source.IsReference()) return AssignValue(static_cast<const variant_t&>(source));
  if (kind_ == value_kind::Empty || kind_ == value_kind::ReferenceFlag) {
    *this = std::move(source);
    return sOk;
  }
  if (GetBaseKind() != source.kind_) return AssignValue(static_cast<const variant_t&>(source));
  switch (source.kind_) {
    case value_kind::String:
      *Get<string_t>() = std::move(source.Payload<string_t>());
      return sOk;
    case value_kind::WideString:
      *Get<u16string_t>() = std::move(source.Payload<u16string_t>());
      return sOk;
    case value_kind::ByteVector:
      *Get<byte_vector_t>() = std::move(source.Payload<byte_vector_t>());
      return sOk;
    case value_kind::DescribedObject:
      *Get<uvo::detail::DescribedObjectPtr>() = std::move(source.Payload<uvo::detail::DescribedObjectPtr>());
      return sOk;
    default:
      return AssignSameKind(source);
  }
}

}  // namespace uvo::types

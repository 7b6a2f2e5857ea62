#pragma once
// The argument kinds of the client's remote methods: what each parameter form is on the wire and
// in the slots of either side, over the framework's argument objects. A method's signature lists
// one kind per parameter in declaration order; the result is implied.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/descriptor_impl.h>
#include <component/uvo/serialization/serializer_base.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>
#include <component/uvo/util/rtl_impl/remote/argument_abstraction.h>
#include <quormeta/client_records.h>
#include <quorlink/interfaces.h>
#include <quorlink/records.h>

#include <cstdint>
#include <type_traits>

namespace quormeta::ps {

namespace arg = uvo::remoting::arg;
namespace ser = uvo::ser;
namespace tags = uvo::remoting::tags;
using uvo::remoting::Signature;
using uvo::types::string_t;
using uvo::types::u16string_t;
using uvo::types::vector_t;

// Scalars. Unsigned 32-bit values and enumerations travel with the code of the result.

using InInt32 = arg::InValue<std::int32_t, ser::kTypeInt32>;
using InUInt32 = arg::InValue<std::uint32_t, ser::kTypeInt32>;
using InUInt16 = arg::InValue<std::uint16_t, ser::kTypeInt16>;
using InDateTime = arg::InValue<std::uint64_t, ser::kTypeDateTime>;
using OutDateTime = arg::OutValue<std::uint64_t, ser::kTypeDateTime>;
using InOutInt32 = arg::InOutValue<std::int32_t, ser::kTypeInt32>;

template <class E>
  requires std::is_enum_v<E> && (sizeof(E) == 4)
using InEnum = arg::InValue<E, ser::kTypeInt32>;

// Strings: UTF-8 logins, passwords, session ids and threat names; UTF-16 everything else.

using InString = arg::InValue<string_t, ser::kTypeString>;
using OutString = arg::OutValue<string_t, ser::kTypeString>;
using InWideString = arg::InValue<u16string_t, ser::kTypeWideString>;
using OutWideString = arg::OutValue<u16string_t, ser::kTypeWideString>;
using InOutWideString = arg::InOutValue<u16string_t, ser::kTypeWideString>;

// Vectors: the slot holds the vector's address, the element helper walks it.

inline constexpr std::uint32_t kValueVectorFlags = ser::kFlagVector | ser::kFlagPointer;
inline constexpr std::uint32_t kRecordVectorFlags = ser::kFlagNested | ser::kFlagVector | ser::kFlagPointer;
static_assert(kValueVectorFlags == 0xA000 && kRecordVectorFlags == 0x1A000);

using InBytes = arg::InValue<uvo::types::byte_vector_t, ser::kTypeByte, kValueVectorFlags,
                             &ser::kValueVectorHelper<unsigned char>>;
using OutWideStrings = arg::OutValue<vector_t<u16string_t>, ser::kTypeWideString, kValueVectorFlags,
                                     &ser::kValueVectorHelper<u16string_t>>;
using OutValidationResults =
    arg::OutValue<quor_service::security::ValidationResults, ser::kTypeByte, kValueVectorFlags,
                  &ser::kValueVectorHelper<quor_service::security::certificate_validate_result::Enum>>;

template <class S>
using InRecords = arg::InValue<vector_t<S>, S::SerializationId, kRecordVectorFlags, &ser::kStructVectorHelper<S>>;
template <class S>
using OutRecords = arg::OutValue<vector_t<S>, S::SerializationId, kRecordVectorFlags, &ser::kStructVectorHelper<S>>;
template <class S>
using InOutRecords =
    arg::InOutValue<vector_t<S>, S::SerializationId, kRecordVectorFlags, &ser::kStructVectorHelper<S>>;

// Records, named on the wire by their serialization id. The caller's record is reached through a
// typed pointer; the serving side owns a default record of the declared type. A record taken by
// reference is never null on the calling side; one that arrives null anyway (its null flag, or a
// null in the request) fails the call with eInvalidArgument before the target runs. A record
// pointer may be null: its flag travels and the target receives null.

enum class RecordForm { Reference, Pointer };

template <class S, class Dir, RecordForm Form>
struct RecordArg : arg::KindDefaults {
  using Direction = Dir;
  using Category = tags::Struct;
  static constexpr bool kSent = !std::is_same_v<Dir, tags::Out>;
  static constexpr bool kReturned = !std::is_same_v<Dir, tags::In>;
  static constexpr bool kPointer = Form == RecordForm::Pointer;
  using Value = std::conditional_t<kReturned, S, const S>;
  using Param = std::conditional_t<kPointer, Value*, Value&>;
  using StubArg = Param;

  // The caller's record as a typed pointer; a null pointer that a reply fills points at fallback.
  struct ProxySlot {
    S fallback{};
    uvo::TypedObjectPtr target{nullptr, S::SerializationId, nullptr};
    bool null = false;
    ProxySlot() = default;
    ProxySlot(const ProxySlot&) = delete;
    ProxySlot& operator=(const ProxySlot&) = delete;
  };
  struct StubSlot {
    S value{};
    uvo::TypedObjectPtr target{&value, S::SerializationId, nullptr};
    uvo::TypedObjectPtr* ref = &target;
    bool null = false;
    StubSlot() = default;
    StubSlot(const StubSlot&) = delete;
    StubSlot& operator=(const StubSlot&) = delete;
  };
  // The framework's typed-pointer records: the caller's, and the served one held by address.
  static constexpr const uvo::remoting::ArgumentType& kProxyType = arg::OutStruct<S>::kProxyType;
  static constexpr const uvo::remoting::ArgumentType& kStubType = arg::OutStruct<S>::kStubType;

  static void Bind(ProxySlot& s, Param value) noexcept {
    if constexpr (kPointer) {
      if (value == nullptr) {
        s.null = true;
        if constexpr (kReturned) s.target.object = &s.fallback;
        return;
      }
      s.target.object = const_cast<S*>(value);
    } else {
      s.target.object = const_cast<S*>(&value);
    }
  }
  static uvo::result_t ProxyMarshal(ProxySlot& s, uvo::remoting::MarshallingContext& context,
                                    std::uint32_t position) noexcept {
    if (s.null) uvo::remoting::detail::SetNullAt(context, position);
    return uvo::sOk;
  }
  static uvo::result_t StubDemarshal(StubSlot& s, uvo::remoting::MarshallingContext& context,
                                     std::uint32_t position) noexcept {
    // A null in the request empties the typed pointer; the owned record stays for the reply.
    s.null = uvo::remoting::detail::IsNullAt(context, position) || s.target.object == nullptr;
    s.target.object = &s.value;
    return uvo::sOk;
  }
  static bool Refuses(const StubSlot& s) noexcept { return !kPointer && s.null; }
  static StubArg Arg(StubSlot& s) noexcept {
    if constexpr (kPointer)
      return s.null ? nullptr : &s.value;
    else
      return s.value;
  }

  static uvo::remoting::ArgumentItem ProxyOutgoing(const ProxySlot& s, const void* base) noexcept {
    if constexpr (kSent)
      return uvo::remoting::detail::ItemAt(kProxyType, &s.target, base);
    else
      return uvo::remoting::detail::VoidItem();
  }
  static uvo::remoting::ArgumentItem ProxyIncoming(const ProxySlot& s, const void* base) noexcept {
    if constexpr (kReturned)
      return uvo::remoting::detail::ItemAt(kProxyType, &s.target, base);
    else
      return uvo::remoting::detail::VoidItem();
  }
  static uvo::remoting::ArgumentItem StubIncoming(const StubSlot& s, const void* base) noexcept {
    if constexpr (kSent)
      return uvo::remoting::detail::ItemAt(kStubType, &s.ref, base);
    else
      return uvo::remoting::detail::VoidItem();
  }
  static uvo::remoting::ArgumentItem StubOutgoing(const StubSlot& s, const void* base) noexcept {
    if constexpr (kReturned)
      return uvo::remoting::detail::ItemAt(kStubType, &s.ref, base);
    else
      return uvo::remoting::detail::VoidItem();
  }
};

template <class S>
using InRecord = RecordArg<S, tags::In, RecordForm::Reference>;
template <class S>
using InRecordPtr = RecordArg<S, tags::In, RecordForm::Pointer>;
template <class S>
using OutRecord = RecordArg<S, tags::Out, RecordForm::Reference>;
template <class S>
using OutRecordPtr = RecordArg<S, tags::Out, RecordForm::Pointer>;
template <class S>
using InOutRecord = RecordArg<S, tags::InOut, RecordForm::Reference>;
template <class S>
using InOutRecordPtr = RecordArg<S, tags::InOut, RecordForm::Pointer>;

// Objects of a declared interface, travelling as handles of that interface's id.

template <class I>
struct InInterface : arg::InObject<I::Iid> {
  using Param = I*;
  using StubArg = I*;
  using typename arg::InObject<I::Iid>::ProxySlot;
  using typename arg::InObject<I::Iid>::StubSlot;

  static void Bind(ProxySlot& s, Param object) noexcept { s.object = object; }
  // The connection made the object for I's id.
  static StubArg Arg(StubSlot& s) noexcept { return static_cast<I*>(s.object.get()); }
};

template <class I>
struct OutInterface : arg::OneWay<tags::Out, arg::kHandleType> {
  using Category = tags::Object;
  using Param = I**;
  using StubArg = I**;
  struct ProxySlot : arg::HandleSlot {
    I** out = nullptr;
  };
  struct StubSlot : arg::HandleSlot {
    uvo::iface_ptr_t<I> object;
    bool wanted = true;
  };

  static void Bind(ProxySlot& s, Param out) noexcept {
    s.out = out;
    if (out != nullptr) *out = nullptr;
  }
  static uvo::result_t ProxyMarshal(ProxySlot& s, uvo::remoting::MarshallingContext& context,
                                    std::uint32_t position) noexcept {
    if (s.out == nullptr) uvo::remoting::detail::SetNullAt(context, position);
    return uvo::sOk;
  }
  static uvo::result_t StubDemarshal(StubSlot& s, uvo::remoting::MarshallingContext& context,
                                     std::uint32_t position) noexcept {
    s.wanted = !uvo::remoting::detail::IsNullAt(context, position);
    return uvo::sOk;
  }
  static uvo::result_t ProxyDemarshal(ProxySlot& s, uvo::remoting::MarshallingContext& context,
                                      std::uint32_t) noexcept {
    uvo::IObject* object = nullptr;
    const uvo::result_t made = uvo::remoting::detail::UnmarshalObjectHelper(I::Iid, s.value, &object, context);
    if (UVO_FAILED(made)) return made;
    if (s.out != nullptr)
      *s.out = static_cast<I*>(object);
    else if (object != nullptr)
      object->Release();
    return uvo::sOk;
  }
  static uvo::result_t StubMarshal(StubSlot& s, uvo::remoting::MarshallingContext& context, std::uint32_t) noexcept {
    return uvo::remoting::detail::MarshalObjectHelper(I::Iid, s.object.get(), &s.value, context);
  }
  static StubArg Arg(StubSlot& s) noexcept { return s.wanted ? s.object.put() : nullptr; }
};

}  // namespace quormeta::ps

#pragma once
// A record argument of a remoted method, named on the wire by its serialization id. The caller's
// record is reached through a typed pointer; the serving side owns a default record of the
// declared type. A record taken by reference is never null on the calling side; one that arrives
// null anyway (its null flag, or a null in the request) fails the call with eInvalidArgument
// before the target runs. A record pointer may be null: its flag travels and the target receives
// null.

#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/util/rtl_impl/remote/argument_abstraction.h>

#include <cstdint>
#include <type_traits>

namespace uvo::remoting::arg {

enum class RecordForm { Reference, Pointer };

// What travels: a typed pointer (a presence byte and the serialization id before the fields), or
// the fields of a record embedded at the slot's address.
enum class RecordWire { TypedPointer, Embedded };

// An embedded record is reached through the typed pointer's object on both sides.
template <class Storage>
const void* EmbeddedRecord(const Storage& s) noexcept {
  return &s.target.object;
}

template <class S, class Dir, RecordForm Form, RecordWire Wire = RecordWire::TypedPointer>
struct Record : ArgumentDefaults {
  static_assert(Wire == RecordWire::TypedPointer || Form == RecordForm::Reference,
                "an embedded record cannot travel null");
  using Direction = Dir;
  using Category = tags::Struct;
  static constexpr bool kSent = !std::is_same_v<Dir, tags::Out>;
  static constexpr bool kReturned = !std::is_same_v<Dir, tags::In>;
  static constexpr bool kPointer = Form == RecordForm::Pointer;
  static constexpr bool kEmbedded = Wire == RecordWire::Embedded;
  static constexpr std::uint32_t kId = SerTypeTraits<S>::kSerializationId;
  using Value = std::conditional_t<kReturned, S, const S>;
  using Declared = std::conditional_t<kPointer, Value*, Value&>;

  // The caller's record as a typed pointer; a null pointer that a reply fills points at fallback.
  struct ProxyStorage {
    S fallback{};
    TypedObjectPtr target{nullptr, kId, nullptr};
    bool null = false;
    ProxyStorage() = default;
    ProxyStorage(const ProxyStorage&) = delete;
    ProxyStorage& operator=(const ProxyStorage&) = delete;
  };
  using StubStorage = Struct<S>;

  // The caller's record by its typed pointer, the served one through a pointer to its own.
  using ProxyHolder =
      std::conditional_t<kEmbedded,
                         StrPtr<kIndirect<S, kId, ser::kFlagNested | ser::kFlagPointer>, &EmbeddedRecord<ProxyStorage>>,
                         StrPtr<kTypedStructType<S>, &ProxyStorage::target>>;
  using StubHolder =
      std::conditional_t<kEmbedded,
                         StrRef<kIndirect<S, kId, ser::kFlagNested | ser::kFlagPointer>, &EmbeddedRecord<StubStorage>>,
                         StrRef<kHeldStructType<S>, &StubStorage::ref>>;
  using ProxyArgument = RemoteArgument3<Declared, std::conditional_t<kReturned, ProxyHolder, Void>, ProxyStorage,
                                        std::conditional_t<kSent, ProxyHolder, Void>>;
  using StubArgument = RemoteArgument3<Declared, std::conditional_t<kSent, StubHolder, Void>, StubStorage,
                                       std::conditional_t<kReturned, StubHolder, Void>>;

  static void Bind(ProxyStorage& s, Declared value) noexcept {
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
  static result_t ProxyMarshal(ProxyStorage& s, MarshallingContext& context, std::uint32_t position) noexcept {
    if (s.null) detail::SetNullAt(context, position);
    return sOk;
  }
  static result_t StubDemarshal(StubStorage& s, MarshallingContext& context, std::uint32_t position) noexcept {
    // A null in the request empties the typed pointer; the owned record stays for the reply.
    s.null = detail::IsNullAt(context, position) || s.target.object == nullptr;
    s.target.object = &s.value;
    return sOk;
  }
  static bool Refuses(const StubStorage& s) noexcept { return !kPointer && s.null; }
  static Declared Arg(StubStorage& s) noexcept {
    if constexpr (kPointer)
      return s.null ? nullptr : &s.value;
    else
      return s.value;
  }
};

template <class S>
using InRecord = Record<S, tags::In, RecordForm::Reference>;
template <class S>
using InRecordPtr = Record<S, tags::In, RecordForm::Pointer>;
template <class S>
using OutRecord = Record<S, tags::Out, RecordForm::Reference>;
template <class S>
using OutRecordPtr = Record<S, tags::Out, RecordForm::Pointer>;
template <class S>
using InOutRecord = Record<S, tags::InOut, RecordForm::Reference>;
template <class S>
using InOutRecordPtr = Record<S, tags::InOut, RecordForm::Pointer>;

}  // namespace uvo::remoting::arg

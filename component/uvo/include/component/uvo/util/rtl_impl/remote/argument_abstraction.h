#pragma once
// The argument objects of remoted calls. Every method signature has one proxy-side class,
// ArgumentsAbstraction6<Signature<...>>, that holds the caller's arguments, and one stub-side
// class, CallAbstraction6<Interface, Signature<...>>, that holds the values of one served call
// and calls the target through an invoker. Both serialize their elements as the fields of a
// structure whose descriptor they rebuild in their own scratch area for every operation.
//
//   using Sig = remoting::Signature<remoting::arg::InValue<std::uint32_t, ser::kTypeInt32>,
//                                   remoting::arg::OutValue<std::uint32_t, ser::kTypeInt32>>;
//   std::uint32_t count = 0;
//   remoting::detail::ArgumentsAbstraction6<Sig> call(7u, &count);   // proxy side
//   result_t rc = proxyBase.SyncMethodProxy5(descriptor, call);
//   if (UVO_SUCCEEDED(rc)) rc = call.Result();
//
// Element 0 of every call is the method's result; elements 1 onward are its parameters. Each
// element takes one null-flag position, its index. Kinds (namespace arg) say what an element is
// on both sides: the proxy method's parameter (Param), the proxy's holder of it (ProxySlot), the
// stub's storage (StubSlot), what the target method receives (StubArg), the records it
// serializes with in each direction, and what Marshal and Demarshal do with it.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/serialization/descriptor_impl.h>
#include <component/uvo/serialization/serializer_base.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>
#include <component/uvo/util/rtl_impl/remote/call_protocol.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace uvo::remoting {

namespace tags {
struct In {};
struct Out {};
struct InOut {};
struct Scalar {};
struct Struct {};
struct Object {};
}  // namespace tags

// How one element is serialized in one direction: type code (or serialization id), flags, size
// and the element helpers of containers.
struct ArgumentType {
  std::uint32_t type;
  std::uint32_t flags;
  std::uint32_t size;
  const void* extra;
};

// One entry of an item list; a null type ends the list.
struct ArgumentItem {
  const ArgumentType* type;
  std::uint32_t offset;
};

// An element that does not travel in a direction: the serializer writes and reads nothing.
inline constexpr ArgumentType kVoidArgument{ser::kTypeNoValue, 0x0F, 0, nullptr};

// Argument fields of one list; with the end marker they fill the scratch area.
inline constexpr std::uint32_t kMaxArgumentFields = 10;
inline constexpr std::uint32_t kArgumentDeserializeOptions = 0x10000;

namespace detail {

// The descriptor of one item list, built in place: no allocation describes arguments.
class ArgumentsAbstractionSerializationInfo {
 public:
  ArgumentsAbstractionSerializationInfo() noexcept = default;
  ArgumentsAbstractionSerializationInfo(const ArgumentsAbstractionSerializationInfo&) = delete;
  ArgumentsAbstractionSerializationInfo& operator=(const ArgumentsAbstractionSerializationInfo&) = delete;

  // At most kMaxArgumentFields entries are taken; the list ends at a null type.
  const SerObjDescriptor* Build(const ArgumentItem* items) noexcept;

 private:
  SerFieldDescriptor fields_[kMaxArgumentFields + 1] = {};
  SerObjDescriptor header_{0, nullptr, 0, nullptr, nullptr};
};

// The serialization bodies every abstraction shares. `data` is the tuple the items' offsets
// refer to.
result_t SerializeArgumentsToBuffer(ArgumentsAbstractionSerializationInfo& info, const ArgumentItem* items,
                                    const void* data, const SerializationBlock& block,
                                    const SerializedBuffer& out) noexcept;
result_t SerializeArguments(ArgumentsAbstractionSerializationInfo& info, const ArgumentItem* items, const void* data,
                            const SerializationBlock& block, OutPacket& out) noexcept;
result_t DeserializeArgumentsFromRange(ArgumentsAbstractionSerializationInfo& info, const ArgumentItem* items,
                                       void* data, const SerializationBlock& block, const BinaryInput& range,
                                       std::uint32_t* consumed) noexcept;
// Leaves the reader right after the bytes consumed; on failure it does not move.
result_t DeserializeArguments(ArgumentsAbstractionSerializationInfo& info, const ArgumentItem* items, void* data,
                              const SerializationBlock& block, SequentialRopeStreamReader& reader) noexcept;

// The helpers the marshallers call. Handle 0 stands for a null object both ways.
result_t MarshalObjectHelper(iid_t iid, IObject* object, std::uint64_t* handle, MarshallingContext& context) noexcept;
result_t UnmarshalObjectHelper(iid_t iid, std::uint64_t handle, IObject** object,
                               MarshallingContext& context) noexcept;
// A new instance of `serializationId` in `holder` (id 0 empties it). The id must name the
// declared structure or one based on it: any other fails with eInvalidType before anything is
// created.
result_t CreateStructureBySerId(std::uint32_t declaredId, std::uint32_t serializationId,
                                uvo::detail::DescribedObjectPtr& holder, MarshallingContext& context) noexcept;
// True when `descriptor` is the structure `serializationId` or has it among its bases.
bool IsStructureBasedOn(const SerObjDescriptor* descriptor, std::uint32_t serializationId,
                        IMetaInfoProvider* metaInfo) noexcept;
// The largest in-out range a stub allocates for a peer: the size comes from the peer's request.
inline constexpr std::uint32_t kMaxReceivedVectorSize = 64u << 20;
// Larger sizes are refused as an allocation failure, without allocating.
result_t ResizeReceivedVector(std::uint32_t count, types::byte_vector_t& vector, MarshallingContext& context) noexcept;
// Null input pointers need a connection that exchanges null-flag words; traced when not.
result_t RefuseNullInput(MarshallingContext& context) noexcept;
result_t RefuseNullOutput(MarshallingContext& context) noexcept;
// The stub may shorten an in-out range but neither move nor lengthen it.
result_t CheckInOutRange(const types::byte_range_t& handed, const types::byte_range_t& left,
                         MarshallingContext& context) noexcept;

inline bool IsNullAt(const MarshallingContext& context, std::uint32_t position) noexcept {
  return position < 32 && ((context.nullFlags.word >> position) & 1u) != 0;
}
inline void SetNullAt(MarshallingContext& context, std::uint32_t position) noexcept {
  if (position < 32) context.nullFlags.word |= 1u << position;
}

inline ArgumentItem ItemAt(const ArgumentType& type, const void* field, const void* base) noexcept {
  return ArgumentItem{&type, static_cast<std::uint32_t>(static_cast<const char*>(field) -
                                                        static_cast<const char*>(base))};
}
inline ArgumentItem VoidItem() noexcept {
  return ArgumentItem{&kVoidArgument, 0};
}

}  // namespace detail

namespace arg {

// What a kind does not override: nothing to marshal, nothing to demarshal.
struct KindDefaults {
  template <class Slot>
  static result_t ProxyMarshal(Slot&, MarshallingContext&, std::uint32_t) noexcept {
    return sOk;
  }
  template <class Slot>
  static result_t ProxyDemarshal(Slot&, MarshallingContext&, std::uint32_t) noexcept {
    return sOk;
  }
  template <class Slot>
  static result_t StubDemarshal(Slot&, MarshallingContext&, std::uint32_t) noexcept {
    return sOk;
  }
  template <class Slot>
  static result_t StubMarshal(Slot&, MarshallingContext&, std::uint32_t) noexcept {
    return sOk;
  }
};

// The record of a value held through a pointer: flag 0x10, or 0x8000 for containers and
// structures, which name it themselves. Extra: the element helper of a container, or nullptr.
template <class T, std::uint32_t Code, std::uint32_t Flags = 0, auto Extra = nullptr>
inline constexpr ArgumentType kIndirect{Code, (Flags & ser::kFlagPointer) != 0 ? Flags : Flags | ser::kFlagIndirect,
                                        static_cast<std::uint32_t>(sizeof(T)), static_cast<const void*>(Extra)};

// How a kind reaches what travels in one direction, in the slots of either side.
template <const ArgumentType& ProxyType, const ArgumentType& StubType = ProxyType>
struct ThroughRef {
  template <bool Stub, class S>
  static ArgumentItem Item(const S& s, const void* base) noexcept {
    return detail::ItemAt(Stub ? StubType : ProxyType, &s.ref, base);
  }
};
template <const ArgumentType& Type>
struct ThroughSentRef {
  template <bool Stub, class S>
  static ArgumentItem Item(const S& s, const void* base) noexcept {
    return detail::ItemAt(Type, &s.sentRef, base);
  }
};
struct NothingTravels {
  template <bool Stub, class S>
  static ArgumentItem Item(const S&, const void*) noexcept {
    return detail::VoidItem();
  }
};

// The items of a kind: Going travels with the request, Coming with the reply.
template <class Going, class Coming>
struct Travels : KindDefaults {
  template <class S>
  static ArgumentItem ProxyOutgoing(const S& s, const void* base) noexcept {
    return Going::template Item<false>(s, base);
  }
  template <class S>
  static ArgumentItem ProxyIncoming(const S& s, const void* base) noexcept {
    return Coming::template Item<false>(s, base);
  }
  template <class S>
  static ArgumentItem StubIncoming(const S& s, const void* base) noexcept {
    return Going::template Item<true>(s, base);
  }
  template <class S>
  static ArgumentItem StubOutgoing(const S& s, const void* base) noexcept {
    return Coming::template Item<true>(s, base);
  }
};

// A kind that travels one way, held through `ref` on both sides.
template <class Dir, const ArgumentType& ProxyType, const ArgumentType& StubType = ProxyType>
struct OneWay
    : Travels<std::conditional_t<std::is_same_v<Dir, tags::In>, ThroughRef<ProxyType, StubType>, NothingTravels>,
              std::conditional_t<std::is_same_v<Dir, tags::In>, NothingTravels, ThroughRef<ProxyType, StubType>>> {
  using Direction = Dir;
};

// A kind that sends a value of its own through `sentRef` and takes the reply's through `ref`.
template <const ArgumentType& SentType, const ArgumentType& ProxyType, const ArgumentType& StubType = ProxyType>
using BothWays = Travels<ThroughSentRef<SentType>, ThroughRef<ProxyType, StubType>>;

// A value held in the slot itself, which the serializer reaches through `ref`.
template <class T>
struct HeldValue {
  T value{};
  T* ref = &value;
  HeldValue() = default;
  HeldValue(const HeldValue&) = delete;
  HeldValue& operator=(const HeldValue&) = delete;
};

// The method's result, element 0: travels back only.
struct Result : OneWay<tags::Out, kIndirect<std::int32_t, ser::kTypeInt32>> {
  using Category = tags::Scalar;
  using ProxySlot = HeldValue<std::int32_t>;
  using StubSlot = ProxySlot;
  static constexpr const ArgumentType& kType = kIndirect<std::int32_t, ser::kTypeInt32>;
};

// A value the caller passes in: by value or reference; the target gets a const reference.
template <class T, std::uint32_t Code, std::uint32_t Flags = 0, auto Extra = nullptr>
struct InValue : OneWay<tags::In, kIndirect<T, Code, Flags, Extra>> {
  using Category = tags::Scalar;
  using Param = const T&;
  using StubArg = const T&;
  struct ProxySlot {
    const T* ref = nullptr;
  };
  using StubSlot = HeldValue<T>;
  static constexpr const ArgumentType& kType = kIndirect<T, Code, Flags, Extra>;

  static void Bind(ProxySlot& s, Param value) noexcept { s.ref = &value; }
  static StubArg Arg(StubSlot& s) noexcept { return s.value; }
};

// A value the method returns through a pointer the caller gives; a null pointer fails the reply.
template <class T, std::uint32_t Code, std::uint32_t Flags = 0, auto Extra = nullptr>
struct OutValue : OneWay<tags::Out, kIndirect<T, Code, Flags, Extra>> {
  using Category = tags::Scalar;
  using Param = T*;
  using StubArg = T*;
  struct ProxySlot {
    T* ref = nullptr;
  };
  using StubSlot = HeldValue<T>;
  static constexpr const ArgumentType& kType = kIndirect<T, Code, Flags, Extra>;

  static void Bind(ProxySlot& s, Param value) noexcept { s.ref = value; }
  static StubArg Arg(StubSlot& s) noexcept { return &s.value; }
};

// A value the caller lends by pointer: it goes with the request and the method's value comes
// back into it.
template <class T, std::uint32_t Code, std::uint32_t Flags = 0, auto Extra = nullptr>
struct InOutValue : Travels<ThroughRef<kIndirect<T, Code, Flags, Extra>>, ThroughRef<kIndirect<T, Code, Flags, Extra>>> {
  using Direction = tags::InOut;
  using Category = tags::Scalar;
  using Param = T*;
  using StubArg = T*;
  struct ProxySlot {
    T* ref = nullptr;
  };
  using StubSlot = HeldValue<T>;
  static constexpr const ArgumentType& kType = kIndirect<T, Code, Flags, Extra>;

  static void Bind(ProxySlot& s, Param value) noexcept { s.ref = value; }
  static StubArg Arg(StubSlot& s) noexcept { return &s.value; }
};

// An output pointer the caller may leave null: the request says whether it is there, the reply
// carries the value (a default one when the method had none to fill).
template <class T, std::uint32_t Code>
struct OptionalOut : BothWays<kIndirect<bool, ser::kTypeBool>, kIndirect<T, Code>> {
  using Direction = tags::Out;
  using Category = tags::Scalar;
  using Param = T*;
  using StubArg = T*;
  struct ProxySlot {
    bool present = false;
    bool* sentRef = &present;
    T* ref = nullptr;
    T fallback{};
    ProxySlot() = default;
    ProxySlot(const ProxySlot&) = delete;
    ProxySlot& operator=(const ProxySlot&) = delete;
  };
  struct StubSlot {
    bool present = false;
    bool* sentRef = &present;
    T value{};
    T* ref = &value;
    StubSlot() = default;
    StubSlot(const StubSlot&) = delete;
    StubSlot& operator=(const StubSlot&) = delete;
  };
  static constexpr const ArgumentType& kPresence = kIndirect<bool, ser::kTypeBool>;
  static constexpr const ArgumentType& kType = kIndirect<T, Code>;

  static void Bind(ProxySlot& s, Param value) noexcept { s.ref = value; }
  static result_t ProxyMarshal(ProxySlot& s, MarshallingContext& context, std::uint32_t position) noexcept {
    s.present = s.ref != nullptr;
    if (!s.present) {
      detail::SetNullAt(context, position);
      s.ref = &s.fallback;
    }
    return sOk;
  }
  static result_t StubMarshal(StubSlot& s, MarshallingContext& context, std::uint32_t) noexcept {
    return s.present ? sOk : detail::RefuseNullOutput(context);
  }
  static StubArg Arg(StubSlot& s) noexcept { return s.present ? &s.value : nullptr; }
};

// Objects travel as 64-bit handles that the connection's stub registry makes and resolves.
inline constexpr ArgumentType kHandleType = kIndirect<std::uint64_t, ser::kTypeInt64>;
// The object's handle is the slot's value.
using HandleSlot = HeldValue<std::uint64_t>;

template <iid_t Iid>
struct InObject : OneWay<tags::In, kHandleType> {
  using Category = tags::Object;
  using Param = IObject*;
  using StubArg = IObject*;
  struct ProxySlot : HandleSlot {
    IObject* object = nullptr;
  };
  struct StubSlot : HandleSlot {
    iface_ptr_t<IObject> object;
  };

  static void Bind(ProxySlot& s, Param object) noexcept { s.object = object; }
  static result_t ProxyMarshal(ProxySlot& s, MarshallingContext& context, std::uint32_t position) noexcept {
    if (s.object == nullptr) detail::SetNullAt(context, position);
    return detail::MarshalObjectHelper(Iid, s.object, &s.value, context);
  }
  static result_t StubDemarshal(StubSlot& s, MarshallingContext& context, std::uint32_t position) noexcept {
    const result_t made = detail::UnmarshalObjectHelper(Iid, s.value, s.object.put(), context);
    if (UVO_FAILED(made)) return made;
    if (detail::IsNullAt(context, position)) s.object.reset();
    return sOk;
  }
  static StubArg Arg(StubSlot& s) noexcept { return s.object.get(); }
};

template <iid_t Iid>
struct OutObject : OneWay<tags::Out, kHandleType> {
  using Category = tags::Object;
  using Param = IObject**;
  using StubArg = IObject**;
  struct ProxySlot : HandleSlot {
    IObject** out = nullptr;
  };
  struct StubSlot : HandleSlot {
    iface_ptr_t<IObject> object;
    bool wanted = true;
  };

  static void Bind(ProxySlot& s, Param out) noexcept {
    s.out = out;
    if (out != nullptr) *out = nullptr;
  }
  static result_t ProxyMarshal(ProxySlot& s, MarshallingContext& context, std::uint32_t position) noexcept {
    if (s.out == nullptr) detail::SetNullAt(context, position);
    return sOk;
  }
  static result_t ProxyDemarshal(ProxySlot& s, MarshallingContext& context, std::uint32_t) noexcept {
    IObject* object = nullptr;
    const result_t made = detail::UnmarshalObjectHelper(Iid, s.value, &object, context);
    if (UVO_FAILED(made)) return made;
    if (s.out != nullptr)
      *s.out = object;
    else if (object != nullptr)
      object->Release();
    return sOk;
  }
  static result_t StubDemarshal(StubSlot& s, MarshallingContext& context, std::uint32_t position) noexcept {
    s.wanted = !detail::IsNullAt(context, position);
    return sOk;
  }
  static result_t StubMarshal(StubSlot& s, MarshallingContext& context, std::uint32_t) noexcept {
    return detail::MarshalObjectHelper(Iid, s.object.get(), &s.value, context);
  }
  static StubArg Arg(StubSlot& s) noexcept { return s.wanted ? s.object.put() : nullptr; }
};

// A structure the caller passes by pointer, of the declared type or one based on it; null
// travels as a default instance with its null flag where the connection allows it.
template <class S>
inline constexpr ArgumentType kStructType{SerTypeTraits<S>::kSerializationId,
                                          ser::kFlagsPolymorphicHolder | ser::kFlagPointer,
                                          static_cast<std::uint32_t>(sizeof(uvo::detail::DescribedObjectPtr)), nullptr};

template <class S>
struct InStruct : OneWay<tags::In, kStructType<S>> {
  using Category = tags::Struct;
  using Param = const uvo::detail::DescribedObjectPtr*;
  using StubArg = const uvo::detail::DescribedObjectPtr*;
  struct ProxySlot {
    const uvo::detail::DescribedObjectPtr* ref = nullptr;
    uvo::detail::DescribedObjectPtr fallback;
  };
  struct StubSlot {
    uvo::detail::DescribedObjectPtr value;
    uvo::detail::DescribedObjectPtr* ref = &value;
    StubSlot() = default;
    StubSlot(const StubSlot&) = delete;
    StubSlot& operator=(const StubSlot&) = delete;
  };
  static constexpr const ArgumentType& kType = kStructType<S>;

  static void Bind(ProxySlot& s, Param value) noexcept { s.ref = value; }
  static result_t ProxyMarshal(ProxySlot& s, MarshallingContext& context, std::uint32_t position) noexcept {
    if (s.ref != nullptr) return sOk;
    detail::SetNullAt(context, position);
    if (!context.nullPointers) return detail::RefuseNullInput(context);
    try {
      s.fallback = uvo::detail::DescribedObjectPtr::Create(DescriptorOf<S>(), context.allocator);
    } catch (...) {
      return eOutOfMemory;
    }
    s.ref = &s.fallback;
    return sOk;
  }
  static result_t StubDemarshal(StubSlot& s, MarshallingContext& context, std::uint32_t position) noexcept {
    if (detail::IsNullAt(context, position)) s.value.Reset();
    return sOk;
  }
  static StubArg Arg(StubSlot& s) noexcept { return s.value ? &s.value : nullptr; }
};

// A structure the caller holds: its serialization id goes with the request, the stub creates an
// instance of that type for the method to fill, and the filled structure comes back into the
// caller's.
template <class S>
struct SerIdStruct : BothWays<kIndirect<std::uint32_t, ser::kTypeInt32>, kStructType<S>> {
  using Direction = tags::InOut;
  using Category = tags::Struct;
  using Param = uvo::detail::DescribedObjectPtr*;
  using StubArg = uvo::detail::DescribedObjectPtr*;
  struct ProxySlot {
    std::uint32_t serializationId = 0;
    std::uint32_t* sentRef = &serializationId;
    uvo::detail::DescribedObjectPtr* ref = nullptr;
    uvo::detail::DescribedObjectPtr fallback;
    ProxySlot() = default;
    ProxySlot(const ProxySlot&) = delete;
    ProxySlot& operator=(const ProxySlot&) = delete;
  };
  struct StubSlot {
    std::uint32_t serializationId = 0;
    std::uint32_t* sentRef = &serializationId;
    uvo::detail::DescribedObjectPtr value;
    uvo::detail::DescribedObjectPtr* ref = &value;
    StubSlot() = default;
    StubSlot(const StubSlot&) = delete;
    StubSlot& operator=(const StubSlot&) = delete;
  };
  static constexpr const ArgumentType& kIdType = kIndirect<std::uint32_t, ser::kTypeInt32>;
  static constexpr const ArgumentType& kType = InStruct<S>::kType;

  static void Bind(ProxySlot& s, Param value) noexcept {
    s.ref = value;
    if (value != nullptr && value->get() != nullptr && value->descriptor() != nullptr)
      s.serializationId = value->descriptor()->serializationId;
  }
  static result_t ProxyMarshal(ProxySlot& s, MarshallingContext& context, std::uint32_t position) noexcept {
    if (s.ref == nullptr) {
      detail::SetNullAt(context, position);
      s.ref = &s.fallback;
    }
    return sOk;
  }
  static result_t StubDemarshal(StubSlot& s, MarshallingContext& context, std::uint32_t position) noexcept {
    const result_t made =
        detail::CreateStructureBySerId(SerTypeTraits<S>::kSerializationId, s.serializationId, s.value, context);
    if (UVO_FAILED(made)) return made;
    if (detail::IsNullAt(context, position)) s.value.Reset();
    return sOk;
  }
  static StubArg Arg(StubSlot& s) noexcept { return s.value ? &s.value : nullptr; }
};

// A structure the method fills in the caller's memory, described as a typed pointer.
template <class S>
struct OutStruct : KindDefaults {
  using Direction = tags::Out;
  using Category = tags::Struct;
  using Param = S*;
  using StubArg = S*;
  struct ProxySlot {
    TypedObjectPtr target{nullptr, SerTypeTraits<S>::kSerializationId, nullptr};
  };
  struct StubSlot {
    S value{};
    TypedObjectPtr target{&value, SerTypeTraits<S>::kSerializationId, nullptr};
    TypedObjectPtr* ref = &target;
    StubSlot() = default;
    StubSlot(const StubSlot&) = delete;
    StubSlot& operator=(const StubSlot&) = delete;
  };
  static constexpr ArgumentType kProxyType{SerTypeTraits<S>::kSerializationId, ser::kCompositeTypedPointer,
                                           static_cast<std::uint32_t>(sizeof(TypedObjectPtr)), nullptr};
  // The stub holds its typed pointer through a pointer: the same bytes on the wire.
  static constexpr ArgumentType kStubType{SerTypeTraits<S>::kSerializationId,
                                          ser::kCompositeTypedPointer | ser::kFlagPointer,
                                          static_cast<std::uint32_t>(sizeof(TypedObjectPtr)), nullptr};

  static void Bind(ProxySlot& s, Param value) noexcept { s.target.object = value; }
  static ArgumentItem ProxyOutgoing(const ProxySlot&, const void*) noexcept { return detail::VoidItem(); }
  static ArgumentItem ProxyIncoming(const ProxySlot& s, const void* base) noexcept {
    return detail::ItemAt(kProxyType, &s.target, base);
  }
  static ArgumentItem StubIncoming(const StubSlot&, const void*) noexcept { return detail::VoidItem(); }
  static ArgumentItem StubOutgoing(const StubSlot& s, const void* base) noexcept {
    return detail::ItemAt(kStubType, &s.ref, base);
  }
  static StubArg Arg(StubSlot& s) noexcept { return &s.value; }
};

// The byte vector of the stub side that stands for a byte range of the caller.
inline constexpr ArgumentType kStubByteVectorType{ser::kTypeByte, ser::kFlagVector | ser::kFlagPointer,
                                                  static_cast<std::uint32_t>(sizeof(types::byte_vector_t)),
                                                  nullptr};
inline constexpr ArgumentType kByteRangeType = kIndirect<types::byte_range_t, ser::kTypeByteRange>;

// Bytes the caller passes in.
struct InRange : OneWay<tags::In, kByteRangeType, kStubByteVectorType> {
  using Category = tags::Scalar;
  using Param = const types::byte_range_t&;
  using StubArg = types::byte_range_t;
  struct ProxySlot {
    const types::byte_range_t* ref = nullptr;
  };
  struct StubSlot {
    types::byte_vector_t bytes;
    types::byte_vector_t* ref = &bytes;
    StubSlot() = default;
    StubSlot(const StubSlot&) = delete;
    StubSlot& operator=(const StubSlot&) = delete;
  };

  static void Bind(ProxySlot& s, Param value) noexcept { s.ref = &value; }
  static StubArg Arg(StubSlot& s) noexcept { return types::byte_range_t{s.bytes.data(), s.bytes.data() + s.bytes.size()}; }
};

// A buffer of the caller that the method fills: its length goes, its contents come back, and
// the caller's range ends where the method's data ends. The method may shorten the range it is
// given but neither move nor lengthen it.
struct InOutRange : BothWays<kIndirect<std::uint32_t, ser::kTypeInt32>, kByteRangeType, kStubByteVectorType> {
  using Direction = tags::InOut;
  using Category = tags::Scalar;
  using Param = types::byte_range_t*;
  using StubArg = types::byte_range_t&;
  struct ProxySlot {
    std::uint32_t size = 0;
    std::uint32_t* sentRef = &size;
    types::byte_range_t* caller = nullptr;
    types::byte_range_t received{nullptr, nullptr};
    types::byte_range_t* ref = &received;
    ProxySlot() = default;
    ProxySlot(const ProxySlot&) = delete;
    ProxySlot& operator=(const ProxySlot&) = delete;
  };
  struct StubSlot {
    std::uint32_t size = 0;
    std::uint32_t* sentRef = &size;
    types::byte_vector_t bytes;
    types::byte_vector_t* ref = &bytes;
    types::byte_range_t handed{nullptr, nullptr};
    types::byte_range_t working{nullptr, nullptr};
    StubSlot() = default;
    StubSlot(const StubSlot&) = delete;
    StubSlot& operator=(const StubSlot&) = delete;
  };
  static constexpr const ArgumentType& kSizeType = kIndirect<std::uint32_t, ser::kTypeInt32>;

  static void Bind(ProxySlot& s, Param value) noexcept {
    s.caller = value;
    if (value != nullptr) {
      s.received = *value;
      s.size = value->size();
    }
  }
  static result_t ProxyMarshal(ProxySlot& s, MarshallingContext& context, std::uint32_t position) noexcept {
    if (s.caller == nullptr) {
      detail::SetNullAt(context, position);
      return detail::RefuseNullInput(context);
    }
    return sOk;
  }
  static result_t ProxyDemarshal(ProxySlot& s, MarshallingContext&, std::uint32_t) noexcept {
    s.caller->end = s.caller->begin + s.received.size();
    return sOk;
  }
  static result_t StubDemarshal(StubSlot& s, MarshallingContext& context, std::uint32_t) noexcept {
    const result_t resized = detail::ResizeReceivedVector(s.size, s.bytes, context);
    if (UVO_FAILED(resized)) return resized;
    s.handed = types::byte_range_t{s.bytes.data(), s.bytes.data() + s.bytes.size()};
    s.working = s.handed;
    return sOk;
  }
  static result_t StubMarshal(StubSlot& s, MarshallingContext& context, std::uint32_t) noexcept {
    const result_t checked = detail::CheckInOutRange(s.handed, s.working, context);
    if (UVO_FAILED(checked)) return checked;
    s.bytes.resize(s.working.size());
    return sOk;
  }
  static StubArg Arg(StubSlot& s) noexcept { return s.working; }
};

}  // namespace arg

// The parameters of a remoted method, in declaration order; the result is implied.
template <class... Kinds>
struct Signature {
  static_assert(sizeof...(Kinds) + 1 <= kMaxArgumentFields, "a call takes at most ten elements");
};

namespace detail {

template <class Tuple, class F, std::size_t... I>
result_t ForEachElement(Tuple& elements, F&& step, std::index_sequence<I...>) noexcept {
  result_t result = sOk;
  // Stops at the first failure; later elements stay as they are.
  (void)((UVO_SUCCEEDED(result = step(std::integral_constant<std::size_t, I>{}, std::get<I>(elements))) && ...));
  return result;
}

enum class CallSide { Proxy, Stub };

// Which half of each kind one side of a call uses: its slots and its steps.
template <CallSide Side>
struct SideOf {
  static constexpr bool kStub = Side == CallSide::Stub;

  template <class Kind>
  using Slot = std::conditional_t<kStub, typename Kind::StubSlot, typename Kind::ProxySlot>;

  template <class Kind, class S>
  static result_t Marshal(S& s, MarshallingContext& c, std::uint32_t position) noexcept {
    if constexpr (kStub)
      return Kind::StubMarshal(s, c, position);
    else
      return Kind::ProxyMarshal(s, c, position);
  }
  template <class Kind, class S>
  static result_t Demarshal(S& s, MarshallingContext& c, std::uint32_t position) noexcept {
    if constexpr (kStub)
      return Kind::StubDemarshal(s, c, position);
    else
      return Kind::ProxyDemarshal(s, c, position);
  }
  template <class Kind, class S>
  static ArgumentItem Outgoing(const S& s, const void* base) noexcept {
    if constexpr (kStub)
      return Kind::StubOutgoing(s, base);
    else
      return Kind::ProxyOutgoing(s, base);
  }
  template <class Kind, class S>
  static ArgumentItem Incoming(const S& s, const void* base) noexcept {
    if constexpr (kStub)
      return Kind::StubIncoming(s, base);
    else
      return Kind::ProxyIncoming(s, base);
  }
};

// What both sides do with their elements; they differ in the slots they hold and in Invoke.
template <CallSide Which, class... Kinds>
class ArgumentTuple6 : public ArgumentsAbstractionBase6 {
 public:
  using Side = SideOf<Which>;

  ArgumentTuple6(const ArgumentTuple6&) = delete;
  ArgumentTuple6& operator=(const ArgumentTuple6&) = delete;

  // The remote method's own result: on the proxy side once a reply was demarshalled.
  std::int32_t Result() const noexcept { return tuple_.result.value; }

  result_t Marshal(MarshallingContext& context) override {
    return Walk(context, [](auto kind, auto& slot, MarshallingContext& c, std::uint32_t position) noexcept {
      return Side::template Marshal<typename decltype(kind)::type>(slot, c, position);
    });
  }
  result_t Demarshal(MarshallingContext& context) override {
    return Walk(context, [](auto kind, auto& slot, MarshallingContext& c, std::uint32_t position) noexcept {
      return Side::template Demarshal<typename decltype(kind)::type>(slot, c, position);
    });
  }
  void* GetSource() override { return &tuple_; }
  void* GetTarget() override { return &tuple_; }
  result_t SerializeToBuffer(const SerializationBlock& block, const SerializedBuffer& out) override {
    ArgumentItem items[kMaxArgumentFields + 1];
    return SerializeArgumentsToBuffer(info_, Outgoing(items), &tuple_, block, out);
  }
  result_t DeserializeFromRange(const SerializationBlock& block, const BinaryInput& range,
                                std::uint32_t* consumed) override {
    ArgumentItem items[kMaxArgumentFields + 1];
    return DeserializeArgumentsFromRange(info_, Incoming(items), &tuple_, block, range, consumed);
  }
  result_t Serialize(const SerializationBlock& block, OutPacket& out) override {
    ArgumentItem items[kMaxArgumentFields + 1];
    return SerializeArguments(info_, Outgoing(items), &tuple_, block, out);
  }
  result_t Deserialize(const SerializationBlock& block, SequentialRopeStreamReader& reader) override {
    ArgumentItem items[kMaxArgumentFields + 1];
    return DeserializeArguments(info_, Incoming(items), &tuple_, block, reader);
  }

 protected:
  // Item offsets are taken from the start of this structure.
  struct Tuple {
    typename Side::template Slot<arg::Result> result;
    std::tuple<typename Side::template Slot<Kinds>...> params;
  };

  ArgumentTuple6() = default;
  ~ArgumentTuple6() override = default;

  Tuple tuple_;

 private:
  // Element i takes null-flag position i; the counter moves on by one per element.
  template <class Step>
  result_t Walk(MarshallingContext& context, Step step) noexcept {
    context.nullFlags.counter += 1 + sizeof...(Kinds);
    return ForEachElement(
        tuple_.params,
        [&](auto index, auto& slot) noexcept {
          using Kind = std::tuple_element_t<decltype(index)::value, std::tuple<Kinds...>>;
          const auto position = static_cast<std::uint32_t>(decltype(index)::value + 1);
          return step(std::type_identity<Kind>{}, slot, context, position);
        },
        std::index_sequence_for<Kinds...>{});
  }

  ArgumentItem* Outgoing(ArgumentItem* items) const noexcept {
    items[0] = Side::template Outgoing<arg::Result>(tuple_.result, &tuple_);
    FillItems(items, [&](auto kind, const auto& slot) {
      return Side::template Outgoing<typename decltype(kind)::type>(slot, &tuple_);
    });
    return items;
  }
  ArgumentItem* Incoming(ArgumentItem* items) const noexcept {
    items[0] = Side::template Incoming<arg::Result>(tuple_.result, &tuple_);
    FillItems(items, [&](auto kind, const auto& slot) {
      return Side::template Incoming<typename decltype(kind)::type>(slot, &tuple_);
    });
    return items;
  }
  // Fills the parameters' items after the result's and ends the list.
  template <class Make>
  void FillItems(ArgumentItem* items, Make make) const noexcept {
    std::size_t n = 1;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((items[n++] = make(std::type_identity<Kinds>{}, std::get<I>(tuple_.params))), ...);
    }(std::index_sequence_for<Kinds...>{});
    items[n] = ArgumentItem{nullptr, 0};
  }

  ArgumentsAbstractionSerializationInfo info_;
};

template <class Sig>
class ArgumentsAbstraction6;

// The proxy side: the caller's arguments, element 0 the result word the reply fills.
template <class... Kinds>
class ArgumentsAbstraction6<Signature<Kinds...>> final : public ArgumentTuple6<CallSide::Proxy, Kinds...> {
 public:
  explicit ArgumentsAbstraction6(typename Kinds::Param... params) noexcept {
    BindAll(std::index_sequence_for<Kinds...>{}, params...);
  }
  ~ArgumentsAbstraction6() override = default;

  result_t Invoke(IObject*) override { return sOk; }

 private:
  template <std::size_t... I>
  void BindAll(std::index_sequence<I...>, typename Kinds::Param... params) noexcept {
    (Kinds::Bind(std::get<I>(this->tuple_.params), params), ...);
  }
};

// A kind may refuse the call from its stub slot with `static bool Refuses(const StubSlot&)`.
template <class Kind, class Slot>
bool RefusesCall(const Slot& slot) noexcept {
  if constexpr (requires { Kind::Refuses(slot); })
    return Kind::Refuses(slot);
  else
    return false;
}

template <class Interface, class Sig>
class CallAbstraction6;

// The stub side: the values of one served call and the invoker that hands them to the target.
template <class Interface, class... Kinds>
class CallAbstraction6<Interface, Signature<Kinds...>> final : public ArgumentTuple6<CallSide::Stub, Kinds...> {
 public:
  using Invoker = result_t (*)(Interface* target, typename Kinds::StubArg... args);

  explicit CallAbstraction6(Invoker invoker) noexcept : invoker_(invoker) {}
  ~CallAbstraction6() override = default;

  // The target is the interface the stub holds, seen as IObject. A kind that cannot hand the
  // target what it declares (a record it takes by reference arrived null) fails the call with
  // eInvalidArgument before the target sees it.
  result_t Invoke(IObject* target) override {
    auto& tuple = this->tuple_;
    tuple.result.value = std::apply(
        [&](auto&... slots) {
          if ((RefusesCall<Kinds>(slots) || ...)) return eInvalidArgument;
          return invoker_(static_cast<Interface*>(target), Kinds::Arg(slots)...);
        },
        tuple.params);
    return tuple.result.value;
  }

 private:
  Invoker invoker_;
};

}  // namespace detail
}  // namespace uvo::remoting

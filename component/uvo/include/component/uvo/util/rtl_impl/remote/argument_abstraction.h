#pragma once
// The argument objects of remoted calls. A method's argument tuple, Tuple1 to Tuple6 over the
// forms of its parameters (the result, element 0, is implied), gives one proxy-side class,
// ArgumentsAbstraction6<TupleN<...>>, that holds the caller's arguments, and one stub-side class,
// CallAbstraction6<Interface, TupleN<...>>, that holds the values of one served call and calls
// the target through an invoker. Both serialize their elements as the fields of a structure
// (UseSerObjDescriptor) whose descriptor each class builds once, from its first call.
//
//   using Args = remoting::Tuple3<remoting::arg::InValue<std::uint32_t, ser::kTypeInt32>,
//                                 remoting::arg::OutValue<std::uint32_t, ser::kTypeInt32>>;
//   std::uint32_t in = 7, count = 0;
//   remoting::detail::ArgumentsAbstraction6<Args> call(in, &count);   // proxy side
//   result_t rc = proxyBase.SyncMethodProxy5(descriptor, call);
//   if (UVO_SUCCEEDED(rc)) rc = call.Result();
//
// Element 0 of every call is the method's result; elements 1 onward are its parameters. Each
// element takes one null-flag position, its index. An argument form (namespace arg) says what a
// parameter is on either side: each side's element is a RemoteArgument3 of the declared type, the
// holder it reads incoming data through, its storage, and the holder it writes outgoing data
// through; the form also says what Marshal and Demarshal do with it.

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

// Argument fields of one list; with the end marker they fill the scratch area.
inline constexpr std::uint32_t kMaxArgumentFields = 10;
inline constexpr std::uint32_t kArgumentDeserializeOptions = 0x10000;

namespace detail {

// The descriptor of an item list, built in place: no allocation describes arguments.
class ArgumentsAbstractionSerializationInfo {
 public:
  ArgumentsAbstractionSerializationInfo() noexcept = default;
  ArgumentsAbstractionSerializationInfo(const ArgumentsAbstractionSerializationInfo&) = delete;
  ArgumentsAbstractionSerializationInfo& operator=(const ArgumentsAbstractionSerializationInfo&) = delete;

  // At most kMaxArgumentFields entries are taken; the list ends at a null type.
  const SerObjDescriptor* Build(const ArgumentItem* items) noexcept;

 private:
  // Build writes every record up to the end marker before the descriptor is handed out.
  SerFieldDescriptor fields_[kMaxArgumentFields + 1];
  SerObjDescriptor header_{0, nullptr, 0, nullptr, nullptr};
};

// One item list of an argument class with its descriptor. Items name their elements by offset in
// the class's tuple, the same for every call: a class describes each list once, and keeps it for
// the rest of the process, which lets serializers keep the descriptor's plan by its address.
class ArgumentList {
 public:
  // Takes the items up to the null type that ends them (at most kMaxArgumentFields).
  explicit ArgumentList(const ArgumentItem* items) noexcept;
  ArgumentList(const ArgumentList&) = delete;
  ArgumentList& operator=(const ArgumentList&) = delete;

  const ArgumentItem* Items() const noexcept { return items_; }
  const SerObjDescriptor* Descriptor() const noexcept { return descriptor_; }
  // The items before the last carried one, for a record whose last item travels apart.
  const SerObjDescriptor* HeadDescriptor() const noexcept { return headDescriptor_; }
  // The last item that carries anything (not Void), or null; *index gets its position.
  const ArgumentItem* LastCarried(std::uint32_t* index) const noexcept {
    if (lastCarried_ < 0) return nullptr;
    *index = static_cast<std::uint32_t>(lastCarried_);
    return &items_[lastCarried_];
  }

 private:
  ArgumentItem items_[kMaxArgumentFields + 1];
  std::int32_t lastCarried_ = -1;
  ArgumentsAbstractionSerializationInfo info_;
  ArgumentsAbstractionSerializationInfo headInfo_;
  const SerObjDescriptor* descriptor_;
  const SerObjDescriptor* headDescriptor_;
};

// The serialization bodies every abstraction shares: the tuple travels as if it were a structure
// whose fields are the list's items. `data` is the tuple the items' offsets refer to.
struct UseSerObjDescriptor {
  static result_t SerializeToBuffer(const ArgumentList& list, const void* data, const SerializationBlock& block,
                                    const SerializedBuffer& out) noexcept;
  // With `lendBlocks`, a large byte block of the caller's that ends the record is linked where it
  // lies instead of copied: for the proxy's request, whose rope lives only through the
  // synchronous call. The bytes on the wire are the same either way.
  static result_t SerializeToRope(const ArgumentList& list, const void* data, const SerializationBlock& block,
                                  OutPacket& out, bool lendBlocks = false) noexcept;
  static result_t DeserializeFromBuffer(const ArgumentList& list, void* data, const SerializationBlock& block,
                                        const BinaryInput& range, std::uint32_t* consumed) noexcept;
  // Leaves the reader right after the bytes consumed; on failure it does not move. A
  // ReceivedBytes field that ends the record is read in place when the rest of the message lies
  // in one chunk.
  static result_t DeserializeFromRope(const ArgumentList& list, void* data, const SerializationBlock& block,
                                      SequentialRopeStreamReader& reader) noexcept;
};

// The helpers the marshallers call. Handle 0 stands for a null object both ways.
result_t MarshalObjectHelper(iid_t iid, IObject* object, std::uint64_t* handle, MarshallingContext& context) noexcept;
result_t UnmarshalObjectHelper(iid_t iid, std::uint64_t handle, IObject** object, MarshallingContext& context) noexcept;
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
// A value the method did not return travels as a default value, where null flags travel.
result_t CheckReturnedPointer(bool present, MarshallingContext& context) noexcept;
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
  return ArgumentItem{&type,
                      static_cast<std::uint32_t>(static_cast<const char*>(field) - static_cast<const char*>(base))};
}

// Where a holder finds its field in a storage: a data member, or a function of the storage.
template <auto Field, class S>
const void* FieldAddress(const S& storage) noexcept {
  if constexpr (std::is_member_object_pointer_v<decltype(Field)>)
    return &(storage.*Field);
  else
    return Field(storage);
}

template <const ArgumentType& Type, auto Field>
struct FieldHolder {
  template <class S>
  static ArgumentItem Item(const S& storage, const void* base) noexcept {
    return ItemAt(Type, FieldAddress<Field>(storage), base);
  }
};

}  // namespace detail

// Holders: how an element reaches what travels in one direction.

// Nothing travels in that direction: the serializer writes and reads nothing.
struct Void {
  static constexpr ArgumentType kType{ser::kTypeNoValue, 0x0F, 0, nullptr};
  template <class S>
  static ArgumentItem Item(const S&, const void*) noexcept {
    return ArgumentItem{&kType, 0};
  }
};

// A scalar, string or vector through a reference.
template <const ArgumentType& Type, auto Field>
struct ByRef : detail::FieldHolder<Type, Field> {};

// A structure of the caller's, reached through a pointer.
template <const ArgumentType& Type, auto Field>
struct StrPtr : detail::FieldHolder<Type, Field> {};

// A structure deserialized into, or serialized from, the stub's storage.
template <const ArgumentType& Type, auto Field>
struct StrRef : detail::FieldHolder<Type, Field> {};

// Objects travel as 64-bit handles that the connection's stub registry makes and resolves.
inline constexpr ArgumentType kHandleType{ser::kTypeInt64, ser::kFlagIndirect, sizeof(std::uint64_t), nullptr};

// The handle that stands for an object on the wire.
template <auto Field>
struct ValHandle : detail::FieldHolder<kHandleType, Field> {};

inline constexpr ArgumentType kSerIdType{ser::kTypeInt32, ser::kFlagIndirect, sizeof(std::uint32_t), nullptr};

// The serialization id sent with a structure passed by pointer.
template <auto Field>
struct OptSerId : detail::FieldHolder<kSerIdType, Field> {};

// One element of one side: the declared parameter type, the holder through which it is read from
// incoming data, its storage, and the holder through which it is written to outgoing data.
template <class Declared, class Reads, class Storage, class Writes>
struct RemoteArgument3 : Storage {
  using DeclaredType = Declared;
  using ReadHolder = Reads;
  using WriteHolder = Writes;
};

// Storages.

// A value held in the storage itself, which the serializer reaches through `ref`.
template <class T>
struct HeldValue {
  T value{};
  T* ref = &value;
  HeldValue() = default;
  HeldValue(const HeldValue&) = delete;
  HeldValue& operator=(const HeldValue&) = delete;
};

// The stub's structure, held by value and described to the serializer as a typed pointer.
template <class S>
struct Struct {
  S value{};
  TypedObjectPtr target{&value, SerTypeTraits<S>::kSerializationId, nullptr};
  TypedObjectPtr* ref = &target;
  // The call handed null for it.
  bool null = false;
  Struct() = default;
  Struct(const Struct&) = delete;
  Struct& operator=(const Struct&) = delete;
};

// The interface pointer the stub holds, and the handle that stands for it.
template <class I>
struct Obj : HeldValue<std::uint64_t> {
  iface_ptr_t<I> object;
  // An output object whose null flag arrived set is not asked for.
  bool wanted = true;
};

namespace arg {

// What a form does not override: nothing to marshal, nothing to demarshal.
struct ArgumentDefaults {
  template <class S>
  static result_t ProxyMarshal(S&, MarshallingContext&, std::uint32_t) noexcept {
    return sOk;
  }
  template <class S>
  static result_t ProxyDemarshal(S&, MarshallingContext&, std::uint32_t) noexcept {
    return sOk;
  }
  template <class S>
  static result_t StubDemarshal(S&, MarshallingContext&, std::uint32_t) noexcept {
    return sOk;
  }
  template <class S>
  static result_t StubMarshal(S&, MarshallingContext&, std::uint32_t) noexcept {
    return sOk;
  }
};

// The record of a value held through a pointer: flag 0x10, or 0x8000 for containers and
// structures, which name it themselves. Extra: the element helper of a container, or nullptr.
template <class T, std::uint32_t Code, std::uint32_t Flags = 0, auto Extra = nullptr>
inline constexpr ArgumentType kIndirect{Code, (Flags & ser::kFlagPointer) != 0 ? Flags : Flags | ser::kFlagIndirect,
                                        static_cast<std::uint32_t>(sizeof(T)), static_cast<const void*>(Extra)};

// The holder that writes `Going` on the sending side and `Coming` on the replying side of a form
// that travels one way.
template <class Dir, class Holder>
using RequestHolder = std::conditional_t<std::is_same_v<Dir, tags::In>, Holder, Void>;
template <class Dir, class Holder>
using ReplyHolder = std::conditional_t<std::is_same_v<Dir, tags::In>, Void, Holder>;

// The method's result, element 0: travels back only.
struct Result : ArgumentDefaults {
  using Direction = tags::Out;
  using Category = tags::Scalar;
  using Storage = HeldValue<std::int32_t>;
  using Holder = ByRef<kIndirect<std::int32_t, ser::kTypeInt32>, &Storage::ref>;
  using ProxyArgument = RemoteArgument3<std::int32_t&, Holder, Storage, Void>;
  using StubArgument = RemoteArgument3<std::int32_t, Void, Storage, Holder>;
};

// A value the caller passes in: by value or reference; the target gets a const reference.
template <class T, std::uint32_t Code, std::uint32_t Flags = 0, auto Extra = nullptr>
struct InValue : ArgumentDefaults {
  using Direction = tags::In;
  using Category = tags::Scalar;
  static constexpr const ArgumentType& kType = kIndirect<T, Code, Flags, Extra>;
  struct ProxyStorage {
    const T* ref = nullptr;
  };
  using StubStorage = HeldValue<T>;
  using ProxyArgument =
      RemoteArgument3<const T&, Void, ProxyStorage, ByRef<kIndirect<T, Code, Flags, Extra>, &ProxyStorage::ref>>;
  using StubArgument =
      RemoteArgument3<const T&, ByRef<kIndirect<T, Code, Flags, Extra>, &StubStorage::ref>, StubStorage, Void>;

  static void Bind(ProxyStorage& s, const T& value) noexcept { s.ref = &value; }
  static const T& Arg(StubStorage& s) noexcept { return s.value; }
};

// A value the method returns through a pointer the caller gives; a null pointer fails the reply.
template <class T, std::uint32_t Code, std::uint32_t Flags = 0, auto Extra = nullptr>
struct OutValue : ArgumentDefaults {
  using Direction = tags::Out;
  using Category = tags::Scalar;
  static constexpr const ArgumentType& kType = kIndirect<T, Code, Flags, Extra>;
  struct ProxyStorage {
    T* ref = nullptr;
  };
  using StubStorage = HeldValue<T>;
  using ProxyArgument =
      RemoteArgument3<T*, ByRef<kIndirect<T, Code, Flags, Extra>, &ProxyStorage::ref>, ProxyStorage, Void>;
  using StubArgument =
      RemoteArgument3<T*, Void, StubStorage, ByRef<kIndirect<T, Code, Flags, Extra>, &StubStorage::ref>>;

  static void Bind(ProxyStorage& s, T* value) noexcept { s.ref = value; }
  static T* Arg(StubStorage& s) noexcept { return &s.value; }
};

// A value the caller lends by pointer: it goes with the request and the method's value comes
// back into it.
template <class T, std::uint32_t Code, std::uint32_t Flags = 0, auto Extra = nullptr>
struct InOutValue : ArgumentDefaults {
  using Direction = tags::InOut;
  using Category = tags::Scalar;
  static constexpr const ArgumentType& kType = kIndirect<T, Code, Flags, Extra>;
  struct ProxyStorage {
    T* ref = nullptr;
  };
  using StubStorage = HeldValue<T>;
  using ProxyHolder = ByRef<kIndirect<T, Code, Flags, Extra>, &ProxyStorage::ref>;
  using StubHolder = ByRef<kIndirect<T, Code, Flags, Extra>, &StubStorage::ref>;
  using ProxyArgument = RemoteArgument3<T*, ProxyHolder, ProxyStorage, ProxyHolder>;
  using StubArgument = RemoteArgument3<T*, StubHolder, StubStorage, StubHolder>;

  static void Bind(ProxyStorage& s, T* value) noexcept { s.ref = value; }
  static T* Arg(StubStorage& s) noexcept { return &s.value; }
};

// An output pointer the caller may leave null: the request says whether it is there, the reply
// carries the value (a default one when the method had none to fill).
template <class T, std::uint32_t Code>
struct OptionalOut : ArgumentDefaults {
  using Direction = tags::Out;
  using Category = tags::Scalar;
  static constexpr const ArgumentType& kPresence = kIndirect<bool, ser::kTypeBool>;
  static constexpr const ArgumentType& kType = kIndirect<T, Code>;
  struct ProxyStorage {
    bool present = false;
    bool* sentRef = &present;
    T* ref = nullptr;
    T fallback{};
    ProxyStorage() = default;
    ProxyStorage(const ProxyStorage&) = delete;
    ProxyStorage& operator=(const ProxyStorage&) = delete;
  };
  struct StubStorage {
    bool present = false;
    bool* sentRef = &present;
    T value{};
    T* ref = &value;
    StubStorage() = default;
    StubStorage(const StubStorage&) = delete;
    StubStorage& operator=(const StubStorage&) = delete;
  };
  using ProxyArgument = RemoteArgument3<T*, ByRef<kIndirect<T, Code>, &ProxyStorage::ref>, ProxyStorage,
                                        ByRef<kIndirect<bool, ser::kTypeBool>, &ProxyStorage::sentRef>>;
  using StubArgument = RemoteArgument3<T*, ByRef<kIndirect<bool, ser::kTypeBool>, &StubStorage::sentRef>, StubStorage,
                                       ByRef<kIndirect<T, Code>, &StubStorage::ref>>;

  static void Bind(ProxyStorage& s, T* value) noexcept { s.ref = value; }
  static result_t ProxyMarshal(ProxyStorage& s, MarshallingContext& context, std::uint32_t position) noexcept {
    s.present = s.ref != nullptr;
    if (!s.present) {
      detail::SetNullAt(context, position);
      s.ref = &s.fallback;
    }
    return sOk;
  }
  static result_t StubMarshal(StubStorage& s, MarshallingContext& context, std::uint32_t) noexcept {
    return detail::CheckReturnedPointer(s.present, context);
  }
  static T* Arg(StubStorage& s) noexcept { return s.present ? &s.value : nullptr; }
};

// An object the caller passes in, of interface I (seen as Iid).
template <class I, iid_t Iid = I::Iid>
struct InInterface : ArgumentDefaults {
  using Direction = tags::In;
  using Category = tags::Object;
  struct ProxyStorage : HeldValue<std::uint64_t> {
    I* object = nullptr;
  };
  using StubStorage = Obj<IObject>;
  using ProxyArgument = RemoteArgument3<I*, Void, ProxyStorage, ValHandle<&ProxyStorage::ref>>;
  using StubArgument = RemoteArgument3<I*, ValHandle<&StubStorage::ref>, StubStorage, Void>;

  static void Bind(ProxyStorage& s, I* object) noexcept { s.object = object; }
  static result_t ProxyMarshal(ProxyStorage& s, MarshallingContext& context, std::uint32_t position) noexcept {
    if (s.object == nullptr) detail::SetNullAt(context, position);
    return detail::MarshalObjectHelper(Iid, s.object, &s.value, context);
  }
  static result_t StubDemarshal(StubStorage& s, MarshallingContext& context, std::uint32_t position) noexcept {
    const result_t made = detail::UnmarshalObjectHelper(Iid, s.value, s.object.put(), context);
    if (UVO_FAILED(made)) return made;
    if (detail::IsNullAt(context, position)) s.object.reset();
    return sOk;
  }
  // The connection made the object for Iid.
  static I* Arg(StubStorage& s) noexcept { return static_cast<I*>(s.object.get()); }
};

template <iid_t Iid>
using InObject = InInterface<IObject, Iid>;

// An object the method returns through the caller's out pointer, of interface I (seen as Iid).
template <class I, iid_t Iid = I::Iid>
struct OutInterface : ArgumentDefaults {
  using Direction = tags::Out;
  using Category = tags::Object;
  struct ProxyStorage : HeldValue<std::uint64_t> {
    I** out = nullptr;
  };
  using StubStorage = Obj<I>;
  using ProxyArgument = RemoteArgument3<I**, ValHandle<&ProxyStorage::ref>, ProxyStorage, Void>;
  using StubArgument = RemoteArgument3<I**, Void, StubStorage, ValHandle<&StubStorage::ref>>;

  static void Bind(ProxyStorage& s, I** out) noexcept {
    s.out = out;
    if (out != nullptr) *out = nullptr;
  }
  static result_t ProxyMarshal(ProxyStorage& s, MarshallingContext& context, std::uint32_t position) noexcept {
    if (s.out == nullptr) detail::SetNullAt(context, position);
    return sOk;
  }
  static result_t ProxyDemarshal(ProxyStorage& s, MarshallingContext& context, std::uint32_t) noexcept {
    iface_ptr_t<IObject> object;
    const result_t made = detail::UnmarshalObjectHelper(Iid, s.value, object.put(), context);
    if (UVO_FAILED(made)) return made;
    if (s.out != nullptr) *s.out = static_cast<I*>(object.detach());
    return sOk;
  }
  static result_t StubDemarshal(StubStorage& s, MarshallingContext& context, std::uint32_t position) noexcept {
    s.wanted = !detail::IsNullAt(context, position);
    return sOk;
  }
  static result_t StubMarshal(StubStorage& s, MarshallingContext& context, std::uint32_t) noexcept {
    return detail::MarshalObjectHelper(Iid, s.object.get(), &s.value, context);
  }
  static I** Arg(StubStorage& s) noexcept { return s.wanted ? s.object.put() : nullptr; }
};

template <iid_t Iid>
using OutObject = OutInterface<IObject, Iid>;

// A structure the caller passes by pointer, of the declared type or one based on it; null
// travels as a default instance with its null flag where the connection allows it.
template <class S>
inline constexpr ArgumentType kStructType{SerTypeTraits<S>::kSerializationId,
                                          ser::kFlagsPolymorphicHolder | ser::kFlagPointer,
                                          static_cast<std::uint32_t>(sizeof(uvo::detail::DescribedObjectPtr)), nullptr};

template <class S>
struct InStruct : ArgumentDefaults {
  using Direction = tags::In;
  using Category = tags::Struct;
  static constexpr const ArgumentType& kType = kStructType<S>;
  struct ProxyStorage {
    const uvo::detail::DescribedObjectPtr* ref = nullptr;
    uvo::detail::DescribedObjectPtr fallback;
  };
  struct StubStorage {
    uvo::detail::DescribedObjectPtr value;
    uvo::detail::DescribedObjectPtr* ref = &value;
    StubStorage() = default;
    StubStorage(const StubStorage&) = delete;
    StubStorage& operator=(const StubStorage&) = delete;
  };
  using Declared = const uvo::detail::DescribedObjectPtr*;
  using ProxyArgument = RemoteArgument3<Declared, Void, ProxyStorage, StrPtr<kStructType<S>, &ProxyStorage::ref>>;
  using StubArgument = RemoteArgument3<Declared, StrRef<kStructType<S>, &StubStorage::ref>, StubStorage, Void>;

  static void Bind(ProxyStorage& s, Declared value) noexcept { s.ref = value; }
  static result_t ProxyMarshal(ProxyStorage& s, MarshallingContext& context, std::uint32_t position) noexcept {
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
  static result_t StubDemarshal(StubStorage& s, MarshallingContext& context, std::uint32_t position) noexcept {
    if (detail::IsNullAt(context, position)) s.value.Reset();
    return sOk;
  }
  static Declared Arg(StubStorage& s) noexcept { return s.value ? &s.value : nullptr; }
};

// A structure the caller holds: its serialization id goes with the request, the stub creates an
// instance of that type for the method to fill, and the filled structure comes back into the
// caller's.
template <class S>
struct SerIdStruct : ArgumentDefaults {
  using Direction = tags::InOut;
  using Category = tags::Struct;
  static constexpr const ArgumentType& kType = kStructType<S>;
  struct ProxyStorage {
    std::uint32_t serializationId = 0;
    std::uint32_t* sentRef = &serializationId;
    uvo::detail::DescribedObjectPtr* ref = nullptr;
    uvo::detail::DescribedObjectPtr fallback;
    ProxyStorage() = default;
    ProxyStorage(const ProxyStorage&) = delete;
    ProxyStorage& operator=(const ProxyStorage&) = delete;
  };
  struct StubStorage {
    std::uint32_t serializationId = 0;
    std::uint32_t* sentRef = &serializationId;
    uvo::detail::DescribedObjectPtr value;
    uvo::detail::DescribedObjectPtr* ref = &value;
    StubStorage() = default;
    StubStorage(const StubStorage&) = delete;
    StubStorage& operator=(const StubStorage&) = delete;
  };
  using Declared = uvo::detail::DescribedObjectPtr*;
  using ProxyArgument = RemoteArgument3<Declared, StrPtr<kStructType<S>, &ProxyStorage::ref>, ProxyStorage,
                                        OptSerId<&ProxyStorage::sentRef>>;
  using StubArgument = RemoteArgument3<Declared, OptSerId<&StubStorage::sentRef>, StubStorage,
                                       StrRef<kStructType<S>, &StubStorage::ref>>;

  static void Bind(ProxyStorage& s, Declared value) noexcept {
    s.ref = value;
    if (value != nullptr && value->get() != nullptr && value->descriptor() != nullptr)
      s.serializationId = value->descriptor()->serializationId;
  }
  static result_t ProxyMarshal(ProxyStorage& s, MarshallingContext& context, std::uint32_t position) noexcept {
    if (s.ref == nullptr) {
      detail::SetNullAt(context, position);
      s.ref = &s.fallback;
    }
    return sOk;
  }
  static result_t StubDemarshal(StubStorage& s, MarshallingContext& context, std::uint32_t position) noexcept {
    const result_t made =
        detail::CreateStructureBySerId(SerTypeTraits<S>::kSerializationId, s.serializationId, s.value, context);
    if (UVO_FAILED(made)) return made;
    if (detail::IsNullAt(context, position)) s.value.Reset();
    return sOk;
  }
  static Declared Arg(StubStorage& s) noexcept { return s.value ? &s.value : nullptr; }
};

// A structure of the caller's described as a typed pointer; the stub holds its own through a
// pointer to its typed pointer: the same bytes on the wire.
template <class S>
inline constexpr ArgumentType kTypedStructType{SerTypeTraits<S>::kSerializationId, ser::kCompositeTypedPointer,
                                               static_cast<std::uint32_t>(sizeof(TypedObjectPtr)), nullptr};
template <class S>
inline constexpr ArgumentType kHeldStructType{SerTypeTraits<S>::kSerializationId,
                                              ser::kCompositeTypedPointer | ser::kFlagPointer,
                                              static_cast<std::uint32_t>(sizeof(TypedObjectPtr)), nullptr};

// A structure the method fills in the caller's memory.
template <class S>
struct OutStruct : ArgumentDefaults {
  using Direction = tags::Out;
  using Category = tags::Struct;
  struct ProxyStorage {
    TypedObjectPtr target{nullptr, SerTypeTraits<S>::kSerializationId, nullptr};
  };
  using StubStorage = Struct<S>;
  using ProxyArgument = RemoteArgument3<S*, StrPtr<kTypedStructType<S>, &ProxyStorage::target>, ProxyStorage, Void>;
  using StubArgument = RemoteArgument3<S*, Void, StubStorage, StrRef<kHeldStructType<S>, &StubStorage::ref>>;

  static void Bind(ProxyStorage& s, S* value) noexcept { s.target.object = value; }
  static S* Arg(StubStorage& s) noexcept { return &s.value; }
};

// The byte vector of the stub side that stands for a byte range of the caller.
inline constexpr ArgumentType kStubByteVectorType{ser::kTypeByte, ser::kFlagVector | ser::kFlagPointer,
                                                  static_cast<std::uint32_t>(sizeof(types::byte_vector_t)), nullptr};
inline constexpr ArgumentType kByteRangeType = kIndirect<types::byte_range_t, ser::kTypeByteRange>;
// The same record for ReceivedBytes: the serializer sees the byte vector behind `ref`, the
// rope reader may fill `view` instead.
inline constexpr ArgumentType kReceivedBytesType{ser::kTypeByte, ser::kFlagVector | ser::kFlagPointer,
                                                 static_cast<std::uint32_t>(sizeof(types::byte_vector_t)), nullptr};

// Bytes a stub receives: where the request holds them in one piece they are used where they lie
// (`view`, valid while the request is), else they are copied into the vector behind `ref`.
struct ReceivedBytes {
  types::byte_vector_t* ref;
  types::byte_range_t view{nullptr, nullptr};
  bool inPlace = false;

  types::byte_range_t Range() const noexcept {
    return inPlace ? view : types::byte_range_t{ref->data(), ref->data() + ref->size()};
  }
};

// Bytes the caller passes in.
struct InRange : ArgumentDefaults {
  using Direction = tags::In;
  using Category = tags::Scalar;
  struct ProxyStorage {
    const types::byte_range_t* ref = nullptr;
  };
  // The method reads the bytes where the request holds them when it can, so it must not write
  // into them.
  struct StubStorage {
    types::byte_vector_t bytes;
    ReceivedBytes received{&bytes};
    StubStorage() = default;
    StubStorage(const StubStorage&) = delete;
    StubStorage& operator=(const StubStorage&) = delete;
  };
  using ProxyArgument =
      RemoteArgument3<const types::byte_range_t&, Void, ProxyStorage, ByRef<kByteRangeType, &ProxyStorage::ref>>;
  using StubArgument =
      RemoteArgument3<types::byte_range_t, ByRef<kReceivedBytesType, &StubStorage::received>, StubStorage, Void>;

  static void Bind(ProxyStorage& s, const types::byte_range_t& value) noexcept { s.ref = &value; }
  static types::byte_range_t Arg(StubStorage& s) noexcept { return s.received.Range(); }
};

// A buffer of the caller that the method fills: its length goes, its contents come back, and
// the caller's range ends where the method's data ends. The method may shorten the range it is
// given but neither move nor lengthen it.
struct InOutRange : ArgumentDefaults {
  using Direction = tags::InOut;
  using Category = tags::Scalar;
  static constexpr const ArgumentType& kSizeType = kIndirect<std::uint32_t, ser::kTypeInt32>;
  struct ProxyStorage {
    std::uint32_t size = 0;
    std::uint32_t* sentRef = &size;
    types::byte_range_t* caller = nullptr;
    types::byte_range_t received{nullptr, nullptr};
    types::byte_range_t* ref = &received;
    ProxyStorage() = default;
    ProxyStorage(const ProxyStorage&) = delete;
    ProxyStorage& operator=(const ProxyStorage&) = delete;
  };
  struct StubStorage {
    std::uint32_t size = 0;
    std::uint32_t* sentRef = &size;
    types::byte_vector_t bytes;
    types::byte_vector_t* ref = &bytes;
    types::byte_range_t handed{nullptr, nullptr};
    types::byte_range_t working{nullptr, nullptr};
    StubStorage() = default;
    StubStorage(const StubStorage&) = delete;
    StubStorage& operator=(const StubStorage&) = delete;
  };
  using ProxyArgument = RemoteArgument3<types::byte_range_t*, ByRef<kByteRangeType, &ProxyStorage::ref>, ProxyStorage,
                                        ByRef<kIndirect<std::uint32_t, ser::kTypeInt32>, &ProxyStorage::sentRef>>;
  using StubArgument =
      RemoteArgument3<types::byte_range_t&, ByRef<kIndirect<std::uint32_t, ser::kTypeInt32>, &StubStorage::sentRef>,
                      StubStorage, ByRef<kStubByteVectorType, &StubStorage::ref>>;

  static void Bind(ProxyStorage& s, types::byte_range_t* value) noexcept {
    s.caller = value;
    if (value != nullptr) {
      s.received = *value;
      s.size = value->size();
    }
  }
  static result_t ProxyMarshal(ProxyStorage& s, MarshallingContext& context, std::uint32_t position) noexcept {
    if (s.caller == nullptr) {
      detail::SetNullAt(context, position);
      return detail::RefuseNullInput(context);
    }
    return sOk;
  }
  static result_t ProxyDemarshal(ProxyStorage& s, MarshallingContext&, std::uint32_t) noexcept {
    s.caller->end = s.caller->begin + s.received.size();
    return sOk;
  }
  static result_t StubDemarshal(StubStorage& s, MarshallingContext& context, std::uint32_t) noexcept {
    const result_t resized = detail::ResizeReceivedVector(s.size, s.bytes, context);
    if (UVO_FAILED(resized)) return resized;
    s.handed = types::byte_range_t{s.bytes.data(), s.bytes.data() + s.bytes.size()};
    s.working = s.handed;
    return sOk;
  }
  static result_t StubMarshal(StubStorage& s, MarshallingContext& context, std::uint32_t) noexcept {
    const result_t checked = detail::CheckInOutRange(s.handed, s.working, context);
    if (UVO_FAILED(checked)) return checked;
    s.bytes.resize(s.working.size());
    return sOk;
  }
  static types::byte_range_t& Arg(StubStorage& s) noexcept { return s.working; }
};

}  // namespace arg

namespace detail {

template <class Tuple, class F, std::size_t... I>
result_t ForEachElement(Tuple& elements, F&& step, std::index_sequence<I...>) noexcept {
  result_t result = sOk;
  // Stops at the first failure; later elements stay as they are.
  (void)((UVO_SUCCEEDED(result = step(std::integral_constant<std::size_t, I>{}, std::get<I>(elements))) && ...));
  return result;
}

enum class CallSide { Proxy, Stub };

// Which half of each argument form one side of a call uses: its elements and its steps.
template <CallSide Side>
struct SideOf {
  static constexpr bool kStub = Side == CallSide::Stub;

  template <class Form>
  using Element = std::conditional_t<kStub, typename Form::StubArgument, typename Form::ProxyArgument>;

  template <class Form, class E>
  static result_t Marshal(E& e, MarshallingContext& c, std::uint32_t position) noexcept {
    if constexpr (kStub)
      return Form::StubMarshal(e, c, position);
    else
      return Form::ProxyMarshal(e, c, position);
  }
  template <class Form, class E>
  static result_t Demarshal(E& e, MarshallingContext& c, std::uint32_t position) noexcept {
    if constexpr (kStub)
      return Form::StubDemarshal(e, c, position);
    else
      return Form::ProxyDemarshal(e, c, position);
  }
};

// The argument tuple of a method: the forms of its parameters in declaration order, the result
// implied. Instance is one side's storage of one call; item offsets are taken from its start.
template <class... Args>
struct Tuple {
  static_assert(sizeof...(Args) + 1 <= kMaxArgumentFields, "a call takes at most ten elements");

  template <CallSide Side>
  struct Instance {
    typename SideOf<Side>::template Element<arg::Result> result;
    std::tuple<typename SideOf<Side>::template Element<Args>...> params;
  };
};

}  // namespace detail

// The argument tuples by element count, the result included.
using Tuple1 = detail::Tuple<>;
template <class A1>
using Tuple2 = detail::Tuple<A1>;
template <class A1, class A2>
using Tuple3 = detail::Tuple<A1, A2>;
template <class A1, class A2, class A3>
using Tuple4 = detail::Tuple<A1, A2, A3>;
template <class A1, class A2, class A3, class A4>
using Tuple5 = detail::Tuple<A1, A2, A3, A4>;
template <class A1, class A2, class A3, class A4, class A5>
using Tuple6 = detail::Tuple<A1, A2, A3, A4, A5>;

namespace detail {

template <class ArgumentTuple, class Policy = UseSerObjDescriptor, CallSide Side = CallSide::Proxy>
class ArgumentsAbstraction6;

// What both sides do with their elements; the proxy side (the default) holds the caller's
// arguments, element 0 the result word the reply fills. The stub side is CallAbstraction6.
template <class... Args, class Policy, CallSide Side>
class ArgumentsAbstraction6<Tuple<Args...>, Policy, Side> : public IArgumentsAbstraction6 {
 public:
  using Instance = typename Tuple<Args...>::template Instance<Side>;
  using Sides = SideOf<Side>;

  explicit ArgumentsAbstraction6(typename Args::ProxyArgument::DeclaredType... params) noexcept
      requires(Side == CallSide::Proxy) {
    BindAll(std::index_sequence_for<Args...>{}, params...);
  }
  ~ArgumentsAbstraction6() override = default;
  ArgumentsAbstraction6(const ArgumentsAbstraction6&) = delete;
  ArgumentsAbstraction6& operator=(const ArgumentsAbstraction6&) = delete;

  // The remote method's own result: on the proxy side once a reply was demarshalled.
  std::int32_t Result() const noexcept { return instance_.result.value; }

  result_t Marshal(MarshallingContext& context) override {
    return Walk(context, [](auto form, auto& element, MarshallingContext& c, std::uint32_t position) noexcept {
      return Sides::template Marshal<typename decltype(form)::type>(element, c, position);
    });
  }
  result_t Demarshal(MarshallingContext& context) override {
    return Walk(context, [](auto form, auto& element, MarshallingContext& c, std::uint32_t position) noexcept {
      return Sides::template Demarshal<typename decltype(form)::type>(element, c, position);
    });
  }
  void* GetSendStorage() override { return &instance_; }
  void* GetReceiveStorage() override { return &instance_; }
  result_t Invoke(IObject*) override { return sOk; }
  result_t SerializeToBuffer(const SerializationBlock& block, const SerializedBuffer& out) override {
    return Policy::SerializeToBuffer(OutgoingList(), &instance_, block, out);
  }
  result_t DeserializeFromBuffer(const SerializationBlock& block, const BinaryInput& range,
                                 std::uint32_t* consumed) override {
    return Policy::DeserializeFromBuffer(IncomingList(), &instance_, block, range, consumed);
  }
  result_t SerializeToRope(const SerializationBlock& block, OutPacket& out) override {
    // The proxy's request lives through the synchronous call; a stub's reply outlives its storage.
    return Policy::SerializeToRope(OutgoingList(), &instance_, block, out, Side == CallSide::Proxy);
  }
  result_t DeserializeFromRope(const SerializationBlock& block, SequentialRopeStreamReader& reader) override {
    return Policy::DeserializeFromRope(IncomingList(), &instance_, block, reader);
  }

 protected:
  ArgumentsAbstraction6() noexcept requires(Side == CallSide::Stub) {}

  Instance instance_;

 private:
  template <std::size_t... I>
  void BindAll(std::index_sequence<I...>, typename Args::ProxyArgument::DeclaredType... params) noexcept {
    (Args::Bind(std::get<I>(instance_.params), params), ...);
  }

  // Element i takes null-flag position i; the counter moves on by one per element.
  template <class Step>
  result_t Walk(MarshallingContext& context, Step step) noexcept {
    context.nullFlags.counter += 1 + sizeof...(Args);
    return ForEachElement(
        instance_.params,
        [&](auto index, auto& element) noexcept {
          using Form = std::tuple_element_t<decltype(index)::value, std::tuple<Args...>>;
          const auto position = static_cast<std::uint32_t>(decltype(index)::value + 1);
          return step(std::type_identity<Form>{}, element, context, position);
        },
        std::index_sequence_for<Args...>{});
  }

  // The class's lists, described by the first call that needs them.
  const ArgumentList& OutgoingList() const noexcept {
    ArgumentItem items[kMaxArgumentFields + 1];
    static const ArgumentList list(Outgoing(items));
    return list;
  }
  const ArgumentList& IncomingList() const noexcept {
    ArgumentItem items[kMaxArgumentFields + 1];
    static const ArgumentList list(Incoming(items));
    return list;
  }

  ArgumentItem* Outgoing(ArgumentItem* items) const noexcept {
    items[0] = decltype(instance_.result)::WriteHolder::Item(instance_.result, &instance_);
    FillItems(items, [&](const auto& element) {
      return std::remove_cvref_t<decltype(element)>::WriteHolder::Item(element, &instance_);
    });
    return items;
  }
  ArgumentItem* Incoming(ArgumentItem* items) const noexcept {
    items[0] = decltype(instance_.result)::ReadHolder::Item(instance_.result, &instance_);
    FillItems(items, [&](const auto& element) {
      return std::remove_cvref_t<decltype(element)>::ReadHolder::Item(element, &instance_);
    });
    return items;
  }
  // Fills the parameters' items after the result's and ends the list.
  template <class Make>
  void FillItems(ArgumentItem* items, Make make) const noexcept {
    std::size_t n = 1;
    std::apply([&](const auto&... elements) { ((items[n++] = make(elements)), ...); }, instance_.params);
    items[n] = ArgumentItem{nullptr, 0};
  }
};

// A form may refuse the call from its stub storage with `static bool Refuses(const StubStorage&)`.
template <class Form, class E>
bool RefusesCall(const E& element) noexcept {
  if constexpr (requires { Form::Refuses(element); })
    return Form::Refuses(element);
  else
    return false;
}

template <class Interface, class ArgumentTuple, class Policy = UseSerObjDescriptor>
class CallAbstraction6;

// The stub side: the values of one served call and the invoker that hands them to the target.
template <class Interface, class... Args, class Policy>
class CallAbstraction6<Interface, Tuple<Args...>, Policy> final
    : public ArgumentsAbstraction6<Tuple<Args...>, Policy, CallSide::Stub> {
 public:
  using Invoker = result_t (*)(Interface* target, typename Args::StubArgument::DeclaredType... args);

  explicit CallAbstraction6(Invoker invoker) noexcept : invoker_(invoker) {}
  ~CallAbstraction6() override = default;

  // The target is the interface the stub holds, seen as IObject. A form that cannot hand the
  // target what it declares (a record it takes by reference arrived null) fails the call with
  // eInvalidArgument before the target sees it.
  result_t Invoke(IObject* target) override {
    auto& instance = this->instance_;
    instance.result.value = std::apply(
        [&](auto&... elements) {
          if ((RefusesCall<Args>(elements) || ...)) return eInvalidArgument;
          return invoker_(static_cast<Interface*>(target), Args::Arg(elements)...);
        },
        instance.params);
    return instance.result.value;
  }

 private:
  Invoker invoker_;
};

}  // namespace detail
}  // namespace uvo::remoting

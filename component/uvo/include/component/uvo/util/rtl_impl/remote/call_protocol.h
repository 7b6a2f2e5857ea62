#pragma once
// What every remote call shares between the proxy side, the stub side and the argument
// machinery: remoting result codes, handles and their trace text, the method descriptor, the
// null-flag limit, the priority record, the creation and marshalling contexts and the argument
// abstraction's operations.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/serialization/engine/engine.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/util/rtl_impl/remote/message_rope.h>
#include <component/uvo/util/rtl_impl/remote/transport.h>

#include <cstdint>

namespace uvo {

// Facility 2: the remoting codes (no texts in the result-code table).
inline constexpr result_t eRemoteCallFailed = MakeResult(0x80020224);
inline constexpr result_t eRemoteInvalidData = MakeResult(0x80020226);

namespace remoting {

// True for codes of facility 2, which a caller passes on unchanged.
constexpr bool IsRemotingFacility(result_t code) noexcept {
  return ((static_cast<std::uint32_t>(code) >> 16) & 0x7FFF) == 2;
}

// Names one stub in the serving process; travels as two 32-bit words, low first; 0 is none.
using RemoteHandle = std::uint64_t;

constexpr std::uint32_t HandleLow(RemoteHandle handle) noexcept { return static_cast<std::uint32_t>(handle); }
constexpr std::uint32_t HandleHigh(RemoteHandle handle) noexcept { return static_cast<std::uint32_t>(handle >> 32); }
constexpr RemoteHandle MakeHandle(std::uint32_t low, std::uint32_t high) noexcept {
  return (RemoteHandle{high} << 32) | low;
}

// Trace text of a handle: "Cr-"/"Lc-" for bit 63, "Wh-"/"If-" for bit 62, then the low 60 bits
// in the stream's current radix.
struct HandleText {
  RemoteHandle handle;
};
trace::TraceStream& operator<<(trace::TraceStream& s, HandleText item) noexcept;

inline constexpr std::uint16_t kMethodIndexMask = 0x0FFF;
inline constexpr std::uint16_t kPriorityRecordFlag = 0x8000;
inline constexpr std::uint16_t kQueryInterfaceMethod = 1000;
inline constexpr std::uint16_t kGetInterfaceMethod = 1001;
inline constexpr std::uint16_t kReleaseByValueStateMethod = 1002;
// Methods 1000 and 1001 reply with the result, then the handle's low and high words.
inline constexpr std::uint32_t kHandleReplySize = 12;

namespace static_attributes {
inline constexpr std::uint16_t PropagateThreadPriority = 0x1;
inline constexpr std::uint16_t PropagateIoPriority = 0x2;
inline constexpr std::uint16_t PropagateMemoryPriority = 0x4;
inline constexpr std::uint16_t PropagateAnyPriority = 0x7;
}  // namespace static_attributes

struct MethodDescriptor {
  iid_t interfaceId;
  // Low 12 bits: the index of the method after the three IObject operations.
  std::uint16_t methodId;
  // Known to both sides, never sent.
  std::uint16_t staticAttributes;
};

// The null-flag counter must end below this: positions 0 to 29 (a word with bit 31 is refused).
inline constexpr std::uint32_t kNullFlagPositionLimit = 31;

// Appended to a request when bit 15 of the wire method id is set.
struct CallPriority {
  std::uint8_t thread = 0x40;
  std::uint8_t io = 0x40;
  std::uint8_t memory = 0x40;
  std::uint8_t reserved = 0;
};
static_assert(sizeof(CallPriority) == 4);

// Handed to every proxy and stub creator together with kCreationContextVersion.
struct CreationContext {
  IServiceLocator* locator = nullptr;
  IAllocator* allocator = nullptr;
  ITracer* tracer = nullptr;
  IBinarySerializer* serializer = nullptr;
  ISerializationEngine* serializationService = nullptr;
  // Proxies only.
  IConnection* connection = nullptr;
  IStubRegistry* stubRegistry = nullptr;
  IMetaInfoProvider* metaInfo = nullptr;
  std::uint32_t flags = 0;
};
inline constexpr std::uint32_t kCreationContextVersion = 0x719C7543;

namespace context_flags {
// The connection exchanges null-flag words, so null pointers may be passed.
inline constexpr std::uint32_t NullPointers = 0x1;
}  // namespace context_flags

// Built on the stack for one call; the marshallers read and update it.
struct MarshallingContext {
  IStubRegistry* stubRegistry = nullptr;
  IAllocator* allocator = nullptr;
  ITracer* tracer = nullptr;
  IMetaInfoProvider* metaInfo = nullptr;
  NullFlags nullFlags;
  bool nullPointers = false;
};

// What the serialization operations of an argument abstraction work with.
struct SerializationBlock {
  IAllocator* allocator = nullptr;
  IBinarySerializer* serializer = nullptr;
  ISerializationEngine* serializationService = nullptr;
};

// SerializeToBuffer's target: the caller owns the buffer, freed through `allocator`.
struct SerializedBuffer {
  IAllocator* allocator = nullptr;
  std::uint8_t** buffer = nullptr;
  std::uint32_t* size = nullptr;
};

namespace detail {

// The operations of one call's argument object, in slot order. On the proxy side Marshal and
// SerializeToRope work on the input arguments, DeserializeFromRope and Demarshal on the output
// arguments; the stub side reverses the directions.
class IArgumentsAbstraction6 {
 public:
  virtual ~IArgumentsAbstraction6() = default;
  virtual result_t Marshal(MarshallingContext& context) = 0;
  virtual result_t Demarshal(MarshallingContext& context) = 0;
  virtual void* GetSendStorage() = 0;
  virtual void* GetReceiveStorage() = 0;
  virtual result_t Invoke(IObject* target) = 0;
  virtual result_t SerializeToBuffer(const SerializationBlock& block, const SerializedBuffer& out) = 0;
  virtual result_t DeserializeFromBuffer(const SerializationBlock& block, const BinaryInput& range,
                                         std::uint32_t* consumed) = 0;
  virtual result_t SerializeToRope(const SerializationBlock& block, OutPacket& out) = 0;
  virtual result_t DeserializeFromRope(const SerializationBlock& block, SequentialRopeStreamReader& reader) = 0;

 protected:
  IArgumentsAbstraction6() = default;
  IArgumentsAbstraction6(const IArgumentsAbstraction6&) = default;
  IArgumentsAbstraction6& operator=(const IArgumentsAbstraction6&) = default;
};

}  // namespace detail
}  // namespace remoting
}  // namespace uvo

#pragma once
// What the remoting layer calls of the transport that carries its messages,
// and the entries through which a transport hands requests to stubs.
// Operations the layer never calls keep their slots as ReservedN so that the
// tables stay in order; implementations answer them with eNotImplemented.
//
// Handles travel as two 32-bit words, low first; method ids are the 16-bit
// wire ids widened to 32 bits.

#include <component/uvo/rtl/object.h>
#include <component/uvo/system/base/handle.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace uvo::rope_v1 {
struct ChunkNode;
}  // namespace uvo::rope_v1

namespace uvo::remoting {

class OutPacket;

using ByteVector = types::byte_vector_t;

// One file beside a message.
using FileHandle = windows::FileHandle;

// Files beside a message. The list owns its handles: clearing or destroying
// it closes them.
using FileList = types::vector_t<FileHandle>;

// The connection object handed to proxies.
struct IConnection : IObject {
  static constexpr iid_t Iid = 0x5A3C7E11;

  virtual result_t Reserved1() = 0;
  virtual result_t Reserved2() = 0;
  // Sends one flat request and replaces the content of *reply by the reply.
  virtual result_t SendReceive(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t methodId,
                               std::uint32_t size, const void* data, ByteVector* reply) = 0;
  // Drops `count` references that this side holds on the peer's stub.
  virtual result_t ReleaseHandle(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t count) = 0;

 protected:
  ~IConnection() = default;
};

// Answered by connections that carry ropes as they are.
struct IRopeTransport : IObject {
  static constexpr iid_t Iid = 0x31FAA9D8;

  // Sends the request's stream 1 and appends the reply to *reply.
  virtual result_t SendReceiveWithRopes(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t methodId,
                                        const rope_v1::ChunkNode* request, OutPacket* reply) = 0;

 protected:
  ~IRopeTransport() = default;
};

// Answered by every connection: the local stubs it serves to the peer and the
// proxies it holds on the peer's stubs.
struct IStubRegistry : IObject {
  static constexpr iid_t Iid = 0xE361F249;

  // Creates or finds the stub of `object` for interface `iid`; the peer owns
  // one reference on the returned handle.
  virtual result_t RegisterStub(iid_t iid, IObject* object, std::uint64_t* handle) = 0;
  // Turns an object argument into a handle; null objects give handle 0.
  virtual result_t MarshalObject(iid_t iid, IObject* object, std::uint64_t* handle) = 0;
  virtual result_t Reserved1() = 0;
  virtual result_t Reserved2() = 0;
  // A proxy for the peer's handle, taking over the reference that the handle
  // carries: the proxy's end releases it.
  virtual result_t CreateProxy(std::uint32_t handleLow, std::uint32_t handleHigh, iid_t iid, void** out) = 0;
  // Turns a received object argument back into an object.
  virtual result_t UnmarshalObject(std::uint32_t handleLow, std::uint32_t handleHigh, iid_t iid, void** out) = 0;
  virtual result_t Reserved3() = 0;
  // Called by a proxy whose count reached 0. Nonzero: the registry keeps the
  // proxy alive and the proxy must not destroy itself.
  virtual std::int32_t OnProxyReleased(std::uint32_t handleLow, std::uint32_t handleHigh) = 0;

 protected:
  ~IStubRegistry() = default;
};

// The stub registry's second interface.
struct IStubRegistry2 : IObject {
  static constexpr iid_t Iid = 0x7D0567EA;

  virtual result_t Reserved1() = 0;
  virtual result_t Reserved2() = 0;
  virtual result_t Reserved3() = 0;
  virtual result_t Reserved4() = 0;
  virtual result_t Reserved5() = 0;
  virtual result_t Reserved6() = 0;
  virtual result_t Reserved7() = 0;
  // Puts `object` in place of the temporary proxy registered for the handle.
  virtual result_t ReplaceProxy(std::uint32_t handleLow, std::uint32_t handleHigh, iid_t iid, IObject* object) = 0;

 protected:
  ~IStubRegistry2() = default;
};

// Flat calls that can carry files beside the data.
struct ISyncRpcWithFiles : IObject {
  static constexpr iid_t Iid = 0x9B4D47BA;

  virtual result_t SendReceive(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t methodId,
                               std::uint32_t size, const void* data, ByteVector* reply) = 0;
  virtual result_t Reserved1() = 0;
  // `files` stay the caller's (null: none); the peer receives duplicates.
  // The files of the reply are appended to *receivedFiles, owned by it.
  virtual result_t SendReceiveWithFiles(std::uint32_t handleLow, std::uint32_t handleHigh, std::uint32_t methodId,
                                        std::uint32_t size, const void* data, const FileList* files, ByteVector* reply,
                                        FileList* receivedFiles) = 0;

 protected:
  ~ISyncRpcWithFiles() = default;
};

// Answered by a connection that serves special method 1000; it has no
// operations of its own: answering it says the connection can register stubs
// for the facets its peer asks for.
struct IStubHostConnection : IObject {
  static constexpr iid_t Iid = 0xCB53CC21;

 protected:
  ~IStubHostConnection() = default;
};

}  // namespace uvo::remoting

namespace uvo {

// The flat serving entry of a stub.
struct IObjectStub2 : IObject {
  static constexpr iid_t Iid = 0x7B28A942;

  // Runs one request; on success *reply holds the reply's stream 1.
  virtual result_t Invoke(std::uint32_t methodId, const void* data, std::uint32_t size, remoting::ByteVector* reply,
                          remoting::IConnection* connection) = 0;
  virtual result_t Reserved1() = 0;
  // Destroys the stub and gives the address of its memory.
  virtual void* Destroy() = 0;

 protected:
  ~IObjectStub2() = default;
};

// Proxy/stub factory of a set of interfaces; connections find it through the
// PS factory registry by interface id.
struct IPSFactory : IObject {
  static constexpr iid_t Iid = 0x9C6D308A;

  virtual result_t CreateProxy(iid_t iid, remoting::IConnection* connection, std::uint32_t handleLow,
                               std::uint32_t handleHigh, void** out) = 0;
  virtual result_t CreateStub(iid_t iid, IObject* object, void** out) = 0;

 protected:
  ~IPSFactory() = default;
};

}  // namespace uvo

namespace uvo::remoting {

// The rope serving entry of a stub.
struct IObjectStub3 : IObject {
  static constexpr iid_t Iid = 0x2F49A170;

  virtual result_t Invoke(std::uint32_t methodId, const rope_v1::ChunkNode* request, OutPacket* reply,
                          IConnection* connection) = 0;
  virtual result_t Reserved1() = 0;

 protected:
  ~IObjectStub3() = default;
};

// Three words handed by value to the object that gives its state; the object
// reference is borrowed by GetMarshalledState.
struct StateContext {
  std::uintptr_t first = 0;
  std::uintptr_t second = 0;
  IObject* object = nullptr;
};

// The state of an object marshalled by value: the class that re-creates it,
// its bytes and the files that travel beside them.
struct MarshalledState {
  std::uint32_t classId = 0;
  ByteVector data;
  FileList files;
};

// Answered by the stubs of objects marshalled by value; the serving side of a
// connection calls it when a SendReceiveWithFiles request names such a stub.
struct IMarshalledStateSource : IObject {
  static constexpr iid_t Iid = 0x07E01D26;

  // On success *state holds the class id as 4 little-endian bytes in front of
  // the data, and the files.
  virtual result_t GetMarshalledState(StateContext context, MarshalledState* state) = 0;

 protected:
  ~IMarshalledStateSource() = default;
};

}  // namespace uvo::remoting

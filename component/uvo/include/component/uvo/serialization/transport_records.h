/*
 * Holds the plain data that remoting passes around as described records: endpoints given by a path
 * or by TCP address and port, the limits of a server factory, and a connect message. The records
 * have no behaviour beyond default values. Each carries its own SerializationId, and the
 * declarations at the end cover the bases as well as the derived records.
 */
#pragma once
// Transport and connection records of remoting. The three base records are
// empty: they only give the derived records a common described base.

#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace uvo {

// There is no virtual destructor, so a derived record must not be deleted through a pointer to
// this type.
struct TransportConnectionInfo {
  static constexpr std::uint32_t SerializationId = 0xE9DF2714;
};

struct TransportServerInfo {
  static constexpr std::uint32_t SerializationId = 0x5C125650;
};

struct TransportProviderSettings {
  static constexpr std::uint32_t SerializationId = 0xDFA803EE;
};

struct UdsTransportConnectionInfo : TransportConnectionInfo {
  // Hides the inherited id: read through the base type, SerializationId is still 0xE9DF2714.
  static constexpr std::uint32_t SerializationId = 0x27117C3B;
  types::string_t path;
};

struct UdsTransportServerInfo : TransportServerInfo {
  static constexpr std::uint32_t SerializationId = 0x19A1459A;
  types::string_t path;
};

struct TcpTransportConnectionInfo : TransportConnectionInfo {
  static constexpr std::uint32_t SerializationId = 0x56428F2C;
  // Positional brace initialisation starts with the empty base, as in {{}, address, port}.
  types::string_t localAddress;
  std::uint16_t localPort = 0;
  types::string_t remoteAddress;
  std::uint16_t remotePort = 0;
};

struct TcpBindingInfo {
  static constexpr std::uint32_t SerializationId = 0x358C7833;
  types::string_t address;
  // Sixteen bits hold 0 to 65535; converting 65536 would give 0.
  std::uint16_t portNumber = 0;
};

struct TcpTransportServerInfo : TransportServerInfo {
  static constexpr std::uint32_t SerializationId = 0xC8C7EAC8;
  // One entry per address and port pair, so one server can list several.
  types::vector_t<TcpBindingInfo> bindingInfo;
};

struct ThreadBasedORPCServerFactorySettings {
  static constexpr std::uint32_t SerializationId = 0xAC96E8FA;
  std::int32_t maxProcessorThreads = 0;
  std::int32_t maxRequestQueueLength = 0;
  bool limitPerServer = false;
};

struct ConnectMessage {
  static constexpr std::uint32_t SerializationId = 0xD0B4C80A;
  std::int32_t pid = 0;
  std::int64_t instanceId = 0;
  std::int64_t sessionId = 0;
  std::int64_t salt = 0;
  std::int64_t features = 0;
  types::u16string_t appContainerPath;
};

UVO_SER_DECLARE_DESCRIBED(TransportConnectionInfo);
UVO_SER_DECLARE_DESCRIBED(TransportServerInfo);
UVO_SER_DECLARE_DESCRIBED(TransportProviderSettings);
UVO_SER_DECLARE_DESCRIBED(UdsTransportConnectionInfo);
UVO_SER_DECLARE_DESCRIBED(UdsTransportServerInfo);
UVO_SER_DECLARE_DESCRIBED(TcpTransportConnectionInfo);
UVO_SER_DECLARE_DESCRIBED(TcpBindingInfo);
UVO_SER_DECLARE_DESCRIBED(TcpTransportServerInfo);
UVO_SER_DECLARE_DESCRIBED(ThreadBasedORPCServerFactorySettings);
UVO_SER_DECLARE_DESCRIBED(ConnectMessage);

}  // namespace uvo

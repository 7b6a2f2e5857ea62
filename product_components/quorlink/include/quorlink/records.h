#pragma once
// Records the integration-server client exchanges with its callers; the client module and its
// metainfo module compile the same definitions.

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace quor_service {

// The product identity sent as the client's user agent.
struct QuorUserAgentInfo {
  static constexpr std::uint32_t SerializationId = 0xC729A0E4;
  uvo::types::string_t productName;
  uvo::types::string_t componentName;
  uvo::types::string_t buildVersion;
};

struct QuorClientSettings {
  static constexpr std::uint32_t SerializationId = 0x5B7CEFE1;
  uvo::types::u16string_t serviceAddress;
  std::uint16_t servicePort = 7271;
  std::int32_t connectionTimeOut = 15000;  // milliseconds
  std::int32_t requestTimeOut = 15000;     // milliseconds
  uvo::types::byte_vector_t certificate;   // the trusted server certificate, PEM or DER
  QuorUserAgentInfo userAgent;
};

// The outcome of the last exchange.
struct QuorClientStatistics {
  static constexpr std::uint32_t SerializationId = 0xF55888BC;
  uvo::types::u16string_t lastRequest;
  uvo::result_t lastRequestResult = 0;
  std::int32_t lastHttpResponseCode = 200;
  std::uint64_t lastRequestTime = 0;    // framework date-time
  std::uint64_t sessionCreateTime = 0;  // framework date-time
};

}  // namespace quor_service

// Binary forms of the nine network value serializers: reading any bytes stays inside them, and a
// value that reads writes back exactly the bytes it was read from, which read back to the same value.
#include <component/uvo/net/ip_types.h>
#include <component/uvo/serialization/network_value_serializers.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace uvo;
using namespace uvo::network;

// Names the failed line, so that a replayed input shows which property broke.
void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

template <class Value>
void RoundTrip(ICustomValueSerializer* serializer, const std::uint8_t* data, std::size_t size) {
  Value value{};
  void* target = &value;
  ICustomValueSerializer::InputRange input{data, data + size};
  if (serializer->RestoreBinary(nullptr, &target, &input) < 0) {
    // The plain form must agree with the ranged one.
    Value other{};
    void* otherTarget = &other;
    Check(serializer->RestoreBinary(&otherTarget, data, static_cast<std::uint32_t>(size)) < 0);
    return;
  }
  Check(input.position >= data && input.position <= data + size);
  const auto consumed = static_cast<std::size_t>(input.position - data);

  types::byte_vector_t written;
  Check(serializer->StoreBinary(&value, &written) == sOk);
  Check(written.size() == consumed && (consumed == 0 || std::memcmp(written.data(), data, consumed) == 0));

  Value again{};
  void* againTarget = &again;
  Check(serializer->RestoreBinary(&againTarget, written.data(), static_cast<std::uint32_t>(written.size())) == sOk);
  Check(again == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace uvo::serialization;
  RoundTrip<ipv4_t>(Ipv4ValueSerializer(), data, size);
  RoundTrip<ipv6_t>(Ipv6ValueSerializer(), data, size);
  RoundTrip<ip_t>(IpValueSerializer(), data, size);
  RoundTrip<ipv4_endpoint_t>(Ipv4EndpointValueSerializer(), data, size);
  RoundTrip<ipv6_endpoint_t>(Ipv6EndpointValueSerializer(), data, size);
  RoundTrip<ip_endpoint_t>(IpEndpointValueSerializer(), data, size);
  RoundTrip<ipv4_network_t>(Ipv4NetworkValueSerializer(), data, size);
  RoundTrip<ipv6_network_t>(Ipv6NetworkValueSerializer(), data, size);
  RoundTrip<ip_network_t>(IpNetworkValueSerializer(), data, size);
  return 0;
}

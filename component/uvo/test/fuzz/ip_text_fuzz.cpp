// IP address, endpoint and network texts: parsing must never read past the text, and whatever
// parses must format to a text that parses back to the same value.
#include <component/uvo/net/ip_text.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Each character is cut to one char, which loses nothing for ASCII text. The returned view points
// into `buffer`, so it is valid only until the caller changes or destroys that string.
std::string_view Narrow(const uvo::types::string_t& text, std::string& buffer) {
  buffer.clear();
  for (std::size_t i = 0; i < text.size(); ++i) buffer.push_back(static_cast<char>(text.c_str()[i]));
  return buffer;
}

// Values are compared, not texts, because several spellings may parse to one value. A text that
// does not parse, or a value that does not format, ends the check quietly; a formatted text must
// parse.
template <typename Value, typename Parse, typename Format>
void RoundTrip(std::string_view text, Parse parse, Format format) {
  Value value{};
  if (parse(text, &value) != 0) return;
  uvo::types::string_t formatted;
  if (format(value, formatted) < 0) return;
  std::string buffer;
  Value again{};
  if (parse(Narrow(formatted, buffer), &again) != 0 || !(value == again)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace uvo::network;
  RoundTrip<ip_t>(text, ParseIpAddress, FormatIpAddress);
  RoundTrip<ip_endpoint_t>(text, ParseIpEndpoint, FormatIpEndpoint);
  RoundTrip<ip_network_t>(text, ParseIpNetwork, FormatIpNetwork);
  RoundTrip<ipv4_endpoint_t>(text, ParseIpv4Endpoint, FormatIpv4Endpoint);
  RoundTrip<ipv4_network_t>(text, ParseIpv4Network, FormatIpv4Network);
  RoundTrip<ipv6_network_t>(text, ParseIpv6Network, FormatIpv6Network);
  // This parser has no formatter paired with it here, so the call only exercises reading, with all
  // three outputs supplied.
  ipv6_t v6{};
  std::uint32_t scope = 0;
  std::uint16_t port = 0;
  (void)ParseIpv6(text, &v6, &scope, &port);
  return 0;
}

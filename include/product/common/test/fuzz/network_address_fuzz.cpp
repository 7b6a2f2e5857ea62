// Address and mask texts from outside: a text that parses formats to a text that parses back to
// the same value; a mask text that fails leaves the mask as it was.
#include <product/common/network_address.h>

#include "fuzz_root.h"
#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace {

using uvo::test::Require;

bool SameAddress(const cIP& a, const cIP& b) {
  if (a.Version != b.Version) return false;
  if (a.Version == 4) return a.IPv4 == b.IPv4;
  return a.IPv6.Address == b.IPv6.Address && a.IPv6.ZoneText.Equals(b.IPv6.ZoneText);
}

template <class Address>
void CheckRoundTrip(const std::string& text) {
  Address parsed;
  if (!parsed.FromString(text.c_str())) return;
  Require(parsed.Version == 4 || parsed.Version == 6);
  char formatted[128];
  const std::size_t needed = parsed.ToString(formatted, sizeof formatted);
  Require(needed > 1 && needed <= sizeof formatted);
  Address again;
  Require(again.FromString(formatted));
  Require(SameAddress(parsed, again));
  if constexpr (std::is_same_v<Address, cIpMask>) Require(parsed.Prefix == again.Prefix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  product::fuzz::LoadRootOnce();
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckRoundTrip<cIP>(text);
  CheckRoundTrip<cIpMask>(text);

  cIpMask kept;
  Require(kept.FromString("fe80::1%4/64"));
  if (!kept.FromString(text.c_str())) {
    char formatted[32];
    kept.ToString(formatted, sizeof formatted);
    Require(std::string(formatted) == "fe80::1%4/64");
  }
  return 0;
}

// Port lists from outside: every entry read is within 1 to 65535 with its first port not above its
// last, and the code agrees with the parse.
#include <product/common/network_address.h>

#include "fuzz_root.h"
#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using uvo::test::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  product::fuzz::LoadRootOnce();
  const std::string text(reinterpret_cast<const char*>(data), size);
  cFwPortList ports;
  const bool parsed = product::ParsePortList(text.c_str(), ports);
  for (const cFwPort& port : ports) Require(port.First >= 1 && port.First <= port.Last);
  const tDWORD entries = ports.Count();
  const tDWORD code = product::CheckPortList(text.c_str(), ports);
  Require(ports.Count() == entries);
  if (parsed) {
    Require(code == product::kPortListValid || code == product::kPortListOverlapping);
  } else {
    Require(code == (entries == 0 ? product::kPortListInvalid : product::kPortListInvalidAfterSome));
  }
  return 0;
}

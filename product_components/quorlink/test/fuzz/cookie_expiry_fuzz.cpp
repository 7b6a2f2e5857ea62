// "Set-Cookie" values of the integration server's logins through the session's expiry reading.
#include "quorlink_impl.h"
#include "quorlink_session_impl.h"

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view cookie(reinterpret_cast<const char*>(data), size);
  try {
    const std::uint64_t expiration = quor_service::ParseCookieExpiration(cookie);
    // Whatever was read is a date the client can show.
    if (expiration != 0xFFFFFFFFFFFFFFFFull && quor_service::DateTimeText(expiration).empty()) std::abort();
  } catch (const uvo::Exception&) {
  } catch (const std::exception&) {
    // The date library's own refusals; the session turns them into result codes.
  }
  return 0;
}

// Certificates arrive from servers and from settings: parsing, PEM extraction and validity times.
#include "certificate.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <support/test_services.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quor_service::security::Certificate;
  const uvo::types::byte_vector_t bytes(data, data + size);
  uvo::types::byte_vector_t pem;
  // The result does not matter here, since arbitrary bytes are seldom PEM; the call only has to
  // survive them.
  static_cast<void>(Certificate::ExtractPem(bytes, pem));
  // The view covers the fuzzer's own buffer with no terminator, so a parser that relied on one
  // would read past the end.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The try stands inside the loop so that a refusal with true does not skip the pass with false.
  for (bool isUtcTime : {true, false}) {
    try {
      static_cast<void>(certificate_support::ParseAsnTimeText(text, isUtcTime));
    } catch (const uvo::datetime::TimeSystemError&) {
    }
  }

  uvo::test::CapturingTracer tracer;
  tracer.SetMaxLevel(uvo::trace::LevelNone);
  uvo::test::TestLocator locator;
  locator.Set(uvo::ITracer::Iid, &tracer);
  try {
    // Construction may throw on bytes it cannot parse, and the getters are then skipped. An
    // exception of another type than the two caught below ends the run.
    const Certificate certificate(&locator, bytes);
    quor_service::security::datetime_t time = 0;
    static_cast<void>(certificate.GetNotBefore(time));
    static_cast<void>(certificate.GetNotAfter(time));
    uvo::types::string_t value;
    static_cast<void>(certificate.GetSha1Fingerprint(value));
    static_cast<void>(certificate.GetSubjectEntry(13, value));
    static_cast<void>(certificate.GetSubjectEntry(18, value));
  } catch (const uvo::datetime::TimeSystemError&) {
  } catch (const uvo::Exception&) {
  }
  return 0;
}

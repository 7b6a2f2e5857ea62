/*
 * Reads the revocation mode from the host's environment and hands it to callers as a number. The
 * constructor expands the variable and parses the text once; GetRevocationMode then only traces
 * and returns the stored value, so a later change of the variable has no effect on an existing
 * object.
 */
#include "certificate_verification_policy.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/system/host_paths.h>
#include <component/uvo/trace/trace_stream.h>

#include <limits>
#include <stdexcept>

namespace product {

namespace {

namespace kostyl = pilvan::http_client::kostyl;

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsSpace(char16_t c) noexcept { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

CertificateVerificationPolicy::CertificateVerificationPolicy(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
            "product::CertificateVerificationPolicy::CertificateVerificationPolicy");
  (void)uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    // The host's environment expander.
    uvo::iface_ptr_t<uvo::IPathVariableExpander> expander;
    // The mode is assigned last, so a missing expander, a failed expansion or a parse exception
    // leaves the default in place.
    UVO_CHECK_RESULT(uvo::TryGetInterface(expander, locator_.get()));
    uvo::types::u16string_t value;
    UVO_CHECK_RESULT(expander->Expand(u"%CRLVerifyMode%", &value));
    // The number is not checked against the known modes; another one is stored, returned to
    // callers and traced as "unknown".
    mode_ = ParseMode(std::u16string_view(value.data(), value.size()));
    return uvo::sOk;
  });
}

uvo::result_t CertificateVerificationPolicy::GetRevocationMode(std::int32_t* mode) {
  if (mode == nullptr) return uvo::eInvalidArgument;
  UVO_TRACE(tracer_.get(), uvo::trace::LevelInfo, "Certificate verification policy: " << ModeName(mode_));
  *mode = mode_;
  return uvo::sOk;
}

// For example, " -12x" skips the space, notes the sign, collects 12, stops at "x" and returns -12.
std::int32_t CertificateVerificationPolicy::ParseMode(std::u16string_view text) {
  std::size_t position = 0;
  while (position < text.size() && IsSpace(text[position])) ++position;
  bool negative = false;
  if (position < text.size() && (text[position] == u'+' || text[position] == u'-')) {
    negative = text[position] == u'-';
    ++position;
  }
  // The magnitude in 64 bits, so that the 32-bit minimum's fits; it stops growing once out of range.
  constexpr std::int64_t kLimit = -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min());
  std::int64_t magnitude = 0;
  bool tooLarge = false;
  const std::size_t first = position;
  for (; position < text.size() && text[position] >= u'0' && text[position] <= u'9'; ++position) {
    // The magnitude is at most 2147483648 before this step, so ten times that plus 9 still fits in
    // 64 bits. Further digits are passed over once the limit is exceeded.
    if (!tooLarge) magnitude = magnitude * 10 + (text[position] - u'0');
    if (magnitude > kLimit) tooLarge = true;
  }
  // Catches empty text, a lone sign and text that starts with another character.
  if (position == first) throw std::invalid_argument("invalid stoi argument");
  // The limit admits 2147483648 for the sake of the negative minimum, so without a minus sign that
  // value has to be rejected here.
  if (tooLarge || (!negative && magnitude > std::numeric_limits<std::int32_t>::max()))
    throw std::out_of_range("stoi argument out of range");
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

const char* CertificateVerificationPolicy::ModeName(std::int32_t mode) noexcept {
  switch (mode) {
    case kostyl::kRevocationNone:
      return "none";
    case kostyl::kRevocationOcsp:
      return "OCSP";
    case kostyl::kRevocationOcspStapling:
      return "OCSP stapling";
    case kostyl::kRevocationCrl:
      return "CRL";
    case kostyl::kRevocationFull:
      return "full";
    default:
      return "unknown";
  }
}

}  // namespace product

#pragma once
// Certificate bytes and texts read without the crypto library.

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/vector.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace certificate_support {

// 100-ns intervals since 1601-01-01 UTC.
using datetime_t = std::uint64_t;

// What ParseAsnTimeText answers for a text that does not parse.
inline constexpr datetime_t kInvalidDateTime = ~datetime_t{0};

// The block from "-----BEGIN CERTIFICATE-----" to the end of "-----END CERTIFICATE-----", or the
// whole input when it begins with the begin label. 0x8000005D without a block: the input is DER.
uvo::result_t ExtractPem(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& pem);

// "YYMMDDHHMMSSZ" (UTCTime, years 50-99 are 19YY) or "YYYYMMDDHHMMSSZ"; kInvalidDateTime when the
// text does not parse. Throws uvo::datetime::TimeSystemError for a year before 1601.
datetime_t ParseAsnTimeText(std::string_view text, bool isUtcTime);

// A crypto library time (UTCTime, type 23, or GeneralizedTime, type 24) as above; false with 0 for
// null, another type or a text that does not parse. A template so that this library needs no
// crypto library headers.
template <class AsnString>
bool ReadAsnTime(const AsnString* time, datetime_t& out) {
  constexpr int kUtcTime = 23;
  constexpr int kGeneralizedTime = 24;
  out = 0;
  if (time == nullptr || (time->type != kUtcTime && time->type != kGeneralizedTime)) return false;
  const std::size_t length = time->data != nullptr && time->length > 0 ? static_cast<std::size_t>(time->length) : 0;
  const datetime_t value =
      ParseAsnTimeText(std::string_view(reinterpret_cast<const char*>(time->data), length), time->type == kUtcTime);
  if (value == kInvalidDateTime) return false;
  out = value;
  return true;
}

// The crypto library's PEM password callback that offers no password. Without one, a block that
// claims to be encrypted makes the reader ask the terminal, or standard input, for a pass phrase.
int NoPassword(char* buffer, int size, int forWriting, void* data) noexcept;

}  // namespace certificate_support

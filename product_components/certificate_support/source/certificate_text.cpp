/*
 * Finds a certificate block in a byte buffer by its labels and turns ASN.1 time text into a 64-bit
 * time. Both work on the plain characters: the block's contents are not decoded, and a time must
 * have exactly the expected length before its digits are read.
 */
#include <certificate_support/certificate_text.h>

#include <component/uvo/system/datetime/windows/datetime.h>

#include <algorithm>

namespace certificate_support {

namespace {

constexpr std::string_view kBeginLabel = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndLabel = "-----END CERTIFICATE-----";

// Returns last when the label is absent, which callers must test before using the result.
const unsigned char* Find(const unsigned char* first, const unsigned char* last, std::string_view what) {
  return std::search(first, last, what.begin(), what.end(),
                     [](unsigned char byte, char c) { return byte == static_cast<unsigned char>(c); });
}

// Digits only; false for anything else.
bool ReadNumber(std::string_view text, std::size_t position, std::size_t count, unsigned& value) {
  value = 0;
  // Does not check the text's length; the caller must make sure that position + count lies within
  // it.
  for (std::size_t i = position; i < position + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

}  // namespace

uvo::result_t ExtractPem(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& pem) {
  const unsigned char* first = input.data();
  const unsigned char* last = first + input.size();
  const unsigned char* begin = Find(first, last, kBeginLabel);
  // Tested before the comparison with first, so empty input, where all three pointers are equal,
  // counts as having no block.
  if (begin == last) return uvo::eInvalidType;
  if (begin == first) {
    pem = input;
    return uvo::sOk;
  }
  // Searching from the begin label skips an end label that stands before it.
  const unsigned char* end = Find(begin, last, kEndLabel);
  if (end == last) return uvo::eInvalidType;
  // Appends and does not clear, so pem must be empty on entry.
  pem.append(begin, end + kEndLabel.size());
  return uvo::sOk;
}

datetime_t ParseAsnTimeText(std::string_view text, bool isUtcTime) {
  const std::size_t yearDigits = isUtcTime ? 2 : 4;
  // The 11 are ten digits for month to second and the Z: 13 characters for UTCTime, 15 otherwise.
  // Fractions of a second and zone offsets therefore do not parse.
  if (text.size() != yearDigits + 11 || text.back() != 'Z') return kInvalidDateTime;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadNumber(text, 0, yearDigits, year) || !ReadNumber(text, yearDigits, 2, month) ||
      !ReadNumber(text, yearDigits + 2, 2, day) || !ReadNumber(text, yearDigits + 4, 2, hour) ||
      !ReadNumber(text, yearDigits + 6, 2, minute) || !ReadNumber(text, yearDigits + 8, 2, second)) {
    return kInvalidDateTime;
  }
  // Two-digit years as X.509 reads them: 50 to 99 are the 1900s.
  if (isUtcTime) year += year >= 50 ? 1900 : 2000;
  // The month's range is tested before DaysInMonth, which takes it from 0, so month - 1 cannot
  // wrap below zero.
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > uvo::datetime::DaysInMonth(month - 1, year) ||
      hour > 23 || minute > 59 || second > 59) {
    return kInvalidDateTime;
  }
  SYSTEMTIME systemTime{};
  systemTime.wYear = static_cast<WORD>(year);
  systemTime.wMonth = static_cast<WORD>(month);
  systemTime.wDay = static_cast<WORD>(day);
  systemTime.wHour = static_cast<WORD>(hour);
  systemTime.wMinute = static_cast<WORD>(minute);
  systemTime.wSecond = static_cast<WORD>(second);
  uvo::datetime::TimeStamp stamp;
  uvo::datetime::SystemTimeToFileTime(systemTime, stamp);
  return stamp.Value();
}

int NoPassword(char*, int, int, void*) noexcept {
  return 0;
}

}  // namespace certificate_support

// Armours built apart from the encoder, for the armour tests.
#pragma once

#include <signature_library/armour.h>

#include "radix64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace truv::armour::test {

using Bytes = std::vector<std::uint8_t>;

// The armour of the signature 00 01 .. 3f, worked out apart from the library's encoder.
inline const std::string kArmourOfCountingSignature =
    "\r\n:!28401G0018m04KW17WG2Ai03Dum3G4X4JGH5MS16Pen6SqX7V0I8YC29bOo9eaYAhmIBky2Cn8pCqKZDtWJEwi3FzupF%%";

// Values count up from first and wrap past 0xff, so with first = 0xf0 the bytes run f0 .. ff and
// then go on from 00. Different starts give signatures that tests can tell apart.
inline Bytes CountingSignature(std::uint8_t first = 0) {
  Bytes signature(TRUV_SIGNATURE_SIZE);
  for (std::size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<std::uint8_t>(first + i);
  return signature;
}

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline std::string Radix64(const Bytes& data) {
  // The string gets its final size before encoding, because Encode writes straight into it. A
  // mismatch is reported but doesn't stop the test, so the text still comes back.
  std::string text(truv::radix64::EncodedSize(data.size()), '\0');
  EXPECT_EQ(truv::radix64::Encode(data.data(), data.size(), reinterpret_cast<std::uint8_t*>(text.data()),
                                  text.size()),
            text.size());
  return text;
}

// An armour around any payload, for payloads the encoder never writes.
inline std::string ArmourOf(const Bytes& payload) {
  // The payload length goes in low byte first: 300 bytes, 0x012c, give the header 02 2c 01. The
  // two bytes hold lengths up to 65535.
  const Bytes header = {2, static_cast<std::uint8_t>(payload.size() & 0xff),
                        static_cast<std::uint8_t>(payload.size() >> 8)};
  return "\r\n:!" + Radix64(header) + Radix64(payload) + "%%";
}

inline Bytes Payload(std::uint8_t format, std::initializer_list<Bytes> parts) {
  Bytes payload = {format};
  for (const Bytes& part : parts) payload.insert(payload.end(), part.begin(), part.end());
  return payload;
}

// Passing another size builds an entry that is too short or too long behind a normal first byte.
inline Bytes Entry(std::uint8_t parameterSet, std::uint8_t first, std::size_t size = TRUV_SIGNATURE_SIZE) {
  Bytes entry = {parameterSet};
  for (std::size_t i = 0; i < size; ++i) entry.push_back(static_cast<std::uint8_t>(first + i));
  return entry;
}

}  // namespace truv::armour::test

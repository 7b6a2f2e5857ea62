/*
 * Tests base64 encoding and decoding: known pairs in both directions, a round trip over every byte
 * value, and a table of malformed texts. Each malformed text is decoded in the strict and in the
 * lenient form, and the exact message of the error is compared, so changing a message in the codec
 * breaks these tests.
 */
#include <component/uvo/text/base64.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

namespace text = uvo::text;

std::string Text(const uvo::types::string_t& s) { return std::string(s.view()); }
std::string Bytes(const uvo::types::byte_vector_t& v) { return std::string(v.begin(), v.end()); }

// RFC 4648's test vectors, both ways.
TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  // The last row needs an explicit length because its data contains a zero byte. FB FF BF splits
  // into the digits 62, 63, 62, 63, which covers both non-alphanumeric characters, '+' and '/'.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {std::string_view("\xFB\xFF\xBF\x00", 4), "+/+/AA=="},
  };
  for (const auto& [bytes, encoded] : cases) {
    EXPECT_EQ(Text(text::EncodeBase64(bytes)), encoded);
    EXPECT_EQ(Bytes(text::DecodeBase64(encoded)), bytes) << encoded;
  }
}

TEST(Base64, EveryByteValueSurvivesTheRoundTrip) {
  uvo::types::byte_vector_t all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<unsigned char>(255 - i));
  // Cutting 0 to 3 bytes gives lengths 256, 255, 254 and 253. Their remainders modulo 3 are 1, 0,
  // 2 and 1, so each amount of padding occurs.
  for (std::size_t cut = 0; cut < 4; ++cut) {
    uvo::types::byte_vector_t part(all.begin(), all.end() - static_cast<std::ptrdiff_t>(cut));
    const uvo::types::string_t encoded = text::EncodeBase64(part);
    EXPECT_EQ(encoded.size() % 4, 0u);
    EXPECT_EQ(Bytes(text::DecodeBase64(encoded.view())), Bytes(part));
  }
}

// The message for `text` in the given form, or "" when it decodes.
std::string DecodeError(std::string_view text, text::Base64Decoding form) {
  // Only Base64Error is turned into text. Any other exception leaves the helper and fails the
  // test.
  try {
    (void)text::DecodeBase64(text, form);
  } catch (const text::Base64Error& e) {
    return e.what();
  }
  return "";
}

// The strict form keeps one text for each byte sequence; the lenient one also takes what other
// encoders write, but neither takes text around the digits.
TEST(Base64, EachFormRefusesWhatItMust) {
  const std::string alphabet = "attempt to decode a value not in base64 char set";
  const std::string tooMuch = "Too many fill characters in base64 text";
  const std::string incomplete = "Incomplete base64 text";
  const std::string missing = "Missing fill characters in base64 text";
  const std::string canonical = "Non-canonical base64 text";
  // An empty string means that the form accepts the text. "Zh==" is non-canonical because 'h' is
  // 33, binary 100001: two bits complete the byte 'f' and the other four, 0001, should be zero.
  // "Zm9vY" and "Z===" are incomplete in both forms, as a single digit carries six bits and cannot
  // make a byte.
  const struct {
    std::string_view text;
    std::string strict;
    std::string lenient;
  } cases[] = {
      {"Zg", missing, ""},
      {"Zg=", missing, ""},
      {"Zm8", missing, ""},
      {"Zh==", canonical, ""},
      {"Zm9=", canonical, ""},
      {"Zm9vY", incomplete, incomplete},
      {"Z===", incomplete, incomplete},
      {"Zg===", tooMuch, tooMuch},
      {"====", tooMuch, tooMuch},
      {"Zm9v=", tooMuch, tooMuch},
      {"Zg==Zg==", alphabet, alphabet},
      {"Zm=v", alphabet, alphabet},
      {"Zm9v\n", alphabet, alphabet},
      {" Zm9v", alphabet, alphabet},
      {"Zm9-", alphabet, alphabet},
      {"Zm9_", alphabet, alphabet},
      {std::string_view("Zm\0v", 4), alphabet, alphabet},
      {"Zm9\xC3", alphabet, alphabet},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeError(c.text, text::Base64Decoding::Strict), c.strict) << c.text;
    EXPECT_EQ(DecodeError(c.text, text::Base64Decoding::Lenient), c.lenient) << c.text;
  }
  // Strict is the default.
  EXPECT_THROW(text::DecodeBase64("Zg"), text::Base64Error);
  // The leftover bits are dropped, so "Zh" decodes to the same byte as the canonical "Zg".
  EXPECT_EQ(Bytes(text::DecodeBase64("Zh", text::Base64Decoding::Lenient)), "f");
  EXPECT_EQ(Bytes(text::DecodeBase64("Zm8", text::Base64Decoding::Lenient)), "fo");
}

}  // namespace

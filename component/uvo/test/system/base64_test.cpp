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
  for (std::size_t cut = 0; cut < 4; ++cut) {
    uvo::types::byte_vector_t part(all.begin(), all.end() - static_cast<std::ptrdiff_t>(cut));
    const uvo::types::string_t encoded = text::EncodeBase64(part);
    EXPECT_EQ(encoded.size() % 4, 0u);
    EXPECT_EQ(Bytes(text::DecodeBase64(encoded.view())), Bytes(part));
  }
}

// The decoder is strict: one text for each byte sequence, nothing around it.
TEST(Base64, RefusesEveryNonCanonicalText) {
  const std::string_view refused[] = {
      "Zg",        // fill missing
      "Zg=",       // fill short
      "Zm9vY",     // a lone character in the last group
      "Zg===",     // too much fill
      "Z===",      // a group of one character
      "====",      // fill only
      "Zh==",      // unused bits set
      "Zm9=",      // unused bits set, one fill
      "Zg==Zg==",  // fill in the middle
      "Zm=v",      // fill inside a group
      "Zm9v\n",    // line break
      " Zm9v",     // white space
      "Zm9v YmFy",
      "Zm9-",      // the URL alphabet
      "Zm9_",
      std::string_view("Zm\0v", 4),
      "Zm9\xC3",
  };
  for (std::string_view text : refused) {
    EXPECT_THROW(text::DecodeBase64(text), text::Base64Error) << text;
  }
}

}  // namespace

// The base64 decoder: texts decoded in place, and what it refuses without touching the buffer.
#include <quindle/base64_decoder.h>
#include <quindle/core.h>

#include "loaded_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace quindle;

class Base64DecoderTest : public test::LoadedRoot {
 protected:
  void SetUp() override {
    LoadedRoot::SetUp();
    ASSERT_EQ(RootSystem().CreateObjectQuick(&object_, kIidBase64Decoder, kPidBase64Decoder, 0), kOk);
    ASSERT_NE(object_, nullptr);
  }
  IQuindleBase64Decoder& Decoder() { return *reinterpret_cast<IQuindleBase64Decoder*>(object_); }

  hOBJECT object_ = nullptr;
};

TEST_F(Base64DecoderTest, DecodesUtf16TextInPlace) {
  struct Case {
    std::u16string text;
    std::string bytes;
  } const cases[] = {
      {u"", ""},
      {u"TWFu", "Man"},
      {u"TWE=", "Ma"},
      {u"AP8A", std::string("\0\xff\0", 3)},
  };
  for (const Case& c : cases) {
    std::u16string buffer = c.text;
    tDWORD decoded = 99;
    ASSERT_EQ(Decoder().Decode(buffer.data(), static_cast<tDWORD>(buffer.size() * 2), &decoded), kOk);
    ASSERT_EQ(decoded, c.bytes.size());
    EXPECT_EQ(std::memcmp(buffer.data(), c.bytes.data(), decoded), 0);
  }
}

TEST_F(Base64DecoderTest, RefusesMalformedTextsAndLeavesTheBuffer) {
  struct Case {
    std::u16string text;
    std::size_t size;  // bytes given
  } const cases[] = {
      {u"TWFu", 7},      // half a unit
      {u"TW=u", 8},      // fill inside
      {u"TWF", 6},       // short group
      {u"TW\u0100u", 8},  // a unit outside ASCII whose low byte is in the alphabet
      {u"TW u", 8},      // white space
  };
  for (const Case& c : cases) {
    std::u16string buffer = c.text;
    tDWORD decoded = 99;
    EXPECT_EQ(Decoder().Decode(buffer.data(), static_cast<tDWORD>(c.size), &decoded), kErrInvalidArgument);
    EXPECT_EQ(buffer, c.text);
    EXPECT_EQ(decoded, 99u);
  }
  tDWORD decoded = 0;
  EXPECT_EQ(Decoder().Decode(nullptr, 0, &decoded), kErrInvalidArgument);
  std::u16string buffer = u"TWFu";
  EXPECT_EQ(Decoder().Decode(buffer.data(), 8, nullptr), kErrInvalidArgument);
}

}  // namespace

// The MD5 hash object: known digests, a digest fed in pieces, and its refusals.
#include <quindle/core.h>
#include <quindle/md5_hash.h>

#include "loaded_root.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

using namespace quindle;

// Compares digests from one MD5 object per test, created once the base fixture has loaded the
// runtime. Tests call Restart, feed bytes through Add and read the result through the fixture's
// Finish, which returns lowercase hex.
class Md5HashTest : public test::LoadedRoot {
 protected:
  void SetUp() override {
    LoadedRoot::SetUp();
    ASSERT_EQ(RootSystem().CreateObjectQuick(&object_, kIidMd5Hash, kPidMd5Hash, 0), kOk);
    ASSERT_NE(object_, nullptr);
  }
  IQuindleMd5Hash& Hash() { return *reinterpret_cast<IQuindleMd5Hash*>(object_); }
  std::string Finish() {
    std::array<unsigned char, kMd5DigestSize> digest{};
    EXPECT_EQ(Hash().Finish(digest.data(), kMd5DigestSize), kOk);
    std::string hex;
    for (const unsigned char byte : digest) {
      // Two digits and the terminator; the zero padding keeps a byte such as 0x0a two digits wide.
      char pair[3];
      std::snprintf(pair, sizeof(pair), "%02x", byte);
      hex += pair;
    }
    return hex;
  }

  hOBJECT object_ = nullptr;
};

TEST_F(Md5HashTest, DigestsOfKnownTexts) {
  struct Case {
    std::string text;
    const char* digest;
  } const cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
  };
  for (const Case& c : cases) {
    // One object serves all cases, so without this the third digest would also cover "abc".
    ASSERT_EQ(Hash().Restart(), kOk);
    ASSERT_EQ(Hash().Add(c.text.data(), static_cast<tDWORD>(c.text.size())), kOk);
    EXPECT_EQ(Finish(), c.digest) << c.text;
  }
}

TEST_F(Md5HashTest, PiecesContinueOneDigestUntilARestart) {
  ASSERT_EQ(Hash().Restart(), kOk);
  ASSERT_EQ(Hash().Add("a", 1), kOk);
  ASSERT_EQ(Hash().Add("bc", 2), kOk);
  EXPECT_EQ(Finish(), "900150983cd24fb0d6963f7d28e17f72");
  ASSERT_EQ(Hash().Add("d", 1), kOk);
  // The digest now covers "abcd", the earlier pieces included.
  EXPECT_EQ(Finish(), "e2fc714c4727ee9395f324cd2e7f331f") << "a finish does not end the digest";
  ASSERT_EQ(Hash().Add("ab", 2), kOk);
  ASSERT_EQ(Hash().Restart(), kOk);
  ASSERT_EQ(Hash().Add("abc", 3), kOk);
  EXPECT_EQ(Finish(), "900150983cd24fb0d6963f7d28e17f72") << "a restart drops what was added";
}

TEST_F(Md5HashTest, RefusesNullDataAndAShortDigestBuffer) {
  ASSERT_EQ(Hash().Restart(), kOk);
  EXPECT_EQ(Hash().Add(nullptr, 3), kErrInvalidArgument);
  // Null is accepted when the length is zero, and adds nothing.
  EXPECT_EQ(Hash().Add(nullptr, 0), kOk);
  std::array<unsigned char, kMd5DigestSize> digest{};
  EXPECT_EQ(Hash().Finish(digest.data(), kMd5DigestSize - 1), kErrBufferTooSmall);
  EXPECT_EQ(Hash().Finish(nullptr, kMd5DigestSize), kErrInvalidArgument);
  // The digest of the empty text shows that the refused calls changed nothing.
  EXPECT_EQ(Finish(), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace

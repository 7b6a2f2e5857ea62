/*
 * Verifies signatures with known results over two families of curves: examples loaded from their
 * published numbers, and the sets selected by id. VerifierFixture holds one verifier in which the
 * curve must be loaded first, then the key, and then digests can be checked any number of times.
 * Each suite's SetUp prepares the curve, digest and signature, and the tests change one input at a
 * time. Valid, invalid and error are kept apart: a well-sized but wrong signature is invalid,
 * while a wrong length or a null digest is an error.
 */
#include "gost2012.h"
#include "test_bytes.h"
#include "vectors/signed_vectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using truv_test::Bytes;
using truv_test::Concat;

// A number written most significant digit first, as published, into `length` little-endian bytes.
Bytes Number(std::string hex, std::size_t length) {
  // An odd number of digits gets a leading zero, so "7" is read as "07" and pairs line up from the
  // right.
  if (hex.size() % 2 != 0) hex.insert(hex.begin(), '0');
  Bytes out(length, 0);
  std::size_t at = 0;
  // Pairs are taken from the end of the text: "0102" with length 4 gives 02 01 00 00. Missing high
  // bytes stay zero, and digits beyond length are dropped.
  for (std::size_t i = hex.size(); i >= 2 && at < length; i -= 2, ++at)
    out[at] = static_cast<std::uint8_t>(std::stoul(hex.substr(i - 2, 2), nullptr, 16));
  return out;
}

void Words(MpWord* out, const std::string& hex, std::size_t length) {
  const Bytes bytes = Number(hex, length);
  // Clears all kMpMaxWords words first, so that a 32-byte number has zeros above it and not
  // whatever the caller's array held.
  std::memset(out, 0, kMpMaxWords * sizeof(MpWord));
  std::memcpy(out, bytes.data(), length);
}

// The two example curves, keys and signatures published with the standard (RFC 7091).
struct Example {
  const char* name;
  std::size_t length;
  // The kind of reduction modulo p that Gost2012LoadCustomCurve is told to use. It has to suit the
  // shape of p.
  int kind;
  // All are hexadecimal, most significant digit first. The coefficient a has no field because both
  // examples use 7, which the tests pass themselves.
  const char *p, *q, *b, *xp, *yp, *xq, *yq, *alpha, *r, *s;
};

// The first p is 2^255 + 0x431, which is why it can take kMpReduceHalfPlus. The second has no such
// form and uses the general reduction.
const Example kExamples[] = {
    {"256", 32, kMpReduceHalfPlus, "8000000000000000000000000000000000000000000000000000000000000431",
     "8000000000000000000000000000000150FE8A1892976154C59CFC193ACCF5B3",
     "5FBFF498AA938CE739B8E022FBAFEF40563F6E6A3472FC2A514C0CE9DAE23B7E", "2",
     "08E2A8A0E65147D4BD6316030E16D19C85C97F0A9CA267122B96ABBCEA7E8FC8",
     "7F2B49E270DB6D90D8595BEC458B50C58585BA1D4E9B788F6689DBD8E56FD80B",
     "26F1B489D6701DD185C8413A977B3CBBAF64D1C593D26627DFFB101A87FF77DA",
     "2DFBC1B372D89A1188C09C52E0EEC61FCE52032AB1022E8E67ECE6672B043EE5",
     "41AA28D2F1AB148280CD9ED56FEDA41974053554A42767B83AD043FD39DC0493",
     "01456C64BA4642A1653C235A98A60249BCD6D3F746B631DF928014F6C5BF9C40"},
    {"512", 64, kMpReduceGeneral,
     "4531ACD1FE0023C7550D267B6B2FEE80922B14B2FFB90F04D4EB7C09B5D2D15DF1D852741AF4704A0458047E80E4546D35B8336FAC224DD81"
     "664BBF528BE6373",
     "4531ACD1FE0023C7550D267B6B2FEE80922B14B2FFB90F04D4EB7C09B5D2D15DA82F2D7ECB1DBAC719905C5EECC423F1D86E25EDBE23C595D"
     "644AAF187E6E6DF",
     "1CFF0806A31116DA29D8CFA54E57EB748BC5F377E49400FDD788B649ECA1AC4361834013B2AD7322480A89CA58E0CF74BC9E540C2ADD6897F"
     "AD0A3084F302ADC",
     "24D19CC64572EE30F396BF6EBBFD7A6C5213B3B3D7057CC825F91093A68CD762FD60611262CD838DC6B60AA7EEE804E28BC849977FAC33B4B"
     "530F1B120248A9A",
     "2BB312A43BD2CE6E0D020613C857ACDDCFBF061E91E5F2C3F32447C259F39B2C83AB156D77F1496BF7EB3351E1EE4E43DC1A18B91B24640B6"
     "DBB92CB1ADD371E",
     "115DC5BC96760C7B48598D8AB9E740D4C4A85A65BE33C1815B5C320C854621DD5A515856D13314AF69BC5B924C8B4DDFF75C45415C1D9DD9D"
     "D33612CD530EFE1",
     "37C7C90CD40B0F5621DC3AC1B751CFA0E2634FA0503B3D52639F5D7FB72AFD61EA199441D943FFE7F0C70A2759A3CDB84C114E1F9339FDF27"
     "F35ECA93677BEEC",
     "3754F3CFACC9E0615C4F4A7C4D8DAB531B09B6F9C170C533A71D147035B0C5917184EE536593F4414339976C647C5D5A407ADEDB1D560C4FC"
     "6777D2972075B8C",
     "2F86FA60A081091A23DD795E1E3C689EE512A3C82EE0DCC2643C78EEA8FCACD35492558486B20F1C9EC197C90699850260C93BCBCD9C5C331"
     "7E19344E173AE36",
     "1081B394696FFE8E6585E7A9362D26B6325F56778AADBC081C0BFBE933D52FF5823CE288E8C4F362526080DF7F70CE406A6EEB1F56919CB92"
     "A9853BDE73E5B4A"},
};

// A verifier with its key loaded and checked, and the verification of one digest.
template <class Param>
class VerifierFixture : public ::testing::TestWithParam<Param> {
 protected:
  // Needs a loaded curve. Returns 1 when the coordinates load and the point also lies on the
  // curve. Both steps are needed, as the signature check itself is not asked here to judge the
  // key.
  int LoadKey(const Bytes& x, const Bytes& y) {
    if (Gost2012LoadPoint(&verifier_->curve, x.data(), y.data(), kGost2012Weierstrass, &verifier_->key,
                          &verifier_->scratch) != 1)
      return 0;
    return Gost2012PointOnCurve(&verifier_->key, &verifier_->curve, &verifier_->scratch);
  }

  // Uses the curve and key last loaded into verifier_, so a test can change the key and check the
  // same signature again.
  int Verify(const Bytes& digest, const Bytes& signature) {
    return Gost2012VerifyDigest(verifier_.get(), digest.data(), digest.size(), signature.data(), signature.size());
  }

  // GoogleTest builds a new fixture for each test, so no curve or key carries over from one test
  // to another.
  std::unique_ptr<Gost2012Verifier> verifier_ = std::make_unique<Gost2012Verifier>();
};

class ExampleCurveTest : public VerifierFixture<Example> {
 protected:
  void SetUp() override {
    const Example& ex = GetParam();
    const std::size_t length = ex.length;
    MpWord p[kMpMaxWords], q[kMpMaxWords], a[kMpMaxWords], b[kMpMaxWords];
    Words(p, ex.p, length);
    Words(q, ex.q, length);
    Words(a, "7", length);
    Words(b, ex.b, length);
    Words(base_.x, ex.xp, length);
    Words(base_.y, ex.yp, length);
    // The locals p, q, a and b end with SetUp, while base_ and table_ are members and last as long
    // as the test. The curve refers to its base point by pointer, so that storage must not go away
    // before the checks.
    ASSERT_EQ(Gost2012LoadCustomCurve(&verifier_->curve, length, ex.kind, p, q, a, b, &base_, table_, verifier_.get()),
              1);
    ASSERT_EQ(LoadKey(Number(ex.xq, length), Number(ex.yq, length)), 1);
    digest_ = Number(ex.alpha, length);
    // The signature is r followed by s, each of them length bytes with the least significant byte
    // first.
    signature_ = Concat(Number(ex.r, length), Number(ex.s, length));
  }

  Gost2012AffinePoint base_{};
  Gost2012AffinePoint table_[kGost2012TableEntries]{};
  Bytes digest_;
  Bytes signature_;
};

TEST_P(ExampleCurveTest, PublishedSignatureVerifiesAndAnyChangedBitDoesNot) {
  EXPECT_EQ(Verify(digest_, signature_), kGost2012Valid);
  const std::size_t length = GetParam().length;
  // For length 32 these are bits 0, 247, 261 and 500: two in the first half of the signature and
  // two in the second, near the low and the high end of each. A changed half may leave the allowed
  // range or just fail the equation, and both count as invalid.
  for (std::size_t bit : {std::size_t{0}, 8 * length - 9, 8 * length + 5, 16 * length - 12}) {
    Bytes changed = signature_;
    changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_EQ(Verify(digest_, changed), kGost2012Invalid) << "signature bit " << bit;
  }
  Bytes changed = digest_;
  changed[length / 2] ^= 0x10;
  EXPECT_EQ(Verify(changed, signature_), kGost2012Invalid);
  // Still valid after a call: the instance keeps no state between checks.
  EXPECT_EQ(Verify(digest_, signature_), kGost2012Valid);
}

TEST_P(ExampleCurveTest, SignatureHalvesOutsideOneToQMinusOneAreRefused) {
  const Example& ex = GetParam();
  const Bytes zero(ex.length, 0);
  // q is the smallest value above the range and 0 the largest below it. Each is paired with a good
  // other half, so the refusal can come from that half alone.
  const Bytes q = Number(ex.q, ex.length);
  const Bytes r = Number(ex.r, ex.length);
  const Bytes s = Number(ex.s, ex.length);
  EXPECT_EQ(Verify(digest_, Concat(zero, s)), kGost2012Invalid);
  EXPECT_EQ(Verify(digest_, Concat(r, zero)), kGost2012Invalid);
  EXPECT_EQ(Verify(digest_, Concat(q, s)), kGost2012Invalid);
  EXPECT_EQ(Verify(digest_, Concat(r, q)), kGost2012Invalid);
}

TEST_P(ExampleCurveTest, WrongLengthsAreErrors) {
  // One byte short is enough for an error. This differs from kGost2012Invalid, which says that a
  // signature of the right size was checked and failed.
  const Bytes shortDigest(digest_.begin(), digest_.end() - 1);
  const Bytes shortSignature(signature_.begin(), signature_.end() - 1);
  EXPECT_EQ(Verify(shortDigest, signature_), kGost2012Error);
  EXPECT_EQ(Verify(digest_, shortSignature), kGost2012Error);
  EXPECT_EQ(Gost2012VerifyDigest(verifier_.get(), nullptr, digest_.size(), signature_.data(), signature_.size()),
            kGost2012Error);
}

TEST_P(ExampleCurveTest, WrongKeysAreRefused) {
  const Example& ex = GetParam();
  Bytes y = Number(ex.yq, ex.length);
  // Flipping the lowest bit moves y by one, so 93 at the end becomes 92. For a given x the curve
  // has just y and its negative, and the result is neither.
  y[0] ^= 1;
  EXPECT_EQ(LoadKey(Number(ex.xq, ex.length), y), 0);
  // A key on the curve, but not the signer's.
  ASSERT_EQ(LoadKey(Number(ex.xp, ex.length), Number(ex.yp, ex.length)), 1);
  // The base point serves as the other key: it is sure to lie on the curve, so loading succeeds
  // and the signature check itself has to refuse.
  EXPECT_EQ(Verify(digest_, signature_), kGost2012Invalid);
  // Coordinates not below p are refused before any arithmetic.
  EXPECT_EQ(LoadKey(Number(ex.p, ex.length), Number(ex.yq, ex.length)), 0);
}

// Names come out as bits256 and bits512, since GoogleTest allows no other characters than letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rfc7091, ExampleCurveTest, ::testing::ValuesIn(kExamples),
                         [](const auto& info) { return std::string("bits") + info.param.name; });

// The digest is taken modulo q, and a digest of 0 counts as 1. Signature made with the example's
// private key and nonce over e = 1.
TEST(Gost2012DigestReduction, ZeroDigestCountsAsOneAndDigestsAreTakenModuloQ) {
  // Only the 256-bit example is used, because the signature over e = 1 below was made for its key.
  const Example& ex = kExamples[0];
  auto verifier = std::make_unique<Gost2012Verifier>();
  MpWord p[kMpMaxWords], q[kMpMaxWords], a[kMpMaxWords], b[kMpMaxWords];
  Gost2012AffinePoint base{};
  Gost2012AffinePoint table[kGost2012TableEntries]{};
  Words(p, ex.p, 32);
  Words(q, ex.q, 32);
  Words(a, "7", 32);
  Words(b, ex.b, 32);
  Words(base.x, ex.xp, 32);
  Words(base.y, ex.yp, 32);
  ASSERT_EQ(Gost2012LoadCustomCurve(&verifier->curve, 32, ex.kind, p, q, a, b, &base, table, verifier.get()), 1);
  const Bytes x = Number(ex.xq, 32), y = Number(ex.yq, 32);
  ASSERT_EQ(Gost2012LoadPoint(&verifier->curve, x.data(), y.data(), 1, &verifier->key, &verifier->scratch), 1);
  auto verify = [&](const Bytes& digest, const Bytes& signature) {
    return Gost2012VerifyDigest(verifier.get(), digest.data(), digest.size(), signature.data(), signature.size());
  };
  // r is the published one, as it depends on the nonce and not on the digest. Only s changes with
  // e.
  const Bytes overOne =
      Concat(Number(ex.r, 32), Number("2101DCCCABE45DF9FEB8BAE91FB31A8872687A181C23587C3274CB3F88B4650C", 32));
  EXPECT_EQ(verify(Bytes(32, 0), overOne), kGost2012Valid);
  EXPECT_EQ(verify(Number("1", 32), overOne), kGost2012Valid);
  // A digest of 2 must fail, which shows that the two results above come from e = 1 and not from a
  // digest that is ignored.
  EXPECT_EQ(verify(Number("2", 32), overOne), kGost2012Invalid);
  // alpha + q names the same e as alpha.
  const Bytes signature = Concat(Number(ex.r, 32), Number(ex.s, 32));
  // q is just above 2^255 and alpha is small, so the sum still fits 32 bytes: the leading 2D
  // becomes AD, and the last byte is E5 + B3 = 98 with a carry.
  EXPECT_EQ(verify(Number("ADFBC1B372D89A1188C09C52E0EEC6211F508D4343998FE32D89E28065D13498", 32), signature),
            kGost2012Valid);
}

TEST(Gost2012ParamSets, OnlyTheSevenNamedSetsAreSupported) {
  Gost2012Curve curve{};
  // The ids sit right beside the supported ranges, 0 and 5 around 1 to 4, and 99 and 103 around
  // 100 to 102, with 255 and -1 as far values.
  for (int id : {0, 5, 99, 103, 255, -1}) EXPECT_EQ(Gost2012SelectParamSet(id, &curve), 0) << id;
  auto verifier = std::make_unique<Gost2012Verifier>();
  for (int id : {1, 2, 3, 4, 100, 101, 102}) {
    ASSERT_EQ(Gost2012SelectParamSet(id, &curve), 1) << id;
    EXPECT_EQ(curve.id, id);
    // The base point, in the set's own form, lies on the curve.
    Gost2012Point base{};
    // The form comes from the curve, since the sets don't have to share one and the curve check
    // needs to know how to read the coordinates.
    base.form = curve.form;
    base.length = curve.length;
    std::memcpy(base.x, curve.base->x, sizeof(base.x));
    std::memcpy(base.y, curve.base->y, sizeof(base.y));
    // The braces zeroed all words, so setting the lowest one makes z the number 1.
    base.z[0] = 1;
    EXPECT_EQ(Gost2012PointOnCurve(&base, &curve, &verifier->scratch), 1) << id;
  }
}

}  // namespace

namespace {

using truv_test::FromHex;
using truv_test::kSignedVectors;
using truv_test::SignedVector;

class NamedSetTest : public VerifierFixture<SignedVector> {
 protected:
  void SetUp() override {
    const SignedVector& vector = GetParam();
    ASSERT_EQ(Gost2012SelectParamSet(vector.set, &verifier_->curve), 1);
    key_ = FromHex(vector.key);
    digest_ = FromHex(vector.digest);
    signature_ = FromHex(vector.signature);
    // LoadKey cuts the key at length, so a vector of another size would give halves that are not
    // coordinates. The key isn't loaded here, which leaves each test free to change it first.
    ASSERT_EQ(key_.size(), 2 * verifier_->curve.length);
  }

  // Splits x || y in the middle. Declaring this overload hides the one in the fixture, so the
  // using line below is needed for the call with two arguments to compile.
  int LoadKey(const Bytes& key) {
    const std::size_t length = verifier_->curve.length;
    return LoadKey(Bytes(key.begin(), key.begin() + length), Bytes(key.begin() + length, key.end()));
  }
  using VerifierFixture<SignedVector>::LoadKey;

  Bytes key_, digest_, signature_;
};

TEST_P(NamedSetTest, IndependentSignatureVerifiesAndChangedOnesDoNot) {
  ASSERT_EQ(LoadKey(key_), 1);
  EXPECT_EQ(Verify(digest_, signature_), kGost2012Valid);
  const std::size_t length = verifier_->curve.length;
  // For length 32 these are bytes 0, 31, 35 and 62, so both halves are changed, including the top
  // byte of the first.
  for (std::size_t at : {std::size_t{0}, length - 1, length + 3, 2 * length - 2}) {
    Bytes changed = signature_;
    changed[at] ^= 0x04;
    EXPECT_EQ(Verify(digest_, changed), kGost2012Invalid) << "signature byte " << at;
  }
  Bytes changed = digest_;
  changed[1] ^= 0x01;
  EXPECT_EQ(Verify(changed, signature_), kGost2012Invalid);
  Bytes shortDigest(digest_.begin(), digest_.end() - 1);
  EXPECT_EQ(Verify(shortDigest, signature_), kGost2012Error);
}

TEST_P(NamedSetTest, KeyWithYChangedByOneIsRefused) {
  Bytes key = key_;
  const std::size_t length = verifier_->curve.length;
  MpWord y[kMpMaxWords] = {};
  std::memcpy(y, key.data() + length, length);
  // The addition works on whole words and carries, so a y that ends in ff ff still grows by
  // exactly one, where changing a single byte would not do that. The length is given in 8-byte
  // words: 4 for 32 bytes.
  MpAddSmall(y, 1, length / 8);
  std::memcpy(key.data() + length, y, length);
  EXPECT_EQ(LoadKey(key), 0);
}

// The index keeps names unique when several vectors use the same set, as in set1_0 and set1_1.
INSTANTIATE_TEST_SUITE_P(OpenSslGostEngine, NamedSetTest, ::testing::ValuesIn(kSignedVectors), [](const auto& info) {
  return "set" + std::to_string(info.param.set) + "_" + std::to_string(info.index);
});

}  // namespace

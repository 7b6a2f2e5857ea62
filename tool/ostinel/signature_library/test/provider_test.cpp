/*
 * Exercises the provider table through its function pointers: constants and argument checks, the
 * life of a hash context, and signature checks over signed vectors. The hash tests take one
 * context from SetUp, feed it and compare the result with Digest, which calls the hash directly,
 * or with a fixed value. TearDown destroys the context before the instance it was created with is
 * deleted. The signature tests run once per vector and put a parameter-set byte in front of the
 * raw numbers. Out-of-memory cases use the base fixture's FailAllocation to make a chosen
 * allocation fail.
 */
#include <signature_library/provider.h>

#include "provider_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using truv_test::Bytes;
using truv_test::Concat;
using truv_test::Digest;
using truv_test::FromHex;
using truv_test::ToBytes;

const TRUV_PROVIDER& kProvider = TRUV_Gost2012Provider;

class Gost2012ProviderTest : public truv_test::ProviderTest {};

TEST_F(Gost2012ProviderTest, TableAnswersItsConstants) {
  // The ids are written as literals, so a changed value fails here even when the library and its
  // header still agree with each other.
  EXPECT_EQ(kProvider.ProviderFlag(), 1u);
  EXPECT_EQ(kProvider.RegistryVersion(), 2u);
  EXPECT_EQ(kProvider.HashParamId(), 0x2a6e0004u);
  EXPECT_EQ(kProvider.HashCacheParamId(), 0x2a140003u);
  EXPECT_EQ(kProvider.SignatureParamId(), 0x2a6e0005u);
  EXPECT_EQ(kProvider.SignatureOffsetParamId(), 0x106e0006u);
  EXPECT_EQ(kProvider.VerifiedByPropertyIndex(), 10u);
  EXPECT_EQ(kProvider.GetSignatureLocator(), TRUV_Gost2012SignatureLocator());
  EXPECT_EQ(kProvider.Init(instance_), TRUV_OK);
  // A repeated initialisation runs the same function as the first one, so Init has to bear being
  // called again.
  EXPECT_EQ(kProvider.InitAgain, kProvider.Init);
  EXPECT_EQ(kProvider.Init, &TRUV_Gost2012Init);

  const char* tag = nullptr;
  EXPECT_EQ(kProvider.GetFormatTag(instance_, &tag), TRUV_OK);
  EXPECT_STREQ(tag, "<crypto_pro:ver:1.0.1>");
  EXPECT_EQ(kProvider.GetFormatTag(instance_, nullptr), TRUV_ERR_INVALID_PARAMETERS);

  const std::uint8_t* root = nullptr;
  std::uint32_t rootSize = 1;
  EXPECT_EQ(kProvider.GetRootRegistry(&root, &rootSize), TRUV_OK);
  EXPECT_NE(root, nullptr);
  EXPECT_EQ(kProvider.GetRootRegistry(nullptr, &rootSize), TRUV_ERR_INVALID_PARAMETERS);
}

TEST_F(Gost2012ProviderTest, InstanceNamesItsProvider) {
  EXPECT_EQ(TRUV_GetProvider(instance_), &TRUV_Gost2012Provider);
  EXPECT_EQ(TRUV_GetSignatureLocator(instance_), TRUV_Gost2012SignatureLocator());
  EXPECT_EQ(TRUV_GetProvider(nullptr), nullptr);
  // The new list is a child of instance_ and is not deleted here; it goes with its parent in
  // TearDown.
  TRUV_PARLIST* bare = TRUV_CreateParList(instance_, TRUV_ID_ALGORITHM_INSTANCE | 1, nullptr, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(TRUV_GetProvider(bare), nullptr);
  EXPECT_EQ(TRUV_GetSignatureLocator(bare), nullptr);
  // The parameter is now present but holds a null pointer, which is a different case from a
  // missing parameter and must read the same way.
  ASSERT_NE(TRUV_AddParam(bare, TRUV_ID_PROVIDER, nullptr, 0), nullptr);
  EXPECT_EQ(TRUV_GetProvider(bare), nullptr);
  EXPECT_EQ(TRUV_GetSignatureLocator(bare), nullptr);
}

TEST_F(Gost2012ProviderTest, ReleaseDeletesTheInstanceWithItsChildren) {
  // Release deletes what it is given, so the test makes its own instance; passing instance_ would
  // make TearDown delete it a second time.
  TRUV_PARLIST* instance = TRUV_CreateParList(nullptr, TRUV_ID_ALGORITHM_INSTANCE, nullptr, 0);
  ASSERT_NE(instance, nullptr);
  ASSERT_NE(TRUV_CreateParList(instance, TRUV_ID_PLAIN_LIST | 1, nullptr, 0), nullptr);
  EXPECT_EQ(kProvider.Release(instance), TRUV_OK);
  // The fixture's hooks find any block the release left behind.
}

class HashContextTest : public truv_test::ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    ASSERT_EQ(kProvider.CreateHashContext(instance_, &context_), TRUV_OK);
    ASSERT_NE(context_, nullptr);
    ops_ = context_->operations;
  }
  void TearDown() override {
    // googletest runs TearDown even after an ASSERT in SetUp has failed, and then context_ and
    // ops_ may still be null.
    if (context_ != nullptr) ops_->Destroy(context_);
    ProviderTest::TearDown();
  }
  // A failed ASSERT returns from Feed only; the calling test carries on after it.
  void Feed(const std::string& text) { ASSERT_EQ(ops_->Update(context_, text.data(), text.size()), TRUV_OK); }

  TRUV_HASH_CONTEXT* context_ = nullptr;
  const TRUV_HASH_OPERATIONS* ops_ = nullptr;
};

TEST_F(HashContextTest, FinalCopyLeavesTheRunningStateGoingOn) {
  EXPECT_EQ(ops_->DigestSize(context_), 32u);
  EXPECT_EQ(context_->digestSize, 32u);
  Feed("The first part");
  Bytes partial(32);
  // FinalCopy has to finish a copy. If it finished the running state itself, the next Feed would
  // not lead to the digest of the whole 14 + 15 byte text.
  ASSERT_EQ(ops_->FinalCopy(context_, partial.data()), TRUV_OK);
  EXPECT_EQ(partial, Digest(ToBytes("The first part")));
  Feed(", then the rest");
  Bytes whole(32);
  ASSERT_EQ(ops_->Final(context_, whole.data()), TRUV_OK);
  EXPECT_EQ(whole, Digest(ToBytes("The first part, then the rest")));
}

TEST_F(HashContextTest, UpdateDigestFeedsExactlyDigestSizeBytes) {
  // UpdateDigest is given no length, so the buffer holds 8 bytes more than the 32 it may read. No
  // two of the 40 values are equal, and reading too few or too many bytes changes the digest.
  Bytes bytes(40);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(ops_->UpdateDigest(context_, bytes.data()), TRUV_OK);
  Bytes digest(32);
  ASSERT_EQ(ops_->Final(context_, digest.data()), TRUV_OK);
  EXPECT_EQ(digest, Digest(Bytes(bytes.begin(), bytes.begin() + 32)));
}

// Compared with a fixed value, because Digest could share a mistake with the code under test.
TEST_F(HashContextTest, EmptyMessageGivesTheKnownDigest) {
  Bytes digest(32);
  ASSERT_EQ(ops_->Final(context_, digest.data()), TRUV_OK);
  EXPECT_EQ(digest, truv_test::kEmptyDigest);
}

TEST_F(HashContextTest, FailedAllocationsFreeWhatWasTaken) {
  Feed("abc");
  Bytes digest(32);
  FailAllocation(0);
  EXPECT_EQ(ops_->FinalCopy(context_, digest.data()), TRUV_ERR_OUT_OF_MEMORY);
  StopFailing();
  // The running state is untouched by the failed copy.
  ASSERT_EQ(ops_->Final(context_, digest.data()), TRUV_OK);
  EXPECT_EQ(digest, Digest(ToBytes("abc")));

  TRUV_HASH_CONTEXT* other = nullptr;
  // Creating a context takes more than one allocation. With n = 1 the first block is already held
  // when the second request fails, so it must be given back, and the output pointer must stay
  // null.
  for (long n : {0L, 1L}) {
    FailAllocation(n);
    EXPECT_EQ(kProvider.CreateHashContext(instance_, &other), TRUV_ERR_OUT_OF_MEMORY) << n;
    EXPECT_EQ(other, nullptr);
  }
  StopFailing();
  EXPECT_EQ(kProvider.CreateHashContext(instance_, nullptr), TRUV_ERR_INVALID_PARAMETERS);
}

// Signatures and keys of an independent signer, with the parameter-set byte in front.
struct SignedVector {
  // The set is kept apart from the numbers: key and signature are hex text without the set byte,
  // which WithSet adds. Set 4 is the one meant when that byte is absent.
  int set;
  const char* key;
  const char* digest;
  const char* signature;
};

// The included file supplies the initialisers, so its entries must follow the field order of
// SignedVector.
const SignedVector kSignedVectors[] = {
#include "vectors/gost2012_vectors.inc"
};

// For example, set 4 with 64 bytes of numbers gives 65 bytes, the first of them 0x04.
Bytes WithSet(int set, const Bytes& numbers) {
  Bytes out = {static_cast<std::uint8_t>(set)};
  out.insert(out.end(), numbers.begin(), numbers.end());
  return out;
}

class VerifySignatureValueTest : public truv_test::ProviderTest,
                                 public ::testing::WithParamInterface<SignedVector> {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    key_ = FromHex(GetParam().key);
    digest_ = FromHex(GetParam().digest);
    signature_ = FromHex(GetParam().signature);
  }
  // The key comes before the digest here, while the provider takes the signature, the digest and
  // then the key.
  TRUV_RESULT Verify(const Bytes& signature, const Bytes& key, const Bytes& digest) {
    return kProvider.VerifySignatureValue(instance_, signature.data(), static_cast<std::uint32_t>(signature.size()),
                                          digest.data(), static_cast<std::uint32_t>(digest.size()), key.data(),
                                          static_cast<std::uint32_t>(key.size()));
  }
  TRUV_RESULT Verify(const Bytes& signature, const Bytes& key) { return Verify(signature, key, digest_); }

  Bytes key_, digest_, signature_;
};

TEST_P(VerifySignatureValueTest, SetBytesNameTheParameterSet) {
  const int set = GetParam().set;
  EXPECT_EQ(Verify(WithSet(set, signature_), WithSet(set, key_)), TRUV_OK);
  // Bytes after the two numbers are not part of the signature.
  EXPECT_EQ(Verify(Concat(WithSet(set, signature_), Bytes{1, 2, 3}), WithSet(set, key_)), TRUV_OK);
  if (set == 4) {
    // 64 bytes carry no set byte and mean the default set.
    EXPECT_EQ(Verify(signature_, key_), TRUV_OK);
    // A missing set byte counts as set 4 on either side, so the two forms may be mixed.
    EXPECT_EQ(Verify(WithSet(4, signature_), key_), TRUV_OK);
    EXPECT_EQ(Verify(signature_, WithSet(4, key_)), TRUV_OK);
  }
  // Picks a set that differs from the vector's own: 2 for set 1, and 1 for the others.
  const int other = set == 1 ? 2 : 1;
  EXPECT_EQ(Verify(WithSet(other, signature_), WithSet(set, key_)), TRUV_ERR_INVALID_SIGNATURE);
  EXPECT_EQ(Verify(WithSet(5, signature_), WithSet(set, key_)), TRUV_ERR_INVALID_SIGNATURE);
  EXPECT_EQ(Verify(WithSet(set, signature_), WithSet(99, key_)), TRUV_ERR_INVALID_SIGNATURE);
}

TEST_P(VerifySignatureValueTest, ChangedOrMalformedInputIsRefused) {
  const int set = GetParam().set;
  const Bytes key = WithSet(set, key_);
  Bytes changed = WithSet(set, signature_);
  // Index 0 is the set byte. Index 5 lies in the numbers, so this tests a wrong signature and not
  // a set mismatch.
  changed[5] ^= 0x10;
  EXPECT_EQ(Verify(changed, key), TRUV_ERR_INVALID_SIGNATURE);
  Bytes digest = digest_;
  digest[0] ^= 1;
  EXPECT_EQ(Verify(WithSet(set, signature_), key, digest), TRUV_ERR_INVALID_SIGNATURE);
  // Too short to hold r and s.
  const Bytes shortSignature(signature_.begin(), signature_.end() - 1);
  // The set byte and 63 bytes make 64, the length of a signature that carries no set byte; it is
  // refused all the same.
  EXPECT_EQ(Verify(WithSet(set, shortSignature), key), TRUV_ERR_INVALID_SIGNATURE);
  // A size of zero with a valid pointer is a bad signature, while the null pointer further down is
  // a bad parameter.
  EXPECT_EQ(kProvider.VerifySignatureValue(instance_, signature_.data(), 0, digest_.data(),
                                          static_cast<std::uint32_t>(digest_.size()), key.data(),
                                          static_cast<std::uint32_t>(key.size())),
            TRUV_ERR_INVALID_SIGNATURE);
  // A key must be exactly two coordinates, and on the curve.
  EXPECT_EQ(Verify(WithSet(set, signature_), Concat(key, Bytes{0})), TRUV_ERR_CRYPTO);
  Bytes offCurve = key;
  // Index 1 is the first coordinate byte, behind the set byte.
  offCurve[1] ^= 1;
  EXPECT_EQ(Verify(WithSet(set, signature_), offCurve), TRUV_ERR_CRYPTO);
  // A digest whose length does not fit the set.
  EXPECT_EQ(Verify(WithSet(set, signature_), key, Bytes(digest_.begin(), digest_.end() - 1)), TRUV_ERR_CRYPTO);
  EXPECT_EQ(kProvider.VerifySignatureValue(instance_, nullptr, 65, digest_.data(), 32, key.data(), 65),
            TRUV_ERR_INVALID_PARAMETERS);
}

TEST_P(VerifySignatureValueTest, NoWorkAreaIsOutOfMemory) {
  // A failed allocation must be told apart from a verdict on the signature, which is valid here.
  FailAllocation(0);
  EXPECT_EQ(Verify(WithSet(GetParam().set, signature_), WithSet(GetParam().set, key_)), TRUV_ERR_OUT_OF_MEMORY);
}

INSTANTIATE_TEST_SUITE_P(OpenSslGostEngine, VerifySignatureValueTest, ::testing::ValuesIn(kSignedVectors),
                         [](const auto& info) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores. The index keeps vectors of the same set apart, as in
                           // set4_0 and set4_1.
                           return "set" + std::to_string(info.param.set) + "_" + std::to_string(info.index);
                         });

}  // namespace

// GOST R 34.10-2012 verification over arbitrary keys, digests and signatures: it must never read
// outside its inputs, must answer only valid, invalid or error, and must answer the same twice.
#include "gost2012.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const int kSets[] = {1, 2, 3, 4, 100, 101, 102};

} // namespace

// Input: one byte choosing the set, the key x || y (2L bytes), the digest (L bytes), then the
// signature as all remaining bytes, so wrong signature lengths are reached too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  auto verifier = std::make_unique<Gost2012Verifier>();
  if (Gost2012SelectParamSet(kSets[data[0] % 7], &verifier->curve) != 1) std::abort();
  const std::size_t length = verifier->curve.length;
  if (size < 1 + 3 * length) return 0;
  const std::uint8_t* key = data + 1;
  if (Gost2012LoadPoint(&verifier->curve, key, key + length, kGost2012Weierstrass, &verifier->key,
                        &verifier->scratch) != 1)
    return 0;
  if (Gost2012PointOnCurve(&verifier->key, &verifier->curve, &verifier->scratch) != 1) return 0;
  const std::uint8_t* digest = key + 2 * length;
  const std::uint8_t* signature = digest + length;
  const std::size_t signatureLength = size - 1 - 3 * length;
  const int first = Gost2012VerifyDigest(verifier.get(), digest, length, signature, signatureLength);
  if (first != kGost2012Valid && first != kGost2012Invalid && first != kGost2012Error) std::abort();
  if (Gost2012VerifyDigest(verifier.get(), digest, length, signature, signatureLength) != first) std::abort();
  if (signatureLength != 2 * length && first != kGost2012Error) std::abort();
  return 0;
}

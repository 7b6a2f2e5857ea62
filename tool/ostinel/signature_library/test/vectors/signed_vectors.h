#pragma once

// Keys, digests and signatures (hex, the parameter-set byte in front) made by an independent signer,
// the OpenSSL GOST engine; see make_gost2012_vectors.py.

namespace truv_test {

struct SignedVector {
  int set;
  const char* key;
  const char* digest;
  const char* signature;
};

inline const SignedVector kSignedVectors[] = {
#include "gost2012_vectors.inc"
};

}  // namespace truv_test

#pragma once

// Made with independent tools: keys, digests and signatures (hex, the parameter-set byte in front) by
// the OpenSSL GOST engine (make_gost2012_vectors.py), and a file signed under its name, its digest
// taken by rhash (make_signed_object_vector.py).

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

struct SignedObjectVector {
  const char* content;
  const char16_t* name;
  const char* key;
  const char* signature;
};

inline const SignedObjectVector kSignedObject =
#include "signed_object_vector.inc"
    ;

}  // namespace truv_test

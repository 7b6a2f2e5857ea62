// The GUI's crypto helper (interface 65001 of plug-in 58053): protects a text carried by a
// cSerString in place. The protected form is ours (see README.md); only the flags and the answers
// are what callers rely on.
#pragma once

#include <quindle/types.h>

struct cSerializable;

namespace quindle {
inline constexpr tIID kIidCryptoHelper = 65001;
inline constexpr tPID kPidCryptoHelper = 58053;
// The class of the string it works on.
inline constexpr tDWORD kSerStringId = 0x10100;
// Crypt's flags: bit 0 decrypts (clear: encrypts); bit 3 is accepted and changes nothing.
inline constexpr tDWORD kCryptDecrypt = 0x1;
inline constexpr tDWORD kCryptProduct = 0x8;
}  // namespace quindle

#define QL_CRYPTO_HELPER_UNUSED_SLOTS(X) X(0) X(1) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10)

#define QL_UNUSED_SLOT(n) virtual tERROR Unused##n() = 0;
class IQuindleCryptoHelper {
 public:
  QL_UNUSED_SLOT(0)
  QL_UNUSED_SLOT(1)
  // 2: Encrypts or decrypts the text of `text` (a cSerString) in place. 0x80000046 for a null or
  // other object, other flag bits, or a text to decrypt that is not in the protected form (the
  // text stays).
  virtual tERROR Crypt(cSerializable* text, tDWORD flags) = 0;
  QL_UNUSED_SLOT(3) QL_UNUSED_SLOT(4) QL_UNUSED_SLOT(5) QL_UNUSED_SLOT(6) QL_UNUSED_SLOT(7) QL_UNUSED_SLOT(8)
  QL_UNUSED_SLOT(9) QL_UNUSED_SLOT(10)

 protected:
  IQuindleCryptoHelper() = default;
  ~IQuindleCryptoHelper() = default;
  IQuindleCryptoHelper(const IQuindleCryptoHelper&) = delete;
  IQuindleCryptoHelper& operator=(const IQuindleCryptoHelper&) = delete;
};
#undef QL_UNUSED_SLOT

#pragma once
// Named ciphers: the factory hands out one cipher object per name, key and initialisation vector.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

namespace encryption {

// One cipher bound to one key and initialisation vector. Each call transforms the whole input
// afresh (padding included for block ciphers); the output is replaced on success only.
struct ICrypto : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x4DC47088;
  virtual uvo::result_t Encrypt(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& output) = 0;
  virtual uvo::result_t Decrypt(const uvo::types::byte_vector_t& input, uvo::types::byte_vector_t& output) = 0;

 protected:
  ~ICrypto() = default;
};

struct ICryptoFactory : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xF1BB40CA;
  // Only the first key-length and IV-length bytes of `key` and `iv` are used. eInvalidArgument
  // for a name the module does not know, eBufferTooSmall for a short key or IV; `out` is written
  // only on success.
  virtual uvo::result_t CreateCrypto(const uvo::types::string_t& cipherName, const uvo::types::byte_vector_t& iv,
                                     const uvo::types::byte_vector_t& key, ICrypto** out) = 0;

 protected:
  ~ICryptoFactory() = default;
};

}  // namespace encryption

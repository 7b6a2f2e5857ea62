#pragma once
// The management-server password hash: a fixed-length hash text from a password and a salt.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>

namespace product::encryption {

struct IPasswordHashProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xDD7DC414;
  // Appends 64 upper-case hexadecimal digits to `hash`: SHA-256 over the UTF-16LE code units of
  // the password's MD5 (32 upper-case hexadecimal digits) followed by the salt. On failure `hash`
  // is left as it was.
  virtual uvo::result_t GetPasswordHash(const uvo::types::u16string_t& password, const uvo::types::u16string_t& salt,
                                        uvo::types::u16string_t& hash) = 0;

 protected:
  ~IPasswordHashProvider() = default;
};

}  // namespace product::encryption

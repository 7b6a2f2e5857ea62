// The script operator "setPasswd": a password typed in a settings dialog becomes a fresh salt and
// the management server's salted hash, stored into two settings fields.
#pragma once

#include <tgbgui/node.h>

#include <component/uvo/types/basic_string.h>

#include <string>

namespace product::ui {

// Arguments: the password (a text), the salt field, the hash field.
class cNodeSetPasswdHashQwerol : public cNodeArgs<3> {
 public:
  explicit cNodeSetPasswdHashQwerol(cNode** args) noexcept : cNodeArgs<3>(args) {}

  // Reading only. Throws uvo::CheckFailedException for an assignment, a missing argument or a
  // password that is no text, uvo::CheckResultFailedException with the code of a failed service
  // lookup or hash; nothing is assigned before the hash exists.
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// A new salt: a system GUID as 36 upper-case hexadecimal digits with hyphens, bytes in memory
// order.
std::u16string MakePasswordSalt();

// A new salt and the management server's hash of the password with it, from the plug-in's
// password-hash provider. A missing provider throws uvo::CheckFailedException, a failed lookup or
// hash uvo::CheckResultFailedException with its code; both name `sourceFile`.
struct SaltedPasswordHash {
  std::u16string salt;
  uvo::types::u16string_t hash;
};
SaltedPasswordHash HashPasswordWithNewSalt(const char16_t* password, const char* sourceFile);

}  // namespace product::ui

// The script operator "setPasswd": a password typed in a settings dialog becomes a fresh salt and
// the management server's salted hash, stored into two settings fields.
#pragma once

#include <tgbgui/node.h>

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

}  // namespace product::ui

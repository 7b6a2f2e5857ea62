// Checks of texts typed into settings dialogs: e-mail addresses, SMTP servers, account names and
// wildcard masks. Each operator answers a number or a boolean that the description reads as true
// or false; a missing argument answers false (the validate operators) or nothing (the masks).
#pragma once

#include <ui_common/node_entry_trace.h>

#include <tgbgui/node.h>

namespace product::ui {

// "validate_email": 1 for an address whose local part is word characters and the usual
// punctuation in dot-separated runs, and whose domain ends in a label of 2 to 6 letters; else 0.
class cNodeValidateEmail : public cNodeArgs<1> {
 public:
  explicit cNodeValidateEmail(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "validate_smtp": 1 for an IPv4 or IPv6 address or a host name whose labels begin with a letter.
class cNodeValidateSMTP : public cNodeArgs<1> {
 public:
  explicit cNodeValidateSMTP(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "validate_account": 1 unless the name holds one of \ / " [ ] : | < > + = ; , ? * @.
class cNodeValidateAccount : public cNodeArgs<1> {
 public:
  explicit cNodeValidateAccount(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "isValidMask": true when the mask holds anything besides "*", "?" and blanks. Reads only with the
// execute flag.
class cNodeIsValidMask : public cNodeArgs<1> {
 public:
  explicit cNodeIsValidMask(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "isMask": true when the text holds "*" or "?".
class cNodeIsMask : public cNodeArgs<1> {
 public:
  explicit cNodeIsMask(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

}  // namespace product::ui

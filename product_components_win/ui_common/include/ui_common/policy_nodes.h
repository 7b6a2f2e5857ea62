// Script operators of the policy dialogs: password strength, the computer's name, a date-time text
// and a short MD5-based number of a text.
#pragma once

#include <tgbgui/node.h>

#include <product/common/wstring.h>

#include <quindle/types.h>

namespace product::ui {

// The computer's fully qualified DNS name (GetComputerNameExW, kind 7, through kernel32), else its
// NetBIOS name; the framework code of the Windows error when neither answers.
tERROR GetComputerDnsName(cWString& name);

// Eight UTF-16 units or more drawn from at least three of: lower-case letters, upper-case letters,
// digits, punctuation or blanks. `groups` gets the count (0 for a short text; the count stops at 3).
bool MeetsPasswordRequirements(const std::u16string& password, unsigned& groups);

// "isStrongPassword" (a password): true or false; a failure traces the length and the group count,
// never the text. Throws uvo::CheckFailedException without the argument.
class cNodeCheckPasswordRequirements : public cNodeArgs<1> {
 public:
  explicit cNodeCheckPasswordRequirements(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "getHostName": the computer's DNS name; empty (and a line at level 300) when it cannot be read,
// untouched without an item in the context.
class cNodeGetHostName : public cNode {
 public:
  cNodeGetHostName() noexcept = default;
  explicit cNodeGetHostName(cNode** /*args*/) noexcept {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

}  // namespace product::ui

// Script operators of the policy dialogs: password strength, the computer's name, a date-time text,
// a short MD5-based number of a text, the user requests to the management server, the roaming
// query, whether an application counts as uncontrolled and whether a policy field is mandatory.
#pragma once

#include <agent/information_providers.h>
#include <tgbgui/node.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <product/common/object_handle.h>
#include <product/common/wstring.h>

#include <quindle/types.h>

#include <cstdint>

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

// "hashMD5short" (a text, restart flag): the MD5 digest of the text's UTF-16 units (low byte
// first), its two little-endian halves XORed. The digest restarts unless the flag is given and
// false, so evaluations can continue one digest. Empty for a value that is not text.
class cNodeShortHashMD5 : public cNodeArgs<2> {
 public:
  explicit cNodeShortHashMD5(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  // 0, 0x80000040 without a hash object, or the failing step's code; `digest` gets 16 bytes.
  tERROR HashValueEx(const cWString& text, cNodeContext* context, std::uint8_t* digest);

  cOwnedObject hash_;
};

// The framework date-time value as text (mode 0 date, 1 time, 2 both); a value the calendar cannot
// show answers the time error's code instead of throwing it. Negative on failure.
tERROR FormatDateTime(tDWORD mode, std::uint64_t value, cWString& text) noexcept;

// "uvo_datetime" (a date-time value, a number or its text): the date and time as text; in a dialog a
// value that cannot be shown gives the localized "TimeUnknown", elsewhere the number's text.
class cNodeUvoDateTime : public cNodeArgs<1> {
 public:
  explicit cNodeUvoDateTime(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "url_support" (a URL): opens it through the GUI root item; the result stays as it was.
class cNodeUrlSupport : public cNodeArgs<1> {
 public:
  explicit cNodeUrlSupport(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "needNotifyQV" (its argument is not evaluated): true when the connector reports no roaming, false
// when it reports roaming; empty when the product state suppresses the query or something is
// missing, and empty with a line at level 600 when the connector did not handle the query.
class cNodeNeedNotifyQV : public cNodeArgs<1> {
 public:
  explicit cNodeNeedNotifyQV(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "send_user_request" (a request object or nothing, a text): hands both to the task manager's
// connector; true when it handled them, else false and a line at level 300.
class cNodeSendUserRequest : public cNodeArgs<2> {
 public:
  explicit cNodeSendUserRequest(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "isUncontrolledApp" (a module path, or an application id): 1 for a module the maker signed, and
// for Windows Explorer given by its application id; 0 otherwise, empty for the id 0. A provider's
// failure throws uvo::CheckResultFailedException with its code. The providers are the GUI stub's,
// held for the node's life.
class cNodeIsUncontrolledApp : public cNodeArgs<1> {
 public:
  cNodeIsUncontrolledApp(cNode** args, app_ctrl::facade::IModuleInfoProvider* modules,
                         app_ctrl::facade::IApplicationInfoByIdProvider* applications) noexcept
      : cNodeArgs<1>(args), modules_(modules), applications_(applications) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }

 private:
  uvo::iface_ptr_t<app_ctrl::facade::IModuleInfoProvider> modules_;
  uvo::iface_ptr_t<app_ctrl::facade::IApplicationInfoByIdProvider> applications_;
};

// "is_mandatoried" (an expression with a field reference): 1 when the policy section owning the
// field marks it mandatory, 0 when not or when its class does not know the field; empty when the
// reference resolves to nothing or its owner is no policy section.
class cNodeIsMandatoried : public cNodeArgs<1> {
 public:
  explicit cNodeIsMandatoried(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

}  // namespace product::ui

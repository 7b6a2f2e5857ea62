/*
 * Answers yes or no about texts typed into GUI fields: mail addresses, SMTP hosts, account names
 * and wildcard masks. The three validate operators share one frame that evaluates argument 0 and
 * stores 1 or 0, differing only in the check they pass in. The two mask operators store a boolean
 * instead and clear the result first, so it stays cleared without an argument.
 */
#include <ui_common/validation_nodes.h>

#include <tgbgui/regex_helper.h>
#include <tgbgui/url_validation.h>


#include <string>

namespace product::ui {
namespace {

using tgbgui::CRegex;

// The last part of the domain must be 2 to 6 letters and the labels before it are optional:
// "user@corp" passes, "user@localhost" fails with 9 letters.
const CRegex& EmailExpression() {
  static const CRegex expression(
      uR"(^[\-\w!#\$%&'\*\+/=\?\^`\{\|}~]+(?:\.[\-\w!#\$%&'\*\+/=\?\^`\{\|}~]+)*@(?:[\w]([\-\w]{0,61}[\w])?\.)*(?:[a-z]{2,6})$)",
      CRegex::kCaseless);
  return expression;
}

// Labels start with a letter and may hold digits, hyphens and underscores: "mail_1.example"
// passes, "1mail.example" does not.
const CRegex& SmtpHostExpression() {
  static const CRegex expression(uR"(^(([a-z]|[a-z][\w\-]*[\w])\.)*([a-z]|[a-z][\w\-]*[\w])$)", CRegex::kCaseless);
  return expression;
}

// The common frame of the three validate operators: 0 without an argument, else the check's answer.
template <class Check>
bool RunValidation(cNode* argument, cNodeContext* context, cNodeValue& result, Check check) {
  result.SetUInt32(0);
  if (argument == nullptr) return true;
  result.SetUInt32(check(cNode::EvalArgWideText(argument, context)) ? 1 : 0);
  return true;
}

}  // namespace

bool cNodeValidateEmail::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeValidateEmail::Exec");
  return RunValidation(Argument(0), context, result,
                       [](const std::u16string& text) { return EmailExpression().FullMatch(text); });
}

bool cNodeValidateSMTP::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeValidateSMTP::Exec");
  return RunValidation(Argument(0), context, result, [](const std::u16string& text) {
    // Numeric addresses need their own tests because the host pattern wants a letter first.
    return IsValidIPv4(text) || IsValidIPv6(text) || SmtpHostExpression().FullMatch(text);
  });
}

bool cNodeValidateAccount::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeValidateAccount::Exec");
  return RunValidation(Argument(0), context, result, [](const std::u16string& text) {
    // Searched here rather than through the string service, whose positions stop at 0xFFFE and
    // whose failure would read as "none found".
    return text.find_first_of(u"\\/\"[]:|<>+=;,?*@") == std::u16string::npos;
  });
}

bool cNodeIsValidMask::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeIsValidMask::Exec");
  result.Clear();
  if (!execute || Argument(0) == nullptr) return true;
  const std::string text = EvalArgText(Argument(0), context);
  // At least one character other than a wildcard or blank is needed: "*.*" passes because of its
  // dot, "* ?" and an empty text do not.
  result.SetBool(text.find_first_not_of("*? ") != std::string::npos);
  return true;
}

// One wildcard anywhere is enough, as in "a*.txt". Unlike cNodeIsValidMask, this also answers when
// execute is false.
bool cNodeIsMask::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeIsMask::Exec");
  result.Clear();
  if (Argument(0) == nullptr) return true;
  result.SetBool(EvalArgText(Argument(0), context).find_first_of("*?") != std::string::npos);
  return true;
}

}  // namespace product::ui

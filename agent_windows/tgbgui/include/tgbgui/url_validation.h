// Host, address and URL checks of the settings dialogs: a plain yes or no; why a text is refused
// goes only to the trace.
#pragma once

#include <tgbgui/node.h>
#include <tgbgui/regex_helper.h>

#include <tovrin/host_name_encoder.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <string_view>

// A dotted quad, each part 0 to 255 without leading zeros.
bool IsValidIPv4(std::u16string_view text);
// An IPv6 address without brackets; a zone ("%eth0") only after a leading "::".
bool IsValidIPv6(std::u16string_view text);
// A host name as the policies keep it: its ASCII form from the host's host-name encoder (through
// the plug-in's locator) must be well formed, and the name must not be all digits, end in a
// numeric label or a dot. Any failure on the way (no encoder, a refused label) refuses.
bool IsValidHostName(std::u16string_view text) noexcept;

// The host's host-name encoder from the plug-in's locator; throws uvo::GetInterfaceException with
// the encoder's id when the locator has none.
uvo::iface_ptr_t<tovrin::IHostNameEncoder> GetHostNameEncoder();

// The expressions behind the checks, each compiled on first use.
namespace tgbgui::url_expressions {
const CRegex& IPv4();
const CRegex& IPv6();
const CRegex& HostName();
const CRegex& AllDigits();
const CRegex& NumericLastLabel();
// Narrow: the host part of the encoder's answer.
const CRegex& EncodedHost();
}  // namespace tgbgui::url_expressions

namespace product::ui {

// "isValidUrl" (one argument): true for a URL whose scheme is known, whose host is an address
// only for "ftp"/"ftps" and a valid name only for the others, and whose port is 1 to 65535.
class NodeIsValidUrl : public cNodeArgs<1> {
 public:
  // Takes the argument node out of `args`.
  explicit NodeIsValidUrl(cNode** args) noexcept : cNodeArgs<1>(args) {}

  // Without an argument or the execute flag the result stays as it was.
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override;
};

}  // namespace product::ui

// Script operators that put URLs and URL masks typed into settings dialogs into their normal form,
// check URL masks and cut a URL down to its host.
#pragma once

#include <ui_common/node_entry_trace.h>

#include <tgbgui/node.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace product::ui {

// The text without blanks, tabs and quotes (double and single) at either end, normalised by the
// host's host-name encoder: as a whole URL with the mask flag clear, as a host mask with it set.
// Throws uvo::GetInterfaceException without an encoder and uvo::CheckResultFailedException with
// the encoder's refusal.
std::string NormalizeUrlText(std::string_view text, std::uint32_t mode, bool mask);
// A dotted quad (parts up to 255, leading zeros allowed) with an optional two-digit prefix 00 to 32.
bool IsValidIPv4Subnet(std::u16string_view text) noexcept;
// A host name of letter-led labels, optionally behind "*." wildcard labels, or a host of up to 253
// characters in labels of up to 63 ending in a label of letters.
bool IsValidDomainMask(std::u16string_view text) noexcept;

// "norm_url" (mask flag 0) and "norm_url_mask" (mask flag 1): (apply condition, URL). With the
// execute flag, writes the normal form into the URL argument when it differs and the condition
// holds. Always answers 1; failures are only traced.
class cNodeNormalizeUrl : public cNodeArgs<2> {
 public:
  cNodeNormalizeUrl(cNode** args, bool mask) noexcept : cNodeArgs<2>(args), m_bMask(mask) {}
  bool IsMask() const noexcept { return m_bMask; }
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  bool m_bMask;
};

// "isValidUrlMask" (mask text): true for a domain mask, an IPv4 address or an IPv4 subnet; false
// for anything else, an empty text and a text the encoder or the URL parser refuses.
class cNodeIsValidUrlMask : public cNodeArgs<1> {
 public:
  explicit cNodeIsValidUrlMask(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "extract_domain_from_url" (URL): with the execute flag, writes the URL's host into the argument
// and answers true; an IPv4 subnet is left alone (the result as passed); a URL without host, an
// empty text or a parser failure answers false and keeps the argument.
class cNodeExtractDomainFromUrl : public cNodeArgs<1> {
 public:
  explicit cNodeExtractDomainFromUrl(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

}  // namespace product::ui

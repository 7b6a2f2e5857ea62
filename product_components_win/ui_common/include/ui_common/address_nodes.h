// Script operators over network addresses held in settings objects: a number for an IP address,
// IP and MAC address texts parsed into objects, MAC addresses as text, and a network service
// matched against a connection. An operator that writes changes the object its argument holds.
#pragma once

#include <ui_common/node_entry_trace.h>

#include <tgbgui/node.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace product::ui {

// The exclusive or of 16 bytes' two halves, each read as a little-endian 64-bit number.
std::uint64_t XorFoldHalves(const std::uint8_t* bytes) noexcept;

// Six groups of one or two hexadecimal digits separated by ":".
bool MatchMacExpression(std::string_view text) noexcept;
// Matches the expression and is not the broadcast address in any letter case.
bool IsValidMacText(std::string_view text) noexcept;
// With exactly six ":"-separated parts: the address as a number, the first part in byte 5, the
// last in byte 0, bytes 6 and 7 zero (each part's low 8 bits of its hexadecimal value); otherwise
// false and `address` unchanged.
bool ParseMacText(std::string_view text, std::uint64_t& address);
// Bytes 5 down to 0 as "0a:0b:0c:0d:0e:0f"; bytes 6 and 7 are not written.
std::string FormatMacText(std::uint64_t address);

// "ipHash" (an IP address object): the IPv4 value, or the exclusive or of the IPv6 address's two
// little-endian 64-bit halves. Empty without the execute flag or an address.
class cNodeIpHash : public cNodeArgs<1> {
 public:
  explicit cNodeIpHash(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "parseAddr" (a firewall address entry, a text): the entry reset, then the text parsed as an
// address with an optional prefix (the text is the answer); any other text is the entry's host
// name, resolved in the "ResolveIp" dialog (the answer is whether it closed with OK). Anything but
// an entry is the answer as it is.
class cNodeParseAddr : public cNodeArgs<2> {
 public:
  explicit cNodeParseAddr(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "parseIp" (an IP address object, a text): whether the text parsed into the object.
class cNodeParseIp : public cNodeArgs<2> {
 public:
  explicit cNodeParseIp(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "parseMacAddr" (a MAC-address pair object, field 0 or 1, a text): whether the text parsed into
// that field. The result serves as the scratch value of each argument, so a stop on the way leaves
// the last argument's value in it; a text argument that is not text counts as empty.
class cNodeParseMacAddr : public cNodeArgs<3> {
 public:
  explicit cNodeParseMacAddr(cNode** args) noexcept : cNodeArgs<3>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "mac" (a MAC address object): its used bytes (at most 8) as "00-1A-2B"; empty text otherwise.
class cNodeMac : public cNodeArgs<1> {
 public:
  explicit cNodeMac(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "macSingleAddr" (an integer): FormatMacText of it; empty text for any other value.
class cNodeSingleMacAddr : public cNodeArgs<1> {
 public:
  explicit cNodeSingleMacAddr(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "isServiceMatch" (a network service object; protocol, direction, first and second port, ICMP
// type and code): whether the service fits the connection. Empty without the object or with any
// argument missing.
class cNodeIsServiceMatch : public cNodeArgs<7> {
 public:
  explicit cNodeIsServiceMatch(cNode** args) noexcept : cNodeArgs<7>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

}  // namespace product::ui

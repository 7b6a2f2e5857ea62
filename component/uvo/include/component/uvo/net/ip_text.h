#pragma once
// Text forms of the network address values: one parser and one set of
// formatters shared by everything that stores addresses as text.
//
// Parsing reads at most text.size() characters and stops early at a NUL; the
// text must end (or reach a NUL) where the form ends. Every parser returns 0,
// or eUnspecified (0x8000004B) for malformed text, and writes its outputs only
// on success; null outputs are parsed but not stored.
//
// Accepted forms:
// - IPv4 dotted: four parts and exactly three dots; a part is hexadecimal after
//   "0x"/"0X", octal when it starts with '0' (the '0' included), else decimal;
//   each at most 255.
// - IPv6: groups of 1 or more hex digits that fit 16 bits, one "::" at most,
//   an optional dotted IPv4 tail for groups 7 and 8, an optional "%scope"
//   (decimal, 32 bits) and, inside "[...]", an optional ":port" after the ']'.
// - Ports: ':' and 1 or more decimal digits, at most 65535.
//
// Formatters replace the string's content and return the number of characters
// written, or a negative value when formatting fails (the string is then
// unchanged). They throw std::bad_alloc when the string cannot grow.
// The IPv6 formatter compresses the FIRST run of two or more zero groups, not
// the longest one (1:0:0:2:0:0:0:3 is written 1::2:0:0:0:3): stored texts
// carry this form.

#include <component/uvo/net/ip_types.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>
#include <string_view>

namespace uvo::network {

// Longest IPv6 text: bracketed, with scope, dotted tail and port (64 characters).
inline constexpr std::uint32_t MaxIpv6TextLength = 64;

// Empty text (or a leading NUL): version 0, all zero. A ':' within the first 6
// characters makes it IPv6 (scope and port dropped); otherwise dotted IPv4 with
// an optional port, which is checked and dropped.
result_t ParseIpAddress(std::string_view text, ip_t* address) noexcept;

// IPv6 text, optionally bracketed, with optional scope and (bracketed only) port.
// A missing scope or port is stored as 0.
result_t ParseIpv6(std::string_view text, ipv6_t* address, std::uint32_t* scopeId = nullptr,
                   std::uint16_t* port = nullptr) noexcept;

// Dotted IPv4 with an optional port (stored as 0 when absent).
result_t ParseIpv4Endpoint(std::string_view text, ipv4_endpoint_t* endpoint) noexcept;
// Empty text: version 0; otherwise the version is chosen as by ParseIpAddress.
result_t ParseIpEndpoint(std::string_view text, ip_endpoint_t* endpoint) noexcept;

// "a.b.c.d/prefix" with a prefix length of at most 32.
result_t ParseIpv4Network(std::string_view text, ipv4_network_t* network) noexcept;
// IPv6 address (not bracketed) with an optional "%scope", then "/prefix" of at most 128.
result_t ParseIpv6Network(std::string_view text, ipv6_network_t* network) noexcept;
// Empty text: version 0; otherwise the version is chosen as by ParseIpAddress.
result_t ParseIpNetwork(std::string_view text, ip_network_t* network) noexcept;

// "a.b.c.d".
int FormatIpv4(ipv4_t address, types::string_t& text);
// "a.b.c.d", with ":port" when the port is not 0.
int FormatIpv4Endpoint(const ipv4_endpoint_t& endpoint, types::string_t& text);
// "a.b.c.d/prefix".
int FormatIpv4Network(const ipv4_network_t& network, types::string_t& text);

// Compressed notation without scope or brackets.
int FormatIpv6(const ipv6_t& address, types::string_t& text);
// Adds "%scope" when the scope is not 0; with a port the whole is written "[...]:port".
int FormatIpv6Endpoint(const ipv6_endpoint_t& endpoint, types::string_t& text);
// The address with "%scope" when the scope is not 0, then "/prefix".
int FormatIpv6Network(const ipv6_network_t& network, types::string_t& text);

// Version 0 gives the empty text; a version other than 0, 4 and 6 fails with a negative count.
int FormatIpAddress(const ip_t& address, types::string_t& text);
int FormatIpEndpoint(const ip_endpoint_t& endpoint, types::string_t& text);
int FormatIpNetwork(const ip_network_t& network, types::string_t& text);

}  // namespace uvo::network

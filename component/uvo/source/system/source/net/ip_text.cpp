/*
 * Converts IPv4 and IPv6 addresses, endpoints and networks between text and the address types.
 * Parsing runs small readers over a Cursor, each taking its part and leaving the rest for the
 * next; ParseWhole then insists that nothing is left over and stores the value only on success.
 * The version-neutral parsers first choose between IPv4 and IPv6 by looking for an early colon.
 * Formatting appends to a fixed TextBuffer and copies it into the caller's string at the end,
 * returning the length, or -1 when the text failed.
 */
#include <component/uvo/net/ip_text.h>

#include <component/uvo/text/digits.h>

#include <charconv>
#include <cstddef>

namespace uvo::network {
namespace {

constexpr bool IsDecimalDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// Reading position in a text that ends at its size or at its first NUL.
class Cursor {
 public:
  // Without a NUL, find gives npos and the whole text is kept. Only a view is held, so the
  // characters must outlive the cursor.
  explicit Cursor(std::string_view text) noexcept : text_(text.substr(0, text.find('\0'))) {}

  bool AtEnd() const noexcept { return position_ == text_.size(); }
  // A returned NUL can only mean the end, since the constructor cut the text before the first one.
  char Peek() const noexcept { return AtEnd() ? '\0' : text_[position_]; }
  std::string_view Rest() const noexcept { return text_.substr(position_); }
  void Advance() noexcept {
    if (!AtEnd()) ++position_;
  }
  bool Take(char c) noexcept {
    if (AtEnd() || text_[position_] != c) return false;
    ++position_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

// One or more digits of the radix; fails as soon as the value passes `max`,
// so long runs of digits cannot overflow.
bool ReadNumber(Cursor& cursor, std::uint32_t radix, std::uint32_t max, std::uint32_t* value) noexcept {
  // The 64 bits hold the step made before the test: at most 0xFFFFFFFF * 16 + 15. With max 255,
  // "256" goes 2, 25, 256 and fails there.
  std::uint64_t number = 0;
  bool any = false;
  for (;;) {
    const int digit = text::HexDigitValue(cursor.Peek());
    // A character that is no digit of the radix ends the number without failing; it stays in the
    // cursor for the caller to judge.
    if (digit < 0 || static_cast<std::uint32_t>(digit) >= radix) break;
    number = number * radix + static_cast<std::uint32_t>(digit);
    if (number > max) return false;
    any = true;
    cursor.Advance();
  }
  if (!any) return false;
  *value = static_cast<std::uint32_t>(number);
  return true;
}

bool ReadDecimal(Cursor& cursor, std::uint32_t max, std::uint32_t* value) noexcept {
  return IsDecimalDigit(cursor.Peek()) && ReadNumber(cursor, 10, max, value);
}

// "0x"/"0X" and hex digits, or octal with the leading '0' as a digit, or decimal.
bool ReadIpv4Part(Cursor& cursor, std::uint32_t* value) noexcept {
  // "10" is 10, "0x10" is 16 and "010" is 8. A lone "0" is zero, "0x" fails for lack of digits,
  // and "08" fails because 8 is no octal digit.
  if (cursor.Take('0')) {
    if (cursor.Take('x') || cursor.Take('X')) return ReadNumber(cursor, 16, 255, value);
    *value = 0;
    return !IsDecimalDigit(cursor.Peek()) || ReadNumber(cursor, 8, 255, value);
  }
  return ReadDecimal(cursor, 255, value);
}

bool ReadDottedIpv4(Cursor& cursor, ipv4_t* address) noexcept {
  std::uint32_t value = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && !cursor.Take('.')) return false;
    std::uint32_t octet = 0;
    if (!ReadIpv4Part(cursor, &octet)) return false;
    value = value << 8 | octet;
  }
  address->value = value;
  return true;
}

// ':' and a port; absent leaves *port unchanged.
bool ReadOptionalPort(Cursor& cursor, std::uint16_t* port) noexcept {
  if (!cursor.Take(':')) return true;
  std::uint32_t value = 0;
  if (!ReadDecimal(cursor, 0xFFFF, &value)) return false;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

bool ReadHexGroup(Cursor& cursor, std::uint16_t* group) noexcept {
  std::uint32_t value = 0;
  if (!ReadNumber(cursor, 16, 0xFFFF, &value)) return false;
  *group = static_cast<std::uint16_t>(value);
  return true;
}

struct Ipv6Text {
  ipv6_t address;
  std::uint32_t scopeId = 0;
  std::uint16_t port = 0;
  bool bracketed = false;
};

// The groups, with at most one "::" and an optional dotted tail for groups 7 and 8.
bool ReadIpv6Groups(Cursor& cursor, ipv6_t* address) noexcept {
  std::uint32_t colons = 0;
  bool dotted = false;
  // Looks ahead only as far as the bracket, so that the colon of a port is not counted as a group
  // separator. The count tells how many groups a "::" stands for before the groups behind it have
  // been read.
  for (const char c : cursor.Rest()) {
    if (c == ']') break;
    if (c == ':') ++colons;
    if (c == '.') dotted = true;
  }
  // The skip below stays non-negative only within these bounds.
  if (colons > 7 || (colons == 7 && dotted)) return false;

  ipv6_t::groups_t groups{};
  bool compressed = false;
  std::uint32_t n = 0;
  while (n < 8) {
    // The tail fills the last two groups, so it can begin only when six groups have been read or
    // skipped.
    if (dotted && n == 6) {
      ipv4_t tail;
      if (!ReadDottedIpv4(cursor, &tail)) return false;
      groups[6] = static_cast<std::uint16_t>(tail.value >> 16);
      groups[7] = static_cast<std::uint16_t>(tail.value);
      break;
    }
    if (!compressed && cursor.Take(':')) {
      compressed = true;
      std::uint32_t skip = (dotted ? 6 : 7) - colons;
      // Elsewhere the group before has already taken the first colon of the pair. At the start
      // both are taken here and one more group is skipped: "::1" gives 5 + 1 = 6, then index 7.
      if (n == 0) {
        if (!cursor.Take(':')) return false;
        ++skip;
      }
      n += skip;
      if (n > 6) return false;
      // "1::" has as many colons as "1::2", so n arrives at 6 as well; with no digit next, the
      // remaining groups keep their initial zeros.
      if (n == 6 && text::HexDigitValue(cursor.Peek()) < 0) break;  // trailing "::"
      ++n;
      continue;
    }
    // A second "::" fails here, because a colon is no hex digit.
    if (!ReadHexGroup(cursor, &groups[n])) return false;
    if (n < 7 && !cursor.Take(':')) return false;
    ++n;
  }
  *address = ipv6_t::FromGroups(groups);
  return true;
}

// A port is read only behind a closing bracket, since without brackets its colon could not be told
// from a group separator. The scope is a decimal number and stands inside the brackets, as in
// "[fe80::1%3]:80".
bool ReadIpv6(Cursor& cursor, Ipv6Text* text) noexcept {
  text->bracketed = cursor.Take('[');
  if (!ReadIpv6Groups(cursor, &text->address)) return false;
  if (cursor.Take('%') && !ReadDecimal(cursor, 0xFFFFFFFF, &text->scopeId)) return false;
  if (text->bracketed) {
    if (!cursor.Take(']')) return false;
    if (!ReadOptionalPort(cursor, &text->port)) return false;
  }
  return true;
}

// Both the slash and the number are required. Callers pass 32 or 128 as max, so the value fits the
// byte.
bool ReadPrefixLength(Cursor& cursor, std::uint32_t max, std::uint8_t* prefixLength) noexcept {
  std::uint32_t value = 0;
  if (!cursor.Take('/') || !ReadDecimal(cursor, max, &value)) return false;
  *prefixLength = static_cast<std::uint8_t>(value);
  return true;
}

// Empty text, or one that starts with NUL: no address.
bool IsEmptyText(std::string_view text) noexcept {
  return text.empty() || text.front() == '\0';
}

// A ':' among the first 6 characters marks IPv6 text.
bool LooksLikeIpv6(std::string_view text) noexcept {
  const std::string_view head = Cursor(text).Rest().substr(0, 6);
  return head.find(':') != std::string_view::npos;
}

// Parses into a temporary and stores only on success.
template <class T, class Read>
result_t ParseWhole(std::string_view text, T* out, Read read) noexcept {
  Cursor cursor(text);
  T value{};
  if (!read(cursor, value) || !cursor.AtEnd()) return eUnspecified;
  if (out != nullptr) *out = value;
  return sOk;
}

bool ReadIpv4Endpoint(Cursor& cursor, ipv4_endpoint_t& endpoint) noexcept {
  return ReadDottedIpv4(cursor, &endpoint.address) && ReadOptionalPort(cursor, &endpoint.port);
}

// Text builder over a stack buffer large enough for every form; a write past
// its end marks the text failed rather than overflowing.
class TextBuffer {
 public:
  void Put(char c) noexcept {
    if (size_ < kCapacity) {
      data_[size_++] = c;
    } else {
      failed_ = true;
    }
  }
  void Put(std::string_view text) noexcept {
    for (const char c : text) Put(c);
  }
  void PutNumber(std::uint32_t value, int base = 10) noexcept {
    // A 32-bit value takes at most 10 characters in the bases used here, 10 and 16, so to_chars
    // has enough room.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value, base);
    Put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
  }
  void PutDotted(ipv4_t address) noexcept {
    for (unsigned i = 0; i < 4; ++i) {
      if (i > 0) Put('.');
      PutNumber(address.Octet(i));
    }
  }

  std::uint32_t size() const noexcept { return size_; }
  char Last() const noexcept { return size_ > 0 ? data_[size_ - 1] : '\0'; }
  void Fail() noexcept { failed_ = true; }

  // Replaces the string's content; a failed text leaves it unchanged.
  int AssignTo(types::string_t& text) const {
    if (failed_) return -1;
    text.assign(data_, size_);
    return static_cast<int>(size_);
  }

 private:
  // The longest text is 64 characters: an address of six hex groups and a dotted tail (45), a
  // scope (11), and the brackets, colon and port (8).
  static constexpr std::uint32_t kCapacity = 80;
  char data_[kCapacity];
  std::uint32_t size_ = 0;
  bool failed_ = false;
};

// Groups 7 and 8 are written as a dotted IPv4 address for the mapped and
// compatible forms and for ISATAP (group 6 = 0x5EFE).
bool HasDottedTail(const ipv6_t& address) noexcept {
  const std::uint16_t group5 = address.Group(4);
  const std::uint16_t group6 = address.Group(5);
  // This mark counts whatever the other groups hold; the forms below need the first four groups to
  // be zero.
  if (group6 == 0x5EFE) return true;
  if (address.high != 0) return false;
  const std::uint32_t tail = static_cast<std::uint32_t>(address.low);
  return (group5 == 0 && group6 == 0 && tail >= 0x10000) || (group5 == 0 && group6 == 0xFFFF) ||
         (group5 == 0xFFFF && group6 == 0);
}

// Compresses the first run of two or more zero groups; `zeros` counts the zero
// groups held back, -1 once the "::" has been written.
void PutIpv6Address(TextBuffer& out, const ipv6_t& address) noexcept {
  if (address.IsZero()) {
    out.Put("::");
    return;
  }
  // The buffer may already hold a '[', so the beginning of the address is judged against this mark
  // and not against size zero.
  const std::uint32_t start = out.size();
  const bool dottedTail = HasDottedTail(address);
  const unsigned hexGroups = dottedTail ? 6 : 8;
  int zeros = 0;
  // Puts the colon due before the next group, but not a second one while zeros are held back
  // behind a colon. A zero run at the very start gets its first colon here, once it is two groups
  // long.
  const auto separate = [&] {
    if (out.size() > start) {
      if (out.Last() != ':') out.Put(':');
    } else if (zeros >= 2) {
      out.Put(':');
    }
  };
  // Writes out the held-back zeros before a nonzero group or the dotted tail. A single zero
  // becomes "0:" and leaves a later run free to be compressed; a longer run only adds the second
  // colon of "::". For 2001:db8:0:0:0:0:0:1 the text stands at "2001:db8:" with zeros at 5, and
  // the flush makes it "2001:db8::" before the 1.
  const auto flushZeros = [&] {
    if (zeros == 1) {
      out.Put("0:");
      zeros = 0;
    } else if (zeros >= 2) {
      out.Put(':');
      zeros = -1;
    }
  };
  for (unsigned i = 0; i < hexGroups; ++i) {
    separate();
    const std::uint16_t group = address.Group(i);
    if (group != 0) {
      flushZeros();
      out.PutNumber(group, 16);
    } else if (zeros == -1) {
      out.Put('0');
    } else {
      ++zeros;
    }
  }
  if (dottedTail) {
    separate();
    flushZeros();
    out.PutDotted(ipv4_t{static_cast<std::uint32_t>(address.low)});
  } else if (zeros >= 2) {
    // The address ends in a zero run whose first colon is already written; this is the second, as
    // in "fe80::".
    out.Put(':');
  } else if (zeros == 1) {
    out.Put('0');
  }
}

// Brackets appear only with a port, which matches what ReadIpv6 accepts. A zero scope or port
// counts as absent and is left out.
void PutIpv6Endpoint(TextBuffer& out, const ipv6_t& address, std::uint32_t scopeId, std::uint16_t port) noexcept {
  if (port != 0) out.Put('[');
  PutIpv6Address(out, address);
  if (scopeId != 0) {
    out.Put('%');
    out.PutNumber(scopeId);
  }
  if (port != 0) {
    out.Put("]:");
    out.PutNumber(port);
  }
}

void PutIpv4Endpoint(TextBuffer& out, const ipv4_endpoint_t& endpoint) noexcept {
  out.PutDotted(endpoint.address);
  if (endpoint.port != 0) {
    out.Put(':');
    out.PutNumber(endpoint.port);
  }
}

void PutIpv4Network(TextBuffer& out, const ipv4_network_t& network) noexcept {
  out.PutDotted(network.address);
  out.Put('/');
  out.PutNumber(network.prefixLength);
}

void PutIpv6Network(TextBuffer& out, const ipv6_network_t& network) noexcept {
  // Port 0 keeps the brackets away, which ParseIpv6Network would refuse.
  PutIpv6Endpoint(out, network.address, network.scopeId, 0);
  out.Put('/');
  out.PutNumber(network.prefixLength);
}

// Writes the form of the held version; version 0 writes nothing.
template <class Variant, class Put4, class Put6>
void PutVersioned(TextBuffer& out, const Variant& value, Put4 put4, Put6 put6) noexcept {
  switch (value.version) {
    case IpVersionNone:
      break;
    case IpVersion4:
      put4(out, value.Ipv4());
      break;
    case IpVersion6:
      put6(out, value.Ipv6());
      break;
    default:
      // An unknown version makes the Format function return -1, whereas version 0 succeeds with an
      // empty text and length 0.
      out.Fail();
  }
}

}  // namespace

// A scope or port missing from the text comes out as 0. Each output may be null, and on failure
// none of them is written.
result_t ParseIpv6(std::string_view text, ipv6_t* address, std::uint32_t* scopeId, std::uint16_t* port) noexcept {
  Ipv6Text parsed;
  const result_t result =
      ParseWhole(text, &parsed, [](Cursor& cursor, Ipv6Text& value) { return ReadIpv6(cursor, &value); });
  if (UVO_FAILED(result)) return result;
  if (address != nullptr) *address = parsed.address;
  if (scopeId != nullptr) *scopeId = parsed.scopeId;
  if (port != nullptr) *port = parsed.port;
  return sOk;
}

result_t ParseIpAddress(std::string_view text, ip_t* address) noexcept {
  ip_t value;
  if (IsEmptyText(text)) {
    // nothing to read: no address
  } else if (LooksLikeIpv6(text)) {
    ipv6_t v6;
    if (UVO_FAILED(ParseIpv6(text, &v6))) return eUnspecified;
    value = ip_t(v6);
  } else {
    ipv4_endpoint_t endpoint;
    if (UVO_FAILED(ParseIpv4Endpoint(text, &endpoint))) return eUnspecified;
    value = ip_t(endpoint.address);
  }
  if (address != nullptr) *address = value;
  return sOk;
}

result_t ParseIpv4Endpoint(std::string_view text, ipv4_endpoint_t* endpoint) noexcept {
  return ParseWhole(text, endpoint, ReadIpv4Endpoint);
}

// Empty text succeeds here and stores a default-constructed value, while ParseIpv4Endpoint and
// ParseIpv6 refuse it.
result_t ParseIpEndpoint(std::string_view text, ip_endpoint_t* endpoint) noexcept {
  ip_endpoint_t value;
  if (IsEmptyText(text)) {
    // no endpoint
  } else if (LooksLikeIpv6(text)) {
    ipv6_endpoint_t v6;
    if (UVO_FAILED(ParseIpv6(text, &v6.address, &v6.scopeId, &v6.port))) return eUnspecified;
    value = ip_endpoint_t(v6);
  } else {
    ipv4_endpoint_t v4;
    if (UVO_FAILED(ParseIpv4Endpoint(text, &v4))) return eUnspecified;
    value = ip_endpoint_t(v4);
  }
  if (endpoint != nullptr) *endpoint = value;
  return sOk;
}

result_t ParseIpv4Network(std::string_view text, ipv4_network_t* network) noexcept {
  return ParseWhole(text, network, [](Cursor& cursor, ipv4_network_t& value) {
    return ReadDottedIpv4(cursor, &value.address) && ReadPrefixLength(cursor, 32, &value.prefixLength);
  });
}

result_t ParseIpv6Network(std::string_view text, ipv6_network_t* network) noexcept {
  return ParseWhole(text, network, [](Cursor& cursor, ipv6_network_t& value) {
    // A network has no port, so no brackets either.
    if (cursor.Peek() == '[') return false;
    Ipv6Text address;
    if (!ReadIpv6(cursor, &address)) return false;
    value.address = address.address;
    value.scopeId = address.scopeId;
    // The scope has been read by now, as it stands before the slash: "fe80::1%3/64".
    return ReadPrefixLength(cursor, 128, &value.prefixLength);
  });
}

result_t ParseIpNetwork(std::string_view text, ip_network_t* network) noexcept {
  ip_network_t value;
  if (IsEmptyText(text)) {
    // no network
  } else if (LooksLikeIpv6(text)) {
    ipv6_network_t v6;
    if (UVO_FAILED(ParseIpv6Network(text, &v6))) return eUnspecified;
    value = ip_network_t(v6);
  } else {
    ipv4_network_t v4;
    if (UVO_FAILED(ParseIpv4Network(text, &v4))) return eUnspecified;
    value = ip_network_t(v4);
  }
  if (network != nullptr) *network = value;
  return sOk;
}

int FormatIpv4(ipv4_t address, types::string_t& text) {
  TextBuffer out;
  out.PutDotted(address);
  return out.AssignTo(text);
}

int FormatIpv4Endpoint(const ipv4_endpoint_t& endpoint, types::string_t& text) {
  TextBuffer out;
  PutIpv4Endpoint(out, endpoint);
  return out.AssignTo(text);
}

int FormatIpv4Network(const ipv4_network_t& network, types::string_t& text) {
  TextBuffer out;
  PutIpv4Network(out, network);
  return out.AssignTo(text);
}

// Has no scope or port to write; FormatIpv6Endpoint adds them.
int FormatIpv6(const ipv6_t& address, types::string_t& text) {
  TextBuffer out;
  PutIpv6Address(out, address);
  return out.AssignTo(text);
}

int FormatIpv6Endpoint(const ipv6_endpoint_t& endpoint, types::string_t& text) {
  TextBuffer out;
  PutIpv6Endpoint(out, endpoint.address, endpoint.scopeId, endpoint.port);
  return out.AssignTo(text);
}

int FormatIpv6Network(const ipv6_network_t& network, types::string_t& text) {
  TextBuffer out;
  PutIpv6Network(out, network);
  return out.AssignTo(text);
}

int FormatIpAddress(const ip_t& address, types::string_t& text) {
  TextBuffer out;
  PutVersioned(
      out, address, [](TextBuffer& o, ipv4_t v4) { o.PutDotted(v4); },
      [](TextBuffer& o, const ipv6_t& v6) { PutIpv6Address(o, v6); });
  return out.AssignTo(text);
}

int FormatIpEndpoint(const ip_endpoint_t& endpoint, types::string_t& text) {
  TextBuffer out;
  PutVersioned(out, endpoint, PutIpv4Endpoint,
               [](TextBuffer& o, const ipv6_endpoint_t& v6) { PutIpv6Endpoint(o, v6.address, v6.scopeId, v6.port); });
  return out.AssignTo(text);
}

// The prefix length is written even when it is 0, because the network parsers require one.
int FormatIpNetwork(const ip_network_t& network, types::string_t& text) {
  TextBuffer out;
  PutVersioned(out, network, PutIpv4Network, PutIpv6Network);
  return out.AssignTo(text);
}

}  // namespace uvo::network

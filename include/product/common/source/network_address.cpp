/*
 * Converts IPv4 and IPv6 addresses, address masks and port lists between text and stored form. The
 * parsers read into locals or fresh entries and report failure by their result, while the
 * formatters build the whole text and let WriteText cut it to the caller's buffer. Sizes returned
 * by the formatters include the terminating zero. IPv6 bytes are stored in reverse, with the last
 * text group first, and the parser, the formatter and the group accessors all depend on that
 * order.
 */
#include <product/common/network_address.h>

#include <product/common/mem_chunk.h>

#include <component/uvo/text/digits.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace product {
namespace {

bool IsDecimal(char c) noexcept { return c >= '0' && c <= '9'; }

// One number of an IPv4 text (decimal, octal after "0", hexadecimal after "0x") of at most limit;
// text is moved past it.
bool ReadIPv4Number(const char*& text, std::uint64_t limit, std::uint64_t& value) noexcept {
  value = 0;
  const char* p = text;
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  const char* const digits = p;
  for (;; ++p) {
    const int digit = uvo::text::HexDigitValue(static_cast<unsigned char>(*p));
    if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
    value = value * base + static_cast<unsigned>(digit);
    // Checked after each digit, so the value cannot overflow however long the number is.
    if (value > limit) return false;
  }
  // Rejects "0x" without digits. A plain "0" passes, because its zero is itself read as an octal
  // digit.
  if (p == digits) return false;
  text = p;
  return true;
}

// A decimal number of one to three digits, at most 255.
bool ReadOctet(const char*& text, std::uint32_t& value) noexcept {
  value = 0;
  int count = 0;
  for (; IsDecimal(*text); ++text) {
    // Leading zeros do not mean octal here: "010" is 10, whereas ReadIPv4Number reads it as 8.
    if (++count > 3) return false;
    value = value * 10 + static_cast<std::uint32_t>(*text - '0');
  }
  return count > 0 && value <= 255;
}

// The text as far as it fits in the buffer, always terminated when there is room at all; the
// characters the whole text needs with its terminating zero.
std::size_t WriteText(const char* text, std::size_t length, char* buffer, std::size_t size) noexcept {
  if (buffer != nullptr && size > 0) {
    // One place is kept for the zero: "10.0" in a buffer of 4 becomes "10." and the result is 5.
    const std::size_t written = std::min(length, size - 1);
    std::memcpy(buffer, text, written);
    buffer[written] = '\0';
  }
  return length + 1;
}

// The IPv6 text with "%" and the zone text when there is one.
std::string IPv6Text(const cIPv6& address) {
  std::uint8_t bytes[16];
  std::memcpy(bytes, address.Address.data(), sizeof bytes);
  char text[64];
  const std::size_t needed = FormatIPv6Text(bytes, text, sizeof text);
  std::string result(text, needed - 1);
  if (!address.ZoneText.IsEmpty()) {
    cCharBuff<32> zone;
    // The used count includes the terminating zero, so a count of 1 is an empty zone. A zone that
    // cannot be converted is left out.
    if (address.ZoneText.ToCharBuff(quindle::kCodePageNarrow, zone) >= 0 && zone.used > 1) {
      result += '%';
      result.append(zone.Text(), zone.used - 1);
    }
  }
  return result;
}

// cIP's text: empty for an address without version.
std::string AddressText(const cIP& address) {
  if (address.Version == 4) {
    char text[16];
    const std::size_t needed = FormatIPv4Text(address.IPv4, text, sizeof text);
    return std::string(text, needed - 1);
  }
  if (address.Version != 6) return {};
  return IPv6Text(address.IPv6);
}

}  // namespace

bool ParseIPv4(const char* text, tDWORD& address) noexcept {
  if (text == nullptr) return false;
  std::uint64_t numbers[4] = {};
  int count = 0;
  const char* p = text;
  for (;;) {
    // Keeps a fifth number from being written past the array.
    if (count == 4) return false;
    if (!ReadIPv4Number(p, 0xFFFFFFFFu, numbers[count])) return false;
    ++count;
    if (*p == '\0') break;
    if (*p != '.') return false;
    ++p;
  }
  if (count == 1) {
    address = static_cast<tDWORD>(numbers[0]);
    return true;
  }
  if (count != 4) return false;
  tDWORD value = 0;
  for (const std::uint64_t number : numbers) {
    if (number > 255) return false;
    value = (value << 8) | static_cast<tDWORD>(number);
  }
  address = value;
  return true;
}

// Reads groups in text order, remembers where "::" stood and spreads the groups around that gap at
// the end. Both outputs are written only after all checks have passed.
bool ParseIPv6(const char* text, std::uint8_t (&address)[16], char (&zone)[kZoneTextMax + 1]) noexcept {
  if (text == nullptr) return false;
  // Text groups as read; an IPv4 tail adds two.
  std::uint16_t groups[8] = {};
  int count = 0;
  int gapAt = -1;
  const char* p = text;
  const auto atEnd = [&p] { return *p == '\0' || *p == '%'; };
  if (p[0] == ':') {
    if (p[1] != ':') return false;
    gapAt = 0;
    p += 2;
  }
  // Ends the loop when the text stops right after "::", as in "1::". A single colon at the end
  // still enters the loop and fails there for lack of digits.
  while (!(gapAt == count && atEnd())) {
    const char* const start = p;
    std::uint32_t value = 0;
    while (uvo::text::HexDigitValue(static_cast<unsigned char>(*p)) >= 0) {
      value = (value << 4) | static_cast<std::uint32_t>(uvo::text::HexDigitValue(static_cast<unsigned char>(*p)));
      // Stops at the fifth digit, which the length check below then refuses.
      if (++p - start > 4) break;
    }
    if (*p == '.') {
      // The group read is the first number of an IPv4 tail.
      if (count > 6) return false;
      p = start;
      std::uint32_t octets[4] = {};
      for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.') return false;
        if (!ReadOctet(p, octets[i])) return false;
      }
      groups[count++] = static_cast<std::uint16_t>(octets[0] << 8 | octets[1]);
      groups[count++] = static_cast<std::uint16_t>(octets[2] << 8 | octets[3]);
      if (!atEnd()) return false;
      break;
    }
    const std::ptrdiff_t digits = p - start;
    if (digits < 1 || digits > 4 || count == 8) return false;
    groups[count++] = static_cast<std::uint16_t>(value);
    if (atEnd()) break;
    if (*p != ':') return false;
    if (p[1] == ':') {
      if (gapAt >= 0) return false;
      gapAt = count;
      p += 2;
    } else {
      ++p;
    }
  }
  // Without a gap all eight groups must be given; with one at most seven, so "::" stands for at
  // least one group.
  if (gapAt < 0 ? count != 8 : count > 7) return false;

  std::size_t zoneLength = 0;
  if (*p == '%') {
    ++p;
    zoneLength = std::strlen(p);
    if (zoneLength == 0 || zoneLength > kZoneTextMax) return false;
  }
  std::memcpy(zone, p, zoneLength);
  zone[zoneLength] = '\0';

  std::uint16_t textGroups[8] = {};
  if (gapAt < 0) {
    std::copy(groups, groups + 8, textGroups);
  } else {
    std::copy(groups, groups + gapAt, textGroups);
    // Groups after the gap are aligned to the end. For "1::2" the gap is at 1 and count is 2, so
    // the 2 lands in group 7 and groups 1 to 6 stay zero.
    std::copy(groups + gapAt, groups + count, textGroups + 8 - (count - gapAt));
  }
  for (int i = 0; i < 8; ++i) {
    // The last text group goes to bytes 0 and 1, low byte first: "::1" sets address[0] to 1.
    address[2 * (7 - i)] = static_cast<std::uint8_t>(textGroups[i] & 0xFFu);
    address[2 * (7 - i) + 1] = static_cast<std::uint8_t>(textGroups[i] >> 8);
  }
  return true;
}

std::size_t FormatIPv4Text(tDWORD address, char* buffer, std::size_t size) noexcept {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
                                   (address >> 8) & 0xFFu, address & 0xFFu);
  return WriteText(text, static_cast<std::size_t>(length), buffer, size);
}

std::size_t FormatIPv6Text(const std::uint8_t (&address)[16], char* buffer, std::size_t size) noexcept {
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i) {
    groups[i] = static_cast<std::uint16_t>(address[2 * (7 - i)] | address[2 * (7 - i) + 1] << 8);
  }
  const auto zeroUpTo = [&groups](int n) { return std::all_of(groups, groups + n, [](std::uint16_t g) { return g == 0; }); };
  // Decides when the last two groups are printed as dotted numbers. Requiring group 6 to be
  // nonzero in the last case keeps "::1" in hexadecimal form.
  const bool embedded = (groups[5] == 0x5EFE && groups[4] == 0) || (zeroUpTo(5) && groups[5] == 0xFFFF) ||
                        (zeroUpTo(6) && groups[6] != 0);
  const int hexGroups = embedded ? 6 : 8;

  int runStart = -1;
  // Starting at 1 means a single zero group is not shortened. The strict comparison below keeps
  // the first of several equally long runs.
  int runLength = 1;
  for (int i = 0; i < hexGroups;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < hexGroups && groups[j] == 0) ++j;
    if (j - i > runLength) {
      runStart = i;
      runLength = j - i;
    }
    i = j;
  }

  char text[48];
  int length = 0;
  for (int i = 0; i < hexGroups; ++i) {
    if (i == runStart) {
      text[length++] = ':';
      text[length++] = ':';
      i += runLength - 1;
      continue;
    }
    // No colon is needed straight after a run, as "::" already supplies it. Without a run the sum
    // is 0, so every group after the first gets its colon.
    if (i > 0 && i != runStart + runLength) text[length++] = ':';
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%x", groups[i]);
  }
  if (embedded) {
    // A run at the end already ends with the separator.
    const bool separated = length >= 2 && text[length - 1] == ':' && runStart + runLength == hexGroups;
    // Because of the reversed storage, bytes 3 down to 0 are the last two text groups. "::ffff"
    // gets a colon before the numbers, a bare "::" does not.
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%s%u.%u.%u.%u",
                            separated ? "" : ":", address[3], address[2], address[1], address[0]);
  }
  return WriteText(text, static_cast<std::size_t>(length), buffer, size);
}

// Reads ports and ranges separated by commas, such as "80, 1000-2000". Null or empty text gives an
// empty list and success. After a failure the entries completed so far stay in the list, which
// CheckPortList uses to choose its result.
bool ParsePortList(const char* text, cFwPortList& ports) {
  ports.Clear();
  if (text == nullptr) return true;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  bool inLast = false;
  const auto complete = [&]() {
    // Zero stands for "not given" in both numbers, which works because port 0 is refused. A single
    // port is stored as a range from itself to itself.
    if (last != 0 && last < first) return false;
    cFwPort* const entry = ports.Add();
    if (entry == nullptr) return false;
    entry->First = static_cast<std::uint16_t>(first);
    entry->Last = static_cast<std::uint16_t>(last != 0 ? last : first);
    first = last = 0;
    inLast = false;
    return true;
  };
  for (const char* p = text;; ++p) {
    const char c = *p;
    if (c == ' ' || c == '\t') continue;
    if (IsDecimal(c)) {
      std::uint32_t value = 0;
      for (; IsDecimal(*p); ++p) {
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        if (value > 65535) return false;
      }
      // Steps back onto the last digit, since the outer loop moves on by one and would otherwise
      // skip the character that ended the number.
      --p;
      // A second number where one was already given would be silently lost.
      std::uint32_t& slot = inLast ? last : first;
      if (value == 0 || slot != 0) return false;
      slot = value;
    } else if (c == '-') {
      if (inLast) return false;
      inLast = true;
    } else if (c == ',') {
      if (first == 0 || !complete()) return false;
    } else if (c == '\0') {
      // An empty last item is fine, so a trailing comma is accepted, while an empty item before a
      // comma is not.
      return first == 0 || complete();
    } else {
      return false;
    }
  }
}

tDWORD CheckPortList(const char* text, cFwPortList& ports) {
  if (!ParsePortList(text, ports)) return ports.IsEmpty() ? kPortListInvalid : kPortListInvalidAfterSome;
  for (tDWORD i = 0; i < ports.Count(); ++i) {
    for (tDWORD j = i + 1; j < ports.Count(); ++j) {
      // Both ends belong to a range, so 80-90 and 90-100 overlap.
      if (ports[i].Last >= ports[j].First && ports[i].First <= ports[j].Last) return kPortListOverlapping;
    }
  }
  return kPortListValid;
}

tERROR AppendAddress(cFwAddressList& list, const cIP& address) {
  cFwAddress* const entry = list.Add();
  if (entry == nullptr) return quindle::kErrOutOfMemory;
  if (const tERROR reset = entry->Reset(); reset < 0) return reset;
  // Assigns only the cIP part of the mask; what the mask holds beyond that stays as Reset left it.
  static_cast<cIP&>(entry->Mask) = address;
  return quindle::kOk;
}

}  // namespace product

// Position 0 is the leftmost group in the text and lies in bytes 14 and 15; position 7 lies in
// bytes 0 and 1. Positions above 7 are not allowed.
std::uint16_t cIPv6::TextGroup(unsigned position) const noexcept {
  const unsigned at = 2 * (7 - position);
  return static_cast<std::uint16_t>(Address[at] | Address[at + 1] << 8);
}

void cIPv6::SetTextGroup(unsigned position, std::uint16_t value) noexcept {
  const unsigned at = 2 * (7 - position);
  Address[at] = static_cast<std::uint8_t>(value & 0xFFu);
  Address[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

namespace {

// The zone text of a restored address is its zone index in decimal.
void ZoneTextFromIndex(cIPv6& address) {
  char text[12];
  std::snprintf(text, sizeof text, "%u", address.ZoneIndex);
  address.ZoneText.AssignNarrow(text);
}

}  // namespace

// Acts on one stage only and ignores the others; the zone text is replaced by the one derived from
// the index.
void cIPv6::LoadStage(tDWORD /*reserved*/, tDWORD stage) {
  if (stage == quindle::kLoadStageFilled) ZoneTextFromIndex(*this);
}

void cIPv6::LoadStageDone(tDWORD /*reserved*/, tDWORD stage) {
  if (stage == quindle::kLoadStageDone) ZoneTextFromIndex(*this);
}

bool cIP::FromString(const char* text) {
  if (text == nullptr) return false;
  tDWORD ipv4 = 0;
  // IPv4 is tried first, so a lone number such as "1" becomes 0.0.0.1. The object changes only
  // after a parse has succeeded, and the part for the other version keeps its old content.
  if (product::ParseIPv4(text, ipv4)) {
    IPv4 = ipv4;
    Version = 4;
    return true;
  }
  std::uint8_t address[16];
  char zone[product::kZoneTextMax + 1];
  if (!product::ParseIPv6(text, address, zone)) return false;
  std::memcpy(IPv6.Address.data(), address, sizeof address);
  IPv6.ZoneText.AssignNarrow(zone);
  Version = 6;
  return true;
}

std::size_t cIPv6::ToString(char* buffer, std::size_t size) const noexcept {
  try {
    const std::string text = product::IPv6Text(*this);
    return product::WriteText(text.data(), text.size(), buffer, size);
  } catch (...) {
    // Building the string can throw, but this method may not, so a failure ends in empty text and
    // 0. Real text gives at least 1.
    product::WriteText("", 0, buffer, size);
    return 0;
  }
}

std::size_t cIP::ToString(char* buffer, std::size_t size) const noexcept {
  try {
    const std::string text = product::AddressText(*this);
    if (text.empty()) {
      product::WriteText("", 0, buffer, size);
      return 0;
    }
    return product::WriteText(text.data(), text.size(), buffer, size);
  } catch (...) {
    product::WriteText("", 0, buffer, size);
    return 0;
  }
}

bool cIpMask::FromString(const char* text) {
  if (text == nullptr) return false;
  // The last slash separates the prefix. Without one the mask covers the single address, with
  // prefix 32 or 128.
  const char* const slash = std::strrchr(text, '/');
  if (slash == nullptr) {
    if (!cIP::FromString(text)) return false;
    Prefix = Version == 6 ? 128 : 32;
    return true;
  }
  unsigned prefix = 0;
  const char* p = slash + 1;
  if (*p == '\0') return false;
  for (; *p != '\0'; ++p) {
    if (!product::IsDecimal(*p)) return false;
    prefix = prefix * 10 + static_cast<unsigned>(*p - '0');
    // Checked per digit, so a long prefix cannot overflow.
    if (prefix > 128) return false;
  }
  // Parsing into a local keeps this object unchanged when the address or its prefix is refused.
  cIP parsed;
  if (!parsed.cIP::FromString(std::string(text, slash).c_str())) return false;
  if (parsed.Version == 4 && prefix > 32) return false;
  static_cast<cIP&>(*this) = parsed;
  Prefix = static_cast<std::uint8_t>(prefix);
  return true;
}

std::size_t cIpMask::ToString(char* buffer, std::size_t size) const noexcept {
  try {
    const std::string address = product::AddressText(*this);
    if (address.empty() && Prefix == 0) {
      product::WriteText("", 0, buffer, size);
      return 0;
    }
    char suffix[8];
    const int suffixLength = std::snprintf(suffix, sizeof suffix, "/%u", static_cast<unsigned>(Prefix));
    const std::size_t needed = address.size() + static_cast<std::size_t>(suffixLength) + 1;
    if (needed > size) {
      product::WriteText(address.data(), address.size(), buffer, size);
      return needed;
    }
    return product::WriteText((address + suffix).c_str(), needed - 1, buffer, size);
  } catch (...) {
    product::WriteText("", 0, buffer, size);
    return 0;
  }
}

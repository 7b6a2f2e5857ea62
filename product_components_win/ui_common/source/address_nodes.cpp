/*
 * Converts IP and MAC addresses between text, numbers and bound address objects for dialog
 * scripts, and tests a network service against given numbers. The plain functions do the MAC
 * checking, parsing and formatting; the Exec methods fetch their arguments, call these or the
 * address object's own parser, and put the answer in the result. Exec returns true throughout, so
 * success is read from the result, not from the return value. Parsing writes straight into the
 * object the argument refers to, so a script sees the change there.
 */
#include <ui_common/address_nodes.h>

#include <ui_common/held_argument.h>
#include <ui_common/resolve_ip_dialog.h>

#include <tgbgui/regex_helper.h>

#include <ornwick/items.h>

#include <product/common/network_address.h>
#include <product/common/network_service.h>
#include <product/common/script_node_records.h>
#include <product/common/ser_obj.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace product::ui {
namespace {

// Walks from byte 7 down, so byte 0 ends up lowest whatever the host's byte order: 01 02 followed
// by six zeros gives 0x0201. Exactly eight bytes must be readable.
std::uint64_t LittleEndianWord(const std::uint8_t* bytes) noexcept {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
  return word;
}

}  // namespace

// Needs 16 readable bytes. Folding to 64 bits is lossy: different addresses can share a value, and
// two equal halves give 0.
std::uint64_t XorFoldHalves(const std::uint8_t* bytes) noexcept {
  return LittleEndianWord(bytes) ^ LittleEndianWord(bytes + 8);
}

bool MatchMacExpression(std::string_view text) noexcept {
  // Compiled once, at the first call. One digit per group is enough, so "1:2:3:4:5:6" passes,
  // while dashes or five groups do not.
  static const tgbgui::CRegex expression(R"(^([0-9a-fA-F]{1,2}:){5}([0-9a-fA-F]{1,2})$)");
  return expression.FullMatch(text);
}

// Accepts what the expression matches except the broadcast address, in either letter case.
bool IsValidMacText(std::string_view text) noexcept {
  if (text.empty() || !MatchMacExpression(text)) return false;
  constexpr std::string_view kBroadcast = "ff:ff:ff:ff:ff:ff";
  // The broadcast form has two digits in each group, 17 characters in all; a shorter match has a
  // one-digit group and cannot be it.
  if (text.size() != kBroadcast.size()) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != kBroadcast[i]) return true;
  }
  return false;
}

// Splits at the colons and shifts in one byte per part: "0:1:2:3:4:5" gives 0x000102030405. It
// does not check digits, as strtol turns a part without any into 0, so callers validate the text
// first. With other than six parts the address is left untouched.
bool ParseMacText(std::string_view text, std::uint64_t& address) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t colon = text.find(':');
    parts.emplace_back(text.substr(0, colon));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  if (parts.size() != 6) return false;
  address = 0;
  for (const std::string& part : parts) {
    address = (address << 8) | (static_cast<unsigned long>(std::strtol(part.c_str(), nullptr, 16)) & 0xFF);
  }
  return true;
}

// Writes the low 48 bits from the highest byte down, in lower case: 0x0A0B0C0D0E0F becomes
// "0a:0b:0c:0d:0e:0f". Bits above the 48 are ignored.
std::string FormatMacText(std::uint64_t address) {
  std::string text;
  for (int byte = 5; byte >= 0; --byte) {
    std::array<char, 3> digits{};
    std::snprintf(digits.data(), digits.size(), "%02x", static_cast<unsigned>((address >> (8 * byte)) & 0xFF));
    if (byte != 5) text += ':';
    text += digits.data();
  }
  return text;
}

// An IPv4 address gives its own number; any other version gives the fold of its 16 bytes, which is
// a hash and cannot be turned back.
bool cNodeIpHash::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeIpHash::Exec");
  if (!execute || Argument(0) == nullptr) {
    result.Clear();
    return true;
  }
  cSerObj<cIP> address;
  HoldArgumentObject(Argument(0), context, address);
  if (!address) {
    result.Clear();
    return true;
  }
  std::uint64_t number = 0;
  if (address->Version == 4) {
    number = address->IPv4;
  } else {
    const std::uint8_t* const bytes = address->IPv6.Address.data();
    number = XorFoldHalves(bytes);
  }
  // The bits are kept through the cast, so a fold with its top bit set shows up as a negative
  // number.
  result.SetInt64(static_cast<std::int64_t>(number));
  return true;
}

// Tries the text as a numeric address or mask first and falls back to asking the user through the
// resolve dialog.
bool cNodeParseAddr::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeParseAddr::Exec");
  if (Argument(0) == nullptr || Argument(1) == nullptr) return true;
  EvalArg(Argument(0), context, result);
  cSerObj<cFwAddress> address;
  HoldObject(result, address);
  if (!address) return true;
  cSerObj<cFwAddress> fresh;
  if (fresh.Create(address->GetSerId()) < 0) return true;
  // A fresh object of the same serialized type resets the address before parsing, so its earlier
  // content is gone even if the parse or the dialog then fails.
  address->Assign(fresh.Get(), true, false);
  EvalArg(Argument(1), context, result);
  const std::string text = result.GetText() != nullptr ? result.GetText() : std::string();
  // On a successful parse the method ends without setting a Boolean; the result still holds the
  // evaluated text.
  if (result.GetText() != nullptr && address->Mask.FromString(text.c_str())) return true;
  // Text that is no numeric address is taken as a host name, and the result is then true only if
  // the modal dialog closes with code 1.
  result.ToWString(address->Host);
  CResolveIpDlg dialog(address.Get());
  CItemBase* const parent =
      context != nullptr && context->item != nullptr ? context->item->GetOwner(1, 0, nullptr, nullptr) : nullptr;
  constexpr tDWORD kOpenFlags = 2;
  constexpr tDWORD kClosedOk = 1;
  result.SetBool(dialog.DoModal(parent, "ResolveIp", kOpenFlags, 0, false, 0) == kClosedOk);
  return true;
}

// False means the text was missing or did not parse; a cleared result means there was no address
// object or argument to work with.
bool cNodeParseIp::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceNodeEntry("product::ui::cNodeParseIp::Exec");
  if (!execute || Argument(0) == nullptr) {
    result.Clear();
    return true;
  }
  cSerObj<cIP> address;
  HoldArgumentObject(Argument(0), context, address);
  if (!address || Argument(1) == nullptr) {
    result.Clear();
    return true;
  }
  EvalArg(Argument(1), context, result);
  const std::string text = result.GetText() != nullptr ? result.GetText() : std::string();
  const bool parsed = result.GetText() != nullptr && address->FromString(text.c_str());
  result.SetBool(parsed);
  return true;
}

bool cNodeParseMacAddr::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeParseMacAddr::Exec");
  if (Argument(0) == nullptr || Argument(1) == nullptr || Argument(2) == nullptr) return true;
  EvalArg(Argument(0), context, result);
  cSerObj<cMacAddressPair> pair;
  HoldObject(result, pair);
  if (!pair) return true;
  EvalArg(Argument(1), context, result);
  // Copied out because the result is about to be reused for the third argument.
  const cNodeValue index = result;
  if (index.GetKind() != cNodeValue::kInteger) return true;
  std::uint64_t* field = nullptr;
  // The index picks the half of the pair, 0 or 1. Any other number leaves the pair alone and the
  // index in the result.
  switch (index.ToInt64()) {
    case 0:
      field = &pair->First;
      break;
    case 1:
      field = &pair->Second;
      break;
    default:
      return true;
  }
  EvalArg(Argument(2), context, result);
  const std::string text = result.GetText() != nullptr ? result.GetText() : std::string();
  // The check runs first and stops the parse, so rejected text such as the broadcast address gives
  // false and the field keeps its value.
  result.SetBool(IsValidMacText(text) && ParseMacText(text, *field));
  return true;
}

// Upper-case digits with dashes, unlike the lower-case colon form of FormatMacText. Without an
// address the result is an empty string.
bool cNodeMac::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeMac::Exec");
  std::string& text = result.AsString();
  text.clear();
  if (Argument(0) == nullptr) return true;
  cSerObj<cMacAddress> address;
  HoldArgumentObject(Argument(0), context, address);
  if (!address) return true;
  // The stored count is capped by the array's size, so an oversized count cannot read past it.
  const std::size_t count = std::min<std::size_t>(address->Count, address->Address.size());
  for (std::size_t i = 0; i < count; ++i) {
    std::array<char, 3> digits{};
    std::snprintf(digits.data(), digits.size(), "%02X", static_cast<unsigned>(address->Address[i]));
    if (i != 0) text += '-';
    text += digits.data();
  }
  return true;
}

bool cNodeSingleMacAddr::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeSingleMacAddr::Exec");
  result.AsString().clear();
  if (Argument(0) == nullptr) return true;
  cNodeValue value;
  EvalArg(Argument(0), context, value);
  if (value.GetKind() != cNodeValue::kInteger) return true;
  result.AsString() = FormatMacText(static_cast<std::uint64_t>(value.ToInt64()));
  return true;
}

bool cNodeIsServiceMatch::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  TraceNodeEntry("product::ui::cNodeIsServiceMatch::Exec");
  result.Clear();
  // Every argument is required; one missing leaves the result cleared, not false.
  for (const cNode* argument : args_) {
    if (argument == nullptr) return true;
  }
  cSerObj<cNetworkServiceResourceData> service;
  HoldArgumentObject(Argument(0), context, service);
  if (!service) return true;
  std::array<std::int64_t, 6> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    cNodeValue value;
    EvalArg(Argument(i + 1), context, value);
    numbers[i] = value.ToInt64();
  }
  // Arguments 1 to 6 go over in order. Four of them are narrowed to a byte, so 256 would arrive as
  // 0.
  result.SetBool(IsNetworkServiceMatch(*service, static_cast<std::uint8_t>(numbers[0]), static_cast<std::uint8_t>(numbers[1]),
                                       static_cast<tDWORD>(numbers[2]), static_cast<tDWORD>(numbers[3]),
                                       static_cast<std::uint8_t>(numbers[4]), static_cast<std::uint8_t>(numbers[5])));
  return true;
}

}  // namespace product::ui

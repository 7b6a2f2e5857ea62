// Texts typed into host, address and URL fields: the checks answer every text without a fault
// and within the expressions' limits, and what they accept has the form they promise.
#include <tgbgui/url_validation.h>

#include <gui_runtime/root_trace.h>
#include <quindle/exports.h>
#include <quindle/test_hooks.h>

#include "fuzz_plugin_services.h"
#include "fuzz_root.h"
#include "support/fuzz_require.h"
#include "test_nodes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using uvo::test::Require;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool IsAsciiAlnum(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Four parts of decimal digits, 0 to 255, no leading zeros.
bool IsDottedQuad(std::u16string_view text) {
  for (int part = 0; part < 4; ++part) {
    std::size_t length = 0;
    int value = 0;
    while (length < text.size() && length < 4 && IsDigit(text[length])) value = value * 10 + (text[length++] - u'0');
    if (length == 0 || length > 3 || value > 255 || (length > 1 && text[0] == u'0')) return false;
    text.remove_prefix(length);
    if (part < 3) {
      if (text.empty() || text.front() != u'.') return false;
      text.remove_prefix(1);
    }
  }
  return text.empty();
}

// Hexadecimal digits and colons, with a zone of letters and digits only after a leading "::".
bool HasAddressCharacters(std::u16string_view text) {
  const std::size_t percent = text.find(u'%');
  if (percent != std::u16string_view::npos) {
    if (text.substr(0, 2) != u"::" || percent + 1 == text.size()) return false;
    for (char16_t c : text.substr(percent + 1))
      if (!IsAsciiAlnum(c)) return false;
    text = text.substr(0, percent);
  }
  if (text.find(u"::") == std::u16string_view::npos && std::count(text.begin(), text.end(), u':') != 7) return false;
  for (char16_t c : text)
    if (c != u':' && !IsHexDigit(c)) return false;
  return true;
}

void Check(std::u16string_view text, bool encoderFails) {
  tgbgui::test::FuzzPluginServices& services = tgbgui::test::TheFuzzPluginServices();
  services.encoder.SetFailure(encoderFails ? uvo::eInvalidArgument : uvo::sOk);
  services.encoder.ClearCalls();

  if (IsValidIPv4(text)) Require(IsDottedQuad(text));
  if (IsValidIPv6(text)) Require(HasAddressCharacters(text));
  if (IsValidHostName(text)) {
    Require(!encoderFails && !text.empty() && text.back() != u'.');
    Require(text.find_first_of(u"^|~,?") == std::u16string_view::npos);
    Require(text.find_first_not_of(u"0123456789") != std::u16string_view::npos);
  }

  // The operator reads its argument up to the first zero.
  const std::u16string argument(text.substr(0, text.find(u'\0')));
  cNode* args[1] = {new tgbgui::test::TestNode(cNodeValue(argument.c_str()))};
  product::ui::NodeIsValidUrl node(args);
  cNodeValue result;
  node.Exec(result, nullptr, true);
  Require(result.GetKind() == cNodeValue(0u).GetKind());
  // Without an encoder only an address with "ftp" or "ftps" passes.
  if (result.ToBool() && encoderFails) Require(argument.find(u"ftp") != std::u16string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  product::fuzz::LoadRootOnce();
  tgbgui::test::TheFuzzPluginServices();
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  // The first byte says whether the encoder refuses; the rest is UTF-16 (little-endian pairs).
  const bool encoderFails = size > 0 && (data[0] & 1) != 0;
  std::u16string text;
  for (std::size_t i = 1; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  Check(text, encoderFails);
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}

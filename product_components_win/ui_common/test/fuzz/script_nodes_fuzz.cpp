// Texts typed into address, mask and URL fields through the script nodes that check, parse and
// rewrite them: every text answers without a fault, within the expressions' limits, with the kind
// of answer each node promises, and what a node writes back comes from the text it was given.
#include <ui_common/address_nodes.h>
#include <ui_common/node_adjust_url.h>
#include <ui_common/url_nodes.h>
#include <ui_common/validation_nodes.h>

#include <quindle/exports.h>
#include <quindle/test_hooks.h>

#include <component/uvo/net/url.h>

#include "fuzz_root.h"
#include "support/fuzz_require.h"
#include "fuzz_plugin_services.h"
#include "test_nodes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using tgbgui::test::TestNode;
using uvo::test::Require;
using namespace product::ui;

// Runs a one- or two-argument node over the text (the second argument: the text), answering the
// result and what was stored into the text's node.
template <class Node, std::size_t N, class... Extra>
cNodeValue Run(const std::string& text, std::vector<cNodeValue>& stored, Extra... extra) {
  cNode* args[N] = {};
  TestNode* const argument = new TestNode(cNodeValue(text.c_str()));
  args[N - 1] = argument;
  if constexpr (N == 2) args[0] = new TestNode(cNodeValue(1u));
  Node node(args, extra...);
  cNodeContext context;
  context.item = reinterpret_cast<CItemBase*>(&context);  // only tested for presence
  cNodeValue result;
  try {
    node.Exec(result, &context, true);
  } catch (const uvo::network::UrlSyntaxError&) {
    Require(argument->Stored().empty());
  }
  stored = argument->Stored();
  return result;
}

void CheckMacText(std::string_view text) {
  std::uint64_t address = 0;
  if (IsValidMacText(text)) {
    Require(MatchMacExpression(text));
    Require(ParseMacText(text, address));
    Require(address <= 0xFFFFFFFFFFFFull && address != 0xFFFFFFFFFFFFull);
    const std::string formatted = product::ui::FormatMacText(address);
    Require(formatted.size() == 17);
    std::uint64_t again = 1;
    Require(IsValidMacText(formatted) && ParseMacText(formatted, again) && again == address);
  }
}

void Check(const std::string& text) {
  using namespace product::ui;
  std::vector<cNodeValue> stored;
  CheckMacText(text);

  for (cNodeValue answer : {Run<cNodeValidateEmail, 1>(text, stored), Run<cNodeValidateSMTP, 1>(text, stored),
                            Run<cNodeValidateAccount, 1>(text, stored)}) {
    Require(answer.GetKind() == cNodeValue::kInteger && (answer.ToInt64() == 0 || answer.ToInt64() == 1));
  }
  const bool account = Run<cNodeValidateAccount, 1>(text, stored).ToBool();
  Require(account == (text.find_first_of("\\/\"[]:|<>+=;,?*@") == std::string::npos));
  Require(Run<cNodeIsMask, 1>(text, stored).ToBool() == (text.find_first_of("*?") != std::string::npos));
  Require(Run<cNodeIsValidMask, 1>(text, stored).ToBool() == (text.find_first_not_of("*? ") != std::string::npos));

  for (bool mask : {false, true}) {
    const cNodeValue answer = Run<cNodeNormalizeUrl, 2>(text, stored, mask);
    Require(answer.GetKind() == cNodeValue::kInteger && answer.ToInt64() == 1);
    // The test encoder answers ASCII as it came: only trimming can change the text.
    std::string written;
    if (!stored.empty()) Require(stored.size() == 1 && text.find(stored[0].ToString(written)) != std::string::npos);
  }
  Require(Run<cNodeIsValidUrlMask, 1>(text, stored).GetKind() == cNodeValue::kInteger);
  const cNodeValue extracted = Run<cNodeExtractDomainFromUrl, 1>(text, stored);
  if (!stored.empty()) {
    std::string host;
    Require(extracted.ToBool() && !stored[0].ToString(host).empty());
    // Malformed UTF-8 comes back as U+FFFD: only an ASCII host must stand in the text as it is.
    const bool ascii =
                       std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    Require(!ascii || text.find(host) != std::string::npos);
  }
  const cNodeValue adjusted = Run<NodeAdjustUrl, 1>(text, stored);
  Require(stored.size() == (adjusted.ToBool() ? 1u : 0u));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  product::fuzz::LoadRootOnce();
  tgbgui::test::FuzzPluginServices& services = tgbgui::test::TheFuzzPluginServices();
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  // The first byte says whether the encoder refuses; the rest is the text, up to a zero.
  services.encoder.SetFailure(size > 0 && (data[0] & 1) != 0 ? uvo::eInvalidArgument : uvo::sOk);
  services.encoder.ClearCalls();
  std::string text = size > 1 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1) : std::string();
  text.resize(std::char_traits<char>::length(text.c_str()));
  Check(text);
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}

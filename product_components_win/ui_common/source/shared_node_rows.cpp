/*
 * Supplies a constant table that pairs names with functions creating the matching nodes.
 * ValidationAddressUrlNodeRows hands out a span over that table, which has static storage, so the
 * span stays usable for the whole run. Most rows go through the Create template, which ignores the
 * row's number.
 */
#include <ui_common/shared_node_rows.h>

#include <ui_common/address_nodes.h>
#include <ui_common/node_adjust_url.h>
#include <ui_common/url_nodes.h>
#include <ui_common/validation_nodes.h>

namespace product::ui {
namespace {

template <class Node>
cNode* Create(cNode** args, tDWORD /*value*/) {
  return new Node(args);
}

// Both norm_url rows share this function: the number 0 of norm_url becomes false, the 1 of
// norm_url_mask becomes true.
cNode* CreateNormalizeUrl(cNode** args, tDWORD mask) { return new cNodeNormalizeUrl(args, mask != 0); }

constexpr NodeCreatorRow kRows[] = {
    {"validate_email", &Create<cNodeValidateEmail>, 0},
    {"validate_smtp", &Create<cNodeValidateSMTP>, 0},
    {"validate_account", &Create<cNodeValidateAccount>, 0},
    {"isValidMask", &Create<cNodeIsValidMask>, 0},
    {"isMask", &Create<cNodeIsMask>, 0},
    {"ipHash", &Create<cNodeIpHash>, 0},
    {"parseIp", &Create<cNodeParseIp>, 0},
    {"parseMacAddr", &Create<cNodeParseMacAddr>, 0},
    {"mac", &Create<cNodeMac>, 0},
    {"macSingleAddr", &Create<cNodeSingleMacAddr>, 0},
    {"isServiceMatch", &Create<cNodeIsServiceMatch>, 0},
    {"norm_url", &CreateNormalizeUrl, 0},
    {"norm_url_mask", &CreateNormalizeUrl, 1},
    {"isValidUrlMask", &Create<cNodeIsValidUrlMask>, 0},
    {"extract_domain_from_url", &Create<cNodeExtractDomainFromUrl>, 0},
    {"adjustUrl", &Create<NodeAdjustUrl>, 0},
};

}  // namespace

std::span<const NodeCreatorRow> ValidationAddressUrlNodeRows() noexcept { return kRows; }

}  // namespace product::ui

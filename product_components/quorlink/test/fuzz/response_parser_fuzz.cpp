// Answers of the integration server through the response parser.
#include "response_parser.h"

#include "response_fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using quor_service::parsers::ResponseNode;
using quor_service::parsers::ResponseTree;

// Counts levels by recursion: an empty tree gives 0, a lone element 1, and an element with one
// child 2.
std::size_t Depth(const ResponseTree& tree) {
  std::size_t deepest = 0;
  for (const ResponseNode& node : tree) {
    const std::size_t below = Depth(node.children) + 1;
    if (below > deepest) deepest = below;
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs above 1 MiB (1048576 bytes) are passed over, not reported.
  if (size > 1u << 20) return 0;
  const uvo::types::u16string_t text = quor_service::fuzz::ResponseText(data, size);
  quor_service::fuzz::ParserServices services;
  {
    uvo::iface_ptr_t<quor_service::IQuorResponseParser> parser;
    if (UVO_FAILED(quor_service::parsers::CreateResponseParser(&services.locator, parser))) std::abort();
    ResponseTree tree;
    const uvo::result_t result = parser->ParseResponse(text, tree);
    // Success promises at least one node and a depth below the limit.
    if (result == uvo::sOk && (tree.empty() || Depth(tree) >= quor_service::parsers::kMaxResponseDepth))
      std::abort();
    // A failed parse must leave nothing half built in the tree.
    if (result != uvo::sOk && !tree.empty()) std::abort();
  }
  return 0;
}

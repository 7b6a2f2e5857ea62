// Answers of the integration server through the response parser. The input is taken as
// UTF-8 when it is valid UTF-8, else as UTF-16 code units, so unpaired surrogates reach the
// parser too.
#include "response_parser.h"

#include <component/uvo/text/utf8.h>

#include "support/test_services.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using quor_service::parsers::ResponseNode;
using quor_service::parsers::ResponseTree;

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
  uvo::types::u16string_t text;
  const char* bytes = reinterpret_cast<const char*>(data);
  if (size > 1u << 20) return 0;
  if (UVO_FAILED(uvo::text::Utf8ToUtf16(bytes, static_cast<std::uint32_t>(size), text))) {
    text.clear();
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      char16_t unit;
      std::memcpy(&unit, data + i, sizeof(unit));
      text.push_back(unit);
    }
  }
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  tracer.SetMaxLevel(uvo::trace::LevelError);
  uvo::test::TestLocator locator;
  locator.Set(uvo::IAllocator::Iid, &allocator);
  locator.Set(uvo::ITracer::Iid, &tracer);
  {
    uvo::iface_ptr_t<quor_service::IQuorResponseParser> parser;
    if (UVO_FAILED(quor_service::parsers::CreateResponseParser(&locator, parser))) std::abort();
    ResponseTree tree;
    const uvo::result_t result = parser->ParseResponse(text, tree);
    if (result == uvo::sOk && (tree.empty() || Depth(tree) >= quor_service::parsers::kMaxResponseDepth))
      std::abort();
    if (result != uvo::sOk && !tree.empty()) std::abort();
  }
  return 0;
}

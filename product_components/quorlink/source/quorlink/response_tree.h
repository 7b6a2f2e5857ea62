#pragma once
// The plain tree an XML answer of the integration server is read into.

#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

namespace quor_service::parsers {

struct ResponseAttribute {
  uvo::types::u16string_t name;
  uvo::types::u16string_t value;
};

struct ResponseNode {
  uvo::types::u16string_t name;
  uvo::types::u16string_t value;  // all text pieces of the element joined
  uvo::types::vector_t<ResponseAttribute> attributes;
  uvo::types::vector_t<ResponseNode> children;
};

// One node per top-level element, in document order.
using ResponseTree = uvo::types::vector_t<ResponseNode>;

}  // namespace quor_service::parsers

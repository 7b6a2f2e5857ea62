#pragma once
// Outside XML text made safe to hand to TinyXML: the parser recurses once per element level and
// steps over a multibyte sequence by its lead byte's length, looking a few bytes ahead.

#include <cstddef>
#include <string>
#include <string_view>

namespace uvo::xml {

// Deeper input is refused before the parser can exhaust the stack.
inline constexpr std::size_t kMaxNestingDepth = 512;

// Upper bound of the element nesting of XML text: every start tag that is not self-closing opens a
// level, every end tag closes one; comments, CDATA sections, declarations and quoted attribute
// values are skipped.
std::size_t NestingDepthBound(std::string_view text) noexcept;

// `text` followed by enough NULs that the parser's longest step stays inside the copy.
std::string PadForParser(std::string_view text);

}  // namespace uvo::xml

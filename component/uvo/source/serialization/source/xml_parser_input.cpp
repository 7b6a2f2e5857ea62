/*
 * Prepares XML text for a parser with two independent helpers: one measures element nesting in a
 * single forward scan without building a tree, the other copies the text and appends zero bytes.
 */
#include <component/uvo/serialization/xml_parser_input.h>

#include <algorithm>

namespace uvo::xml {

namespace {

constexpr std::size_t kParserPadding = 8;

}  // namespace

std::size_t NestingDepthBound(std::string_view text) noexcept {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  std::size_t i = 0;
  const auto skipPast = [&text](std::size_t from, std::string_view end) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
  };
  while ((i = text.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = text.substr(i);
    // Comments and CDATA are tested before the general "<!" case, which would end them at their
    // first ">".
    if (rest.starts_with("<!--")) {
      i = skipPast(i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = skipPast(i + 9, "]]>");
    } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
      i = skipPast(i + 2, ">");
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      i = skipPast(i + 2, ">");
    } else {
      std::size_t j = i + 1;
      char quote = 0;
      char previous = 0;
      for (; j < text.size(); ++j) {
        const char c = text[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if ((c == '"' || c == '\'') && previous == '=') {
          quote = c;
        } else if (c == '>') {
          break;
        }
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') previous = c;
      }
      // Self-closing tags add no level; an unterminated tag does.
      if (j >= text.size() || text[j - 1] != '/') deepest = std::max(deepest, ++depth);
      i = j;
    }
  }
  return deepest;
}

std::string PadForParser(std::string_view text) {
  std::string padded;
  padded.reserve(text.size() + kParserPadding);
  padded.append(text);
  // The zeros count towards size(): 10 characters give 18.
  padded.append(kParserPadding, '\0');
  return padded;
}

}  // namespace uvo::xml

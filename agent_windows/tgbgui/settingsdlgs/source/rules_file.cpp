#include <settingsdlgs/rules_file.h>

#include <component/uvo/text/conversion.h>
#include <component/uvo/text/utf8.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>
#include <utility>

namespace product::ui::rules_file {
namespace {

using Tree = boost::property_tree::ptree;

// Deeper than any rules file; the XML reader recurses once per level, so a document nested
// beyond this is refused before it is parsed.
constexpr int kMaxDepth = 64;

// Skips to the end of `close` from `i`; false when it never comes.
bool SkipPast(std::string_view text, std::size_t& i, std::string_view close) {
  const std::size_t end = text.find(close, i);
  if (end == std::string_view::npos) return false;
  i = end + close.size();
  return true;
}

// The element nesting of the text stays within kMaxDepth (markup the reader skips as it does:
// comments, CDATA, declarations, quoted attribute values).
bool NestingIsBounded(std::string_view text) {
  int depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      if (!SkipPast(text, i, "-->")) return true;
    } else if (rest.starts_with("<![CDATA[")) {
      if (!SkipPast(text, i, "]]>")) return true;
    } else if (rest.starts_with("<?")) {
      if (!SkipPast(text, i, "?>")) return true;
    } else if (rest.starts_with("<!")) {
      int brackets = 0;
      for (++i; i < text.size() && (text[i] != '>' || brackets > 0); ++i) {
        if (text[i] == '[') ++brackets;
        if (text[i] == ']') --brackets;
      }
      ++i;
    } else if (rest.starts_with("</")) {
      --depth;
      if (!SkipPast(text, i, ">")) return true;
    } else {
      if (++depth > kMaxDepth) return false;
      char quote = 0;
      for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          if (text[i - 1] == '/') --depth;
          break;
        }
      }
      ++i;
    }
  }
  return true;
}

// The file's bytes as UTF-16 units; false when they are no UTF-8. The writer converts each unit on
// its own, so besides the shortest forms of characters an encoded surrogate (ED A0..BF 80..BF)
// reads as its unit; overlong forms stay refused, as a "<" hidden in one would become markup.
bool ReadUnits(std::string_view bytes, std::u16string& units) {
  const auto* const first = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto count = static_cast<std::uint32_t>(bytes.size());
  units.clear();
  for (std::uint32_t i = 0; i < count;) {
    uvo::text::Utf8Character c = uvo::text::DecodeUtf8Character(first + i, count - i, true);
    if (!c.valid) {
      c = uvo::text::DecodeUtf8Character(first + i, count - i, false);
      if (!c.valid || c.length != 3 || c.codePoint < 0xD800 || c.codePoint > 0xDFFF) return false;
    }
    char16_t pair[2];
    units.append(pair, uvo::text::CodePointToUtf16(c.codePoint, pair));
    i += c.length;
  }
  return true;
}

std::u16string ToUtf16(const std::string& utf8) {
  std::u16string text;
  // The reader's texts came from valid UTF-8 or from character references, both valid.
  uvo::text::Utf8ToUtf16(utf8.data(), static_cast<std::uint32_t>(utf8.size()), text);
  return text;
}

std::u16string Attribute(const Tree& element, const char* name) {
  const boost::optional<std::string> value = element.get_optional<std::string>(std::string("<xmlattr>.") + name);
  return value ? ToUtf16(*value) : std::u16string();
}

std::uint32_t NumberAttribute(const Tree& element, const char* name) { return ParseNumber(Attribute(element, name)); }

// The "Item" children of a list child; the object filled by `read` from each.
template <class Object, class Read>
std::vector<Object> ReadItems(const Tree& scope, const char* listName, Read read) {
  std::vector<Object> objects;
  const boost::optional<const Tree&> list = scope.get_child_optional(listName);
  if (!list) return objects;
  for (const auto& [name, child] : *list) {
    if (name == "Item") objects.push_back(read(child));
  }
  return objects;
}

template <class Object, class Read>
Scope<Object> ReadScope(const Tree& rule, const char* scopeName, Read read) {
  Scope<Object> scope;
  const boost::optional<const Tree&> element = rule.get_child_optional(scopeName);
  if (!element) return scope;
  scope.includes = ReadItems<Object>(*element, "Includes", read);
  scope.excludes = ReadItems<Object>(*element, "Excludes", read);
  return scope;
}

FileObject ReadFileObject(const Tree& item) {
  return {Attribute(item, "Path"), NumberAttribute(item, "IsRecursive"), Attribute(item, "FileName")};
}

RegistryObject ReadRegistryObject(const Tree& item) {
  return {Attribute(item, "Path"), NumberAttribute(item, "IsRecursive"), Attribute(item, "ValueName")};
}

bool IsWhiteSpace(char16_t c) noexcept { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

std::uint32_t ParseNumber(std::u16string_view text) noexcept {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    if (value > 0xFFFFFFFFu) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::int32_t ReadRules(std::string_view bytes, std::vector<Rule>& rules) {
  rules.clear();
  // Both forms of a character above U+FFFF (four bytes, or two encoded surrogates) read as the
  // same two units; the parser then gets standard UTF-8, a lone surrogate as U+FFFD.
  std::u16string units;
  if (bytes.size() > UINT32_MAX || !ReadUnits(bytes, units)) return quindle::kErrInvalidRule;
  if (!units.empty() && units.front() == u'\xFEFF') units.erase(0, 1);
  std::string text;
  if (uvo::text::Utf16ToUtf8(units, text) < 0 || !NestingIsBounded(text)) return quindle::kErrInvalidRule;

  Tree document;
  try {
    std::istringstream stream(text);
    boost::property_tree::read_xml(stream, document);
  } catch (const boost::property_tree::ptree_error&) {
    return quindle::kErrInvalidRule;
  }

  const boost::optional<const Tree&> container = std::as_const(document).get_child_optional("Root.Rules");
  if (!container) return kOk;
  for (const auto& [name, element] : *container) {
    if (name != "Rule") continue;
    Rule rule;
    rule.name = Attribute(element, "Name");
    rule.isEnabled = NumberAttribute(element, "IsEnabled");
    rule.severity = NumberAttribute(element, "Severity");
    rule.fileScope = ReadScope<FileObject>(element, "FileScope", &ReadFileObject);
    rule.registryScope = ReadScope<RegistryObject>(element, "RegistryScope", &ReadRegistryObject);
    rules.push_back(std::move(rule));
  }
  return kOk;
}

void AppendUnitsAsUtf8(std::u16string_view text, std::string& out) {
  char bytes[4];
  for (const char16_t unit : text) out.append(bytes, uvo::text::CodePointToUtf8(unit, bytes));
}

std::u16string EscapeAttribute(std::u16string_view text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  for (const char16_t c : text) {
    switch (c) {
      case u'&': escaped += u"&amp;"; break;
      case u'<': escaped += u"&lt;"; break;
      case u'>': escaped += u"&gt;"; break;
      case u'"': escaped += u"&quot;"; break;
      default: escaped.push_back(c);
    }
  }
  return escaped;
}

}  // namespace product::ui::rules_file

/*
 * Turns the XML text of a server answer into a tree of UTF-16 nodes. ParseResponse first counts
 * nesting roughly on the original text, then converts it to UTF-8 and scans it the way the XML
 * reader would, and only then lets the reader loose on it. This order matters because the reader
 * and the conversion after it both recurse once per level, so the depth must be bounded
 * beforehand. The finished document is copied node by node into the caller's tree.
 */
#include "response_parser.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstddef>
#include <sstream>
#include <string>

namespace quor_service::parsers {
namespace {

constexpr const char* kFailurePrefix = "brp\t";

// The reader works on UTF-8: the standard library has no stream facets for char16_t.
using Tree = boost::property_tree::ptree;

// The character classes of the XML reader's tokenizer, so that the depth check sees
// exactly the elements the reader will recurse into.
bool IsXmlSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Rejecting the null character matters for more than names: At gives it at the end of the text,
// and that is what stops SkipWhile.
bool IsNodeNameChar(char c) noexcept {
  return c != '\0' && !IsXmlSpace(c) && c != '/' && c != '>' && c != '?';
}

bool IsAttributeNameChar(char c) noexcept {
  return IsNodeNameChar(c) && c != '!' && c != '<' && c != '=';
}

// Walks the text once, without recursion, moving pos_ forward over whole pieces of markup. Each
// Skip method expects pos_ on the '<' of its piece and returns false where the reader would give
// up.
class ElementScanner {
 public:
  explicit ElementScanner(std::string_view text) noexcept : text_(text) {}

  // False when the elements reach kMaxResponseDepth levels. A text the reader will refuse
  // ends the scan where the reader stops.
  bool Passes() noexcept {
    int depth = 0;
    while (pos_ < text_.size() && At(0) != '\0') {
      if (At(0) != '<') {
        ++pos_;
        continue;
      }
      const char next = At(1);
      if (next == '/') {
        // A closing tag with nothing open is an error to the reader, so no deeper element can
        // follow. Names are not matched here.
        if (depth == 0 || !SkipClosingTag()) return true;
        --depth;
      } else if (next == '?') {
        if (!SkipPast("?>", 2)) return true;
      } else if (next == '!') {
        if (!SkipDeclaration()) return true;
      } else {
        bool opens = false;
        if (!SkipOpeningTag(opens)) return true;
        // An element closed by "/>" leaves the depth alone, since nothing can nest inside it.
        if (opens && ++depth >= kMaxResponseDepth) return false;
      }
    }
    return true;
  }

 private:
  char At(std::size_t offset) const noexcept {
    return pos_ + offset < text_.size() ? text_[pos_ + offset] : '\0';
  }

  bool StartsWith(std::string_view prefix) const noexcept { return text_.substr(pos_).starts_with(prefix); }

  // Moves past the next `terminator` found at or after `from` characters ahead.
  bool SkipPast(std::string_view terminator, std::size_t from) noexcept {
    // `from` steps over the opening mark so that it cannot serve as the end too: in "<!-->" the
    // search starts at the '>' and finds no "-->". A null character on the way counts as the end
    // of the text.
    const std::size_t found = text_.find(terminator, pos_ + from);
    if (found == std::string_view::npos || text_.substr(pos_, found - pos_).find('\0') != std::string_view::npos)
      return false;
    pos_ = found + terminator.size();
    return true;
  }

  void SkipWhile(bool (*predicate)(char) noexcept) noexcept {
    while (predicate(At(0))) ++pos_;
  }

  bool SkipClosingTag() noexcept {
    pos_ += 2;
    SkipWhile(IsNodeNameChar);
    SkipWhile(IsXmlSpace);
    if (At(0) != '>') return false;
    ++pos_;
    return true;
  }

  bool SkipDeclaration() noexcept {
    if (StartsWith("<!--")) return SkipPast("-->", 4);
    if (StartsWith("<![CDATA[")) return SkipPast("]]>", 9);
    if (StartsWith("<!DOCTYPE") && IsXmlSpace(At(9))) {
      pos_ += 10;
      while (At(0) != '>') {
        if (At(0) == '\0') return false;
        if (At(0) != '[') {
          ++pos_;
          continue;
        }
        ++pos_;
        // Brackets may nest inside the DOCTYPE's own part, and a '>' there does not end the
        // declaration. The step after the last ']' moves past it.
        for (int brackets = 1; brackets > 0; ++pos_) {
          if (At(0) == '[') ++brackets;
          if (At(0) == ']') --brackets;
          if (At(0) == '\0') return false;
        }
      }
      ++pos_;
      return true;
    }
    return SkipPast(">", 2);
  }

  bool SkipOpeningTag(bool& opens) noexcept {
    ++pos_;
    const std::size_t name = pos_;
    SkipWhile(IsNodeNameChar);
    // A '<' with no name after it is refused by the reader.
    if (pos_ == name) return false;
    SkipWhile(IsXmlSpace);
    while (IsAttributeNameChar(At(0))) {
      SkipWhile(IsAttributeNameChar);
      SkipWhile(IsXmlSpace);
      if (At(0) != '=') return false;
      ++pos_;
      SkipWhile(IsXmlSpace);
      const char quote = At(0);
      if (quote != '"' && quote != '\'') return false;
      ++pos_;
      // Skipping to the matching quote keeps a '>' or "/>" inside an attribute value from being
      // taken for the end of the tag.
      while (At(0) != quote) {
        if (At(0) == '\0') return false;
        ++pos_;
      }
      ++pos_;
      SkipWhile(IsXmlSpace);
    }
    if (At(0) == '>') {
      ++pos_;
      opens = true;
      return true;
    }
    if (At(0) == '/' && At(1) == '>') {
      pos_ += 2;
      opens = false;
      return true;
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

uvo::types::u16string_t ToWide(const std::string& text) {
  uvo::types::u16string_t wide;
  UVO_CHECK_RESULT(uvo::text::Utf8ToUtf16(text, wide));
  return wide;
}

// Appends to `target` and never clears it. Recursion goes as deep as the document, which the
// checks in ParseResponse have bounded.
void ConvertChildren(const Tree& source, ResponseTree& target) {
  for (const auto& [key, child] : source) {
    // The reader keeps attributes in a child of this name; they are moved to the node's own list
    // below instead of appearing as an element.
    if (key == "<xmlattr>") continue;
    ResponseNode node;
    node.name = ToWide(key);
    if (!child.empty()) ConvertChildren(child, node.children);
    node.value = ToWide(child.data());
    if (const auto attributes = child.find("<xmlattr>"); attributes != child.not_found()) {
      for (const auto& [name, value] : attributes->second)
        node.attributes.push_back(ResponseAttribute{ToWide(name), ToWide(value.data())});
    }
    target.push_back(std::move(node));
  }
}

}  // namespace

// For "<a><b/></a>" the depth runs 1, 2, 1 at "/>" and 0 at "</". The count is rough, as markup
// inside comments and quoted values is counted too. A depth above 0 at the end passes and is left
// to the reader.
bool PassesNestingCheck(std::u16string_view text) noexcept {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'<' && i + 1 < text.size()) {
      const char16_t next = text[i + 1];
      if (next == u'/')
        --depth;
      else if (next != u'?' && next != u'!')
        ++depth;
    } else if (c == u'>' && i > 0 && text[i - 1] == u'/') {
      --depth;
    }
    if (depth < 0 || depth >= kMaxResponseDepth) return false;
  }
  return true;
}

bool PassesElementDepthCheck(std::string_view utf8) noexcept {
  return ElementScanner(utf8).Passes();
}

ResponseParser::ResponseParser(uvo::IServiceLocator* locator)
    : locator_(locator),
      allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)) {}

ResponseParser::~ResponseParser() = default;

uvo::result_t ResponseParser::ParseResponse(const uvo::types::u16string_t& text, ResponseTree& tree) noexcept {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, "brp\tquor_service::parsers::ResponseParser::ParseResponse");
  const auto refuse = [this] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelError, kFailurePrefix << "Invalid response string");
    return uvo::eInvalidArgument;
  };
  const std::u16string_view wide(text.data(), text.size());
  if (wide.empty() || !PassesNestingCheck(wide)) return refuse();
  // The reader throws on malformed text, and this method is noexcept, so the work has to run
  // inside the guard.
  return uvo::GuardedWithTrace(locator_.get(), kFailurePrefix, [&] {
    std::string utf8;
    UVO_CHECK_RESULT(uvo::text::Utf16ToUtf8(wide, utf8));
    if (!PassesElementDepthCheck(utf8)) return refuse();
    std::istringstream stream(std::move(utf8));
    Tree document;
    boost::property_tree::read_xml(stream, document);
    // Reached when the text holds no element at all, for example only spaces.
    if (document.empty()) return uvo::eUnspecified;
    ConvertChildren(document, tree);
    return uvo::sOk;
  });
}

uvo::result_t CreateResponseParser(uvo::IServiceLocator* locator,
                                   uvo::iface_ptr_t<IQuorResponseParser>& parser) noexcept {
  using Object = uvo::Object<ResponseParser, uvo::SimpleObjectFactory>;
  Object* created = nullptr;
  // On failure `parser` is left as it was.
  const uvo::result_t result = Object::Create(locator, &created, locator);
  if (UVO_FAILED(result)) return result;
  parser.attach(created);
  return uvo::sOk;
}

}  // namespace quor_service::parsers

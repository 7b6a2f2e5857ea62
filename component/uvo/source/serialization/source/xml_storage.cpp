/*
 * Presents an XML document as a tree of storage nodes: child elements are the nodes, attributes
 * are the named values, and the first text child is the value with the empty name. The loaders
 * bring their input to UTF-8, ParseDocument checks, parses and tidies it, and MakeRoot wraps the
 * result in a root that owns the document and knows its save target. Child nodes hold a counted
 * reference to that root and a plain pointer into its document, and the root lists them so that
 * removing an element can clear their pointers. Edits change the document in memory and set the
 * root's modified flag; Flush on a node, or the root's final release, prints the whole document to
 * the target. Inner helpers throw, and the noexcept entry points run them inside Guarded, which
 * gives back a result code.
 */
#include <component/uvo/serialization/xml_storage.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/storage_node_removal.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/serialization/xml_parser_input.h>
#include <component/uvo/system/file/file_io.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/text/utf8.h>

#include <pal/windows.h>
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "name_buffer.h"

namespace uvo {
namespace {

constexpr const char* kFile = "component/uvo/source/serialization/source/xml_storage";

// Locations recorded by the storage's failures.
namespace at {
// These go with kFile into checks and exceptions. A few are shared: kLinkElement by NewDocument,
// SetText and CreateNode, kReadCount by the size limit and the short read, kFlushWrite by the text
// size limit and the stream write.
constexpr int kLoadFromStringNoElement = 125;
constexpr int kWideTextConversion = 138;
constexpr int kLoadFromWideStringNoElement = 141;
constexpr int kLoadFromWideStringEmpty = 145;
constexpr int kLoadFromIOSize = 160;
constexpr int kLoadFromIONoElement = 165;
constexpr int kLoadFromIOEmpty = 169;
constexpr int kLoadNoElement = 196;
constexpr int kLoadFromFileOpen = 213;
constexpr int kLoadFromFileSize = 214;
constexpr int kLoadFromFileNoElement = 220;
constexpr int kLoadFromFileEmpty = 224;
constexpr int kParse = 256;
constexpr int kReadSize = 263;
constexpr int kReadEmpty = 264;
constexpr int kRead = 272;
constexpr int kReadCount = 273;
constexpr int kTagName = 302;
constexpr int kFlushToString = 408;
constexpr int kFlushFileOpen = 413;
constexpr int kFlushFileWrite = 416;
constexpr int kFlushFileShortWrite = 417;
constexpr int kFlushFileBuffers = 418;
constexpr int kFlushFileReplace = 419;
constexpr int kFlushSeek = 422;
constexpr int kFlushSetSize = 423;
constexpr int kFlushWrite = 426;
constexpr int kFlushShortWrite = 427;
constexpr int kFlushIO = 428;
constexpr int kCreateNodeName = 444;
constexpr int kLinkElement = 455;
constexpr int kRemoveNodeName = 475;
constexpr int kGetNodeName = 503;
}  // namespace at

// Element name of the document a writable load starts when its source is missing or empty.
constexpr char kDefaultRootName[] = "root";
// This layout ends up inside texts that stand among other children, which is why TidyParsedNodes
// trims them on the next load.
constexpr char kIndent[] = "    ";
constexpr char kLineBreak[] = "\r\n";

using types::variant_t;
namespace kind = types::value_kind;

// ---------------------------------------------------------------------------
// Value texts

bool IsTagCharacter(unsigned char c) noexcept {
  // Bytes from 0x80 up are accepted so that names with UTF-8 sequences pass. The parameter is
  // unsigned for that test: as a signed char such a byte would be negative and fail it.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_' || c >= 0x80;
}

// The storage's text of a value. Narrow strings that the locale cannot
// convert are refused rather than stored as an empty text.
result_t WriteValueText(const variant_t& value, std::string& text) {
  // The cases below append, so leftovers have to go first; kinds without a text rely on this too
  // and end up empty.
  text.clear();
  switch (value.GetBaseKind()) {
    case kind::Bool:
      text.push_back(*value.Get<bool>() ? '1' : '0');
      return sOk;
    case kind::Int8:
      // Signed values are widened with their sign and then written as unsigned: Int8 -1 becomes
      // 4294967295. Reading casts back to the narrow type, which keeps the low byte 0xFF and gives
      // -1 again.
      text::AppendDecimal(text, static_cast<std::uint32_t>(static_cast<std::int32_t>(*value.Get<std::int8_t>())));
      return sOk;
    case kind::Int16:
      text::AppendDecimal(text, static_cast<std::uint32_t>(static_cast<std::int32_t>(*value.Get<std::int16_t>())));
      return sOk;
    case kind::Int32:
      text::AppendDecimal(text, static_cast<std::uint32_t>(*value.Get<std::int32_t>()));
      return sOk;
    case kind::UInt8:
      text::AppendDecimal(text, static_cast<std::uint32_t>(*value.Get<std::uint8_t>()));
      return sOk;
    case kind::UInt16:
      text::AppendDecimal(text, static_cast<std::uint32_t>(*value.Get<std::uint16_t>()));
      return sOk;
    case kind::UInt32:
      text::AppendDecimal(text, *value.Get<std::uint32_t>());
      return sOk;
    case kind::Int64:
      // The same scheme on 64 bits: -1 is written as 18446744073709551615.
      text::AppendDecimal(text, static_cast<std::uint64_t>(*value.Get<std::int64_t>()));
      return sOk;
    case kind::UInt64:
      text::AppendDecimal(text, *value.Get<std::uint64_t>());
      return sOk;
    case kind::DateTime:
      text::AppendDecimal(text, value.Get<datetime::TimeStamp>()->Value());
      return sOk;
    case kind::Double:
      text = text::FormatDouble(*value.Get<double>());
      return sOk;
    case kind::String: {
      // Locale text reaches UTF-8 by way of UTF-16. When the first step fails its code is returned
      // and the text stays empty.
      const types::string_t& narrow = *value.Get<types::string_t>();
      types::u16string_t wide;
      const result_t converted = text::MultiByteToUtf16(narrow.data(), static_cast<std::uint32_t>(narrow.size()), wide);
      if (UVO_FAILED(converted)) return converted;
      return text::Utf16ToUtf8(wide, text);
    }
    case kind::WideString:
      return text::Utf16ToUtf8(*value.Get<types::u16string_t>(), text);
    case kind::ByteRange: {
      const types::byte_range_t& range = *value.Get<types::byte_range_t>();
      // Two hexadecimal digits per byte with nothing between them, the form DecodeHex expects.
      text::AppendHexBytes(text, range.begin, range.end);
      return sOk;
    }
    case kind::ByteVector: {
      const types::byte_vector_t& bytes = *value.Get<types::byte_vector_t>();
      text::AppendHexBytes(text, bytes.data(), bytes.data() + bytes.size());
      return sOk;
    }
    default:  // empty, null, objects and unknown kinds have no text
      return sOk;
  }
}

// Bytes of the hexadecimal pairs of text; a trailing single digit is ignored.
bool DecodeHex(std::string_view text, std::vector<std::uint8_t>& bytes) {
  // The division rounds down, which is how an odd last digit is left out: "4a4b5" has five
  // characters and gives the two bytes 0x4a and 0x4b.
  bytes.resize(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = text::HexDigitValue(static_cast<unsigned char>(text[2 * i]));
    const int low = text::HexDigitValue(static_cast<unsigned char>(text[2 * i + 1]));
    // On failure the vector is partly filled, so callers decode into a scratch vector and use it
    // only on success.
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<std::uint8_t>((high << 4) | low);
  }
  return true;
}

// Reads an unsigned number: blanks and tabs first, then hexadecimal after
// "0x"/"0X", decimal otherwise. `text` is NUL-terminated.
bool ParseUnsigned(const char* text, std::uint64_t& number) noexcept {
  while (*text == ' ' || *text == '\t') ++text;
  // Declared as unsigned long long to match the %llx and %llu formats; the caller's number is
  // written only once the scan has succeeded.
  unsigned long long parsed = 0;
  int read = 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    read = std::sscanf(text + 2, "%llx", &parsed);
  } else {
    // The scan stops at the first character that is not a digit, so "12abc" reads as 12. A minus
    // sign is accepted and wraps: "-1" gives the largest 64-bit number, which the cast in
    // StoreNumber turns back into -1.
    read = std::sscanf(text, "%llu", &parsed);
  }
  // sscanf answers 0 when nothing matches and a negative EOF when the text ends first, as with an
  // empty text or a bare "0x", so the test is for exactly one item.
  if (read != 1) return false;
  number = parsed;
  return true;
}

// The cast keeps the low bits, which undoes the widening done when signed values are written. It
// also means that a number too large for the type wraps: 300 read into a UInt8 is stored as 44.
template <class T>
void StoreNumber(variant_t& value, std::uint64_t number) noexcept {
  *value.Get<T>() = static_cast<T>(number);
}

// The kind already held by the value decides the type stored. A text without a number returns
// eInvalidType before the value is touched.
result_t ReadNumber(const char* text, variant_t& value) {
  std::uint64_t number = 0;
  if (!ParseUnsigned(text, number)) return eInvalidType;
  switch (value.GetBaseKind()) {
    case kind::Bool:
      *value.Get<bool>() = static_cast<std::uint32_t>(number) != 0;
      break;
    case kind::Int8:
      StoreNumber<std::int8_t>(value, number);
      break;
    case kind::Int16:
      StoreNumber<std::int16_t>(value, number);
      break;
    case kind::Int32:
      StoreNumber<std::int32_t>(value, number);
      break;
    case kind::Int64:
      StoreNumber<std::int64_t>(value, number);
      break;
    case kind::UInt8:
      StoreNumber<std::uint8_t>(value, number);
      break;
    case kind::UInt16:
      StoreNumber<std::uint16_t>(value, number);
      break;
    case kind::UInt32:
      StoreNumber<std::uint32_t>(value, number);
      break;
    case kind::UInt64:
      StoreNumber<std::uint64_t>(value, number);
      break;
    case kind::DateTime:
      // The time stamp is read as the plain number that WriteValueText wrote from its Value().
      value.Get<datetime::TimeStamp>()->Set(number);
      break;
    default:
      break;
  }
  return sOk;
}

// The range is a buffer of the caller's, and its present size is the capacity. On success its end
// moves to fit: an 8-byte range given "0a0b0c" needs 6 / 2 = 3 bytes, receives them and then spans
// 3. A second read into the same range object therefore has only 3 bytes of room. An empty text
// succeeds and leaves the range as it was.
result_t ReadByteRange(std::string_view text, types::byte_range_t& range) {
  if (text.empty()) return sOk;
  if (range.size() < text.size() / 2) return eInvalidType;
  // Decoding goes to a scratch vector so that a bad digit halfway leaves the caller's buffer
  // unchanged.
  std::vector<std::uint8_t> bytes;
  if (!DecodeHex(text, bytes)) return eInvalidType;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes. A text of one digit gets here with no bytes.
  if (!bytes.empty()) std::memcpy(range.begin, bytes.data(), bytes.size());
  range.end = range.begin + bytes.size();
  return sOk;
}

// The target vector is replaced only after the whole text has decoded; a bad digit keeps its old
// content.
result_t ReadByteVector(std::string_view text, types::byte_vector_t& vector) {
  std::vector<std::uint8_t> bytes;
  if (!DecodeHex(text, bytes)) return eInvalidType;
  vector.AssignRange(bytes.data(), bytes.data() + bytes.size());
  return sOk;
}

// Reads the storage's text into the value, which keeps its kind. A text
// that does not convert to the locale's narrow text is refused.
result_t ReadValueText(std::string_view text, const char* terminated, variant_t& value) {
  // A value that names no kind of its own receives the text as a wide string. Every other kind
  // steers the conversion below, so callers choose the type by preparing the value.
  if (value.GetKind() == kind::Empty || value.GetKind() == kind::ReferenceFlag) value.SetWideString(u"");
  const types::value_kind_t base = value.GetBaseKind();
  // Whole numbers are scanned with sscanf, which needs the NUL-terminated pointer; it must point
  // at the same characters as the view. Double has its own parser further down.
  if (kind::IsNumeric(base) && base != kind::Double) return ReadNumber(terminated, value);
  switch (base) {
    case kind::Double: {
      double number = 0;
      if (!text::ParseDouble(text, number)) return eInvalidType;
      *value.Get<double>() = number;
      return sOk;
    }
    case kind::String: {
      // The reverse of the path taken when writing: UTF-8 to UTF-16, then to the locale's narrow
      // text.
      types::u16string_t wide;
      const result_t converted = text::Utf8ToUtf16(text, wide);
      if (UVO_FAILED(converted)) return converted;
      return text::Utf16ToMultiByte(wide, *value.Get<types::string_t>());
    }
    case kind::WideString:
      return text::Utf8ToUtf16(text, *value.Get<types::u16string_t>());
    case kind::ByteRange:
      return ReadByteRange(text, *value.Get<types::byte_range_t>());
    case kind::ByteVector:
      return ReadByteVector(text, *value.Get<types::byte_vector_t>());
    default:
      return sOk;
  }
}

// Text of a value from a field's converter; any failure is eUnspecified.
result_t ConvertToText(IValueTextConverter& converter, const variant_t& value, std::string& text) {
  char buffer[255];
  // The size goes in as the capacity and comes back as the length of the text, or as the capacity
  // needed when the answer is eBufferTooSmall.
  std::uint32_t size = sizeof(buffer);
  result_t converted = converter.ToText(&value, buffer, &size);
  if (converted == eBufferTooSmall) {
    // Kept apart from size, which the second call overwrites. A converter that needs 400
    // characters fails on the 255 of the stack buffer, reports 400, and is called once more with
    // exactly that much.
    const std::uint32_t needed = size;
    std::unique_ptr<char[]> large(new char[needed]);
    size = needed;
    converted = converter.ToText(&value, large.get(), &size);
    // A reported length above the capacity would make the assign below read past the buffer, so it
    // counts as a failure. A second eBufferTooSmall ends here too; there is no third try.
    if (UVO_FAILED(converted) || size > needed) return eUnspecified;
    text.assign(large.get(), size);
    return sOk;
  }
  if (UVO_FAILED(converted) || size > sizeof(buffer)) return eUnspecified;
  text.assign(buffer, size);
  return sOk;
}

// True for texts with characters that plain output would have to escape, unless they hold "]]>",
// which would close the section early. So "a<b" qualifies, while "a]]>b" does not, although it
// contains '>'.
bool NeedsCData(std::string_view text) noexcept {
  return text.find_first_of("\"'&<>\r\n") != std::string_view::npos && text.find("]]>") == std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Documents

void FillParseError(XmlStorageErrorInfo& error, const char* description, std::int32_t line, std::int32_t column,
                    std::int32_t code) {
  // The description is emptied first, and a failing conversion of the message is ignored: the
  // caller is about to throw the parse failure anyway, and that must not be replaced by another
  // one.
  error.description.clear();
  (void)text::Utf8ToUtf16(std::string_view(description), error.description);
  error.line = line;
  error.column = column;
  error.code = code;
}

// The parser's own notion of white space: what it skips between markup, and
// what it drops when a text holds nothing else.
struct ParserWhiteSpace : TiXmlBase {
  using TiXmlBase::IsWhiteSpace;
  using TiXmlBase::SkipWhiteSpace;
};

// The white space the parser skips at the start of the text. Its skip stops at a
// NUL (a character reference can put one in a text) and answers null for a text
// that starts with one: nothing to skip then.
std::size_t LeadingWhiteSpace(const std::string& text) noexcept {
  // The result counts bytes: 2 for "  ab", and the full size for a text of blanks alone, which is
  // how ProtectTexts recognises one. In UTF-8 mode the library's skip also passes over a byte
  // order mark.
  const char* rest = ParserWhiteSpace::SkipWhiteSpace(text.c_str(), TIXML_ENCODING_UTF8);
  return rest != nullptr ? static_cast<std::size_t>(rest - text.c_str()) : 0;
}

// Counting back stops at `from`, so the leading and trailing counts never overlap. For three
// blanks with `from` 3 the answer is 0, and the length that TidyParsedNodes computes from both
// counts cannot drop below zero.
std::size_t TrailingWhiteSpace(const std::string& text, std::size_t from) noexcept {
  std::size_t end = text.size();
  while (end > from && ParserWhiteSpace::IsWhiteSpace(text[end - 1])) --end;
  return text.size() - end;
}

// Validity is tested by converting and looking only at the result code. The scratch string comes
// from the caller so that a run of checks can share one buffer.
bool IsUtf8(std::string_view bytes, std::u16string& scratch) noexcept {
  return UVO_SUCCEEDED(text::Utf8ToUtf16(bytes.data(), static_cast<std::uint32_t>(bytes.size()), scratch));
}

// A text among other children is printed on a line of its own, indented; the
// parser hands that layout back as part of the text.
bool IsAmongOtherChildren(const TiXmlText& text) noexcept {
  // First and last child differ as soon as there are two children. Comments count as children, so
  // a text beside nothing but a comment is among others as well.
  const TiXmlNode* parent = text.Parent();
  return parent != nullptr && parent->FirstChild() != parent->LastChild();
}

// TinyXML condenses the white space of element texts unless told otherwise,
// through a switch global to the process. Every parse of this storage comes
// here first: the function-local static turns it off once, before the first
// parse, and no thread parses before that write is done.
void KeepTextWhiteSpace() noexcept {
  static const bool kept = [] {
    TiXmlBase::SetCondenseWhiteSpace(false);
    return true;
  }();
  (void)kept;
}

// Throws the parse failure, filling the error record when there is one.
[[noreturn]] void ThrowParseError(XmlStorageErrorInfo* error, const char* description, std::int32_t line,
                                  std::int32_t column, std::int32_t code) {
  // Only LoadWithErrorInfo supplies a record; the other loaders pass null, and their callers see
  // the result code alone.
  if (error != nullptr) FillParseError(*error, description, line, column, code);
  throw InvalidResultException(kFile, at::kParse, eMediaError);
}

// Every text the document holds must be UTF-8: character references can make
// bytes that are not, and a document holding them would not load once saved.
// Texts among other children lose the layout printed around them.
bool TidyParsedNodes(TiXmlNode& parent, std::u16string& scratch) {
  // Walks depth first and gives up at the first bad string. The recursion goes one call deeper per
  // nesting level, which is bounded because ParseDocument has refused deeper texts beforehand.
  for (TiXmlNode* node = parent.FirstChild(); node != nullptr; node = node->NextSibling()) {
    if (TiXmlText* text = node->ToText(); text != nullptr && !text->CDATA() && IsAmongOtherChildren(*text)) {
      const std::string& raw = text->ValueStr();
      // For "\n    hi\n" there are 5 leading and 1 trailing characters out of 8, which leaves the
      // 2 of "hi". The substring is a new string, so SetValue may replace the value that `raw`
      // refers to.
      const std::size_t first = LeadingWhiteSpace(raw);
      text->SetValue(raw.substr(first, raw.size() - first - TrailingWhiteSpace(raw, first)));
    }
    // Trimming comes first, so the check sees the value that the node keeps: a tag name, a text or
    // a comment's content, depending on the node.
    if (!IsUtf8(node->ValueStr(), scratch)) return false;
    if (const TiXmlElement* element = node->ToElement()) {
      for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
           attribute = attribute->Next()) {
        if (!IsUtf8(attribute->NameTStr(), scratch) || !IsUtf8(attribute->ValueStr(), scratch)) return false;
      }
    }
    // A declaration keeps these three values in fields of its own, out of reach of the ValueStr
    // check above.
    if (const TiXmlDeclaration* declaration = node->ToDeclaration()) {
      if (!IsUtf8(declaration->Version(), scratch) || !IsUtf8(declaration->Encoding(), scratch) ||
          !IsUtf8(declaration->Standalone(), scratch)) {
        return false;
      }
    }
    if (!TidyParsedNodes(*node, scratch)) return false;
  }
  return true;
}

// Texts that the parser would drop or trim are written as CDATA sections,
// which it hands back unchanged; a text holding "]]>" cannot be one.
void ProtectTexts(TiXmlNode& parent) {
  // Marks the nodes of the live document, not a copy, so a text turned into a CDATA section here
  // stays one after the save.
  for (TiXmlNode* node = parent.FirstChild(); node != nullptr; node = node->NextSibling()) {
    if (TiXmlText* text = node->ToText(); text != nullptr && !text->CDATA()) {
      const std::string& value = text->ValueStr();
      const std::size_t leading = LeadingWhiteSpace(value);
      // The parser discards a text made of white space alone even with condensing switched off: "
      // " has 2 leading blanks and a size of 2.
      const bool dropped = !value.empty() && leading == value.size();
      // Only texts among other children lose their edges in TidyParsedNodes. A lone " a " reads
      // back as it is and needs no section, but the same text beside an element does.
      const bool trimmed = IsAmongOtherChildren(*text) && (leading != 0 || TrailingWhiteSpace(value, leading) != 0);
      if ((dropped || trimmed) && value.find("]]>") == std::string::npos) text->SetCDATA(true);
    }
    ProtectTexts(*node);
  }
}

// The library prints a declaration's values as they are, between double quotes,
// so a value holding a quote would not load again. Escaped, each reads back as it was.
class DocumentPrinter final : public TiXmlPrinter {
 public:
  using TiXmlPrinter::Visit;

  // Prints from a temporary escaped copy, so the document itself keeps the plain values. The using
  // declaration above keeps the base's other Visit overloads from being hidden by this one.
  bool Visit(const TiXmlDeclaration& declaration) override {
    const TiXmlDeclaration escaped(Escaped(declaration.Version()), Escaped(declaration.Encoding()),
                                   Escaped(declaration.Standalone()));
    return TiXmlPrinter::Visit(escaped);
  }

 private:
  static std::string Escaped(const char* value) {
    std::string escaped;
    // A double quote becomes &quot;, which the parser turns back into a quote when it reads the
    // attribute.
    TiXmlBase::EncodeString(value, &escaped);
    return escaped;
  }
};

// Parses UTF-8 text. A document without an element fails at `noElementLine`.
std::unique_ptr<TiXmlDocument> ParseDocument(std::string_view text, int noElementLine, XmlStorageErrorInfo* error) {
  KeepTextWhiteSpace();
  // Has to come before parsing: the library's parser and the tree walks here recurse once per
  // level, and a deep enough text would use up the stack.
  if (xml::NestingDepthBound(text) > xml::kMaxNestingDepth) {
    ThrowParseError(error, "Elements nested too deeply", 0, 0, xml_parse_error::General);
  }
  // The parser takes a broken sequence for a character and swallows the byte
  // after it, markup and the terminating NUL included.
  std::u16string scratch;
  if (!IsUtf8(text, scratch)) {
    ThrowParseError(error, "Text is not UTF-8", 0, 0, xml_parse_error::General);
  }
  const std::string padded = xml::PadForParser(text);
  auto document = std::make_unique<TiXmlDocument>();
  // The text is UTF-8 whatever it declares, so its character references are read as UTF-8 too.
  document->Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
  // The position and message come from the library, and its error id is translated to the
  // storage's own codes. The failures raised by the checks around this one have no position and
  // report 0, 0.
  if (document->Error()) {
    ThrowParseError(error, document->ErrorDesc(), document->ErrorRow(), document->ErrorCol(),
                    XmlParseErrorCodeOf(document->ErrorId()));
  }
  if (!TidyParsedNodes(*document, scratch)) {
    ThrowParseError(error, "Character reference out of range", 0, 0, xml_parse_error::General);
  }
  // A text with only a comment or a declaration parses without an error yet has no root element.
  // XmlStorage takes its element from RootElement(), so such a document must not get through; it
  // fails at the caller's own location.
  if (document->RootElement() == nullptr) throw InvalidResultException(kFile, noElementLine, eMediaError);
  return document;
}

std::unique_ptr<TiXmlDocument> NewDocument(std::string_view rootName) {
  auto document = std::make_unique<TiXmlDocument>();
  // The name is checked and mapped here too, so a bad character in the requested root name throws
  // before anything is linked.
  auto element = std::make_unique<TiXmlElement>(MakeXmlTagName(rootName));
  // LinkEndChild makes the document the owner of the element. The unique_ptr lets go only after
  // that has worked: releasing sooner would leak the element on failure, and not releasing would
  // delete it twice.
  UVO_CHECK_AT(document->LinkEndChild(element.get()) != nullptr, kFile, at::kLinkElement);
  element.release();
  return document;
}

// "0x8000004c (Not found)"; codes without a text of their own give the number alone.
types::u16string_t DescribeReadFailure(result_t code) {
  std::string text = "Can't read from IO object. Error code: 0x";
  text::AppendHex32(text, static_cast<std::uint32_t>(code), text::HexCase::Lower);
  // The text in brackets is added only when the code has one.
  const std::string_view codeText = GetOwnResultCodeText(code);
  if (!codeText.empty()) {
    text += " (";
    text += codeText;
    text += ")";
  }
  types::u16string_t wide;
  (void)text::Utf8ToUtf16(text, wide);
  return wide;
}

// The whole content of io, NUL-terminated; empty when io is empty.
std::string ReadStream(IIO& io, XmlStorageErrorInfo* error) {
  std::uint64_t size = 0;
  UVO_CHECK_RESULT_AT(io.GetSize(&size), kFile, at::kReadSize);
  // Read takes a 32-bit count, so 4294967295 bytes is the largest size accepted.
  UVO_CHECK_AT(size < (std::uint64_t{1} << 32), kFile, at::kReadCount);
  std::string content(static_cast<std::size_t>(size), '\0');
  // Reports emptiness instead of failing; what an empty source means is up to the loader.
  if (size == 0) return content;
  std::uint32_t read = 0;
  // There is no seek before this, so io must stand at its start. From a later position fewer bytes
  // than `size` remain, and the count check below fails.
  const result_t result = io.Read(content.data(), static_cast<std::uint32_t>(size), &read);
  if (UVO_FAILED(result)) {
    // Added to the description instead of replacing it, and done before the throw, since the
    // exception does not carry the record.
    if (error != nullptr) error->description += DescribeReadFailure(result);
    // The stream's own code travels in this exception, whereas a text that cannot be parsed is
    // reported as eMediaError.
    CheckResultFailedException failure(kFile, at::kRead, result);
    failure.Description() = u"Can't read XML document from IO object";
    throw failure;
  }
  UVO_CHECK_AT(read == size, kFile, at::kReadCount);
  return content;
}

void SaveToFile(const types::u16string_t& path, std::string_view text) {
  // The text is written to temporary.Path() and takes the place of `path` only at Commit. A
  // failure in any step before that throws while `path` still has to be replaced.
  file::ReplacementFile temporary(path);
  windows::FileHandle file;
  UVO_CHECK_RESULT_AT(file.Open(temporary.Path(), file::kOpenWrite | file::kShareRead, file::kCreateAlways), kFile,
                      at::kFlushFileOpen);
  // The cast loses nothing, because Save has refused texts whose size does not fit 32 bits.
  const auto size = static_cast<std::uint32_t>(text.size());
  std::uint32_t written = 0;
  UVO_CHECK_RESULT_AT(file.Write(text.data(), size, &written), kFile, at::kFlushFileWrite);
  UVO_CHECK_AT(written == size, kFile, at::kFlushFileShortWrite);
  // The order matters: the content is flushed before it may replace the old file, and the handle,
  // which shares reading only, is closed so that it does not stand in the way of the replacement.
  UVO_CHECK_RESULT_AT(file.Flush(), kFile, at::kFlushFileBuffers);
  file.Close();
  UVO_CHECK_RESULT_AT(temporary.Commit(), kFile, at::kFlushFileReplace);
}

void SaveToIO(IIO& io, std::string_view text) {
  // Rewrites the stream in place. Seeking to the start before cutting the size to 0 makes the
  // write begin at offset 0; a position left behind the cut would put the text in the wrong place.
  UVO_CHECK_RESULT_AT(io.Seek(kIoSeekBegin, 0, nullptr), kFile, at::kFlushSeek);
  UVO_CHECK_RESULT_AT(io.SetSize(0), kFile, at::kFlushSetSize);
  const auto size = static_cast<std::uint32_t>(text.size());
  std::uint32_t written = 0;
  UVO_CHECK_RESULT_AT(io.Write(text.data(), size, &written), kFile, at::kFlushWrite);
  UVO_CHECK_AT(written == size, kFile, at::kFlushShortWrite);
  UVO_CHECK_RESULT_AT(io.Flush(), kFile, at::kFlushIO);
}

// ---------------------------------------------------------------------------
// The node

class XmlStorage : public IStorage, public IStorageNodePosition, public IStorageNodeRemoval, public IXmlStorageFlags {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IStorage>, InterfaceEntry<IStorage::Iid, IStorage>,
                                     InterfaceEntry<IStorageNodePosition::Iid, IStorageNodePosition>,
                                     InterfaceEntry<IStorageNodeRemoval::Iid, IStorageNodeRemoval>,
                                     InterfaceEntry<IXmlStorageFlags::Iid, IXmlStorageFlags>>;

  // The root node over a document.
  explicit XmlStorage(std::unique_ptr<TiXmlDocument> document) noexcept
      : document_(std::move(document)), element_(document_->RootElement()), rootNode_(this) {}

  // A child node; it keeps the root, and with it the document, alive.
  XmlStorage(XmlStorage& root, TiXmlElement* element, bool readOnly, std::uint32_t flags)
      : element_(element), root_(static_cast<IStorage*>(&root)), readOnly_(readOnly), flags_(flags), rootNode_(&root) {
    // A plain pointer on purpose: the child holds a counted reference to the root, and a counted
    // one back would keep both alive for good. Grandchildren register here as well, because
    // MakeChild passes the top root and not the parent node.
    root.liveNodes_.push_back(this);
  }

  XmlStorage(const XmlStorage&) = delete;
  XmlStorage& operator=(const XmlStorage&) = delete;

  ~XmlStorage() {
    // The body runs before the root_ member is released, so the root still exists here. A root has
    // nothing to do: its children hold it, so none are left when it is destroyed.
    if (rootNode_ != this) std::erase(rootNode_->liveNodes_, this);
  }

  void SetReadOnly(bool readOnly) noexcept { readOnly_ = readOnly; }
  // Sets the flag on the root even when called on a child, since Save and FinalRelease look at the
  // root's flag only.
  void MarkModified() noexcept { rootNode_->modified_ = true; }
  // The string is neither owned nor copied. It must outlive the root, whose final release may
  // still write into it.
  void SetTargetString(types::u16string_t* text) noexcept { targetString_ = text; }
  // Null is fine and means that there is no stream target; MakeRoot passes it for roots with
  // another target.
  void SetTargetIO(IIO* io) noexcept { io_.assign(io); }
  void SetTargetPath(const char16_t* path) { path_ = path; }

  // A modified, writable root with a target saves once more on its way out.
  void FinalRelease() noexcept {
    // Children keep the root referenced, so this point comes after the last of them is gone.
    // Nobody is left to receive a result, so a failed save is dropped here; a caller who needs to
    // know calls Flush first, and a successful Flush clears modified_, so nothing is written
    // twice.
    if (rootNode_ == this && modified_ && !readOnly_ && HasTarget()) (void)Guarded([this] { return Save(); });
  }

  // IStorage
  result_t CreateNode(const char* name, IStorage** node) noexcept override;
  result_t RemoveNode(const char* name) noexcept override;
  result_t GetNode(std::uint32_t index, IStorage** node) noexcept override;
  result_t GetNode(const char* name, IStorage** node) noexcept override;
  result_t GetName(char* buffer, std::uint32_t* size) noexcept override;
  result_t GetNodesCount(std::uint32_t* count) noexcept override;
  result_t GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept override;
  result_t GetValuesCount(std::uint32_t* count) noexcept override;
  result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept override;
  result_t SetValue(const char* name, const variant_t* value, IValueTextConverter* converter) noexcept override;
  result_t GetValue(std::uint32_t index, variant_t* value, IValueTextConverter* converter) noexcept override;
  result_t GetValue(const char* name, variant_t* value, IValueTextConverter* converter) noexcept override;
  result_t Flush() noexcept override;

  // IStorageNodePosition
  result_t GetPosition(std::uint32_t* row, std::uint32_t* column) noexcept override;
  result_t GetValuePosition(const char* name, std::uint32_t* row, std::uint32_t* column) noexcept override;

  // IStorageNodeRemoval
  result_t RemoveNodeAt(std::uint32_t index) noexcept override;

  // IXmlStorageFlags
  result_t GetFlags(std::uint32_t* flags) noexcept override;
  result_t SetFlags(std::uint32_t flags) noexcept override;

 private:
  bool HasTarget() const noexcept { return targetString_ != nullptr || io_ || !path_.empty(); }
  result_t Save();
  result_t MakeChild(TiXmlElement* element, bool readOnly, IStorage** node);
  TiXmlElement* ChildElement(std::uint32_t index) const noexcept;
  // Removal by name and by position differ only in how the child is found (`find` gives null for none).
  template <class Find>
  result_t RemoveChildElement(Find&& find);
  const TiXmlAttribute* Attribute(std::uint32_t index) const noexcept;
  // The element's text: its first text child (empty when there is none).
  const TiXmlText* TextChild() const noexcept;
  void SetText(const std::string& text);
  // Nodes of the removed element and of everything below it lose their element.
  void DetachNodesUnder(const TiXmlElement* removed) noexcept;
  result_t ReadText(const char* text, variant_t& value, IValueTextConverter* converter);

  // Set in the root only; a child leaves it null and reaches the document through element_.
  std::unique_ptr<TiXmlDocument> document_;
  // Points into the root's document and is not owned. It becomes null when the element or one
  // above it is removed through a storage node, and the methods that need it then answer
  // eInvalidState.
  TiXmlElement* element_;
  // Set in a child only; it is the reference that keeps the root alive.
  iface_ptr_t<IStorage> root_;
  // Starts as true, so a root that is still being set up can never save.
  bool readOnly_ = true;
  // The loaders set at most one of string, stream and path; Save tests the string first, then the
  // path, then the stream.
  types::u16string_t* targetString_ = nullptr;
  iface_ptr_t<IIO> io_;
  types::u16string_t path_;
  // Copied into a child when it is made, so a later SetFlags reaches neither existing children nor
  // the parent.
  std::uint32_t flags_ = 0;
  bool modified_ = false;
  // The node itself in a root, which is how the two roles are told apart.
  XmlStorage* rootNode_;
  // Root only: the child node objects alive now.
  std::vector<XmlStorage*> liveNodes_;
};

using XmlStorageObject = Object<XmlStorage, SimpleObjectFactory>;

result_t XmlStorage::MakeChild(TiXmlElement* element, bool readOnly, IStorage** node) {
  XmlStorageObject* child = nullptr;
  // Hands over the top root, whichever node is asked, so every child hangs directly on the owner
  // of the document. The caller's pointer is written only on success.
  const result_t created = XmlStorageObject::Create(nullptr, &child, *rootNode_, element, readOnly, flags_);
  if (UVO_FAILED(created)) return created;
  *node = child;
  return sOk;
}

// Counts elements only: in <a/>text<b/> index 1 is b. An index past the end gives null. Each call
// walks from the first child, so a loop over all indexes takes quadratic time.
TiXmlElement* XmlStorage::ChildElement(std::uint32_t index) const noexcept {
  TiXmlElement* child = element_->FirstChildElement();
  for (; child != nullptr && index != 0; --index) child = child->NextSiblingElement();
  return child;
}

const TiXmlAttribute* XmlStorage::Attribute(std::uint32_t index) const noexcept {
  const TiXmlAttribute* attribute = element_->FirstAttribute();
  for (; attribute != nullptr && index != 0; --index) attribute = attribute->Next();
  return attribute;
}

// Looks at direct children only, and a CDATA section counts as a text as well. With <b/>x the
// answer is x, though it is not the first child.
const TiXmlText* XmlStorage::TextChild() const noexcept {
  for (const TiXmlNode* child = element_->FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (const TiXmlText* text = child->ToText()) return text;
  }
  return nullptr;
}

void XmlStorage::SetText(const std::string& text) {
  // RemoveChild deletes the old node, so the pointer is dead afterwards. The new text is linked
  // behind the remaining children, not in the old place.
  if (const TiXmlText* old = TextChild()) element_->RemoveChild(const_cast<TiXmlText*>(old));
  auto node = std::make_unique<TiXmlText>(text);
  // The flag of this node decides, not the root's. Without it the text can still become a section
  // in ProtectTexts when it is saved.
  if ((flags_ & kXmlStorageCData) != 0 && NeedsCData(text)) node->SetCDATA(true);
  UVO_CHECK_AT(element_->LinkEndChild(node.get()) != nullptr, kFile, at::kLinkElement);
  node.release();
}

void XmlStorage::DetachNodesUnder(const TiXmlElement* removed) noexcept {
  // The list is kept in the root, so this has to be called on rootNode_. The node objects belong
  // to whoever holds them and are only cut loose, not destroyed.
  for (XmlStorage* node : liveNodes_) {
    // Climbs from each node's element to the top of the document. With nodes open on a and on the
    // b inside it, removing a matches at once for the first and after one step for the second. A
    // node cut loose earlier has a null element and is passed over.
    for (const TiXmlNode* up = node->element_; up != nullptr; up = up->Parent()) {
      if (up == removed) {
        node->element_ = nullptr;
        break;
      }
    }
  }
}

result_t XmlStorage::CreateNode(const char* name, IStorage** node) noexcept {
  return Guarded([&] {
    // A missing name goes through the throwing check and is recorded with its location, while a
    // missing result pointer is a plain eInvalidArgument.
    UVO_CHECK_AT(name != nullptr && *name != '\0', kFile, at::kCreateNodeName);
    if (node == nullptr) return eInvalidArgument;
    *node = nullptr;
    if (element_ == nullptr) return eInvalidState;
    if (readOnly_) return eUnspecified;
    // Existing children are not searched, so creating the same name twice gives two elements;
    // lookup by name then finds the first.
    auto child = std::make_unique<TiXmlElement>(MakeXmlTagName(name));
    UVO_CHECK_AT(element_->LinkEndChild(child.get()) != nullptr, kFile, at::kLinkElement);
    TiXmlElement* linked = child.release();
    // The element is part of the document from here on, even if making the node object below
    // fails, so the change is recorded first.
    MarkModified();
    return MakeChild(linked, false, node);
  });
}

template <class Find>
result_t XmlStorage::RemoveChildElement(Find&& find) {
  // Must come before find(), because the callers' lambdas go through element_ without testing it.
  if (element_ == nullptr) return eInvalidState;
  if (readOnly_) return eUnspecified;
  TiXmlElement* child = find();
  if (child == nullptr) return ePathNotFound;
  // Has to happen before RemoveChild: the search climbs through the parents of elements that
  // RemoveChild deletes.
  rootNode_->DetachNodesUnder(child);
  if (!element_->RemoveChild(child)) return eUnspecified;
  MarkModified();
  return sOk;
}

result_t XmlStorage::RemoveNode(const char* name) noexcept {
  return Guarded([&] {
    UVO_CHECK_AT(name != nullptr && *name != '\0', kFile, at::kRemoveNodeName);
    // Maps the name as CreateNode does, so a node created as "1st" is found under its stored name
    // "item_1st". Only the first element of that name is removed.
    return RemoveChildElement([&] { return element_->FirstChildElement(MakeXmlTagName(name)); });
  });
}

result_t XmlStorage::RemoveNodeAt(std::uint32_t index) noexcept {
  // Positions are those of GetNode by index, and later siblings move down by one after each
  // removal. To clear a range, go from the highest index to the lowest.
  return Guarded([&] { return RemoveChildElement([&] { return ChildElement(index); }); });
}

result_t XmlStorage::GetNode(std::uint32_t index, IStorage** node) noexcept {
  return Guarded([&] {
    if (node == nullptr) return eInvalidArgument;
    *node = nullptr;
    if (element_ == nullptr) return eInvalidState;
    TiXmlElement* child = ChildElement(index);
    if (child == nullptr) return ePathNotFound;
    // Each call makes a new node object, even for an element that already has one; both work on
    // the same element and see each other's changes. Read-only passes from parent to child.
    return MakeChild(child, readOnly_, node);
  });
}

result_t XmlStorage::GetNode(const char* name, IStorage** node) noexcept {
  return Guarded([&] {
    UVO_CHECK_AT(name != nullptr && *name != '\0', kFile, at::kGetNodeName);
    if (node == nullptr) return eInvalidArgument;
    *node = nullptr;
    if (element_ == nullptr) return eInvalidState;
    // Takes the first of several children with the same name; the others can be reached by index.
    TiXmlElement* child = element_->FirstChildElement(MakeXmlTagName(name));
    if (child == nullptr) return ePathNotFound;
    return MakeChild(child, readOnly_, node);
  });
}

result_t XmlStorage::GetName(char* buffer, std::uint32_t* size) noexcept {
  if (element_ == nullptr) return eInvalidState;
  return name_buffer::CopyName(element_->ValueTStr(), buffer, size, name_buffer::kXml);
}

// Counts elements only, as ChildElement does, so the valid indexes for GetNode, GetNodeName and
// RemoveNodeAt run from 0 to the count less one.
result_t XmlStorage::GetNodesCount(std::uint32_t* count) noexcept {
  if (count == nullptr) return eInvalidArgument;
  if (element_ == nullptr) return eInvalidState;
  std::uint32_t children = 0;
  for (const TiXmlElement* child = element_->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    ++children;
  }
  *count = children;
  return sOk;
}

result_t XmlStorage::GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept {
  if (element_ == nullptr) return eInvalidState;
  const TiXmlElement* child = ChildElement(index);
  if (child == nullptr) return ePathNotFound;
  return name_buffer::CopyName(child->ValueTStr(), buffer, size, name_buffer::kXml);
}

// Counts attributes only. The element's text is not included, so listing values by index never
// meets it; it has to be asked for with the empty name.
result_t XmlStorage::GetValuesCount(std::uint32_t* count) noexcept {
  if (count == nullptr) return eInvalidArgument;
  if (element_ == nullptr) return eInvalidState;
  std::uint32_t attributes = 0;
  for (const TiXmlAttribute* attribute = element_->FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    ++attributes;
  }
  *count = attributes;
  return sOk;
}

result_t XmlStorage::GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) noexcept {
  if (element_ == nullptr) return eInvalidState;
  const TiXmlAttribute* attribute = Attribute(index);
  // A missing value answers eFileNotFound, a missing node ePathNotFound, so callers can tell the
  // two apart.
  if (attribute == nullptr) return eFileNotFound;
  return name_buffer::CopyName(attribute->NameTStr(), buffer, size, name_buffer::kXml);
}

result_t XmlStorage::SetValue(const char* name, const variant_t* value, IValueTextConverter* converter) noexcept {
  return Guarded([&] {
    if (name == nullptr || value == nullptr) return eInvalidArgument;
    if (element_ == nullptr) return eInvalidState;
    // An empty variant asks for the attribute to be removed. Removing one that is not there
    // succeeds as well.
    if (value->GetKind() == kind::Empty) {
      // Removal maps the name as writing does, so item names are found too.
      if (*name != '\0') element_->RemoveAttribute(MakeXmlTagName(name));
      MarkModified();
      return sOk;
    }
    // The text is complete before the element is touched, so a value that cannot be converted
    // leaves the old one in place.
    std::string text;
    if (converter != nullptr) {
      if (UVO_FAILED(ConvertToText(*converter, *value, text))) return eUnspecified;
    } else {
      const result_t written = WriteValueText(*value, text);
      if (UVO_FAILED(written)) return written;
    }
    if (*name != '\0') {
      // Replaces the attribute when the mapped name exists and adds it otherwise; an empty name
      // leads to the element's text instead.
      element_->SetAttribute(MakeXmlTagName(name), text);
    } else {
      SetText(text);
    }
    MarkModified();
    return sOk;
  });
}

result_t XmlStorage::ReadText(const char* text, variant_t& value, IValueTextConverter* converter) {
  // Both forms are passed on because the whole-number scan needs the terminator. With a converter,
  // the kind rules of ReadValueText do not apply.
  const std::string_view view(text);
  if (converter != nullptr) return converter->FromText(view.data(), static_cast<std::uint32_t>(view.size()), &value);
  return ReadValueText(view, text, value);
}

result_t XmlStorage::GetValue(std::uint32_t index, variant_t* value, IValueTextConverter* converter) noexcept {
  return Guarded([&] {
    if (value == nullptr) return eInvalidArgument;
    if (element_ == nullptr) return eInvalidState;
    // Follows the order of the element's attribute list, the same one GetValueName uses, so name
    // and value at one index belong together.
    const TiXmlAttribute* attribute = Attribute(index);
    if (attribute == nullptr) return eFileNotFound;
    return ReadText(attribute->Value(), *value, converter);
  });
}

result_t XmlStorage::GetValue(const char* name, variant_t* value, IValueTextConverter* converter) noexcept {
  return Guarded([&] {
    if (name == nullptr || value == nullptr) return eInvalidArgument;
    if (element_ == nullptr) return eInvalidState;
    if (*name == '\0') {
      // A missing text is read as "" and not reported as absent. A string value therefore comes
      // back empty, while an integer one fails with eInvalidType because there is no digit to
      // scan.
      const TiXmlText* textNode = TextChild();
      return ReadText(textNode != nullptr ? textNode->Value() : "", *value, converter);
    }
    const char* text = element_->Attribute(MakeXmlTagName(name).c_str());
    if (text == nullptr) return eFileNotFound;
    return ReadText(text, *value, converter);
  });
}

result_t XmlStorage::Save() {
  // Flushing a read-only storage succeeds without writing. A writable one with no target, such as
  // one created with a null stream, gets an error on the next line.
  if (readOnly_) return sOk;
  if (!HasTarget()) return eUnspecified;
  // Works on document_, which only the root has, so Save must run on the root; Flush and
  // FinalRelease see to that.
  ProtectTexts(*document_);
  DocumentPrinter printer;
  printer.SetIndent(kIndent);
  // g++ 12 at -O3 takes the short-string copy inside SetLineBreak for a read of
  // uninitialised bytes, a known false positive of that compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  printer.SetLineBreak(kLineBreak);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  document_->Accept(&printer);
  const std::string& text = printer.Str();
  if (text.empty()) return eUnexpected;
  // The writers pass the size as a 32-bit number, so a longer text is stopped here, before a file
  // is opened or a stream cut.
  UVO_CHECK_AT(text.size() <= std::numeric_limits<std::uint32_t>::max(), kFile, at::kFlushWrite);
  if (targetString_ != nullptr) {
    UVO_CHECK_RESULT_AT(text::Utf8ToUtf16(text, *targetString_), kFile, at::kFlushToString);
  } else if (!path_.empty()) {
    SaveToFile(path_, text);
  } else {
    SaveToIO(*io_, text);
  }
  // Reached only when the writer has not thrown. After a failure the flag stays set, and the final
  // release tries again.
  modified_ = false;
  return sOk;
}

result_t XmlStorage::Flush() noexcept {
  // The target and the document belong to the root. Its own rootNode_ is itself, so the call is
  // forwarded once at most.
  if (rootNode_ != this) return root_->Flush();
  return Guarded([this] { return Save(); });
}

result_t XmlStorage::GetPosition(std::uint32_t* row, std::uint32_t* column) noexcept {
  if (row == nullptr || column == nullptr) return eInvalidArgument;
  // Positions are recorded by the parser and count from 1. An element created in memory has none,
  // for which the library reports 0.
  if (element_ == nullptr) return eInvalidState;
  *row = static_cast<std::uint32_t>(element_->Row());
  *column = static_cast<std::uint32_t>(element_->Column());
  return sOk;
}

result_t XmlStorage::GetValuePosition(const char* name, std::uint32_t* row, std::uint32_t* column) noexcept {
  if (name == nullptr || row == nullptr || column == nullptr) return eInvalidArgument;
  if (element_ == nullptr) return eInvalidState;
  for (const TiXmlAttribute* attribute = element_->FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    // Compares with the stored name and does no mapping: a value set as "1st" is found here as
    // "item_1st".
    if (attribute->NameTStr() == name) {
      *row = static_cast<std::uint32_t>(attribute->Row());
      *column = static_cast<std::uint32_t>(attribute->Column());
      return sOk;
    }
  }
  return eNotFound;
}

result_t XmlStorage::GetFlags(std::uint32_t* flags) noexcept {
  // Neither this nor SetFlags needs the element, so both still work on a node whose element has
  // been removed.
  if (flags == nullptr) return eInvalidArgument;
  *flags = flags_;
  return sOk;
}

result_t XmlStorage::SetFlags(std::uint32_t flags) noexcept {
  // Stored as given. The change affects texts set through this node from now on and children made
  // after it; texts already in the document are not revisited.
  flags_ = flags;
  return sOk;
}

// ---------------------------------------------------------------------------
// Loaders

struct RootOptions {
  // The defaults describe a read-only root without a target, which is what LoadFromString asks
  // for.
  bool readOnly = true;
  // Marks a document that was started here and not loaded. It counts as modified, so it is saved
  // even if nobody changes it.
  bool created = false;
  types::u16string_t* targetString = nullptr;
  IIO* io = nullptr;
  const char16_t* path = nullptr;
};

// Hands out a root over the document with one reference.
result_t MakeRoot(std::unique_ptr<TiXmlDocument> document, const RootOptions& options, IStorage** storage) {
  XmlStorageObject* root = nullptr;
  const result_t created = XmlStorageObject::Create(nullptr, &root, std::move(document));
  if (UVO_FAILED(created)) return created;
  iface_ptr_t<IStorage> held;
  // Takes over the one reference that came with the object, so an exception from copying the path
  // releases the root. It is then still read-only and unmodified, and nothing is saved on the way
  // out.
  held.attach(root);
  root->SetTargetString(options.targetString);
  root->SetTargetIO(options.io);
  if (options.path != nullptr) root->SetTargetPath(options.path);
  root->SetReadOnly(options.readOnly);
  if (options.created) root->MarkModified();
  // Gives the caller a reference of its own; the local one goes at the end of the scope.
  held.CopyTo(storage);
  return sOk;
}

}  // namespace

std::int32_t XmlParseErrorCodeOf(int libraryError) noexcept {
  // Indexed by the library's error id, so the entries must stay in the order of its ids: id 4
  // gives 3 and id 12 gives 2. Ids outside the table give 1.
  static constexpr std::int32_t kCodes[] = {0, 1, 1, 1, 3, 4, 5, 6, 7, 8, 1, 9, 2, 11, 1, 10, 12, 1};
  if (libraryError < 0 || static_cast<std::size_t>(libraryError) >= std::size(kCodes)) return 1;
  return kCodes[libraryError];
}

// "name" stays as it is, "1st" becomes "item_1st", and "a b" throws. A leading '_' or a byte from
// 0x80 up also gets the prefix, since only ASCII letters pass as a first character. Names given as
// "1" and "item_1" therefore mean the same element or attribute. It can throw, so noexcept methods
// call it inside Guarded.
std::string MakeXmlTagName(std::string_view name) {
  // Returned before front() is called, which needs at least one character.
  if (name.empty()) return std::string();
  if (!std::all_of(name.begin(), name.end(), [](char c) { return IsTagCharacter(static_cast<unsigned char>(c)); })) {
    throw InvalidArgumentException(kFile, at::kTagName, u"Invalid character in xml tag name");
  }
  const char first = name.front();
  if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) return std::string(name);
  std::string mapped = "item_";
  mapped += name;
  return mapped;
}

result_t XmlStorageFactory::LoadFromString(const char* text, IStorage** storage) noexcept {
  // The text must be NUL-terminated, as its length is found by scanning. The resulting root has no
  // target and cannot be saved.
  if (text == nullptr || storage == nullptr) return eInvalidArgument;
  *storage = nullptr;
  return Guarded(
      [&] { return MakeRoot(ParseDocument(text, at::kLoadFromStringNoElement, nullptr), RootOptions{}, storage); });
}

result_t XmlStorageFactory::LoadFromFile(const char16_t* path, bool readOnly, IStorage** storage) noexcept {
  if (path == nullptr || storage == nullptr) return eInvalidArgument;
  *storage = nullptr;
  return Guarded([&] {
    std::unique_ptr<TiXmlDocument> document;
    {
      // The inner scope closes the file before the root is made. The storage keeps only the path,
      // so its own handle does not block the later replacement of the file.
      iface_ptr_t<IIO> file;
      const result_t opened = OpenFileIO(path, file::kOpenRead | file::kShareRead, file::kOpenExisting, file);
      // A file that does not exist is treated like an empty one; any other failure to open throws.
      if (opened != eFileNotFound) {
        UVO_CHECK_RESULT_AT(opened, kFile, at::kLoadFromFileOpen);
        std::uint64_t size = 0;
        UVO_CHECK_RESULT_AT(file->GetSize(&size), kFile, at::kLoadFromFileSize);
        if (size != 0) document = ParseDocument(ReadStream(*file, nullptr), at::kLoadFromFileNoElement, nullptr);
      }
    }
    RootOptions options{.readOnly = readOnly, .path = path};
    if (!document) {
      // A reader has nothing to read here, and a new document could not be saved, so this fails. A
      // writable load starts a new document instead, which reaches the disk at the first save even
      // if it is left unchanged.
      if (readOnly) throw InvalidResultException(kFile, at::kLoadFromFileEmpty, eUnspecified);
      document = NewDocument(kDefaultRootName);
      options.created = true;
    }
    return MakeRoot(std::move(document), options, storage);
  });
}

result_t XmlStorageFactory::LoadFromIO(IIO* io, bool readOnly, IStorage** storage) noexcept {
  if (io == nullptr || storage == nullptr) return eInvalidArgument;
  *storage = nullptr;
  return Guarded([&] {
    std::uint64_t size = 0;
    UVO_CHECK_RESULT_AT(io->GetSize(&size), kFile, at::kLoadFromIOSize);
    // The same stream is source and target, and the root holds on to it for as long as it lives.
    RootOptions options{.readOnly = readOnly, .io = io};
    std::unique_ptr<TiXmlDocument> document;
    if (size != 0) {
      document = ParseDocument(ReadStream(*io, nullptr), at::kLoadFromIONoElement, nullptr);
    } else {
      if (readOnly) throw InvalidResultException(kFile, at::kLoadFromIOEmpty, eUnspecified);
      document = NewDocument(kDefaultRootName);
      options.created = true;
    }
    return MakeRoot(std::move(document), options, storage);
  });
}

result_t XmlStorageFactory::LoadFromWideString(types::u16string_t* text, bool readOnly, IStorage** storage) noexcept {
  if (text == nullptr || storage == nullptr) return eInvalidArgument;
  *storage = nullptr;
  return Guarded([&] {
    // The caller's string is read now and overwritten by every save, so it must stay valid until
    // the root is gone.
    RootOptions options{.readOnly = readOnly, .targetString = text};
    std::unique_ptr<TiXmlDocument> document;
    if (!text->empty()) {
      std::string utf8;
      // Unpaired surrogates or other failures of the conversion surface here, before the parser
      // sees the text.
      UVO_CHECK_RESULT_AT(text::Utf16ToUtf8(*text, utf8), kFile, at::kWideTextConversion);
      document = ParseDocument(utf8, at::kLoadFromWideStringNoElement, nullptr);
    } else {
      if (readOnly) throw InvalidResultException(kFile, at::kLoadFromWideStringEmpty, eUnspecified);
      document = NewDocument(kDefaultRootName);
      options.created = true;
    }
    return MakeRoot(std::move(document), options, storage);
  });
}

result_t XmlStorageFactory2::Create(IIO* io, const char* rootName, IStorage** storage) noexcept {
  if (rootName == nullptr || *rootName == '\0' || storage == nullptr) return eInvalidArgument;
  *storage = nullptr;
  return Guarded([&] {
    // Nothing is read from io, and what it holds is replaced at the first save. A null io is
    // accepted and gives a storage that lives in memory only.
    return MakeRoot(NewDocument(rootName), RootOptions{.readOnly = false, .created = true, .io = io}, storage);
  });
}

result_t XmlStorageFactory2::Load(IIO* io, bool readOnly, IStorage** storage) noexcept {
  if (io == nullptr || storage == nullptr) return eInvalidArgument;
  *storage = nullptr;
  return Guarded([&] {
    const std::string content = ReadStream(*io, nullptr);
    // Unlike LoadFromIO, an empty stream is an error here even for a writable storage; a new
    // document has to be asked for with Create.
    UVO_CHECK_AT(!content.empty(), kFile, at::kReadEmpty);
    return MakeRoot(ParseDocument(content, at::kLoadNoElement, nullptr), RootOptions{.readOnly = readOnly, .io = io},
                    storage);
  });
}

result_t XmlStorageFactory2::LoadWithErrorInfo(IIO* io, bool readOnly, IStorage** storage,
                                               XmlStorageErrorInfo* error) noexcept {
  if (io == nullptr || storage == nullptr || error == nullptr) return eInvalidArgument;
  *storage = nullptr;
  return Guarded([&] {
    // The record is passed to both the reading and the parsing step, so it can describe a failing
    // stream as well as a malformed text.
    const std::string content = ReadStream(*io, error);
    UVO_CHECK_AT(!content.empty(), kFile, at::kReadEmpty);
    return MakeRoot(ParseDocument(content, at::kLoadNoElement, error), RootOptions{.readOnly = readOnly, .io = io},
                    storage);
  });
}

}  // namespace uvo

/*
 * Turns manifest XML into the manifest structures and back. A load opens a bounded stream, reads
 * it whole, parses it with TinyXML and copies the elements into the structures, the root's name
 * choosing between the current and the older form. A store runs the other way: the complete text
 * is built in memory first and then put in place through a replacement file. The readers append to
 * the lists they are given and never clear them, so loading into a manifest that already has
 * records adds to those. A load that throws part way leaves what it had read so far in the
 * caller's structure.
 */
#include "xml/file.h"

#include "utils/utils.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/xml_parser_input.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/file/file_io.h>
#include <component/uvo/text/base64.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace ostinel::xml {

namespace {

namespace m = manifest;

std::string Describe(const std::string& message, int row, int column) {
  std::string text = "Can't process XML content ";
  if (row != 0 || column != 0) {
    text += "( line " + std::to_string(row) + ", symbol " + std::to_string(column) + " )";
  }
  return text + ": " + message;
}

// The default argument is evaluated where the function is called, so the exception carries the
// caller's line and not the one of the throw below.
[[noreturn]] void ThrowContentError(const std::string& message, int line = __builtin_LINE()) {
  throw Exception(UVO_SOURCE_FILE, line, message);
}

// ---------------------------------------------------------------------------
// Files and documents

uvo::iface_ptr_t<uvo::IIO> OpenDocument(const std::string& path) {
  // The 256 MiB limit also keeps every document opened here well under the 32-bit count that
  // ReadText hands to a single read.
  return utils::OpenRegularFile(uvo::text::MultiByteToWide(path), uvo::file::kOpenRead, 0, utils::kMaxDocumentSize);
}

std::unique_ptr<TiXmlDocument> ParseDocument(std::string_view text) {
  // Tested on the raw text before TinyXML sees it: its parser calls itself for each nested
  // element, so deep nesting would use up the stack before any error could be reported.
  if (uvo::xml::NestingDepthBound(text) > uvo::xml::kMaxNestingDepth) {
    ThrowContentError("Elements nested too deeply");
  }
  // Parse needs a zero-terminated string, which a string_view does not promise. The copy has to
  // live only until Parse returns, as the nodes keep their own strings.
  const std::string padded = uvo::xml::PadForParser(text);
  auto document = std::make_unique<TiXmlDocument>();
  document->Parse(padded.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  if (document->Error()) {
    // TinyXML counts from 0 and answers -1 + 1 when it knows no location.
    throw Exception(UVO_SOURCE_FILE, __LINE__, document->ErrorDesc(), document->ErrorRow(), document->ErrorCol());
  }
  return document;
}

// Reads from wherever the stream stands and in one call, so the stream must be at its start and
// must deliver everything at once; a short read fails the last check. An empty stream gives an
// empty string.
std::string ReadText(uvo::IIO& io) {
  std::uint64_t size = 0;
  UVO_CHECK_RESULT(io.GetSize(&size));
  // Must come before the cast to 32 bits: a size of 2^32 + 5 would otherwise ask for 5 bytes. It
  // also comes before the allocation.
  UVO_CHECK(size < (std::uint64_t{1} << 32));
  std::string content(static_cast<std::size_t>(size), '\0');
  std::uint32_t read = 0;
  UVO_CHECK_RESULT(io.Read(content.data(), static_cast<std::uint32_t>(size), &read));
  UVO_CHECK(read == size);
  return content;
}

std::unique_ptr<TiXmlDocument> ReadDocument(uvo::IIO& io) {
  return ParseDocument(ReadText(io));
}

// ---------------------------------------------------------------------------
// Values

m::Text ToText(const char* narrow) {
  // TinyXML answers null for a missing attribute, and no string_view may be built from null.
  // Missing and empty attributes both end as empty text, which is what lets SetText leave empty
  // ones out.
  return narrow != nullptr ? utils::ToWide(narrow) : m::Text();
}

m::Text TextAttribute(const TiXmlElement& element, const char* name) {
  return ToText(element.Attribute(name));
}

// Compares with fixed characters, so the result depends on no locale and a negative char is no
// problem, as it would be for isspace.
constexpr bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One digit table serves both radixes: 'a' is worth 10, which is a digit in radix 16 but gives -1
// in radix 10.
constexpr int DigitValue(char c, unsigned radix) noexcept {
  const int value = uvo::text::HexDigitValue(static_cast<unsigned char>(c));
  return value >= 0 && static_cast<unsigned>(value) < radix ? value : -1;
}

// Leading blanks, then "0x" and hexadecimal digits or decimal digits; what follows the digits is
// ignored. A value above 32 bits is refused rather than cut to its low bits.
std::uint32_t ParseNumber(const char* text) {
  const std::string_view all(text);
  std::size_t at = 0;
  while (at < all.size() && IsBlank(all[at])) ++at;
  unsigned radix = 10;
  // The prefix counts only when a hexadecimal digit follows it. "0x1F" gives 31, while "0x" and
  // "0xg" are read as the decimal number 0 with the rest ignored.
  if (all.size() - at > 2 && all[at] == '0' && (all[at + 1] == 'x' || all[at + 1] == 'X') &&
      DigitValue(all[at + 2], 16) >= 0) {
    radix = 16;
    at += 2;
  }
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; at < all.size(); ++at, ++digits) {
    const int digit = DigitValue(all[at], radix);
    if (digit < 0) break;
    value = value * radix + static_cast<unsigned>(digit);
    // Checked after each digit, so the value before a step is at most 0xFFFFFFFF and the step
    // cannot overflow 64 bits however long the text is. "4294967295" passes and "4294967296"
    // throws.
    if (value > 0xFFFFFFFFu) ThrowContentError("Invalid number: " + std::string(all));
  }
  // Reached with no digits by empty text, by blanks alone and by a sign: "-1" is refused, since
  // '-' is no digit.
  if (digits == 0) ThrowContentError("Invalid number: " + std::string(all));
  return static_cast<std::uint32_t>(value);
}

// Only a missing attribute gives an empty optional; one that is present but empty goes to
// ParseNumber and throws.
std::optional<std::uint32_t> NumberAttribute(const TiXmlElement& element, const char* name) {
  const char* text = element.Attribute(name);
  if (text == nullptr) return std::nullopt;
  return ParseNumber(text);
}

template <class E>
std::optional<E> NameAttribute(const TiXmlElement& element, const char* name) {
  const char* text = element.Attribute(name);
  if (text == nullptr) return std::nullopt;
  return m::ValueOfName<E>(text);
}

// An absent type is the table's first value.
template <class E>
E TypeAttribute(const TiXmlElement& element) {
  return NameAttribute<E>(element, "type").value_or(static_cast<E>(0));
}

// Manifests written by other tools may lack the fill. A malformed value is the tool's error, not
// the XML content's.
m::Bytes Base64(const char* text) {
  if (text == nullptr) return m::Bytes();
  try {
    return uvo::text::DecodeBase64(std::string_view(text), uvo::text::Base64Decoding::Lenient);
  } catch (const uvo::text::Base64Error& e) {
    // The qualified name matters: a plain Exception is this namespace's own here, and it would put
    // "Can't process XML content" in front of the decoder's message.
    throw ostinel::Exception(UVO_SOURCE_FILE, __LINE__, e.what());
  }
}

// The element's first child when that is text.
const char* ElementText(const TiXmlElement& element) {
  // Null comes back for an element without children and also when a comment or another element
  // stands before the text. The returned characters belong to the document and are valid only
  // while it lives.
  const TiXmlNode* child = element.FirstChild();
  const TiXmlText* text = child != nullptr ? child->ToText() : nullptr;
  return text != nullptr ? text->Value() : nullptr;
}

// ---------------------------------------------------------------------------
// Reading the current form

void ReadFilter(const TiXmlElement& element, m::FilterInfo& filter) {
  // Each field is assigned whether or not its attribute is there, so a missing attribute clears
  // what the filter held. A number written as "0" is kept as a present 0 here, although the writer
  // would drop it.
  filter.arch = NameAttribute<m::Arch>(element, "arch");
  filter.os = NameAttribute<m::Os>(element, "os");
  filter.osEdition = NameAttribute<m::OsEdition>(element, "edition");
  filter.bitness = NameAttribute<m::Bitness>(element, "bitness");
  filter.minVersionNt = NumberAttribute(element, "minVersionNt");
  filter.maxVersionNt = NumberAttribute(element, "maxVersionNt");
  filter.linuxKernelVersion = NumberAttribute(element, "linuxKernelVersion");
}

void ReadChecks(const TiXmlElement& element, std::vector<m::CheckInfo>& checks) {
  for (const TiXmlElement* child = element.FirstChildElement("Check"); child != nullptr;
       child = child->NextSiblingElement("Check")) {
    // The record joins the list before it is filled, so an exception from the lines below leaves
    // an incomplete last entry. The reference is good only until the next emplace_back, which may
    // move the records.
    m::CheckInfo& check = checks.emplace_back();
    check.type = TypeAttribute<m::CheckType>(*child);
    check.value = Base64(child->Attribute("value"));
  }
}

void ReadFile(const TiXmlElement& element, m::FileInfo& file) {
  file.path = TextAttribute(element, "path");
  // A file record is itself a filter, so the filter's attributes stand on the same element as the
  // path.
  ReadFilter(element, file);
  ReadChecks(element, file.checks);
}

void ReadFileDir(const TiXmlElement& element, m::FileDirInfo& directory) {
  directory.path = TextAttribute(element, "path");
  // Without the attribute the field keeps its earlier value. The comparison is exact: "True" or
  // "1" throws.
  if (const char* recursive = element.Attribute("isRecursive")) {
    const std::string_view text(recursive);
    if (text == "true")
      directory.isRecursive = true;
    else if (text == "false")
      directory.isRecursive = false;
    else
      ThrowContentError("Invalid boolean value: " + std::string(text));
  }
  ReadFilter(element, directory);
  for (const TiXmlElement* child = element.FirstChildElement("File"); child != nullptr;
       child = child->NextSiblingElement("File")) {
    ReadFile(*child, directory.files.emplace_back());
  }
}

void ReadRegistry(const TiXmlElement& element, m::RegistryInfo& registry) {
  registry.path = TextAttribute(element, "path");
  ReadFilter(element, registry);
  for (const TiXmlElement* child = element.FirstChildElement("Value"); child != nullptr;
       child = child->NextSiblingElement("Value")) {
    m::RegistryValueInfo& value = registry.values.emplace_back();
    value.name = TextAttribute(*child, "name");
    value.type = TypeAttribute<m::RegistryType>(*child);
    // A value has a filter of its own, read from its own element; nothing is inherited from the
    // Registry element around it.
    ReadFilter(*child, value);
    ReadChecks(*child, value.checks);
  }
}

void ReadEnvironment(const TiXmlElement& element, m::EnvironmentInfo& variable) {
  variable.key = TextAttribute(element, "key");
  variable.value = TextAttribute(element, "value");
  ReadFilter(element, variable);
}

void ReadManifest(const TiXmlElement& element, m::Manifest& manifest) {
  manifest.productName = TextAttribute(element, "productName");
  manifest.productVersion = TextAttribute(element, "productVersion");
  manifest.generationDateTime = TextAttribute(element, "generationDateTime");
  // One pass hands each child to the list for its name, so the kinds may be mixed in the document.
  // The order is kept within a kind but not between kinds, and elements with other names are
  // skipped.
  for (const TiXmlElement* child = element.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
    const std::string_view name(child->Value());
    if (name == "Environment")
      ReadEnvironment(*child, manifest.environment.emplace_back());
    else if (name == "File")
      ReadFile(*child, manifest.files.emplace_back());
    else if (name == "Files")
      ReadFileDir(*child, manifest.fileDirs.emplace_back());
    else if (name == "Registry")
      ReadRegistry(*child, manifest.registries.emplace_back());
  }
}

// ---------------------------------------------------------------------------
// Reading the older form

struct LegacyName {
  std::string_view text;
  // The number of the enumerator, which LegacyAttribute casts to the field's type. No number marks
  // a text that is accepted but leaves the field absent.
  std::optional<std::uint32_t> value;
};

// Absent and empty leave the field absent; other texts must be in the table exactly.
template <class E, std::size_t N>
std::optional<E> LegacyAttribute(const TiXmlElement& element, const char* name, const LegacyName (&table)[N]) {
  const char* text = element.Attribute(name);
  // The null test has to come first, as the second one reads the character.
  if (text == nullptr || *text == '\0') return std::nullopt;
  // For the bitness, "64" finds the entry with 1 and returns the enumerator numbered 1, while "16"
  // matches nothing and reaches the throw. The comparison is case-sensitive.
  for (const LegacyName& entry : table) {
    if (entry.text == text) {
      if (!entry.value) return std::nullopt;
      return static_cast<E>(*entry.value);
    }
  }
  ThrowContentError(std::string("Attribute ") + name + " has invalid value: " + text);
}

// The numbers in these tables are cast straight to the manifest's enumerations, so they must be
// kept in step with the enumerators there; the compiler does not notice a reordering.
constexpr LegacyName kLegacyBitness[] = {{"32", 0}, {"64", 1}};
constexpr LegacyName kLegacyOs[] = {{"linux", 0}, {"windows", 1}};
constexpr LegacyName kLegacyEdition[] = {{"server", 0}, {"desktop", 1}, {"any", std::nullopt}, {"none", std::nullopt}};

void ReadLegacyFile(const TiXmlElement& element, m::FileInfo& file) {
  file.bitness = LegacyAttribute<m::Bitness>(element, "bitness", kLegacyBitness);
  file.os = LegacyAttribute<m::Os>(element, "os", kLegacyOs);
  file.osEdition = LegacyAttribute<m::OsEdition>(element, "edition", kLegacyEdition);
  // The older form spells the end of this name "NT", and attribute names are case-sensitive, so
  // the two forms cannot share the lookup in ReadFilter.
  file.minVersionNt = NumberAttribute(element, "minVersionNT");
  file.maxVersionNt = NumberAttribute(element, "maxVersionNT");
  // Here the path is the text of a child element, not an attribute. Only the first Path counts,
  // and without one the path stays as it was.
  if (const TiXmlElement* path = element.FirstChildElement("Path")) file.path = ToText(ElementText(*path));
  for (const TiXmlElement* hash = element.FirstChildElement("Hash"); hash != nullptr;
       hash = hash->NextSiblingElement("Hash")) {
    const char* algorithm = hash->Attribute("algorithm");
    // A missing algorithm becomes an empty name and ends in the throw below: unlike the type of a
    // Check, it has no default.
    const std::string_view name(algorithm != nullptr ? algorithm : "");
    m::CheckInfo& check = file.checks.emplace_back();
    if (name == "GOST_34.12-2012")
      check.type = m::CheckType::Gost2012;
    else if (name == "SHA256")
      check.type = m::CheckType::Sha256;
    else
      ThrowContentError("Attribute algorithm has invalid value: " + std::string(name));
    check.value = Base64(ElementText(*hash));
  }
}

void ReadLegacyManifest(const TiXmlElement& element, m::Manifest& manifest) {
  // The older form writes "Datetime" with a small t. The product's name and version are not read
  // from it and stay as the caller had them.
  manifest.generationDateTime = TextAttribute(element, "generationDatetime");
  for (const TiXmlElement* child = element.FirstChildElement("File"); child != nullptr;
       child = child->NextSiblingElement("File")) {
    ReadLegacyFile(*child, manifest.files.emplace_back());
  }
}

void ReadManifestDocument(const TiXmlDocument& document, m::Manifest& manifest) {
  // Only top-level elements are looked at. A document holding both roots is read in the current
  // form.
  if (const TiXmlElement* root = document.FirstChildElement("Manifest")) {
    ReadManifest(*root, manifest);
  } else if (const TiXmlElement* legacy = document.FirstChildElement("IntegrityManifest")) {
    ReadLegacyManifest(*legacy, manifest);
  } else {
    ThrowContentError("Node Manifest is absent");
  }
}

// ---------------------------------------------------------------------------
// Writing

// Writes what TinyXML's printer (four blanks, line feeds) makes of the element tree, straight into
// one string: a manifest of many files would otherwise cost a tree of small allocations and a
// second pass. The attribute text is TinyXML's own encoding.
class Writer {
 public:
  // Leaves the tag unfinished. The order is Open, the attributes, EndOpen, and after EndOpen(true)
  // the children and a Close with the same name. Names are written as given, without escaping.
  void Open(const char* name) {
    Indent();
    text_ += '<';
    text_ += name;
  }
  void Attribute(const char* name, std::string_view value) {
    text_ += ' ';
    text_ += name;
    // These are the characters EncodeString would change, so a value without them can skip the
    // encoding. The cast keeps the bytes of non-ASCII text, negative where char is signed, from
    // being taken for control characters.
    const bool plain = std::none_of(value.begin(), value.end(), [](char c) {
      return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || static_cast<unsigned char>(c) < 32;
    });
    if (plain) {
      text_ += "=\"";
      text_ += value;
      text_ += '"';
      return;
    }
    // A value holding a double quote is put in single ones.
    const char quote = value.find('"') == std::string_view::npos ? '"' : '\'';
    // EncodeString appends to its output, so the buffer, kept between calls to reuse its memory,
    // must be emptied first. The value a"b comes out as 'a&quot;b', in single quotes.
    encoded_.clear();
    TiXmlBase::EncodeString(std::string(value), &encoded_);
    text_ += '=';
    text_ += quote;
    text_ += encoded_;
    text_ += quote;
  }
  // "<Name ... />", or "<Name ...>" with Close to come.
  void EndOpen(bool hasChildren) {
    if (hasChildren) {
      text_ += ">\n";
      // Whatever is opened next is indented one level deeper, until the matching Close.
      ++depth_;
    } else {
      text_ += " />\n";
    }
  }
  void Close(const char* name) {
    // The depth drops before the indent is written, so that the end tag lines up with its start
    // tag.
    --depth_;
    Indent();
    text_ += "</";
    text_ += name;
    text_ += ">\n";
  }
  // Moves the text out, so this must be the last call on a writer.
  std::string Take() { return std::move(text_); }

 private:
  void Indent() {
    for (int i = 0; i < depth_; ++i) text_ += "    ";
  }

  std::string text_;
  std::string encoded_;
  int depth_ = 0;
};

void SetText(Writer& writer, const char* name, const m::Text& text) {
  // The conversion uses the current locale and throws std::bad_cast for text the locale cannot
  // represent.
  if (!text.empty()) writer.Attribute(name, utils::ToNarrow(text.view()));
}

void WriteFilter(Writer& writer, const m::FilterInfo& filter) {
  if (filter.arch) writer.Attribute("arch", m::ToString(*filter.arch));
  if (filter.os) writer.Attribute("os", m::ToString(*filter.os));
  if (filter.osEdition) writer.Attribute("edition", m::ToString(*filter.osEdition));
  if (filter.bitness) writer.Attribute("bitness", m::ToString(*filter.bitness));
  const auto number = [&writer](const char* name, const std::optional<std::uint32_t>& value) {
    if (value && *value != 0) writer.Attribute(name, std::to_string(*value));
  };
  number("minVersionNt", filter.minVersionNt);
  number("maxVersionNt", filter.maxVersionNt);
  number("linuxKernelVersion", filter.linuxKernelVersion);
}

void WriteChecks(Writer& writer, const std::vector<m::CheckInfo>& checks) {
  for (const m::CheckInfo& check : checks) {
    writer.Open("Check");
    writer.Attribute("type", m::ToString(check.type));
    // A check without a value gets no attribute, and ReadChecks turns the missing attribute back
    // into empty bytes.
    if (!check.value.empty()) {
      const uvo::types::string_t value = uvo::text::EncodeBase64(check.value);
      writer.Attribute("value", std::string_view(value.data(), value.size()));
    }
    writer.EndOpen(false);
  }
}

void WriteFile(Writer& writer, const m::FileInfo& file) {
  writer.Open("File");
  SetText(writer, "path", file.path);
  WriteFilter(writer, file);
  // This condition and the one before Close must stay the same: if they differed, the tags would
  // not match and the depth would be wrong for everything written after.
  writer.EndOpen(!file.checks.empty());
  WriteChecks(writer, file.checks);
  if (!file.checks.empty()) writer.Close("File");
}

// Text that the printer writes as it is and that TinyXML reads back unchanged in whatever encoding
// it takes the document to be: printable ASCII without the characters that XML escapes.
bool ReadsBackUnchanged(const m::Text& text) {
  // The accepted range is 0x20 to 0x7E. Empty text passes, "C:\Data" passes, and "R&D" does not.
  return std::all_of(text.begin(), text.end(), [](char16_t c) {
    return c >= 0x20 && c < 0x7F && c != u'&' && c != u'<' && c != u'>' && c != u'"' && c != u'\'';
  });
}

// Covers the texts that PrintManifest writes through SetText, nested records included, so a new
// text field has to be added here too; otherwise ReadBack would vouch for a text it never looked
// at.
bool ReadsBackUnchanged(const m::Manifest& manifest) {
  // Takes a list of records and pointers to their text members, and is true when every named
  // member of every record passes. An empty list passes.
  const auto plain = [](const auto& records, auto... texts) {
    return std::all_of(records.begin(), records.end(),
                       [&](const auto& record) { return (ReadsBackUnchanged(record.*texts) && ...); });
  };
  return ReadsBackUnchanged(manifest.productName) && ReadsBackUnchanged(manifest.productVersion) &&
         ReadsBackUnchanged(manifest.generationDateTime) &&
         plain(manifest.environment, &m::EnvironmentInfo::key, &m::EnvironmentInfo::value) &&
         plain(manifest.files, &m::FileInfo::path) &&
         std::all_of(manifest.fileDirs.begin(), manifest.fileDirs.end(),
                     [&](const m::FileDirInfo& directory) {
                       return ReadsBackUnchanged(directory.path) && plain(directory.files, &m::FileInfo::path);
                     }) &&
         std::all_of(manifest.registries.begin(), manifest.registries.end(), [&](const m::RegistryInfo& registry) {
           return ReadsBackUnchanged(registry.path) && plain(registry.values, &m::RegistryValueInfo::name);
         });
}

// A number 0 is not written, so it reads back absent.
void AsReadBack(m::FilterInfo& filter) {
  // Must name the same fields that WriteFilter sends through its `number` helper, which is where a
  // 0 is left out.
  for (std::optional<std::uint32_t>* number : {&filter.minVersionNt, &filter.maxVersionNt, &filter.linuxKernelVersion})
    if (number->has_value() && **number == 0) number->reset();
}

}  // namespace

std::string PrintManifest(const m::Manifest& manifest) {
  Writer writer;
  writer.Open("Manifest");
  SetText(writer, "productName", manifest.productName);
  SetText(writer, "productVersion", manifest.productVersion);
  SetText(writer, "generationDateTime", manifest.generationDateTime);
  // Decides between "<Manifest />" and a start tag with a Close at the end. A new kind of record
  // must be added here, or its elements would be written after a manifest that is already closed.
  const bool hasRecords = !manifest.environment.empty() || !manifest.files.empty() || !manifest.fileDirs.empty() ||
                          !manifest.registries.empty();
  writer.EndOpen(hasRecords);
  for (const m::EnvironmentInfo& variable : manifest.environment) {
    writer.Open("Environment");
    SetText(writer, "key", variable.key);
    SetText(writer, "value", variable.value);
    WriteFilter(writer, variable);
    writer.EndOpen(false);
  }
  for (const m::FileInfo& file : manifest.files) WriteFile(writer, file);
  for (const m::FileDirInfo& directory : manifest.fileDirs) {
    writer.Open("Files");
    SetText(writer, "path", directory.path);
    // A false flag is not written; the reader then leaves the field at the value a new record has.
    if (directory.isRecursive) writer.Attribute("isRecursive", "true");
    WriteFilter(writer, directory);
    writer.EndOpen(!directory.files.empty());
    for (const m::FileInfo& file : directory.files) WriteFile(writer, file);
    if (!directory.files.empty()) writer.Close("Files");
  }
  for (const m::RegistryInfo& registry : manifest.registries) {
    writer.Open("Registry");
    SetText(writer, "path", registry.path);
    WriteFilter(writer, registry);
    writer.EndOpen(!registry.values.empty());
    for (const m::RegistryValueInfo& value : registry.values) {
      writer.Open("Value");
      SetText(writer, "name", value.name);
      // Written without a condition, although the reader would take a missing type for the
      // enumerator 0.
      writer.Attribute("type", m::ToString(value.type));
      WriteFilter(writer, value);
      writer.EndOpen(!value.checks.empty());
      WriteChecks(writer, value.checks);
      if (!value.checks.empty()) writer.Close("Value");
    }
    if (!registry.values.empty()) writer.Close("Registry");
  }
  if (hasRecords) writer.Close("Manifest");
  return writer.Take();
}

// Works out what parsing the text of PrintManifest would give, without printing or parsing. An
// empty result does not mean that the manifest is bad, only that the outcome cannot be told this
// way and has to be found by going through the text.
std::optional<m::Manifest> ReadBack(const m::Manifest& manifest) {
  if (!ReadsBackUnchanged(manifest)) return std::nullopt;
  std::optional<m::Manifest> back(manifest);
  // From here on every record that carries a filter is adjusted, including files inside folders
  // and values inside registry entries.
  for (m::EnvironmentInfo& variable : back->environment) AsReadBack(variable);
  for (m::FileInfo& file : back->files) AsReadBack(file);
  for (m::FileDirInfo& directory : back->fileDirs) {
    AsReadBack(directory);
    for (m::FileInfo& file : directory.files) AsReadBack(file);
  }
  for (m::RegistryInfo& registry : back->registries) {
    AsReadBack(registry);
    for (m::RegistryValueInfo& value : registry.values) AsReadBack(value);
  }
  return back;
}

std::string ReadManifestText(const std::string& path) {
  const uvo::iface_ptr_t<uvo::IIO> io = OpenDocument(path);
  return ReadText(*io);
}

void ParseManifestText(std::string_view text, manifest::Manifest& manifest) {
  // The temporary document lives to the end of this statement, which is long enough because the
  // readers copy what they take into the manifest.
  ReadManifestDocument(*ParseDocument(text), manifest);
}

void WriteManifestText(const std::string& path, std::string_view text) {
  // Converted outside the try block because the handler needs it too; a path that fails to convert
  // therefore throws without the "Can't write file" text.
  const uvo::types::u16string_t wide = uvo::text::MultiByteToWide(path);
  try {
    // A manifest that no reader takes is never written: it could not be normalized or verified,
    // and it would have replaced the earlier one.
    if (text.size() > utils::kMaxDocumentSize) {
      throw ostinel::Exception(UVO_SOURCE_FILE, __LINE__,
                               "Manifest of " + std::to_string(text.size()) + " bytes is larger than " +
                                   std::to_string(utils::kMaxDocumentSize));
    }
    uvo::file::ReplacementFile replacement(wide);
    const auto size = static_cast<std::uint32_t>(text.size());
    // Holds as long as the limit above stays under 4 GiB; it would catch a size cut by the cast if
    // that limit were raised.
    UVO_CHECK(size == text.size());
    std::uint32_t written = 0;
    UVO_CHECK_RESULT(replacement.File().Write(text.data(), size, &written));
    UVO_CHECK(written == size);
    UVO_CHECK_RESULT(replacement.File().Flush());
    // Comes last, so that a short write or a failed flush throws before the replacement is
    // committed.
    UVO_CHECK_RESULT(replacement.Commit());
  } catch (...) {
    // CurrentFailureReason reads the exception being handled, so it must be called inside this
    // handler. The size error thrown above passes through here as well and becomes the reason in
    // the message.
    throw ostinel::Exception(UVO_SOURCE_FILE, __LINE__,
                             "Can't write file '" + path + "'. Reason: " + utils::CurrentFailureReason(wide));
  }
}

Exception::Exception(const char* file, int line, const std::string& message, int row, int column)
    : ExceptionBase(file, line, Describe(message, row, column)) {}

void File::LoadConfig(const std::string& path, manifest::Configuration& configuration) {
  // Open existing: a load never leaves an empty file behind.
  const uvo::iface_ptr_t<uvo::IIO> io = OpenDocument(path);
  const std::unique_ptr<TiXmlDocument> document = ReadDocument(*io);
  const TiXmlElement* config = document->FirstChildElement("Config");
  if (config == nullptr) ThrowContentError("Node Config is absent");
  // A configuration holds its manifest one level down, inside Config, and only in the current
  // form: the older root name is not looked for here.
  const TiXmlElement* root = config->FirstChildElement("Manifest");
  if (root == nullptr) ThrowContentError("Node Manifest is absent");
  ReadManifest(*root, configuration.manifest);
}

void File::LoadManifest(const std::string& path, manifest::Manifest& manifest) {
  ParseManifestText(ReadManifestText(path), manifest);
}

void File::ParseManifest(const uvo::types::byte_vector_t& content, manifest::Manifest& manifest) {
  // The reader works on the bytes of `content` in place, which is fine here because the caller's
  // vector outlives this call.
  const uvo::iface_ptr_t<uvo::IIO> io = utils::MakeMemoryReader(content);
  ReadManifestDocument(*ReadDocument(*io), manifest);
}

void File::StoreManifest(const std::string& path, const manifest::Manifest& manifest) {
  // The text is finished before the file is touched, so a failure while printing, such as text the
  // locale cannot represent, leaves the file at `path` as it was.
  WriteManifestText(path, PrintManifest(manifest));
}

}  // namespace ostinel::xml

// Description sections, our own format: one item a line, "type [id [third-name]] [| properties]",
// "-" for an empty name; a line indented deeper than the one before describes a child of it;
// blank lines and lines starting with "#" are skipped.
#include "internal.h"

#include <component/uvo/text/digits.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace ornwick {

namespace {

// One link in the chain from the top item down to the latest line, with the indent that line had.
struct Open {
  std::size_t indent;
  ItemDescription* item;
};

// The "-" holds a place: "edit - total" gives an empty id and the third name "total".
std::string Name(const std::string& word) { return word == "-" ? std::string() : word; }

// "[texts NAME]" opens a text table.
constexpr std::string_view kTextTablePrefix = "texts ";
// A text table's line: "KEY = TEXT", split at the first " = ".
constexpr std::string_view kTextSeparator = " = ";

}  // namespace

// Builds the tree in a local and hands it over only when every line has parsed, so on false the
// caller's item is unchanged. Text that describes no item is a failure too.
bool ParseSection(const char* text, ItemDescription& item) {
  if (text == nullptr) return false;
  ItemDescription top;
  bool haveTop = false;
  std::vector<Open> open;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A tab and a space each count as one column, so mixing them changes the nesting.
    const std::size_t indent = line.find_first_not_of(" \t");
    if (indent == std::string::npos || line[indent] == '#') continue;
    ItemDescription described;
    const std::size_t bar = line.find('|', indent);
    // Only the first bar splits the line: "edit name | a|b" has the properties "a|b".
    if (bar != std::string::npos) {
      const std::size_t props = line.find_first_not_of(' ', bar + 1);
      if (props != std::string::npos) described.props = line.substr(props);
    }
    std::istringstream words(line.substr(indent, bar == std::string::npos ? std::string::npos : bar - indent));
    std::string type, id, alias, extra;
    words >> type >> id >> alias;
    // Names that are left out stay empty; a fourth word before the bar refuses the whole section.
    if (type.empty() || (words >> extra)) return false;
    described.type = std::move(type);
    described.id = Name(id);
    described.alias = Name(alias);

    while (!open.empty() && open.back().indent >= indent) open.pop_back();
    // What is left open are the ancestors of this line. With indents 0, 2, 4, 2 the fourth line
    // closes the third and second and becomes a child of the first.
    if (open.size() >= kMaxSectionDepth) return false;
    if (open.empty()) {
      // A second line with no ancestor would be a second top item, and a section has just one.
      if (haveTop) return false;
      top = std::move(described);
      haveTop = true;
      open.push_back({indent, &top});
    } else {
      ItemDescription& parent = *open.back().item;
      parent.children.push_back(std::move(described));
      // This pointer stays good while it is open: the parent's children can grow, and move, only
      // after this child has been popped.
      open.push_back({indent, &parent.children.back()});
    }
  }
  if (!haveTop) return false;
  item = std::move(top);
  return true;
}

bool ParseSectionsFile(const std::string& bytes, SectionsFile& file) {
  // ParseSection takes a zero-terminated text, so a zero byte would silently cut a section short.
  if (bytes.size() > kMaxSectionsFileSize || bytes.find('\0') != std::string::npos) return false;
  SectionsFile parsed;
  std::string name;
  std::string text;
  bool named = false;
  TextTables::mapped_type* table = nullptr;  // the text table being read, else a section
  // Finishes the section read so far. It has to run before name and text are reused, so each
  // header calls it, and the end of the file once more. Tables need no finishing, as their lines
  // are stored at once.
  const auto close = [&]() {
    if (!named || table != nullptr) return true;
    ItemDescription item;
    if (!ParseSection(text.c_str(), item)) return false;
    parsed.sections.emplace_back(std::move(name), std::move(item));
    return true;
  };
  std::istringstream lines(bytes);
  for (std::string line; std::getline(lines, line);) {
    // Lines ending in CR LF read the same as those ending in LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // The size check refuses "[]", which has no name.
      if (line.back() != ']' || line.size() < 3 || !close()) return false;
      name = line.substr(1, line.size() - 2);
      text.clear();
      named = true;
      table = nullptr;
      if (name.starts_with(kTextTablePrefix)) {
        const std::string tableName = name.substr(kTextTablePrefix.size());
        if (tableName.empty()) return false;
        // A repeated table name goes on filling the same table, while repeated sections are each
        // kept.
        table = &parsed.texts[tableName];
      }
      continue;
    }
    const std::size_t first = line.find_first_not_of(" \t");
    if (!named) {
      if (first == std::string::npos || line[first] == '#') continue;
      return false;
    }
    if (table != nullptr) {
      // A key may start with '#' (the localization keys do): a table has no comment lines.
      if (first == std::string::npos) continue;
      const std::size_t separator = line.find(kTextSeparator);
      // A separator at 0 means an empty key. "KEY = " is accepted with an empty text.
      if (separator == std::string::npos || separator == 0) return false;
      (*table)[line.substr(0, separator)] = line.substr(separator + kTextSeparator.size());
      continue;
    }
    // Kept with its indent, from which ParseSection reads the nesting.
    text += line;
    text += '\n';
  }
  if (!close()) return false;
  file = std::move(parsed);
  return true;
}

// False means only that there is no "record(". A bad id still gives true, with validId false and
// serId 0. For example, "record(0x1F,a=1,b)" gives id 31, a field a with value "1" and a field b
// without one.
bool ParseDescribedRecord(std::string_view props, DescribedRecord& record) {
  constexpr std::string_view kOpen = "record(";
  const std::size_t open = props.find(kOpen);
  if (open == std::string_view::npos) return false;
  const std::string_view inside = props.substr(open + kOpen.size());
  DescribedRecord parsed;
  // Without a closing parenthesis the rest of the properties is taken.
  parsed.text = std::string(inside.substr(0, inside.find(')')));
  std::vector<std::string_view> parts;
  const std::string_view text = parsed.text;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // The id: decimal digits, or "0x" and hexadecimal digits; no sign, blank or anything after.
  std::string_view id = parts.front();
  // A bare "0x" is too short to count as hexadecimal and fails as decimal at the "x".
  const bool hex = id.size() > 2 && id[0] == '0' && (id[1] == 'x' || id[1] == 'X');
  const std::string_view digits = hex ? id.substr(2) : id;
  std::uint64_t value = 0;
  bool valid = !digits.empty();
  for (const char c : digits) {
    const int digit = uvo::text::HexDigitValue(static_cast<unsigned char>(c));
    // Checking before the multiplication keeps value far below the 64-bit limit, however many
    // digits follow.
    if (digit < 0 || (!hex && digit > 9) || value > 0xFFFFFFFFu) {
      valid = false;
      break;
    }
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
  }
  // The loop tests value before adding a digit, so 4294967296 passes it and is caught here.
  parsed.validId = valid && value <= 0xFFFFFFFFu;
  parsed.serId = parsed.validId ? static_cast<tDWORD>(value) : 0;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::size_t equals = parts[i].find('=');
    DescribedRecord::Field field;
    field.name = std::string(parts[i].substr(0, equals));
    field.valued = equals != std::string_view::npos;
    // "a=" is a field with an empty value, unlike a plain "a"; a second "=" stays in the value.
    if (field.valued) field.value = std::string(parts[i].substr(equals + 1));
    parsed.fields.push_back(std::move(field));
  }
  // The parts are views into parsed.text, so the move has to wait until the last one is read.
  record = std::move(parsed);
  return true;
}

// An unset variable, a file that can't be opened and a file that fails to parse all give the same
// empty result.
SectionsFile SectionsFromEnvironment() {
  SectionsFile sections;
  const char* const path = std::getenv(kSectionsFileVariable);
  if (path == nullptr || *path == '\0') return sections;
  std::ifstream file(path, std::ios::binary);
  if (!file) return sections;
  // One byte past the limit is enough to refuse a larger file.
  std::string bytes(kMaxSectionsFileSize + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Cut to what was read; the zero bytes left over would make ParseSectionsFile refuse the file.
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  (void)ParseSectionsFile(bytes, sections);
  return sections;
}

}  // namespace ornwick

// The list file of the vector views: export and import of the plain and the CSV form.
#include <ui_common/list_csv.h>

#include <product/common/gui_records.h>
#include <product/common/ser_obj.h>
#include <product/common/scan_settings.h>
#include <product/common/serializable.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>
#include <ui_common/helpers.h>
#include <quindle/io.h>
#include <quindle/root.h>
#include <quindle/type_ids.h>

#include <component/uvo/types/basic_string.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace product::ui;

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkSize = 3;
constexpr tDWORD kTraceLevelError = 300;

bool IsSeparator(char16_t c) noexcept { return c == u',' || c == u';'; }

// Reads a number as atoi does (blanks, a sign, the digits up to the first other character; no
// digits read as 0), but answers false when it does not fit [low, high]: a port of 70000 kept to
// its low bits would open another port, so such a line is refused instead.
bool ReadFieldNumber(const std::string& text, long long low, long long high, long long& value) noexcept {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
  bool negative = false;
  // The index moves past the sign in the same step that reads it.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Past this no sign brings the number back into range; checked per digit, so it cannot overflow.
  const long long limit = high > -low ? high : -low;
  long long magnitude = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    magnitude = magnitude * 10 + (text[at] - '0');
    // For 0 to 65535, "70000" grows through 7, 70, 700 and 7000 and is refused at 70000. For the
    // signed 32-bit range the limit is 2147483648, the size of the lower bound, so the smallest
    // number still gets through.
    if (magnitude > limit) return false;
  }
  value = negative ? -magnitude : magnitude;
  // The limit ignored the sign, so the exact range is tested here: "-5" passes the loop for a
  // range of 0 to 255 and is refused now, as is 2147483648 without a minus for signed 32 bits.
  return value >= low && value <= high;
}

}  // namespace

// How a flag argument counts: non-empty text, or a non-zero number or object.
bool product::ui::IsFlagValue(const cNodeValue& value) {
  switch (value.GetKind()) {
    case cNodeValue::kText: {
      std::string text;
      return !value.ToString(text).empty();
    }
    case cNodeValue::kInteger:
    case cNodeValue::kObject:
    case cNodeValue::kNumeric5:
    case cNodeValue::kNumeric6:
      return value.ToInt64() != 0;
    default:
      return false;
  }
}

// ---- Text helpers ----

namespace product::ui::csv {

// Inner quotes are doubled first, then the whole is wrapped if it needs to be. a;b becomes "a;b",
// and say "x" becomes "say ""x""". An empty field becomes a pair of quotes, so the result is never
// empty, which AppendField depends on.
cWString QuoteField(const cWString& text) {
  cWString quoted(text);
  quoted.ReplaceAll("\"", quindle::kStringIgnoreCase, "\"\"", quindle::kCodePageNarrow);
  bool needsQuotes = quoted.IsEmpty();
  for (tDWORD i = 0; i < quoted.Length() && !needsQuotes; ++i) {
    const char16_t c = quoted.At(i);
    needsQuotes = c == u',' || c == u';' || c == u'\r' || c == u'\n' || c == u'"';
  }
  if (!needsQuotes) return quoted;
  cWString result(u"\"");
  result += quoted;
  result.Append("\"", quindle::kCodePageNarrow);
  return result;
}

void AppendField(cWString& line, const cWString& text) {
  // An empty line means that no field has been written yet. This holds even when the first field
  // is empty, since that one was written as two quotes: an empty field followed by b gives "";b.
  if (!line.IsEmpty()) line.Append(";", quindle::kCodePageNarrow);
  line += QuoteField(text);
}

// Cuts a line at commas and semicolons outside quoted sections. A section can open only at `scan`,
// which is the start of a field or the place just after another quote. A doubled quote thus reads
// as one section closing and the next opening: in "a""b" the first runs from 0 to 2 and the second
// from 3 to 5, and a separator in either would be kept.
tERROR SplitLine(const cWString& line, std::vector<cWString>& fields) {
  fields.clear();
  const tDWORD length = line.Length();
  tDWORD fieldStart = 0;
  tDWORD scan = 0;
  for (tDWORD i = 0; i < length; ++i) {
    const char16_t c = line.At(i);
    if (IsSeparator(c)) {
      fields.push_back(UnquoteField(line.Substring(fieldStart, i - fieldStart)));
      fieldStart = scan = i + 1;
    } else if (c == u'"') {
      if (i == scan) {
        tDWORD close = i + 1;
        while (close < length && line.At(close) != u'"') ++close;
        if (close >= length) {
          // A section that never closes makes the whole line invalid, and the fields collected so
          // far are dropped so that no caller uses a partial result.
          fields.clear();
          return quindle::kErrInvalidArgument;
        }
        i = close;
      }
      scan = i + 1;
    }
  }
  // The last field has no separator after it and is added here. An empty line therefore gives one
  // empty field, and "a;" gives two.
  fields.push_back(UnquoteField(line.Substring(fieldStart, length - fieldStart)));
  return quindle::kOk;
}

// Undoes QuoteField: one quote is taken off each end, and then each remaining pair becomes a
// single one. "say ""x""" first turns into say ""x"" and then into say "x".
cWString UnquoteField(const cWString& text) {
  std::u16string plain = text.ToStdString();
  if (!plain.empty() && plain.front() == u'"') plain.erase(0, 1);
  if (!plain.empty() && plain.back() == u'"') plain.pop_back();
  std::u16string single;
  single.reserve(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    single.push_back(plain[i]);
    if (plain[i] == u'"' && i + 1 < plain.size() && plain[i + 1] == u'"') ++i;
  }
  return cWString(single.c_str());
}

namespace {

// The lines cut at CR LF; quoted sections (opened as SplitLine opens them) keep theirs when
// `quoted`. False when a section is still open at the end.
bool Cut(std::string_view text, bool quoted, std::vector<std::string_view>& lines) {
  lines.clear();
  std::size_t lineStart = 0;
  std::size_t scan = 0;
  bool inSection = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // `scan` follows the same rule as in SplitLine. The two have to agree on where a section
    // opens, or a line could be cut inside a field that SplitLine would keep whole.
    if (quoted && c == '"') {
      if (inSection) {
        inSection = false;
        scan = i + 1;
      } else if (i == scan) {
        inSection = true;
      } else {
        scan = i + 1;
      }
    } else if (inSection) {
      continue;
    } else if (c == ',' || c == ';') {
      // A separator starts a new field, so a quote right after it may open a section.
      scan = i + 1;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Only CR LF ends a line; a lone CR or LF stays in the text. The line break itself belongs
      // to neither line.
      lines.push_back(text.substr(lineStart, i - lineStart));
      ++i;
      lineStart = scan = i + 1;
    }
  }
  // The rest is a line even when empty, so text ending in CR LF yields a final empty line, which
  // ImportRows skips.
  lines.push_back(text.substr(lineStart));
  return !inSection;
}

}  // namespace

// An unclosed quote would swallow every line after it. In that case the text is cut again at each
// CR LF without regard to quotes, so the lines after the faulty one survive, at the price of also
// cutting quoted fields that span lines. The views point into `text`, which must outlive them.
std::vector<std::string_view> CutLines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (!Cut(text, true, lines)) Cut(text, false, lines);
  return lines;
}

}  // namespace product::ui::csv

// ---- The plain node ----

bool CVectorView::cNodeImportExport::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  if (!execute) {
    result.Clear();
    return true;
  }
  const tERROR code = m_bExport ? ExportRows(context) : ImportRows(context);
  // Passing through a signed 32-bit number keeps a failure code negative in the 64-bit result.
  result.SetInt64(static_cast<std::int32_t>(code));
  return true;
}

// The plain form has one text per line and accepts only elements based on cEnabledStrItem.
// ExportRows calls this for each row, and ImportRows calls LineToElement for the way back.
tERROR CVectorView::cNodeImportExport::ElementToLine(void* element, cWString& line) {
  auto* item = static_cast<cSerializable*>(element);
  if (item == nullptr || !item->IsBasedOn(cEnabledStrItem::kSerId)) return quindle::kErrInvalidArgument;
  line = static_cast<cEnabledStrItem*>(item)->Text;
  return quindle::kOk;
}

tERROR CVectorView::cNodeImportExport::LineToElement(const cWString& line, void* element) {
  auto* item = static_cast<cSerializable*>(element);
  if (item == nullptr || !item->IsBasedOn(cEnabledStrItem::kSerId)) return quindle::kErrInvalidArgument;
  static_cast<cEnabledStrItem*>(item)->Text = line;
  return quindle::kOk;
}

// Hands the code to the script by executing the output node with an error record as its value.
// Without an output node, or when the record cannot be created, the report is dropped silently.
void product::ui::ReportErrorRecord(cNode* output, cNodeContext* context, tERROR code) {
  if (output == nullptr) return;
  cSerObj<cGuiErrorInfo> info;
  if (info.Create() < 0) return;
  info->ErrorCode = code;
  cNodeValue value;
  value.SetObject(info.Get());
  output->Exec(value, context, true);
}

void CVectorView::cNodeImportExport::ReportError(cNodeContext* context, tERROR code) {
  ReportErrorRecord(Argument(2), context, code);
}

// Argument 0 is the file name, argument 1 asks for the selected rows only, and argument 2 receives
// error records. A missing name or list returns an error code without such a record.
tERROR CVectorView::cNodeImportExport::ExportRows(cNodeContext* context) {
  cNodeValue nameValue;
  cWString name;
  EvalArg(Argument(0), context, nameValue).ToWString(name);
  if (name.IsEmpty() || m_pList == nullptr) return quindle::kErrInvalidArgument;

  std::vector<CListRow> rows;
  CListSelection* selection = m_pList->GetSelection();
  bool selectedOnly = false;
  // The flag is evaluated only when something is selected; with no selection the whole list is
  // exported, whatever the flag says.
  if (selection != nullptr && selection->GetCount() != 0) {
    cNodeValue flag;
    selectedOnly = IsFlagValue(EvalArg(Argument(1), context, flag));
  }
  if (selectedOnly) {
    CListRow row;
    while (selection->GetNext(&row) != 0xFFFFFFFFu) rows.push_back(row);
  } else if (CRowNode* node = m_pList->GetRootRowNode()) {
    // Virtual row numbers start at 1, so the count itself is the last valid number.
    for (tDWORD n = 1; n <= node->GetVirtualRowCount(); ++n) rows.push_back(CListRow{node, n});
  }

  // The rows are made in memory first: a row that fails leaves the file as it was.
  std::string bytes(kByteOrderMark, kByteOrderMarkSize);
  tERROR result = quindle::kOk;
  for (const CListRow& row : rows) {
    void* element = m_pList->GetRowData(&row);
    cWString line;
    result = element != nullptr ? ElementToLine(element, line) : quindle::kErrInvalidArgument;
    if (result < 0) break;
    // Rows without text are left out, in keeping with the import, which skips empty lines.
    if (line.IsEmpty()) continue;
    std::string utf8;
    result = line.ToUtf8String(utf8);
    if (result < 0) break;
    bytes += utf8;
    bytes += "\r\n";
  }
  if (result < 0) {
    ReportError(context, result);
    return result;
  }

  // Written through a temporary beside the file that replaces it once complete.
  result = WriteFileBytes(name, bytes);
  if (result < 0) ReportError(context, result);
  return result;
}

// Reads the file into the vector, replacing its rows unless the list already has some and argument
// 1 asks to append. Refused lines do not fail the import: the return value stays kOk, each refusal
// is traced when a GUI stub exists, and the first refusal's code is reported once at the end.
tERROR CVectorView::cNodeImportExport::ImportRows(cNodeContext* context) {
  bool append = false;
  if (m_pList != nullptr && m_pList->GetRootRowNode() != nullptr && m_pList->GetRootRowNode()->GetVirtualRowCount() != 0) {
    cNodeValue flag;
    append = IsFlagValue(EvalArg(Argument(1), context, flag));
  }
  cNodeValue nameValue;
  cWString name;
  EvalArg(Argument(0), context, nameValue).ToWString(name);
  if (name.IsEmpty()) return quindle::kErrInvalidArgument;

  std::string bytes;
  bool utf8 = false;
  const tERROR result = ReadFileBytes(name, bytes);
  if (result < 0) {
    ReportError(context, result);
    return result;
  }
  // The mark decides how the lines are decoded: as UTF-8 with it, in the narrow code page without
  // it. It is removed so that it does not become part of the first line.
  if (bytes.compare(0, kByteOrderMarkSize, kByteOrderMark) == 0) {
    utf8 = true;
    bytes.erase(0, kByteOrderMarkSize);
  }

  if (m_pVector == nullptr || m_pVector->vector == nullptr) return quindle::kErrInvalidArgument;
  // Cleared only after the file has been read and the vector found, so a file that cannot be read
  // leaves the existing rows in place.
  if (!append) m_pVector->Clear();
  CRootItem* root = m_pList != nullptr ? m_pList->GetRoot() : nullptr;
  tDWORD lineNumber = 0;
  tDWORD refused = 0;
  tERROR firstRefusal = quindle::kOk;
  for (std::string_view text : csv::CutLines(bytes)) {
    // Counted before any line is skipped, so the number in the trace includes empty lines. A
    // quoted field spanning several lines counts as one.
    ++lineNumber;
    if (text.empty()) continue;
    cWString line;
    if (line.Assign(std::string(text).c_str(), utf8 ? quindle::kCodePageUtf8 : quindle::kCodePageNarrow) < 0) continue;
    if (root != nullptr) root->PrepareImportedLine(line);
    // Tested again because the root item may have altered the line in the call above.
    if (line.IsEmpty()) continue;
    const tDWORD position = m_pVector->Count();
    void* slot = m_pVector->Insert(position);
    if (slot == nullptr) continue;
    if (m_pVector->IsPointerVector() && *static_cast<cSerializable**>(slot) == nullptr) {
      // A pointer vector's new slot gets an object of its own to fill.
      product::SerObjCell::Create(*static_cast<cSerializable**>(slot), m_pVector->typeId);
    }
    const tERROR converted = LineToElement(line, m_pVector->Element(position));
    if (converted >= 0) continue;
    // The slot was inserted before the conversion, which may have failed halfway; removing it
    // keeps a partly filled element out of the list.
    m_pVector->RemoveRange(position, 1);
    // Only the first refusal sets the code to report, while the counter goes on.
    if (refused++ == 0) firstRefusal = converted;
    if (plugin::HasGuiStub()) {
      RootTrace(plugin::GuiStubObject(), kTraceLevelError, "gui\tlist file line %u refused: 0x%08x", lineNumber,
                static_cast<unsigned>(converted));
    }
  }
  // The list is refreshed once after all lines rather than at each insertion.
  if (m_pList != nullptr) {
    m_pList->ReloadRows();
    m_pList->ContentChanged();
  }
  if (refused != 0) ReportError(context, firstRefusal);
  return quindle::kOk;
}

// ---- The CSV node ----

tERROR CVectorView::cNodeImportExportCSV::ElementToLine(void* element, cWString& line) {
  const std::vector<CListColumn>* columns = m_pList != nullptr ? m_pList->GetColumns() : nullptr;
  if (columns == nullptr) return quindle::kErrInvalidArgument;
  line.Clear();
  for (const CListColumn& column : *columns) {
    // Columns and their bindings set the order of the fields. LineToElement goes through them in
    // the same order, so a file fits only a list with the same column layout.
    for (const CListFieldBinding& binding : column.bindings) {
      cWString text;
      if (FieldToText(&binding, element, text) < 0) return quindle::kErrInvalidArgument;
      AppendField(line, text);
    }
  }
  return quindle::kOk;
}

// Fills the element field by field and stops at the first one that fails, with the earlier ones
// already written. ImportRows discards such an element.
tERROR CVectorView::cNodeImportExportCSV::LineToElement(const cWString& line, void* element) {
  std::vector<cWString> fields;
  const tERROR split = SplitLine(line, fields);
  if (split < 0) return split;
  if (fields.empty()) return quindle::kErrInvalidArgument;
  const std::vector<CListColumn>* columns = m_pList != nullptr ? m_pList->GetColumns() : nullptr;
  if (columns == nullptr) return quindle::kErrInvalidArgument;
  std::size_t next = 0;
  for (const CListColumn& column : *columns) {
    for (const CListFieldBinding& binding : column.bindings) {
      // With three bindings, a;b is refused at the third, while a;b;c;d fills all three and the
      // extra field is ignored.
      if (next >= fields.size()) return quindle::kErrInvalidArgument;
      if (TextToField(&binding, element, fields[next++]) < 0) return quindle::kErrInvalidArgument;
    }
  }
  return quindle::kOk;
}

void CVectorView::cNodeImportExportCSV::AppendField(cWString& line, const cWString& text) {
  if (!line.IsEmpty()) line.Append(";", quindle::kCodePageNarrow);
  line += QuoteField(text);
}

cWString CVectorView::cNodeImportExportCSV::QuoteField(const cWString& text) { return csv::QuoteField(text); }

tERROR CVectorView::cNodeImportExportCSV::SplitLine(const cWString& line, std::vector<cWString>& fields) {
  return csv::SplitLine(line, fields);
}

cWString CVectorView::cNodeImportExportCSV::UnquoteField(const cWString& text) { return csv::UnquoteField(text); }

// Finds a field through the class descriptor and returns its address inside the element, or null
// when the name is unknown. The address carries no type, so callers rely on the binding's type id
// to read or write it.
void* CVectorView::cNodeImportExportCSV::FindFieldByName(void* element, const char* name) {
  auto* object = static_cast<cSerializable*>(element);
  if (object == nullptr || name == nullptr) return nullptr;
  const cSerDescriptor* descriptor = GetDescriptor(object->GetSerId());
  if (descriptor == nullptr || descriptor->fields == nullptr) return nullptr;
  const cWString wanted(name);
  for (const cSerDescField* field = descriptor->fields; field->flags != quindle::kFieldsEnd; ++field) {
    // Entries that stand for a base part or have no name cannot match and are passed over.
    if ((field->flags & quindle::kFieldBasePart) != 0 || field->name == nullptr) continue;
    if (wanted.Compare(field->name, 0) == 0) return static_cast<unsigned char*>(element) + field->offset;
  }
  return nullptr;
}

tERROR CVectorView::cNodeImportExportCSV::FieldToText(const CListFieldBinding* binding, void* element,
                                                      cWString& text) {
  void* field = binding != nullptr ? FindFieldByName(element, binding->field.c_str()) : nullptr;
  if (field == nullptr) return quindle::kErrInvalidArgument;
  char buffer[64] = {};
  // The type id selects how the raw bytes are read, so it has to match the field's real type. Ids
  // without a case here are refused, which makes ElementToLine fail and ends the export.
  switch (binding->typeId) {
    case 2:
      // Written as a number, not as a character: a byte of 65 gives "65".
      std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(*static_cast<std::uint8_t*>(field)));
      break;
    case 3:
      std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(*static_cast<std::uint16_t*>(field)));
      break;
    case 4:
    case 6:
    case 13:
      std::snprintf(buffer, sizeof buffer, "%d", *static_cast<std::int32_t*>(field));
      break;
    case 7:
      std::snprintf(buffer, sizeof buffer, "%c", static_cast<int>(*static_cast<signed char*>(field)));
      break;
    case 8: {
      // The single character needs a terminating zero to be assigned as text.
      const char16_t wide[2] = {*static_cast<char16_t*>(field), 0};
      text = wide;
      return quindle::kOk;
    }
    case 14:
      std::snprintf(buffer, sizeof buffer, "%u", *static_cast<std::uint32_t*>(field));
      break;
    case 17:
      std::snprintf(buffer, sizeof buffer, "%hd", *static_cast<std::int16_t*>(field));
      break;
    case 32:
      // Six decimals are kept, so 0.1234567 is written as 0.123457 and does not come back exactly
      // on import.
      std::snprintf(buffer, sizeof buffer, "%f", *static_cast<double*>(field));
      break;
    case 56:
      text = *static_cast<cWString*>(field);
      return quindle::kOk;
    case 64: {
      const auto& wide = *static_cast<uvo::types::u16string_t*>(field);
      text = cWString(std::u16string(wide.data(), wide.size()).c_str());
      return quindle::kOk;
    }
    default:
      return quindle::kErrInvalidArgument;
  }
  return text.Assign(buffer, quindle::kCodePageNarrow);
}

// The counterpart of FieldToText. Integers outside the field's range are refused before anything
// is written, so the field keeps its old value in that case.
tERROR CVectorView::cNodeImportExportCSV::TextToField(const CListFieldBinding* binding, void* element,
                                                      const cWString& text) {
  void* field = binding != nullptr ? FindFieldByName(element, binding->field.c_str()) : nullptr;
  if (field == nullptr) return quindle::kErrInvalidArgument;
  std::string narrow;
  const auto kind = binding->typeId;
  // The three wide types take their value from `text` directly and need no narrow copy.
  if (kind != 56 && kind != 64 && kind != 8) {
    // Numbers and single characters: ASCII reads the same in UTF-8 and the narrow code page.
    if (text.ToUtf8String(narrow) < 0) narrow.clear();
  }
  long long number = 0;
  switch (kind) {
    case 2:
      if (!ReadFieldNumber(narrow, 0, UINT8_MAX, number)) return quindle::kErrInvalidArgument;
      *static_cast<std::uint8_t*>(field) = static_cast<std::uint8_t>(number);
      return quindle::kOk;
    case 3:
      if (!ReadFieldNumber(narrow, 0, UINT16_MAX, number)) return quindle::kErrInvalidArgument;
      *static_cast<std::uint16_t*>(field) = static_cast<std::uint16_t>(number);
      return quindle::kOk;
    case 17:
      // Checked as a signed number, then stored through an unsigned type of the same width: -1 is
      // kept as 0xFFFF, which FieldToText reads back as -1.
      if (!ReadFieldNumber(narrow, INT16_MIN, INT16_MAX, number)) return quindle::kErrInvalidArgument;
      *static_cast<std::uint16_t*>(field) = static_cast<std::uint16_t>(number);
      return quindle::kOk;
    case 4:
    case 13:
      if (!ReadFieldNumber(narrow, INT32_MIN, INT32_MAX, number)) return quindle::kErrInvalidArgument;
      *static_cast<std::int32_t*>(field) = static_cast<std::int32_t>(number);
      return quindle::kOk;
    case 14:
      // The full unsigned range is allowed, so 4294967295 is accepted here although it would be
      // refused for the signed types above.
      if (!ReadFieldNumber(narrow, 0, UINT32_MAX, number)) return quindle::kErrInvalidArgument;
      *static_cast<std::uint32_t*>(field) = static_cast<std::uint32_t>(number);
      return quindle::kOk;
    // Any non-zero number is stored as 1, so "7" gives 1, and text without leading digits gives 0
    // instead of an error.
    case 6:
      *static_cast<std::int32_t*>(field) = std::atoi(narrow.c_str()) != 0 ? 1 : 0;
      return quindle::kOk;
    case 7:
      // Only the first character is used; an empty field has none to offer and is refused.
      if (narrow.empty()) return quindle::kErrInvalidArgument;
      *static_cast<char*>(field) = narrow.front();
      return quindle::kOk;
    case 8:
      if (text.IsEmpty()) return quindle::kErrInvalidArgument;
      *static_cast<char16_t*>(field) = text.At(0);
      return quindle::kOk;
    case 32:
      *static_cast<double*>(field) = std::atof(narrow.c_str());
      return quindle::kOk;
    case 56:
      *static_cast<cWString*>(field) = text;
      return quindle::kOk;
    case 64: {
      // Goes through a standard string because the field is of another string type, which is
      // filled from a pointer and a length.
      const std::u16string wide = text.ToStdString();
      static_cast<uvo::types::u16string_t*>(field)->assign(wide.data(), wide.size());
      return quindle::kOk;
    }
    default:
      return quindle::kErrInvalidArgument;
  }
}

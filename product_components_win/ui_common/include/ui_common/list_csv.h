// The list file of the vector views: one row per line, CR LF between lines, UTF-8 behind a
// byte-order mark (a file without the mark is in the narrow code page). The plain form holds one
// text per line; the CSV form every bound column's fields, separated by ";", quoted where needed.
#pragma once

#include <ui_common/list_view.h>

#include <product/common/wstring.h>
#include <quindle/types.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace product::ui::csv {

// The field with every quote doubled, put between quotes when it is empty or holds a comma, a
// semicolon, CR, LF or a quote.
cWString QuoteField(const cWString& text);
// The quoted field appended to the line, behind ";" unless the line is empty.
void AppendField(cWString& line, const cWString& text);
// The fields of a line, separated by "," or ";" outside quoted sections; a section opens only
// where a field or the previous section ends. 0x80000046 for a section that does not close.
tERROR SplitLine(const cWString& line, std::vector<cWString>& fields);
// One leading and one trailing quote off, then every pair of quotes becomes one.
cWString UnquoteField(const cWString& text);
// The lines of a file's text, cut at each CR LF outside a quoted section; when a section is still
// open at the end, at every CR LF. The text after the last CR LF is the last line.
std::vector<std::string_view> CutLines(std::string_view text);

}  // namespace product::ui::csv

namespace product::ui {

// How a flag argument counts: true for a non-empty text or a non-zero number or object.
bool IsFlagValue(const cNodeValue& value);
// Hands the error output node (null: none) an error record of the code, executing it.
void ReportErrorRecord(cNode* output, cNodeContext* context, tERROR code);

}  // namespace product::ui

// "export" / "import": one text item per line.
class CVectorView::cNodeImportExport : public cNodeArgs<3> {
 public:
  cNodeImportExport(cNode** args, bool exporting, CListItem* list, cVectorHnd* vector) noexcept
      : cNodeArgs<3>(args), m_bExport(exporting), m_pList(list), m_pVector(vector) {}

  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

  virtual tERROR ElementToLine(void* element, cWString& line);
  virtual tERROR LineToElement(const cWString& line, void* element);

  tERROR ExportRows(cNodeContext* context);
  tERROR ImportRows(cNodeContext* context);

 protected:
  // Runs the third argument with an error record of the code.
  void ReportError(cNodeContext* context, tERROR code);

  bool m_bExport;
  CListItem* m_pList;
  cVectorHnd* m_pVector;
};

// "exportcsv" / "importcsv": the bound columns of every row as one line of fields.
class CVectorView::cNodeImportExportCSV : public CVectorView::cNodeImportExport {
 public:
  using cNodeImportExport::cNodeImportExport;

  tERROR ElementToLine(void* element, cWString& line) override;
  tERROR LineToElement(const cWString& line, void* element) override;
  virtual tERROR FieldToText(const CListFieldBinding* binding, void* element, cWString& text);
  virtual void AppendField(cWString& line, const cWString& text);
  virtual cWString QuoteField(const cWString& text);
  virtual tERROR SplitLine(const cWString& line, std::vector<cWString>& fields);
  virtual cWString UnquoteField(const cWString& text);
  virtual tERROR TextToField(const CListFieldBinding* binding, void* element, const cWString& text);

  // The field's address in the element (its own fields only, not an embedded base part's).
  static void* FindFieldByName(void* element, const char* name);
};

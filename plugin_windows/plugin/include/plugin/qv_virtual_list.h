// Server-side list queries: a query of one of the console's server views, read page by page and
// handed record by record to the owner's callbacks.
#pragma once

#include <tgbgui/dialog_sink.h>
#include <tgbgui/node.h>

#include <product/common/app_control_records.h>
#include <product/common/wstring.h>

#include <mostrel/qnpar.h>

#include <quindle/types.h>

#include <string>
#include <vector>

namespace plugin::qv {

// The value of a record's field when it has that type, else null; the record keeps it.
const QNPAR::Value* ValueOfRecord(const QNPAR::Params* record, const char16_t* name, QNPAR::Value::Types type);
// A text field of a record; empty when absent or of another type.
cWString TextOfRecord(const QNPAR::Params* record, const char16_t* name);

}  // namespace plugin::qv

class CQvVirtualListHelper {
 public:
  // Records are asked for in pages of at most this many.
  static constexpr std::int32_t kPageSize = 500;

  CQvVirtualListHelper() = default;
  CQvVirtualListHelper(const CQvVirtualListHelper&) = delete;
  CQvVirtualListHelper& operator=(const CQvVirtualListHelper&) = delete;

  virtual void OnQueryBegin() = 0;
  // Once per record: one entry per field asked for; borrowed for the call.
  virtual void OnQueryRecord(QNPAR::Params* record) = 0;
  // After every query that began, also after a failure.
  virtual void OnQueryEnd() = 0;
  virtual tERROR ApplyList() = 0;
  virtual void CheckAll(bool checked) = 0;

  // Runs the query of m_strViewName with m_strFilterText and m_vecFields through the GUI stub's
  // server views: 0 when every page was read; 0x80000046 without server views (no callback
  // runs); 0x800000c2 when the console gives no result, or a page brings no record before the
  // count is reached (the records received stay); 0x80000040 when the library raised an error
  // (reported and traced; any other exception counts as its error 1183 of "QNSTD").
  tERROR GetQvQuery();

  cQvFilter m_Filter;
  std::vector<std::u16string> m_vecFields;
  std::u16string m_strViewName;
  std::u16string m_strFilterText;

 protected:
  ~CQvVirtualListHelper() = default;
};

// A query whose owner only takes the records: the other callbacks do nothing.
class CQvRecordsReader : public CQvVirtualListHelper {
 public:
  void OnQueryBegin() override {}
  void OnQueryEnd() override {}
  tERROR ApplyList() override { return 0; }
  void CheckAll(bool) override {}

 protected:
  ~CQvRecordsReader() = default;
};

// The base of the scripted browse dialogs: binds the filter ("Filter") and the flag that enables
// running the query ("CanRun", 0 while a query runs) and offers the dialog "apply_qv_list",
// "check_all_items", "uncheck_all_items" and "apply_filter".
class CQvVirtualListDlgSink : public CDialogSink, public CQvVirtualListHelper {
 public:
  CQvVirtualListDlgSink() = default;

  // Concrete dialogs answer their own names first and pass the rest here.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  // A changed control goes to OnControlChanged; answers false as the base does.
  bool OnChangedData(CItemBase* item) override;

  // Only "combo", "edit" and "check" controls count (else 0); "Period" recomputes the filter's
  // range first. "CanRun" := 1 and the dialog's controls are refreshed: the refresh's result.
  tERROR OnControlChanged(CItemBase* control);

  void OnQueryBegin() override;
  void OnQueryEnd() override;

  tDWORD m_nCanRun = 1;

 protected:
  // Asks the dialog to load its controls from the bound data; 0 without a dialog.
  tERROR RefreshDialog();
};

// The node of the four browse commands: 0 ApplyList, 1 CheckAll(true), 2 CheckAll(false),
// 3 GetQvQuery (a missing server connection shows "ErrBadServerProxy"). The result value is not
// touched.
class cNodeDoCommand final : public cNode {
 public:
  cNodeDoCommand(CQvVirtualListDlgSink* sink, tDWORD command) noexcept : m_pSink(sink), m_nCommand(command) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  CQvVirtualListDlgSink* m_pSink;
  tDWORD m_nCommand;
};

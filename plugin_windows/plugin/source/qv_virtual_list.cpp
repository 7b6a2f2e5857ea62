/*
 * Runs a paged query on a server view, passes each record to a handler and turns thrown errors
 * into a result code. Begin and end hooks surround the query; the dialog sink uses them to hold
 * its run flag at 0 while records arrive. Its commands come from CreateOperator as nodes that
 * carry a number, and executing such a node starts the query or acts on the list. The record
 * helpers give typed access to one field and are shared with the code that handles the records.
 */
#include <plugin/qv_virtual_list.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>
#include <plugin/error_text.h>
#include <plugin/gui_stub.h>

#include <component/uvo/rtl/ref.h>
#include <component/uvo/tracer/tracer.h>

#include <mostrel/qnerr.h>
#include <mostrel/qnsrvview.h>
#include <quindle/type_ids.h>

#include <ui_common/hips_lists.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

using uvo::Ref;

constexpr tDWORD kErrorIcon = 16;

// The field names as the library's array, freed with it.
class FieldArray {
 public:
  // The array and its strings come from the library's allocator, so the destructor returns them
  // through the library as well. Copying is forbidden because two objects would free the same
  // array.
  explicit FieldArray(const std::vector<std::u16string>& names) {
    QNSTD_AllocArrayWSTR(names.size(), array_);
    for (std::size_t i = 0; i < names.size(); ++i) array_.items[i] = QNSTD_AllocWSTR(names[i].c_str());
  }
  ~FieldArray() { QNSTD_FreeArrayWSTR(array_); }
  FieldArray(const FieldArray&) = delete;
  FieldArray& operator=(const FieldArray&) = delete;
  const QNSTD::WstrArray& get() const noexcept { return array_; }

 private:
  QNSTD::WstrArray array_;
};

[[noreturn]] void RaiseBadType(const char16_t* name) {
  QNERR_throwError("QNSTD", QNSTD::STDE_BADTYPE, __FILE__, __LINE__, name);
}

}  // namespace

tERROR CQvVirtualListHelper::GetQvQuery() {
  QNSRVVIEW::SrvViewProxy* const views = g_GuiStub != nullptr ? g_GuiStub->ServerViews() : nullptr;
  // This return comes before OnQueryBegin, so neither hook runs. The "apply_filter" command
  // recognises this very code and shows its message box for it.
  if (views == nullptr) return quindle::kErrInvalidArgument;

  OnQueryBegin();
  tERROR result = 0;
  Ref<QNSRVVIEW::ResultAccessor> accessor;
  try {
    try {
      // The field array has to live through the GetSrvView call, which reads it, and is freed on
      // an exception too.
      const FieldArray fields(m_vecFields);
      views->GetSrvView(m_strViewName.c_str(), m_strFilterText.c_str(), fields.get(), 0, 3600, accessor.put());
      if (!accessor) {
        result = quindle::kErrNotInitialized;
      } else {
        const std::int32_t count = accessor->GetRecordsCount();
        std::int32_t start = 0;
        // The window is taken from start up to end. With a page size of 100, 250 records and full
        // pages, the ranges asked for are 0 to 100, 100 to 200 and 200 to 250.
        std::int32_t end = std::min(kPageSize, count);
        while (start < count) {
          Ref<QNPAR::Params> page;
          accessor->GetRecordsRange(start, end, page.put());
          if (!page) QNERR_throwError("QNSTD", QNSTD::STDE_BADPARAM, __FILE__, __LINE__);
          Ref<QNPAR::Value> value;
          QNPAR::GetValue(page.get(), QNSRVVIEW::kIteratorArray, value.put());
          if (value->GetType() != QNPAR::Value::ARRAY_T) RaiseBadType(QNSRVVIEW::kIteratorArray);
          const auto* array = static_cast<QNPAR::ArrayValue*>(value.get());
          // Asking again for the same range would never end.
          if (array->GetSize() == 0) {
            result = quindle::kErrNotInitialized;
            break;
          }
          for (std::size_t i = 0; i < array->GetSize(); ++i) {
            Ref<QNPAR::Value> element;
            array->GetAt(i, element.put());
            if (!element || element->GetType() != QNPAR::Value::PARAMS_T) RaiseBadType(QNSRVVIEW::kIteratorArray);
            OnQueryRecord(static_cast<QNPAR::ParamsValue*>(element.get())->GetValue());
            // Both bounds move by the records really received, not by the page size. If a page
            // comes back short, the next range starts right after the last record handled, so
            // nothing is skipped.
            ++start;
            ++end;
          }
          end = std::min(end, count);
        }
      }
    } catch (QNERR::Error*) {
      throw;
    } catch (...) {
      // Any other exception becomes a library error here, so the outer handler has a single type
      // to deal with. Because that handler absorbs it, OnQueryEnd still runs and the dialog's run
      // flag is raised again.
      QNERR::Error* error = nullptr;
      QNERR_CreateError(&error, "QNSTD", QNSTD::STDE_UNEXPECTED, __FILE__, __LINE__, nullptr);
      throw error;
    }
  } catch (QNERR::Error* error) {
    Ref<QNERR::Error> held(error);  // a reference of our own for the trace
    plugin::ReportLibraryError(error, u"CQvVirtualListHelper", __FILE__, __LINE__);
    const char16_t* const message = held->GetMsg();
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "ADM\tCQvVirtualListHelper::GetQvQuery. Exeption = %S",
              message != nullptr ? message : u"");
    // Records handed over before the error have already been processed, so a caller that gets this
    // code may hold a partial result.
    result = quindle::kErrNotAvailable;
  }
  OnQueryEnd();
  accessor.reset();
  return result;
}

namespace plugin::qv {

// Callers cast the result straight to the type they asked for, so a value of another type must
// come back as null, just like a missing record or field. The pointer is borrowed and lasts only
// as long as the record holds the value.
const QNPAR::Value* ValueOfRecord(const QNPAR::Params* record, const char16_t* name, QNPAR::Value::Types type) {
  uvo::iface_ptr_t<QNPAR::Value> held;
  if (record == nullptr || !record->GetValueNoThrow(name, held.put()) || held == nullptr) return nullptr;
  // The record keeps the value for the caller.
  return held->GetType() == type ? held.get() : nullptr;
}

cWString TextOfRecord(const QNPAR::Params* record, const char16_t* name) {
  const auto* const value = static_cast<const QNPAR::StringValue*>(ValueOfRecord(record, name, QNPAR::Value::STRING_T));
  return value != nullptr ? cWString(value->GetValue()) : cWString();
}

}  // namespace plugin::qv

// ---- CQvVirtualListDlgSink ----

void* CQvVirtualListDlgSink::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "Filter") == 0) return BindSinkField(m_pItem, &m_Filter, cQvFilter::kSerId);
  if (std::strcmp(name, "CanRun") == 0) return BindSinkField(m_pItem, &m_nCanRun, quindle::kTypeBool32);
  return nullptr;
}

cNode* CQvVirtualListDlgSink::CreateOperator(const char* name, cNode** /*args*/, void* /*allocator*/) {
  if (name == nullptr) return nullptr;
  // The position in this table is the number that cNodeDoCommand::Exec switches on:
  // "check_all_items" is 1 and "apply_filter" is 3. A new or moved name needs the same change
  // there.
  static constexpr const char* kCommands[] = {"apply_qv_list", "check_all_items", "uncheck_all_items", "apply_filter"};
  for (tDWORD command = 0; command < std::size(kCommands); ++command) {
    if (std::strcmp(name, kCommands[command]) == 0) return new cNodeDoCommand(this, command);
  }
  return nullptr;
}

bool CQvVirtualListDlgSink::OnChangedData(CItemBase* item) {
  static_cast<void>(OnControlChanged(item));
  return false;
}

tERROR CQvVirtualListDlgSink::OnControlChanged(CItemBase* control) {
  if (control == nullptr) return 0;
  const std::string_view kind = control->m_strItemType;
  if (kind != "combo" && kind != "edit" && kind != "check") return 0;
  // The range is worked out again before the refresh below, so the dialog shows the new times at
  // once. Changes in other controls leave it alone.
  if (control->m_strItemId == "Period") QvFilter::ComputeTimeRange(m_Filter);
  m_nCanRun = 1;
  return RefreshDialog();
}

void CQvVirtualListDlgSink::OnQueryBegin() {
  // The flag is bound to the dialog as "CanRun", and the refresh is what carries the new value to
  // the controls.
  m_nCanRun = 0;
  RefreshDialog();
}

void CQvVirtualListDlgSink::OnQueryEnd() {
  m_nCanRun = 1;
  RefreshDialog();
}

tERROR CQvVirtualListDlgSink::RefreshDialog() {
  CDialogItem* const dialog = TypedItem();
  return dialog != nullptr ? dialog->UpdateData(0, 0) : 0;
}

// ---- cNodeDoCommand ----

bool cNodeDoCommand::Exec(cNodeValue& /*result*/, cNodeContext* /*context*/, bool execute) {
  // A call without execute must have no effect, so it answers true before any command runs.
  if (!execute || m_pSink == nullptr) return true;
  switch (m_nCommand) {
    case 0:
      m_pSink->ApplyList();
      break;
    case 1:
      m_pSink->CheckAll(true);
      break;
    case 2:
      m_pSink->CheckAll(false);
      break;
    case 3:
      // Only the missing server connection needs a message here, since library errors were already
      // reported inside GetQvQuery.
      if (m_pSink->GetQvQuery() == quindle::kErrInvalidArgument) {
        if (CRootItem* const root = plugin::GuiStubGuiRoot())
          root->ShowMessageBox(m_pSink->Item(), "ErrBadServerProxy", 0, kErrorIcon, nullptr, 0, 0);
      }
      break;
    default:
      break;
  }
  return true;
}

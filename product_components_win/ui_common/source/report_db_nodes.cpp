/*
 * Script nodes that clear a numbered report database, or query its size and its first time. Each
 * takes the database number from argument 0 and works only when execute is true. Clearing also
 * passes on the calling user, notifies the task manager for one particular database and makes the
 * GUI root reload its report data. Failed checks are thrown and handed to
 * ManageCurrentGuiException, and Exec's return value does not show them.
 */
#include <ui_common/report_db_nodes.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/loader_tracer.h>
#include <gui_runtime/root_trace.h>
#include <gui_runtime/task_manager_object.h>
#include <platform_infrastructure/security_context.h>

#include <product/common/principal_records.h>
#include <product/common/root_client.h>

#include <ornwick/controller_event.h>
#include <ornwick/items.h>
#include <quindle/product_services.h>
#include <quindle/report_db.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/scope_guard.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/trace/trace_stream.h>

#include <cstring>
#include <string>

namespace product::ui {

namespace {

constexpr char kSourceFile[] = "product_components_win\\ui_common\\report_db_nodes";
// FILETIME counts 100-nanosecond units from the start of 1601; this is the count reached at the
// start of 1970, and ten million such units make one second.
constexpr std::int64_t kFileTimeOf1970 = 116444736000000000;
constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000;
// The largest signed 32-bit value, given in place of a negative time. Read as Unix time it lies in
// January 2038.
constexpr std::int64_t kBeforeUnixTime = 0x7FFFFFFF;
constexpr std::uint32_t kNoteLevel = 500;

// The service name and the interface type have to match, since reinterpret_cast checks nothing.
// Callers test the result for null before they go on.
IQuindleReportDb* ReportDb() {
  return reinterpret_cast<IQuindleReportDb*>(plugin::GuiStubLazyService("ReportDB"));
}

IQuindleProductServices* ProductServices() {
  return reinterpret_cast<IQuindleProductServices*>(plugin::GuiStubLazyService("ProductServices"));
}

// Narrows the script's 64-bit number to tDWORD. The argument must not be null; the Exec methods
// check that before they call.
tDWORD DatabaseNumber(cNode* argument, cNodeContext* context) {
  cNodeValue value;
  return static_cast<tDWORD>(cNode::EvalArg(argument, context, value).ToInt64());
}

// The calling user, or an empty record (traced) when the token cannot say.
void FillInitiator(cSecurityPrincipalInfo& initiator) {
  // A failure is traced and not thrown, so the clearing goes ahead even when the user cannot be
  // determined.
  const uvo::result_t found = security::GetCurrentPrincipalInfo(initiator);
  if (UVO_SUCCEEDED(found)) return;
  std::string text = "security::GetCurrentPrincipalInfo(initiator) call failed, result = 0x";
  uvo::text::AppendHex32(text, static_cast<std::uint32_t>(found), uvo::text::HexCase::Lower);
  text += " (";
  text += uvo::GetResultCodeText(found);
  text += ")";
  UVO_TRACE(GetTracer(), kNoteLevel, text.c_str());
}

// The GUI root reloads what it shows of the report databases.
void RefreshReportData(CRootItem& root) {
  IQuindleRoot* const quindle = g_QuindleRoot;
  UVO_CHECK_AT(quindle != nullptr, kSourceFile, __LINE__);
  cSerializable* params = nullptr;
  UVO_CHECK_RESULT_AT(quindle->CreateSerializable(ornwick::kGuiParamsId, &params), kSourceFile, __LINE__);
  // Destroys the parameters on every exit, including a throw from the calls below, through the
  // same root that created them.
  const uvo::ScopeGuard release(params, [quindle](cSerializable* made) { quindle->DestroySerializable(made); });
  // The parameters' second number names what changed.
  const std::uintptr_t what = cNodeClearRepDb::kReportData;
  // Copied as raw bytes to the place of numbers[1] within the event fields, because params is
  // typed here only as cSerializable. The variable has to keep the width of that element, or the
  // copy would spill over or leave part of it unset.
  std::memcpy(reinterpret_cast<unsigned char*>(params) + ornwick::kControllerEventFieldsOffset +
                  offsetof(ornwick::ControllerEventFields, numbers[1]),
              &what, sizeof what);
  root.InvalidateData(cNodeClearRepDb::kReportData);
  root.SendEvent(cNodeClearRepDb::kReportDataChanged, params, 0, nullptr, 0);
  root.RefreshData(1, 0);
}

}  // namespace

// Converts a FILETIME count to Unix seconds: 116444736010000000 gives 1, while 0 gives
// -11644473600 and so kBeforeUnixTime. The division truncates toward zero, so a time less than one
// second before 1970 gives 0 and not the marker.
std::int64_t ReportTimeToUnixSeconds(std::int64_t fileTime) noexcept {
  const std::int64_t seconds = (fileTime - kFileTimeOf1970) / kFileTimeUnitsPerSecond;
  return seconds < 0 ? kBeforeUnixTime : seconds;
}

// ---- "clearRepDb" ----

bool cNodeClearRepDb::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeClearRepDb::Exec");
  result.Clear();
  if (!execute) return true;
  try {
    UVO_CHECK_AT(args_[0] != nullptr, kSourceFile, __LINE__);
    // The report database is not used further in this method, but its absence stops the node
    // before anything is cleared.
    UVO_CHECK_AT(ReportDb() != nullptr, kSourceFile, __LINE__);
    IQuindleProductServices* const services = ProductServices();
    UVO_CHECK_AT(services != nullptr, kSourceFile, __LINE__);
    const tDWORD database = DatabaseNumber(args_[0], context);

    cSecurityPrincipalInfo initiator;
    FillInitiator(initiator);
    services->ClearReportDb(database, &initiator);
    // Sent after the clearing, so that receivers do not act on the old reports. Other databases
    // raise no message, and a missing task manager is passed over silently.
    if (database == kNotifiedDatabase && g_TaskManager != nullptr) {
      QlSystemOf(g_TaskManager)->SendMessage(kMsgClassReports, kMsgReportsCleared, nullptr, nullptr, nullptr);
    }
    // By now the database is cleared, so a missing root costs only the refresh.
    CRootItem* const root = plugin::GuiStubGuiRoot();
    UVO_CHECK_AT(root != nullptr, kSourceFile, __LINE__);
    RefreshReportData(*root);
  } catch (...) {
    ManageCurrentGuiException("ui\t");
  }
  return true;
}

// ---- "getRepDbSize" ----

bool cNodeGetRepDbSize::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeGetRepDbSize::Exec");
  result.Clear();
  if (!execute) return true;
  try {
    UVO_CHECK_AT(args_[0] != nullptr, kSourceFile, __LINE__);
    IQuindleReportDb* const db = ReportDb();
    UVO_CHECK_AT(db != nullptr, kSourceFile, __LINE__);
    const tDWORD database = DatabaseNumber(args_[0], context);
    std::uint64_t size = 0;
    // Asks for the size alone by passing null for the time. A negative code leaves the result
    // cleared; it is not turned into a size of 0.
    if (db->GetDatabaseInfo(database, 0, &size, nullptr) >= 0) result.SetInt64(static_cast<std::int64_t>(size));
  } catch (...) {
    ManageCurrentGuiException("ui\t");
  }
  return true;
}

// ---- "getRepDbFirstTimestamp" ----

bool cNodeGetRepDbFirstTimestamp::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  TraceOperatorName("product::ui::cNodeGetRepDbFirstTimestamp::Exec");
  // Unlike the other two nodes, this one clears the result only when the query fails; with execute
  // false, or after a failed check, the result stays as the caller passed it.
  if (!execute) return true;
  try {
    IQuindleReportDb* const db = ReportDb();
    UVO_CHECK_AT(db != nullptr, kSourceFile, __LINE__);
    UVO_CHECK_AT(args_[0] != nullptr, kSourceFile, __LINE__);
    const tDWORD database = DatabaseNumber(args_[0], context);
    std::uint64_t firstTime = 0;
    if (db->GetDatabaseInfo(database, 0, nullptr, &firstTime) < 0) {
      result.Clear();
    } else {
      const std::int64_t seconds = ReportTimeToUnixSeconds(static_cast<std::int64_t>(firstTime));
      // The seconds are not negative here, because ReportTimeToUnixSeconds replaces such values,
      // so a time up to 0xFFFFFFFF, in the year 2106, passes unchanged.
      result.SetUInt32(static_cast<tDWORD>(static_cast<std::uint64_t>(seconds)));
    }
  } catch (...) {
    ManageCurrentGuiException("ui\t");
  }
  return true;
}

}  // namespace product::ui

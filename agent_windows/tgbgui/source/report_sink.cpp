/*
 * Keeps one open report for a statistics item and forwards report calls to it, while the base sink
 * answers such calls as not initialized. The report's name comes from the item's properties and
 * the task manager opens it. The handle then stays in the sink until another reading replaces it
 * or the item is destroyed, and outside that time forwarding fails with kErrUnexpected.
 */
#include <tgbgui/item_props.h>
#include <tgbgui/report_sink.h>

#include <gui_runtime/task_manager_object.h>

#include <quindle/exports.h>
#include <quindle/task_manager.h>

#include <utility>

using tgbgui::CloseReport;
using tgbgui::ReportOf;

// Null is accepted, so callers can pass on the previous value of a handle without checking whether
// a report was open.
void tgbgui::CloseReport(hOBJECT report) noexcept {
  if (report != nullptr) QlSystemOf(report)->CloseObject();
}

tERROR CReportSink::ReportCall1(tWord) { return quindle::kErrNotInitialized; }
tERROR CReportSink::ReportCall2(tWord, tWord, tWord, tWord, tWord) { return quindle::kErrNotInitialized; }

// A missing or empty name, no task manager or a failed opening leaves the held report as it was.
// The old report is closed only once the new one is open.
void CStatisticsSink::OnInitProps(CItemProps* props) {
  if (props == nullptr) return;
  const char* name = props->Get("report", false).GetText(0);
  const hOBJECT manager = g_TaskManager;
  if (name == nullptr || *name == '\0' || manager == nullptr) return;
  hOBJECT report = nullptr;
  if (reinterpret_cast<IQuindleTaskManager*>(manager)->OpenReport(0, name, manager, 1, &report) < 0) return;
  // A second reading of the properties must not leave the first report open.
  CloseReport(std::exchange(m_hReport, report));
}

// The member is null before the report closes, so a repeated call closes nothing.
void CStatisticsSink::OnDestroy() { CloseReport(std::exchange(m_hReport, nullptr)); }

tERROR CStatisticsSink::ReportCall1(tWord word) {
  if (m_hReport == nullptr) return quindle::kErrUnexpected;
  return ReportOf(m_hReport).Call1(word);
}

tERROR CStatisticsSink::ReportCall2(tWord first, tWord second, tWord third, tWord fourth, tWord fifth) {
  if (m_hReport == nullptr) return quindle::kErrUnexpected;
  return ReportOf(m_hReport).Call2(first, second, third, fourth, fifth);
}

void CHexViewSink::Notify47(tWord) {}
void CHexViewSink::Notify48(tWord) {}

bool CDescriptor::Query47(tWord) { return false; }
bool CDescriptor::Query48(tWord) { return false; }

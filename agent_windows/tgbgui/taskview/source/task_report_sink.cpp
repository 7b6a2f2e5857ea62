/*
 * Serves the rows of the "eventlog" report to the task view. Open asks the task manager for the
 * report and creates the record of the type the profile declares for it. GetInfo then supplies the
 * row count, and GetItem reads one row as bytes, restores an object from them and hands it to
 * m_Record. Both answer failure while m_hReport is null, so Open has to succeed first.
 */
#include <taskview/task_report_sink.h>

#include <tgbgui/report_sink.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>
#include <gui_runtime/task_manager_object.h>

#include <product/common/profile_records.h>

#include <quindle/root.h>
#include <quindle/task_manager.h>

#include <ornwick/items.h>

#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr char kReportName[] = "eventlog";
constexpr tDWORD kReportAccess = 1;
constexpr tDWORD kRowBufferSize = 512;

}  // namespace

// The first description with a matching name wins; -1 means the profile declares no such report,
// and Open then creates no record.
std::int32_t FindReportRecordType(const cProfileEx& profile) {
  for (const cTaskReportDsc& description : profile.Reports) {
    if (description.ReportName.Equals(kReportName)) return description.RecordType;
  }
  return -1;
}

CTaskProfileView::CReportSink::~CReportSink() {
  m_Record.Clear();
  if (m_bOwnsReport) tgbgui::CloseReport(std::exchange(m_hReport, nullptr));
}

void CTaskProfileView::CReportSink::Open(CProfile& profile, CItemBase* item) {
  const hOBJECT manager = g_TaskManager;
  hOBJECT report = nullptr;
  if (manager != nullptr &&
      reinterpret_cast<IQuindleTaskManager*>(manager)->OpenReport(profile.Id, kReportName, plugin::GuiStubObject(),
                                                                  kReportAccess, &report) >= 0) {
    m_hReport = report;
  }
  const std::int32_t type = FindReportRecordType(profile);
  if (type != -1) (void)m_Record.Create(static_cast<tDWORD>(type));
  if (auto* const list = dynamic_cast<CListItem*>(item)) list->SetDataType(static_cast<tDWORD>(type));
}

bool CTaskProfileView::CReportSink::GetInfo(tWord record) {
  if (m_hReport == nullptr) return false;
  (void)tgbgui::ReportOf(m_hReport).Call1(record);
  std::uint64_t count = 0;
  tDWORD size = 0;
  if (QlSystemOf(m_hReport)->GetProperty(&size, quindle::kPropReportRecordCount, &count, sizeof count) < 0) count = 0;
  if (auto* const info = reinterpret_cast<CVectorViewInfo*>(record)) {
    // The 64-bit count is capped, not truncated: 0x100000005 rows become 0xFFFFFFFF, where a plain
    // cast would leave 5. A failed query gives 0 rows but still returns true.
    info->count = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<tDWORD>(count);
  }
  return true;
}

void* CTaskProfileView::CReportSink::GetItem(tDWORD index) {
  IQuindleRoot* const root = g_QuindleRoot;
  if (m_hReport == nullptr || root == nullptr) return nullptr;
  IQuindleReport& report = tgbgui::ReportOf(m_hReport);
  std::vector<unsigned char> buffer;
  tDWORD size = 0;
  // Captures by reference, so the second call sees the buffer's new address and length after the
  // resize.
  const auto read = [&] {
    return report.Call2(reinterpret_cast<std::uintptr_t>(&size), index, reinterpret_cast<std::uintptr_t>(buffer.data()),
                        buffer.size(), 0);
  };
  try {
    buffer.resize(kRowBufferSize);
    tERROR result = read();
    // A row of 700 bytes does not fit the first 512; size then holds 700, the buffer grows to that
    // and the read is repeated once.
    if (result == quindle::kErrBufferTooSmall) {
      // A size the buffer cannot be had for answers no row rather than throwing into the GUI.
      buffer.resize(size);
      result = read();
    }
    if (result < 0) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
  // The record's own size: the bytes behind it in the buffer are no part of it.
  if (size > buffer.size()) return nullptr;
  cSerializable* restored = nullptr;
  if (root->RestoreSerializable(&restored, buffer.data(), size, 0) < 0 ||
      restored == nullptr) {
    return nullptr;
  }
  m_Record.Attach(restored);
  return restored;
}

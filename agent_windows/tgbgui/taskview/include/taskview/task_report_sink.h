// The list sink a task profile view makes for items of type "taskreport": the rows of its task's
// "eventlog" report, each record deserialised into an object of the type the profile's report
// description names.
#pragma once

#include <taskview/task_profile_view.h>

#include <tgbgui/list_item_sink.h>

#include <product/common/ser_obj.h>

class CTaskProfileView::CReportSink : public CListItemSink {
 public:
  CReportSink() noexcept = default;
  ~CReportSink() override;
  CReportSink(const CReportSink&) = delete;
  CReportSink& operator=(const CReportSink&) = delete;

  // Opens the "eventlog" report of the profile's task and makes the record object; the item is
  // told the record type (-1 without a description).
  void Open(CProfile& profile, CItemBase* item);

  // The report's information with the report's record count; false without a report.
  bool GetInfo(tWord record) override;
  // Record `index` read from the report (grown once to the size it asks for) and deserialised;
  // null when the read or the deserialising fails. The object stays the sink's until the next row.
  void* GetItem(tDWORD index) override;

  hOBJECT Report() const noexcept { return m_hReport; }
  cSerializable* Record() const noexcept { return m_Record.Get(); }

 private:
  hOBJECT m_hReport = nullptr;
  bool m_bOwnsReport = true;
  cSerObj<cSerializable> m_Record;
};

// The record type of the profile's "eventlog" report description; -1 when it has none.
std::int32_t FindReportRecordType(const cProfileEx& profile);

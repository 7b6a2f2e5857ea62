// Sinks of chart and hexadecimal viewer elements, and the base of the list row descriptors.
#pragma once

#include <tgbgui/item_sink.h>

#include <quindle/types.h>

class IQuindleReport;

namespace tgbgui {
// The report interface of a report object the task manager opened.
inline IQuindleReport& ReportOf(hOBJECT report) noexcept { return *reinterpret_cast<IQuindleReport*>(report); }
// Closes a report object; null does nothing.
void CloseReport(hOBJECT report) noexcept;
}  // namespace tgbgui

// A sink that passes report calls on: slots 47 and 48 after the item sink's.
class CReportSink : public CItemSink {
 public:
  CReportSink() noexcept = default;

  // 47, 48: 0x800000C2 here, nothing done.
  virtual tERROR ReportCall1(tWord word);
  virtual tERROR ReportCall2(tWord first, tWord second, tWord third, tWord fourth, tWord fifth);
};

// The sink of a chart element: the task manager's report its "report" property names, held from
// OnInitProps to OnDestroy.
class CStatisticsSink : public CReportSink {
 public:
  CStatisticsSink() noexcept = default;

  void OnInitProps(CItemProps* props) override;
  void OnDestroy() override;
  // The report's first and second operations with the words unchanged; 0x8000004B without one.
  tERROR ReportCall1(tWord word) override;
  tERROR ReportCall2(tWord first, tWord second, tWord third, tWord fourth, tWord fifth) override;

  hOBJECT Report() const noexcept { return m_hReport; }

 private:
  hOBJECT m_hReport = nullptr;
};

// The sink of a hexadecimal viewer element.
class CHexViewSink : public CItemSink {
 public:
  CHexViewSink() noexcept = default;

  // 47, 48: nothing.
  virtual void Notify47(tWord word);
  virtual void Notify48(tWord word);

 private:
  [[maybe_unused]] tDWORD m_nFirst = 0xFFFFFFFFu;
  [[maybe_unused]] tDWORD m_nSecond = 0xFFFFFFFFu;
};

// The base of the list row descriptors.
class CDescriptor : public CItemSinkT<CItemBase, CItemSink> {
 public:
  CDescriptor() noexcept = default;

  // 47, 48: false.
  virtual bool Query47(tWord word);
  virtual bool Query48(tWord word);
};

// Script operators over the product's report databases, each named by a small number: clear one,
// ask its size, ask the time of its oldest record. The databases belong to the GUI stub's
// "ReportDB" service and "ProductServices" object; a missing argument or service is traced behind
// "ui\t" and leaves no integer result.
#pragma once

#include <tgbgui/node.h>

#include <quindle/types.h>

#include <cstdint>

namespace product::ui {

// "clearRepDb" (database number): clears it on behalf of the calling user; after database 7 the
// task manager hears 0xF1F532D2/0x135D370A; the GUI root then reloads its report data. The result
// is left empty.
class cNodeClearRepDb : public cNodeArgs<1> {
 public:
  static constexpr tDWORD kMsgClassReports = 0xF1F532D2u;
  static constexpr tDWORD kMsgReportsCleared = 0x135D370Au;
  static constexpr tDWORD kNotifiedDatabase = 7;
  static constexpr tDWORD kReportDataChanged = 0x89A16163u;
  static constexpr tDWORD kReportData = 16;

  explicit cNodeClearRepDb(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }
};

// "getRepDbSize" (database number): its size in bytes as an integer, empty when the service fails.
class cNodeGetRepDbSize : public cNodeArgs<1> {
 public:
  explicit cNodeGetRepDbSize(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }
};

// "getRepDbFirstTimestamp" (database number): the oldest record's time in seconds since
// 1970-01-01 UTC (0x7FFFFFFF for an earlier one), empty when the service fails. Without the
// execute flag the result stays as it was.
class cNodeGetRepDbFirstTimestamp : public cNodeArgs<1> {
 public:
  explicit cNodeGetRepDbFirstTimestamp(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }
};

// A Windows file time (100-ns units since 1601-01-01) as seconds since 1970-01-01 UTC, truncated
// toward zero; 0x7FFFFFFF for a time before 1970.
std::int64_t ReportTimeToUnixSeconds(std::int64_t fileTime) noexcept;

}  // namespace product::ui

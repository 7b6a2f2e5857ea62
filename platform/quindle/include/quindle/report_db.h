// The report database service ("ReportDB", a named service of the task manager): the stored text
// and the stored data of a record by its 64-bit id. Tests create one (interface 0x7E41), give it
// records and hand it to the task manager by name (QlTestHooks::SetService).
#pragma once

#include <quindle/types.h>

#include <cstdint>

namespace quindle {
// An id of this stand-in's own.
inline constexpr tIID kIidReportDb = 0x7E41;
inline constexpr tPID kPidReportDb = 0;
}  // namespace quindle

// One call of operation 4 or 5 as the service received it.
struct QlReportDbCall {
  tDWORD operation;  // 4 text, 5 data
  std::uint64_t id;
  tDWORD bufferSize;
  tDWORD outSize;    // what it wrote into the caller's size
  tERROR result;
};

#define QL_REPORT_DB_UNUSED_SLOTS(X) X(0) X(1) X(2) X(3)

#define QL_UNUSED_SLOT(n) virtual tERROR Unused##n() = 0;
class IQuindleReportDb {
 public:
  QL_UNUSED_SLOT(0) QL_UNUSED_SLOT(1) QL_UNUSED_SLOT(2) QL_UNUSED_SLOT(3)
  // 4: the record's text (UTF-16 units without a terminator) into the buffer and its byte count
  // into *size; a buffer too short gets nothing and 0x80000044 with the count; an unknown id
  // 0x800000C5. The word and *extra are the caller's (extra is set to 0).
  virtual tERROR GetRecordText(std::uint64_t id, void* buffer, tDWORD bufferSize, tDWORD* size, tDWORD reserved,
                               tDWORD* extra) = 0;
  // 5: the record's data (a serialized object as the root stores it) the same way.
  virtual tERROR GetRecordData(std::uint64_t id, void* buffer, tDWORD bufferSize, tDWORD* size, tDWORD reserved) = 0;

  // For tests (no caller of the service uses them).
  // 6: sets (replaces) the record of an id: `textUnits` UTF-16 units and `dataSize` bytes.
  virtual tERROR SetRecord(std::uint64_t id, const char16_t* text, tDWORD textUnits, const void* data,
                           tDWORD dataSize) = 0;
  // 7: the calls of 4 and 5, oldest first: the count; up to `capacity` written.
  virtual tDWORD Calls(QlReportDbCall* calls, tDWORD capacity) = 0;

 protected:
  IQuindleReportDb() = default;
  ~IQuindleReportDb() = default;
  IQuindleReportDb(const IQuindleReportDb&) = delete;
  IQuindleReportDb& operator=(const IQuindleReportDb&) = delete;
};
#undef QL_UNUSED_SLOT

/*
 * Answers information requests per database from what was set beforehand and logs each request
 * with its result; one mutex covers answers and log, so a reader of the log sees finished entries.
 */
#include "report_db_info.h"

#include "internal.h"

namespace quindle::core {

tERROR ReportDbInfo::Get(tDWORD database, tDWORD reserved, std::uint64_t* size, std::uint64_t* firstTime) {
  tsa::Lock lock(mutex_);
  QlReportDbInfoCall& call =
      calls_.emplace_back(QlReportDbInfoCall{database, reserved, size != nullptr, firstTime != nullptr, kOk});
  const auto found = answers_.find(database);
  if (found == answers_.end()) return call.result = kErrNotFound;
  call.result = found->second.result;
  // A negative answer returns with both outputs untouched.
  if (call.result < 0) return call.result;
  if (size != nullptr) *size = found->second.size;
  if (firstTime != nullptr) *firstTime = found->second.firstTime;
  return call.result;
}

void ReportDbInfo::Set(tDWORD database, tERROR answer, std::uint64_t size, std::uint64_t firstTime) {
  tsa::Lock lock(mutex_);
  answers_[database] = Answer{answer, size, firstTime};
}

tDWORD ReportDbInfo::Calls(QlReportDbInfoCall* calls, tDWORD capacity) {
  tsa::Lock lock(mutex_);
  return CopyLog(calls_, calls, capacity);
}

}  // namespace quindle::core

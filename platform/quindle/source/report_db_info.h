// The report database's information operation: per database what a test set, and the log.
#pragma once

#include <quindle/report_db.h>

#include <thread_safety/thread_safety.h>

#include <cstdint>
#include <map>
#include <vector>

namespace quindle::core {

class ReportDbInfo {
 public:
  tERROR Get(tDWORD database, tDWORD reserved, std::uint64_t* size, std::uint64_t* firstTime);
  void Set(tDWORD database, tERROR answer, std::uint64_t size, std::uint64_t firstTime);
  tDWORD Calls(QlReportDbInfoCall* calls, tDWORD capacity);

 private:
  struct Answer {
    tERROR result;
    std::uint64_t size;
    std::uint64_t firstTime;
  };

  tsa::Mutex mutex_;
  std::map<tDWORD, Answer> answers_ TSA_GUARDED_BY(mutex_);
  std::vector<QlReportDbInfoCall> calls_ TSA_GUARDED_BY(mutex_);
};

}  // namespace quindle::core

// The host's application activity monitor ("AppActivityMonitorService", a named service of the task
// manager): its one query fills the running applications with their categories. Tests create one
// (interface 0x7E4C), set what fills the answer and hand it to the task manager by name
// (QlTestHooks::SetService, whose ServiceReferences counts what was not given back).
#pragma once

#include <quindle/types.h>

struct cSerializable;

namespace quindle {
// An id of this stand-in's own.
inline constexpr tIID kIidAppActivityMonitorService = 0x7E4C;
inline constexpr tPID kPidAppActivityMonitorService = 0;
}  // namespace quindle

// What answers the query: it writes the rows the test wants into the record (the product's
// running-applications class); its answer is the query's.
using QlAppActivityFill = tERROR (*)(cSerializable* info, void* context);

class IQuindleAppActivityMonitorService {
 public:
  // 0: the running applications into `info`: the fill's answer (none set: 0 and the record left
  // as it was); 0x80000046 for no record.
  virtual tERROR GetInfo(cSerializable* info) = 0;

  // For tests (no caller of the service uses them).
  // 1: what answers slot 0.
  virtual void SetFill(QlAppActivityFill fill, void* context) = 0;
  // 2: how many queries came.
  virtual tDWORD Queries() = 0;

 protected:
  IQuindleAppActivityMonitorService() = default;
  ~IQuindleAppActivityMonitorService() = default;
  IQuindleAppActivityMonitorService(const IQuindleAppActivityMonitorService&) = delete;
  IQuindleAppActivityMonitorService& operator=(const IQuindleAppActivityMonitorService&) = delete;
};

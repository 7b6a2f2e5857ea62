// The web-control test-access service ("WebControlTestAccessService", a named service of the task
// manager): it runs a test access (the test input with the rules to test) and lists the rules that
// applied into the output. Tests create one (interface 0x7E43), set what it answers and hand it to
// the task manager by name (QlTestHooks::SetService).
#pragma once

#include <quindle/types.h>

struct cSerializable;

namespace quindle {
// An id of this stand-in's own.
inline constexpr tIID kIidWebControlTestAccessService = 0x7E43;
inline constexpr tPID kPidWebControlTestAccessService = 0;
}  // namespace quindle

// What fills the output of a check (the input, the output and the test's context); its answer is
// the check's.
using QlTestAccessFill = tERROR (*)(const cSerializable* input, cSerializable* output, void* context);

class IQuindleWebControlTestAccessService {
 public:
  // 0: the rules that apply to the input into the output, through the test's fill (none: 0 and the
  // output untouched).
  virtual tERROR CheckAccess(const cSerializable* input, cSerializable* output) = 0;

  // For tests (no caller of the service uses them).
  // 1: what answers slot 0.
  virtual void SetFill(QlTestAccessFill fill, void* context) = 0;
  // 2: how many checks ran.
  virtual tDWORD Checks() = 0;

 protected:
  IQuindleWebControlTestAccessService() = default;
  ~IQuindleWebControlTestAccessService() = default;
  IQuindleWebControlTestAccessService(const IQuindleWebControlTestAccessService&) = delete;
  IQuindleWebControlTestAccessService& operator=(const IQuindleWebControlTestAccessService&) = delete;
};

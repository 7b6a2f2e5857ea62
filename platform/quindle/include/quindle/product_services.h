// The product-services object ("ProductServices", a named service of the task manager): it clears a
// report database on behalf of an initiator. Tests create one (interface 0x7E44), set what it
// answers and hand it to the task manager by name (QlTestHooks::SetService).
#pragma once

#include <quindle/types.h>

struct cSerializable;

namespace quindle {
// An id of this stand-in's own.
inline constexpr tIID kIidProductServices = 0x7E44;
inline constexpr tPID kPidProductServices = 0;
}  // namespace quindle

// One clear as the object received it: the database and the initiator, a record of two texts
// (its class and the texts of its text fields, in field order, each cut to 63 units).
struct QlProductServicesCall {
  tDWORD database;
  tDWORD initiatorSerId;  // 0 without an initiator
  char16_t texts[2][64];
  tDWORD textCount;
  tERROR result;
};

class IQuindleProductServices {
 public:
  // 0: clears the database; answers what the test set (0 until set).
  virtual tERROR ClearReportDb(tDWORD database, cSerializable* initiator) = 0;

  // For tests (no caller of the object uses them).
  // 1: what the clear answers.
  virtual void SetClearAnswer(tERROR answer) = 0;
  // 2: the clears, oldest first: the count; up to `capacity` written.
  virtual tDWORD Calls(QlProductServicesCall* calls, tDWORD capacity) = 0;

 protected:
  IQuindleProductServices() = default;
  ~IQuindleProductServices() = default;
  IQuindleProductServices(const IQuindleProductServices&) = delete;
  IQuindleProductServices& operator=(const IQuindleProductServices&) = delete;
};

// The device-control service ("DeviceControlService", a named service of the task manager): it
// creates an emergency access container for a device and applies one. Tests create one (interface
// 0x7E42), set what it answers and hand it to the task manager by name (QlTestHooks::SetService).
#pragma once

#include <quindle/types.h>

#include <cstdint>

struct cSerializable;

namespace quindle {
// An id of this stand-in's own.
inline constexpr tIID kIidDeviceControlService = 0x7E42;
inline constexpr tPID kPidDeviceControlService = 0;
// The container class: a byte vector after the object's header.
inline constexpr tDWORD kEmergencyAccessContainerId = 0xEE41CC30u;
}  // namespace quindle

// One call as the service received it: operation 0 (create) or 1 (apply).
struct QlDeviceControlCall {
  tDWORD operation;
  const cSerializable* device;  // create's device object
  char userName[64];            // create's user name, cut to 63 bytes
  tDWORD number;                // create's number
  std::uint8_t content[64];     // apply's container content, cut to 64 bytes
  tDWORD contentSize;           // apply's whole content size
  tERROR result;
};

#define QL_UNUSED_SLOT(n) virtual tERROR Unused##n() = 0;
class IQuindleDeviceControlService {
 public:
  // 0: fills the container (a cDcEmergencyAccessContainer whose class descriptor the root knows)
  // with the bytes a test set, then answers the create answer; on a failure answer it writes
  // nothing. A container of another class 0x80000046.
  virtual tERROR CreateContainer(cSerializable* device, const char* userName, tDWORD number,
                                 cSerializable* container) = 0;
  // 1: answers the apply answer; the content is logged.
  virtual tERROR ApplyContainer(cSerializable* container) = 0;

  // For tests (no caller of the service uses them).
  // 2: the bytes create writes and the two answers (0 and no bytes until set).
  virtual tERROR SetAnswers(const void* content, tDWORD size, tERROR createAnswer, tERROR applyAnswer) = 0;
  // 3: the calls of 0 and 1, oldest first: the count; up to `capacity` written.
  virtual tDWORD Calls(QlDeviceControlCall* calls, tDWORD capacity) = 0;

 protected:
  IQuindleDeviceControlService() = default;
  ~IQuindleDeviceControlService() = default;
  IQuindleDeviceControlService(const IQuindleDeviceControlService&) = delete;
  IQuindleDeviceControlService& operator=(const IQuindleDeviceControlService&) = delete;
};
#undef QL_UNUSED_SLOT

// The device-control service ("DeviceControlService", a named service of the task manager): it
// creates an emergency access container for a device, applies and decodes one, and lists the
// connected devices, all known devices and the emergency access rules. Tests create one (interface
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

// One call as the service received it: its operation's slot (0 create ... 5 emergency rules).
struct QlDeviceControlCall {
  tDWORD operation;
  const cSerializable* device;  // create's device object
  char userName[64];            // create's user name, cut to 63 bytes
  tDWORD number;                // create's number
  std::uint8_t content[64];     // apply's and decode's container content, cut to 64 bytes
  tDWORD contentSize;           // apply's and decode's whole content size
  tERROR result;
};

// What fills the output object of slots 2 to 5 (the decoded rule, a device request, the rule
// list): the slot, the object and the test's context; its answer is the call's.
using QlDeviceControlFill = tERROR (*)(tDWORD operation, cSerializable* out, void* context);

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
  // 2: the container's rule into `rule`; the content is logged.
  virtual tERROR DecodeContainer(cSerializable* container, cSerializable* rule) = 0;
  // 3, 4: the connected devices and all known devices into a device request.
  virtual tERROR GetConnectedDevices(cSerializable* request) = 0;
  virtual tERROR GetAllDevices(cSerializable* request) = 0;
  // 5: the emergency access rules in force.
  virtual tERROR GetEmergencyAccessRules(cSerializable* rules) = 0;

  // For tests (no caller of the service uses them).
  // 6: the bytes create writes and the two answers (0 and no bytes until set).
  virtual tERROR SetAnswers(const void* content, tDWORD size, tERROR createAnswer, tERROR applyAnswer) = 0;
  // 7: the calls of 0 to 5, oldest first: the count; up to `capacity` written.
  virtual tDWORD Calls(QlDeviceControlCall* calls, tDWORD capacity) = 0;
  // 8: what answers slots 2 to 5 (none: they answer 0 and leave the object).
  virtual void SetFill(QlDeviceControlFill fill, void* context) = 0;

 protected:
  IQuindleDeviceControlService() = default;
  ~IQuindleDeviceControlService() = default;
  IQuindleDeviceControlService(const IQuindleDeviceControlService&) = delete;
  IQuindleDeviceControlService& operator=(const IQuindleDeviceControlService&) = delete;
};
#undef QL_UNUSED_SLOT

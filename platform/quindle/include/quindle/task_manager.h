// The task manager (interface 39 of plug-in 22): profiles, reports and services by name, and the
// invisible-thread messages.
#pragma once

#include <quindle/types.h>

#include <cstdint>

struct cSerializable;

namespace quindle {
inline constexpr tIID kIidTaskManager = 39;
inline constexpr tPID kPidTaskManager = 22;
// Its configuration key, a registry object (interface 13).
inline constexpr tPROPID kPropTaskManagerConfig = 0x23201000;
// Registering (0x1000) and unregistering (0x1001) an invisible thread.
inline constexpr tDWORD kMsgClassInvisibleThread = 0xAE5E2EA3;
inline constexpr tDWORD kMsgRegisterInvisibleThread = 0x1000;
inline constexpr tDWORD kMsgUnregisterInvisibleThread = 0x1001;
// The objects the task manager opens as reports (an id of this stand-in's own: nothing creates
// them by id).
inline constexpr tIID kIidReport = 0x7E40;
// A report's record count (64 bits).
inline constexpr tPROPID kPropReportRecordCount = 0x31E0200A;
}  // namespace quindle

#define QL_TASK_MANAGER_UNUSED_SLOTS(X) X(1) X(4) X(5) X(6) X(7) X(8) X(9) X(11) X(12) X(13) X(14) X(15) X(17) X(19) X(20) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(37) X(38) X(39) X(40) X(41) X(42)

#define QL_UNUSED_SLOT(n) virtual tERROR Unused##n() = 0;
class IQuindleTaskManager {
 public:
  // 0: (a 32-bit value) answers 0.
  virtual tERROR Init(tDWORD value) = 0;
  QL_UNUSED_SLOT(1)
  // 2: Copies the profile of that name (null: the unnamed one) into `profile`; 0x800000C5 when none.
  virtual tERROR GetProfile(const char* name, cSerializable* profile) = 0;
  // 3: Stores the settings of the profile of that name (null: the unnamed one) from a batch
  // configuration; `value` is the caller's.
  virtual tERROR StoreProfileSettings(const char* name, cSerializable* configuration, tDWORD value) = 0;
  QL_UNUSED_SLOT(4) QL_UNUSED_SLOT(5) QL_UNUSED_SLOT(6) QL_UNUSED_SLOT(7) QL_UNUSED_SLOT(8) QL_UNUSED_SLOT(9)
  // 10: Changes the state of the profile's task; `reserved` is 0.
  virtual tERROR SetTaskState(const char* name, tDWORD state, tDWORD reserved, cSerializable* configuration) = 0;
  QL_UNUSED_SLOT(11) QL_UNUSED_SLOT(12) QL_UNUSED_SLOT(13) QL_UNUSED_SLOT(14) QL_UNUSED_SLOT(15)
  // 16: Copies the settings of the task of that id into `settings`.
  virtual tERROR GetTaskSettings(tDWORD taskId, cSerializable* settings) = 0;
  QL_UNUSED_SLOT(17)
  // 18: Opens the report of that name into *report: a child of `owner` (of the task manager when
  // `owner` is none of the root's objects) that the caller closes. The two words are the caller's.
  virtual tERROR OpenReport(tDWORD first, const char* name, hOBJECT owner, tDWORD second, hOBJECT* report) = 0;
  QL_UNUSED_SLOT(19) QL_UNUSED_SLOT(20)
  // 21: A request to the running task of that id, with the request's argument.
  virtual tERROR RequestTask(tDWORD taskId, tDWORD request, void* argument) = 0;
  QL_UNUSED_SLOT(22) QL_UNUSED_SLOT(23) QL_UNUSED_SLOT(24) QL_UNUSED_SLOT(25) QL_UNUSED_SLOT(26)
  QL_UNUSED_SLOT(27) QL_UNUSED_SLOT(28) QL_UNUSED_SLOT(29) QL_UNUSED_SLOT(30) QL_UNUSED_SLOT(31) QL_UNUSED_SLOT(32)
  QL_UNUSED_SLOT(33) QL_UNUSED_SLOT(34)
  // 35: One reference to the service of that name in *service; 0x800000C5 when there is none.
  virtual tERROR GetService(tDWORD reserved1, hOBJECT requester, const char* name, hOBJECT* service,
                            tDWORD reserved2) = 0;
  // 36: Gives back one reference that GetService handed out.
  virtual tERROR ReleaseService(tDWORD reserved, hOBJECT service) = 0;
  QL_UNUSED_SLOT(37) QL_UNUSED_SLOT(38) QL_UNUSED_SLOT(39) QL_UNUSED_SLOT(40) QL_UNUSED_SLOT(41) QL_UNUSED_SLOT(42)

 protected:
  IQuindleTaskManager() = default;
  ~IQuindleTaskManager() = default;
  IQuindleTaskManager(const IQuindleTaskManager&) = delete;
  IQuindleTaskManager& operator=(const IQuindleTaskManager&) = delete;
};
#undef QL_UNUSED_SLOT

// A report the task manager opened: two operations whose words pass through unchanged (the test
// hooks' records make operation 1 a record read).
class IQuindleReport {
 public:
  virtual tERROR Call1(std::uintptr_t word) = 0;  // 0
  virtual tERROR Call2(std::uintptr_t first, std::uintptr_t second, std::uintptr_t third, std::uintptr_t fourth,
                       std::uintptr_t fifth) = 0;  // 1

 protected:
  IQuindleReport() = default;
  ~IQuindleReport() = default;
  IQuindleReport(const IQuindleReport&) = delete;
  IQuindleReport& operator=(const IQuindleReport&) = delete;
};

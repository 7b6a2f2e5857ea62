// The process monitor's service ("Corvane", a named service of the task manager): the application
// id of an executable's path, and the messages sent to it. Tests create one (interface 0x7E4A),
// set the ids it knows and hand it to the task manager by name (QlTestHooks::SetService).
#pragma once

#include <quindle/types.h>

#include <cstdint>

namespace quindle {
// An id of this stand-in's own.
inline constexpr tIID kIidCorvaneService = 0x7E4A;
inline constexpr tPID kPidCorvaneService = 0;
// The length marker of a buffer that is a serializable record.
inline constexpr tDWORD kSerializableBufferLength = 0xFFFFFFFFu;
}  // namespace quindle

// One call as the service received it: operation 0 (application id) or a message (operation
// 0xFFFFFFFF).
struct QlCorvaneCall {
  tDWORD operation;
  char16_t path[128];    // 0's path, cut to 127 units
  tDWORD msgClass;
  tDWORD msgId;
  bool hasContext;
  bool hasLength;
  tDWORD length;         // the buffer's length, or the marker of a serializable record
  tDWORD recordSerId;    // a serializable record's class (else 0)
  tDWORD recordFirst;    // its first 32-bit field (else 0)
  tERROR result;
};

class IQuindleCorvaneService {
 public:
  static constexpr tDWORD kMessageCall = 0xFFFFFFFFu;

  // 0: the application id of the path that the string object (interface 100) holds; the id a test
  // set for that path, else the unknown answer (0x800000C5 until set) and *id untouched.
  virtual tERROR GetApplicationId(hOBJECT pathText, std::int64_t* id) = 0;

  // For tests (no caller of the service uses them).
  // 1: the id (or failure) of a path.
  virtual tERROR SetApplicationId(const char16_t* path, std::int64_t id, tERROR answer) = 0;
  // 2: the answers to unknown paths and to messages (0 lets a message go on to its receivers).
  virtual tERROR SetAnswers(tERROR unknownPath, tERROR message) = 0;
  // 3: the calls of 0 and the messages, oldest first: the count; up to `capacity` written.
  virtual tDWORD Calls(QlCorvaneCall* calls, tDWORD capacity) = 0;

 protected:
  IQuindleCorvaneService() = default;
  ~IQuindleCorvaneService() = default;
  IQuindleCorvaneService(const IQuindleCorvaneService&) = delete;
  IQuindleCorvaneService& operator=(const IQuindleCorvaneService&) = delete;
};

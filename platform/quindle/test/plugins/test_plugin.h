// What the tests share with their test plug-in: ids, the instance data and the events it reports.
#pragma once

#include <quindle/types.h>

#include <cstddef>

// Fixes the ids and the instance layout on which the plug-in and the tests must agree: the plug-in
// registers offsets into QlTestInstance as properties, so both sides have to be built against the
// same struct.
inline constexpr tIID kTestIid = 13;
inline constexpr tPID kTestPid = 36;

inline constexpr tDWORD kTestEventClass = 0x7E570001;
inline constexpr tDWORD kEventLoad = 1;
inline constexpr tDWORD kEventUnload = 2;
inline constexpr tDWORD kEventConstruct = 3;
inline constexpr tDWORD kEventInit = 4;
inline constexpr tDWORD kEventInitDone = 5;
inline constexpr tDWORD kEventPreClose = 6;
inline constexpr tDWORD kEventClose = 7;
inline constexpr tDWORD kEventDestroy = 8;

inline constexpr char kTestComment[] = "presents key of some registry as registry itself";
inline constexpr char kFailInitProperty[] = "QL_TEST_FAIL_INIT";

inline constexpr tPROPID kPropReadOnly = 0x20601000;
inline constexpr tPROPID kPropFlag35 = 0x20401003;
inline constexpr tPROPID kPropAnswer = 0x20401007;
inline constexpr tPROPID kPropPath = 0x20901005;
inline constexpr tPROPID kPropUnderlying = 0x33202000;
inline constexpr tPROPID kPropLastLength = 0x20C01010;

struct QlTestInstance {
  tDWORD readOnly;
  tDWORD flag;
  tDWORD answer;
  tDWORD lastClass;
  tDWORD lastId;
  tDWORD received;
  // The pointer passed to the message handler is kept, not the length behind it.
  tDWORD* lastLength;
  IQuindleSystem* systemAtInit;
  hOBJECT parentAtInit;
  hOBJECT underlying;
  char path[256];
  // Bytes in use, at most 256; a terminator counts only if the caller's size included it.
  tDWORD pathSize;
};

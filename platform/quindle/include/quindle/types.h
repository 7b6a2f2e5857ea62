// Basic types and result codes of the older framework's runtime, as its plug-ins and clients see them.
#pragma once

#include <quindle/result_codes.h>

#include <cstdint>

using tERROR = std::int32_t;
using tDWORD = std::uint32_t;
using tIID = std::uint32_t;
using tPID = std::uint32_t;
using tPROPID = std::uint32_t;
using tCODEPAGE = std::int32_t;

class IQuindleSystem;

// Every object starts with these three words; the instance data follows them.
struct QlObjectHeader {
  const void* table;        // the interface's method table
  IQuindleSystem* system;   // the framework's system interface of this object
  void* data;               // the instance data behind the header
};
using hOBJECT = QlObjectHeader*;

inline IQuindleSystem* QlSystemOf(const void* object) noexcept {
  return static_cast<const QlObjectHeader*>(object)->system;
}

// Any exported function or table entry; cast to the real signature before calling.
using QlFunction = void (*)();

namespace quindle {

inline constexpr tERROR kOk = 0;
inline constexpr tERROR kFalse = 1;
// SendMessage: no receiver answered.
inline constexpr tERROR kNotProcessed = 2;

#define QUINDLE_DECLARE_RESULT(name, code, text) inline constexpr tERROR name = static_cast<tERROR>(code);
QUINDLE_RESULT_CODES(QUINDLE_DECLARE_RESULT)
#undef QUINDLE_DECLARE_RESULT

inline constexpr tCODEPAGE kCodePageUtf16 = 1200;
inline constexpr tCODEPAGE kCodePageNarrow = -12;
inline constexpr tCODEPAGE kCodePageUtf8 = -14;

// Bits 20 to 26 of a property id give its value's type.
inline constexpr tDWORD PropertyType(tPROPID id) noexcept { return (id >> 20) & 0x7Fu; }
inline constexpr tDWORD kTypeBoolean = 0x06;
inline constexpr tDWORD kTypeNarrowText = 0x09;
inline constexpr tDWORD kTypeWideText = 0x0A;
inline constexpr tDWORD kTypePointer = 0x0C;
inline constexpr tDWORD kTypeFunction = 0x1F;
inline constexpr tDWORD kTypeObject = 0x32;

// The length word of a message: null, a pointer to a 32-bit count, or this for a serializable record.
inline tDWORD* SerializableLengthWord() noexcept { return reinterpret_cast<tDWORD*>(~std::uintptr_t{0}); }

}  // namespace quindle

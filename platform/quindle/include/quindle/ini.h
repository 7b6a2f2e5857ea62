// The INI object (interface 0xE2A7, plug-in 0xE2C0): the "[section]" and "key=value" lines of a
// byte stream (IID_IO, set in the IO property before completion), read at completion, changed in
// memory and written back into the stream by Commit.
#pragma once

#include <quindle/types.h>

class IQuindleIni {
 public:
  // 0: the value's narrow text and its terminator into the buffer; *length the bytes the text
  // takes with its terminator. A missing section or key 0x800000C5; a buffer too small (or null)
  // 0x80000044 with *length set.
  virtual tERROR GetValue(const char* section, const char* key, char* buffer, tDWORD size, tDWORD* length) = 0;
  // 1: sets the value, adding the section and the key at their ends when new. A null text, or a
  // section, key or value holding a line break, 0x80000046.
  virtual tERROR SetValue(const char* section, const char* key, const char* value) = 0;
  // 2: the whole text written into the stream from offset 0, the stream cut to it.
  virtual tERROR Commit() = 0;
};

namespace quindle {

inline constexpr tIID kIidIni = 0xE2A7;
inline constexpr tPID kPidIni = 0xE2C0;
// The byte stream the object reads and commits to (pointer-sized, set with SetPropPtr).
inline constexpr tPROPID kPropIniIo = 0x23201000;

}  // namespace quindle

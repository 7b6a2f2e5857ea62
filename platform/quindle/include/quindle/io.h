// The byte-stream interface IID_IO (10) and its built-in classes: a file (plug-in 3) and a block of
// memory (plug-in 63002).
#pragma once

#include <quindle/types.h>

#include <cstdint>

using tQWORD = std::uint64_t;

class IQuindleIO {
 public:
  // 0: Reads up to `size` bytes at `offset`; fewer than asked answers kEndOfData with the count.
  virtual tERROR ReadAt(tDWORD* count, tQWORD offset, void* buffer, tDWORD size) = 0;
  // 1: Writes at `offset`; a gap past the end reads as zeros.
  virtual tERROR WriteAt(tDWORD* count, tQWORD offset, const void* buffer, tDWORD size) = 0;
  // 2: The size in bytes (every kind is the size of the contents).
  virtual tERROR GetSize(tQWORD* size, tDWORD kind) = 0;
  // 3: Cuts or extends (with zeros) the contents.
  virtual tERROR SetSize(tQWORD size) = 0;
  // 4: Makes what was written lasting: a file written through a temporary is renamed over its target.
  virtual tERROR Flush() = 0;
};

namespace quindle {

inline constexpr tIID kIidIO = 10;
inline constexpr tPID kPidFileIO = 3;
inline constexpr tPID kPidMemoryIO = 63002;

// File name, any code page through GetPropertyString/SetPropertyString (both ids name it).
inline constexpr tPROPID kPropIoName = 0x20900041;
inline constexpr tPROPID kPropIoNameAlt = 0x20900040;
// Access: 1 read, 2 write, 3 both; set after completion, it reopens the file.
inline constexpr tPROPID kPropIoAccess = 0x2040004E;
inline constexpr tDWORD kIoRead = 1;
inline constexpr tDWORD kIoWrite = 2;
// Open mode: an existing file, or a file created or replaced (written through a temporary beside
// it, renamed over it at Flush and close); memory takes its own mode.
inline constexpr tPROPID kPropIoOpenMode = 0x2040004A;
inline constexpr tDWORD kIoOpenExisting = 1;
inline constexpr tDWORD kIoCreate = 0x27;
inline constexpr tDWORD kIoCreateOrReplace = 0x67;
inline constexpr tDWORD kIoMemoryMode = 23;

// Every object answers this 32-bit property with its plug-in id.
inline constexpr tPROPID kPropPluginId = 0x215000C0;

}  // namespace quindle

// The MD5 hash object (interface 0xE294 of plug-in 0xE294): a digest restarted, fed and finished
// in steps, so that a caller may continue one digest over several calls.
#pragma once

#include <quindle/types.h>

namespace quindle {
inline constexpr tIID kIidMd5Hash = 0xE294;
inline constexpr tPID kPidMd5Hash = 0xE294;
inline constexpr tDWORD kMd5DigestSize = 16;
}  // namespace quindle

class IQuindleMd5Hash {
 public:
  // 0: starts a new digest, dropping what was added.
  virtual tERROR Restart() = 0;
  // 1: adds the bytes (none for a size of 0; a null buffer with a size is 0x80000046).
  virtual tERROR Add(const void* data, tDWORD size) = 0;
  // 2: the digest of what was added since the restart into 16 bytes (0x80000044 when shorter);
  // a later Add continues the same digest until the next restart.
  virtual tERROR Finish(void* digest, tDWORD size) = 0;

 protected:
  IQuindleMd5Hash() = default;
  ~IQuindleMd5Hash() = default;
  IQuindleMd5Hash(const IQuindleMd5Hash&) = delete;
  IQuindleMd5Hash& operator=(const IQuindleMd5Hash&) = delete;
};

// The base64 decoder (interface 0xE2A9 of plug-in 0xE2C3): a text held as UTF-16 code units,
// decoded in place.
#pragma once

#include <quindle/types.h>

namespace quindle {
inline constexpr tIID kIidBase64Decoder = 0xE2A9;
inline constexpr tPID kPidBase64Decoder = 0xE2C3;
}  // namespace quindle

class IQuindleBase64Decoder {
 public:
  // 0: `buffer` holds `size` bytes of UTF-16 code units (the caller's text, without terminator),
  // each a character of the base64 alphabet or the "=" fill, in the canonical form. The decoded
  // bytes replace the start of the buffer and their count goes to `decoded`. An odd size, any
  // other unit or a malformed text answers 0x80000046 and leaves the buffer and `decoded` alone;
  // so does a null buffer or count.
  virtual tERROR Decode(void* buffer, tDWORD size, tDWORD* decoded) = 0;

 protected:
  IQuindleBase64Decoder() = default;
  ~IQuindleBase64Decoder() = default;
  IQuindleBase64Decoder(const IQuindleBase64Decoder&) = delete;
  IQuindleBase64Decoder& operator=(const IQuindleBase64Decoder&) = delete;
};

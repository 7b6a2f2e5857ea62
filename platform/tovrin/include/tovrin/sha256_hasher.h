#pragma once
// The host's SHA-256 hasher: the digest of a whole stream, as the product's file hashing asks it.

#include <component/uvo/rtl/object.h>
#include <component/uvo/system/io/io.h>

#include <cstdint>

namespace tovrin {

struct ISha256Hasher : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xB3842A60;

  // The SHA-256 digest (FIPS 180-4) of everything in `stream` from its start, into the 32 bytes of
  // `digest`; the stream is left at its end. A failing read answers its code, a null argument
  // eInvalidArgument; `digest` is then left as it was.
  virtual uvo::result_t HashStream(uvo::IIO* stream, std::uint8_t (&digest)[32]) = 0;

 protected:
  ~ISha256Hasher() = default;
};

// The class of tovrin.so that answers ISha256Hasher.
inline constexpr uvo::clsid_t kSha256HasherClassId = 0x5E7A2B31;

}  // namespace tovrin

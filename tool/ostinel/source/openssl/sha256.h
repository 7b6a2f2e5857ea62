#pragma once
// The SHA-256 hasher over OpenSSL: one process-wide object, built on first demand and kept alive by
// its users.

#include "ihash.h"

#include <memory>

namespace ostinel::openssl {

class Sha256 : public IHash {
 public:
  static constexpr std::size_t kDigestSize = 32;

  // A negative read result throws uvo::CheckResultFailedException with that result.
  uvo::types::byte_vector_t Calculate(uvo::IIO& stream) override;
};

// The live hasher, or a new one when none is alive.
std::shared_ptr<Sha256> GetSha256();

}  // namespace ostinel::openssl

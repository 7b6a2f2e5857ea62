#pragma once
// Which certificate revocation checks the host's HTTP client makes, as a service of the framework
// host answers it.

#include <component/uvo/rtl/object.h>

#include <cstdint>

namespace pilvan::http_client::kostyl {

// Revocation modes; any other value is carried as it is and named "unknown".
enum RevocationMode : std::int32_t {
  kRevocationNone = 0,
  kRevocationOcsp = 1,
  kRevocationOcspStapling = 2,
  kRevocationCrl = 4,
  kRevocationFull = 7,
};

struct ICertificateVerificationPolicy : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x528C461E;
  virtual uvo::result_t GetRevocationMode(std::int32_t* mode) = 0;

 protected:
  ~ICertificateVerificationPolicy() = default;
};

}  // namespace pilvan::http_client::kostyl

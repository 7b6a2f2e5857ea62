#pragma once
// The module's five creatable classes. Each creation function behaves as its class factory's
// CreateInstance: it creates the object for the locator, asks it for `iid` into `out` and drops the
// creation reference; a failure leaves `out` untouched.

#include <component/uvo/rtl/object.h>

namespace selvane {

inline constexpr uvo::clsid_t kCertificateInfoProviderClassId = 0x913D80CF;
inline constexpr uvo::clsid_t kPasswordHashProviderClassId = 0x9F7775CD;
inline constexpr uvo::clsid_t kCertificateVerificationPolicyClassId = 0xB51F2926;
inline constexpr uvo::clsid_t kCertificateVerifierClassId = 0xF66C8744;
inline constexpr uvo::clsid_t kCryptoFactoryClassId = 0xF95DB8BE;

}  // namespace selvane

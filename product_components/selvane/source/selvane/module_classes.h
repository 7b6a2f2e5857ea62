#pragma once
// The class ids of the module's five creatable classes.

#include <component/uvo/rtl/object.h>

namespace selvane {

inline constexpr uvo::clsid_t kCertificateInfoProviderClassId = 0x913D80CF;
inline constexpr uvo::clsid_t kPasswordHashProviderClassId = 0x9F7775CD;
inline constexpr uvo::clsid_t kCertificateVerificationPolicyClassId = 0xB51F2926;
inline constexpr uvo::clsid_t kCertificateVerifierClassId = 0xF66C8744;
inline constexpr uvo::clsid_t kCryptoFactoryClassId = 0xF95DB8BE;

}  // namespace selvane

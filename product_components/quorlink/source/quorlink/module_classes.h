#pragma once
// The module's creatable classes: their ids and the functions that create them (one reference for
// the caller; each runs its step after creation).

#include <component/uvo/rtl/object.h>
#include <quorlink/interfaces.h>

namespace quor_service {

inline constexpr uvo::clsid_t kClientClassId = 0x7BD1C613;
inline constexpr uvo::clsid_t kClientFactoryClassId = 0xB5699CAB;
inline constexpr uvo::clsid_t kCertificateReceiverClassId = 0x30B531FE;
inline constexpr uvo::clsid_t kCertificateDecoderClassId = 0x1D718E4D;
inline constexpr uvo::clsid_t kCertificateValidatorClassId = 0x74B068AF;
inline constexpr uvo::clsid_t kConnectionInfoProviderClassId = 0x5CEF3C6F;

namespace security {
uvo::result_t CreateCertificateReceiver(uvo::IServiceLocator* locator, IQuorCertificateReceiver** receiver);
uvo::result_t CreateCertificateDecoder(uvo::IServiceLocator* locator, IQuorCertificateDecoder** decoder);
uvo::result_t CreateCertificateValidator(uvo::IServiceLocator* locator, IQuorCertificateValidator** validator);
}  // namespace security

namespace connection {
uvo::result_t CreateConnectionInfoProvider(uvo::IServiceLocator* locator, IQuorConnectionInfoProvider** provider);
}  // namespace connection

}  // namespace quor_service

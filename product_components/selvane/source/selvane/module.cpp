// The module's class table: one row per creatable class.

#include "module.h"

#include "certificate_info_provider.h"
#include "certificate_verification_policy.h"
#include "certificate_verifier.h"
#include "crypto_factory.h"
#include "module_classes.h"
#include "password_hash_provider.h"

#include <component/uvo/rtl/object_impl.h>

namespace selvane {

namespace {

// Pairs each class id with the class created for it. A new creatable class needs a row here and an
// id of its own in module_classes.h, as two rows sharing an id would be ambiguous.
constexpr uvo::ModuleClassEntry kModuleClasses[] = {
    uvo::ModuleClass<product::CertificateInfoProvider>(kCertificateInfoProviderClassId),
    uvo::ModuleClass<product::encryption::PasswordHashProvider>(kPasswordHashProviderClassId),
    uvo::ModuleClass<product::CertificateVerificationPolicy>(kCertificateVerificationPolicyClassId),
    uvo::ModuleClass<product::CertificateVerifier>(kCertificateVerifierClassId),
    uvo::ModuleClass<encryption::CryptoFactory>(kCryptoFactoryClassId),
};

}  // namespace

std::span<const uvo::ModuleClassEntry> ModuleClasses() noexcept {
  // The span refers to the table's static storage, so callers may keep it without copying.
  return kModuleClasses;
}

}  // namespace selvane

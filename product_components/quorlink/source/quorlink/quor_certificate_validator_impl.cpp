/*
 * Takes the last certificate of a chain, turns it into DER bytes and lets the Windows verifier
 * judge them against the host name. Validate runs inside GuardedWithTrace, so a failed check or an
 * exception on the way reaches the caller as a result code. The caller has to look at that code
 * before it reads the results.
 */
#include "quor_certificate_validator_impl.h"

#include "certificate.h"
#include "create_object.h"
#include "module_classes.h"
#include "windows_certificate_verifier.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/trace/trace_stream.h>

namespace quor_service::security {

uvo::result_t CreateCertificateValidator(uvo::IServiceLocator* locator, IQuorCertificateValidator** validator) {
  return CreateTracedObject<QuorCertificateValidatorImpl>(locator, nullptr, validator);
}

QuorCertificateValidatorImpl::QuorCertificateValidatorImpl(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {}

uvo::result_t QuorCertificateValidatorImpl::Validate(const uvo::types::u16string_t& hostName,
                                                     const QuorCertificateChain& chain, ValidationResults& results) {
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, "quor_service::security::QuorCertificateValidatorImpl::Validate");
    // back() on an empty chain is undefined behaviour, so an empty chain has to fail here first.
    UVO_CHECK(!chain.empty());
    const Certificate certificate(locator_.get(), chain.back().certificateInfo);

    uvo::iface_ptr_t<uvo::ITracer> tracer;
    UVO_CHECK_RESULT(uvo::TryGetInterface(tracer, locator_.get()));
    uvo::types::byte_vector_t der;
    UVO_CHECK(certificate.GetDerEncoding(der));

    // The bytes are declared before the verifier and so outlive it, whether or not it keeps its
    // own copy.
    WindowsCertificateVerifier verifier(der, tracer.get());
    return verifier.Verify(hostName, results);
  });
}

}  // namespace quor_service::security

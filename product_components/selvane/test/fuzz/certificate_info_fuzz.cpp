// Certificate bytes as the host hands them to the information provider: DER, PEM, PEM after text.
#include "certificate_info_provider.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <support/test_services.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  tracer.SetMaxLevel(uvo::trace::LevelNone);
  uvo::test::TestLocator locator;
  locator.Set(uvo::IAllocator::Iid, &allocator);
  locator.Set(uvo::ITracer::Iid, &tracer);
  {
    uvo::iface_ptr_t<product::ICertificateInfoProvider> provider;
    if (UVO_FAILED((uvo::CreateObjectInstance<product::CertificateInfoProvider, uvo::LocatorObjectFactory>(
            &locator, product::ICertificateInfoProvider::Iid, provider.put_void())))) {
      std::abort();
    }
    const uvo::types::byte_vector_t bytes(data, data + size);
    product::CertificateInfo info;
    const uvo::result_t result = provider->GetCertificateInfo(bytes, info);
    // The thumbprint comes last: a read that fails (no certificate, or a time before 1601) never
    // reaches it.
    if (UVO_FAILED(result) && !info.thumbprint.empty()) std::abort();
    if (UVO_SUCCEEDED(result) && size == 0) std::abort();
    // A thumbprint is whole or absent; a serial number is decimal digits.
    if (!info.thumbprint.empty() && info.thumbprint.size() != 20) std::abort();
    for (const char c : info.serialNumber) {
      if (c != '-' && (c < '0' || c > '9')) std::abort();
    }
  }
  // Every reference the provider took is given back.
  if (allocator.RefCount() != 1 || locator.RefCount() != 1 || tracer.OpenBuffers() != 0) std::abort();
  return 0;
}

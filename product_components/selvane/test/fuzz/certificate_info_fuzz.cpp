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
    static_cast<void>(provider->GetCertificateInfo(bytes, info));
  }
  // Every reference the provider took is given back.
  if (allocator.RefCount() != 1 || locator.RefCount() != 1 || tracer.OpenBuffers() != 0) std::abort();
  return 0;
}

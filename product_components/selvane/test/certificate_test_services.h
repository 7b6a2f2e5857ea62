#pragma once
// The services the module's certificate objects find on the host's locator, for tests: allocator,
// tracer and, when asked, the environment expander. Every object made from it must be released
// before it goes; the destructor checks that the services were all given back.

#include "support/test_services.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/types/vector.h>
#include <tovrin/environment_expander.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace product::test {

class CertificateServices {
 public:
  explicit CertificateServices(bool withExpander = false) {
    locator.Set(uvo::IAllocator::Iid, &allocator);
    locator.Set(uvo::ITracer::Iid, &tracer);
    if (withExpander) {
      EXPECT_EQ(tovrin::CreateEnvironmentExpander(expander.put()), uvo::sOk);
      if (expander) locator.Set(tovrin::IEnvironmentExpander::Iid, expander.get());
    }
  }
  ~CertificateServices() {
    expander.reset();
    EXPECT_EQ(tracer.OpenBuffers(), 0);
    EXPECT_EQ(allocator.RefCount(), 1) << "an object still holds the allocator";
    EXPECT_EQ(locator.RefCount(), 1) << "an object still holds the locator";
  }
  CertificateServices(const CertificateServices&) = delete;
  CertificateServices& operator=(const CertificateServices&) = delete;

  // A new `Impl` as its class factory makes it, seen as `I`; null (with a test failure) otherwise.
  template <class Impl, class I>
  uvo::iface_ptr_t<I> Create() {
    uvo::iface_ptr_t<I> object;
    EXPECT_EQ((uvo::CreateObjectInstance<Impl, uvo::LocatorObjectFactory>(&locator, I::Iid, object.put_void())),
              uvo::sOk);
    return object;
  }

  bool Traced(const std::string& part) const {
    for (const auto& text : tracer.Texts())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }

  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator locator;
  uvo::iface_ptr_t<tovrin::IEnvironmentExpander> expander;
};

inline uvo::types::byte_vector_t Bytes(const std::string& text) {
  const auto* first = reinterpret_cast<const unsigned char*>(text.data());
  return uvo::types::byte_vector_t(first, first + text.size());
}

inline uvo::types::byte_vector_t Bytes(const std::vector<std::uint8_t>& bytes) {
  return uvo::types::byte_vector_t(bytes.data(), bytes.data() + bytes.size());
}

}  // namespace product::test

#pragma once
// The services a client object finds on its host's locator, for tests: allocator, tracer, the
// metainfo registry with the HTTP client's credentials descriptors, the HTTP client factory and
// the environment expander. Each test that makes one must release every object it made from it
// before the fixture goes; the destructor checks that the services were all given back.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/metainfo_registry.h>
#include <pilvan/factory.h>
#include <tovrin/environment_expander.h>
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quor_service::test {

class ClientServices {
 public:
  // `withHttpClientFactory` false leaves the HTTP client factory out, for tests that put their own.
  explicit ClientServices(bool withHttpClientFactory = true) {
    locator.Set(uvo::IAllocator::Iid, &allocator);
    locator.Set(uvo::ITracer::Iid, &tracer);
    EXPECT_EQ((uvo::CreateObjectInstance<uvo::services::MetaInfoRegistryImpl, uvo::SimpleObjectFactory>(
                  &locator, uvo::IMetaInfoProvider::Iid, registry.put_void(), &locator)),
              uvo::sOk);
    if (registry) {
      EXPECT_EQ(pilvan::RegisterCredentialDescriptors(*registry), uvo::sOk);
      locator.Set(uvo::IMetaInfoProvider::Iid, registry.get());
    }
    if (withHttpClientFactory) {
      EXPECT_EQ(pilvan::CreateHttpClientFactory(httpClientFactory.put()), uvo::sOk);
      if (httpClientFactory) locator.Set(pilvan::IHttpClientFactory::Iid, httpClientFactory.get());
    }
    EXPECT_EQ(tovrin::CreateEnvironmentExpander(expander.put()), uvo::sOk);
    if (expander) locator.Set(tovrin::IEnvironmentExpander::Iid, expander.get());
  }

  ~ClientServices() {
    expander.reset();
    httpClientFactory.reset();
    registry.reset();
    EXPECT_EQ(tracer.OpenBuffers(), 0);
    EXPECT_EQ(allocator.RefCount(), 1) << "an object still holds the allocator";
    EXPECT_EQ(locator.RefCount(), 1) << "an object still holds the locator";
  }

  ClientServices(const ClientServices&) = delete;
  ClientServices& operator=(const ClientServices&) = delete;

  // Traced lines that contain `part`.
  std::vector<std::string> LinesWith(const std::string& part) const {
    std::vector<std::string> found;
    for (const auto& text : tracer.Texts())
      if (text.find(part) != std::string::npos) found.push_back(text);
    return found;
  }
  // Whether any traced line contains `part`.
  bool Traced(const std::string& part) const { return !LinesWith(part).empty(); }

  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  uvo::test::TestLocator locator;
  uvo::iface_ptr_t<uvo::IMetaInfoProvider> registry;
  uvo::iface_ptr_t<pilvan::IHttpClientFactory> httpClientFactory;
  uvo::iface_ptr_t<tovrin::IEnvironmentExpander> expander;
};

}  // namespace quor_service::test

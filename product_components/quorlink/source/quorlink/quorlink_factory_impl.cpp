/*
 * Makes client objects for the host, handing each one the locator that the factory itself was
 * given. CreateClientFactory builds the factory, and its CreateClient then delegates to
 * QuorClientImpl::Create inside a guard that turns exceptions into result codes.
 */
#include "quorlink_factory_impl.h"

#include "create_object.h"
#include "quorlink_impl.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/trace/trace_stream.h>

namespace quor_service {

namespace {

constexpr const char* kFactoryTracePrefix = "quorcf\t";

}  // namespace

QuorClientFactoryImpl::QuorClientFactoryImpl(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {}

uvo::result_t QuorClientFactoryImpl::CreateClient(IQuorClient** client) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kFactoryTracePrefix << "quor_service::QuorClientFactoryImpl::CreateClient");
    // The pointer must be checked before it is cleared; clearing it early means a failed creation
    // leaves null there.
    UVO_CHECK(client != nullptr);
    *client = nullptr;
    UVO_CHECK_RESULT(QuorClientImpl::Create(locator_.get(), client));
    return uvo::sOk;
  });
}

uvo::result_t CreateClientFactory(uvo::IServiceLocator* locator, IQuorClientFactory** factory) noexcept {
  return CreateTracedObject<QuorClientFactoryImpl>(locator, kFactoryTracePrefix, factory);
}

}  // namespace quor_service

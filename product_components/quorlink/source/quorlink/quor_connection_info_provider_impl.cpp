/*
 * Starts a worker for each request and keeps track of the workers whose threads may still run.
 * Both request methods trace the call and go through StartWorker. The blocking one then waits and
 * copies the answers out, while the asynchronous one returns and lets the handler hear of the
 * progress on the worker's thread. The list of workers exists for the destructor, which waits for
 * the threads in it.
 */
#include "quor_connection_info_provider_impl.h"

#include "create_object.h"
#include "module_classes.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/trace/trace_stream.h>

#include <utility>

namespace quor_service::connection {

uvo::result_t CreateConnectionInfoProvider(uvo::IServiceLocator* locator, IQuorConnectionInfoProvider** provider) {
  return QuorConnectionInfoProviderImpl::Create(locator, &security::CreateCertificateReceiver, provider);
}

uvo::result_t QuorConnectionInfoProviderImpl::Create(uvo::IServiceLocator* locator,
                                                     QuorConnectionInfoWorker::ReceiverCreator createReceiver,
                                                     IQuorConnectionInfoProvider** provider) noexcept {
  return CreateTracedObject<QuorConnectionInfoProviderImpl>(locator, kProviderTracePrefix, provider, createReceiver);
}

QuorConnectionInfoProviderImpl::QuorConnectionInfoProviderImpl(
    uvo::IServiceLocator* locator, QuorConnectionInfoWorker::ReceiverCreator createReceiver)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator),
      createReceiver_(createReceiver) {}

// Joins the workers' threads, so that none still runs in the module once the provider is gone. A
// handler that releases the provider does so on its worker's thread, which is not waited for.
QuorConnectionInfoProviderImpl::~QuorConnectionInfoProviderImpl() {
  // A thread that waits for itself never wakes, so the worker whose thread runs this destructor is
  // left out. The others are waited for without being cancelled, so this takes as long as the
  // slowest of them needs to finish.
  const DWORD current = GetCurrentThreadId();
  for (const auto& worker : workers_)
    if (worker->ThreadId() != current) worker->Wait();
}

uvo::result_t QuorConnectionInfoProviderImpl::GetConnectionInfo(const QuorConnectionInfoRequest& request,
                                                                QuorConnectionInfo& info) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), kProviderTracePrefix, [&] {
    TraceCall("GetConnectionInfo", request);
    uvo::iface_ptr_t<QuorConnectionInfoWorker> worker;
    // Without a handler nothing reports the single steps, so the caller learns the outcome from
    // resultType and the copied fields alone. If the start fails, it throws and info stays
    // untouched.
    StartWorker(request, nullptr, worker);
    // The steps' outcome is in the flags and fields; a failed wait leaves them as far as they got.
    worker->Wait();
    worker->CopyInfo(info);
    return uvo::sOk;
  });
}

uvo::result_t QuorConnectionInfoProviderImpl::GetConnectionInfoAsync(const QuorConnectionInfoRequest& request,
                                                                     IQuorConnectionInfoRequestHandler* handler,
                                                                     uvo::ITaskHandle** controller) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), kProviderTracePrefix, [&] {
    TraceCall("GetConnectionInfoAsync", request);
    // Checked before a worker exists, because a worker accepts a null handler and would run with
    // nobody to receive its answers.
    if (handler == nullptr) return uvo::eInvalidArgument;
    uvo::iface_ptr_t<QuorConnectionInfoWorker> worker;
    StartWorker(request, handler, worker);
    // A null controller means that the caller wants no handle to wait on or cancel with; the
    // request runs all the same.
    if (controller != nullptr)
      UVO_CHECK_RESULT(worker->QueryInterface(uvo::ITaskHandle::Iid, reinterpret_cast<void**>(controller)));
    return uvo::sOk;
  });
}

void QuorConnectionInfoProviderImpl::TraceCall(const char* method, const QuorConnectionInfoRequest& request) {
  // The password stays out of the trace.
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
            kProviderTracePrefix << "quor_service::connection::QuorConnectionInfoProviderImpl::" << method
                                 << " serviceAddress:" << request.serviceAddress
                                 << ",servicePort:" << static_cast<unsigned>(request.servicePort)
                                 << ",userLogin:" << request.userLogin
                                 << ",requestFlags:" << static_cast<unsigned>(request.requestFlags));
}

void QuorConnectionInfoProviderImpl::StartWorker(const QuorConnectionInfoRequest& request,
                                                 IQuorConnectionInfoRequestHandler* handler,
                                                 uvo::iface_ptr_t<QuorConnectionInfoWorker>& worker) {
  UVO_CHECK_RESULT(QuorConnectionInfoWorker::Create(locator_.get(), request, handler, createReceiver_, worker));
  UVO_CHECK(worker);
  // A worker that fails to start throws here and never enters the list, so the destructor has no
  // wait for a thread that was not started.
  UVO_CHECK_RESULT(worker->Start());

  // Workers whose thread has ended are dropped here, so a long-lived provider does not pile them up.
  uvo::types::vector_t<uvo::iface_ptr_t<QuorConnectionInfoWorker>> running;
  // Taken after running is declared, so it is released first: the ended workers swapped into
  // running are let go outside the lock.
  uvo::CriticalSectionLock hold(lock_);
  // Room for all is made up front, so no push_back below can fail halfway and lose workers already
  // moved. With three in the list, four places are reserved.
  running.reserve(workers_.size() + 1);
  // WaitFor(0) only polls. Just sOk means ended; a time-out or a failed wait keeps the worker. If
  // one of three has ended, two move over and the new one makes three.
  for (auto& started : workers_)
    if (started->WaitFor(0) != uvo::sOk) running.push_back(std::move(started));
  running.push_back(worker);
  workers_.swap(running);
}

}  // namespace quor_service::connection

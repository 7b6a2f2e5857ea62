/*
 * Each request gets a worker object with its own thread, and the provider holds a reference to it
 * so that its destructor can wait for threads still running. GetConnectionInfo waits for its
 * worker and copies the answers out. GetConnectionInfoAsync returns once the thread has started
 * and leaves the rest to the handler. Both start their worker through StartWorker, which also
 * clears out finished ones.
 */
#pragma once
// Runs connection-information requests, each on a worker of its own, blocking or in the background.

#include "quor_connection_info_worker.h"

#include <quorlink/interfaces.h>
#include <quorlink/records.h>

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/vector.h>

namespace quor_service::connection {

inline constexpr const char* kProviderTracePrefix = "quorcp\t";

class QuorConnectionInfoProviderImpl : public IQuorConnectionInfoProvider {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, IQuorConnectionInfoProvider>,
                        uvo::InterfaceEntry<IQuorConnectionInfoProvider::Iid, IQuorConnectionInfoProvider>>;
  static constexpr const char* kConstructionFailureContext = kProviderTracePrefix;

  // As CreateConnectionInfoProvider, with the workers' certificate receivers made by `createReceiver`.
  static uvo::result_t Create(uvo::IServiceLocator* locator, QuorConnectionInfoWorker::ReceiverCreator createReceiver,
                              IQuorConnectionInfoProvider** provider) noexcept;

  // Throws uvo::GetInterfaceException without an allocator or a tracer.
  QuorConnectionInfoProviderImpl(uvo::IServiceLocator* locator,
                                 QuorConnectionInfoWorker::ReceiverCreator createReceiver);
  QuorConnectionInfoProviderImpl(const QuorConnectionInfoProviderImpl&) = delete;
  QuorConnectionInfoProviderImpl& operator=(const QuorConnectionInfoProviderImpl&) = delete;

  uvo::result_t GetConnectionInfo(const QuorConnectionInfoRequest& request, QuorConnectionInfo& info) noexcept override;
  // The handler is required and is called on the worker's thread. The worker holds no reference to
  // it, so the caller keeps it alive until OnCompleted.
  uvo::result_t GetConnectionInfoAsync(const QuorConnectionInfoRequest& request,
                                       IQuorConnectionInfoRequestHandler* handler,
                                       uvo::ITaskHandle** controller) noexcept override;

 protected:
  ~QuorConnectionInfoProviderImpl();

 private:
  void TraceCall(const char* method, const QuorConnectionInfoRequest& request);
  void StartWorker(const QuorConnectionInfoRequest& request, IQuorConnectionInfoRequestHandler* handler,
                   uvo::iface_ptr_t<QuorConnectionInfoWorker>& worker);

  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  // Called by each worker's first step on that worker's thread, so it must bear calls from several
  // threads at once.
  QuorConnectionInfoWorker::ReceiverCreator createReceiver_;
  // Guards workers_: requests may come from several threads.
  uvo::CriticalSection lock_;
  // An ended worker, with the answers it holds, stays here until the next request starts or the
  // provider goes.
  uvo::types::vector_t<uvo::iface_ptr_t<QuorConnectionInfoWorker>> workers_ TSA_GUARDED_BY(lock_);
};

}  // namespace quor_service::connection

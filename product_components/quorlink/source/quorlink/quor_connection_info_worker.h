#pragma once
// Answers one connection-information request on a thread of its own: server availability and
// certificate, credentials, the default user's account and the generated certificate, step by step.

#include <quorlink/interfaces.h>
#include <quorlink/records.h>

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/base/handle.h>
#include <component/uvo/system/base/thread.h>
#include <component/uvo/system/threading/runnable.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdint>

namespace quor_service::connection {

inline constexpr const char* kWorkerTracePrefix = "quorcw\t";

class QuorConnectionInfoWorker : public uvo::ITaskHandle {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::ITaskHandle>,
                                          uvo::InterfaceEntry<uvo::ITaskHandle::Iid, uvo::ITaskHandle>>;
  static constexpr const char* kConstructionFailureContext = kWorkerTracePrefix;
  // How the first step gets its certificate receiver; tests give a double.
  using ReceiverCreator = uvo::result_t (*)(uvo::IServiceLocator*, security::IQuorCertificateReceiver**);

  // A new worker, not started, with one reference in `worker`. `handler` may be null; it is not
  // referenced and must live until its OnCompleted.
  static uvo::result_t Create(uvo::IServiceLocator* locator, const QuorConnectionInfoRequest& request,
                              IQuorConnectionInfoRequestHandler* handler, ReceiverCreator createReceiver,
                              uvo::iface_ptr_t<QuorConnectionInfoWorker>& worker) noexcept;

  // Throws uvo::GetInterfaceException without an allocator or a tracer.
  QuorConnectionInfoWorker(uvo::IServiceLocator* locator, const QuorConnectionInfoRequest& request,
                           IQuorConnectionInfoRequestHandler* handler, ReceiverCreator createReceiver);
  QuorConnectionInfoWorker(const QuorConnectionInfoWorker&) = delete;
  QuorConnectionInfoWorker& operator=(const QuorConnectionInfoWorker&) = delete;

  // Makes the client and the cancel event and starts the thread, which holds a reference until it ends.
  uvo::result_t Start() noexcept;

  // uvo::ITaskHandle
  uvo::result_t Wait() noexcept override;
  uvo::result_t WaitFor(std::uint32_t milliseconds) noexcept override;
  uvo::result_t Cancel() noexcept override;

  // The collected answers, copied under the worker's lock.
  void CopyInfo(QuorConnectionInfo& info);
  // The processing thread, for reading its exit code; null until started.
  HANDLE ThreadHandle() const noexcept { return thread_.NativeHandle(); }
  DWORD ThreadId() const noexcept { return thread_.Id(); }

 protected:
  ~QuorConnectionInfoWorker();

 private:
  using Step = uvo::result_t (QuorConnectionInfoWorker::*)();

  uvo::result_t RequestsProcessingThread();
  uvo::result_t Process();
  uvo::result_t RunSteps();
  void Complete() noexcept;
  bool IsCancelled() noexcept;
  void CheckCancelled();
  uvo::result_t RunStep(const char* name, void (QuorConnectionInfoWorker::*body)()) noexcept;
  uvo::result_t CheckServiceAvailbilityStep() noexcept;
  uvo::result_t CheckCredentialsStep() noexcept;
  uvo::result_t RequestDefaultUserPasswordStep() noexcept;
  uvo::result_t RequestConnectionCertificateStep() noexcept;
  void CheckServiceAvailbility();
  void CheckCredentials();
  void RequestDefaultUserPassword();
  void RequestConnectionCertificate();

  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::windows::Handle cancelEvent_;
  uvo::CriticalSection lock_;
  QuorConnectionInfoRequest request_;
  QuorConnectionInfo info_ TSA_GUARDED_BY(lock_);
  uvo::iface_ptr_t<IQuorClient> client_;
  IQuorConnectionInfoRequestHandler* handler_;
  ReceiverCreator createReceiver_;
  uvo::windows::Thread thread_;
};

}  // namespace quor_service::connection

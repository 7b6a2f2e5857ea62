/*
 * Carries one request through its steps on a background thread. Start builds the client with
 * default settings, makes the cancel event and launches the thread; the first step then gives the
 * client its real address and the certificate it found, which the later steps rely on. Answers
 * gather in info_ under lock_, and a bit in resultType marks each one obtained. Exceptions inside
 * a step become its result code, so a failed step does not keep the next from running. Cancel or
 * the handler can end the run early, and the handler's OnCompleted still follows.
 */
#include "quor_connection_info_worker.h"

#include "quorlink_impl.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/security/secret_bytes.h>
#include <component/uvo/system/threading/thread_runnable.h>
#include <component/uvo/trace/trace_stream.h>

#include <pal/windows.h>

#include <new>

namespace quor_service::connection {
namespace {

constexpr char kClassName[] = "quor_service::connection::QuorConnectionInfoWorker::";

// The line comes from the caller, so the exception names the place of the failed call and not this
// helper.
[[noreturn]] void Fail(std::int32_t line, uvo::result_t code, const char16_t* text) {
  throw uvo::ResultCodeException(UVO_SOURCE_FILE, line, code, text);
}

// A time-out answers sFalse and not an error, so callers tell an ended thread from a running one
// by comparing with sOk, not by testing for failure.
uvo::result_t WaitResult(HANDLE thread, DWORD milliseconds) noexcept {
  switch (WaitForSingleObject(thread, milliseconds)) {
    case WAIT_OBJECT_0:
      return uvo::sOk;
    case WAIT_TIMEOUT:
      return uvo::sFalse;
    case WAIT_ABANDONED:
      return uvo::eWaitAbandoned;
    default:
      return uvo::ResultFromLastWin32Error();
  }
}

}  // namespace

uvo::result_t QuorConnectionInfoWorker::Create(uvo::IServiceLocator* locator,
                                               const QuorConnectionInfoRequest& request,
                                               IQuorConnectionInfoRequestHandler* handler,
                                               ReceiverCreator createReceiver,
                                               uvo::iface_ptr_t<QuorConnectionInfoWorker>& worker) noexcept {
  // Cleared first, so that a failed creation leaves the caller with a null pointer and not an
  // earlier worker.
  worker.reset();
  uvo::iface_ptr_t<uvo::ITaskHandle> handle;
  const uvo::result_t created = uvo::CreateObjectInstance<QuorConnectionInfoWorker, uvo::LocatorObjectFactory>(
      locator, handle, request, handler, createReceiver);
  if (UVO_FAILED(created)) return created;
  // The cast down is valid because the line above created exactly this class. The new pointer
  // takes its own reference and handle drops its one on return, which leaves a single reference
  // with the caller.
  worker = uvo::iface_ptr_t<QuorConnectionInfoWorker>(static_cast<QuorConnectionInfoWorker*>(handle.get()));
  return uvo::sOk;
}

QuorConnectionInfoWorker::QuorConnectionInfoWorker(uvo::IServiceLocator* locator,
                                                   const QuorConnectionInfoRequest& request,
                                                   IQuorConnectionInfoRequestHandler* handler,
                                                   ReceiverCreator createReceiver)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator),
      request_(request),
      handler_(handler),
      createReceiver_(createReceiver) {
  // The availability step always runs: the others need its settings.
  request_.requestFlags |= static_cast<std::uint16_t>(QuorConnectionInfoRequestType::ServiceAvailability);
}

// A started worker goes only once its thread dropped its reference, mostly on that thread itself:
// thread_ then closes its handle without waiting.
QuorConnectionInfoWorker::~QuorConnectionInfoWorker() {
  // The worker holds its own copies of these secrets for as long as anyone references it, so they
  // are overwritten before their memory is given back. Copies made by CopyInfo belong to its
  // caller.
  uvo::WipeSecret(request_.userPassword);
  uvo::WipeSecret(info_.accountInfo.password);
  uvo::WipeSecret(info_.generatedCertificateInfo.privateKey);
}

uvo::result_t QuorConnectionInfoWorker::Start() noexcept {
  return uvo::GuardedWithTrace(locator_.get(), kWorkerTracePrefix, [&] {
    UVO_CHECK_RESULT(QuorClientImpl::Create(locator_.get(), client_.put()));
    uvo::iface_ptr_t<IQuorClientConstruct> construct;
    UVO_CHECK_RESULT(client_->QueryInterface(IQuorClientConstruct::Iid, construct.put_void()));
    // The defaults only bring the client into being. The requested address and port follow in
    // CheckServiceAvailbility, on the thread.
    const QuorClientSettings defaults;
    UVO_CHECK_RESULT(construct->Construct(&defaults));
    construct.reset();
    // Manual reset: once cancelled, every later checkpoint sees it.
    cancelEvent_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!cancelEvent_) UVO_THROW_LAST_WIN32_ERROR();
    auto* runnable = new uvo::detail::ThreadRunnableMemFn<QuorConnectionInfoWorker>(
        this, &QuorConnectionInfoWorker::RequestsProcessingThread);
    // The thread's own reference, so a handler may release the last other one while it runs; the
    // thread adopts it once started.
    uvo::iface_ptr_t<QuorConnectionInfoWorker> threadReference(this);
    const uvo::result_t started = thread_.Start(runnable);
    if (UVO_FAILED(started)) UVO_THROW_RESULT(started);
    // Given up only after a successful start, when the thread is there to adopt it. When the start
    // fails, threadReference still owns the reference and releases it as the exception unwinds.
    static_cast<void>(threadReference.detach());
    return uvo::sOk;
  });
}

// Has no time limit and must not be called on the worker's own thread, which would then wait for
// itself.
uvo::result_t QuorConnectionInfoWorker::Wait() noexcept { return WaitResult(thread_.NativeHandle(), INFINITE); }

uvo::result_t QuorConnectionInfoWorker::WaitFor(std::uint32_t milliseconds) noexcept {
  return WaitResult(thread_.NativeHandle(), milliseconds);
}

// Only sets the event and returns at once. The thread notices at its next checkpoint, so a client
// call in progress runs to its end first; use Wait to know that the thread is done. The event is
// made by Start, so before that the call fails.
uvo::result_t QuorConnectionInfoWorker::Cancel() noexcept {
  if (SetEvent(cancelEvent_.get()) == FALSE) return uvo::ResultFromLastWin32Error();
  return uvo::sOk;
}

void QuorConnectionInfoWorker::CopyInfo(QuorConnectionInfo& info) {
  // May be called while the thread still runs and then gives what the steps have stored so far. It
  // blocks while a step or the handler holds the lock.
  uvo::CriticalSectionLock hold(lock_);
  info.resultType = info_.resultType;
  info.certificate = info_.certificate;
  info.serviceInfo = info_.serviceInfo;
  info.accountInfo = info_.accountInfo;
  info.generatedCertificateInfo = info_.generatedCertificateInfo;
}

uvo::result_t QuorConnectionInfoWorker::RequestsProcessingThread() {
  // Adopts the reference that Start took for this thread; dropping it after the run may end the
  // worker, so nothing of it is touched afterwards.
  uvo::iface_ptr_t<QuorConnectionInfoWorker> self;
  self.attach(this);
  return Process();
}

uvo::result_t QuorConnectionInfoWorker::Process() {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kWorkerTracePrefix << kClassName << "RequestsProcessingThread");
  // The handler gets its OnCompleted on either way out. A normal return, early cancel included,
  // passes the Complete after RunSteps; an exception from RunSteps skips that one, and the second
  // callable makes the call instead.
  return uvo::GuardedWithTracer(
      tracer_.get(), kWorkerTracePrefix,
      [&] {
        const uvo::result_t result = RunSteps();
        Complete();
        return result;
      },
      [&] { Complete(); });
}

uvo::result_t QuorConnectionInfoWorker::RunSteps() {
  struct Entry {
    QuorConnectionInfoRequestType type;
    Step step;
  };
  // The order of the table is the order of the run. Availability has to stay first, since it gives
  // the client the settings the other steps connect with.
  static constexpr Entry kSteps[] = {
      {QuorConnectionInfoRequestType::ServiceAvailability, &QuorConnectionInfoWorker::CheckServiceAvailbilityStep},
      {QuorConnectionInfoRequestType::Credentials, &QuorConnectionInfoWorker::CheckCredentialsStep},
      {QuorConnectionInfoRequestType::DefaultUserPassword, &QuorConnectionInfoWorker::RequestDefaultUserPasswordStep},
      {QuorConnectionInfoRequestType::ConnectionCertificate,
       &QuorConnectionInfoWorker::RequestConnectionCertificateStep},
  };
  for (const Entry& entry : kSteps) {
    // A request for Credentials alone runs two steps: the constructor has added the availability
    // flag, and the other two entries are skipped here.
    if ((request_.requestFlags & static_cast<std::uint16_t>(entry.type)) == 0) continue;
    if (IsCancelled()) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelWarning, kWorkerTracePrefix << "Processing thread was cancelled.");
      return uvo::eOperationCancelled;
    }
    // A failed result does not end the loop. It goes to the handler, and without one only the
    // missing bit in resultType shows it.
    const uvo::result_t stepResult = (this->*entry.step)();
    if (handler_ != nullptr) {
      // The handler reads info_ itself and not a copy, so the lock is held for the whole call. A
      // slow handler therefore holds up CopyInfo on other threads.
      uvo::CriticalSectionLock hold(lock_);
      // Anything but sOk stops the run, sFalse included.
      if (handler_->OnStepCompleted(entry.type, info_, stepResult) != uvo::sOk) {
        UVO_TRACE(tracer_.get(), uvo::trace::LevelWarning,
                  kWorkerTracePrefix << "Processing thread was cancelled by request handler");
        UVO_THROW_RESULT(uvo::eOperationCancelled);
      }
    }
  }
  return uvo::sOk;
}

void QuorConnectionInfoWorker::Complete() noexcept {
  if (handler_ == nullptr) return;
  uvo::CriticalSectionLock hold(lock_);
  handler_->OnCompleted(info_);
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kWorkerTracePrefix << "Processing has been finished");
}

// Polls with a zero time-out and never blocks, so it can be called as often as a step has a place
// to stop.
bool QuorConnectionInfoWorker::IsCancelled() noexcept {
  switch (WaitForSingleObject(cancelEvent_.get(), 0)) {
    case WAIT_OBJECT_0:
      return true;
    case WAIT_TIMEOUT:
    case WAIT_ABANDONED:
      return false;
    default:
      // The plain map: a failed poll whose error maps to success counts as a cancel.
      return uvo::ResultFromWin32Error(GetLastError()) == uvo::sOk;
  }
}

// Throws so that a step can stop at any depth. RunStep turns the exception into the step's result,
// and RunSteps then sees the event, which stays set, before it begins another step.
void QuorConnectionInfoWorker::CheckCancelled() {
  if (IsCancelled()) throw uvo::RuntimeError(UVO_SOURCE_FILE, __LINE__, u"Processing is cancelled");
}

// The step bodies report failure by throwing, while the table in RunSteps needs result codes. The
// conversion is done here, once for all four steps.
uvo::result_t QuorConnectionInfoWorker::RunStep(const char* name, void (QuorConnectionInfoWorker::*body)()) noexcept {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kWorkerTracePrefix << kClassName << name);
  return uvo::GuardedWithTracer(tracer_.get(), kWorkerTracePrefix, [&] {
    (this->*body)();
    return uvo::sOk;
  });
}

uvo::result_t QuorConnectionInfoWorker::CheckServiceAvailbilityStep() noexcept {
  return RunStep("CheckServiceAvailbilityStep", &QuorConnectionInfoWorker::CheckServiceAvailbility);
}

uvo::result_t QuorConnectionInfoWorker::CheckCredentialsStep() noexcept {
  return RunStep("CheckCredentialsStep", &QuorConnectionInfoWorker::CheckCredentials);
}

uvo::result_t QuorConnectionInfoWorker::RequestDefaultUserPasswordStep() noexcept {
  return RunStep("RequestDefaultUserPasswordStep", &QuorConnectionInfoWorker::RequestDefaultUserPassword);
}

uvo::result_t QuorConnectionInfoWorker::RequestConnectionCertificateStep() noexcept {
  return RunStep("RequestConnectionCertificateStep", &QuorConnectionInfoWorker::RequestConnectionCertificate);
}

void QuorConnectionInfoWorker::CheckServiceAvailbility() {
  CheckCancelled();
  UVO_CHECK(client_);
  uvo::iface_ptr_t<IQuorClientSettings> clientSettings;
  const uvo::result_t asked = client_->QueryInterface(IQuorClientSettings::Iid, clientSettings.put_void());
  if (UVO_FAILED(asked)) Fail(__LINE__, asked, u"Can't get quor client settings interface");

  QuorClientSettings settings;
  settings.serviceAddress = request_.serviceAddress;
  settings.servicePort = request_.servicePort;

  uvo::iface_ptr_t<security::IQuorCertificateReceiver> receiver;
  const uvo::result_t created = createReceiver_(locator_.get(), receiver.put());
  if (UVO_FAILED(created)) UVO_THROW_RESULT(created);
  UVO_CHECK(receiver);
  CheckCancelled();
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kWorkerTracePrefix << "Certificate receiver has been created");

  // Without the server's certificate the client still connects; the settings then trust no pin.
  security::QuorCertificateChain chain;
  // The last entry is the server's own certificate. A failed fetch is not an error of this step,
  // so the result is only compared and not thrown.
  if (receiver->GetCertificateChain(settings.serviceAddress, settings.servicePort, chain) == uvo::sOk &&
      !chain.empty()) {
    settings.certificate = chain.back().certificateInfo;
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kWorkerTracePrefix << "Certificate has been received");
  }

  // Has to come before GetServiceInfo, because until now the client has only the default settings
  // from Start.
  const uvo::result_t set = clientSettings->SetSettings(&settings);
  if (UVO_FAILED(set)) Fail(__LINE__, set, u"Can't change quor client settings");
  CheckCancelled();

  // Read into a local, so the lock is not held during the call and a failed read leaves info_ as
  // it was.
  QuorServiceInfo serviceInfo;
  const uvo::result_t read = client_->GetServiceInfo(serviceInfo);
  if (UVO_FAILED(read)) Fail(__LINE__, read, u"Can't get quor service info");

  uvo::CriticalSectionLock hold(lock_);
  info_.serviceInfo = std::move(serviceInfo);
  info_.resultType |= static_cast<std::uint16_t>(QuorConnectionInfoRequestType::ServiceAvailability);
  // The certificate and the bit 0x0008 go together: both are set here or neither is. Availability
  // can thus be reported without a certificate.
  if (!settings.certificate.empty()) {
    info_.certificate = settings.certificate;
    info_.resultType |= 0x0008;
  }
}

// Opening a session with the user's login and password is the whole test. The session is not used
// further and is dropped on return.
void QuorConnectionInfoWorker::CheckCredentials() {
  CheckCancelled();
  UVO_CHECK(client_);
  uvo::iface_ptr_t<IQuorClientSession> session;
  const uvo::result_t created = client_->CreateSession(request_.userLogin, request_.userPassword, session.put());
  if (UVO_FAILED(created)) Fail(__LINE__, created, u"Can't create quor session");
  uvo::CriticalSectionLock hold(lock_);
  info_.resultType |= static_cast<std::uint16_t>(QuorConnectionInfoRequestType::Credentials);
}

// Works through a domain session and so does not need the request's password; the login only
// selects the account to look up.
void QuorConnectionInfoWorker::RequestDefaultUserPassword() {
  CheckCancelled();
  UVO_CHECK(client_);
  uvo::iface_ptr_t<IQuorClientSession> session;
  const uvo::result_t created = client_->CreateDomainSession(session.put());
  if (UVO_FAILED(created)) Fail(__LINE__, created, u"Can't create domain session");
  CheckCancelled();
  uvo::iface_ptr_t<IQuorAccountService> accounts;
  const uvo::result_t asked = session->GetAccountService(accounts.put());
  if (UVO_FAILED(asked)) Fail(__LINE__, asked, u"Can't get user account service");
  CheckCancelled();
  // GetAccountInfo writes straight into info_, so the lock covers the call itself. The bit is set
  // only after success, so accountInfo counts only when its bit is there.
  uvo::CriticalSectionLock hold(lock_);
  const uvo::result_t read = accounts->GetAccountInfo(request_.userLogin, info_.accountInfo);
  if (UVO_FAILED(read)) Fail(__LINE__, read, u"Can't get user account info");
  info_.resultType |= static_cast<std::uint16_t>(QuorConnectionInfoRequestType::DefaultUserPassword);
}

void QuorConnectionInfoWorker::RequestConnectionCertificate() {
  CheckCancelled();
  UVO_CHECK(client_);
  // Held to the end of the step, since both attempts below write into info_. CopyInfo waits that
  // long, but Cancel takes no lock and still gets through to the checkpoints.
  uvo::CriticalSectionLock hold(lock_);
  uvo::iface_ptr_t<IQuorClientSession> session;
  const uvo::result_t created = client_->CreateDomainSession(session.put());
  if (UVO_FAILED(created)) Fail(__LINE__, created, u"Can't create domain session");
  CheckCancelled();
  // Only a failed certificate query leads to the second attempt with the user's own login. A
  // domain session that cannot be opened has already ended the step above.
  if (UVO_FAILED(session->GetGeneratedCertificate(info_.generatedCertificateInfo))) {
    // Lets go of the domain session before the user's session is opened into the same pointer.
    session.reset();
    CheckCancelled();
    const uvo::result_t opened = client_->CreateSession(request_.userLogin, request_.userPassword, session.put());
    if (UVO_FAILED(opened)) Fail(__LINE__, opened, u"Can't create user's session");
    CheckCancelled();
    const uvo::result_t read = session->GetGeneratedCertificate(info_.generatedCertificateInfo);
    if (UVO_FAILED(read)) UVO_THROW_RESULT(read);
  }
  // Reached from either attempt, so the bit tells that a certificate was obtained but not through
  // which session.
  info_.resultType |= 0x0010;
}

}  // namespace quor_service::connection

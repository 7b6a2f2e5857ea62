// The connection-information provider and its workers against the test server: the steps in
// order, their flags, cancelling, a handler that stops, and the blocking call.

#include "client_fixture.h"
#include "client_services.h"
#include "quor_connection_info_provider_impl.h"
#include "quor_connection_info_worker.h"

#include <component/uvo/rtl/object_impl.h>
#include <quor_server/server.h>
#include <quorlink/interfaces.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quor_service::connection {
namespace {

using test::Answer;
using test::Bytes;
using test::kLoginPath;

// Upper limit for every wait on a Signal, so a missing event fails the test instead of blocking
// the run.
constexpr auto kNoHang = std::chrono::seconds(60);
// The result a step reports when a cancel cut it short.
constexpr std::int32_t kCancelledStep = static_cast<std::int32_t>(0x80000072);
// The exit code of a worker thread that was cancelled or stopped by its handler. It differs from
// the code of the cancelled step.
constexpr DWORD kCancelledThread = 0x80000051;

std::string Text(const uvo::types::byte_vector_t& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A flag that one thread raises and another waits for.
class Signal {
 public:
  // The flag stays raised for good, so a thread that starts waiting afterwards returns at once.
  void Raise() {
    std::lock_guard hold(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  // Returns false when the time runs out. The predicate covers a raise that came before the wait
  // as well as spurious wakeups.
  bool WaitRaised() {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, kNoHang, [&] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

// What the certificate receivers of the current test do.
struct ReceiverScript {
  // A failure here means no receiver comes into being at all, whereas `answer` is what an existing
  // receiver returns after filling in the chain.
  uvo::result_t creation = uvo::sOk;
  uvo::result_t answer = uvo::sOk;
  Signal* entered = nullptr;  // raised when the receiver is asked
  Signal* proceed = nullptr;  // awaited before it answers
};
// Global because CreateFakeReceiver is handed over as a plain function and cannot carry state of
// its own. Workers read it from their threads, so a test sets it before starting a request, and
// the signals it points to must outlive the worker.
ReceiverScript script;

class FakeReceiver : public security::IQuorCertificateReceiver {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, security::IQuorCertificateReceiver>,
                        uvo::InterfaceEntry<security::IQuorCertificateReceiver::Iid, security::IQuorCertificateReceiver>>;

  uvo::result_t GetCertificateChain(const uvo::types::u16string_t&, std::uint16_t,
                                    security::QuorCertificateChain& chain) override {
    // Raised before the wait below: once a test sees `entered`, the worker is known to be inside
    // its first step and stays there until `proceed`.
    if (script.entered != nullptr) script.entered->Raise();
    if (script.proceed != nullptr) {
      EXPECT_TRUE(script.proceed->WaitRaised());
    }
    security::QuorCertificateData server;
    server.certificateInfo = Bytes(quor_server::SharedTestPki().selfSigned.certificatePem);
    // The chain is filled in whatever the answer is, and its first entry is no certificate. A
    // worker that ignored the return code or took the wrong end of the chain would be noticed.
    chain.push_back(security::QuorCertificateData{Bytes("an issuer")});
    chain.push_back(server);
    return script.answer;
  }

 protected:
  ~FakeReceiver() = default;
};

// Stands in for the real receiver factory when the provider is created.
uvo::result_t CreateFakeReceiver(uvo::IServiceLocator*, security::IQuorCertificateReceiver** receiver) {
  if (UVO_FAILED(script.creation)) return script.creation;
  return uvo::CreateObjectInstance<FakeReceiver, uvo::SimpleObjectFactory>(
      nullptr, security::IQuorCertificateReceiver::Iid, reinterpret_cast<void**>(receiver));
}

// Passes every line on; holds the thread that writes a line containing `gatedText` until opened.
class GatingTracer final : public uvo::ITracer {
 public:
  // Keeps only a reference, so the inner tracer must live longer than this object.
  explicit GatingTracer(uvo::ITracer& inner) : inner_(inner) {}
  // The fixture owns the tracer as a plain member, so counting is pointless: the constant 1 never
  // leads to deletion.
  std::int32_t AddRef() override { return 1; }
  std::int32_t Release() override { return 1; }
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override { return inner_.QueryInterface(iid, out); }
  uvo::result_t GetTraceBuffer(std::uint32_t level, char** buffer, std::int32_t size) override {
    return inner_.GetTraceBuffer(level, buffer, size);
  }
  uvo::result_t CommitTraceBuffer(char* text, std::int32_t length) override {
    // The text is searched before the buffer goes back to the inner tracer with the commit.
    const bool gated = std::string(text, static_cast<std::size_t>(length)).find(gatedText) != std::string::npos;
    // Committed before the thread is held, so the line is already captured while the test looks at
    // the stopped worker.
    const uvo::result_t committed = inner_.CommitTraceBuffer(text, length);
    if (gated) {
      reached.Raise();
      EXPECT_TRUE(open.WaitRaised());
    }
    return committed;
  }

  // A control character that plain trace lines do not contain, so nothing is held by default. An
  // empty string would be found in every line. A test changes it before it starts a worker, as it
  // is read without a lock.
  std::string gatedText = "\x01";
  Signal reached;
  Signal open;

 private:
  uvo::ITracer& inner_;
};

// One callback as it arrived. `resultType` is copied at that moment and so shows the flags reached
// after that step.
struct StepReport {
  QuorConnectionInfoRequestType type;
  std::int32_t result;
  std::uint16_t resultType;
};

// Records what a worker reports, from the worker's thread. It lives on the test's stack and its
// reference counts are constant, so each test must see the worker's thread end before the handler
// goes out of scope.
class RecordingHandler final : public IQuorConnectionInfoRequestHandler {
 public:
  std::int32_t AddRef() override { return 1; }
  std::int32_t Release() override { return 1; }
  uvo::result_t QueryInterface(uvo::iid_t, void**) override { return uvo::eNoInterface; }

  uvo::result_t OnStepCompleted(QuorConnectionInfoRequestType type, const QuorConnectionInfo& info,
                                std::int32_t result) override {
    std::lock_guard hold(mutex_);
    steps.push_back({type, result, info.resultType});
    // The step is stored before the comparison, so stopAfter = 2 answers sFalse on the second
    // step. The size is at least 1 here, which is why 0 never stops anything.
    return steps.size() == stopAfter ? uvo::sFalse : uvo::sOk;
  }
  uvo::result_t OnCompleted(const QuorConnectionInfo& info) override {
    {
      std::lock_guard hold(mutex_);
      ++completions;
      final = info;
      // GetCurrentThread gives a pseudo handle that means whichever thread uses it. The duplicate
      // is a real handle that the test's thread can wait on, even after the worker object is gone.
      HANDLE own = nullptr;
      EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS));
      thread_.reset(own);
    }
    // Both releases happen outside the lock and on the worker's own thread, and they may be the
    // last ones for the provider and the worker. They come before `completed` is raised, so
    // whoever waits for it finds them done.
    providerReleasedOnCompletion.reset();
    releasedOnCompletion.reset();
    completed.Raise();
    return uvo::sOk;
  }

  // Whether the thread that completed has ended, even when nothing else holds its worker; with 0,
  // whether it has ended already.
  bool WaitThreadEnded(DWORD milliseconds = 60000) {
    // thread_ is set only during OnCompleted, so there is nothing to wait for before that.
    // OnCompleted has left the lock by the time it raises the signal, so holding it during the
    // wait below blocks nobody there.
    if (!completed.WaitRaised()) return false;
    std::lock_guard hold(mutex_);
    return WaitForSingleObject(thread_.get(), milliseconds) == WAIT_OBJECT_0;
  }

  std::vector<QuorConnectionInfoRequestType> Types() {
    std::lock_guard hold(mutex_);
    std::vector<QuorConnectionInfoRequestType> types;
    for (const auto& step : steps) types.push_back(step.type);
    return types;
  }

  std::size_t stopAfter = 0;  // the step count at which the handler answers 1; 0 never
  std::vector<StepReport> steps;
  int completions = 0;
  QuorConnectionInfo final;
  Signal completed;
  // Filled only by the test in which the handler itself drops the last references.
  uvo::iface_ptr_t<uvo::ITaskHandle> releasedOnCompletion;
  uvo::iface_ptr_t<IQuorConnectionInfoProvider> providerReleasedOnCompletion;

 private:
  std::mutex mutex_;
  uvo::windows::Handle thread_;
};

class ConnectionInfoTest : public ::testing::Test {
 protected:
  static constexpr const char* kAccountPath = "/api/1.0/security/accounts/admin";
  static constexpr const char* kCertificatePath = "/api/1.0/sslConfig/certificateProvider/commonrnhcertificate";
  static constexpr const char* kKeyPath = "/api/1.0/sslConfig/certificateProvider/commonrnhcertificate/privatekey";

  void SetUp() override {
    // Starts from a receiver that succeeds without waiting, whatever the previous test scripted.
    script = ReceiverScript{};
    // Puts the gating tracer in place of the one ClientServices registered. This has to come
    // before the provider is created, so that the provider finds it on the locator.
    services.locator.Set(uvo::ITracer::Iid, &tracer);
    server.SetResponse("/api/about", Answer(200, "<about><name>Q</name><version>7</version><supportedApi><api "
                                                 "version=\"1.0\" location=\"/api/1.0\"/></supportedApi></about>"));
    server.SetResponse(kLoginPath, Answer(200, {}, {{"Set-Cookie", quor_server::MakeSetCookie(
                                                                       "sid", "v", quor_server::CookieExpiry::Future)}}));
    server.SetResponse(kAccountPath, Answer(200, "<account user=\"admin\" role=\"operator\" password=\"pw\"/>"));
    // The bodies are Base64: the certificate decodes to CERT and the private key below to KEY,
    // which the tests compare with.
    server.SetResponse(kCertificatePath, Answer(200, "<certificate><body>Q0VSVA==</body></certificate>"));
    server.SetResponse(kKeyPath, Answer(200, "<certificate><privatekey>S0VZ</privatekey></certificate>"));
    ASSERT_EQ(QuorConnectionInfoProviderImpl::Create(&services.locator, &CreateFakeReceiver, provider.put()),
              uvo::sOk);
  }
  void TearDown() override {
    // Opened before the provider is released: that release waits for the workers, and one still
    // held at the gate would keep it waiting.
    tracer.open.Raise();
    // Goes before the script is reset, since a running worker may still read it.
    provider.reset();
    script = ReceiverScript{};
  }

  // Port and credentials fit the answers scripted in SetUp. The password must not turn up in any
  // traced line, which two tests check.
  QuorConnectionInfoRequest Request(std::uint16_t flags) const {
    QuorConnectionInfoRequest request;
    request.requestFlags = flags;
    request.serviceAddress = u"127.0.0.1";
    request.servicePort = server.Port();
    request.userLogin = "admin";
    request.userPassword = "hunter2";
    return request;
  }

  // Starts the request with `handler` and waits for its thread; returns the thread's exit code.
  DWORD RunAsync(std::uint16_t flags, RecordingHandler& handler) {
    uvo::iface_ptr_t<uvo::ITaskHandle> controller;
    EXPECT_EQ(provider->GetConnectionInfoAsync(Request(flags), &handler, controller.put()), uvo::sOk);
    if (!controller) return 0;
    EXPECT_EQ(controller->Wait(), uvo::sOk);
    // Read only after Wait, because a thread that is still running has no final exit code.
    return ExitCode(*controller);
  }
  static DWORD ExitCode(uvo::ITaskHandle& controller) {
    DWORD code = 0;
    // ITaskHandle does not offer the thread's handle, so the cast goes to the class of the workers
    // this provider starts.
    EXPECT_TRUE(GetExitCodeThread(static_cast<QuorConnectionInfoWorker&>(controller).ThreadHandle(), &code));
    return code;
  }

  // Declared first and destroyed last: the tracer refers into it, and its destructor expects the
  // other objects to have given everything back.
  test::ClientServices services;
  GatingTracer tracer{services.tracer};
  quor_server::Server server;
  uvo::iface_ptr_t<IQuorConnectionInfoProvider> provider;
};

using Type = QuorConnectionInfoRequestType;

TEST_F(ConnectionInfoTest, SelectedStepsRunInOrderAndSetTheirFlags) {
  struct Case {
    std::uint16_t flags;
    std::vector<Type> steps;
    std::uint16_t resultType;
  };
  const std::vector<Type> all{Type::ServiceAvailability, Type::Credentials, Type::DefaultUserPassword,
                              Type::ConnectionCertificate};
  // The availability step runs even with no flag set. 0x000E adds the three other steps, and bits
  // above the lowest four select nothing: 0xFFF0 behaves like 0 and 0xFFFF like 0x000E.
  for (const Case& c : {Case{0, {Type::ServiceAvailability}, 0x0009}, Case{0x000E, all, 0x001F},
                        Case{0xFFF0, {Type::ServiceAvailability}, 0x0009}, Case{0xFFFF, all, 0x001F}}) {
    RecordingHandler handler;
    EXPECT_EQ(RunAsync(c.flags, handler), 0u) << c.flags;
    EXPECT_EQ(handler.Types(), c.steps) << c.flags;
    for (const auto& step : handler.steps) EXPECT_EQ(step.result, 0) << c.flags;
    EXPECT_EQ(handler.completions, 1);
    EXPECT_EQ(handler.final.resultType, c.resultType) << c.flags;
  }
  // Flags only ever grow, step by step; the server's certificate is the chain's last.
  RecordingHandler handler;
  RunAsync(0x000E, handler);
  ASSERT_EQ(handler.steps.size(), 4u);
  // From 0x0009 the credentials step adds 0x0002, which gives 0x000B. The account step then adds
  // 0x0004 for 0x000F, and the certificate step adds 0x0010 for 0x001F.
  EXPECT_EQ(handler.steps[0].resultType, 0x0009);
  EXPECT_EQ(handler.steps[1].resultType, 0x000B);
  EXPECT_EQ(handler.steps[2].resultType, 0x000F);
  EXPECT_EQ(handler.steps[3].resultType, 0x001F);
  EXPECT_EQ(Text(handler.final.certificate), quor_server::SharedTestPki().selfSigned.certificatePem);
  EXPECT_EQ(std::u16string(handler.final.accountInfo.password.view()), u"pw");
  EXPECT_EQ(Text(handler.final.generatedCertificateInfo.privateKey), "KEY");
  EXPECT_TRUE(services.Traced("quorcw\tProcessing has been finished"));
  EXPECT_FALSE(services.Traced("hunter2"));
}

TEST_F(ConnectionInfoTest, AFailedStepIsReportedAndTheNextStepsStillRun) {
  // Replaces the good login answer from SetUp, so only the credentials step is refused.
  server.SetResponse(kLoginPath, Answer(401));
  RecordingHandler handler;
  // The thread still ends with 0: a failed step is not a failure of the run.
  EXPECT_EQ(RunAsync(0x0006, handler), 0u);
  ASSERT_EQ(handler.Types(), (std::vector<Type>{Type::ServiceAvailability, Type::Credentials, Type::DefaultUserPassword}));
  EXPECT_LT(handler.steps[1].result, 0);
  // 0x0009 from the availability step plus 0x0004 from the account step; 0x0002 is missing because
  // the login failed.
  EXPECT_EQ(handler.final.resultType, 0x000D);
}

TEST_F(ConnectionInfoTest, WithoutTheReceiversCertificateNoCertificateFlagIsSet) {
  struct Case {
    uvo::result_t creation;
    uvo::result_t answer;
  };
  // The receiver cannot be made, answers sFalse, or fails. sFalse is a success code, yet only sOk
  // makes the worker use the chain, which the fake fills in each time.
  for (const Case& c : {Case{uvo::eOutOfMemory, uvo::sOk}, Case{uvo::sOk, uvo::sFalse}, Case{uvo::sOk, uvo::eUnexpected}}) {
    script.creation = c.creation;
    script.answer = c.answer;
    RecordingHandler handler;
    EXPECT_EQ(RunAsync(0x0002, handler), 0u);
    // The test server's certificate is trusted only when pinned, so the availability step fails
    // too; a receiver that cannot be made fails it with its own code.
    ASSERT_EQ(handler.steps.size(), 2u);
    if (UVO_FAILED(c.creation))
      EXPECT_EQ(handler.steps[0].result, c.creation);
    else
      EXPECT_LT(handler.steps[0].result, 0);
    // Not even the availability flags are set, as both steps failed.
    EXPECT_EQ(handler.final.resultType, 0) << std::hex << c.creation << c.answer;
    EXPECT_TRUE(handler.final.certificate.empty());
  }
}

TEST_F(ConnectionInfoTest, TheLoginSessionFetchesTheGeneratedCertificateWhenTheDomainSessionCannot) {
  // Both authorizations of the domain request are refused.
  server.RespondUnauthorized(kCertificatePath, 2);
  RecordingHandler handler;
  EXPECT_EQ(RunAsync(0x0008, handler), 0u);
  ASSERT_EQ(handler.steps.size(), 2u);
  EXPECT_EQ(handler.steps[1].result, 0);
  // 0x0009 plus 0x0010. The fallback logs in, but the credentials step was not selected, so 0x0002
  // stays clear.
  EXPECT_EQ(handler.final.resultType, 0x0019);
  EXPECT_EQ(Text(handler.final.generatedCertificateInfo.certificate), "CERT");
  std::vector<std::string> cookies;
  for (const auto& request : server.Requests())
    if (request.path == kCertificatePath) cookies.push_back(test::HeaderOf(request, "Cookie"));
  // Two refused requests from the domain session, which has no cookie, and a third from the login
  // session, which sends one and gets the certificate.
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_TRUE(cookies[0].empty());
  EXPECT_FALSE(cookies[2].empty());

  // Neither session gets it: the step fails and its flag stays clear.
  server.RespondUnauthorized(kCertificatePath, 100);
  RecordingHandler refused;
  EXPECT_EQ(RunAsync(0x0008, refused), 0u);
  ASSERT_EQ(refused.steps.size(), 2u);
  EXPECT_LT(refused.steps[1].result, 0);
  EXPECT_EQ(refused.final.resultType, 0x0009);
}

TEST_F(ConnectionInfoTest, CancelBeforeTheFirstStepRunsNoStep) {
  // Holds the worker at the line it traces on entering its thread function, before any step. Set
  // before the request starts, so the worker sees it from its first line.
  tracer.gatedText = "QuorConnectionInfoWorker::RequestsProcessingThread";
  RecordingHandler handler;
  uvo::iface_ptr_t<uvo::ITaskHandle> controller;
  ASSERT_EQ(provider->GetConnectionInfoAsync(Request(0x000F), &handler, controller.put()), uvo::sOk);
  ASSERT_TRUE(tracer.reached.WaitRaised());
  // Zero asks without waiting: sFalse while the thread runs, sOk further down once it has ended.
  EXPECT_EQ(controller->WaitFor(0), uvo::sFalse);
  // Cancel returns while the worker is still held at the gate, so it only makes the request and
  // does not wait for the end.
  EXPECT_EQ(controller->Cancel(), uvo::sOk);
  tracer.open.Raise();
  EXPECT_EQ(controller->Wait(), uvo::sOk);
  EXPECT_EQ(controller->WaitFor(0), uvo::sOk);
  EXPECT_EQ(ExitCode(*controller), kCancelledThread);
  EXPECT_TRUE(handler.steps.empty());
  // The handler gets its final call even when no step ran.
  EXPECT_EQ(handler.completions, 1);
  EXPECT_EQ(handler.final.resultType, 0);
  EXPECT_TRUE(services.Traced("quorcw\tProcessing thread was cancelled."));
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ConnectionInfoTest, CancelDuringAStepEndsItAndEveryLaterStep) {
  Signal entered, proceed;
  script.entered = &entered;
  script.proceed = &proceed;
  RecordingHandler handler;
  uvo::iface_ptr_t<uvo::ITaskHandle> controller;
  ASSERT_EQ(provider->GetConnectionInfoAsync(Request(0x000E), &handler, controller.put()), uvo::sOk);
  // Guarantees that the cancel arrives inside the first step, while the receiver is being asked.
  ASSERT_TRUE(entered.WaitRaised());
  EXPECT_EQ(controller->Cancel(), uvo::sOk);
  proceed.Raise();
  EXPECT_EQ(controller->Wait(), uvo::sOk);
  EXPECT_EQ(ExitCode(*controller), kCancelledThread);
  // The interrupted step is still reported, with the cancel code. The three other selected steps
  // are not reported at all.
  ASSERT_EQ(handler.steps.size(), 1u);
  EXPECT_EQ(handler.steps[0].result, kCancelledStep);
  EXPECT_EQ(handler.completions, 1);
  EXPECT_EQ(handler.final.resultType, 0);
  // The receiver is asked before the first request to the server, so a cancel at that point keeps
  // the server untouched.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ConnectionInfoTest, AFailedCancelPollCountsAsACancelOnlyWhenItsErrorMapsToSuccess) {
  struct Case {
    DWORD error;
    std::int32_t stepResult;
    std::uint16_t resultType;
  };
  // A failed poll is judged by its error code. ERROR_SUCCESS ends the step as cancelled, while
  // ERROR_INVALID_HANDLE is passed over and the step completes with its usual flags.
  for (const Case& c : {Case{ERROR_SUCCESS, kCancelledStep, 0}, Case{ERROR_INVALID_HANDLE, 0, 0x0009}}) {
    Signal entered, proceed;
    script.entered = &entered;
    script.proceed = &proceed;
    RecordingHandler handler;
    uvo::iface_ptr_t<uvo::ITaskHandle> controller;
    ASSERT_EQ(provider->GetConnectionInfoAsync(Request(0), &handler, controller.put()), uvo::sOk);
    ASSERT_TRUE(entered.WaitRaised());
    {
      // The worker's next wait is the poll after it applied the settings; nothing else waits meanwhile.
      pal::test::ScopedFailure failure("WaitForSingleObject", c.error);
      // The worker may go on only after the failure is armed, or its poll could get past unharmed.
      proceed.Raise();
      // Waits for the handler's signal and leaves the controller's Wait until after the block, so
      // that it cannot take the injected failure meant for the worker.
      ASSERT_TRUE(handler.completed.WaitRaised());
      // Nothing pending means the worker's poll really took the injected failure.
      EXPECT_EQ(pal::test::PendingFailures("WaitForSingleObject"), 0u) << c.error;
    }
    EXPECT_EQ(controller->Wait(), uvo::sOk);
    ASSERT_EQ(handler.steps.size(), 1u) << c.error;
    EXPECT_EQ(handler.steps[0].result, c.stepResult) << c.error;
    EXPECT_EQ(handler.final.resultType, c.resultType) << c.error;
  }
}

TEST_F(ConnectionInfoTest, AHandlerThatAnswersNonZeroStopsProcessing) {
  RecordingHandler handler;
  handler.stopAfter = 2;
  // The exit code is the same as after Cancel; only the traced line tells the two apart.
  EXPECT_EQ(RunAsync(0x000E, handler), kCancelledThread);
  EXPECT_EQ(handler.Types(), (std::vector<Type>{Type::ServiceAvailability, Type::Credentials}));
  EXPECT_EQ(handler.completions, 1);
  EXPECT_TRUE(services.Traced("quorcw\tProcessing thread was cancelled by request handler"));
}

TEST_F(ConnectionInfoTest, AsyncCallRefusesAMissingHandlerAndMayGoWithoutController) {
  EXPECT_EQ(provider->GetConnectionInfoAsync(Request(0), nullptr, nullptr), uvo::eInvalidArgument);
  EXPECT_TRUE(server.Requests().empty());

  RecordingHandler handler;
  ASSERT_EQ(provider->GetConnectionInfoAsync(Request(0), &handler, nullptr), uvo::sOk);
  // There is no controller to wait on, so the handler's own handle to the thread is used.
  ASSERT_TRUE(handler.WaitThreadEnded());
  // Released while the handler still exists, since the handler is destroyed before TearDown runs.
  provider.reset();
  EXPECT_EQ(handler.final.resultType, 0x0009);
}

TEST_F(ConnectionInfoTest, AHandlerMayReleaseTheProviderAndTheWorkersLastReferenceWhenItCompletes) {
  Signal entered, proceed;
  script.entered = &entered;
  script.proceed = &proceed;
  RecordingHandler handler;
  // The controller goes straight into the handler, so the test keeps no reference to the worker
  // itself.
  ASSERT_EQ(provider->GetConnectionInfoAsync(Request(0), &handler, handler.releasedOnCompletion.put()), uvo::sOk);
  ASSERT_TRUE(entered.WaitRaised());
  // The worker is held in the receiver and cannot reach OnCompleted yet, so the handler's field
  // can be filled without a race. The provider then goes on the worker's own thread, where waiting
  // for that worker to end would never finish.
  handler.providerReleasedOnCompletion = std::move(provider);
  proceed.Raise();
  ASSERT_TRUE(handler.WaitThreadEnded());
  EXPECT_EQ(handler.completions, 1);
  EXPECT_EQ(handler.final.resultType, 0x0009);
}

TEST_F(ConnectionInfoTest, ReleasingTheProviderWaitsForItsWorkersToEnd) {
  Signal entered, proceed;
  script.entered = &entered;
  script.proceed = &proceed;
  RecordingHandler handler;
  ASSERT_EQ(provider->GetConnectionInfoAsync(Request(0), &handler, nullptr), uvo::sOk);
  ASSERT_TRUE(entered.WaitRaised());
  // Releasing blocks until the worker has ended, and the worker waits for `proceed`. On this
  // thread the release would keep `proceed` from being raised.
  std::thread releasing([&] { provider.reset(); });
  proceed.Raise();
  releasing.join();
  // The worker's thread has ended by the time the provider is gone: nothing of it runs on.
  EXPECT_TRUE(handler.WaitThreadEnded(0));
  EXPECT_EQ(handler.completions, 1);
}

TEST_F(ConnectionInfoTest, TheWorkerAnswersOnlyTheTaskHandle) {
  RecordingHandler handler;
  uvo::iface_ptr_t<uvo::ITaskHandle> controller;
  ASSERT_EQ(provider->GetConnectionInfoAsync(Request(0), &handler, controller.put()), uvo::sOk);
  // Both ids must lead to the same object address, as identity of an object is judged by it.
  for (const uvo::iid_t iid : {uvo::iid_t{0}, uvo::ITaskHandle::Iid}) {
    uvo::iface_ptr_t<uvo::IObject> found;
    EXPECT_EQ(controller->QueryInterface(iid, found.put_void()), uvo::sOk);
    EXPECT_EQ(found.get(), static_cast<uvo::IObject*>(controller.get()));
  }
  // Starts as a valid pointer, but only the returned code is checked.
  void* other = &handler;
  EXPECT_EQ(controller->QueryInterface(IQuorConnectionInfoProvider::Iid, &other), uvo::eNoInterface);
  // The thread must end before the local handler it calls goes out of scope.
  EXPECT_EQ(controller->Wait(), uvo::sOk);
}

TEST_F(ConnectionInfoTest, BlockingCallReturnsZeroWithTheFlagsOfTheStepsThatSucceeded) {
  QuorConnectionInfo info;
  // A leftover from the caller: the call has to start from clear flags, or the result would be
  // 0x011F and not 0x001F.
  info.resultType = 0x0100;
  EXPECT_EQ(provider->GetConnectionInfo(Request(0x000E), info), uvo::sOk);
  EXPECT_EQ(info.resultType, 0x001F);
  EXPECT_EQ(std::u16string(info.accountInfo.login.view()), u"admin");
  EXPECT_EQ(Text(info.generatedCertificateInfo.certificate), "CERT");
  // The blocking call does not write the closing line that an asynchronous run does.
  EXPECT_FALSE(services.Traced("Processing has been finished"));
  // The request is traced with its flags in decimal, 0x000E as 14, and without the password.
  EXPECT_TRUE(services.Traced("quorcp\tquor_service::connection::QuorConnectionInfoProviderImpl::GetConnectionInfo "
                              "serviceAddress:127.0.0.1,servicePort:" +
                              std::to_string(server.Port()) + ",userLogin:admin,requestFlags:14"));
  EXPECT_FALSE(services.Traced("hunter2"));

  // Every step failing still answers 0.
  std::uint16_t gonePort = 0;
  {
    quor_server::Server gone;
    // Read while the server lives; after the block nothing listens on that port.
    gonePort = gone.Port();
  }
  QuorConnectionInfoRequest request = Request(0x000E);
  request.servicePort = gonePort;
  // Reuses `info`, so the 0x001F from the first call must be cleared even though no step sets
  // anything.
  EXPECT_EQ(provider->GetConnectionInfo(request, info), uvo::sOk);
  EXPECT_EQ(info.resultType, 0);
}

TEST_F(ConnectionInfoTest, AWorkerThatCannotStartFailsBothCalls) {
  // Starting a worker can fail at the event or at the thread, and both must come back to the
  // caller as eOutOfMemory.
  for (const char* function : {"CreateEventW", "_beginthreadex"}) {
    RecordingHandler handler;
    uvo::iface_ptr_t<uvo::ITaskHandle> controller;
    {
      // Limited to this block so that the blocking call below gets an injected failure of its own.
      pal::test::ScopedFailure failure(function, ERROR_NOT_ENOUGH_MEMORY);
      EXPECT_EQ(provider->GetConnectionInfoAsync(Request(0), &handler, controller.put()), uvo::eOutOfMemory)
          << function;
    }
    EXPECT_FALSE(controller);
    // With no thread there is no callback either: the returned code is the only report.
    EXPECT_EQ(handler.completions, 0);
    QuorConnectionInfo info;
    pal::test::ScopedFailure failure(function, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(provider->GetConnectionInfo(Request(0), info), uvo::eOutOfMemory) << function;
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ConnectionInfoTest, EndedWorkersAreDroppedWhenTheNextStarts) {
  RecordingHandler handler;
  uvo::iface_ptr_t<uvo::ITaskHandle> controller;
  ASSERT_EQ(provider->GetConnectionInfoAsync(Request(0), &handler, controller.put()), uvo::sOk);
  EXPECT_EQ(controller->Wait(), uvo::sOk);
  // Held by the caller and the provider until the next request.
  EXPECT_EQ(controller->AddRef(), 3);
  // Takes back the reference added for the count, which leaves the caller's and the provider's.
  EXPECT_EQ(controller->Release(), 2);
  QuorConnectionInfo info;
  // A blocking call starts a worker too, and that is when the provider lets go of the ended one.
  EXPECT_EQ(provider->GetConnectionInfo(Request(0), info), uvo::sOk);
  // The caller's reference plus the one added here; the provider's is gone.
  EXPECT_EQ(controller->AddRef(), 2);
  EXPECT_EQ(controller->Release(), 1);
}

}  // namespace
}  // namespace quor_service::connection

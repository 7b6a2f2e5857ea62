// The security rating calculator over the GUI stub's providers: what it delivers to the dialog,
// what it traces, and the cloud request's ways of ending.
#include <tgbgui/base_gui_calls.h>
#include <tgbgui/security_rating_calculator.h>

#include <agent/information_provider_stand_ins.h>
#include <tgbgui/module_info.h>

#include <ornwick/test_api.h>

#include <product/common/trusted_apps.h>

#include <quindle/plugin.h>
#include <quindle/test_hooks.h>
#include <quindle/thread_pool.h>

#include "gui_stub_double.h"
#include "root_fixture.h"
#include "traced_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using agent::ModuleGwoInfoProviderStandIn;
using Completion = agent::ModuleGwoInfoProviderStandIn::Completion;
using plugin::GuiProvider;

// The traces print the ids in decimal: 0x12345 appears there as 74565.
constexpr std::int64_t kAppId = 0x12345;
// Wider than 32 bits, so a module id cut short on its way would show; traces print it as
// 737894400291.
constexpr std::uint64_t kModuleId = 0xABCDEF0123ull;
constexpr uvo::result_t kRefused = uvo::MakeResult(0x80000045);

using tgbgui::test::TracedLine;

// Wires three provider doubles into the GUI stub so that a task finds a complete answer by
// default. The application record leads from kAppId to kModuleId, the rating is stored under the
// application id and the cloud status belongs to the module id. Tests then take one part away or
// make it fail.
class SecurityRatingTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(tgbgui::LoadBaseGui(*root_, &module_), quindle::kOk);
    ornwick::test::ClearEventCalls();
    gui_ = ornwick::test::CreateRoot(nullptr);
    ASSERT_NE(gui_, nullptr);
    // The top item of the new root receives the rating event unless a test chooses another owner.
    owner_ = gui_->m_pTopItem;

    tgbgui::ApplicationInfoRecord application;
    application.applicationId = kAppId;
    application.moduleId = kModuleId;
    applications_.Set(kAppId, application);
    app_ctrl::facade::SecurityRatingInfo rating;
    rating.rating = 77;
    rating.flag = 2;
    rating.text = u"Trusted";
    ratings_.Set(kAppId, rating);
    // The status is wider than a byte: of 0x1F3 only the low byte, 0xF3, is expected in the
    // delivered record.
    cloud_.SetInfo({0x1F3, 0, kModuleId});
    stub_.SetProvider(GuiProvider::AppInfoById, &applications_);
    stub_.SetProvider(GuiProvider::SecurityRating, &ratings_);
    stub_.SetProvider(GuiProvider::ModuleCloudInfo, &cloud_);
    // Taken last, so traces written while setting up don't count as the task's.
    tracesAtStart_ = QuindleTestHooks()->TraceCount();
  }
  void TearDown() override {
    stub_.providers = {};
    // TearDown also runs after a fatal failure in SetUp, hence the null checks here and for the
    // module.
    if (gui_ != nullptr) gui_->Destroy();
    // Recorded events go before the count below, which expects no item to be left alive.
    ornwick::test::ClearEventCalls();
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    SettingsCatalogueFixture::TearDown();
  }

  // Runs a task for the application on this thread and releases it.
  void RunTask(std::int64_t applicationId = kAppId) {
    auto* task = new SecurityRatingCalculator(owner_, applicationId);
    // Calling Run directly instead of Start keeps the thread pool out, so events and traces are
    // complete when it returns.
    task->Run();
    task->Release();
  }

  std::vector<TracedLine> Traces() const { return tgbgui::test::QuestionTracesSince(tracesAtStart_); }

  // The one rating delivered: the event's object, checked to be the rating sent to the owner.
  const cSecurityRating* Delivered() {
    const auto events = ornwick::test::EventCalls();
    // A function that returns a value can't use ASSERT, so a wrong count is reported here and
    // answered with null, which callers then assert on.
    EXPECT_EQ(events.size(), 1u);
    if (events.size() != 1) return nullptr;
    EXPECT_EQ(events[0].eventId, 0x5666C053u);
    EXPECT_EQ(events[0].flags, 0x60u);
    EXPECT_EQ(events[0].target, owner_);
    EXPECT_EQ(events[0].word, 0u);
    EXPECT_TRUE(events[0].object != nullptr && events[0].object->IsBasedOn(cSecurityRating::kSerId));
    // The object outlives the local vector, but callers read it before they clear the recorded
    // events.
    return static_cast<const cSecurityRating*>(events[0].object);
  }

  // What the cases of a table arrange.
 public:
  // Public because the lambdas in the case table reach these members through a plain
  // SecurityRatingTest reference, which protected access would refuse from a derived test class.
  agent::ApplicationInfoByIdProviderStandIn applications_;
  agent::SecurityRatingProviderStandIn ratings_;
  ModuleGwoInfoProviderStandIn cloud_;
  tgbgui::test::GuiStubDouble stub_;
  // Declared after the stub and the providers: members are destroyed in reverse, so the stub is
  // uninstalled before anything it points to is gone.
  tgbgui::test::ScopedGuiStub installed_{stub_};
  hOBJECT module_ = nullptr;
  CRootItem* gui_ = nullptr;
  CItemBase* owner_ = nullptr;
  std::size_t tracesAtStart_ = 0;
};

TEST_F(SecurityRatingTest, DeliversTheRatingWithTheCloudStatusInItsFifthByte) {
  RunTask();
  const cSecurityRating* rating = Delivered();
  ASSERT_NE(rating, nullptr);
  ASSERT_EQ(rating->Reputation.Record.Count(), 5u);
  // 0x1F3 cut to a byte gives 0xF3; the first byte stays zero.
  EXPECT_EQ(rating->Reputation.Record[4], 0xF3u);
  EXPECT_EQ(rating->Reputation.Record[0], 0u);
  EXPECT_EQ(rating->Rating1, 1u);
  EXPECT_TRUE(rating->Detection.Detect1.Equals(u"Trusted"));
  EXPECT_EQ(rating->Detection.Detect2, 0u);
  EXPECT_EQ(rating->Rating6, 77u);
  // The rating is asked for by application id, the cloud status by the module id taken from the
  // application record.
  EXPECT_EQ(ratings_.Calls(), (std::vector<agent::ProviderCall>{{3, kAppId, {}, 30000}}));
  EXPECT_EQ(cloud_.Calls(), (std::vector<agent::ProviderCall>{{4, kModuleId, {}, 0}}));
  EXPECT_EQ(Traces(), std::vector<TracedLine>{});
}

// Each failure of a part is traced at 350 behind the tag and the rest is still delivered.
TEST_F(SecurityRatingTest, APartThatFailsLeavesTheOthers) {
  struct Case {
    const char* name;
    std::function<void(SecurityRatingTest&)> arrange;
    std::size_t statusBytes;  // 5: the cloud status arrived
    bool rated;
    std::string trace;
  };
  // Each row breaks one part. Losing the cloud status leaves the record with no bytes but keeps
  // the rating of 77; losing the rating keeps the five bytes. A completion that carries a failure
  // code gives the same trace as a request that fails.
  const Case cases[] = {
      {"no cloud provider", [](SecurityRatingTest& t) { t.stub_.SetProvider(GuiProvider::ModuleCloudInfo, nullptr); }, 0,
       true, "?\tFailed to get ModuleGwoInfoProvider"},
      {"request refused", [](SecurityRatingTest& t) { t.cloud_.SetStartResult(kRefused); }, 0, true,
       "?\tFailed to start async GWO module info retrieving operation: moduleId=737894400291, result=0x80000045"},
      {"request failed", [](SecurityRatingTest& t) { t.cloud_.SetCompletion(Completion::Failure, kRefused); }, 0, true,
       "?\tUnable to get module GWO info: moduleId=737894400291, result=0x80000045"},
      {"request completed with a failure", [](SecurityRatingTest& t) { t.cloud_.SetCompletion(Completion::AtOnce, kRefused); },
       0, true, "?\tUnable to get module GWO info: moduleId=737894400291, result=0x80000045"},
      {"no rating provider", [](SecurityRatingTest& t) { t.stub_.SetProvider(GuiProvider::SecurityRating, nullptr); }, 5,
       false, "?\tFailed to get ApplicationSecurityRatingProvider"},
      {"rating failed", [](SecurityRatingTest& t) { t.ratings_.SetFailure(kRefused); }, 5, false,
       "?\tFailed to get application security rating info: appId=74565, result=0x80000045"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(*this);
    RunTask();
    const cSecurityRating* rating = Delivered();
    ASSERT_NE(rating, nullptr);
    ASSERT_EQ(rating->Reputation.Record.Count(), c.statusBytes);
    // Guards the index, since the record is empty in the rows without a cloud status.
    if (c.statusBytes == 5) {
      EXPECT_EQ(rating->Reputation.Record[4], 0xF3u);
    }
    // 30 is what the delivered object holds when no rating arrived.
    EXPECT_EQ(rating->Rating6, c.rated ? 77u : 30u);
    // Exactly one trace is expected, so a failing part must not cause a second message elsewhere.
    EXPECT_EQ(Traces(), (std::vector<TracedLine>{{c.trace, 350, true}}));

    // Back to every part answering.
    ornwick::test::ClearEventCalls();
    // Moves the baseline forward, or the next row would also see this row's trace.
    tracesAtStart_ = QuindleTestHooks()->TraceCount();
    stub_.SetProvider(GuiProvider::ModuleCloudInfo, &cloud_);
    stub_.SetProvider(GuiProvider::SecurityRating, &ratings_);
    cloud_.SetStartResult(uvo::sOk);
    cloud_.SetCompletion(Completion::AtOnce);
    // Setting success as the failure code makes the rating double answer normally again.
    ratings_.SetFailure(uvo::sOk);
  }
}

TEST_F(SecurityRatingTest, AnApplicationTheAgentCannotDescribeEndsTheTaskWithoutAnEvent) {
  // No record is stored under 99, so the provider is there but the lookup fails; the second run
  // has no provider at all.
  RunTask(99);
  stub_.SetProvider(GuiProvider::AppInfoById, nullptr);
  RunTask();
  EXPECT_TRUE(ornwick::test::EventCalls().empty());
  // The application record comes first because it supplies the module id; without it neither of
  // the other providers is asked.
  EXPECT_TRUE(cloud_.Calls().empty());
  EXPECT_TRUE(ratings_.Calls().empty());
  // These failures end the task and are traced at 300, unlike the 350 of a missing part.
  EXPECT_EQ(Traces(), (std::vector<TracedLine>{
                          {"?\tFailed to get application info: appId=99, result=0x8000004C", 300, true},
                          {"?\tFailed to get ApplicationInfoProvider", 300, true},
                      }));
}

// The task waits as long as the request takes; the answer comes on the provider's thread.
TEST_F(SecurityRatingTest, ALateCloudAnswerIsWaitedFor) {
  // The request stays open until CompletePending, so Run has to block and needs a thread of its
  // own.
  cloud_.SetCompletion(Completion::Later);
  auto* task = new SecurityRatingCalculator(owner_, kAppId);
  std::thread runner([task] { task->Run(); });
  // Makes sure the request has arrived before it is completed; otherwise there might be nothing
  // pending and the runner could wait forever.
  cloud_.WaitForRequests(1);
  cloud_.CompletePending();
  // Joining first means the task is no longer running when it is released and its event has been
  // recorded.
  runner.join();
  task->Release();
  const cSecurityRating* rating = Delivered();
  ASSERT_NE(rating, nullptr);
  ASSERT_EQ(rating->Reputation.Record.Count(), 5u);
  EXPECT_EQ(rating->Reputation.Record[4], 0xF3u);
}

TEST_F(SecurityRatingTest, TheOwnerStaysWhileTheTaskLivesAndTheRootServiceRunsIt) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "AppDialog", "dialog app\n"));
  CItemBase* dialog = ornwick::test::Build(gui_, "AppDialog");
  ASSERT_NE(dialog, nullptr);
  // Counted with the dialog alive, so the count falls by one only when the dialog is really freed.
  const std::size_t before = ornwick::test::LiveItems();
  auto* task = new SecurityRatingCalculator(dialog, kAppId);
  EXPECT_EQ(task->TaskType(), 0x69952253u);
  EXPECT_EQ(task->Root(), gui_);
  // Delivered compares the event's target with owner_, which must now be the dialog.
  owner_ = dialog;

  ASSERT_TRUE(task->Start());
  auto* pool = reinterpret_cast<IQuindleThreadPool*>(gui_->m_hThreadService);
  // The task runs on the pool, so it has to be finished before its event is looked for.
  ASSERT_EQ(pool->FinishTask(task->TaskId()), quindle::kOk);
  ASSERT_NE(Delivered(), nullptr);
  // The posted event holds its target until the root's thread handles it.
  EXPECT_EQ(ornwick::test::PumpEvents(gui_), 1u);

  dialog->Destroy();
  // Destroying the dialog doesn't free it yet, because the task still holds it; releasing the task
  // lowers the count by one.
  EXPECT_EQ(ornwick::test::LiveItems(), before);
  task->Release();
  EXPECT_EQ(ornwick::test::LiveItems(), before - 1);
}

TEST_F(SecurityRatingTest, TheCallbackAnswersItsInterfaceAndEndsTheWaitOnce) {
  using Callback = GwoInfoCallbackObject;
  Callback* callback = nullptr;
  ASSERT_EQ(Callback::Create(nullptr, &callback), uvo::sOk);
  // Starts as an error that no step below delivers, so a later value must have been written by the
  // callback.
  uvo::result_t result = uvo::eUnexpected;
  app_ctrl::facade::ModuleGwoInfo info;
  // The callback writes through these two pointers, so both locals must stay alive until its last
  // completion.
  ASSERT_EQ(callback->Init(&result, &info), uvo::sOk);

  void* out = nullptr;
  EXPECT_EQ(callback->QueryInterface(0x76A2CE83u, &out), uvo::sOk);
  // Compared after a cast to the interface base, since its address may differ from that of the
  // whole object.
  EXPECT_EQ(out, static_cast<SecurityRatingCalculator::GwoInfoCallback::Interface*>(callback));
  // Gives back the reference that the successful query added; the one from Create is released at
  // the end.
  callback->Release();
  EXPECT_EQ(callback->QueryInterface(0x12345678u, &out), uvo::eNoInterface);
  // The pointer still held the earlier interface, so null shows that a refused query clears it.
  EXPECT_EQ(out, nullptr);

  // A failed completion keeps the record as it was.
  const app_ctrl::facade::ModuleGwoInfo delivered{9, 1, 2};
  callback->OnCompleted(&delivered, kRefused);
  // The completion came first on this same thread, so the wait finds it already signalled. It
  // answers success even though the request failed; the request's own code is in result.
  EXPECT_EQ(callback->Wait(), uvo::sOk);
  EXPECT_EQ(result, kRefused);
  // Still 0 and not the 9 that was passed along with the failure.
  EXPECT_EQ(info.status, 0u);
  callback->OnCompleted(&delivered, uvo::sOk);
  EXPECT_EQ(callback->Wait(), uvo::sOk);
  EXPECT_EQ(info.status, 9u);
  callback->OnFailed(uvo::eNotFound);
  EXPECT_EQ(callback->Wait(), uvo::sOk);
  // A failure without a record reaches the same result variable.
  EXPECT_EQ(result, uvo::eNotFound);
  callback->Release();
}

}  // namespace

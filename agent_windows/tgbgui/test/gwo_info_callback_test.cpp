// The cloud-reputation callback of the application lists: the record each answer becomes, the one
// event every request ends in, its traces, and what it holds while it lives.
#include <tgbgui/gwo_info_callback.h>

#include <agent/information_provider_stand_ins.h>

#include <ornwick/test_api.h>

#include <product/common/applications.h>

#include <quindle/test_hooks.h>

#include "gui_root_fixture.h"
#include "traced_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using app_ctrl::facade::ModuleGwoInfo;
using Callback = app_ctrl::facade::product::ui::IModuleGwoInfoCallback;

// In decimal this is 78187493520, the id that the expected trace text below spells out.
constexpr std::uint64_t kAppId = 0x1234567890ull;
constexpr uvo::result_t kRefused = uvo::MakeResult(0x80000045);

using tgbgui::test::TracedLine;

// Builds one list item under the GUI root and hands out callbacks bound to it. What a request did
// is read from two records: the queued events and the traces written since tracesAtStart_.
class GwoInfoCallbackTest : public tgbgui::test::GuiRootFixture {
 protected:
  void SetUp() override {
    GuiRootFixture::SetUp();
    ASSERT_EQ(product::RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
    // Taken after the catalogue is registered, so the blocks the registration leaves live belong
    // to the baseline.
    blocksAtStart_ = LiveBlocks();
    ornwick::test::ClearEventCalls();
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "Apps", "dialog apps\n"));
    list_ = ornwick::test::Build(gui_, "Apps");
    ASSERT_NE(list_, nullptr);
    // Taken last, so traces written during the set-up do not count as the request's.
    tracesAtStart_ = QuindleTestHooks()->TraceCount();
  }
  void TearDown() override {
    GuiRootFixture::TearDown();
    ornwick::test::ClearEventCalls();
  }

  // A callback for the list item, which it holds locked as the provider hands it over.
  Callback* NewCallback() {
    // The lock passes to the callback, which gives it up when its last reference goes; without it
    // the callback would release a lock nobody took. The caller of NewCallback owes one Release.
    list_->Lock();
    Callback* callback = nullptr;
    EXPECT_EQ(CreateGwoInfoCallback(list_, gui_, kAppId, &callback), uvo::sOk);
    return callback;
  }

  // The events of the requests so far; each must be the list's, with a record exactly when its
  // value is 32.
  std::vector<ornwick::test::EventCall> Events() const {
    const auto events = ornwick::test::EventCalls();
    for (const auto& event : events) {
      EXPECT_EQ(event.eventId, 0x188E8BAAu);
      EXPECT_EQ(event.target, list_);
      EXPECT_EQ(event.word, 0u);
      EXPECT_EQ(event.flags, event.object != nullptr ? 32u : 0u);
    }
    return events;
  }

  // Tests that run several cases move tracesAtStart_ forward, so each case sees its own traces
  // only.
  std::vector<TracedLine> Traces() const { return tgbgui::test::QuestionTracesSince(tracesAtStart_); }

  CItemBase* list_ = nullptr;
  std::size_t tracesAtStart_ = 0;
};

TEST_F(GwoInfoCallbackTest, AnAnswerBecomesTheApplicationsRecord) {
  struct Case {
    const char* what;
    std::uint64_t fileTime;
    std::uint64_t dateTime;
    std::vector<app_ctrl::facade::ModuleGeoSharing> geo;
  };
  // A zero file time stays zero instead of being shifted. In the second case 116444736000000000 +
  // 504911232000000000 = 621355968000000000, and ten times that is 6213559680000000000, which
  // still fits in 64 bits.
  const Case cases[] = {
      {"no geographic entries", 0, 0, {}},
      {"three entries", 116444736000000000ull, (116444736000000000ull + 504911232000000000ull) * 10,
       {{7, 1}, {0x1234, 0xFE}, {2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ornwick::test::ClearEventCalls();
    ModuleGwoInfo info;
    info.status = 3;
    info.usersCount = 41;
    info.fileTime = c.fileTime;
    info.groupSharing[0] = 1;
    info.groupSharing[1] = 2;
    info.groupSharing[2] = 3;
    info.groupSharing[3] = 4;
    for (const auto& entry : c.geo) info.geoSharing.push_back(entry);

    Callback* callback = NewCallback();
    EXPECT_EQ(callback->OnCompleted(&info, uvo::sOk), uvo::sOk);
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_NE(events[0].object, nullptr);
    // The cast below checks nothing itself, so the record's type is asserted first.
    ASSERT_TRUE(events[0].object->IsBasedOn(cApplicationInfo::kSerId));
    // The root holds the record until the list has had it.
    const auto& record = *static_cast<const cApplicationInfo*>(events[0].object);
    EXPECT_EQ(record.ApplicationId, kAppId);
    EXPECT_EQ(record.Reputation.UsersCount, 41u);
    EXPECT_EQ(record.Reputation.TimeStamp, c.dateTime);
    EXPECT_EQ(record.Reputation.GroupSharing.Sharing1, 1u);
    EXPECT_EQ(record.Reputation.GroupSharing.Sharing2, 2u);
    EXPECT_EQ(record.Reputation.GroupSharing.Sharing3, 3u);
    EXPECT_EQ(record.Reputation.GroupSharing.Sharing4, 4u);
    // Asserted, because the loop indexes the record's list by the input's count; the entries must
    // also keep their order.
    ASSERT_EQ(record.Reputation.GeoSharing.Count(), c.geo.size());
    for (std::size_t i = 0; i < c.geo.size(); ++i) {
      EXPECT_EQ(record.Reputation.GeoSharing[static_cast<tDWORD>(i)].Geo1, c.geo[i].region) << i;
      EXPECT_EQ(record.Reputation.GeoSharing[static_cast<tDWORD>(i)].Geo2, c.geo[i].share) << i;
    }
    // Delivering the event comes after the last look at the record, which need not outlive it. The
    // result is the number of events handled.
    EXPECT_EQ(ornwick::test::PumpEvents(gui_), 1u);
    callback->Release();
  }
  EXPECT_EQ(Traces(), std::vector<TracedLine>{});
}

// Every way a request can end gives exactly one event; those without a record are traced.
TEST_F(GwoInfoCallbackTest, EveryRequestEndsInOneEvent) {
  // The field answer is what the callback method returns, not how the request went: a reported
  // failure still returns sOk, because the callback dealt with it.
  struct Case {
    const char* what;
    std::function<uvo::result_t(Callback&)> end;
    uvo::result_t answer;
    bool record;
    std::vector<TracedLine> traces;
  };
  const ModuleGwoInfo info;
  const std::string failed = "?\tWocInfoLoader: failed to get module gwo info, id=78187493520, rc=80000045";
  // A failure code gives the same trace whether it comes through OnFailed or OnCompleted. A null
  // info raises an exception that is traced and returned as 0x80000072. The refused heap block is
  // the exception among the cases without a record: it returns 0x80000041 and leaves no trace.
  const Case cases[] = {
      {"completed", [&](Callback& c) { return c.OnCompleted(&info, uvo::sOk); }, uvo::sOk, true, {}},
      {"failed", [](Callback& c) { return c.OnFailed(kRefused); }, uvo::sOk, false, {{failed, 300, true}}},
      {"completed with a failure", [&](Callback& c) { return c.OnCompleted(&info, kRefused); }, uvo::sOk, false,
       {{failed, 300, true}}},
      {"an exception while completing", [](Callback& c) { return c.OnCompleted(nullptr, uvo::sOk); },
       uvo::MakeResult(0x80000072), false,
       {{"?\t`anonymous-namespace'::GwoInfoCallback::OnComplete: exception = pointer is null", 300, true}}},
      {"no record from the root",
       [&](Callback& c) {
         // Armed inside the case, after NewCallback has run, so the refusal hits the making of the
         // record and not that of the callback.
         QuindleTestHooks()->FailHeapCall(1);
         return c.OnCompleted(&info, uvo::sOk);
       },
       uvo::MakeResult(0x80000041), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ornwick::test::ClearEventCalls();
    tracesAtStart_ = QuindleTestHooks()->TraceCount();
    Callback* callback = NewCallback();
    EXPECT_EQ(c.end(*callback), c.answer);
    // Disarmed before anything else runs, so a refusal that was not used up cannot hit the checks
    // or the next case.
    QuindleTestHooks()->FailHeapCall(0);
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].object != nullptr, c.record);
    EXPECT_EQ(Traces(), c.traces);
    EXPECT_EQ(ornwick::test::PumpEvents(gui_), 1u);
    callback->Release();
  }
}

// Follows the reference count through the item's lifetime: as long as one reference to the
// callback is left, the item's memory must stay.
TEST_F(GwoInfoCallbackTest, TheCallbackHoldsItsItemAndAnswersItsInterface) {
  const std::size_t before = ornwick::test::LiveItems();
  Callback* callback = NewCallback();
  void* out = nullptr;
  // Each successful query adds a reference, so a Release follows it. The refused one adds none;
  // otherwise the last Release below would not free the item.
  EXPECT_EQ(callback->QueryInterface(0x76A2CE83u, &out), uvo::sOk);
  EXPECT_EQ(out, callback);
  callback->Release();
  EXPECT_EQ(callback->QueryInterface(0, &out), uvo::sOk);
  callback->Release();
  EXPECT_EQ(callback->QueryInterface(0x12345678u, &out), uvo::eNoInterface);

  // The removed item's memory stays while the callback holds it, and goes with the callback.
  list_->Destroy();
  // Destroying the item does not lower the count yet; the final Release lowers it by exactly one.
  EXPECT_EQ(ornwick::test::LiveItems(), before);
  callback->Release();
  EXPECT_EQ(ornwick::test::LiveItems(), before - 1);
  // The item is freed by now, so the pointer is cleared to keep later code from using it.
  list_ = nullptr;
}

// The cloud service's threads end the requests; the list's thread handles the events.
TEST_F(GwoInfoCallbackTest, RequestsEndedOnTheServicesThreadsReachTheList) {
  // One callback serves two requests and must queue an event for each. The outcome is switched
  // between them, so the first event carries a record and the second none.
  agent::ModuleGwoInfoProviderStandIn cloud;
  ModuleGwoInfo info;
  info.usersCount = 5;
  cloud.SetInfo(info);
  Callback* callback = NewCallback();
  EXPECT_EQ(cloud.RequestModuleGwoInfo(kAppId, callback), uvo::sOk);
  cloud.SetCompletion(agent::ModuleGwoInfoProviderStandIn::Completion::Failure, kRefused);
  EXPECT_EQ(cloud.RequestModuleGwoInfo(kAppId, callback), uvo::sOk);
  // The test gives up its own reference before it reads and pumps the events.
  callback->Release();
  const auto events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].object, nullptr);
  EXPECT_EQ(events[1].object, nullptr);
  EXPECT_EQ(ornwick::test::PumpEvents(gui_), 2u);
}

}  // namespace

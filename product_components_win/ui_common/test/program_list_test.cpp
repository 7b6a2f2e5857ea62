// The running program list: merging the host's processes into the programs, the grace time of a
// program that went, the timer's providers and the variables.
#include <ui_common/app_group_list.h>

#include <product/common/ser_obj.h>

#include "list_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace product::ui {
namespace {

// One second in date-time units (10 ns).
constexpr tDATETIME kSecond = 100000000;
// Far enough from zero that a stamped miss time can be told from the 0 that Process8 holds while a
// program is not missed.
constexpr tDATETIME kNow = 1000 * kSecond;

// The application id goes into Process4, from which the list finds the matching loaded
// application; UniqueId is what the tests compare programs by.
cRunningAppInfo Process(tDWORD key, std::uint64_t uniqueId, tDWORD applicationId) {
  cRunningAppInfo process;
  process.ProcessKey() = key;
  process.UniqueId() = uniqueId;
  process.Process4 = applicationId;
  return process;
}

// Application id 0 is enough here, because the merge tests tell programs apart by key and unique
// id alone.
cProgramInfo Program(tDWORD key, std::uint64_t uniqueId) {
  cProgramInfo program;
  program.Running = Process(key, uniqueId, 0);
  program.Running.Disappeared() = 0;
  return program;
}

class ProgramListTest : public test::ListDialogFixture {
 protected:
  // The list must let go of the sink before sink_ is freed, or it would keep a pointer to a
  // destroyed object.
  void TearDown() override {
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    sink_.reset();
    ListDialogFixture::TearDown();
  }
  // The reference is valid only until the next MakeList or TearDown. The old sink is detached
  // first because assigning sink_ destroys it.
  CProgramList& MakeList(bool processMode) {
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    sink_ = std::make_unique<CProgramList>(processMode);
    list_->SetSink(sink_.get(), false);
    return *sink_;
  }
  // Passes the event straight to the sink, so no provider has to run. A failed ASSERT leaves only
  // this helper, not the calling test.
  static void Load(CProgramList& list, std::initializer_list<std::uint64_t> ids) {
    cSerObj<cApplications> inventory;
    ASSERT_EQ(inventory.Create(), quindle::kOk);
    for (const std::uint64_t id : ids) inventory->Applications.Add()->ApplicationId = id;
    list.OnEvent(kEventApplicationsLoaded, inventory.Get());
  }
  // The processes given stand for the complete running set: a program whose process is left out
  // counts as missed.
  static void Running(CProgramList& list, std::initializer_list<cRunningAppInfo> processes) {
    cSerObj<cRunningAppsInfo> running;
    ASSERT_EQ(running.Create(), quindle::kOk);
    for (const cRunningAppInfo& process : processes) running->Running.AddCopy(process);
    list.OnEvent(kRunningInfoEvent, running.Get());
  }
  // Keeps the list's order, so comparing the result checks the positions as well as the members.
  static std::vector<std::uint64_t> UniqueIds(const CProgramList& list) {
    std::vector<std::uint64_t> ids;
    for (const cProgramInfo& program : list.Programs()) ids.push_back(program.Running.UniqueId());
    return ids;
  }

  std::unique_ptr<CProgramList> sink_;
};

// The limit is inclusive: a program missed at T is still listed at T + 3 s and goes at the first
// merge after that.
TEST_F(ProgramListTest, AProgramThatWentStaysForItsGraceTimeAndComesBackRevived) {
  CProgramList& list = MakeList(true);
  std::vector<tDWORD> removed;
  cVector<cProgramInfo> fresh;
  fresh.AddCopy(Program(1, 0x11));
  fresh.AddCopy(Program(2, 0x22));
  list.MergePrograms(fresh, kNow, removed);
  ASSERT_EQ(UniqueIds(list), (std::vector<std::uint64_t>{0x11, 0x22}));

  // 0x22 is missed from now on.
  cVector<cProgramInfo> onlyFirst;
  onlyFirst.AddCopy(Program(1, 0x11));
  // The first merge without 0x22 only stamps it with the merge time, which starts its grace time.
  list.MergePrograms(onlyFirst, kNow, removed);
  EXPECT_EQ(UniqueIds(list), (std::vector<std::uint64_t>{0x11, 0x22}));
  EXPECT_EQ(list.Programs()[1].Running.Process8, kNow);
  // Three seconds later it is still there; after them it goes, with its key.
  list.MergePrograms(onlyFirst, kNow + 3 * kSecond, removed);
  EXPECT_EQ(UniqueIds(list), (std::vector<std::uint64_t>{0x11, 0x22}));
  EXPECT_TRUE(removed.empty());

  // One that comes back in time is revived.
  cVector<cProgramInfo> both;
  both.AddCopy(Program(1, 0x11));
  both.AddCopy(Program(2, 0x22));
  list.MergePrograms(both, kNow + 3 * kSecond, removed);
  EXPECT_EQ(list.Programs()[1].Running.Process8, 0u);
  list.MergePrograms(both, kNow + 10 * kSecond, removed);
  EXPECT_EQ(UniqueIds(list), (std::vector<std::uint64_t>{0x11, 0x22}));
  EXPECT_TRUE(removed.empty());

  // The earlier miss was cleared by the revival, so a new grace time starts here, at 20 s.
  list.MergePrograms(onlyFirst, kNow + 20 * kSecond, removed);
  // 23 s + 1 unit is 300000001 units after the new miss, one more than the three seconds allowed,
  // so 0x22 goes and its key 2, not its unique id, is reported.
  list.MergePrograms(onlyFirst, kNow + 23 * kSecond + 1, removed);
  EXPECT_EQ(UniqueIds(list), std::vector<std::uint64_t>{0x11});
  EXPECT_EQ(removed, std::vector<tDWORD>{2});
}

TEST_F(ProgramListTest, RunningInformationBuildsProgramsFromTheKnownApplications) {
  CProgramList& list = MakeList(true);
  // Without applications the event changes nothing.
  Running(list, {Process(1, 0x11, 7)});
  EXPECT_TRUE(list.Programs().IsEmpty());

  Load(list, {7, 8});
  // Application 8 has no process and so yields no program; process 2 names application 9, which
  // was not loaded.
  Running(list, {Process(1, 0x11, 7), Process(2, 0x22, 9)});
  ASSERT_EQ(UniqueIds(list), (std::vector<std::uint64_t>{0x11, 0x22}));
  EXPECT_EQ(list.Programs()[0].ApplicationId, 7u);
  // A process of an application the list does not know gets a default application part.
  EXPECT_EQ(list.Programs()[1].ApplicationId, 0u);
  EXPECT_EQ(list.Programs()[1].Running.ProcessKey(), 2u);

  // A program whose grace time has long passed goes with its sampler entry.
  list.Sampler().Sample(2, 0);
  cVector<cProgramInfo> onlyFirst;
  onlyFirst.AddCopy(Program(1, 0x11));
  std::vector<tDWORD> removed;
  // Stamps 0x22 as missed at one second past zero. The event below carries no time, so the list
  // measures against its own clock, far beyond the grace time.
  list.MergePrograms(onlyFirst, kSecond, removed);
  Running(list, {Process(1, 0x11, 7)});
  EXPECT_EQ(UniqueIds(list), std::vector<std::uint64_t>{0x11});
  EXPECT_FALSE(list.Sampler().Knows(2));
}

TEST_F(ProgramListTest, TheTimerStartsTheProcessAndReputationProvidersInProcessModeOnly) {
  for (const bool processMode : {true, false}) {
    SCOPED_TRACE(processMode);
    CProgramList& list = MakeList(processMode);
    Load(list, {7});
    // Marks reputation data as wanted but starts nothing by itself; the provider waits for the
    // timer.
    list.OnEvent(kEventReputationMissing, nullptr);
    ASSERT_FALSE(list.ReputationProviderRuns());
    list.OnTimer(3);
    EXPECT_FALSE(list.ProcessProviderRuns());
    // The timer's argument is a running count: the process provider starts at 4 and the reputation
    // provider at 200, so 3 and 199 check the values just before.
    list.OnTimer(4);
    EXPECT_EQ(list.ProcessProviderRuns(), processMode);
    list.OnTimer(199);
    EXPECT_FALSE(list.ReputationProviderRuns());
    list.OnTimer(200);
    EXPECT_EQ(list.ReputationProviderRuns(), processMode);
    // Its answer frees the slot for the next provider.
    list.OnEvent(kRunningInfoEvent, nullptr);
    EXPECT_FALSE(list.ProcessProviderRuns());
  }
}

// A name the list does not own gives null, and the bindings it does own exist outside process mode
// too.
TEST_F(ProgramListTest, OnlyTheListsOwnVariablesAreBound) {
  CProgramList& list = MakeList(false);
  EXPECT_NE(list.GetBinding("Programs", 0, 0), nullptr);
  EXPECT_NE(list.GetBinding("Applications", 0, 0), nullptr);
  EXPECT_NE(list.GetBinding("apps_loading_complete", 0, 0), nullptr);
  EXPECT_EQ(list.GetBinding("strFilter", 0, 0), nullptr);
}

}  // namespace
}  // namespace product::ui

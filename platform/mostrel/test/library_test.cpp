/*
 * Exercises the startup counts, the interlocked counters, the text conversions and the merging of
 * a task's two containers into one result. Startup and serialization calls are logged in state
 * that outlives a test, so the tests compare with an earlier snapshot or clear the log around
 * their reads. TaskArguments gives the task tests a ready set of arguments, which a test may
 * change before it calls Serialize.
 */
#include <mostrel/library_log.h>
#include <mostrel/qnpar.h>
#include <mostrel/qnprts.h>
#include <mostrel/qnsch.h>
#include <mostrel/qnstd.h>

#include "library_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mostrel::test {
namespace {

TEST(MostrelStartupTest, CallsAreCountedAndLoggedInTheirOrder) {
  ClearStartupCalls();
  // Counts are compared with this snapshot, because the library may already be initialized when
  // the test starts.
  const StartupState before = GetStartupState();
  // The plug-in's InitPlugin twice, then DeinitPlugin three times.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(QNSTD_Initialize());
    EXPECT_TRUE(QNPAR_Initialize());
  }
  // One call more than the initializations, so both counts end one below the snapshot: from 1 they
  // rise to 3 and fall to 0.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(QNPAR_Deinitialize());
    EXPECT_TRUE(QNSTD_Deinitialize());
  }
  const StartupState after = GetStartupState();
  EXPECT_EQ(after.std_count, before.std_count - 1);
  EXPECT_EQ(after.par_count, before.par_count - 1);
  // The log keeps the order across both modules: QNSTD comes up before QNPAR and goes down after
  // it.
  EXPECT_EQ(after.calls,
            (std::vector<std::string>{"QNSTD_Initialize", "QNPAR_Initialize", "QNSTD_Initialize", "QNPAR_Initialize",
                                      "QNPAR_Deinitialize", "QNSTD_Deinitialize", "QNPAR_Deinitialize",
                                      "QNSTD_Deinitialize", "QNPAR_Deinitialize", "QNSTD_Deinitialize"}));
  // Makes up for the extra deinitialization, so that later tests find the counts as they were.
  QNSTD_Initialize();
  QNPAR_Initialize();
  ClearStartupCalls();
  EXPECT_TRUE(GetStartupState().calls.empty());
  // Clearing the log leaves the counts alone.
  EXPECT_EQ(GetStartupState().std_count, before.std_count);
}

TEST(MostrelStartupTest, InterlockedCountsAnswerTheNewValueAndWrap) {
  struct Case {
    std::int32_t start;
    std::int32_t incremented;
    std::int32_t decremented;
  };
  // The last two rows cross the ends of the range: INT32_MAX + 1 gives INT32_MIN, and INT32_MIN -
  // 1 gives INT32_MAX. Plain signed arithmetic would be undefined there, so the wrap is part of
  // what the functions promise.
  const Case cases[] = {
      {0, 1, -1}, {1, 2, 0}, {-1, 0, -2}, {INT32_MAX, INT32_MIN, INT32_MAX - 1}, {INT32_MIN, INT32_MIN + 1, INT32_MAX},
  };
  for (const Case& c : cases) {
    std::int32_t count = c.start;
    EXPECT_EQ(QNSTD_InterlockedIncrement(&count), c.incremented) << c.start;
    // The answer and the stored count have to agree, so both are checked.
    EXPECT_EQ(count, c.incremented);
    count = c.start;
    EXPECT_EQ(QNSTD_InterlockedDecrement(&count), c.decremented) << c.start;
    EXPECT_EQ(count, c.decremented);
  }
  EXPECT_EQ(ErrorCodeOf(CaughtError([] { QNSTD_InterlockedIncrement(nullptr); })), QNSTD::STDE_BADPARAM);
}

TEST(MostrelStringsTest, W2AHelperGivesUtf8AndEmptyForNull) {
  EXPECT_EQ(QNSTD_W2AHelper(nullptr), "");
  EXPECT_EQ(QNSTD_W2AHelper(u""), "");
  EXPECT_EQ(QNSTD_W2AHelper(u"ods"), "ods");
  // The lengths differ per character: U+00E4 takes two bytes and U+20AC takes three.
  EXPECT_EQ(QNSTD_W2AHelper(u"n\u00e4me \u20ac"), "n\xc3\xa4me \xe2\x82\xac");
  // This character is a surrogate pair in UTF-16. The pair has to be joined into one four-byte
  // sequence, not converted half by half.
  EXPECT_EQ(QNSTD_W2AHelper(u"\U0001F600"), "\xf0\x9f\x98\x80");
}

TEST(MostrelStringsTest, A2WHelperGivesUtf16AndRaisesOnBytesThatAreNoUtf8) {
  EXPECT_EQ(QNSTD_A2WHelper(nullptr), u"");
  EXPECT_EQ(QNSTD_A2WHelper("ods"), u"ods");
  EXPECT_EQ(QNSTD_A2WHelper("n\xc3\xa4me \xf0\x9f\x98\x80"), u"n\u00e4me \U0001F600");
  // 0xff occurs nowhere in UTF-8; the second text ends after the lead byte of a two-byte sequence,
  // the third one byte short of a three-byte sequence.
  for (const char* broken : {"\xff", "a\xc3", "\xe2\x82"}) {
    SCOPED_TRACE(broken);
    EXPECT_EQ(ErrorCodeOf(CaughtError([broken] { QNSTD_A2WHelper(broken); })), QNSTD::STDE_CONVERT);
  }
}

TEST(MostrelStringsTest, MakeHexDataWWritesTwoUpperCaseDigitsPerByteInByteOrder) {
  // 0x00 and 0x0A show that leading zeros are kept, and 0x7c that letters come out in upper case.
  const std::uint8_t bytes[] = {0x00, 0x0A, 0xB1, 0xFF, 0x7c};
  EXPECT_EQ(QNSTD_MakeHexDataW(bytes, sizeof bytes), u"000AB1FF7C");
  EXPECT_EQ(QNSTD_MakeHexDataW(bytes + 2, 1), u"B1");
  EXPECT_EQ(QNSTD_MakeHexDataW(bytes, 0), u"");
  // A null pointer is accepted with a length of zero and refused with any other length tried here.
  EXPECT_EQ(QNSTD_MakeHexDataW(nullptr, 0), u"");
  EXPECT_EQ(ErrorCodeOf(CaughtError([] { QNSTD_MakeHexDataW(nullptr, 1); })), QNSTD::STDE_BADPARAM);
}

// P and I as the first-time setup passes them.
struct TaskArguments {
  Ref<QNPAR::Params> params = NewParams();
  Ref<QNPAR::Params> info = NewParams();
  Ref<QNSCH::Task> task;

  // Builds a container nested in `params` and a plain number in `info`, so that a serialization
  // has both a deep and a flat value to carry over.
  TaskArguments() {
    Ref<QNPAR::Params> settings = NewParams();
    settings->AddValue(u"scan", IntOf(9).get());
    params->AddValue(u"TASK_SETTINGS_BASE", Wrap(settings.get()).get());
    info->ReplaceValue(u"qnprts-TaskScheduleSubtype", IntOf(256).get());
    QNSCH_CreateTask(task.put());
  }

  Ref<QNPAR::Params> Serialize() {
    Ref<QNPAR::Params> result;
    // The raw pointer returned is handed to the Ref by attach, which then looks after its release.
    result.attach(QNPRTS_SerializeTaskToParams(u"DRUMO", u"5.2.0.0", u"ods", task.get(), params.get(), info.get()));
    return result;
  }
};

TEST(MostrelTasksTest, SerializedTaskHoldsTheValuesOfBothContainers) {
  ClearSerializedTasks();
  TaskArguments arguments;
  const Ref<QNPAR::Params> result = arguments.Serialize();
  ASSERT_TRUE(result);
  // The values of `params` come first, followed by those of `info`.
  EXPECT_EQ(DescribeParams(result.get()), "p{TASK_SETTINGS_BASE=p{scan=i:9;};qnprts-TaskScheduleSubtype=i:256;}");

  // The result is a copy: changing it leaves the arguments alone.
  Ref<QNPAR::ParamsValue> base;
  QNPAR::GetValue(result.get(), u"TASK_SETTINGS_BASE", base.put());
  // Changes the nested container, not just the top level, so a copy that shared inner containers
  // with the arguments would be noticed.
  base->GetValue()->ReplaceValue(u"scan", IntOf(0).get());
  EXPECT_EQ(DescribeParams(arguments.params.get()), "p{TASK_SETTINGS_BASE=p{scan=i:9;};}");

  const std::vector<SerializedTask> calls = GetSerializedTasks();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].product, u"DRUMO");
  EXPECT_EQ(calls[0].version, u"5.2.0.0");
  EXPECT_EQ(calls[0].task_type, u"ods");
  EXPECT_EQ(calls[0].task, arguments.task.get());
  EXPECT_FALSE(calls[0].task_has_schedule);
  // The log lists top-level names; "scan", one level down, is not among them.
  EXPECT_EQ(calls[0].params_names, (std::vector<std::u16string>{u"TASK_SETTINGS_BASE"}));
  EXPECT_EQ(calls[0].info_names, (std::vector<std::u16string>{u"qnprts-TaskScheduleSubtype"}));
  ClearSerializedTasks();
  EXPECT_TRUE(GetSerializedTasks().empty());
}

TEST(MostrelTasksTest, ANameInBothContainersTakesTheInfoValue) {
  TaskArguments arguments;
  arguments.params->AddValue(u"qnprts-TaskScheduleSubtype", IntOf(1).get());
  arguments.params->AddValue(u"after", IntOf(2).get());
  // The info value 256 replaces the 1 but keeps its place: the name stays ahead of "after", where
  // `params` had it.
  EXPECT_EQ(DescribeParams(arguments.Serialize().get()),
            "p{TASK_SETTINGS_BASE=p{scan=i:9;};qnprts-TaskScheduleSubtype=i:256;after=i:2;}");
  ClearSerializedTasks();
}

TEST(MostrelTasksTest, TaskKeepsItsOwnCopyOfTheSchedule) {
  ClearSerializedTasks();
  TaskArguments arguments;
  EXPECT_EQ(arguments.task->GetSchedule(), nullptr);
  Ref<QNSCH::Schedule> schedule;
  QNSCH_CreateEmptySchedule(schedule.put());
  arguments.task->SetSchedule(schedule.get());
  const QNSCH::Schedule* kept = arguments.task->GetSchedule();
  ASSERT_NE(kept, nullptr);
  // A different address shows that the task made a copy.
  EXPECT_NE(kept, schedule.get());
  schedule.reset();  // the caller's schedule goes; the task's stays
  // Called for its log entry; the result is dropped.
  arguments.Serialize();
  ASSERT_EQ(GetSerializedTasks().size(), 1u);
  EXPECT_TRUE(GetSerializedTasks()[0].task_has_schedule);
  // Null is refused, so it cannot be used to take a schedule away again.
  EXPECT_EQ(ErrorCodeOf(CaughtError([&] { arguments.task->SetSchedule(nullptr); })), QNSTD::STDE_BADPARAM);
  ClearSerializedTasks();
}

TEST(MostrelTasksTest, NullArgumentsAreRefused) {
  TaskArguments arguments;
  QNSCH::Task* task = arguments.task.get();
  QNPAR::Params* params = arguments.params.get();
  QNPAR::Params* info = arguments.info.get();
  // Each row makes a single argument null and keeps the others valid, so the refusal can be traced
  // to that argument. The lambdas capture by reference and are called while `arguments` still
  // lives.
  const std::function<void()> calls[] = {
      [&] { QNPRTS_SerializeTaskToParams(nullptr, u"v", u"ods", task, params, info); },
      [&] { QNPRTS_SerializeTaskToParams(u"p", u"v", nullptr, task, params, info); },
      [&] { QNPRTS_SerializeTaskToParams(u"p", u"v", u"ods", nullptr, params, info); },
      [&] { QNPRTS_SerializeTaskToParams(u"p", u"v", u"ods", task, nullptr, info); },
      [&] { QNPRTS_SerializeTaskToParams(u"p", u"v", u"ods", task, params, nullptr); },
      [&] { QNSCH_CreateTask(nullptr); },
      [&] { QNSCH_CreateEmptySchedule(nullptr); },
  };
  for (const auto& call : calls) EXPECT_EQ(ErrorCodeOf(CaughtError(call)), QNSTD::STDE_BADPARAM);
}

}  // namespace
}  // namespace mostrel::test

// The process monitor's service: application ids of the paths a test set, through the task
// manager by name, and the log of the calls and messages it gets.
#include <quindle/core.h>
#include <quindle/corvane_service.h>
#include <quindle/string_object.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include "loaded_root.h"
#include "serializable_classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace quindle;

// Exercises a service object created afresh for each test on a loaded root. A test first sets the
// answers for paths and messages, then asks for ids or sends messages, and last reads back the
// service's own log through Calls(). The same service_ handle is used as the configuring
// interface, as the object the task manager hands out and as the message target. The fixture's
// setup depends on order, because the root must be loaded before anything is registered or created
// on it.
constexpr tERROR kRefused = static_cast<tERROR>(0x80000045u);

class CorvaneServiceTest : public test::LoadedRoot {
 protected:
  void SetUp() override {
    LoadedRoot::SetUp();
    qltest::SetRoot(root_);
    ASSERT_EQ(qltest::RegisterTestDescriptors(*root_), kOk);
    ASSERT_EQ(RootSystem().CreateObjectQuick(&service_, kIidCorvaneService, kPidCorvaneService, 0), kOk);
  }
  void TearDown() override {
    qltest::SetRoot(nullptr);
    LoadedRoot::TearDown();
  }

  IQuindleCorvaneService& Service() { return *reinterpret_cast<IQuindleCorvaneService*>(service_); }
  // Asks twice: the first call, with no buffer, answers the count that sizes the vector, and the
  // second fills it.
  std::vector<QlCorvaneCall> Calls() {
    std::vector<QlCorvaneCall> calls(Service().Calls(nullptr, 0));
    Service().Calls(calls.data(), static_cast<tDWORD>(calls.size()));
    return calls;
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns a handle.
  hOBJECT Text(const char16_t* text) {
    hOBJECT string = nullptr;
    EXPECT_EQ(RootSystem().CreateObjectQuick(&string, kIidString, kPidString, 0), kOk);
    EXPECT_EQ(reinterpret_cast<IQuindleString*>(string)->ImportText(nullptr, text, 0, kCodePageUtf16, 0), kOk);
    return string;
  }

  hOBJECT service_ = nullptr;
};

TEST_F(CorvaneServiceTest, TheTaskManagerHandsItOutAndItAnswersIdsOfPaths) {
  hOBJECT manager = nullptr;
  ASSERT_EQ(RootSystem().CreateObjectQuick(&manager, kIidTaskManager, kPidTaskManager, 0), kOk);
  QuindleTestHooks()->SetService("Corvane", service_, kOk);
  hOBJECT got = nullptr;
  ASSERT_EQ(reinterpret_cast<IQuindleTaskManager*>(manager)->GetService(0, nullptr, "Corvane", &got, 0), kOk);
  EXPECT_EQ(got, service_);
  EXPECT_EQ(reinterpret_cast<IQuindleTaskManager*>(manager)->ReleaseService(0, got), kOk);

  ASSERT_EQ(Service().SetApplicationId(u"C:\\app.exe", 0x1122334455667788, kOk), kOk);
  ASSERT_EQ(Service().SetApplicationId(u"C:\\refused.exe", 5, kRefused), kOk);
  struct Case {
    const char16_t* path;
    tERROR result;
    std::int64_t id;
  };
  // The ids start at -7 so that a failing lookup is seen to leave the output alone; the refused
  // path has id 5 set, yet 5 must not come out.
  const Case cases[] = {
      {u"C:\\app.exe", kOk, 0x1122334455667788},
      {u"C:\\refused.exe", kRefused, -7},
      {u"C:\\unknown.exe", kErrNotFound, -7},
      {u"", kErrNotFound, -7},
  };
  for (const Case& c : cases) {
    std::int64_t id = -7;
    EXPECT_EQ(Service().GetApplicationId(Text(c.path), &id), c.result);
    EXPECT_EQ(id, c.id);
  }
  // The first answer replaces kErrNotFound for paths that were not set; the null string below is
  // still an invalid argument.
  EXPECT_EQ(Service().SetAnswers(kRefused, kOk), kOk);
  std::int64_t id = 0;
  EXPECT_EQ(Service().GetApplicationId(Text(u"C:\\other.exe"), &id), kRefused);
  EXPECT_EQ(Service().GetApplicationId(nullptr, &id), kErrInvalidArgument);

  const auto calls = Calls();
  // Four table cases plus the two later lookups make six; setting answers adds no entry, and
  // failed lookups are logged too.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(std::u16string(calls[0].path), u"C:\\app.exe");
  EXPECT_EQ(calls[0].result, kOk);
  EXPECT_EQ(std::u16string(calls[2].path), u"C:\\unknown.exe");
  EXPECT_EQ(calls[2].result, kErrNotFound);
  EXPECT_EQ(calls[5].result, kErrInvalidArgument);
  for (const QlCorvaneCall& call : calls) EXPECT_EQ(call.operation, 0u);
}

TEST_F(CorvaneServiceTest, MessagesAreLoggedWithTheRecordTheyCarry) {
  qltest::TestDerivedLeaf record;
  record.number = 4660;
  // This special length marks the buffer as a serializable object, which lets the log pick up its
  // class id and first field. The second message has a plain length of 4, so its class id is
  // logged as 0.
  tDWORD marker = kSerializableBufferLength;
  EXPECT_EQ(QlSystemOf(service_)->SendMessage(0xCC540336u, 24, nullptr, &record, &marker), kNotProcessed);
  tDWORD bytes = 4;
  tDWORD plain = 9;
  ASSERT_EQ(Service().SetAnswers(kErrNotFound, kRefused), kOk);
  EXPECT_EQ(QlSystemOf(service_)->SendMessage(0x1234u, 1, service_, &plain, &bytes), kRefused);

  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].operation, IQuindleCorvaneService::kMessageCall);
  EXPECT_EQ(calls[0].msgClass, 0xCC540336u);
  EXPECT_EQ(calls[0].msgId, 24u);
  EXPECT_FALSE(calls[0].hasContext);
  EXPECT_TRUE(calls[0].hasLength);
  EXPECT_EQ(calls[0].length, kSerializableBufferLength);
  EXPECT_EQ(calls[0].recordSerId, qltest::kDerivedLeafId);
  EXPECT_EQ(calls[0].recordFirst, 4660u);
  EXPECT_EQ(calls[1].msgClass, 0x1234u);
  EXPECT_TRUE(calls[1].hasContext);
  EXPECT_EQ(calls[1].length, 4u);
  EXPECT_EQ(calls[1].recordSerId, 0u);
  EXPECT_EQ(calls[1].result, kRefused);
}

}  // namespace

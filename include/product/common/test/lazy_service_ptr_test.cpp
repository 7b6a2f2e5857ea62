// cLazyServicePtr over the runtime's task manager, and over a task manager double where a call
// must be seen not to happen or a failing one writes a pointer anyway.
#include <product/common/lazy_service_ptr.h>

#include <quindle/string_object.h>
#include <quindle/task_manager.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace product::test {
namespace {

using quindle::kOk;

struct TraceLine {
  std::string text;
  tDWORD level;
  hOBJECT object;
};

// Answers every get-service with `answer`, writing `written` to the out pointer first.
class TaskManagerDouble final : public IQuindleTaskManager {
 public:
  tERROR Init(tDWORD) override { return kOk; }
  tERROR GetProfile(const char*, cSerializable*) override { return quindle::kErrNotImplemented; }
  // Records the name before it answers and writes the pointer whatever the answer is, so a test
  // can pair an error with a non-null service.
  tERROR GetService(tDWORD, hOBJECT, const char* name, hOBJECT* service, tDWORD) override {
    names.emplace_back(name);
    *service = written;
    return answer;
  }
  tERROR ReleaseService(tDWORD, hOBJECT) override { return quindle::kErrNotImplemented; }
  tERROR OpenReport(tDWORD, const char*, hOBJECT, tDWORD, hOBJECT*) override { return quindle::kErrNotImplemented; }
  tERROR StoreProfileSettings(const char*, cSerializable*, tDWORD) override { return quindle::kErrNotImplemented; }
  tERROR SetTaskState(const char*, tDWORD, tDWORD, cSerializable*) override { return quindle::kErrNotImplemented; }
  tERROR GetTaskSettings(tDWORD, cSerializable*) override { return quindle::kErrNotImplemented; }
  tERROR RequestTask(tDWORD, tDWORD, void*) override { return quindle::kErrNotImplemented; }
// The slot list applies this macro once for each slot it names, so a call to one of them answers
// kErrNotImplemented.
#define DEFINE_UNUSED(n) \
  tERROR Unused##n() override { return quindle::kErrNotImplemented; }
  QL_TASK_MANAGER_UNUSED_SLOTS(DEFINE_UNUSED)
#undef DEFINE_UNUSED

  hOBJECT Object() { return reinterpret_cast<hOBJECT>(static_cast<IQuindleTaskManager*>(this)); }

  tERROR answer = kOk;
  // Borrowed: the double never closes or counts it, and the tests set it to an object that the
  // fixture owns.
  hOBJECT written = nullptr;
  // One entry for each get-service call, in call order; its size is the number of calls that
  // reached the double.
  std::vector<std::string> names;
};

class LazyServicePtrTest : public RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    ASSERT_EQ(root_->CreateObjectQuick(&taskManager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0), kOk);
    ASSERT_EQ(root_->CreateObjectQuick(&service_, quindle::kIidString, quindle::kPidString, 0), kOk);
    // Taken last, so that traces from creating the two objects are not counted as a holder's.
    tracesBefore_ = QuindleTestHooks()->TraceCount();
  }
  void TearDown() override {
    auto* const manager = reinterpret_cast<IQuindleTaskManager*>(taskManager_);
    // Tests may end with services still held. Each is handed back until its count is zero, before
    // the service object itself is closed; a failing release ends the loop through the assertion.
    for (const char* name : {"AVService", "Corvane"}) {
      while (QuindleTestHooks()->ServiceReferences(name) != 0) ASSERT_EQ(manager->ReleaseService(0, service_), kOk);
    }
    service_->system->CloseObject();
    taskManager_->system->CloseObject();
    RootFixture::TearDown();
  }

  // The lines traced since the last call.
  std::vector<TraceLine> NewTraces() {
    std::vector<TraceLine> lines;
    const std::size_t count = QuindleTestHooks()->TraceCount();
    // Starts where the last call stopped and then moves the mark, so a line is returned once and a
    // test can check the traces of a single step.
    for (std::size_t i = tracesBefore_; i < count; ++i) {
      TraceLine line{};
      line.text = QuindleTestHooks()->TraceLine(i, &line.object, &line.level);
      lines.push_back(line);
    }
    tracesBefore_ = count;
    return lines;
  }
  void ExpectOneTrace(const std::string& text, tDWORD level) {
    const std::vector<TraceLine> lines = NewTraces();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, text);
    EXPECT_EQ(lines[0].level, level);
    EXPECT_EQ(lines[0].object, reinterpret_cast<hOBJECT>(root_)) << "traced on behalf of the root";
  }
  tDWORD References(const char* name) { return QuindleTestHooks()->ServiceReferences(name); }
  IQuindleString* Service() { return reinterpret_cast<IQuindleString*>(service_); }

  hOBJECT taskManager_ = nullptr;
  hOBJECT service_ = nullptr;
  std::size_t tracesBefore_ = 0;
};

constexpr tERROR kNotLoadedYet = static_cast<tERROR>(0x800000C6u);

TEST_F(LazyServicePtrTest, StartsUnloaded) {
  const cLazyServicePtr<IQuindleString> unnamed;
  EXPECT_EQ(unnamed.LastResult(), kNotLoadedYet);
  EXPECT_EQ(unnamed.TaskManager(), nullptr);
  EXPECT_TRUE(unnamed.Name().IsEmpty());
  const cLazyServicePtr<IQuindleString> named("DeviceControlService");
  EXPECT_EQ(named.LastResult(), kNotLoadedYet);
  EXPECT_TRUE(named.Name().Equals(u"DeviceControlService"));
}

TEST_F(LazyServicePtrTest, WithoutTaskManagerOrNameNothingIsAsked) {
  TaskManagerDouble manager;
  struct Case {
    const char* name;
    bool withTaskManager;
  };
  // A manager without a name, a name without a manager, and neither: each must fail before the
  // manager is called.
  for (const Case& c : {Case{"", true}, Case{"ReportDB", false}, Case{"", false}}) {
    cLazyServicePtr<IQuindleString> holder(c.name);
    if (c.withTaskManager) holder.SetTaskManager(manager.Object());
    EXPECT_EQ(holder.Get(), nullptr) << c.name;
    EXPECT_EQ(holder.LastResult(), quindle::kErrInvalidArgument);
    ExpectOneTrace("lzscprt\t TaskManager or service name are not valid.", 200);
    // The conversion makes its own attempt, so the same line is traced a second time; a remembered
    // failure would trace nothing.
    EXPECT_FALSE(static_cast<bool>(holder)) << "the truth test loads too";
    EXPECT_EQ(holder.LastResult(), quindle::kErrInvalidArgument);
    ExpectOneTrace("lzscprt\t TaskManager or service name are not valid.", 200);
  }
  EXPECT_TRUE(manager.names.empty());
}

TEST_F(LazyServicePtrTest, ALoadedServiceIsAskedForOnce) {
  QuindleTestHooks()->SetService("AVService", service_, 0);
  cLazyServicePtr<IQuindleString> holder("AVService");
  holder.SetTaskManager(taskManager_);
  // The first use makes the call and traces its result; the second finds the service already there
  // and traces only that.
  EXPECT_EQ(holder.Get(), Service());
  EXPECT_EQ(holder.LastResult(), kOk);
  ExpectOneTrace("lzscprt\t Service AVService loaded result: 0x00000000 (No error).", 500);
  EXPECT_EQ(holder.Get(), Service());
  ExpectOneTrace("lzscprt\t Service AVService already loaded.", 500);
  // The operators must share the pointer that Get loaded: after four uses the count is still 1.
  EXPECT_EQ(holder.operator->(), Service());
  EXPECT_TRUE(static_cast<bool>(holder));
  EXPECT_EQ(References("AVService"), 1u) << "one get-service for every use";
  EXPECT_EQ(holder.LastResult(), kOk);
}

TEST_F(LazyServicePtrTest, AFailedLoadIsAskedForAgain) {
  QuindleTestHooks()->SetService("Corvane", nullptr, quindle::kErrOutOfMemory);
  cLazyServicePtr<IQuindleString> holder("Corvane");
  holder.SetTaskManager(taskManager_);
  EXPECT_EQ(holder.Get(), nullptr);
  EXPECT_EQ(holder.LastResult(), quindle::kErrOutOfMemory);
  const std::vector<TraceLine> failed = NewTraces();
  ASSERT_EQ(failed.size(), 1u);
  // A match at position 0 is a prefix test, which leaves the error's description after the code
  // unchecked.
  EXPECT_EQ(failed[0].text.rfind("lzscprt\t Service Corvane loaded result: 0x80000041", 0), 0u) << failed[0].text;
  EXPECT_EQ(failed[0].level, 500u);

  // The same name now resolves. The holder must not remember the failure, or this Get would still
  // answer null.
  QuindleTestHooks()->SetService("Corvane", service_, 0);
  EXPECT_EQ(holder.Get(), Service());
  EXPECT_EQ(holder.LastResult(), kOk);
  ExpectOneTrace("lzscprt\t Service Corvane loaded result: 0x00000000 (No error).", 500);
  EXPECT_EQ(References("Corvane"), 1u);
}

TEST_F(LazyServicePtrTest, WhatAFailingTaskManagerWritesIsNoService) {
  TaskManagerDouble manager;
  manager.answer = quindle::kErrNotFound;
  // The error comes with a valid pointer in the out parameter. The holder has to drop it, because
  // a kept one would make the second Get return it without a call.
  manager.written = service_;
  cLazyServicePtr<IQuindleString> holder("WebControlTestAccessService");
  holder.SetTaskManager(manager.Object());
  EXPECT_EQ(holder.Get(), nullptr);
  EXPECT_EQ(holder.LastResult(), quindle::kErrNotFound);
  EXPECT_EQ(holder.Get(), nullptr);
  EXPECT_EQ(manager.names, (std::vector<std::string>{"WebControlTestAccessService", "WebControlTestAccessService"}))
      << "a stale pointer would have passed as loaded";
}

TEST_F(LazyServicePtrTest, TheNameGoesOutInTheNarrowCodePage) {
  TaskManagerDouble manager;
  manager.written = service_;
  // C3 A9 is a single character in UTF-8, held as text in the holder's name; the double must
  // receive the same two bytes again.
  cLazyServicePtr<IQuindleString> named("Dienst\xC3\xA9");
  named.SetTaskManager(manager.Object());
  EXPECT_EQ(named.Get(), Service());
  ASSERT_EQ(manager.names.size(), 1u);
  EXPECT_EQ(manager.names[0], "Dienst\xC3\xA9");
}

TEST_F(LazyServicePtrTest, ReleaseHandsALoadedServiceBack) {
  QuindleTestHooks()->SetService("AVService", service_, 0);
  struct Case {
    const char* what;
    bool load;
    bool withTaskManager;
    bool destroy;
  };
  // Release and Destroy must both bring the count to zero after a load, and Destroy must cope with
  // a holder that never loaded or has no manager, where there is nothing to hand back.
  for (const Case& c : {Case{"loaded, released", true, true, false}, Case{"loaded, destroyed", true, true, true},
                        Case{"never loaded", false, true, true}, Case{"no task manager", false, false, true}}) {
    SCOPED_TRACE(c.what);
    cLazyServicePtr<IQuindleString> holder("AVService");
    if (c.withTaskManager) holder.SetTaskManager(taskManager_);
    if (c.load) {
      ASSERT_EQ(holder.Get(), Service());
    }
    if (c.destroy) {
      holder.Destroy();
    } else {
      holder.Release();
    }
    EXPECT_EQ(References("AVService"), 0u);
    // Release keeps the name and stores the answer to the release, while Destroy puts the holder
    // back to its unnamed, not-loaded start.
    EXPECT_EQ(holder.LastResult(), c.destroy ? kNotLoadedYet : kOk);
    EXPECT_EQ(holder.Name().IsEmpty(), c.destroy);
    // Nothing is held any more: a second release gives nothing back.
    holder.Release();
    EXPECT_EQ(References("AVService"), 0u);
  }
}

TEST_F(LazyServicePtrTest, ReleaseKeepsTheTaskManagersAnswer) {
  TaskManagerDouble manager;
  manager.written = service_;
  cLazyServicePtr<IQuindleString> holder("ReportDB");
  holder.SetTaskManager(manager.Object());
  ASSERT_EQ(holder.Get(), Service());
  // The double refuses the release with kErrNotImplemented. That answer becomes the last result,
  // yet the pointer is dropped all the same: the next Get calls the manager again, which makes two
  // names.
  holder.Release();
  EXPECT_EQ(holder.LastResult(), quindle::kErrNotImplemented);
  // Asked again after a release.
  EXPECT_EQ(holder.Get(), Service());
  EXPECT_EQ(manager.names.size(), 2u);
}

}  // namespace
}  // namespace product::test

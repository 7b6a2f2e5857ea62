// The process monitor object over the loaded runtime: registered from this program, created as a
// child of the task manager, with a host service locator of the test's own in the root.
#include "corvane.h"

#include "corvane_test_host.h"

#include <agent/trusted_applications.h>
#include <component/uvo/rtl/object_impl.h>
#include <pal/windows.h>
#include <quindle/string_object.h>
#include <quindle/task_manager.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace quindle;
using quindle_plugins::MethodWord;
using quindle_plugins::OwnMethod;
using quindle_plugins::test::TraceLines;
using Recorder = uvo::Object<agent::TrustedApplicationsRecorder, uvo::SimpleObjectFactory>;

// The monitor's own methods take their arguments as machine words, so a pointer has to be cast to
// one before the call.
MethodWord Word(const void* pointer) { return reinterpret_cast<MethodWord>(pointer); }

// Keeps the buffer's address and not its bytes, so a test can compare it only with an object it
// still holds.
struct SentMessage {
  void* buffer;
  tDWORD length;
};

class ProcessMonitor : public corvane::test::CorvaneTest {
 protected:
  void SetUp() override {
    CorvaneTest::SetUp();
    // Taken after the base set-up and before the fixture creates anything, so the comparison in
    // TearDown covers just what the fixture and the test allocate.
    blocksAtStart_ = QuindleTestHooks()->LiveBlocks(nullptr);
    ASSERT_EQ(Recorder::Create(nullptr, &recorder_), uvo::sOk);
    services_.Set(exclude::ITrustedApplications::Iid, static_cast<exclude::ITrustedApplications*>(recorder_));
    // The locator has to be in the root before Create, because the monitor picks it up while it is
    // being made; tests that want another host change it between SetUp and Create.
    PublishHost(&host_);
    tERROR result = kErrUnexpected;
    ASSERT_EQ(corvane::LoadProcessMonitor(*root_, result), 1);
    // Loading fills this cell; the path test later overwrites it with a scripted function.
    ASSERT_NE(corvane::g_pathFunction, nullptr);
    ASSERT_EQ(RootSystem().CreateObjectQuick(&taskManager_, kIidTaskManager, kPidTaskManager, 0), kOk);
    QuindleTestHooks()->SetMessageHandler(corvane::kMsgClassSettings, corvane::kMsgSettingsApplied, &Broadcast,
                                          &broadcasts_);
  }
  // Takes things down in reverse: the child monitor before its parent task manager, then the
  // published locator, then the recorder behind it. The heap comparison must come after all of
  // these, or live objects would count as leaks.
  void TearDown() override {
    if (monitor_ != nullptr) Close();
    if (taskManager_ != nullptr) taskManager_->system->CloseObject();
    PublishHost(nullptr);
    recorder_->Release();
    corvane::g_pathFunction = nullptr;
    EXPECT_EQ(QuindleTestHooks()->LiveBlocks(nullptr), blocksAtStart_) << "root heap blocks left behind";
    CorvaneTest::TearDown();
  }

  // The assertion sits in a helper, so a failure leaves only this function and the caller carries
  // on.
  void PublishHost(uvo::IServiceLocator* locator) {
    ASSERT_EQ(RootSystem().SetPropPtr(kPropServiceLocator, locator), kOk);
  }

  // A monitor below the task manager; with the task manager in its property unless told not to.
  tERROR Create(bool withTaskManager = true) {
    EXPECT_EQ(taskManager_->system->CreateObject(&monitor_, corvane::kIidProcessMonitor,
                                                 corvane::kPidProcessMonitor, 0),
              kOk);
    // A failed EXPECT does not stop the function, so null is caught here before the handle is
    // used.
    if (monitor_ == nullptr) return kErrUnexpected;
    if (withTaskManager) {
      tDWORD size = 0;
      // The property's value is the handle itself, hence the address of the variable and the size
      // of a handle. It must be set before CreateObjectDone, which looks for it.
      EXPECT_EQ(monitor_->system->SetProperty(&size, corvane::kPropTaskManager, &taskManager_, sizeof taskManager_),
                kOk);
    }
    // The result of this second step is what tests compare. On failure monitor_ stays set, so
    // TearDown still closes the half-made object.
    return monitor_->system->CreateObjectDone();
  }
  void Close() {
    monitor_->system->CloseObject();
    // Cleared so that TearDown does not close the object a second time after a test has closed it.
    monitor_ = nullptr;
  }
  corvane::CorvaneInstance& Instance() { return corvane::InstanceOf(monitor_); }

  // Calls slot 0 of the monitor's own method table; the pointer may be null or of another settings
  // type, which the tests use to provoke a refusal.
  tERROR SetSettings(const cSerializable* settings) {
    return OwnMethod(monitor_, 0)(monitor_, Word(settings), 0, 0, 0, 0);
  }

  static cBLTrustedApp App(const char16_t* path, tDWORD enabled = 1, tDWORD flags = 0) {
    cBLTrustedApp app;
    app.Trusted1 = enabled;
    app.Trusted2 = flags;
    EXPECT_EQ(app.Trusted3.Assign(path, kCodePageUtf16), kOk);
    return app;
  }

  // Both text and level must match exactly; a line with the right text at another level does not
  // count.
  static bool HasTrace(const std::string& text, tDWORD level) {
    for (const auto& line : TraceLines()) {
      if (line.text == text && line.level == level) return true;
    }
    return false;
  }

  // Whether the line with that text was written from a tagged format.
  static bool Tagged(const std::string& text) {
    // The hook identifies lines by their position in this list, so the index of the first match is
    // passed on.
    const auto lines = TraceLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].text == text) return QuindleTestHooks()->TraceTagged(i);
    }
    // A missing line has to fail here: returning false alone would satisfy a test that expects an
    // untagged line.
    ADD_FAILURE() << "no line " << text;
    return false;
  }

  // The context is the broadcasts_ vector handed over in SetUp. A null length is recorded as 0,
  // which keeps it apart from the 0xFFFFFFFF that the settings broadcast carries.
  static tERROR Broadcast(void* context, hOBJECT, tDWORD, tDWORD, hOBJECT, void* buffer, tDWORD* length) {
    static_cast<std::vector<SentMessage>*>(context)->push_back({buffer, length != nullptr ? *length : 0});
    return kFalse;
  }

  std::size_t blocksAtStart_ = 0;
  // The fixture owns one reference, from Create in SetUp to Release in TearDown.
  Recorder* recorder_ = nullptr;
  hOBJECT taskManager_ = nullptr;
  hOBJECT monitor_ = nullptr;
  std::vector<SentMessage> broadcasts_;
};

TEST_F(ProcessMonitor, ConstructionTakesTheHostLocatorAndTheExclusionService) {
  ASSERT_EQ(Create(), kOk);
  // The cast picks the interface's address inside the recorder, which may differ from the address
  // of the object itself.
  EXPECT_EQ(Instance().trustedApplications, static_cast<exclude::ITrustedApplications*>(recorder_));
  EXPECT_EQ(Instance().hostLocator, static_cast<uvo::IServiceLocator*>(&host_));
}

TEST_F(ProcessMonitor, InitialisationNeedsTheTaskManager) {
  // Creation itself succeeds, as Create would otherwise return kErrUnexpected; it is the
  // completing step that refuses with this code.
  EXPECT_EQ(Create(false), static_cast<tERROR>(0x8000004Bu));
  EXPECT_TRUE(HasTrace("pmn\tno task manager found..", 300));
  EXPECT_TRUE(Tagged("pmn\tno task manager found.."));
}

TEST_F(ProcessMonitor, ClosingWithdrawsThePublishedObjectsAndLeavesNothingOfTheRoot) {
  // The task manager from SetUp is already in this count, so equality at the end means that the
  // monitor and whatever it made are gone.
  const std::size_t objects = QuindleTestHooks()->LiveObjects(nullptr, 0);
  ASSERT_EQ(Create(), kOk);
  EXPECT_FALSE(Tagged("pmn\tObjectInitDone result " + quindle_plugins::test::ResultCodeText(*root_, kOk)));
  cProcessMonitorSettings settings;
  ASSERT_NE(settings.TrustedApps.AddCopy(App(u"C:\app.exe")), nullptr);
  ASSERT_EQ(SetSettings(&settings), kOk);
  EXPECT_EQ(host_.Chain().size(), 1u);
  // The monitor holds the only references to its published objects: closing withdraws the
  // locator and returns once the provider is gone.
  Close();
  EXPECT_TRUE(host_.Chain().empty());
  EXPECT_EQ(QuindleTestHooks()->LiveObjects(nullptr, 0), objects);
}

TEST_F(ProcessMonitor, InitialisationEnablesTheRestorePrivilege) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  // Windows assigns these identifiers at run time, so the privilege is looked up by name.
  LUID luid{};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, u"SeRestorePrivilege", &luid));
  // Reads the token afresh at each call, so the same check serves before and after the monitor is
  // created.
  const auto enabled = [&] {
    std::vector<BYTE> buffer(256);
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenPrivileges, buffer.data(), 256, &size));
    TOKEN_PRIVILEGES* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      if (privileges->Privileges[i].Luid.LowPart == luid.LowPart) {
        return (privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
      }
    }
    return false;
  };
  // The privilege is switched off first; were it already on, the last check would pass without the
  // monitor doing anything.
  TOKEN_PRIVILEGES off{1, {{luid, 0}}};
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &off, sizeof off, nullptr, nullptr));
  // AdjustTokenPrivileges can report success without having changed the privilege, so the state is
  // read back. The process must hold the privilege at all for the later check to succeed.
  ASSERT_FALSE(enabled());
  ASSERT_EQ(Create(), kOk);
  EXPECT_TRUE(enabled());
  CloseHandle(token);
}

struct MessageCase {
  tDWORD msgClass;
  tDWORD msgId;
  tDWORD length;
  tERROR answer;  // the send's result: a receiver's non-zero answer, else 2 (not processed)
  bool traced;
};

TEST_F(ProcessMonitor, BothHandlersReachTheTaskManagerAndEveryMonitorIdIsTraced) {
  ASSERT_EQ(Create(), kOk);
  // The first class is traced even for the unhandled id 0x77, while the second is handled but
  // never traced. The last row reuses id 18 under a foreign class to show that the class decides,
  // not the id alone.
  const MessageCase cases[] = {
      {0xCC540336, 18, 0, static_cast<tERROR>(0x80000042u), true},
      {0xCC540336, 23, 0, static_cast<tERROR>(0x80000042u), true},
      {0xCC540336, 0xCC540339, 0, static_cast<tERROR>(0x80000042u), true},
      {0xCC540336, 0x77, 0, kNotProcessed, true},
      {0x776C7D0B, 0x9D378A56, 0, static_cast<tERROR>(0x80000042u), false},
      {0x776C7D0B, 0xAF7F7D63, 0xFFFFFFFFu, kNotProcessed, false},
      {0x776C7D0B, 0x1234, 0, kNotProcessed, false},
      {0x12345678, 18, 0, kNotProcessed, false},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.msgId);
    // Needed because id 18 occurs in two rows: the trace line of the first would otherwise be
    // found in the last, which expects none.
    QuindleTestHooks()->Reset();
    tDWORD length = c.length;
    EXPECT_EQ(taskManager_->system->SendMessage(c.msgClass, c.msgId, nullptr, nullptr, &length), c.answer);
    char expected[64];
    // The id is printed in hexadecimal, so 18 is expected as 0x12.
    std::snprintf(expected, sizeof expected, "pmn\tMsgReceive pmc_PROCESS_MONITOR:0x%x", c.msgId);
    EXPECT_EQ(HasTrace(expected, 400), c.traced);
  }
}

TEST_F(ProcessMonitor, EmptySettingsStillHandOverAnEmptyListAndBroadcast) {
  ASSERT_EQ(Create(), kOk);
  cProcessMonitorSettings settings;
  EXPECT_EQ(SetSettings(&settings), kOk);
  const auto calls = recorder_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].empty());
  ASSERT_EQ(broadcasts_.size(), 1u);
  // Receivers get the caller's own settings object, not a copy.
  EXPECT_EQ(broadcasts_[0].buffer, &settings);
  EXPECT_EQ(broadcasts_[0].length, 0xFFFFFFFFu);
  EXPECT_TRUE(HasTrace("pmn\tset trusted items, total=0", 400));
}

// The path function the test puts in the monitor's import cell: scripted answers, in order.
struct PathScript {
  // One answer for each expected call, used in order.
  std::vector<tERROR> answers;
  std::u16string text;
  // The size reported back with kErrBufferTooSmall.
  tDWORD askedSize = 0;
  // The buffer size offered at each call; its length also tells which answer is next.
  std::vector<tDWORD> sizes;
};
// The function in the import cell has no context argument, so the script reaches it through this
// global, which must be set before settings are applied.
PathScript* g_script = nullptr;

tERROR ScriptedPath(const char16_t*, char16_t* buffer, tDWORD* size) noexcept {
  PathScript& script = *g_script;
  script.sizes.push_back(*size);
  // The size was pushed just before, so the second call finds two sizes and takes answers[1]. A
  // call beyond the script makes at() throw inside a noexcept function, which ends the program.
  const tERROR answer = script.answers.at(script.sizes.size() - 1);
  if (answer == kErrBufferTooSmall) {
    *size = script.askedSize;
  } else if (*size > script.text.size()) {
    // The text is written for failures and for kOk too, so a caller that ignored the answer would
    // show up with the wrong path. The 19 characters are copied with their terminator, 20 units in
    // all.
    std::memcpy(buffer, script.text.c_str(), (script.text.size() + 1) * sizeof(char16_t));
  }
  return answer;
}

struct PathCase {
  const char* name;
  std::vector<tERROR> answers;
  const char16_t* expected;
};

TEST_F(ProcessMonitor, ThePathFunctionGivesTheNewPathOnlyWhenItsLastAnswerIsOne) {
  ASSERT_EQ(Create(), kOk);
  const PathCase cases[] = {
      {"bigger buffer, then 1", {kErrBufferTooSmall, kFalse}, u"D:\\expanded\\app.exe"},
      {"bigger buffer, then 0", {kErrBufferTooSmall, kOk}, u"%APP%\\app.exe"},
      {"1 at once", {kFalse}, u"D:\\expanded\\app.exe"},
      {"0 at once", {kOk}, u"%APP%\\app.exe"},
      {"failure", {kErrInvalidArgument}, u"%APP%\\app.exe"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    PathScript script{c.answers, u"D:\\expanded\\app.exe", 300, {}};
    g_script = &script;
    corvane::g_pathFunction = reinterpret_cast<QlFunction>(&ScriptedPath);
    cProcessMonitorSettings settings;
    ASSERT_NE(settings.TrustedApps.AddCopy(App(u"%APP%\\app.exe")), nullptr);
    EXPECT_EQ(SetSettings(&settings), kOk);
    // The recorder keeps the calls of earlier cases as well, so the last one belongs to this case.
    const auto calls = recorder_->Calls();
    ASSERT_FALSE(calls.empty());
    ASSERT_EQ(calls.back().size(), 1u);
    EXPECT_EQ(calls.back()[0].path, c.expected);
    // Equal counts show that only a too-small answer leads to another call: 260 is offered first,
    // then the 300 that was asked for.
    ASSERT_EQ(script.sizes.size(), c.answers.size());
    EXPECT_EQ(script.sizes[0], 260u);
    if (c.answers.size() > 1) {
      EXPECT_EQ(script.sizes[1], 300u);
    }
  }
  // The script it pointed to was local to the loop and is gone.
  g_script = nullptr;
}

TEST_F(ProcessMonitor, ItemFlagsMapAndAddressesAndPortsFollowTheirFlags) {
  ASSERT_EQ(Create(), kOk);
  cProcessMonitorSettings settings;
  // Together the two items use each bit from 0x1 to 0x800 once. The low eight bits pass unchanged
  // and the higher ones are renumbered: 0x96D comes out as 0x46D here, and 0x692 as 0x392 for the
  // bare item.
  cBLTrustedApp full = App(u"C:\\full.exe", 1, 0x1 | 0x4 | 0x8 | 0x20 | 0x40 | 0x100 | 0x800);
  full.Trusted6 = 0;
  cIP address(0x0A000001u);
  // Marks the last byte of the IPv6 part, to show that it is handed over even though the address
  // counts as kind 4.
  address.IPv6.Address[15] = 9;
  ASSERT_NE(full.Addresses.AddCopy(address), nullptr);
  ASSERT_NE(full.Ports.AddCopy(443), nullptr);
  ASSERT_NE(full.Ports.AddCopy(8080), nullptr);
  // Carries an address and a port like the full item, but without the flags that let them through,
  // so both lists must arrive empty.
  cBLTrustedApp bare = App(u"C:\\bare.exe", 1, 0x2 | 0x10 | 0x80 | 0x200 | 0x400);
  ASSERT_NE(bare.Addresses.AddCopy(address), nullptr);
  ASSERT_NE(bare.Ports.AddCopy(443), nullptr);
  ASSERT_NE(settings.TrustedApps.AddCopy(full), nullptr);
  ASSERT_NE(settings.TrustedApps.AddCopy(App(u"C:\\off.exe", 0, 0x1)), nullptr);
  ASSERT_NE(settings.TrustedApps.AddCopy(bare), nullptr);
  ASSERT_NE(settings.TrustedApps.AddCopy(App(u"C:\\odd.exe", 2, 0x1)), nullptr);
  EXPECT_EQ(SetSettings(&settings), kOk);

  const auto calls = recorder_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  const auto& list = calls[0];
  // Four items go in; the one with enabled 0 is skipped and the others keep their order.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, u"C:\\full.exe");
  EXPECT_EQ(list[0].flags, 0x1u | 0x4 | 0x8 | 0x20 | 0x40 | 0x400);
  EXPECT_FALSE(list[0].trusted);
  ASSERT_EQ(list[0].addresses.size(), 1u);
  EXPECT_EQ(list[0].addresses[0].kind, 4);
  EXPECT_EQ(list[0].addresses[0].ipv4, 0x0A000001u);
  EXPECT_EQ(list[0].addresses[0].ipv6[15], 9);
  EXPECT_EQ(list[0].ports, (std::vector<std::uint16_t>{443, 8080}));
  EXPECT_EQ(list[1].path, u"C:\\bare.exe");
  EXPECT_EQ(list[1].flags, 0x2u | 0x10 | 0x80 | 0x100 | 0x200);
  EXPECT_TRUE(list[1].trusted);
  EXPECT_TRUE(list[1].addresses.empty());
  EXPECT_TRUE(list[1].ports.empty());
  // An enabled value other than 0 and 1 hands over an empty entry.
  EXPECT_EQ(list[2].path, u"");
  EXPECT_EQ(list[2].flags, 0u);
  EXPECT_TRUE(HasTrace("pmn\tskip trusted item C:\\off.exe", 400));
  EXPECT_TRUE(HasTrace("pmn\tadd trusted item C:\\full.exe", 400));
}

TEST_F(ProcessMonitor, WrongSettingsTypeChangesNothing) {
  ASSERT_EQ(Create(), kOk);
  // A settings object of another class: the type is checked before anything is stored, handed over
  // or broadcast.
  cTaskSettings other;
  EXPECT_EQ(SetSettings(&other), kErrInvalidArgument);
  EXPECT_EQ(SetSettings(nullptr), kErrInvalidArgument);
  EXPECT_TRUE(recorder_->Calls().empty());
  EXPECT_TRUE(broadcasts_.empty());
  EXPECT_TRUE(HasTrace("pmn\tFailed to set corvane settings: invalid argument.", 300));
}

TEST_F(ProcessMonitor, AFailedAssignmentKeepsTheOldSettings) {
  ASSERT_EQ(Create(), kOk);
  cProcessMonitorSettings first;
  ASSERT_NE(first.TrustedApps.AddCopy(App(u"C:\\first.exe")), nullptr);
  ASSERT_EQ(SetSettings(&first), kOk);
  cProcessMonitorSettings second;
  ASSERT_NE(second.TrustedApps.AddCopy(App(u"C:\\second.exe")), nullptr);
  ASSERT_NE(second.TrustedApps.AddCopy(App(u"C:\\third.exe")), nullptr);
  // Makes the next heap call fail, so the copy of the new settings breaks off; 0 below turns the
  // failures off again.
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(SetSettings(&second), kErrOutOfMemory);
  QuindleTestHooks()->FailHeapCall(0);
  const cProcessMonitorSettings& kept = Instance().Settings();
  // The second settings hold two items, so a partly replaced list could not pass for the first
  // one.
  ASSERT_EQ(kept.TrustedApps.Count(), 1u);
  EXPECT_EQ(kept.TrustedApps.begin()->Trusted3.ToStdString(), u"C:\\first.exe");
  EXPECT_EQ(recorder_->Calls().size(), 1u);
  EXPECT_TRUE(HasTrace("pmn\tCCorvane::SetSettings: error=80000041", 300));
}

TEST_F(ProcessMonitor, WithoutTheExclusionServiceSettingsDoNothing) {
  // Removed before Create because the monitor asks for the service only while it is being made.
  services_.Remove(exclude::ITrustedApplications::Iid);
  ASSERT_EQ(Create(), kOk);
  EXPECT_TRUE(HasTrace("pmn\tCannot get exclude::ITrustedApplications interface, error=80000001", 300));
  cProcessMonitorSettings settings;
  // The call still reports success, so only the trace and the absent broadcast show that nothing
  // was applied.
  EXPECT_EQ(SetSettings(&settings), kOk);
  EXPECT_TRUE(broadcasts_.empty());
  EXPECT_TRUE(HasTrace("pmn\tCCorvane::SetSettings: m_trustedApplications is null", 300));
}

TEST_F(ProcessMonitor, WithoutAHostLocatorNothingIsAskedOrPublished) {
  // Replaces the locator that SetUp published. The error traced below differs from that of a
  // locator which merely lacks the service: 80000046 against 80000001.
  PublishHost(nullptr);
  ASSERT_EQ(Create(), kOk);
  EXPECT_EQ(Instance().trustedApplications, nullptr);
  EXPECT_TRUE(HasTrace("pmn\tCannot get exclude::ITrustedApplications interface, error=80000046", 300));
  EXPECT_TRUE(HasTrace("pmn\tcannot register service locator", 350));
}

TEST_F(ProcessMonitor, TheMethodsOutsideTheSettingsAnswerTheirFixedCodes) {
  ASSERT_EQ(Create(), kOk);
  // Slot 3 answers the same code either way; the argument shows in the flag, which 1 sets and 2
  // clears.
  EXPECT_EQ(OwnMethod(monitor_, 3)(monitor_, 1, 0, 0, 0, 0), 0x27002);
  EXPECT_EQ(Instance().flag, 1);
  EXPECT_EQ(OwnMethod(monitor_, 3)(monitor_, 2, 0, 0, 0, 0), 0x27002);
  EXPECT_EQ(Instance().flag, 0);
  EXPECT_EQ(OwnMethod(monitor_, 2)(monitor_, 0, 0, 0, 0, 0), static_cast<tERROR>(0x80000043u));
  for (const std::size_t slot : {1u, 4u, 5u, 7u, 20u, 30u, 31u}) {
    EXPECT_EQ(OwnMethod(monitor_, slot)(monitor_, 0, 0, 0, 0, 0), static_cast<tERROR>(0x80000042u)) << slot;
  }
}

}  // namespace

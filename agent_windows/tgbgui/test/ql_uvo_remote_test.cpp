// The agent's service locator reached from the older framework's root: what it answers and each
// way it fails.
#include <tgbgui/ql_uvo_remote.h>

#include <quindle/remote.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include "remote_agent_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using RemoteServiceLocator = tgbgui::test::RemoteAgentFixture;

TEST_F(RemoteServiceLocator, AnswersTheAgentsLocatorAndGivesBackWhatItTook) {
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  {
    const uvo::iface_ptr_t<uvo::IServiceLocator> locator = GetRemoteServiceLocator();
    EXPECT_EQ(locator.get(), static_cast<uvo::IServiceLocator*>(&agent_));
    EXPECT_EQ(agent_.References(), 2);
  }
  const auto requests = agent_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].iid, uvo::IServiceLocator::Iid);
  EXPECT_EQ(requests[0].parameter, 0xB73AC558u);
  // The found object goes back through entry 16; the name's text leaves the root heap.
  EXPECT_EQ(QuindleTestHooks()->RemoteApiCalls(quindle::kRemoteFindObject), 1u);
  EXPECT_EQ(QuindleTestHooks()->RemoteApiCalls(quindle::kRemoteReleaseObject), 1u);
  EXPECT_EQ(QuindleTestHooks()->LiveBlocks(nullptr), blocks);
}

TEST_F(RemoteServiceLocator, EachBrokenStepThrowsItsException) {
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    std::function<void(const uvo::Exception&)> check;
  };
  const auto interfaceFailure = [](uvo::iid_t iid) {
    // ASSERT_NE returns from this lambda only, so a wrong exception type fails its row and the
    // remaining rows still run.
    return [iid](const uvo::Exception& error) {
      const auto* failure = dynamic_cast<const uvo::GetInterfaceException*>(&error);
      ASSERT_NE(failure, nullptr);
      EXPECT_EQ(failure->InterfaceId(), iid);
    };
  };
  const auto resultFailure = [](std::int32_t line, uvo::result_t code) {
    return [line, code](const uvo::Exception& error) {
      const auto* failure = dynamic_cast<const uvo::ResultCodeException*>(&error);
      ASSERT_NE(failure, nullptr);
      EXPECT_STREQ(failure->File(), "ql_uvo_remote");
      EXPECT_EQ(failure->Line(), line);
      EXPECT_EQ(failure->ResultCode(), code);
    };
  };
  const Case cases[] = {
      {"no plug-in locator on the root",
       [this] { root_->System()->SetPropPtr(quindle::kPropServiceLocator, nullptr); },
       interfaceFailure(0xEF9425BB)},
      {"no root access", [this] { locator_.Remove(quindle::IRootAccess::Iid); },
       interfaceFailure(0xEF9425BB)},
      {"the root access fails",
       [this] { access_.failure = uvo::eNotImplemented; },
       [](const uvo::Exception& error) {
         const auto* failure = dynamic_cast<const uvo::CheckResultFailedException*>(&error);
         ASSERT_NE(failure, nullptr);
         EXPECT_EQ(failure->Line(), 93);
         EXPECT_EQ(failure->ResultCode(), uvo::eNotImplemented);
       }},
      {"no task manager",
       [this] {
         // The handle is closed here and then set to null, because TearDown closes whatever
         // taskManager_ still holds.
         ASSERT_EQ(taskManager_->system->CloseObject(), quindle::kOk);
         taskManager_ = nullptr;
       },
       resultFailure(82, uvo::eUnspecified)},
      {"no framework interface",
       [] { QuindleTestHooks()->SetTaskManagerInterface(nullptr); },
       resultFailure(56, uvo::eNotFound)},
      {"the agent has no locator",
       [this] { agent_.Fail(uvo::IServiceLocator::Iid, uvo::eNotFound); },
       interfaceFailure(uvo::IServiceLocator::Iid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp before the body and calls TearDown after it, so
    // tearing down first keeps the pairs matched. SetUp puts back the locator entries,
    // access_.failure, the task manager and its interface. It undoes nothing that Fail set on
    // agent_, and the row that uses it is the last.
    TearDown();
    SetUp();
    c.breakIt();
    try {
      GetRemoteServiceLocator();
      ADD_FAILURE() << "no exception";
    } catch (const uvo::Exception& error) {
      c.check(error);
    }
  }
}

}  // namespace

// The loaded runtime with the settings catalogue, ornwick and a GUI root, and the road to the
// agent's services: the plug-in's locator on the root (its allocator, a capturing tracer and the
// host's root access), a task manager object whose framework interface is the agent's locator.
#pragma once

#include <agent/agent_locator_stand_in.h>
#include <ornwick/test_api.h>
#include <tgbgui/base_gui_calls.h>
#include <quindle/exports.h>
#include <quindle/plugin.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>
#include <quindle/thread_pool.h>

#include "root_access_stand_in.h"
#include "root_fixture.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

namespace tgbgui::test {

class RemoteAgentFixture : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    locator_.Set(quindle::IRootAccess::Iid, &access_);
    access_.answer = root_;
    access_.failure = uvo::sOk;
    ASSERT_EQ(root_->System()->SetPropPtr(quindle::kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&locator_)),
              quindle::kOk);
    ASSERT_EQ(root_->CreateObject(&taskManager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0), quindle::kOk);
    QuindleTestHooks()->SetTaskManagerInterface(&agent_);
    ASSERT_EQ(tgbgui::LoadBaseGui(*root_, &module_), quindle::kOk);
    ornwick::test::ClearEventCalls();
    gui_ = ornwick::test::CreateRoot(nullptr);
    ASSERT_NE(gui_, nullptr);
  }
  void TearDown() override {
    if (gui_ != nullptr) gui_->Destroy();
    ornwick::test::ClearEventCalls();
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    QuindleTestHooks()->SetTaskManagerInterface(nullptr);
    if (taskManager_ != nullptr) {
      EXPECT_EQ(taskManager_->system->CloseObject(), quindle::kOk);
      taskManager_ = nullptr;
    }
    root_->System()->SetPropPtr(quindle::kPropServiceLocator, nullptr);
    // Nothing of the road keeps a reference.
    EXPECT_EQ(agent_.References(), 1);
    EXPECT_EQ(access_.References(), 1);
    SettingsCatalogueFixture::TearDown();
  }

  // Waits for the tasks of the GUI root's thread service to end.
  void FinishRootTasks() {
    auto* const pool = reinterpret_cast<IQuindleThreadPool*>(gui_->m_hThreadService);
    for (;;) {
      tDWORD id = 0;
      void* data = nullptr;
      tDWORD size = 0;
      if (pool->EnumerateTasks(0, &id, &data, &size) < 0) return;
      ASSERT_EQ(pool->FinishTask(id), quindle::kOk);
    }
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  quindle::test::RootAccessStandIn access_;
  agent::AgentLocatorStandIn agent_;
  hOBJECT taskManager_ = nullptr;
  hOBJECT module_ = nullptr;
  CRootItem* gui_ = nullptr;
};

}  // namespace tgbgui::test

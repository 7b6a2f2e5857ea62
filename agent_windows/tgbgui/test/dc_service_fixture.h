// The catalogue, ornwick.so with a GUI root, the task manager, an installed GUI stub and the
// device-control service stand-in it hands out, for the device-control editors' tests.
#pragma once

#include <gui_runtime/task_manager_object.h>

#include <tgbgui/base_gui_calls.h>
#include <tgbgui/item_sink.h>
#include <tgbgui/node.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <quindle/device_control_service.h>
#include <quindle/plugin.h>
#include <quindle/task_manager.h>

#include "gui_stub_double.h"
#include "root_fixture.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tgbgui::test {

class NullSink final : public CItemSink {};

// The catalogue, ornwick.so with a GUI root, the task manager, an installed GUI stub and the
// device-control service it hands out.
class DcServiceFixture : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(tgbgui::LoadBaseGui(*root_, &module_), quindle::kOk);
    ASSERT_EQ(RootSystem().CreateObjectQuick(&manager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0),
              quindle::kOk);
    ASSERT_EQ(RootSystem().CreateObjectQuick(&service_, quindle::kIidDeviceControlService, 0, 0), quindle::kOk);
    g_TaskManager = manager_;
    gui_ = ornwick::test::CreateRoot(&rootSink_, false);
    ASSERT_NE(gui_, nullptr);
    context_.rootItem = gui_;
    stub_.gui = manager_;
    stub_.services["DeviceControlService"] = service_;
    stub_.serviceResults["DeviceControlService"] = quindle::kOk;
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    plugin::InstallGuiStub(nullptr);
    if (gui_ != nullptr) gui_->Destroy();
    g_TaskManager = nullptr;
    for (hOBJECT object : {service_, manager_}) {
      if (object != nullptr) {
        EXPECT_EQ(QlSystemOf(object)->CloseObject(), quindle::kOk);
      }
    }
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    blocksAtStart_ = LiveBlocks();
    SettingsCatalogueFixture::TearDown();
  }

  IQuindleDeviceControlService& Service() { return *reinterpret_cast<IQuindleDeviceControlService*>(service_); }
  std::vector<QlDeviceControlCall> Calls() {
    std::vector<QlDeviceControlCall> calls(8);
    calls.resize(Service().Calls(calls.data(), 8));
    return calls;
  }
  // The runtime's trace lines of the stub at a level, without the operators' timing lines.
  std::vector<std::string> StubLines(tDWORD level) const {
    std::vector<std::string> lines;
    for (const auto& line : quindle_plugins::test::TraceLines()) {
      const bool timing = line.text.find("::Exec begin...") != std::string::npos ||
                          line.text.find("::Exec end... duration: ") != std::string::npos;
      if (line.level == level && line.object == manager_ && !timing) lines.push_back(line.text);
    }
    return lines;
  }
  std::string CodeText(tERROR code) { return quindle_plugins::test::ResultCodeText(*root_, code); }

  hOBJECT module_ = nullptr;
  hOBJECT manager_ = nullptr;
  hOBJECT service_ = nullptr;
  NullSink rootSink_;
  CRootItem* gui_ = nullptr;
  cNodeContext context_;
  GuiStubDouble stub_;
  ScopedGuiStub installed_{stub_};
};

}  // namespace tgbgui::test

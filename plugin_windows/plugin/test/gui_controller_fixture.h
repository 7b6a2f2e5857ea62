// The fixture of the GUI automation server's tests over the runtime: ornwick.so loaded, the
// controller's records registered, the process's registry of GUI roots, and GUI roots made over
// logging sinks.
#pragma once

#include <tgbgui/base_gui_calls.h>

#include <plugin/gui_controller.h>

#include <ornwick/test_api.h>

#include <quindle/plugin.h>

#include <pal/windows.h>

#include "gui_accessor_support.h"
#include "logging_sink.h"
#include "root_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace plugin::test {

// Whether the runtime's trace export got a line holding `text` at `level`.
inline bool Traced(const std::string& text, tDWORD level) {
  const QlTestHooks* hooks = QuindleTestHooks();
  for (std::size_t i = 0; i < hooks->TraceCount(); ++i) {
    tDWORD lineLevel = 0;
    const char* line = hooks->TraceLine(i, nullptr, &lineLevel);
    if (line != nullptr && lineLevel == level && std::string(line).find(text) != std::string::npos) return true;
  }
  return false;
}

// The runtime with the controller's records, ornwick.so loaded through it, the process's registry
// of GUI roots, and GUI roots made over logging sinks; every item gone at the end.
class GuiControllerTest : public product::test::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    ASSERT_EQ(product::RegisterDescriptors(*g_QuindleRoot, plugin::g_GuiControllerRecords), quindle::kOk);
    ASSERT_EQ(tgbgui::LoadBaseGui(*root_, &module_), quindle::kOk);
    CGUIRootRegistry::Create();
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    SetGuiItemAccessorCreator(nullptr);
    CGUIRootRegistry::Destroy();
    for (CRootItem* root : roots_) root->Destroy();
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    RootFixture::TearDown();
  }

  CRootItem* MakeRoot() {
    CRootItem* root = ornwick::test::CreateRoot(new tgbgui::test::LoggingSink("root", &log_));
    if (root != nullptr) roots_.push_back(root);
    return root;
  }
  // Runs the work on a thread of its own, which stands for the automation thread, while this one,
  // the GUI's thread, pumps the root's events.
  static void BesideGui(CRootItem* gui, const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread automation([&] {
      work();
      done = true;
    });
    while (!done) ornwick::test::PumpEvents(gui, std::chrono::milliseconds(10));
    automation.join();
  }

  // Removes the root's tree; its memory stays while someone holds a lock on it.
  void RemoveRoot(CRootItem* root) {
    std::erase(roots_, root);
    root->Destroy();
  }

  hOBJECT module_ = nullptr;
  std::vector<std::string> log_;
  std::vector<CRootItem*> roots_;
};

}  // namespace plugin::test

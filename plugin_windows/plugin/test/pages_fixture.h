// The console's side of the pages: the thread's GUI root and the localization root over the
// loaded runtime and the base GUI, the console's window, and the root traces since the set-up.
#pragma once

#include <plugin/core_settings.h>
#include <plugin/gui_controller.h>
#include <plugin/gui_roots.h>
#include <plugin/gui_stub.h>
#include <plugin/plugin_module.h>

#include <ornwick/test_api.h>

#include <quindle/test_hooks.h>

#include "host_window.h"
#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace plugin::test {

class PagesFixture : public product::test::SettingsRowsTest {
 protected:
  void SetUp() override {
    SettingsRowsTest::SetUp();
    ASSERT_EQ(product::RegisterDescriptors(*g_QuindleRoot, plugin::g_CoreSettings), quindle::kOk);
    if (g_GuiRootTlsIndex == TLS_OUT_OF_INDEXES) g_GuiRootTlsIndex = TlsAlloc();
    TlsSetValue(g_GuiRootTlsIndex, nullptr);
    CGUIRootRegistry::Create();
    ornwick::test::SetRootAnswers({});
    ornwick::test::ClearItemCalls();
    QNPAR_Initialize();
    tracesBefore_ = QuindleTestHooks()->TraceCount();
  }
  void TearDown() override {
    g_GuiStub = nullptr;
    stub_.reset();
    CGUIRootRegistry::Destroy();
    QNPAR_Deinitialize();
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    TlsSetValue(g_GuiRootTlsIndex, nullptr);
    SettingsRowsTest::TearDown();
  }

  void InstallStub() {
    stub_ = std::make_unique<cGuiStub>();
    g_GuiStub = stub_.get();
  }

  // The lines the plug-in traced at the level since the set-up (through the root, on no object).
  std::vector<std::string> Traces(tDWORD level) const {
    std::vector<std::string> lines;
    for (std::size_t i = tracesBefore_; i < QuindleTestHooks()->TraceCount(); ++i) {
      hOBJECT by = nullptr;
      tDWORD at = 0;
      const char* text = QuindleTestHooks()->TraceLine(i, &by, &at);
      if (by == nullptr && at == level) lines.emplace_back(text);
    }
    return lines;
  }

  // The item calls of that operation, as their texts.
  static std::vector<std::string> CallTexts(const std::string& op) {
    std::vector<std::string> texts;
    for (const auto& call : ornwick::test::ItemCalls()) {
      if (call.op == op) texts.push_back(call.text);
    }
    return texts;
  }

  std::unique_ptr<cGuiStub> stub_;
  std::size_t tracesBefore_ = 0;
};

}  // namespace plugin::test

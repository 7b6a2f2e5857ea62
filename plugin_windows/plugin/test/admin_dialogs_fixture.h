// A profile tree over the loaded runtime with the thread's GUI root of the plug-in (its root sink
// the administration one) and a console window: what the policy editor's dialogs and the wizard
// pages run on.
#pragma once

#include <gui_runtime/gui_stub_access.h>
#include <plugin/gui_controller.h>
#include <plugin/gui_roots.h>
#include <plugin/gui_stub.h>
#include <plugin/plugin_module.h>

#include <ornwick/test_api.h>

#include "host_window.h"
#include "profile_adm_fixture.h"

#include <memory>

namespace plugin::test {

class AdminDialogsTest : public ProfileAdmTest {
 protected:
  void SetUp() override {
    ProfileAdmTest::SetUp();
    if (g_GuiRootTlsIndex == TLS_OUT_OF_INDEXES) g_GuiRootTlsIndex = TlsAlloc();
    TlsSetValue(g_GuiRootTlsIndex, nullptr);
    CGUIRootRegistry::Create();
    ornwick::test::SetRootAnswers({});
    ornwick::test::ClearItemCalls();
    ornwick::test::ClearMessageBoxCalls();
    stub_ = std::make_unique<cGuiStub>();
    g_GuiStub = stub_.get();
    plugin::InstallGuiStub(stub_.get());
    root_item_ = GetGuiRoot();
    ASSERT_NE(root_item_, nullptr);
    window_ = std::make_unique<console::HostWindow>();
  }
  void TearDown() override {
    window_.reset();
    plugin::InstallGuiStub(nullptr);
    g_GuiStub = nullptr;
    stub_.reset();
    CGUIRootRegistry::Destroy();
    TlsSetValue(g_GuiRootTlsIndex, nullptr);
    ornwick::test::ClearMessageBoxCalls();
    ProfileAdmTest::TearDown();
  }

  std::unique_ptr<cGuiStub> stub_;
  CRootItem* root_item_ = nullptr;
  std::unique_ptr<console::HostWindow> window_;
};

}  // namespace plugin::test

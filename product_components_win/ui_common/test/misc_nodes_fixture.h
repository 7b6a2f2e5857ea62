// ornwick.so with a GUI root (also the thread's GUI root of an installed GUI stub), the settings
// catalogue, the plug-in's service locator with a capturing tracer, and a context whose item is the
// root's top item.
#pragma once

#include <gui_runtime/loader_tracer.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <quindle/exports.h>
#include <quindle/plugin.h>

#include "gui_root_fixture.h"
#include "gui_stub_double.h"
#include "support/test_services.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace product::ui::test {

class MiscNodesFixture : public tgbgui::test::GuiRootFixture {
 protected:
  void SetUp() override {
    GuiRootFixture::SetUp();
    ASSERT_EQ(RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
    stub_.root = gui_;
    context_.rootItem = gui_;
    context_.item = gui_->m_pTopItem;
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    ASSERT_EQ(RootSystem().SetPropPtr(quindle::kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&locator_)),
              quindle::kOk);
    plugin::InstallLoaderTracer(&tracer_);
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    plugin::InstallLoaderTracer(nullptr);
    RootSystem().SetPropPtr(quindle::kPropServiceLocator, nullptr);
    EXPECT_EQ(LiveBlocks(), blocksAtStart_) << "root heap blocks left behind by the test";
    // The root and the base GUI give back what the catalogue's registration counted in.
    gui_->Destroy();
    gui_ = nullptr;
    EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    module_ = nullptr;
    blocksAtStart_ = LiveBlocks();
    GuiRootFixture::TearDown();
  }

  // The texts traced at a level.
  std::vector<std::string> LinesAt(std::uint32_t level) const {
    std::vector<std::string> texts;
    for (const auto& line : tracer_.Lines())
      if (line.level == level) texts.push_back(line.text);
    return texts;
  }
  cNodeContext context_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  tgbgui::test::GuiStubDouble stub_;
  tgbgui::test::ScopedGuiStub installed_{stub_};
};

}  // namespace product::ui::test

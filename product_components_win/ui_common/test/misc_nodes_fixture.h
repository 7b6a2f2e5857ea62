// The catalogue, ornwick.so with a GUI root (also the thread's GUI root of an installed GUI stub),
// the plug-in's service locator with a capturing tracer, and a context whose item is the root's
// top item.
#pragma once

#include <plugin/quindleloader.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <quindle/exports.h>
#include <quindle/plugin.h>

#include "gui_stub_double.h"
#include "root_fixture.h"
#include "support/test_services.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace product::ui::test {

class MiscNodesFixture : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(root_->LoadPlugin(&module_, "ornwick.qlm", 11, quindle::kCodePageNarrow), quindle::kOk);
    ornwick::test::ClearItemCalls();
    gui_ = ornwick::test::CreateRoot(nullptr);
    ASSERT_NE(gui_, nullptr);
    stub_.root = gui_;
    context_.rootItem = gui_;
    context_.item = gui_->m_pTopItem;
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    ASSERT_EQ(RootSystem().SetPropPtr(quindle::kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&locator_)),
              quindle::kOk);
    TheQuindleLoader().SetTracerForTests(&tracer_);
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    TheQuindleLoader().SetTracerForTests(nullptr);
    RootSystem().SetPropPtr(quindle::kPropServiceLocator, nullptr);
    if (gui_ != nullptr) gui_->Destroy();
    ornwick::test::ClearItemCalls();
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    blocksAtStart_ = LiveBlocks();
    SettingsCatalogueFixture::TearDown();
  }

  // The texts traced at a level.
  std::vector<std::string> LinesAt(std::uint32_t level) const {
    std::vector<std::string> texts;
    for (const auto& line : tracer_.Lines())
      if (line.level == level) texts.push_back(line.text);
    return texts;
  }
  // The item operations in the order they were asked for.
  static std::vector<std::string> Ops() {
    std::vector<std::string> ops;
    for (const ornwick::test::ItemCall& call : ornwick::test::ItemCalls()) ops.push_back(call.op);
    return ops;
  }

  hOBJECT module_ = nullptr;
  CRootItem* gui_ = nullptr;
  cNodeContext context_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  tgbgui::test::GuiStubDouble stub_;
  tgbgui::test::ScopedGuiStub installed_{stub_};
};

}  // namespace product::ui::test

// The runtime loaded, ornwick.so loaded through it, and a GUI root (without a root sink unless a
// fixture gives one); every item gone at the end. CatalogueGuiRootFixture registers the settings
// catalogue first.
#pragma once

#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <tgbgui/base_gui_calls.h>

#include <quindle/plugin.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tgbgui::test {

template <class Base>
class GuiRootFixtureT : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    ASSERT_EQ(tgbgui::LoadBaseGui(*this->root_, &module_), quindle::kOk);
    ornwick::test::ClearItemCalls();
    gui_ = ornwick::test::CreateRoot(MakeRootSink());
    ASSERT_NE(gui_, nullptr);
  }
  void TearDown() override {
    if (gui_ != nullptr) gui_->Destroy();
    ornwick::test::ClearItemCalls();
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    Base::TearDown();
  }

  // The root sink the GUI root owns; none here.
  virtual CItemSink* MakeRootSink() { return nullptr; }

  // The item operations in the order they were asked for, each with the item's identifier.
  static std::vector<std::string> Ops() {
    std::vector<std::string> ops;
    for (const ornwick::test::ItemCall& call : ornwick::test::ItemCalls()) ops.push_back(call.op + " " + call.itemId);
    return ops;
  }

  hOBJECT module_ = nullptr;
  CRootItem* gui_ = nullptr;
};

class GuiRootFixture : public GuiRootFixtureT<product::test::RootFixture> {};
class CatalogueGuiRootFixture : public GuiRootFixtureT<product::test::SettingsCatalogueFixture> {};

}  // namespace tgbgui::test

// A GUI root whose top item is the context's item, the settings catalogue with the profile
// classes, and an item data lookup the test fills: the data root's objects by name and the
// objects the fields binder holds, for the top item only.
#pragma once

#include <ui_common/item_data_lookup.h>
#include <ui_common/profile.h>
#include <ui_common/profile_operators.h>

#include <product/common/settings_catalogue.h>

#include <ornwick/node_context.h>

#include <quindle/plugin.h>
#include <quindle/test_hooks.h>

#include "gui_root_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace product::ui::test {

class ItemDataFixture : public tgbgui::test::GuiRootFixture {
 protected:
  void SetUp() override {
    GuiRootFixture::SetUp();
    ASSERT_EQ(RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, g_ProfileClasses), quindle::kOk);
    context_.rootItem = gui_;
    context_.item = gui_->m_pTopItem;
    current_ = this;
    SetItemDataLookup({&DataRootObject, &HasBinder, &BoundObject});
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    SetItemDataLookup({});
    SetProductProfile(nullptr);
    current_ = nullptr;
    EXPECT_EQ(LiveBlocks(), blocksAtStart_) << "root heap blocks left behind by the test";
    // The root and the base GUI give back what the catalogue's registration counted in.
    gui_->Destroy();
    gui_ = nullptr;
    EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    module_ = nullptr;
    blocksAtStart_ = LiveBlocks();
    GuiRootFixture::TearDown();
  }

  // The trace lines at a level on an object since the mark.
  void Mark() { mark_ = QuindleTestHooks()->TraceCount(); }
  std::vector<std::string> LinesOn(const void* object, tDWORD level) const {
    std::vector<std::string> lines;
    for (std::size_t i = mark_; i < QuindleTestHooks()->TraceCount(); ++i) {
      hOBJECT traced = nullptr;
      tDWORD tracedLevel = 0;
      const char* const text = QuindleTestHooks()->TraceLine(i, &traced, &tracedLevel);
      if (traced == object && tracedLevel == level && text != nullptr) lines.emplace_back(text);
    }
    return lines;
  }

  cNodeContext context_;
  // The top item's data root, by name ("" the unnamed object).
  std::map<std::string, cSerializable*> dataRoot_;
  bool binder_ = false;
  std::vector<cSerializable*> bound_;

 private:
  static cSerializable* DataRootObject(CItemBase* item, const char* name, tDWORD serId) {
    if (current_ == nullptr || item != current_->context_.item) return nullptr;
    const auto found = current_->dataRoot_.find(name != nullptr ? name : "");
    return found != current_->dataRoot_.end() && found->second->IsBasedOn(serId) ? found->second : nullptr;
  }
  static bool HasBinder(CItemBase* item) {
    return current_ != nullptr && item == current_->context_.item && current_->binder_;
  }
  static cSerializable* BoundObject(CItemBase* item, tDWORD serId) {
    if (!HasBinder(item)) return nullptr;
    for (cSerializable* object : current_->bound_) {
      if (object->IsBasedOn(serId)) return object;
    }
    return nullptr;
  }

  static inline ItemDataFixture* current_ = nullptr;
  std::size_t mark_ = 0;
};

}  // namespace product::ui::test

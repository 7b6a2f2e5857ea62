// The loaded runtime as the module's root, and a check that a test leaves the root heap's live
// blocks as it found them.
#pragma once

#include <gui_runtime/root_trace.h>
#include <product/common/date_time_value.h>
#include <product/common/settings_catalogue.h>
#include <product/common/settings_helpers.h>
#include <product/common/wstring.h>
#include <quindle/test_hooks.h>

#include "loaded_root.h"

#include <cstddef>
#include <string>

namespace product::test {

class RootFixture : public quindle::test::LoadedRoot {
 protected:
  void SetUp() override {
    LoadedRoot::SetUp();
    g_QuindleRoot = root_;
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    EXPECT_EQ(LiveBlocks(), blocksAtStart_) << "root heap blocks left behind";
    g_QuindleRoot = nullptr;
    ResetRootExportCells();
    LoadedRoot::TearDown();
  }

  static std::size_t LiveBlocks() { return QuindleTestHooks()->LiveBlocks(nullptr); }
  // The root's comparison over every field.
  static bool Equal(const cSerializable& a, const cSerializable& b) { return IsSerializableEqual(&a, &b); }

  std::size_t blocksAtStart_ = 0;
};

// The library's settings catalogue registered with the loaded root.
class SettingsCatalogueFixture : public RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    ASSERT_EQ(RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
    blocksAtStart_ = LiveBlocks();
  }
};

}  // namespace product::test

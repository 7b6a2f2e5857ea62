// The loaded runtime as the module's root, and a check that a test leaves the root heap's live
// blocks as it found them.
#pragma once

#include <plugin/root_trace.h>
#include <product/common/date_time_value.h>
#include <product/common/wstring.h>
#include <quindle/test_hooks.h>

#include "loaded_root.h"

#include <cstddef>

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

  std::size_t blocksAtStart_ = 0;
};

}  // namespace product::test

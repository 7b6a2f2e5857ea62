// A fixture with the runtime loaded and the hooks reset around each test.
#pragma once

#include <quindle/core.h>
#include <quindle/test_hooks.h>

#include <gtest/gtest.h>

namespace quindle::test {

class LoadedRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    QuindleTestHooks()->Reset();
    ASSERT_EQ(QuindleLoad(&root_, kQuindleVersion, 0, 0, 0), kOk);
  }
  void TearDown() override {
    EXPECT_EQ(QuindleUnload(root_), kOk);
    QuindleTestHooks()->Reset();
  }

  IQuindleSystem& RootSystem() { return *root_->System(); }

  IQuindleRoot* root_ = nullptr;
};

}  // namespace quindle::test

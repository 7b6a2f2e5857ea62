// The runtime loaded, ornwick.so loaded through it as the plug-in loads the base GUI, and every
// item gone at the end.
#pragma once

#include <ornwick/test_api.h>
#include <tgbgui/base_gui_calls.h>

#include <quindle/plugin.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

namespace ornwick::test {

class OrnwickFixture : public product::test::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    ASSERT_EQ(tgbgui::LoadBaseGui(*root_, &module_), quindle::kOk);
    ClearSinkCalls();
  }
  void TearDown() override {
    EXPECT_EQ(LiveItems(), 0u);
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    RootFixture::TearDown();
  }

  hOBJECT module_ = nullptr;
};

}  // namespace ornwick::test

// A fixture with the runtime loaded and lunquet.so loaded into it through LoadPlugin.
#pragma once

#include <quindle/core.h>
#include <quindle/plugin.h>
#include <quindle/test_hooks.h>

#include "loaded_root.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lunquet::test {

inline constexpr char kLunquet[] = "lunquet.so";

class LoadedLunquet : public quindle::test::LoadedRoot {
 protected:
  void SetUp() override {
    setenv("QUINDLE_PLUGIN_DIR", LUNQUET_DIR, 1);
    LoadedRoot::SetUp();
    if (loadAtSetUp_) {
      ASSERT_EQ(root_->LoadPlugin(&module_, kLunquet, 0, quindle::kCodePageNarrow), quindle::kOk);
    }
  }

  bool loadAtSetUp_ = true;
  hOBJECT module_ = nullptr;
};

}  // namespace lunquet::test

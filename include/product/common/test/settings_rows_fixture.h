// The loaded runtime with the library's settings catalogue registered, for the tests of its rows.
#pragma once

#include <product/common/settings_catalogue.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace product::test {

class SettingsRowsTest : public RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    ASSERT_EQ(RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
    blocksAtStart_ = LiveBlocks();
  }

  // The root's comparison over every field.
  static bool Equal(const cSerializable& a, const cSerializable& b) {
    return g_QuindleRoot->CompareSerializables(&a, &b, quindle::kAnyClass, 0) >= 0;
  }

  // A default object of the id made by the root, given back by the caller.
  static cSerializable* Created(tDWORD serId) {
    cSerializable* made = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(serId, &made), quindle::kOk);
    return made;
  }
};

}  // namespace product::test

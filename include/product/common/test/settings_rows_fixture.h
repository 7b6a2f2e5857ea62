// The loaded runtime with the library's settings catalogue registered, for the tests of its rows.
#pragma once

#include <product/common/settings_catalogue.h>

#include <quindle/test_hooks.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace product::test {

class SettingsRowsTest : public SettingsCatalogueFixture {
 protected:
  // A default object of the id made by the root, given back by the caller.
  static cSerializable* Created(tDWORD serId) {
    cSerializable* made = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(serId, &made), quindle::kOk);
    return made;
  }

  // The object restored by the root from its stored form (null on failure), given back by the
  // caller.
  static cSerializable* Restored(const cSerializable& source) {
    std::size_t size = 0;
    if (QuindleTestHooks()->SerializedForm(&source, nullptr, 0, &size) != quindle::kOk) return nullptr;
    std::vector<unsigned char> form(size);
    if (QuindleTestHooks()->SerializedForm(&source, form.data(), form.size(), &size) != quindle::kOk) return nullptr;
    cSerializable* restored = nullptr;
    EXPECT_EQ(g_QuindleRoot->RestoreSerializable(&restored, form.data(), static_cast<tDWORD>(form.size()), 0),
              quindle::kOk);
    return restored;
  }

  // A filled object through the root: a default one made by its id differs from it, then takes it
  // by the typed assignment; a root copy and a restored one equal it; all released.
  static void ExpectRoundTrip(const cSerializable& source) {
    SCOPED_TRACE(source.GetSerId());
    cSerializable* const made = Created(source.GetSerId());
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(Equal(*made, source));
    EXPECT_EQ(made->Assign(&source, true, false), quindle::kOk);
    EXPECT_TRUE(Equal(*made, source));
    cSerializable* copied = nullptr;
    EXPECT_EQ(g_QuindleRoot->CopySerializable(&copied, &source), quindle::kOk);
    cSerializable* const restored = Restored(source);
    for (cSerializable* object : {copied, restored}) {
      EXPECT_NE(object, nullptr);
      if (object == nullptr) continue;
      EXPECT_TRUE(Equal(*object, source));
      g_QuindleRoot->DestroySerializable(object);
    }
    g_QuindleRoot->DestroySerializable(made);
  }
};

}  // namespace product::test

// The loaded runtime as the module's root, and a check that a test leaves the root heap's live
// blocks as it found them.
#pragma once

#include <plugin/root_trace.h>
#include <product/common/date_time_value.h>
#include <product/common/wstring.h>
#include <product/common/settings_catalogue.h>
#include <quindle/file_storage.h>
#include <quindle/registry.h>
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

// A writable file storage of the root over the file at `path`; the caller closes it.
inline hOBJECT CreateFileStorage(const std::string& path) {
  hOBJECT made = nullptr;
  EXPECT_EQ(g_QuindleRoot->CreateObject(&made, quindle::kIidRegistry, quindle::kPidFileStorage, 0), quindle::kOk);
  if (made == nullptr) return nullptr;
  tDWORD size = 0;
  EXPECT_EQ(made->system->SetPropertyString(&size, quindle::kPropStorageFileName, path.c_str(), 0,
                                            quindle::kCodePageUtf8),
            quindle::kOk);
  EXPECT_EQ(made->system->SetPropertyDword(quindle::kPropRegistryReadOnly, 0), quindle::kOk);
  EXPECT_EQ(made->system->CreateObjectDone(), quindle::kOk);
  return made;
}

}  // namespace product::test

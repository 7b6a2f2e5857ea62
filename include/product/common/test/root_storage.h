// What a test makes through the root: the settings objects it holds and a writable file storage
// of its own, to store settings objects and load them back.
#pragma once

#include <gui_runtime/root_trace.h>
#include <quindle/file_storage.h>
#include <quindle/registry.h>

#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace product::test {

// The caller closes the storage through its system interface.
inline hOBJECT OpenFileStorage(const std::string& path) {
  hOBJECT made = nullptr;
  EXPECT_EQ(g_QuindleRoot->CreateObject(&made, quindle::kIidRegistry, quindle::kPidFileStorage, 0), quindle::kOk);
  if (made == nullptr) return nullptr;
  tDWORD size = 0;
  EXPECT_EQ(
      made->system->SetPropertyString(&size, quindle::kPropStorageFileName, path.c_str(), 0, quindle::kCodePageUtf8),
      quindle::kOk);
  EXPECT_EQ(made->system->SetPropertyDword(quindle::kPropRegistryReadOnly, 0), quindle::kOk);
  EXPECT_EQ(made->system->CreateObjectDone(), quindle::kOk);
  return made;
}

// Objects the root made for a test and the test's storage, given back by Release (in the
// fixture's TearDown, while the root is there).
class RootObjects {
 public:
  // A cell for an object the root makes, which stays where it is; released with the others.
  cSerializable*& Cell() { return objects_.emplace_back(nullptr); }
  // The storage, opened on first use over a file in the test's folder.
  hOBJECT Storage() {
    if (storage_ == nullptr) storage_ = OpenFileStorage(folder_.File("settings.qls"));
    return storage_;
  }
  void Release() {
    for (cSerializable* object : objects_) g_QuindleRoot->DestroySerializable(object);
    objects_.clear();
    if (storage_ != nullptr) storage_->system->CloseObject();
    storage_ = nullptr;
  }

 private:
  uvo::test::TempDirectory folder_;
  std::deque<cSerializable*> objects_;
  hOBJECT storage_ = nullptr;
};

}  // namespace product::test

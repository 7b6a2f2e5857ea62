// A writable file storage of the root over a file of the test's own, to store settings objects
// and load them back.
#pragma once

#include <plugin/root_trace.h>
#include <quindle/file_storage.h>
#include <quindle/registry.h>

#include <gtest/gtest.h>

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

}  // namespace product::test

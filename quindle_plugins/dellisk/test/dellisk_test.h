// The fixture of dellisk's tests: the runtime loaded with the plug-in folder pointing at dellisk.so,
// and a remote manager of the test's own that records what reaches it.
#pragma once

#include <quindle/core.h>
#include <quindle/io.h>
#include <quindle/plugin.h>
#include <quindle/remote.h>
#include <quindle/test_hooks.h>

#include "loaded_root.h"
#include "proxy_tables.h"
#include "trace_lines.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <vector>

namespace dellisk::test {

using namespace quindle;

inline const QlTestHooks& Hooks() {
  return *QuindleTestHooks();
}

// Records registrations and calls; a call answers `answer` after `readArguments` saw its arguments.
class RecordingManager final : public QlRemoteManager {
 public:
  using Registration = ProxyRegistration;
  struct Call {
    hOBJECT object;
    tDWORD callFlag;
    tDWORD method;
    const tDWORD* descriptor;
  };

  tERROR RegisterProxy(tIID iid, const void* table, tDWORD tableSize, const void* second, tDWORD secondSize,
                       tIID parent) override {
    registrations.push_back({iid, table, tableSize, second, secondSize, parent});
    return kOk;
  }
  tERROR CallRemote(hOBJECT object, tDWORD callFlag, tDWORD method, const tDWORD* descriptor, va_list* args) override {
    calls.push_back({object, callFlag, method, descriptor});
    if (readArguments) readArguments(*args);
    return answer;
  }
  tERROR CallRemoteInline(hOBJECT, tDWORD, tDWORD, ...) override { return kErrNotImplemented; }

  std::vector<Registration> registrations;
  std::vector<Call> calls;
  std::function<void(va_list&)> readArguments;
  tERROR answer = kOk;
};

class DelliskTest : public quindle::test::LoadedRoot {
 protected:
  void SetUp() override {
    setenv("QUINDLE_PLUGIN_DIR", DELLISK_PLUGIN_DIR, 1);
    LoadedRoot::SetUp();
  }
  void TearDown() override {
    LoadedRoot::TearDown();
    if (pinned_ != nullptr) dlclose(pinned_);
  }

  tPROPID ManagerProperty() {
    tPROPID id = 0;
    EXPECT_EQ(root_->RegisterCustomPropId(&id, kRemoteManagerProperty, kRemoteManagerPropertyType), kOk);
    return id;
  }
  // The remote manager the root publishes from now on (null: the property holds no object).
  void PublishManager(QlRemoteManager* manager) { ASSERT_EQ(RootSystem().SetPropPtr(ManagerProperty(), manager), kOk); }

  hOBJECT Load(const char* name = "dellisk") {
    hOBJECT module = nullptr;
    EXPECT_EQ(root_->LoadPlugin(&module, name, 0, kCodePageNarrow), kOk);
    return module;
  }
  static void Release(hOBJECT module) {
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module)->Release(0), kOk);
  }

  // The plug-in's entry, called directly; the plug-in stays in the process until the test ends,
  // across its unloads by the runtime.
  QlPluginEntry Entry() {
    if (pinned_ == nullptr) pinned_ = dlopen(DELLISK_PLUGIN_DIR "/dellisk.so", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(pinned_, nullptr) << dlerror();
    return reinterpret_cast<QlPluginEntry>(dlsym(pinned_, "DllMain"));
  }

  void* pinned_ = nullptr;
};

}  // namespace dellisk::test

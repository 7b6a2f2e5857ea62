// A root that records the interface registrations a plug-in's entry hands it, for the plug-ins'
// entry tests; every other slot refuses.
#pragma once

#include <quindle/plugin.h>
#include <quindle/root.h>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quindle_plugins::test {

class RecordingRoot final : public IQuindleRoot {
 public:
  struct Registration {
    tIID iid, pid;
    tDWORD subtype, version, vendor;
    const QlFunction* internal;
    tDWORD internalCount;
    const QlFunction* external;
    tDWORD externalCount;
    const QlPropTableEntry* properties;
    tDWORD propertyCount;
    tDWORD instanceSize, flags;
  };

  tERROR RegisterInterface(tIID iid, tPID pid, tDWORD subtype, tDWORD version, tDWORD vendor,
                           const QlFunction* internal, tDWORD internalCount, const QlFunction* external,
                           tDWORD externalCount, const QlPropTableEntry* properties, tDWORD propertyCount,
                           tDWORD instanceSize, tDWORD flags) override {
    registrations.push_back({iid, pid, subtype, version, vendor, internal, internalCount, external, externalCount,
                             properties, propertyCount, instanceSize, flags});
    return answer;
  }
  tERROR RegisterCustomPropId(tPROPID*, const char*, tDWORD) override { return quindle::kErrNotImplemented; }
  tERROR ResolveImportTable(tDWORD* resolved, QlImportTableEntry* table, tPID importer) override {
    imports.push_back({table, importer});
    if (resolved != nullptr) *resolved = 0;
    return importAnswer;
  }
  tERROR ResolveExport(QlFunction* cell, tDWORD, tDWORD, tDWORD) override {
    *cell = nullptr;
    return quindle::kErrNotFound;
  }
  tERROR RegisterDescriptor(const cSerDescriptor*) override { return quindle::kErrNotImplemented; }
  tERROR FindDescriptor(const cSerDescriptor**, tDWORD, hOBJECT) override { return quindle::kErrNotImplemented; }
  tERROR CreateSerializable(tDWORD, cSerializable**) override { return quindle::kErrNotImplemented; }
  tERROR DestroySerializable(cSerializable*) override { return quindle::kErrNotImplemented; }
  tERROR CopySerializable(cSerializable**, const cSerializable*) override { return quindle::kErrNotImplemented; }
  tERROR RestoreSerializable(cSerializable**, const void*, tDWORD, tDWORD) override { return quindle::kErrNotImplemented; }
  tERROR StoreSerializable(const cSerializable*, tDWORD, hOBJECT, const char*) override { return quindle::kErrNotImplemented; }
  tERROR LoadSerializable(cSerializable**, hOBJECT, const char*, tDWORD) override { return quindle::kErrNotImplemented; }
  tERROR LoadPlugin(hOBJECT*, const char*, tDWORD, tCODEPAGE) override { return quindle::kErrNotImplemented; }
  tERROR StoreSerializableField() override { return quindle::kErrNotImplemented; }
  tERROR CompareSerializables(const cSerializable*, const cSerializable*, tDWORD, tDWORD) override {
    return quindle::kErrNotImplemented;
  }
  tERROR AddRefSerializable(cSerializable*) override { return quindle::kErrNotImplemented; }
#define QL_RECORDING_ROOT_UNUSED(n) \
  tERROR Unused##n() override { return quindle::kErrNotImplemented; }
  QL_ROOT_UNUSED_SLOTS(QL_RECORDING_ROOT_UNUSED)
#undef QL_RECORDING_ROOT_UNUSED

  struct Import {
    QlImportTableEntry* table;
    tPID importer;
  };

  std::vector<Registration> registrations;
  tERROR answer = quindle::kOk;
  std::vector<Import> imports;
  tERROR importAnswer = quindle::kOk;
};

// A plug-in library opened by the test itself, its entry called with a recording root.
class RecordedPluginEntry : public ::testing::Test {
 protected:
  explicit RecordedPluginEntry(std::string path) : path_(std::move(path)) {}

  void SetUp() override {
    library_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    entry_ = reinterpret_cast<QlPluginEntry>(dlsym(library_, "DllMain"));
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
  }

  // Reason 100, which must register; the registration it made.
  const RecordingRoot::Registration& Load() {
    tERROR result = 0x5A5A;
    EXPECT_EQ(entry_(&root_, QL_PLUGIN_LOAD, &result), 1);
    EXPECT_EQ(result, quindle::kOk);
    EXPECT_FALSE(root_.registrations.empty());
    return root_.registrations.back();
  }

  const std::string path_;
  void* library_ = nullptr;
  QlPluginEntry entry_ = nullptr;
  RecordingRoot root_;
};

}  // namespace quindle_plugins::test

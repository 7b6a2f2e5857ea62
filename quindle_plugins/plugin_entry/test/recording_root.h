// A root that records the interface registrations a plug-in's entry hands it, for the plug-ins'
// entry tests; every other slot refuses.
#pragma once

#include <quindle/plugin.h>
#include <quindle/root.h>

#include "refusing_root.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quindle_plugins::test {

class RecordingRoot final : public quindle::test::RefusingRoot {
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
  tERROR ResolveImportTable(tDWORD* resolved, QlImportTableEntry* table, tPID importer) override {
    imports.push_back({table, importer});
    if (resolved != nullptr) *resolved = 0;
    return importAnswer;
  }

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

  struct ExpectedProperty {
    tPROPID id;
    std::uintptr_t value;  // for kind 12, checked against the constant data instead
    tDWORD size;
    tDWORD kind;
    bool get;
    bool set;
  };

  // The property table row by row; a kind-12 entry's data against `constData` (its size bytes).
  static void ExpectProperties(const RecordingRoot::Registration& registration,
                               std::span<const ExpectedProperty> expected, const char* constData) {
    ASSERT_EQ(registration.propertyCount, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      const QlPropTableEntry& entry = registration.properties[i];
      EXPECT_EQ(entry.id, expected[i].id);
      EXPECT_EQ(entry.size, expected[i].size);
      EXPECT_EQ(entry.kind, expected[i].kind);
      EXPECT_EQ(entry.get != nullptr, expected[i].get);
      EXPECT_EQ(entry.set != nullptr, expected[i].set);
      if (entry.kind == quindle::kPropConstData) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.value), entry.size),
                  std::string(constData, entry.size));
      } else {
        EXPECT_EQ(entry.value, expected[i].value);
      }
    }
  }

  // The internal table: 12 slots, filled exactly where listed.
  static void ExpectInternalSlots(const RecordingRoot::Registration& registration,
                                  std::initializer_list<tDWORD> filled) {
    ASSERT_EQ(registration.internalCount, 12u);
    for (tDWORD slot = 0; slot < 12; ++slot) {
      const bool listed = std::find(filled.begin(), filled.end(), slot) != filled.end();
      EXPECT_EQ(registration.internal[slot] != nullptr, listed) << slot;
    }
  }

  // Spoils one entry of each table in the plug-in's storage and loads again: the property and
  // internal entries are written anew, the external table is the same and not filled again.
  void ExpectASecondLoadRebuildsAllButTheExternalTable(std::size_t property, tDWORD internalSlot,
                                                       std::size_t external) {
    const RecordingRoot::Registration first = Load();
    const std::uintptr_t value = first.properties[property].value;
    const_cast<QlPropTableEntry*>(first.properties)[property].value = 99;
    const_cast<QlFunction*>(first.internal)[internalSlot] = nullptr;
    const QlFunction kept = first.external[external];
    const_cast<QlFunction*>(first.external)[external] = nullptr;

    const RecordingRoot::Registration second = Load();
    EXPECT_EQ(root_.registrations.size(), 2u);
    EXPECT_EQ(second.properties, first.properties);
    EXPECT_EQ(second.properties[property].value, value);
    EXPECT_NE(second.internal[internalSlot], nullptr);
    EXPECT_EQ(second.external, first.external);
    EXPECT_EQ(second.external[external], nullptr);
    const_cast<QlFunction*>(first.external)[external] = kept;
  }

  // Reasons other than a load answer 1, write no result and register nothing.
  void ExpectOtherReasonsIgnored() {
    tERROR untouched = 0x5A5A;
    for (const std::uint32_t reason : {QL_PLUGIN_UNLOAD, 0u, 1u, 2u, 3u, 102u}) {
      SCOPED_TRACE(reason);
      EXPECT_EQ(entry_(&root_, reason, &untouched), 1);
      EXPECT_EQ(untouched, 0x5A5A);
    }
    EXPECT_TRUE(root_.registrations.empty());
  }

  // A refused registration: the load answers 0 with the root's code in the result.
  void ExpectARefusedRegistrationAnswersZero(tERROR code) {
    root_.answer = code;
    tERROR result = 0;
    EXPECT_EQ(entry_(&root_, QL_PLUGIN_LOAD, &result), 0);
    EXPECT_EQ(result, code);
  }

  const std::string path_;
  void* library_ = nullptr;
  QlPluginEntry entry_ = nullptr;
  RecordingRoot root_;
};

}  // namespace quindle_plugins::test

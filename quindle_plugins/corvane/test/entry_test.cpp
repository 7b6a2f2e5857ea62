// corvane's entry: the import table it hands the root, the values and tables it registers, the
// tables rebuilt at every load with the external one filled once, and the refusals.
#include "corvane.h"

#include "recording_root.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace quindle;
using quindle_plugins::test::RecordingRoot;

constexpr tERROR kRefused = static_cast<tERROR>(0x80000107u);

std::string CorvanePath() { return std::string(CORVANE_DIR) + "/corvane.so"; }

class CorvaneEntry : public quindle_plugins::test::RecordedPluginEntry {
 protected:
  CorvaneEntry() : RecordedPluginEntry(CorvanePath()) {}
  void TearDown() override {
    if (entry_ != nullptr) entry_(&root_, QL_PLUGIN_UNLOAD, nullptr);
    RecordedPluginEntry::TearDown();
  }
};

TEST_F(CorvaneEntry, ResolvesOnlyThePathFunction) {
  Load();
  ASSERT_EQ(root_.imports.size(), 1u);
  EXPECT_EQ(root_.imports[0].importer, 49035u);
  const QlImportTableEntry* table = root_.imports[0].table;
  EXPECT_NE(table[0].cell, nullptr);
  EXPECT_EQ(table[0].kind, 3u);
  EXPECT_EQ(table[0].id, 0xC5BEB83Cu);
  EXPECT_EQ(table[1].cell, nullptr);
  EXPECT_EQ(table[1].kind, 0u);
  EXPECT_EQ(table[1].id, 0u);
}

TEST_F(CorvaneEntry, RegistersTheProcessMonitorWithItsTables) {
  const RecordingRoot::Registration& registration = Load();
  ASSERT_EQ(root_.registrations.size(), 1u);
  EXPECT_EQ(registration.iid, 49034u);
  EXPECT_EQ(registration.pid, 49035u);
  EXPECT_EQ(registration.subtype, 0u);
  EXPECT_EQ(registration.version, 1u);
  EXPECT_EQ(registration.vendor, 79u);
  EXPECT_EQ(registration.instanceSize, sizeof(corvane::CorvaneInstance));
  EXPECT_EQ(registration.flags, 0u);

  ASSERT_EQ(registration.internalCount, 12u);
  for (tDWORD slot = 0; slot < 12; ++slot) {
    const bool filled = slot == 1 || slot == 3 || slot == 5 || slot == 6 || slot == 10;
    EXPECT_EQ(registration.internal[slot] != nullptr, filled) << slot;
  }
  ASSERT_EQ(registration.externalCount, 19u);
  for (tDWORD entry = 0; entry < 19; ++entry) EXPECT_EQ(registration.external[entry] != nullptr, entry < 14) << entry;

  struct ExpectedProperty {
    tPROPID id;
    std::uintptr_t value;
    tDWORD size;
    tDWORD kind;
  };
  const ExpectedProperty expected[] = {
      {0x21A00082, 1, 4, 4},
      {0x20900083, 0, 31, 12},  // the comment, checked below
      {0x23201002, offsetof(corvane::CorvaneInstance, taskManager), sizeof(void*), 3},
      {0x21400087, 23, 4, 4},
      {0x23201006, offsetof(corvane::CorvaneInstance, frameworkField), 4, 35},
  };
  ASSERT_EQ(registration.propertyCount, std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const QlPropTableEntry& entry = registration.properties[i];
    EXPECT_EQ(entry.id, expected[i].id);
    EXPECT_EQ(entry.size, expected[i].size);
    EXPECT_EQ(entry.kind, expected[i].kind);
    EXPECT_EQ(entry.get, nullptr);
    EXPECT_EQ(entry.set, nullptr);
    if (entry.kind == 12) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.value), entry.size),
                std::string("Process Monitor Implementation", 31));
    } else {
      EXPECT_EQ(entry.value, expected[i].value);
    }
  }
}

TEST_F(CorvaneEntry, ASecondLoadRegistersAgainWithoutRefillingTheExternalTable) {
  const RecordingRoot::Registration first = Load();
  const_cast<QlPropTableEntry*>(first.properties)[3].value = 99;
  const_cast<QlFunction*>(first.internal)[kQlMsgReceive] = nullptr;
  const QlFunction external = first.external[4];
  const_cast<QlFunction*>(first.external)[4] = nullptr;

  const RecordingRoot::Registration second = Load();
  EXPECT_EQ(root_.registrations.size(), 2u);
  EXPECT_EQ(root_.imports.size(), 2u);
  EXPECT_EQ(second.properties[3].value, 23u);
  EXPECT_NE(second.internal[kQlMsgReceive], nullptr);
  EXPECT_EQ(second.external, first.external);
  EXPECT_EQ(second.external[4], nullptr);
  const_cast<QlFunction*>(first.external)[4] = external;
}

TEST_F(CorvaneEntry, AFailedImportNeverRegisters) {
  root_.importAnswer = kRefused;
  tERROR result = 0;
  EXPECT_EQ(entry_(&root_, QL_PLUGIN_LOAD, &result), 0);
  EXPECT_EQ(result, kRefused);
  EXPECT_TRUE(root_.registrations.empty());
}

TEST_F(CorvaneEntry, ARefusedRegistrationAnswersZeroWithTheCode) {
  root_.answer = kRefused;
  tERROR result = 0;
  EXPECT_EQ(entry_(&root_, QL_PLUGIN_LOAD, &result), 0);
  EXPECT_EQ(result, kRefused);
}

TEST_F(CorvaneEntry, OtherReasonsAnswerOneAndRegisterNothing) {
  tERROR untouched = 0x5A5A;
  for (const std::uint32_t reason : {QL_PLUGIN_UNLOAD, 0u, 1u, 2u, 3u, 102u}) {
    SCOPED_TRACE(reason);
    EXPECT_EQ(entry_(&root_, reason, &untouched), 1);
    EXPECT_EQ(untouched, 0x5A5A);
  }
  EXPECT_TRUE(root_.registrations.empty());
}

}  // namespace

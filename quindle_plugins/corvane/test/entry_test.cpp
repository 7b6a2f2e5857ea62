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

// Handed to the root double as the answer to the import and to the registration; the entry must
// pass the same code out through its result argument.
constexpr tERROR kRefused = static_cast<tERROR>(0x80000107u);

std::string CorvanePath() { return std::string(CORVANE_DIR) + "/corvane.so"; }

class CorvaneEntry : public quindle_plugins::test::RecordedPluginEntry {
 protected:
  CorvaneEntry() : RecordedPluginEntry(CorvanePath()) {}
  void TearDown() override {
    // The unload call comes before the base TearDown because it still needs entry_ and root_,
    // which the base fixture provides. Without an entry there is nothing to unload.
    if (entry_ != nullptr) entry_(&root_, QL_PLUGIN_UNLOAD, nullptr);
    RecordedPluginEntry::TearDown();
  }
};

// The table ends at an entry whose cell is null, so a zeroed table[1] proves that table[0] is the
// single import. The importer number 49035 is also the pid of the registration.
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

  ExpectInternalSlots(registration, {1, 3, 5, 6, 10});
  ASSERT_EQ(registration.externalCount, 19u);
  // Of the 19 external entries, 0 to 13 must be filled and 14 to 18 must stay null.
  for (tDWORD entry = 0; entry < 19; ++entry) EXPECT_EQ(registration.external[entry] != nullptr, entry < 14) << entry;

  // Two rows take their second value from offsetof, so they follow CorvaneInstance when its layout
  // changes; the plain numbers in the other rows do not.
  const ExpectedProperty expected[] = {
      {0x21A00082, 1, 4, 4, false, false},
      {0x20900083, 0, 31, 12, false, false},
      {0x23201002, offsetof(corvane::CorvaneInstance, taskManager), sizeof(void*), 3, false, false},
      {0x21400087, 23, 4, 4, false, false},
      {0x23201006, offsetof(corvane::CorvaneInstance, frameworkField), 4, 35, false, false},
  };
  ExpectProperties(registration, expected, "Process Monitor Implementation");
}

TEST_F(CorvaneEntry, ASecondLoadRegistersAgainWithoutRefillingTheExternalTable) {
  ExpectASecondLoadRebuildsAllButTheExternalTable(3, kQlMsgReceive, 4);
  EXPECT_EQ(root_.imports.size(), 2u);
}

// The import runs before the registration, so its failure leaves no registration behind. The entry
// itself answers 0 and the reason travels through result.
TEST_F(CorvaneEntry, AFailedImportNeverRegisters) {
  root_.importAnswer = kRefused;
  tERROR result = 0;
  EXPECT_EQ(entry_(&root_, QL_PLUGIN_LOAD, &result), 0);
  EXPECT_EQ(result, kRefused);
  EXPECT_TRUE(root_.registrations.empty());
}

TEST_F(CorvaneEntry, ARefusedRegistrationAnswersZeroWithTheCode) { ExpectARefusedRegistrationAnswersZero(kRefused); }

TEST_F(CorvaneEntry, OtherReasonsAnswerOneAndRegisterNothing) { ExpectOtherReasonsIgnored(); }

}  // namespace

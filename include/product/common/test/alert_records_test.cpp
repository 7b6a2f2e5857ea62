// Alert data records: their defaults, whole-record copies, and each made and copied by the root.
#include <product/common/alert_records.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace product::test {
namespace {

using AlertRecordsTest = SettingsRowsTest;

// A new record holds -1 in both signed times and zero or empty in the other fields read here, so a
// time of 0 stays distinct from one that was not set.
TEST_F(AlertRecordsTest, ModuleInfoSignedValuesStartAtMinusOne) {
  const cModuleInfo info;
  EXPECT_EQ(info.CreationTime, -1);
  EXPECT_EQ(info.ModificationTime, -1);
  for (const cWString* text : {&info.ProductName, &info.FileVersion, &info.Organization, &info.ProductVersion,
                               &info.FileDescription, &info.FileName, &info.FilePath}) {
    EXPECT_TRUE(text->IsEmpty());
  }
  // The OR is zero only when all four words are zero, so one check covers them; a failure does not
  // tell which word was set.
  EXPECT_EQ(info.VersionHigh | info.VersionLow | info.Flags | info.Attributes, 0u);
  EXPECT_EQ(info.FileSize, 0u);
}

// Each record filled away from its defaults, then copied three ways: constructed, field copy,
// by the root.
TEST_F(AlertRecordsTest, CopiesCarryEveryField) {
  struct Case {
    const char* record;
    std::function<void(cSerializable&)> fill;
    std::function<bool(const cSerializable&, const cSerializable&)> same;
  };
  cHistoryEntry history;
  history.Time = 0x1122334455667788u;
  history.Action = 2;
  // The two halves differ on purpose: 4 lands in EventTimeHigh and 3 in the low half, so swapped
  // halves would show in the checks below.
  history.SetEventTime(0x0000000400000003u);
  history.Description = u"opened a file";
  cProgramEntry program;
  program.ProcessName = u"C:\\program.exe";
  program.CreationTime = 5;
  program.ExecutionTime = 6;
  program.SourceText = u"vendor";
  program.Marker = 7;
  cModuleInfo module;
  module.ProductName = u"product";
  module.CreationTime = 12;
  // This size needs more than 32 bits; narrowed to a 32-bit value it would become 0.
  module.FileSize = 1ull << 40;
  module.FilePath = u"C:\\module.dll";
  cSysWatchInfoLite lite;
  lite.EventKind = 8;
  lite.Result = 9;

  for (const cSerializable* source : std::initializer_list<const cSerializable*>{&history, &program, &module, &lite}) {
    ExpectRoundTrip(*source);
  }

  const cHistoryEntry historyCopy(history);
  EXPECT_EQ(historyCopy.Time, history.Time);
  EXPECT_EQ(historyCopy.EventTimeHigh, 4u);
  EXPECT_EQ(historyCopy.EventTime(), 0x0000000400000003u);
  EXPECT_EQ(historyCopy.Description.ToStdString(), u"opened a file");
  // Built empty first, so that the next line runs the assignment operator and not the copy
  // constructor.
  cProgramEntry programCopy;
  programCopy = program;
  EXPECT_EQ(programCopy.ExecutionTime, 6u);
  EXPECT_EQ(programCopy.SourceText.ToStdString(), u"vendor");
}

// The refusal has its own code in each mode: 0x8000005D when not strict, the type mismatch when
// strict. The name is read after both calls, so neither may clear or overwrite the target before
// it refuses.
TEST_F(AlertRecordsTest, UnrelatedSourceChangesNothing) {
  cModuleInfo module;
  module.ProductName = u"kept";
  const cProgramEntry program;
  EXPECT_EQ(module.Assign(&program, false, false), static_cast<tERROR>(0x8000005Du));
  EXPECT_EQ(module.Assign(&program, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(module.ProductName.ToStdString(), u"kept");
}

}  // namespace
}  // namespace product::test

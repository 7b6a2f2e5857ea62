// Process and application-group records: the group's defaults, a process description's times taken
// from the root's clock export (resolved once), partial assignment along the process chain, and
// the records through the root.
#include <product/common/process_records.h>

#include <quindle/exports.h>
#include <quindle/test_hooks.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <array>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

using ProcessRecordsTest = SettingsRowsTest;

// Gathers the eight ids into one array so that a single comparison covers them. Taking the base
// class lets the same helper read process, module and group records.
std::array<tDWORD, 8> Identity(const cProcessPidInfo& p) {
  return {p.Pid1, p.Pid2, p.Pid3, p.Pid4, p.Pid5, p.Pid6, p.Pid7, p.Pid8};
}

// Numbers the ids upwards from first: 101 gives Pid1 = 101 up to Pid8 = 108. As all eight differ,
// two fields swapped in a copy would be noticed.
void SetIdentity(cProcessPidInfo& p, tDWORD first) {
  tDWORD* const values[] = {&p.Pid1, &p.Pid2, &p.Pid3, &p.Pid4, &p.Pid5, &p.Pid6, &p.Pid7, &p.Pid8};
  for (tDWORD* value : values) *value = first++;
}

// What the root's clock export says now.
tDATETIME RootNow() {
  QlFunction function = nullptr;
  // EXPECT lets the function go on after a failure, so the pointer is tested before the call. A
  // failed resolution then returns 0, which the caller has to check for.
  EXPECT_EQ(g_QuindleRoot->ResolveExport(&function, quindle::kExportKindTime, quindle::kExportDateTimeNow, 0), kOk);
  tDATETIME now = 0;
  if (function != nullptr) reinterpret_cast<QlDateTimeNowFunction>(function)(&now);
  return now;
}

TEST_F(ProcessRecordsTest, GroupDefaults) {
  const cGroupInfo group;
  // Group6 is a list and cannot stand in the array, so it is checked by itself below.
  EXPECT_EQ((std::array<tDWORD, 6>{group.Group1, group.Group2, group.Group3, group.Group4, group.Group5, group.Group7}),
            (std::array<tDWORD, 6>{0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, 0}));
  EXPECT_TRUE(group.Group6.IsEmpty());
  const cProcessGroupInfo process;
  EXPECT_EQ(process.Group.Group4, 0xFFFFFFFFu);
  EXPECT_EQ(Identity(process), (std::array<tDWORD, 8>{}));
}

TEST_F(ProcessRecordsTest, NewDescriptionsTakeTheRootsTimeResolvedOnce) {
  // The clock is asked for through the root: a refused resolution leaves its field 0 and is asked
  // again for the next one.
  QuindleTestHooks()->FailOperation("ResolveExport", quindle::kErrNotFound);
  // The hook refuses a single resolution. Process5 is filled first and uses up the refusal;
  // Process8 then resolves normally, which is why only the first of the two is 0.
  const cProcessInfo refused;
  EXPECT_EQ(refused.Process5, 0u);
  EXPECT_NE(refused.Process8, 0u);

  // A lower bound for the times that follow. RootNow makes a resolution of its own, so it must run
  // while no refusal is waiting.
  const tDATETIME before = RootNow();
  ASSERT_NE(before, 0u);
  const cProcessInfo first;
  EXPECT_GE(first.Process5, before);
  // Not strictly greater, because two readings of the clock may give the same value.
  EXPECT_GE(first.Process8, first.Process5);

  // Resolved already: the second does not ask the root, whose next resolution would fail.
  QuindleTestHooks()->FailOperation("ResolveExport", quindle::kErrNotFound);
  const cProcessModuleInfo second;
  EXPECT_GE(second.Process5, first.Process8);
  EXPECT_GE(second.Process8, second.Process5);
  // Uses up the refusal set above. Had the constructor asked the root, the refusal would be gone
  // and this call would succeed. It also leaves the root answering normally for the record made
  // below.
  QlFunction unused = nullptr;
  EXPECT_EQ(g_QuindleRoot->ResolveExport(&unused, quindle::kExportKindTime, quindle::kExportDateTimeNow, 0),
            quindle::kErrNotFound)
      << "the refusal was still waiting";

  // A copy keeps the source's times; a made one gets its own.
  const cProcessInfo copy(first);
  EXPECT_EQ(copy.Process5, first.Process5);
  EXPECT_EQ(copy.Process8, first.Process8);
  cSerializable* const made = Created(cProcessInfo::kSerId);
  ASSERT_NE(made, nullptr);
  // The cast is sound because the object was asked for by cProcessInfo's own id. Its time is
  // compared with the latest one read so far, which shows that it was taken on creation.
  EXPECT_GE(static_cast<cProcessInfo*>(made)->Process5, second.Process8);
  // The root made this object, so it is handed back to the root and not deleted here.
  g_QuindleRoot->DestroySerializable(made);
}

// Uses TEST without the fixture, so no root is set up. The first assertion makes sure of that,
// since with a root present the times would be filled in.
TEST(ProcessRecordsWithoutRoot, TimesStayZero) {
  ASSERT_EQ(g_QuindleRoot, nullptr);
  const cProcessInfo process;
  EXPECT_EQ(process.Process5, 0u);
  EXPECT_EQ(process.Process8, 0u);
}

// Each source copies the part of the chain it has; what lies beyond it keeps its values.
TEST_F(ProcessRecordsTest, PartialAssignmentAlongTheChain) {
  cProcessPidInfo pid;
  SetIdentity(pid, 101);
  cProcessInfo process;
  SetIdentity(process, 201);
  process.Process1 = u"C:\\image.exe";
  process.Process5 = 5;
  process.Process14 = u"last text";

  cProcessGroupInfo target;
  // Every successful copy changes the target, so each group of checks starts again from ids 1 to 8
  // and marker values. Assigning a fresh record first also empties Group6; otherwise its count
  // would grow past the expected 1.
  auto reset = [&] {
    target = cProcessGroupInfo();
    SetIdentity(target, 1);
    target.Process1 = u"kept";
    target.Process5 = 77;
    target.Process8 = 78;
    target.Group.Group3 = 3;
    target.Group.Group6.AddCopy(6);
  };

  reset();
  // The source ends at the ids, so the process fields and the group must keep their marker values.
  EXPECT_EQ(target.Assign(&pid, false, false), kOk);
  EXPECT_EQ(Identity(target), Identity(pid));
  EXPECT_EQ(target.Process1.ToStdString(), u"kept");
  EXPECT_EQ(target.Process5, 77u);
  EXPECT_EQ(target.Process8, 78u);
  EXPECT_EQ(target.Group.Group3, 3u);
  EXPECT_EQ(target.Group.Group6.Count(), 1u);

  reset();
  // Reaches one class further than the ids: Process5 goes from 77 to 5, while the group is still
  // left alone.
  EXPECT_EQ(target.Assign(&process, false, false), kOk);
  EXPECT_EQ(Identity(target), Identity(process));
  EXPECT_EQ(target.Process1.ToStdString(), u"C:\\image.exe");
  EXPECT_EQ(target.Process5, 5u);
  EXPECT_EQ(target.Process14.ToStdString(), u"last text");
  EXPECT_EQ(target.Group.Group3, 3u);
  EXPECT_EQ(target.Group.Group6.Count(), 1u);

  reset();
  // With the second argument true, a source of another class is refused even though it lies on the
  // chain. With the third true, the call reports success but copies nothing, as Pid1 still being 1
  // shows below.
  EXPECT_EQ(target.Assign(&pid, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(target.Assign(&pid, false, true), kOk);
  const cGroupInfo group;
  // A cGroupInfo is the type of the target's Group member but not one of its base classes, so it
  // is no valid source.
  EXPECT_EQ(target.Assign(&group, false, false), kErrBadType);
  EXPECT_EQ(target.Pid1, 1u);

  cProcessInfo fromModule;
  cProcessModuleInfo module;
  SetIdentity(module, 301);
  module.Module.ProductName = u"module";
  // The opposite direction: the source is the more derived record, and the receiver takes the part
  // it shares.
  EXPECT_EQ(fromModule.Assign(&module, false, false), kOk);
  EXPECT_EQ(Identity(fromModule), Identity(module));
}

TEST_F(ProcessRecordsTest, ModuleRecordCopiesProcessPartThenModule) {
  cProcessModuleInfo source;
  SetIdentity(source, 11);
  source.Process2 = u"command line";
  // Needs more than 32 bits; a copy cut to 32 would give 0.
  source.Process4 = 1ull << 40;
  source.Process13 = u"user";
  source.Module.FilePath = u"C:\\module.dll";
  source.Module.FileSize = 4096;

  const cProcessModuleInfo built(source);
  cProcessModuleInfo assigned;
  // The source's ProductName is empty, so this text must disappear. A copy that skipped empty
  // fields would leave it behind.
  assigned.Module.ProductName = u"replaced";
  assigned = source;
  // The copy constructor and the assignment operator must give the same result, so both copies go
  // through the same checks.
  for (const cProcessModuleInfo* copy : std::initializer_list<const cProcessModuleInfo*>{&built, &assigned}) {
    EXPECT_EQ(Identity(*copy), Identity(source));
    EXPECT_EQ(copy->Process2.ToStdString(), u"command line");
    EXPECT_EQ(copy->Process4, 1ull << 40);
    // The source's time has to replace the one the copy could have taken from the clock when it
    // was made.
    EXPECT_EQ(copy->Process5, source.Process5);
    EXPECT_EQ(copy->Process13.ToStdString(), u"user");
    EXPECT_EQ(copy->Module.FilePath.ToStdString(), u"C:\\module.dll");
    EXPECT_EQ(copy->Module.FileSize, 4096u);
    EXPECT_TRUE(copy->Module.ProductName.IsEmpty());
    EXPECT_EQ(copy->Module.CreationTime, -1);
  }
}

// A list of processes with groups grows by copying each element to its new place.
TEST_F(ProcessRecordsTest, GroupProcessListKeepsItsElementsWhenGrowing) {
  cVector<cProcessGroupInfo, catalogue::MoverFor<cProcessGroupInfo>> list;
  for (tDWORD i = 0; i < 5; ++i) {
    // The pointer holds only until the next Add, which may move the elements, so each record is
    // filled completely within its own turn. For i = 3 that means Pid1 3, the text "odd" and a
    // Group6 holding just 3.
    cProcessGroupInfo* const added = list.Add();
    ASSERT_NE(added, nullptr);
    added->Pid1 = i;
    added->Process3 = cWString(i % 2 == 0 ? u"even" : u"odd");
    added->Group.Group6.AddCopy(i);
  }
  ASSERT_EQ(list.Count(), 5u);
  for (tDWORD i = 0; i < 5; ++i) {
    EXPECT_EQ(list[i].Pid1, i);
    EXPECT_EQ(list[i].Process3.ToStdString(), i % 2 == 0 ? u"even" : u"odd");
    ASSERT_EQ(list[i].Group.Group6.Count(), 1u);
    EXPECT_EQ(list[i].Group.Group6[0], i);
  }
}

TEST_F(ProcessRecordsTest, ThroughTheRoot) {
  cProcessPidInfo pid;
  SetIdentity(pid, 1);
  cProcessInfo process;
  process.Process1 = u"image";
  process.Process12 = 12;
  cProcessModuleInfo module;
  module.Module.FileName = u"module.dll";
  module.Process14 = u"text";
  cGroupInfo group;
  group.Group6.AddCopy(66);
  cProcessGroupInfo grouped;
  grouped.Group.Group1 = 1;
  grouped.Group.Group6.AddCopy(7);
  grouped.Process9 = 9;

  // ExpectRoundTrip is given each record as a plain cSerializable. The values set above lie both
  // in inherited fields and in embedded members, so a part left out at either place would show.
  for (const cSerializable* source :
       std::initializer_list<const cSerializable*>{&pid, &process, &module, &group, &grouped}) {
    ExpectRoundTrip(*source);
  }
}

}  // namespace
}  // namespace product::test

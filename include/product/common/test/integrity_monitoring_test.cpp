// The integrity monitor's settings: defaults, strict typing, rule-list assignment in place,
// independent and checked copies, and the round trip through the root.
#include <product/common/integrity_monitoring.h>

#include "object_bytes.h"
#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

// Adds builders for file and registry entries and for a whole rule, so the tests below compare
// copies against one known, fully populated content.
class IntegrityMonitoringTest : public SettingsRowsTest {
 protected:
  static void AddFile(cVector<QuindleFileMonitoringObject, cSimpleMover<QuindleFileMonitoringObject>>& list,
                      const char16_t* path, tDWORD recursive, const char16_t* name) {
    QuindleFileMonitoringObject* const object = list.Add();
    // A failure here returns from the helper only; the test that called it keeps running.
    ASSERT_NE(object, nullptr);
    object->Path = path;
    object->IsRecursive = recursive;
    object->FileName = name;
  }
  static void AddKey(cVector<QuindleRegistryMonitoringObject, cSimpleMover<QuindleRegistryMonitoringObject>>& list,
                     const char16_t* path, const char16_t* value, tDWORD recursive) {
    QuindleRegistryMonitoringObject* const object = list.Add();
    ASSERT_NE(object, nullptr);
    object->Path = path;
    object->ValueName = value;
    object->IsRecursive = recursive;
  }
  // A rule with two includes and one exclude in each scope.
  static void Fill(QuindleFileAndRegistryMonitorRule& rule, const char16_t* id) {
    rule.Id = id;
    rule.Name = u"system files";
    // Differs from the default of 1, so a copy or load that skipped this field would show up in a
    // comparison.
    rule.IsEnabled = 0;
    rule.Severity = 2;
    AddFile(rule.FileScope.Includes, u"C:\\Windows\\System32", 1, u"*.dll");
    AddFile(rule.FileScope.Includes, u"C:\\Program Files", 0, u"*.exe");
    AddFile(rule.FileScope.Excludes, u"C:\\Windows\\Temp", 1, u"*");
    AddKey(rule.RegistryScope.Includes, u"HKLM\\SOFTWARE\\Run", u"Shell", 0);
    AddKey(rule.RegistryScope.Includes, u"HKLM\\SYSTEM\\Services", u"ImagePath", 1);
    // The empty value name puts an empty text among the filled ones, so copying and storing have
    // to cope with both.
    AddKey(rule.RegistryScope.Excludes, u"HKLM\\SYSTEM\\Temp", u"", 1);
  }
};

// Checked while compiling: a change to the rule that makes this constant false stops the build
// instead of failing a test run.
static_assert(product::kMovesAsBytes<QuindleFileAndRegistryMonitorRule>);

TEST_F(IntegrityMonitoringTest, NewObjectsHoldTheirDefaults) {
  const QuindleFileAndRegistryMonitorRule rule;
  // A new object starts with one reference, held by whoever made it.
  EXPECT_EQ(rule.references, 1u);
  EXPECT_TRUE(rule.Id.IsEmpty());
  EXPECT_TRUE(rule.Name.IsEmpty());
  EXPECT_EQ(rule.IsEnabled, 1u);
  EXPECT_EQ(rule.Severity, 0u);
  // The lists are visited through pointers, so none is copied. File and registry lists have
  // different element types and need a loop each.
  for (const auto* list : {&rule.FileScope.Includes, &rule.FileScope.Excludes}) EXPECT_TRUE(list->IsEmpty());
  for (const auto* list : {&rule.RegistryScope.Includes, &rule.RegistryScope.Excludes}) EXPECT_TRUE(list->IsEmpty());

  const QuindleFileMonitoringObject file;
  EXPECT_TRUE(file.Path.IsEmpty() && file.FileName.IsEmpty());
  EXPECT_EQ(file.IsRecursive, 0u);
  const QuindleRegistryMonitoringObject key;
  EXPECT_TRUE(key.Path.IsEmpty() && key.ValueName.IsEmpty());
  EXPECT_EQ(key.IsRecursive, 0u);
  const QuindleIntegrityMonitorScope scope;
  EXPECT_EQ(scope.DeviceMonitoring.Value1, 0u);
  EXPECT_EQ(scope.DeviceMonitoring.Value2, 0u);
  EXPECT_EQ(scope.FileAndRegistryMonitoring.Flags, 0u);
  EXPECT_TRUE(scope.FileAndRegistryMonitoring.Rules.IsEmpty());
  EXPECT_TRUE(scope.TaskSettings.TaskBLSettings.IsEmpty());
}

// No class has a settings base: its own id and any class only, and a source of another class is
// refused whatever it is based on.
TEST_F(IntegrityMonitoringTest, EachClassAcceptsOnlyItsOwnId) {
  QuindleFileMonitoringObject file;
  QuindleRegistryMonitoringObject key;
  QuindleFileMonitoringScope fileScope;
  QuindleRegistryMonitoringScope keyScope;
  QuindleFileAndRegistryMonitorRule rule;
  QuindleFileAndRegistryMonitoringSettings rules;
  QuindleDeviceMonitoringSettings devices;
  QuindleIntegrityMonitorScope scope;
  // Going through the base pointer makes the calls below use each class's own overrides.
  cSerializable* const all[] = {&file, &key, &fileScope, &keyScope, &rule, &rules, &devices, &scope};
  for (cSerializable* object : all) {
    SCOPED_TRACE(object->GetSerId());
    EXPECT_TRUE(object->IsBasedOn(object->GetSerId()));
    EXPECT_TRUE(object->IsBasedOn(quindle::kAnyClass));
    EXPECT_FALSE(object->IsBasedOn(cTaskSettings::kSerId));
    EXPECT_FALSE(object->IsBasedOn(cPolicySettings::kSerId));
  }
  // Compared with the full size of the class, so the answer has to cover the embedded settings as
  // well.
  EXPECT_EQ(scope.GetSize(), sizeof(QuindleIntegrityMonitorScope));

  // The task settings into the task's settings object: refused, nothing copied.
  cTaskSettings task;
  // 7 differs from the 1 that the scope's own task flags start with, so a partial copy would be
  // seen below.
  task.TaskFlags = 7;
  // The strict argument picks the error for a foreign class: kErrBadType without it,
  // kErrTypeMismatch with it.
  EXPECT_EQ(scope.Assign(&task, false, false), kErrBadType);
  EXPECT_EQ(scope.Assign(&task, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(scope.TaskSettings.TaskFlags, 1u);
}

TEST_F(IntegrityMonitoringTest, ARuleIntoAFileObjectIsRefusedAndChangesNothing) {
  QuindleFileAndRegistryMonitorRule rule;
  Fill(rule, u"rule-1");
  QuindleFileMonitoringObject file;
  file.Path = u"C:\\data";
  file.IsRecursive = 1;
  // Taken after the path has its buffer, so any block the refused calls gained or lost shows up as
  // a difference.
  const std::size_t before = LiveBlocks();
  struct Case {
    bool strict;
    bool checkOnly;
    tERROR expected;
  };
  // All four combinations of strict and check-only: the error follows strict alone, so asking for
  // a check does not change the answer.
  for (const Case& c : {Case{false, false, kErrBadType}, Case{true, false, quindle::kErrTypeMismatch},
                        Case{false, true, kErrBadType}, Case{true, true, quindle::kErrTypeMismatch}}) {
    SCOPED_TRACE(testing::Message() << c.strict << c.checkOnly);
    EXPECT_EQ(file.Assign(&rule, c.strict, c.checkOnly), c.expected);
    // CopyTo is the same transfer seen from the source. It takes no check-only argument, so each
    // strict value is simply tried twice.
    EXPECT_EQ(rule.CopyTo(&file, c.strict), c.strict ? quindle::kErrTypeMismatch : kErrBadType);
  }
  EXPECT_EQ(file.Path.ToStdString(), u"C:\\data");
  EXPECT_EQ(file.IsRecursive, 1u);
  EXPECT_TRUE(file.FileName.IsEmpty());
  EXPECT_EQ(LiveBlocks(), before);

  // Check-only on a source of the own class answers 0 and copies nothing.
  QuindleFileAndRegistryMonitorRule other;
  EXPECT_EQ(other.Assign(&rule, true, true), kOk);
  EXPECT_TRUE(other.Id.IsEmpty());
  EXPECT_EQ(rule.CopyTo(&other, true), kOk);
  EXPECT_TRUE(Equal(other, rule));
}

// Two rules over five: exactly two stay, the first two overwritten where they were, the block kept.
TEST_F(IntegrityMonitoringTest, AShorterRuleListIsAssignedInPlace) {
  QuindleFileAndRegistryMonitoringSettings target;
  for (const char16_t* id : {u"t1", u"t2", u"t3", u"t4", u"t5"}) Fill(*target.Rules.Add(), id);
  ASSERT_EQ(target.Rules.Count(), 5u);
  QuindleFileAndRegistryMonitoringSettings source;
  source.Flags = 3;
  Fill(*source.Rules.Add(), u"s1");
  Fill(*source.Rules.Add(), u"s2");
  // Leaves the second source rule with one registry include where the target's second rule has
  // two, so the lists inside an overwritten rule must shrink too.
  source.Rules[1].RegistryScope.Includes.Remove(0);

  // Address and capacity are noted before the assignment; if the list were rebuilt instead of
  // overwritten, the comparisons below would be meant to reveal it.
  const QuindleFileAndRegistryMonitorRule* const block = target.Rules.data;
  const tDWORD capacity = target.Rules.Capacity();
  EXPECT_EQ(target.Assign(&source, true, false), kOk);
  EXPECT_EQ(target.Flags, 3u);
  ASSERT_EQ(target.Rules.Count(), 2u);
  EXPECT_EQ(target.Rules.data, block);
  EXPECT_EQ(target.Rules.Capacity(), capacity);
  EXPECT_EQ(target.Rules[0].Id.ToStdString(), u"s1");
  EXPECT_EQ(target.Rules[1].Id.ToStdString(), u"s2");
  EXPECT_EQ(target.Rules[1].RegistryScope.Includes.Count(), 1u);
  EXPECT_TRUE(Equal(target, source));

  // And back to more: the surplus is built again.
  QuindleFileAndRegistryMonitoringSettings longer;
  for (const char16_t* id : {u"l1", u"l2", u"l3"}) Fill(*longer.Rules.Add(), id);
  // Three rules over two: two are overwritten and the third is added. This call is not strict, and
  // a source of the same class is accepted that way too.
  EXPECT_EQ(target.Assign(&longer, false, false), kOk);
  EXPECT_TRUE(Equal(target, longer));
}

TEST_F(IntegrityMonitoringTest, ACopiedRuleIsIndependent) {
  // Held by pointer so that the source can be destroyed before the copy is checked.
  auto source = std::make_unique<QuindleFileAndRegistryMonitorRule>();
  Fill(*source, u"rule-1");
  // The count belongs to the object and not to its content: the copy starts at 1, and Equal still
  // holds with 1 against 5.
  source->references = 5;
  QuindleFileAndRegistryMonitorRule copy(*source);
  EXPECT_EQ(copy.references, 1u);
  EXPECT_TRUE(Equal(copy, *source));
  ASSERT_EQ(copy.FileScope.Includes.Count(), 2u);
  ASSERT_EQ(copy.RegistryScope.Includes.Count(), 2u);
  EXPECT_NE(copy.FileScope.Includes.data, source->FileScope.Includes.data);
  // A separate list block is not enough; the texts inside the elements must have buffers of their
  // own, or the edits below would reach the copy.
  EXPECT_NE(copy.FileScope.Includes[0].Path.buffer, source->FileScope.Includes[0].Path.buffer);

  source->FileScope.Includes[1].FileName = u"*.sys";
  source->RegistryScope.Includes.Remove(0);
  source->Name = u"changed";
  // From here on, anything the copy still shared with the source would be gone.
  source.reset();
  EXPECT_EQ(copy.Name.ToStdString(), u"system files");
  EXPECT_EQ(copy.FileScope.Includes[1].FileName.ToStdString(), u"*.exe");
  EXPECT_EQ(copy.RegistryScope.Includes[0].ValueName.ToStdString(), u"Shell");
  EXPECT_EQ(copy.RegistryScope.Includes[1].Path.ToStdString(), u"HKLM\\SYSTEM\\Services");

  // Destroying twice gives nothing back twice.
  const std::size_t before = LiveBlocks();
  copy.Destroy();
  EXPECT_LT(LiveBlocks(), before);
  // The first Destroy must lower the block count and the second must leave it alone. The
  // destructor still runs at the end of the test, so a destroyed object has to stay destructible.
  const std::size_t after = LiveBlocks();
  copy.Destroy();
  EXPECT_EQ(LiveBlocks(), after);
}

// A template copied over a rule that held other things: every field and both scopes become the
// template's, in buffers of the target's own.
TEST_F(IntegrityMonitoringTest, CopyScopesMakesTheTargetTheSourcesCopy) {
  QuindleFileAndRegistryMonitorRule source;
  Fill(source, u"template-1");
  source.IsEnabled = 1;
  QuindleFileAndRegistryMonitorRule target;
  target.Id = u"old";
  target.Severity = 7;
  // The target's lists are wrong in both directions: one file include has to grow to two, and
  // three registry excludes have to shrink to one.
  AddFile(target.FileScope.Includes, u"D:\\old", 0, u"*.old");
  for (int i = 0; i < 3; ++i) AddKey(target.RegistryScope.Excludes, u"HKLM\\OLD", u"old", 0);

  // Despite the name, the call copies the id, the enabled flag and the severity along with the
  // scopes.
  ASSERT_EQ(QuindleFileAndRegistryMonitorRule::CopyScopes(target, source), kOk);
  EXPECT_TRUE(Equal(target, source));
  EXPECT_EQ(target.Id.ToStdString(), u"template-1");
  EXPECT_EQ(target.IsEnabled, 1u);
  EXPECT_EQ(target.Severity, 2u);
  ASSERT_EQ(target.FileScope.Includes.Count(), 2u);
  ASSERT_EQ(target.RegistryScope.Excludes.Count(), 1u);
  EXPECT_NE(target.FileScope.Includes[0].Path.buffer, source.FileScope.Includes[0].Path.buffer);
  source.RegistryScope.Includes[1].ValueName = u"changed";
  EXPECT_EQ(target.RegistryScope.Includes[1].ValueName.ToStdString(), u"ImagePath");

  // The heap refusing a call is answered.
  QuindleFileAndRegistryMonitorRule other;
  // Refuses the first heap call from here on; passing 0 afterwards switches the refusal off, so
  // later allocations succeed.
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(QuindleFileAndRegistryMonitorRule::CopyScopes(other, source), quindle::kErrOutOfMemory);
  QuindleTestHooks()->FailHeapCall(0);
}

// Every heap call of a rule's copy refused in turn: the copy throws and leaves nothing built, or,
// once every call got through, equals its source.
TEST_F(IntegrityMonitoringTest, ACopyTheHeapRefusesLeavesNoMemberBuilt) {
  QuindleFileAndRegistryMonitorRule source;
  Fill(source, u"rule-1");
  const std::size_t before = LiveBlocks();
  // The reference value for the check after a failed copy: the table pointer left in the storage
  // must be this one, not the rule's.
  const void* const bare = BareTable();
  tDWORD refused = 1;
  // The loop has no condition of its own. If a copy needs n heap calls, rounds 1 to n throw and
  // round n + 1 gets through and breaks out.
  for (;; ++refused) {
    SCOPED_TRACE(refused);
    // A bound against looping forever. With one block per text and per list, the count is 2 + 4 +
    // 6 * 2 = 18, far below 100.
    ASSERT_LT(refused, 100u);
    Place<QuindleFileAndRegistryMonitorRule> copy;
    // A fixed pattern instead of leftover stack content, so what the checks read was written by
    // this round's constructor.
    std::memset(copy.bytes, 0xEE, sizeof copy.bytes);
    QuindleTestHooks()->FailHeapCall(refused);
    bool threw = false;
    try {
      ::new (copy.bytes) QuindleFileAndRegistryMonitorRule(source);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    // Switched off before the checks and the next round, whether or not the constructor threw.
    QuindleTestHooks()->FailHeapCall(0);
    if (!threw) {
      EXPECT_TRUE(Equal(*copy.Get(), source));
      // The object was built by placement new, so it is destroyed by hand before the blocks are
      // counted.
      copy.Get()->Destroy();
      EXPECT_EQ(LiveBlocks(), before);
      break;
    }
    // Members built before the refused call must have returned their blocks while the exception
    // unwound.
    EXPECT_EQ(LiveBlocks(), before);
    EXPECT_EQ(TableOf(copy.bytes), bare);
  }
  // Two texts, and per scope a block for each list with two texts per element.
  EXPECT_GT(refused, 10u);

  // Through the root: the copy is refused and no object is made.
  QuindleTestHooks()->FailHeapCall(5);
  cSerializable* copied = nullptr;
  // The loop above needed more than ten rounds, so call 5 is surely reached. Here the failure
  // comes back as an error code, not as an exception.
  EXPECT_EQ(g_QuindleRoot->CopySerializable(&copied, &source), quindle::kErrOutOfMemory);
  QuindleTestHooks()->FailHeapCall(0);
  EXPECT_EQ(copied, nullptr);
  EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(IntegrityMonitoringTest, StoredAndLoadedThroughTheRoot) {
  QuindleFileAndRegistryMonitorRule rule;
  Fill(rule, u"rule-1");
  ExpectRoundTrip(rule);

  QuindleIntegrityMonitorScope scope;
  // Two different non-zero values, so both a lost field and a swapped pair would be noticed.
  scope.DeviceMonitoring.Value1 = 1;
  scope.DeviceMonitoring.Value2 = 2;
  scope.FileAndRegistryMonitoring.Flags = 1;
  Fill(*scope.FileAndRegistryMonitoring.Rules.Add(), u"a");
  Fill(*scope.FileAndRegistryMonitoring.Rules.Add(), u"b");
  // The default is 1, so a flag that was not stored would come back as 1 and not as 0.
  scope.TaskSettings.TaskFlags = 0;
  ExpectRoundTrip(scope);

  cSerializable* const restored = Restored(rule);
  ASSERT_NE(restored, nullptr);
  // The class is confirmed first because the static_cast below does no check of its own.
  ASSERT_TRUE(restored->IsBasedOn(QuindleFileAndRegistryMonitorRule::kSerId));
  const auto& back = static_cast<const QuindleFileAndRegistryMonitorRule&>(*restored);
  EXPECT_EQ(back.Id.ToStdString(), u"rule-1");
  EXPECT_EQ(back.Severity, 2u);
  ASSERT_EQ(back.FileScope.Includes.Count(), 2u);
  EXPECT_EQ(back.FileScope.Includes[0].FileName.ToStdString(), u"*.dll");
  // The restored object belongs to the test and goes back through the root; back refers into it
  // and must not be used after this.
  g_QuindleRoot->DestroySerializable(restored);
}

}  // namespace
}  // namespace product::test

// The product-wide general settings: every default of the 85 fields in order, the notification
// settings filled from the default table, the parts' defaults and assignment rules, a task
// settings source, nested home-product notifications, independent copies, and the settings
// created, copied, compared, stored and loaded through the root.
#include <product/common/general_settings.h>

#include "root_storage.h"
#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

using Channels = std::array<tDWORD, 5>;
// Checks the general settings object from its field table up to storage through the root. The
// default test walks the class descriptor and a table of expected values in step, then the
// embedded parts are compared with freshly built ones. Further tests cover which sources each part
// accepts, how deep copies behave and what is freed, using FillNested and FillSettings to put
// recognizable values at several depths. The last group covers password protection: its state
// bits, clearing and equality. This helper gathers five channel flags into an array so that one
// comparison covers them all.
Channels ChannelsOf(const cBLNotifySettingsSet_NDP& set) {
  return {set.Flag1, set.Flag2, set.Flag3, set.Flag4, set.Flag5};
}

using GeneralSettingsTest = SettingsRowsTest;

// What one record of cBLSettings holds by default: a 32-bit value, a text, an embedded class (by
// its id) or a block of zero bytes.
struct Embedded {
  // A separate type keeps a class id from being taken for a plain 32-bit value in the variant.
  // Only the id is compared through it; what the embedded parts contain is checked in
  // DefaultParts.
  tDWORD serId;
};
// The size is used twice: it must equal the size in the field's record, and it is the number of
// bytes compared with zero.
struct ZeroBlock {
  tDWORD size;
};
using Expected = std::variant<tDWORD, const char16_t*, Embedded, ZeroBlock>;

const std::vector<Expected>& ExpectedDefaults() {
  static const std::vector<Expected> kDefaults = {
      // 1 to 24
      1u, 1u, 1u, 0u, 0u, 1u, 1u, 1u, 100u, 1u, 30u, 0u, 100u, 0u, 0u, 7u, 30u, 7u, 3u, 1u, 1u, 0u, 0u, 1u,
      // 25 to 36
      Embedded{0x228E00}, u"", u"", 25u, u"", u"", 0u, Embedded{0xE2B80200u}, u"", Embedded{0xBBAB61B9u},
      Embedded{0x228600}, Embedded{0x22B600},
      // 37 to 52
      1u, 0xFFFFFFFFu, 1u, u"5.2.0.0", u"", 1u, Embedded{0x229200}, 0u, 0u, 4096u, 1u, Embedded{0xE2B80200u}, 0u,
      u"", ZeroBlock{16}, u"",
      // 53 to 78
      300u, 28800u, 0u, 604800u, 1u, 1u, 1u, 0u, 0u, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 0u, 0u, 1u, 0u, 0u, 0u, 1u, 1u, 1u,
      1u,
      // 79 to 85
      u"0", 1u, Embedded{0x503A00D1u}, Embedded{0x9DE94395u}, 0u, 0xFFFFFFFFu, 0u};
  return kDefaults;
}

// Reads a field by its byte offset from the start of the object. Nothing here checks the type, so
// the caller has to confirm that the record's type matches T before calling, and the offset has to
// come from the descriptor of the object's own class.
template <class T>
const T& At(const cSerializable& object, tDWORD offset) {
  return *reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(&object) + offset);
}

TEST_F(GeneralSettingsTest, EveryFieldHasItsDefaultInOrder) {
  const cBLSettings settings;
  const cSerDescField* record = cBLSettings::Descriptor().fields;
  // The task settings part first.
  EXPECT_EQ(record->type, cTaskSettings::kSerId);
  // Masking lets the record carry other flags as well; only the base part flag is required.
  EXPECT_EQ(record->flags & quindle::kFieldBasePart, quindle::kFieldBasePart);
  // The base part takes one record of its own, so the numbered fields begin at the next one.
  ++record;
  const std::vector<Expected>& expected = ExpectedDefaults();
  // A wrong number of entries stops the test here, before it is reported as a long run of shifted
  // fields.
  ASSERT_EQ(expected.size(), 85u);
  for (std::size_t i = 0; i < expected.size(); ++i, ++record) {
    SCOPED_TRACE(testing::Message() << "field " << i + 1);
    // Reaching the end marker early means the descriptor has fewer fields than the list, and the
    // walk must stop before it reads past the table.
    ASSERT_NE(record->flags, quindle::kFieldsEnd);
    if (const tDWORD* value = std::get_if<tDWORD>(&expected[i])) {
      // Asserted, not merely expected, because the next line reads memory as this type. The text
      // and zero block branches do the same.
      ASSERT_EQ(record->type, quindle::kTypeUInt32);
      EXPECT_EQ(At<tDWORD>(settings, record->offset), *value);
    } else if (const char16_t* const* text = std::get_if<const char16_t*>(&expected[i])) {
      ASSERT_EQ(record->type, quindle::kTypeWString);
      EXPECT_EQ(At<cWString>(settings, record->offset).ToStdString(), std::u16string(*text));
    } else if (const Embedded* embedded = std::get_if<Embedded>(&expected[i])) {
      // An embedded class is identified by its id in the type member, and its record carries no
      // flags.
      EXPECT_EQ(record->type, embedded->serId);
      EXPECT_EQ(record->flags, 0u);
    } else {
      const tDWORD size = std::get<ZeroBlock>(expected[i]).size;
      ASSERT_EQ(record->type, quindle::kTypeBinary);
      ASSERT_EQ(record->size, size);
      const std::vector<unsigned char> zeros(size);
      EXPECT_EQ(std::memcmp(&At<unsigned char>(settings, record->offset), zeros.data(), size), 0);
    }
  }
  // After the base part and 85 fields the next record must be the end marker, so a field added to
  // the class without an entry in the list fails here.
  EXPECT_EQ(record->flags, quindle::kFieldsEnd);
}

TEST_F(GeneralSettingsTest, DefaultParts) {
  const cBLSettings settings;
  // The task settings part.
  EXPECT_EQ(settings.TaskFlags, 1u);
  EXPECT_TRUE(settings.TaskBLSettings.IsEmpty());
  EXPECT_EQ(settings.LockedFields, cFieldMask{});
  EXPECT_EQ(settings.MandatoriedFields, cFieldMask{});
  // The settings answer to several ids as their bases, not only to their own class.
  for (tDWORD id : {0x220100u, 0x200u, 0x600u, 0xFFFFFFFFu}) EXPECT_TRUE(settings.IsBasedOn(id)) << std::hex << id;
  // This id is the type of embedded field 43. Holding a part does not make the settings based on
  // that part's class.
  EXPECT_FALSE(settings.IsBasedOn(0x229200));

  // The notification settings: the whole default table, then the product-wide channels.
  EXPECT_EQ(settings.NSettingsNDP.Components.Count(), 18u);
  EXPECT_EQ(ChannelsOf(settings.NSettingsNDP.Channels), (Channels{1, 1, 1, 1, 0}));
  // Filling a fresh object with the same function and comparing it whole covers the nested
  // components, which the count of 18 alone would not.
  cBLNotifySettings_NDP defaults;
  ASSERT_EQ(FillDefaultNotificationSettings(defaults), kOk);
  EXPECT_TRUE(Equal(settings.NSettingsNDP, defaults));

  const cBLReportSettings report;
  EXPECT_EQ((std::array<tDWORD, 8>{report.Report1, report.Report2, report.Report3, report.Report4, report.Report5,
                                   report.Report6, report.Report7, report.Report8}),
            (std::array<tDWORD, 8>{1, 1024, 1, 30, 1, 1024, 1, 1095}));
  // The embedded part must equal a standalone one, so the values checked just above hold for both.
  EXPECT_TRUE(Equal(settings.ReportSettings, report));

  const cBLNotifySettings_WMR& home = settings.NSettingsWMR;
  EXPECT_EQ((std::array<tDWORD, 6>{home.Notify1, home.Notify2, home.Notify3, home.Notify4, home.Notify5,
                                   home.Notify6}),
            (std::array<tDWORD, 6>{0, 0, 1, 0, 1, 0}));
  EXPECT_TRUE(home.Nested.IsEmpty());

  const cPasswordProtectionSettings& protection = settings.PasswordProtection;
  EXPECT_EQ(protection.Enabled + protection.AllOperations + protection.OperationMask, 0u);
  EXPECT_TRUE(protection.PasswordHash.IsEmpty() && protection.Salt.IsEmpty() && protection.UserName.IsEmpty());

  const cBLSupportCustomization& support = settings.SupportCustomization;
  EXPECT_EQ(support.Customization1, 0u);
  EXPECT_TRUE(support.Links.FirstLink.Link1.IsEmpty());
  EXPECT_TRUE(support.MoreLinks.IsEmpty());

  // Parts whose own defaults are covered elsewhere are compared with newly constructed objects,
  // which shows that the settings constructor leaves them unchanged.
  EXPECT_TRUE(Equal(settings.FirstSchedule, cTaskSchedule()));
  EXPECT_TRUE(Equal(settings.SecondSchedule, cTaskSchedule()));
  EXPECT_TRUE(Equal(settings.DetectExclude, cDetectExcludeForUI()));
  EXPECT_TRUE(Equal(settings.TrustedApp, cBLTrustedAppForUI()));
}

// The policy parts copy whole from their own class and only the field sets from a plain policy
// section; the others take only their own class.
TEST_F(GeneralSettingsTest, PartsAssignment) {
  cPolicySettings policy;
  // Different bits are set in the two masks, 3 and 5, so each mask can be recognized on the
  // target.
  policy.LockedFields.Set(3, true);
  policy.MandatoriedFields.Set(5, true);
  cTaskSchedule unrelated;

  cBLReportSettings report;
  // The default is 1095, so a value still at 7 shows that the policy source neither reset nor
  // replaced the report's own fields.
  report.Report8 = 7;
  EXPECT_EQ(report.Assign(&policy, false, false), kOk);
  EXPECT_TRUE(report.LockedFields.Test(3));
  EXPECT_TRUE(report.MandatoriedFields.Test(5));
  EXPECT_EQ(report.Report8, 7u);
  // The strict flag refuses the same source that was accepted just before, because a policy
  // section is not the report's own class.
  EXPECT_EQ(report.Assign(&policy, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(report.Assign(&unrelated, false, false), kErrBadType);

  cBLSupportCustomization support;
  support.Customization2 = u"kept";
  EXPECT_EQ(support.Assign(&policy, false, false), kOk);
  EXPECT_TRUE(support.LockedFields.Test(3));
  EXPECT_EQ(support.Customization2.ToStdString(), u"kept");

  cBLNotifySettings_WMR home;
  cPasswordProtectionSettings protection;
  cBLSupportCustomLink link;
  cBLSupportCustomizationLinks links;
  // None of these four takes a policy section. The code depends on the flag: kErrBadType without
  // strictness, kErrTypeMismatch with it.
  for (cSerializable* target : std::initializer_list<cSerializable*>{&home, &protection, &link, &links}) {
    SCOPED_TRACE(target->GetSerId());
    EXPECT_EQ(target->Assign(&policy, false, false), kErrBadType);
    EXPECT_EQ(target->Assign(&policy, true, false), quindle::kErrTypeMismatch);
  }
  cPasswordProtectionSettings source;
  source.Enabled = 1;
  source.UserName = u"admin";
  EXPECT_EQ(protection.Assign(&source, false, true), kOk);  // check only
  // The check-only call answers that the assignment would work, yet Enabled is still 0. The next
  // call, without the flag, does the copy.
  EXPECT_EQ(protection.Enabled, 0u);
  EXPECT_EQ(protection.Assign(&source, false, false), kOk);
  EXPECT_EQ(protection.UserName.ToStdString(), u"admin");
}

// A task settings source changes the task settings part only; strict refuses it.
TEST_F(GeneralSettingsTest, TaskSettingsSourceChangesTheTaskPartOnly) {
  cBLSettings settings;
  settings.Setting1 = 0;
  settings.SettingsVersion = u"5.1.0.0";
  const cBLSettings before(settings);

  cTaskSettings task;
  task.LockedFields.Set(1, true);
  task.MandatoriedFields.Set(2, true);
  task.TaskFlags = 9;
  ASSERT_EQ(task.TaskBLSettings.AssignPtr(&settings.ReportSettings, false), kOk);

  // The strict attempt comes first, while the settings still equal the saved copy, so a partial
  // change made before the refusal would be seen.
  EXPECT_EQ(settings.Assign(&task, true, false), quindle::kErrTypeMismatch);
  EXPECT_TRUE(Equal(settings, before));

  ASSERT_EQ(settings.Assign(&task, false, false), kOk);
  EXPECT_EQ(settings.TaskFlags, 9u);
  EXPECT_TRUE(settings.LockedFields.Test(1));
  EXPECT_TRUE(settings.MandatoriedFields.Test(2));
  ASSERT_FALSE(settings.TaskBLSettings.IsEmpty());
  // The settings must hold an object of their own and not share the pointer with the source. The
  // class id on the next line shows that the copy kept its class.
  EXPECT_NE(settings.TaskBLSettings.Get(), task.TaskBLSettings.Get());
  EXPECT_EQ(settings.TaskBLSettings->GetSerId(), cBLReportSettings::kSerId);

  // Everything from field 1 on is as it was.
  cBLSettings expected(before);
  // The cast limits CopyFields to the task settings part. The result is the saved copy with that
  // part replaced, which is exactly what the assignment should have produced.
  static_cast<cTaskSettings&>(expected).CopyFields(task);
  EXPECT_TRUE(Equal(settings, expected));
  EXPECT_EQ(settings.Setting1, 0u);
  EXPECT_EQ(settings.SettingsVersion.ToStdString(), u"5.1.0.0");
}

// Three levels of nested home-product settings.
void FillNested(cBLNotifySettings_WMR& home) {
  // Two children are added, each with one grandchild that has one child of its own. The index goes
  // into the values: the children get 10 and 11 in Notify2, the grandchildren 100 and 101 in
  // Notify4, and the deepest entries keep their defaults. Tests that index into the result count
  // on the list being empty beforehand. A failed assertion returns from this helper only.
  home.Notify1 = 1;
  for (tDWORD i = 0; i < 2; ++i) {
    cBLNotifySettings_WMR* child = home.Nested.Add();
    ASSERT_NE(child, nullptr);
    child->Notify2 = 10 + i;
    cBLNotifySettings_WMR* grandchild = child->Nested.Add();
    ASSERT_NE(grandchild, nullptr);
    grandchild->Notify4 = 100 + i;
    ASSERT_NE(grandchild->Nested.Add(), nullptr);
  }
}

TEST_F(GeneralSettingsTest, NestedHomeNotificationsCopyAndFreeToAnyDepth) {
  const std::size_t atStart = LiveBlocks();
  cBLNotifySettings_WMR home;
  FillNested(home);
  const std::size_t holding = LiveBlocks();
  ASSERT_GT(holding, atStart);
  {
    cBLNotifySettings_WMR copy(home);
    // The copy must take as many blocks as the original holds. Fewer would mean that something is
    // shared, more that something extra was allocated.
    EXPECT_EQ(LiveBlocks() - holding, holding - atStart);
    EXPECT_TRUE(Equal(copy, home));
    // The original is changed here and the copy examined afterwards: it still has 101, from index
    // 1, and the default 0 one level deeper.
    home.Nested[1].Nested[0].Notify4 = 7;
    home.Nested[1].Nested[0].Nested[0].Notify6 = 7;
    EXPECT_EQ(copy.Nested[1].Nested[0].Notify4, 101u);
    EXPECT_EQ(copy.Nested[1].Nested[0].Nested[0].Notify6, 0u);
    EXPECT_NE(copy.Nested[1].Nested[0].Nested.data, home.Nested[1].Nested[0].Nested.data);

    // The field copy over a target of another shape takes the source's shape.
    cBLNotifySettings_WMR other;
    // One empty child against the source's two makes the assignment replace a list of a different
    // length and depth.
    ASSERT_NE(other.Nested.Add(), nullptr);
    other = copy;
    EXPECT_TRUE(Equal(other, copy));
  }
  // Both the copy and the assigned object have gone out of scope, so only the original's blocks
  // remain.
  EXPECT_EQ(LiveBlocks(), holding);
  // Destroy is called by hand so that the count can be taken while the object itself is still in
  // scope.
  home.Destroy();
  EXPECT_EQ(LiveBlocks(), atStart);
  home.Destroy();  // a second destruction finds nothing
  EXPECT_EQ(LiveBlocks(), atStart);
}

// A filled settings object: support links, schedules, notifications, the 16 bytes and texts.
void FillSettings(cBLSettings& settings) {
  settings.SupportCustomization.Links.FirstLink.Link1 = u"https://support.example";
  settings.SupportCustomization.Links.SecondLink.Link3 = u"second";
  cBLSupportCustomLink more;
  more.Link2 = u"more";
  settings.SupportCustomization.MoreLinks.AddCopy(more);
  settings.FirstSchedule.Mode = 4;
  settings.FirstSchedule.Plan[5] = 5;
  settings.SecondSchedule.Hours = 8;
  // Byte i becomes 0xA0 + i, so the bytes run from 0xA0 to 0xAF and a shifted or shortened copy
  // would not match.
  for (std::uint8_t i = 0; i < 16; ++i) settings.Setting51[i] = static_cast<std::uint8_t>(0xA0 + i);
  settings.PasswordProtection.Salt = u"salt";
  FillNested(settings.NSettingsWMR);
  settings.StopReasonMode = 85;
}

TEST_F(GeneralSettingsTest, CopiesAreIndependent) {
  cBLSettings settings;
  FillSettings(settings);
  cBLSettings copy(settings);
  EXPECT_TRUE(Equal(copy, settings));
  // The reference count belongs to each object, so a copy starts at 1.
  EXPECT_EQ(copy.references, 1u);
  EXPECT_EQ(copy.Setting51, settings.Setting51);

  // Every block of the copy is its own.
  EXPECT_NE(copy.SupportCustomization.MoreLinks.data, settings.SupportCustomization.MoreLinks.data);
  // Text buffers are compared by address, since equal contents would not tell a duplicate from a
  // shared buffer.
  EXPECT_NE(copy.SupportCustomization.Links.FirstLink.Link1.Text(),
            settings.SupportCustomization.Links.FirstLink.Link1.Text());
  EXPECT_NE(copy.NSettingsNDP.Components.data, settings.NSettingsNDP.Components.data);

  // The changes reach into different kinds of storage: a list element, a text in an embedded part,
  // array elements, and a flag four levels down in the notification table. The checks that follow
  // read the same places in the source.
  copy.SupportCustomization.MoreLinks[0].Link2 = u"changed";
  copy.SupportCustomization.Links.SecondLink.Link3 = u"changed";
  copy.FirstSchedule.Plan[5] = 0;
  copy.SecondSchedule.Hours = 1;
  copy.NSettingsNDP.Components[0].Severities[0].Events[0].Channels.Flag1 = 0;
  copy.NSettingsNDP.Channels.Flag5 = 1;
  copy.Setting51[15] = 0;
  EXPECT_FALSE(Equal(copy, settings));
  EXPECT_EQ(settings.SupportCustomization.MoreLinks[0].Link2.ToStdString(), u"more");
  EXPECT_EQ(settings.SupportCustomization.Links.SecondLink.Link3.ToStdString(), u"second");
  EXPECT_EQ(settings.FirstSchedule.Plan[5], 5u);
  EXPECT_EQ(settings.SecondSchedule.Hours, 8u);
  EXPECT_EQ(settings.NSettingsNDP.Components[0].Severities[0].Events[0].Channels.Flag1, 1u);
  EXPECT_EQ(settings.NSettingsNDP.Channels.Flag5, 0u);
  // The last byte of the source is still 0xA0 + 15, which is 0xAF, although the copy's was set to
  // 0.
  EXPECT_EQ(settings.Setting51[15], 0xAFu);

  // The field copy brings the copy back; the typed assignment does the same.
  copy = settings;
  EXPECT_TRUE(Equal(copy, settings));
  cBLSettings assigned;
  // The strict flag is accepted here because source and target are of the same class.
  EXPECT_EQ(assigned.Assign(&settings, true, false), kOk);
  EXPECT_TRUE(Equal(assigned, settings));
}

// Keeps the objects and the storage that a test obtains from the root in one holder, so they are
// released even when a failed assertion ends the test body early.
class GeneralSettingsThroughRoot : public GeneralSettingsTest {
 protected:
  void TearDown() override {
    // The holder is released before the base fixture is torn down, so its objects are given back
    // while the fixture is still set up.
    made_.Release();
    GeneralSettingsTest::TearDown();
  }

  RootObjects made_;
};

TEST_F(GeneralSettingsThroughRoot, CreatedCopiedComparedStoredAndLoaded) {
  // The cell is taken by reference because the root writes the new pointer into it; the holder
  // then knows the object without a further step.
  cSerializable*& created = made_.Cell();
  ASSERT_EQ(g_QuindleRoot->CreateSerializable(cBLSettings::kSerId, &created), kOk);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetSize(), sizeof(cBLSettings));
  auto& settings = *static_cast<cBLSettings*>(created);
  EXPECT_EQ(settings.SettingsVersion.ToStdString(), u"5.2.0.0");
  EXPECT_TRUE(Equal(settings, cBLSettings()));

  cSerializable*& copied = made_.Cell();
  ASSERT_EQ(g_QuindleRoot->CopySerializable(&copied, &settings), kOk);
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(Equal(*copied, settings));
  auto& copy = *static_cast<cBLSettings*>(copied);
  // Only the copy gets u"1". The settings keep the default u"0", and that is what the loaded
  // object must show at the end.
  copy.Setting79 = u"1";
  EXPECT_FALSE(Equal(copy, settings));

  const hOBJECT storage = made_.Storage();
  ASSERT_NE(storage, nullptr);
  // The name given here must be repeated when loading, as it is how the entry is found in the
  // storage.
  ASSERT_EQ(g_QuindleRoot->StoreSerializable(&settings, quindle::kAnyClass, storage, "general"), kOk);
  cSerializable*& loaded = made_.Cell();
  ASSERT_EQ(g_QuindleRoot->LoadSerializable(&loaded, storage, "general", cBLSettings::kSerId), kOk);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(Equal(*loaded, settings));
  const auto& back = *static_cast<const cBLSettings*>(loaded);
  EXPECT_EQ(back.Setting79.ToStdString(), u"0");
  // The notification table and its channels are examined directly as well, so the nested lists are
  // shown to have come back filled and not merely equal to each other.
  EXPECT_EQ(back.NSettingsNDP.Components.Count(), 18u);
  EXPECT_EQ(ChannelsOf(back.NSettingsNDP.Channels), (Channels{1, 1, 1, 1, 0}));
}

TEST_F(GeneralSettingsTest, FilledRowsThroughTheRoot) {
  cBLSettings settings;
  FillSettings(settings);
  cBLSupportCustomization support;
  support.Customization2 = u"support";
  // A link with all its texts empty still counts as an element, so the list must come back with
  // one entry.
  support.MoreLinks.AddCopy(cBLSupportCustomLink());
  cBLNotifySettings_WMR home;
  FillNested(home);
  cBLReportSettings report;
  report.Report3 = 3;
  cPasswordProtectionSettings protection;
  protection.UserName = u"user";
  // The parts also travel on their own and not just inside the settings, so each class is
  // exercised as the outermost object.
  for (const cSerializable* source :
       std::initializer_list<const cSerializable*>{&settings, &support, &home, &report, &protection}) {
    ExpectRoundTrip(*source);
  }
}

}  // namespace
}  // namespace product::test

namespace product::test {
namespace {

// One row holds the six fields of a protection and the state expected from them. The name serves
// only to label a failure, and the equality test leaves the state unused.
struct ProtectionCase {
  const char* name;
  tDWORD enabled, allOperations, mask;
  const char16_t* hash;
  const char16_t* salt;
  const char16_t* user;
  tDWORD state;
};

cPasswordProtectionSettings MakeProtection(const ProtectionCase& c) {
  cPasswordProtectionSettings protection;
  protection.Enabled = c.enabled;
  protection.AllOperations = c.allOperations;
  protection.OperationMask = c.mask;
  protection.PasswordHash = c.hash;
  protection.Salt = c.salt;
  protection.UserName = c.user;
  return protection;
}

using PasswordProtectionTest = SettingsRowsTest;

// With protection on, the state reports each missing piece as a separate bit: operations, user,
// and password. With it off, the only thing reported is a hash or a salt that is still stored,
// while the user and the operations do not matter.
TEST_F(PasswordProtectionTest, StateBits) {
  using P = cPasswordProtectionSettings;
  // The masks 0x8940 and 0x76BF are complements within 16 bits. With 0x8940 alone the protection
  // counts as having no operation, whereas the single bit 0x4000, which lies in 0x76BF, is enough.
  // The all-operations flag makes up for an empty mask. A hash and a salt are needed together:
  // either one alone gives kNoPassword when protection is on and kStaleCredentials when it is off.
  const ProtectionCase kCases[] = {
      {"complete", 1, 0, 0x0001, u"h", u"s", u"u", 0},
      {"all operations without mask", 1, 1, 0, u"h", u"s", u"u", 0},
      {"only bits outside the selectable set", 1, 0, 0x8940, u"h", u"s", u"u", P::kNoOperation},
      {"highest selectable bit", 1, 0, 0x4000, u"h", u"s", u"u", 0},
      {"no user", 1, 0, 0x0002, u"h", u"s", u"", P::kNoUser},
      {"hash without salt", 1, 0, 0x0002, u"h", u"", u"u", P::kNoPassword},
      {"salt without hash", 1, 0, 0x0002, u"", u"s", u"u", P::kNoPassword},
      {"nothing filled", 1, 0, 0, u"", u"", u"", P::kNoOperation | P::kNoUser | P::kNoPassword},
      {"off and clean", 0, 0, 0, u"", u"", u"u", 0},
      {"off with a hash", 0, 0, 0, u"h", u"", u"", P::kStaleCredentials},
      {"off with a salt", 0, 1, 0x76BF, u"", u"s", u"", P::kStaleCredentials},
  };
  for (const ProtectionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MakeProtection(c).GetState(), c.state);
  }
}

TEST_F(PasswordProtectionTest, ClearCredentialsKeepsTheUserAndTheOperations) {
  cPasswordProtectionSettings protection = MakeProtection({"", 1, 1, 0x12, u"hash", u"salt", u"admin", 0});
  protection.ClearCredentials();
  // Clearing also switches the protection off, so it is not left on without a password.
  EXPECT_EQ(protection.Enabled, 0u);
  EXPECT_TRUE(protection.PasswordHash.IsEmpty());
  EXPECT_TRUE(protection.Salt.IsEmpty());
  EXPECT_EQ(protection.UserName.ToStdString(), u"admin");
  EXPECT_EQ(protection.AllOperations, 1u);
  EXPECT_EQ(protection.OperationMask, 0x12u);
  // The state is 0 for two reasons: the protection is off, so the missing password is not
  // reported, and neither a hash nor a salt is left to count as stale.
  EXPECT_EQ(protection.GetState(), 0u);
}

// Each of the six fields alone makes two protections differ.
TEST_F(PasswordProtectionTest, EqualityOverEveryField) {
  // Every row below repeats this one with a single field changed, so a field left out of the
  // comparison makes exactly its own row fail.
  const ProtectionCase base{"", 1, 0, 0x10, u"hash", u"salt", u"admin", 0};
  const cPasswordProtectionSettings reference = MakeProtection(base);
  // The two sides are separate objects built from the same row, so equality has to rest on
  // contents and not on shared text buffers.
  EXPECT_TRUE(reference == MakeProtection(base));
  EXPECT_FALSE(reference != MakeProtection(base));
  const ProtectionCase kChanged[] = {
      {"enabled", 0, 0, 0x10, u"hash", u"salt", u"admin", 0},
      {"all operations", 1, 1, 0x10, u"hash", u"salt", u"admin", 0},
      {"mask", 1, 0, 0x20, u"hash", u"salt", u"admin", 0},
      {"hash", 1, 0, 0x10, u"hash2", u"salt", u"admin", 0},
      {"salt", 1, 0, 0x10, u"hash", u"", u"admin", 0},
      {"user", 1, 0, 0x10, u"hash", u"salt", u"Admin", 0},
  };
  // Both operators are checked for each row, so they cannot disagree unnoticed. The last row
  // differs only in the case of one letter, which means that user names are compared with case
  // taken into account.
  for (const ProtectionCase& c : kChanged) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(reference != MakeProtection(c));
    EXPECT_FALSE(reference == MakeProtection(c));
  }
}

}  // namespace
}  // namespace product::test

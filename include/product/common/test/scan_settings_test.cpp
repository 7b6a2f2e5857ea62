// Scan and protection settings: defaults, typed assignment across the task and policy bases, the
// string wrapper's write-back, enabled text items, scan objects, and protection settings holding
// an object of the runtime class 0xF1A00 through the root.
#include <product/common/scan_settings.h>

#include <quindle/test_hooks.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// The runtime class that protection settings hold by id; the tests describe one of their own.
#define TestProtectionExtra_FIELDS(F) \
  F(Value, Level, tDWORD, 3)          \
  F(Text, Note, , u"extra")
PRODUCT_SETTINGS_CLASS(TestProtectionExtra, 0xF1A00, product::catalogue::RowBase)
};
PRODUCT_DESCRIBE_SETTINGS_CLASS(TestProtectionExtra, product_catalogue_NoPart)

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

class ScanSettingsTest : public SettingsRowsTest {
 protected:
  void SetUp() override {
    SettingsRowsTest::SetUp();
    static CatalogueNode extra{&TestProtectionExtra::Descriptor(), nullptr};
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, &extra), kOk);
    blocksAtStart_ = LiveBlocks();
  }

  static TestProtectionExtra* ExtraOf(const cProtectionSettings& settings) {
    return static_cast<TestProtectionExtra*>(settings.Field28.Get());
  }
};

std::array<tDWORD, 9> ScanPart(const cScanSettingsBase& p) {
  return {p.Scan1, p.Scan2, p.Scan3, p.Scan4, p.Scan5, p.Scan6, p.Scan7, p.Scan8, p.Scan9};
}

TEST_F(ScanSettingsTest, Defaults) {
  const cProtectionSettings protection;
  EXPECT_EQ((std::array<tDWORD, 3>{protection.Field1, protection.Field2, protection.Field3}),
            (std::array<tDWORD, 3>{4, 15, 0x2400}));
  EXPECT_EQ(protection.Field16, 100u);
  EXPECT_EQ(protection.Field45, 1000u);
  EXPECT_EQ(protection.Field29, 0xFFFFFFFFu);
  EXPECT_TRUE(protection.Field28.IsEmpty());
  EXPECT_EQ((std::array<std::uint8_t, 4>{protection.Field57a, protection.Field57b, protection.Field57c,
                                         protection.Field57d}),
            (std::array<std::uint8_t, 4>{1, 0, 0, 0}));

  const cScanSettings scan;
  EXPECT_EQ(ScanPart(scan), (std::array<tDWORD, 9>{1, 1, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(scan.TaskFlags, 1u);
  for (tDWORD id : {0xF5200u, 0x200u, 0x600u, quindle::kAnyClass}) EXPECT_TRUE(protection.IsBasedOn(id)) << id;
  EXPECT_FALSE(scan.IsBasedOn(cProtectionSettings::kSerId));

  // Scan objects: without a text both strings are empty; the options start 1, 1, 1, 1, 0, 0, 0, 0, 1, 0.
  const cScanObject bare(0);
  const cScanObject drive(3, u"C:\\data", 77);
  EXPECT_TRUE(bare.Name.IsEmpty());
  EXPECT_TRUE(bare.Path.IsEmpty());
  EXPECT_EQ(drive.Type, 3u);
  EXPECT_TRUE(drive.Name.IsEmpty());
  EXPECT_EQ(drive.Path.ToStdString(), u"C:\\data");
  for (const cScanObject* object : {&bare, &drive}) {
    EXPECT_EQ((std::array<tDWORD, 10>{object->Option1, object->Option2, object->Option3, object->Option4,
                                      object->Option5, object->Option6, object->Option7, object->Option8,
                                      object->Option9, object->Option10}),
              (std::array<tDWORD, 10>{1, 1, 1, 1, 0, 0, 0, 0, 1, 0}));
  }
  EXPECT_EQ(cObjectPathMask().Recursive, 1u);
}

// Typed assignment between the scan classes and their bases: who copies which part.
TEST_F(ScanSettingsTest, TypedAssignAcrossTheBases) {
  cPolicySettings policy;
  policy.LockedFields.Set(3, true);
  policy.MandatoriedFields.Set(9, true);
  cScanSettings scanSource;
  scanSource.LockedFields.Set(4, true);
  scanSource.TaskFlags = 5;
  scanSource.Scan2 = 22;
  scanSource.Scan9 = 99;
  const cScanObject unrelated(1, u"x");

  struct Case {
    const char* what;
    std::function<tERROR(cProtectionSettings&, cScanSettings&)> assign;
    tERROR result;
    std::function<void(const cProtectionSettings&, const cScanSettings&)> check;
  };
  const Case cases[] = {
      {"policy into scan settings: the masks only",
       [&](cProtectionSettings&, cScanSettings& scan) { return scan.Assign(&policy, false, false); }, kOk,
       [&](const cProtectionSettings&, const cScanSettings& scan) {
         EXPECT_EQ(scan.LockedFields, policy.LockedFields);
         EXPECT_EQ(scan.MandatoriedFields, policy.MandatoriedFields);
         EXPECT_EQ(scan.TaskFlags, 7u);
         EXPECT_EQ(scan.Scan1, 7u);
       }},
      {"policy into scan settings, strict",
       [&](cProtectionSettings&, cScanSettings& scan) { return scan.Assign(&policy, true, false); },
       quindle::kErrTypeMismatch,
       [&](const cProtectionSettings&, const cScanSettings& scan) { EXPECT_EQ(scan.LockedFields, cFieldMask{}); }},
      {"scan into protection settings, strict: nothing",
       [&](cProtectionSettings& protection, cScanSettings&) { return protection.Assign(&scanSource, true, false); },
       quindle::kErrTypeMismatch,
       [&](const cProtectionSettings& protection, const cScanSettings&) {
         EXPECT_EQ(protection.Scan2, 7u);
         EXPECT_EQ(protection.TaskFlags, 7u);
         EXPECT_EQ(protection.LockedFields, cFieldMask{});
       }},
      {"scan into protection settings: its part only",
       [&](cProtectionSettings& protection, cScanSettings&) { return protection.Assign(&scanSource, false, false); },
       kOk,
       [&](const cProtectionSettings& protection, const cScanSettings&) {
         EXPECT_EQ(ScanPart(protection), ScanPart(scanSource));
         EXPECT_EQ(protection.TaskFlags, 5u);
         EXPECT_EQ(protection.LockedFields, scanSource.LockedFields);
         EXPECT_EQ(protection.Field1, 7u);
         EXPECT_EQ(protection.Field29, 7u);
       }},
      {"check only copies nothing",
       [&](cProtectionSettings& protection, cScanSettings&) { return protection.Assign(&scanSource, false, true); },
       kOk, [&](const cProtectionSettings& protection, const cScanSettings&) { EXPECT_EQ(protection.Scan2, 7u); }},
      {"unrelated source",
       [&](cProtectionSettings& protection, cScanSettings&) { return protection.Assign(&unrelated, false, false); },
       kErrBadType,
       [&](const cProtectionSettings& protection, const cScanSettings&) { EXPECT_EQ(protection.Field1, 7u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cProtectionSettings protection;
    protection.Field1 = protection.Field29 = protection.Scan1 = protection.Scan2 = protection.TaskFlags = 7;
    cScanSettings scan;
    scan.Scan1 = scan.TaskFlags = 7;
    EXPECT_EQ(c.assign(protection, scan), c.result);
    c.check(protection, scan);
  }
}

TEST_F(ScanSettingsTest, BoundStringWrittenBackOnceAndCopiesNever) {
  cWString caller(u"plain");
  alignas(cSerString) unsigned char place[sizeof(cSerString)];
  cSerString* const wrapper = ::new (static_cast<void*>(place)) cSerString(caller);
  EXPECT_TRUE(wrapper->IsBound());
  EXPECT_EQ(wrapper->Value.ToStdString(), u"plain");

  // Copies (constructed, assigned, typed) take the value only.
  cSerString copy(*wrapper);
  EXPECT_FALSE(copy.IsBound());
  cWString other(u"other");
  cSerString assigned(other);
  EXPECT_EQ(assigned.Assign(wrapper, true, false), kOk);
  EXPECT_EQ(assigned.Value.ToStdString(), u"plain");
  copy.Value = u"from the copy";
  copy.Destroy();
  EXPECT_EQ(caller.ToStdString(), u"plain");

  // The bound wrapper writes back when it goes, once.
  wrapper->Value = u"changed";
  wrapper->Destroy();
  EXPECT_EQ(caller.ToStdString(), u"changed");
  caller = u"after";
  wrapper->Destroy();
  EXPECT_EQ(caller.ToStdString(), u"after");

  // Assigned from the bound wrapper, the other keeps writing to its own string.
  assigned.Destroy();
  EXPECT_EQ(other.ToStdString(), u"plain");
}

// A copy that outlives the bound string touches nothing when it goes.
TEST_F(ScanSettingsTest, CopyOutlivingTheBoundStringWritesNothing) {
  std::optional<cWString> caller(std::in_place, u"short lived");
  alignas(cSerString) unsigned char place[sizeof(cSerString)];
  cSerString* copy = nullptr;
  {
    cSerString wrapper(*caller);
    copy = ::new (static_cast<void*>(place)) cSerString(wrapper);
  }
  caller.reset();
  copy->Value = u"still here";
  copy->Destroy();
  EXPECT_TRUE(copy->Value.IsEmpty());
}

TEST_F(ScanSettingsTest, EnabledTextItems) {
  const cWString text(u"item");
  const cEnabledStrItem fromText(text);
  EXPECT_EQ(fromText.Enabled, 1u);
  EXPECT_EQ(fromText.Text.ToStdString(), u"item");
  cEnabledStrItem withFlag(0, text);
  EXPECT_EQ(withFlag.Enabled, 0u);
  EXPECT_EQ(withFlag.Text.ToStdString(), u"item");

  // Moved: the source keeps its flag and loses its text, whose buffer the new item holds.
  const char16_t* const buffer = withFlag.Text.buffer;
  const cEnabledStrItem moved(std::move(withFlag));
  EXPECT_EQ(moved.Enabled, 0u);
  EXPECT_EQ(moved.Text.buffer, buffer);
  EXPECT_EQ(withFlag.Enabled, 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(withFlag.Text.IsEmpty());
  EXPECT_EQ(withFlag.Text.buffer, nullptr);

  // Find compares the texts and ignores the flag.
  cVector<cEnabledStrItem, catalogue::MoverFor<cEnabledStrItem>> list;
  list.AddCopy(cEnabledStrItem(1, cWString(u"first")));
  list.AddCopy(cEnabledStrItem(1, cWString(u"second")));
  EXPECT_EQ(list.Find(cEnabledStrItem(0, cWString(u"second"))), 1u);
  EXPECT_EQ(list.Find(cEnabledStrItem(1, cWString(u"third"))), list.kNotFound);
}

// The owning pointer to the runtime class: created by its id, copied never shared, emptied by an
// empty source.
TEST_F(ScanSettingsTest, HeldRuntimeObjectIsCopiedNeverShared) {
  cProtectionSettings source;
  ASSERT_EQ(source.Field28.Create(), kOk);
  EXPECT_EQ(source.Field28->GetSerId(), 0xF1A00u);
  ExtraOf(source)->Level = 9;

  cProtectionSettings target;
  target = source;
  ASSERT_FALSE(target.Field28.IsEmpty());
  EXPECT_NE(target.Field28.Get(), source.Field28.Get());
  EXPECT_EQ(ExtraOf(target)->Level, 9u);

  const cProtectionSettings empty;
  const std::size_t holding = LiveBlocks();
  target = empty;
  EXPECT_TRUE(target.Field28.IsEmpty());
  EXPECT_LT(LiveBlocks(), holding);

  const auto& record = cProtectionSettings::Descriptor();
  const cSerDescField* field = record.fields;
  while (field->flags != quindle::kFieldsEnd && (field->name == nullptr || std::string(field->name) != "Field28")) ++field;
  ASSERT_NE(field->flags, quindle::kFieldsEnd);
  EXPECT_EQ(field->type, 0xF1A00u);
  EXPECT_EQ(field->flags, quindle::kFieldPointer);
}

TEST_F(ScanSettingsTest, ThroughTheRoot) {
  cSerializable* created = Created(cProtectionSettings::kSerId);
  ASSERT_NE(created, nullptr);
  auto& made = *static_cast<cProtectionSettings*>(created);
  EXPECT_TRUE(Equal(made, cProtectionSettings()));
  ASSERT_EQ(made.Field28.Create(), kOk);
  ExtraOf(made)->Note = u"held by the settings";
  made.Field24.AddCopy(cEnabledStrItem(0, cWString(u"listed")));
  made.Field20.Add()->Mask = u"*.tmp";
  made.Field37 = u"text";

  // A copy by the root is independent of its source.
  cSerializable* copied = nullptr;
  ASSERT_EQ(g_QuindleRoot->CopySerializable(&copied, created), kOk);
  auto& copy = *static_cast<cProtectionSettings*>(copied);
  EXPECT_TRUE(Equal(copy, made));
  ASSERT_FALSE(copy.Field28.IsEmpty());
  EXPECT_NE(copy.Field28.Get(), made.Field28.Get());
  ExtraOf(copy)->Note = u"changed in the copy";
  EXPECT_EQ(ExtraOf(made)->Note.ToStdString(), u"held by the settings");
  EXPECT_FALSE(Equal(copy, made));

  // Stored form restored.
  cSerializable* const restored = Restored(made);
  ASSERT_NE(restored, nullptr);
  EXPECT_TRUE(Equal(*restored, made));
  EXPECT_EQ(ExtraOf(*static_cast<cProtectionSettings*>(restored))->Note.ToStdString(), u"held by the settings");

  for (cSerializable* object : {restored, copied, created}) g_QuindleRoot->DestroySerializable(object);
}

// The mail monitor's settings are protection settings to every reader of that class, and carry
// their mask list through copies, the root and a protection source that knows nothing of it.
TEST_F(ScanSettingsTest, MailMonitoringSettingsKeepTheirMasksBesideTheProtectionPart) {
  cSerializable* const created = Created(0x9C445000u);
  ASSERT_NE(created, nullptr);
  for (tDWORD id : {0xF5100u, 0xF5200u, 0x200u, 0x600u}) EXPECT_TRUE(created->IsBasedOn(id)) << std::hex << id;
  g_QuindleRoot->DestroySerializable(created);

  cMailMonitoringSettings mail;
  mail.Field16 = 7;
  mail.MaskList.AddCopy(cEnabledStrItem(1, cWString(u"*.eml")));
  mail.MaskList.AddCopy(cEnabledStrItem(0, cWString(u"*.msg")));
  ExpectRoundTrip(mail);

  cProtectionSettings protection;
  protection.Field16 = 9;
  ASSERT_EQ(mail.Assign(&protection, false, false), kOk);
  EXPECT_EQ(mail.Field16, 9u);
  ASSERT_EQ(mail.MaskList.Count(), 2u);
  EXPECT_EQ(mail.MaskList[1].Text.ToStdString(), u"*.msg");
  EXPECT_EQ(mail.MaskList[1].Enabled, 0u);
}

}  // namespace
}  // namespace product::test

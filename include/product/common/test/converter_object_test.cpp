// The converter on settings objects: fields into containers and back, policy entries with their
// flags, the filter, vectors and child profiles, the unsupported-fields list, the typed puts and
// the writer of policy entries; and a real profile tree through a policy section.
#include <product/common/converter.h>
#include <product/common/profile_records.h>

#include <quindle/exports.h>

#include "converter_classes.h"
#include "library_test_support.h"
#include "root_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace product::test::conv;
using mostrel::test::IntOf;
using mostrel::test::NamesOf;
using mostrel::test::NewParams;
using mostrel::test::Ref;
using mostrel::test::Wrap;
using Names = std::vector<std::u16string>;

// The cast is needed because tERROR is signed and failures have the top bit set.
constexpr tERROR kBadType = static_cast<tERROR>(0x800000C0u);
constexpr tERROR kNoMemory = static_cast<tERROR>(0x80000041u);

// A null container gives an empty Ref, so lookups can be nested without a check at each step.
Ref<QNPAR::Value> Entry(QNPAR::Params* params, const char16_t* name) {
  Ref<QNPAR::Value> value;
  if (params != nullptr) params->GetValueNoThrow(name, value.put());
  return value;
}

// The pointer is borrowed: it stays good while the outer container holds the entry, even after the
// Ref passed in is gone. A value that is not a container gives null, like a missing one.
QNPAR::Params* Inner(const Ref<QNPAR::Value>& value) {
  return value != nullptr && value->GetType() == QNPAR::Value::PARAMS_T
             ? static_cast<QNPAR::ParamsValue*>(value.get())->GetValue()
             : nullptr;
}

QNPAR::Params* Child(QNPAR::Params* params, const char16_t* name) {
  return Inner(Entry(params, name));
}

// The value of a policy entry.
Ref<QNPAR::Value> Val(QNPAR::Params* params, const char16_t* name) {
  return Entry(Child(params, name), u"QNPRSS_Val");
}

// One step down in a policy section. For "leaf" it goes from the entry to its "QNPRSS_Val" and
// returns the container stored there.
QNPAR::Params* ValParams(QNPAR::Params* params, const char16_t* name) {
  return Inner(Val(params, name));
}

// False stands for a stored false, a missing value and a value of another type alike, so an
// EXPECT_FALSE on it does not prove that the entry exists.
bool BoolIn(const Ref<QNPAR::Value>& value) {
  return value != nullptr && value->GetType() == QNPAR::Value::BOOL_T &&
         static_cast<QNPAR::BoolValue*>(value.get())->GetValue();
}

// Also false when the entry itself is missing; tests that care check the entry's presence
// separately.
bool Mandatory(QNPAR::Params* params, const char16_t* name) {
  return BoolIn(Entry(Child(params, name), u"QNPRSS_Mnd"));
}

// Gives -1 for a missing value or another type, so expected numbers in the tests should differ
// from -1.
std::int32_t IntIn(const Ref<QNPAR::Value>& value) {
  return value != nullptr && value->GetType() == QNPAR::Value::INT_T
             ? static_cast<QNPAR::IntValue*>(value.get())->GetValue()
             : -1;
}

// CreateValue needs a Ref of the exact type, while callers pass plain values. The second Ref holds
// the value after the typed one is released on return.
Ref<QNPAR::Value> BoolOf(bool flag) {
  Ref<QNPAR::BoolValue> value;
  QNPAR::CreateValue(flag, value.put());
  return Ref<QNPAR::Value>(value.get());
}

Ref<QNPAR::Value> TextOf(const char16_t* text) {
  Ref<QNPAR::StringValue> value;
  QNPAR::CreateValue(text, value.put());
  return Ref<QNPAR::Value>(value.get());
}

// A policy entry {"QNPRSS_Val": value, "QNPRSS_Mnd": mandatory} with "QNPRSS_ValLck" when asked.
Ref<QNPAR::Value> PolicyEntry(QNPAR::Value* value, bool mandatory, int locked = -1) {
  const Ref<QNPAR::Params> entry = NewParams();
  entry->AddValue(u"QNPRSS_Val", value);
  entry->AddValue(u"QNPRSS_Mnd", BoolOf(mandatory).get());
  // Three states: -1 leaves the lock entry out, 0 writes false and 1 writes true.
  if (locked >= 0) entry->AddValue(u"QNPRSS_ValLck", BoolOf(locked != 0).get());
  return Ref<QNPAR::Value>(Wrap(entry.get()).get());
}

// Shared setup for the converter tests. Make and Keep collect the objects to release at the end,
// Write and Read run one conversion on a context of their own, and NewTraces and Traced look at
// trace lines not yet seen.
class ConverterTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(RegisterConverterClasses(), quindle::kOk);
    // The root returns a function of a general type, which is cast to its real signature for the
    // global pointer. TearDown resets that pointer, so it does not outlast the root it came from.
    QlFunction typeSize = nullptr;
    ASSERT_EQ(g_QuindleRoot->ResolveExport(&typeSize, quindle::kExportKindCore, quindle::kExportTypeSize, 0),
              quindle::kOk);
    g_QlTypeSizeFunction = reinterpret_cast<QlTypeSizeFunction>(typeSize);
    traced_ = QuindleTestHooks()->TraceCount();
    // Taken last, so blocks allocated by the registrations above are part of the baseline and not
    // counted against the test.
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    // The objects go first, while the root that created them is still up.
    for (cSerializable* object : made_) product::SerObjCell::Clear(object);
    g_QlTypeSizeFunction = nullptr;
    SettingsCatalogueFixture::TearDown();
  }

  // The fixture keeps the object and releases it in TearDown, so a test must not clear it or
  // attach it to a cell. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value. The cast is unchecked: serId has to name T or a class derived from it.
  template <class T>
  T* Make(tDWORD serId = T::kSerId) {
    cSerializable* object = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(serId, &object), quindle::kOk);
    made_.push_back(object);
    return static_cast<T*>(object);
  }
  // Takes over an object the converter created.
  template <class T>
  T* Keep(cSerializable* object) {
    // Null is passed through without being listed, so the caller can assert on the result.
    if (object != nullptr) made_.push_back(object);
    return static_cast<T*>(object);
  }

  // The container is returned even when the write fails, so a test can look at what was written up
  // to then.
  Ref<QNPAR::Params> Write(cSerializable* object, tDWORD options, tERROR expected = quindle::kOk,
                           cQWUnsupportedFields* list = nullptr) {
    const Ref<QNPAR::Params> params = NewParams();
    QNParams context(params.get(), nullptr, options, list);
    EXPECT_EQ(context.Serialize(object), expected);
    return params;
  }
  // The object pointer is a local copy, so a pointer changed by Deserialize would not reach the
  // caller. Tests that let the converter create the object call QNParams directly.
  tERROR Read(QNPAR::Params* params, cSerializable* object, tDWORD options, cQWUnsupportedFields* list = nullptr) {
    QNParams context(params, nullptr, options, list);
    return context.Deserialize(&object);
  }

  // Moves the mark to the end, so each line is returned by one call at most.
  std::vector<std::string> NewTraces() {
    std::vector<std::string> lines;
    for (std::size_t i = traced_; i < QuindleTestHooks()->TraceCount(); ++i)
      lines.emplace_back(QuindleTestHooks()->TraceLine(i, nullptr, nullptr));
    traced_ = QuindleTestHooks()->TraceCount();
    return lines;
  }
  // Uses up all new lines, whether or not they match. Two checks in a row for lines of the same
  // read would leave nothing for the second one, so each check follows its own conversion.
  bool Traced(const std::string& text) {
    for (const std::string& line : NewTraces()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Objects owned by the fixture, in order of creation.
  std::vector<cSerializable*> made_;
  // Index of the first trace line not yet looked at.
  std::size_t traced_ = 0;
};

// ---- Writing and reading fields ----

TEST_F(ConverterTest, NoFieldsGiveAnEmptyContainer) {
  auto* const empty = Make<TestEmpty>();
  EXPECT_TRUE(NamesOf(Write(empty, 0).get()).empty());
  EXPECT_TRUE(NamesOf(Write(empty, QNParams::kPolicy).get()).empty());

  // Serialize makes its container when the context has none; no object and no class fail.
  QNParams fresh;
  EXPECT_EQ(fresh.Serialize(empty), quindle::kOk);
  EXPECT_NE(fresh.GetParams(), nullptr);
  QNParams none(NewParams().get());
  // The two failures differ: 0x80000046 answers a call with no object, 0x800000C5 an id that none
  // of the test classes has.
  EXPECT_EQ(none.Serialize(), static_cast<tERROR>(0x80000046u));
  EXPECT_EQ(none.Serialize(empty, 0x7E5CFF00), static_cast<tERROR>(0x800000C5u));
  cSerializable* nothing = nullptr;
  EXPECT_EQ(QNParams().Deserialize(&nothing), static_cast<tERROR>(0x80000046u));
}

TEST_F(ConverterTest, PlainFieldsRoundTrip) {
  auto* const record = Make<TestRecord>();
  record->flag = 1;
  // Above the signed range on purpose. The container stores a signed integer, so the value appears
  // there as -16 (2^32 - 16 = 0xFFFFFFF0) and has to come back unsigned.
  record->number = 0xFFFFFFF0u;
  // Above 127, so reading the byte as signed would show up as -56.
  record->small = 200;
  record->text = cWString(u"text \u00e9");
  record->wide = u"wide";
  record->block = {1, 2, 3, 4};
  record->leaf.count = 7;
  ASSERT_EQ(record->child.Create(), quindle::kOk);
  record->child->count = 9;
  ASSERT_EQ(record->any.Create(kStrangerId), quindle::kOk);
  // The cell is typed as cSerializable; the cast relies on the id given to Create one line
  // earlier.
  static_cast<TestStranger*>(record->any.Get())->other = 11;

  const Ref<QNPAR::Params> params = Write(record, 0);
  // The names follow the order of the descriptor's table. The empty vectors are present as well,
  // while the policy base part adds no entry of its own.
  EXPECT_EQ(NamesOf(params.get()), (Names{u"flag", u"number", u"small", u"text", u"wide", u"block", u"leaf", u"child",
                                          u"any", u"numbers", u"texts", u"leaves", u"cells", u"bytes"}));
  EXPECT_TRUE(BoolIn(Entry(params.get(), u"flag")));
  EXPECT_EQ(IntIn(Entry(params.get(), u"number")), -16);
  EXPECT_EQ(IntIn(Entry(params.get(), u"small")), 200);
  // Pointer fields name their class; embedded ones do not.
  EXPECT_EQ(IntIn(Entry(Child(params.get(), u"child"), u"unique_id")), static_cast<std::int32_t>(kLeafId));
  EXPECT_EQ(IntIn(Entry(Child(params.get(), u"any"), u"unique_id")), static_cast<std::int32_t>(kStrangerId));
  EXPECT_FALSE(Child(params.get(), u"leaf")->DoesExist(u"unique_id"));

  // Starts from default values, so each match below comes from the read.
  auto* const copy = Make<TestRecord>();
  ASSERT_EQ(Read(params.get(), copy, 0), quindle::kOk);
  EXPECT_EQ(copy->flag, 1);
  EXPECT_EQ(copy->number, 0xFFFFFFF0u);
  EXPECT_EQ(copy->small, 200);
  EXPECT_EQ(copy->text.ToStdString(), u"text \u00e9");
  EXPECT_EQ(std::u16string_view(copy->wide), u"wide");
  EXPECT_EQ(copy->block, record->block);
  EXPECT_EQ(copy->leaf.count, 7u);
  ASSERT_NE(copy->child.Get(), nullptr);
  EXPECT_EQ(copy->child->count, 9u);
  ASSERT_NE(copy->any.Get(), nullptr);
  ASSERT_TRUE(copy->any->IsBasedOn(kStrangerId));
  EXPECT_EQ(static_cast<TestStranger*>(copy->any.Get())->other, 11u);

  // Without an object the container's "unique_id" names the class to make.
  cSerializable* made = nullptr;
  // The context works directly on the inner container of "child", which carries both the class id
  // and the fields.
  QNParams byId(Child(params.get(), u"child"));
  ASSERT_EQ(byId.Deserialize(&made), quindle::kOk);
  // The new object belongs to the caller, so Keep hands it to the fixture for release.
  ASSERT_NE(Keep<TestLeaf>(made), nullptr);
  EXPECT_EQ(made->GetSerId(), kLeafId);
  EXPECT_EQ(static_cast<TestLeaf*>(made)->count, 9u);
}

TEST_F(ConverterTest, EmptyPointerWritesNothingAndReadsBackEmpty) {
  auto* const record = Make<TestRecord>();
  // An empty pointer leaves no entry, not an entry with a null value. The read then finds nothing
  // for the field and leaves the fresh copy's pointer empty.
  const Ref<QNPAR::Params> params = Write(record, QNParams::kPolicy);
  EXPECT_FALSE(params->DoesExist(u"child"));
  EXPECT_FALSE(params->DoesExist(u"any"));
  auto* const copy = Make<TestRecord>();
  ASSERT_EQ(Read(params.get(), copy, QNParams::kPolicy), quindle::kOk);
  EXPECT_EQ(copy->child.Get(), nullptr);
  EXPECT_EQ(copy->any.Get(), nullptr);
}

// The id in the entry may be the field's class or one derived from it. TestLeafEx passes because
// its IsBasedOn falls through to TestLeaf's; TestStranger has no such base, so the read fails and
// the cell stays empty.
TEST_F(ConverterTest, PointerEntryCreatesOnlyAClassBasedOnTheField) {
  struct Case {
    tDWORD uniqueId;
    tERROR result;
    bool created;
  };
  for (const Case& c : {Case{kLeafId, quindle::kOk, true}, Case{kLeafExId, quindle::kOk, true},
                        Case{kStrangerId, kBadType, false}}) {
    SCOPED_TRACE(c.uniqueId);
    const Ref<QNPAR::Params> entry = NewParams();
    entry->AddValue(u"unique_id", IntOf(static_cast<std::int32_t>(c.uniqueId)).get());
    entry->AddValue(u"count", IntOf(5).get());
    const Ref<QNPAR::Params> params = NewParams();
    params->AddValue(u"child", Wrap(entry.get()).get());
    auto* const record = Make<TestRecord>();
    EXPECT_EQ(Read(params.get(), record, 0), c.result);
    EXPECT_EQ(record->child.Get() != nullptr, c.created);
    if (c.created) {
      // The class made is the one the entry names, not the one the field declares.
      EXPECT_EQ(record->child->GetSerId(), c.uniqueId);
      EXPECT_EQ(record->child->count, 5u);
    }
  }
}

TEST_F(ConverterTest, PolicyEntriesCarryTheMandatoryFlag) {
  auto* const record = Make<TestRecord>();
  record->flag = 1;
  record->Mark("flag");
  // The mark is set in the record's mask. The leaf has a mask of its own, which is left unmarked
  // here.
  record->Mark("leaf");
  record->leaf.on = 1;
  const Ref<QNPAR::Params> params = Write(record, QNParams::kPolicy);

  // Writing adds no "QNPRSS_ValLck", although the reader accepts one.
  EXPECT_EQ(NamesOf(Child(params.get(), u"flag")), (Names{u"QNPRSS_Val", u"QNPRSS_Mnd"}));
  EXPECT_TRUE(BoolIn(Val(params.get(), u"flag")));
  EXPECT_TRUE(Mandatory(params.get(), u"flag"));
  EXPECT_FALSE(Mandatory(params.get(), u"number"));
  // A value of zero is still written as a full entry.
  EXPECT_EQ(IntIn(Val(params.get(), u"number")), 0);
  // Every entry below a mandatory field is mandatory, whatever the inner object's own mask says.
  QNPAR::Params* const leaf = ValParams(params.get(), u"leaf");
  EXPECT_TRUE(Mandatory(params.get(), u"leaf"));
  EXPECT_TRUE(Mandatory(leaf, u"on"));
  EXPECT_TRUE(Mandatory(leaf, u"count"));
  // The masks themselves never travel.
  EXPECT_FALSE(params->DoesExist(u"LockedFields"));
  EXPECT_FALSE(params->DoesExist(u"MandatoriedFields"));
  EXPECT_FALSE(leaf->DoesExist(u"MandatoriedFields"));
}

TEST_F(ConverterTest, SkipLockedLeavesNoEntryAtAll) {
  auto* const record = Make<TestRecord>();
  record->Lock("number");
  // A lock on an embedded object takes out everything below it, not just single values.
  record->Lock("leaf");
  const Ref<QNPAR::Params> skipped = Write(record, QNParams::kPolicy | QNParams::kSkipLocked);
  EXPECT_FALSE(skipped->DoesExist(u"number"));
  EXPECT_FALSE(skipped->DoesExist(u"leaf"));
  EXPECT_TRUE(skipped->DoesExist(u"flag"));
  // Without policy mode the option changes nothing.
  const Ref<QNPAR::Params> plain = Write(record, QNParams::kSkipLocked);
  EXPECT_TRUE(plain->DoesExist(u"number"));
}

// The two entries cover both directions: "flag" arrives locked and mandatory on an object without
// marks, while "number" arrives without a lock entry on an object that has it locked.
TEST_F(ConverterTest, ReadingPolicyEntriesSetsTheMasks) {
  const Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"flag", PolicyEntry(BoolOf(true).get(), true, 1).get());
  params->AddValue(u"number", PolicyEntry(IntOf(4).get(), false).get());

  auto* const record = Make<TestRecord>();
  // Locked beforehand, so the check below tells a cleared lock from one that was never set.
  record->Lock("number");
  ASSERT_EQ(Read(params.get(), record, QNParams::kPolicy), quindle::kOk);
  EXPECT_EQ(record->flag, 1);
  EXPECT_EQ(record->number, 4u);
  EXPECT_TRUE(record->IsLocked("flag"));
  EXPECT_TRUE(record->IsMandatory("flag"));
  EXPECT_FALSE(record->IsLocked("number"));  // no "QNPRSS_ValLck": cleared
  EXPECT_FALSE(record->IsMandatory("number"));

  // 0x80 reads the values and leaves both masks.
  auto* const kept = Make<TestRecord>();
  kept->Lock("number");
  // The same container as above, so the different masks come from the added option alone.
  ASSERT_EQ(Read(params.get(), kept, QNParams::kPolicy | QNParams::kIgnoreFlags), quindle::kOk);
  EXPECT_EQ(kept->number, 4u);
  EXPECT_TRUE(kept->IsLocked("number"));
  EXPECT_FALSE(kept->IsLocked("flag"));
  EXPECT_FALSE(kept->IsMandatory("flag"));
}

// The filter works on single values. "number" is not mandatory and is skipped, "small" is and is
// read; "leaf" is not mandatory itself, but the "count" inside it is.
TEST_F(ConverterTest, MandatoryOnlySkipsValuesNotMandatory) {
  const Ref<QNPAR::Params> leaf = NewParams();
  leaf->AddValue(u"count", PolicyEntry(IntOf(3).get(), true).get());
  const Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"number", PolicyEntry(IntOf(4).get(), false).get());
  params->AddValue(u"small", PolicyEntry(IntOf(5).get(), true).get());
  params->AddValue(u"leaf", PolicyEntry(Wrap(leaf.get()).get(), false).get());

  auto* const record = Make<TestRecord>();
  // Neither the default 0 nor the stored 4, so a skipped field can be told from one that was reset
  // or read.
  record->number = 1;
  ASSERT_EQ(Read(params.get(), record, QNParams::kPolicy | QNParams::kMandatoryOnly), quindle::kOk);
  EXPECT_EQ(record->number, 1u);
  EXPECT_EQ(record->small, 5);
  EXPECT_EQ(record->leaf.count, 3u);  // nested containers are still read
}

// Fields are read in table order and the first failure ends the read: "flag" is already set,
// "number" holds a text and fails, and "small" is not reached although its value is good.
TEST_F(ConverterTest, WrongValueTypeFailsTheRead) {
  const Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"flag", BoolOf(true).get());
  params->AddValue(u"number", TextOf(u"4").get());
  params->AddValue(u"small", IntOf(5).get());
  auto* const record = Make<TestRecord>();
  EXPECT_EQ(Read(params.get(), record, 0), kBadType);
  EXPECT_EQ(record->flag, 1);  // converted before the failure, not rolled back
  EXPECT_EQ(record->small, 0);
  EXPECT_TRUE(Traced("CNV\tQNParams::Deserialize. failed"));

  // A text too long for its field, and a text for a field of inline characters.
  const Ref<QNPAR::Params> blocks = NewParams();
  // Five bytes for the four of "block". The size does not fit the field, which gives 0x8000005C
  // and not the wrong-type result.
  const std::uint8_t five[5] = {};
  Ref<QNPAR::BinaryValue> bytes;
  QNPAR::CreateValue(QNPAR::binary_wrapper_t{five, sizeof(five)}, bytes.put());
  blocks->AddValue(u"block", bytes.get());
  EXPECT_EQ(Read(blocks.get(), record, 0), static_cast<tERROR>(0x8000005Cu));
}

// The list joins a read to the next write. The read records the fields its container lacks by
// class id and name; a write given the same list leaves them out, so a section does not gain
// entries that its source did not have.
TEST_F(ConverterTest, MissingFieldsAreRecordedAndLeftOutOfTheNextWrite) {
  auto* const record = Make<TestRecord>();
  record->number = 8;
  cQWUnsupportedFields list;
  const Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"flag", BoolOf(true).get());
  ASSERT_EQ(Read(params.get(), record, 0, &list), quindle::kOk);
  EXPECT_EQ(record->number, 8u);  // missing: left as it was
  // "flag" is present, so the first missing field in table order is "number", and the fields after
  // it follow.
  ASSERT_GE(list.Fields.Count(), 2u);
  EXPECT_EQ(list.Fields[0].Id, kRecordId);
  EXPECT_EQ(list.Fields[0].Name.ToStdString(), u"number");
  // A second read finds them listed once.
  const tDWORD listed = list.Fields.Count();
  ASSERT_EQ(Read(params.get(), record, 0, &list), quindle::kOk);
  EXPECT_EQ(list.Fields.Count(), listed);

  // The list was filled by plain reads but also applies to a policy write, since its records hold
  // no mode.
  const Ref<QNPAR::Params> written = Write(record, QNParams::kPolicy, quindle::kOk, &list);
  EXPECT_EQ(NamesOf(written.get()), Names{u"flag"});
  // Without the list everything is written.
  EXPECT_TRUE(Write(record, 0)->DoesExist(u"number"));
}

TEST_F(ConverterTest, UnsupportedTypeIsTraced) {
  auto* const odd = Make<TestOdd>();
  // Write checks for the failure itself; the container it returns shows that nothing was stored
  // for the field.
  EXPECT_EQ(NamesOf(Write(odd, 0, kBadType).get()), Names{});
  EXPECT_TRUE(Traced("CNV\tQNParams::PrType2KcaType. unsupported data type: 0x01"));
}

// The filter depends on the class ids the object claims and partly on the mode. For 0x220100
// "AffinityMask" is dropped in policy mode but written in a plain one, while for 0xEE5D1400 "Hash"
// is dropped in a plain write too. With basedOn at 0 all four fields pass.
TEST_F(ConverterTest, FilterByClass) {
  struct Case {
    tDWORD basedOn;
    tDWORD options;
    Names written;
  };
  const Case cases[] = {
      {0, QNParams::kPolicy, {u"AffinityMask", u"ScanObjects", u"Hash", u"kept"}},
      {0x220100, 0, {u"AffinityMask", u"ScanObjects", u"Hash", u"kept"}},
      {0x220100, QNParams::kPolicy, {u"ScanObjects", u"Hash", u"kept"}},
      {0xBF7E5000, QNParams::kPolicy, {u"AffinityMask", u"Hash", u"kept"}},
      {0xEE5D1400, 0, {u"AffinityMask", u"ScanObjects", u"kept"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.basedOn);
    auto* const filtered = Make<TestFiltered>();
    filtered->basedOn = c.basedOn;
    // With each field at 1, the sum of the fields read back equals the number of fields that
    // passed the filter.
    filtered->AffinityMask = filtered->ScanObjects = filtered->Hash = filtered->kept = 1;
    const Ref<QNPAR::Params> params = Write(filtered, c.options);
    EXPECT_EQ(NamesOf(params.get()), c.written);

    // Reading skips them alike.
    for (const char16_t* name : {u"AffinityMask", u"ScanObjects", u"Hash", u"kept"}) {
      if (params->DoesExist(name)) continue;
      // Puts back the names the write left out, in the form the mode expects, so the reader really
      // meets them. For 0x220100 in policy mode "AffinityMask" is added again and the sum must
      // still be 3, not 4.
      params->AddValue(name, (c.options != 0 ? PolicyEntry(IntOf(1).get(), false) : IntOf(1)).get());
    }
    auto* const copy = Make<TestFiltered>();
    copy->basedOn = c.basedOn;
    ASSERT_EQ(Read(params.get(), copy, c.options), quindle::kOk);
    EXPECT_EQ(copy->AffinityMask + copy->ScanObjects + copy->Hash + copy->kept,
              static_cast<tDWORD>(c.written.size()));
  }
}

TEST_F(ConverterTest, ConsumeDeletesWhatWasRead) {
  auto* const record = Make<TestRecord>();
  const Ref<QNPAR::Params> params = Write(record, 0);
  // A name that no field of the record has, to show that entries the reader does not use survive.
  params->AddValue(u"stranger", IntOf(1).get());
  ASSERT_EQ(Read(params.get(), Make<TestRecord>(), QNParams::kConsume), quindle::kOk);
  // The container of the embedded "leaf" also stays, although its field was read; the entries of
  // plain values and vectors are gone.
  EXPECT_EQ(NamesOf(params.get()), (Names{u"leaf", u"stranger"}));
}

// ---- Vectors ----

TEST_F(ConverterTest, VectorsRoundTrip) {
  auto* const record = Make<TestRecord>();
  *record->numbers.Add() = 5;
  *record->numbers.Add() = 6;
  *record->texts.Add() = cWString(u"a");
  record->leaves.Add()->count = 3;
  // The empty slot comes first, so dropping it would move the filled cell from index 1 to 0 and
  // show in the checks below.
  ASSERT_NE(record->cells.Add(), nullptr);  // an empty slot
  ASSERT_EQ(record->cells.Add()->Create(), quindle::kOk);
  record->cells[1]->count = 4;
  for (std::uint8_t byte : {1, 2, 3, 4, 5, 6}) *record->bytes.Add() = byte;

  for (const tDWORD options : {tDWORD{0}, QNParams::kPolicy}) {
    SCOPED_TRACE(options);
    const Ref<QNPAR::Params> params = Write(record, options);
    // Hides the one difference between the modes: policy values sit one level deeper, under
    // "QNPRSS_Val".
    const auto value = [&](const char16_t* name) {
      return options != 0 ? Val(params.get(), name) : Entry(params.get(), name);
    };
    ASSERT_EQ(value(u"numbers")->GetType(), QNPAR::Value::ARRAY_T);
    auto* const cells = static_cast<QNPAR::ArrayValue*>(value(u"cells").get());
    ASSERT_EQ(cells->GetSize(), 2u);
    // The slot is kept as a null item, which holds the positions of the items after it.
    EXPECT_EQ(cells->GetAtNoAddRef(0), nullptr);
    const Ref<QNPAR::Value> bytes = value(u"bytes");
    ASSERT_EQ(bytes->GetType(), QNPAR::Value::BINARY_T);
    // A stream vector travels as one binary value, so its size is in bytes: six elements of one
    // byte each.
    EXPECT_EQ(static_cast<QNPAR::BinaryValue*>(bytes.get())->GetSize(), 6u);

    auto* const copy = Make<TestRecord>();
    *copy->texts.Add() = cWString(u"old");
    ASSERT_EQ(Read(params.get(), copy, options), quindle::kOk);
    ASSERT_EQ(copy->numbers.Count(), 2u);
    EXPECT_EQ(copy->numbers[1], 6u);
    // One text and not two: reading replaces the old elements instead of adding to them.
    ASSERT_EQ(copy->texts.Count(), 1u);
    EXPECT_EQ(copy->texts[0].ToStdString(), u"a");
    ASSERT_EQ(copy->leaves.Count(), 1u);
    EXPECT_EQ(copy->leaves[0].count, 3u);
    ASSERT_EQ(copy->cells.Count(), 2u);
    ASSERT_NE(copy->cells[0].Get(), nullptr);  // the empty slot reads back as a default object
    EXPECT_EQ(copy->cells[0]->count, 0u);
    EXPECT_EQ(copy->cells[1]->count, 4u);
    ASSERT_EQ(copy->bytes.Count(), 6u);
    EXPECT_EQ(copy->bytes[5], 6);
  }
}

TEST_F(ConverterTest, EmptyVectorsAndEmptyValues) {
  auto* const record = Make<TestRecord>();
  // Empty vectors are written as empty values, not left out. The reader can then tell "empty" from
  // "missing", which would leave the field as it was.
  const Ref<QNPAR::Params> params = Write(record, 0);
  auto* const numbers = static_cast<QNPAR::ArrayValue*>(Entry(params.get(), u"numbers").get());
  ASSERT_EQ(numbers->GetType(), QNPAR::Value::ARRAY_T);
  EXPECT_EQ(numbers->GetSize(), 0u);

  auto* const full = Make<TestRecord>();
  *full->numbers.Add() = 1;
  *full->texts.Add() = cWString(u"gone");
  *full->bytes.Add() = 1;
  ASSERT_EQ(Read(params.get(), full, 0), quindle::kOk);
  EXPECT_EQ(full->numbers.Count(), 0u);
  // The storage is given up as well, not just the count set to zero.
  EXPECT_EQ(full->numbers.data, nullptr);
  EXPECT_EQ(full->texts.Count(), 0u);
  EXPECT_EQ(full->bytes.Count(), 0u);
  EXPECT_EQ(full->bytes.data, nullptr);
}

TEST_F(ConverterTest, VectorValueOfTheWrongType) {
  auto* const record = Make<TestRecord>();
  *record->numbers.Add() = 1;
  const Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"numbers", IntOf(3).get());
  // The type is checked before the vector is touched, so its one element survives, as the count
  // below shows.
  EXPECT_EQ(Read(params.get(), record, 0), kBadType);
  EXPECT_TRUE(Traced("CNV\tQNParams::DeserializeField. vector must have an ARRAY_T type"));
  EXPECT_EQ(record->numbers.Count(), 1u);

  const Ref<QNPAR::Params> stream = NewParams();
  stream->AddValue(u"bytes", IntOf(3).get());
  // A stream vector has its own check and its own trace text, because it expects a binary value
  // instead of an array.
  EXPECT_EQ(Read(stream.get(), record, 0), kBadType);
  EXPECT_TRUE(Traced("CNV\tQNParams::DeserializeField. stream vector must have a BINARY_T type"));

  // Items of another type leave default elements and the field still reads.
  Ref<QNPAR::ArrayValue> ints;
  CreateArrayValue(ints.put());
  ints->SetSize(3);
  // Integers for a vector of texts. A mismatch inside the array is handled differently from one on
  // the field itself, which fails the read.
  for (std::size_t i = 0; i < 3; ++i) ints->SetAt(i, IntOf(7).get());
  const Ref<QNPAR::Params> texts = NewParams();
  texts->AddValue(u"texts", ints.get());
  ASSERT_EQ(Read(texts.get(), record, 0), quindle::kOk);
  // The count follows the array's size even though none of its items could be converted.
  ASSERT_EQ(record->texts.Count(), 3u);
  EXPECT_TRUE(record->texts[2].IsEmpty());
}

TEST_F(ConverterTest, OverflowingCountLeavesTheVector) {
  auto* const list = Make<TestBigList>();
  // An element with a known byte, to show that the failed read neither empties nor reallocates
  // away what was there.
  list->bigs.Add()->block[0] = 9;
  Ref<QNPAR::ArrayValue> items;
  CreateArrayValue(items.put());
  items->SetSize(std::size_t{1} << 20);  // 2^20 elements of 8 KiB: past 32 bits of bytes
  const Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"bigs", items.get());
  // 2^20 elements of at least 2^13 bytes make 2^33 bytes or more, beyond the 2^32 that a 32-bit
  // size can express. The read has to refuse the count before it changes the vector.
  EXPECT_EQ(Read(params.get(), list, 0), kNoMemory);
  ASSERT_EQ(list->bigs.Count(), 1u);
  EXPECT_EQ(list->bigs[0].block[0], 9);
}

// ---- Child profiles ----

class KeylessProfileTest : public product::test::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    ASSERT_EQ(RegisterConverterClasses(), quindle::kOk);
    ASSERT_EQ(RegisterKeylessProfile(), quindle::kOk);
    QlFunction typeSize = nullptr;
    ASSERT_EQ(g_QuindleRoot->ResolveExport(&typeSize, quindle::kExportKindCore, quindle::kExportTypeSize, 0),
              quindle::kOk);
    g_QlTypeSizeFunction = reinterpret_cast<QlTypeSizeFunction>(typeSize);
    // As in ConverterTest, the baseline comes after the registrations.
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    g_QlTypeSizeFunction = nullptr;
    RootFixture::TearDown();
  }
};

TEST_F(KeylessProfileTest, ProfilesWithoutKeyAreKeyedByPosition) {
  cSerializable* object = nullptr;
  ASSERT_EQ(g_QuindleRoot->CreateSerializable(kKidListId, &object), quindle::kOk);
  auto* const list = static_cast<TestKidList*>(object);
  for (tDWORD value : {4u, 5u}) {
    ProfileCell* const cell = list->kids.Add();
    // Without an id Create makes the cell's default class, kKeylessId, which is TestKeyless under
    // this fixture.
    ASSERT_EQ(cell->Create(), quindle::kOk);
    static_cast<TestKeyless*>(cell->Get())->value = value;
  }
  const Ref<QNPAR::Params> params = NewParams();
  ASSERT_EQ(QNParams(params.get()).Serialize(list), quindle::kOk);
  QNPAR::Params* const kids = Child(params.get(), u"kids");
  // The keys are the index as four digits, so the second child with the value 5 is found under
  // "0001".
  EXPECT_EQ(NamesOf(kids), (Names{u"0000", u"0001"}));
  EXPECT_EQ(IntIn(Entry(Child(kids, u"0001"), u"value")), 5);

  cSerializable* copy = nullptr;
  // The class id is passed in because the container of a top-level object holds no "unique_id" and
  // there is no object to take it from.
  ASSERT_EQ(QNParams(params.get()).Deserialize(&copy, kKidListId), quindle::kOk);
  auto* const read = static_cast<TestKidList*>(copy);
  ASSERT_EQ(read->kids.Count(), 2u);
  EXPECT_EQ(static_cast<TestKeyless*>(read->kids[1].Get())->value, 5u);
  // Both lists were created outside any fixture list, the copy by Deserialize and the original by
  // the root.
  product::SerObjCell::Clear(copy);
  product::SerObjCell::Clear(object);
}

// A real profile tree: the extended profile's own fields under the names the sections use.
class ProfileTreeTest : public ConverterTest {
 protected:
  cProfileEx* Profile(const char16_t* name, const char16_t* type) {
    auto* const profile = Make<cProfileEx>();
    profile->Name = cWString(name);
    profile->Type = cWString(type);
    return profile;
  }
  // A child whose settings are a TestLeaf; the parent's cell takes it over.
  cProfileEx* AddChild(cProfileEx* parent, const char16_t* name, tDWORD count) {
    // Created directly and not through Make: the parent's cell will own the child, and listing it
    // in made_ as well would release it twice.
    cSerializable* object = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(cProfileEx::kSerId, &object), quindle::kOk);
    auto* const child = static_cast<cProfileEx*>(object);
    child->Name = cWString(name);
    child->Type = cWString(u"task");
    EXPECT_EQ(child->Config.Settings.Create(kLeafId), quindle::kOk);
    static_cast<TestLeaf*>(child->Config.Settings.Get())->count = count;
    // Attach hands the child over. The pointer returned to the caller is borrowed and valid as
    // long as the parent keeps the child.
    parent->Children.Profiles.Add()->Attach(child);
    return child;
  }
};

TEST_F(ProfileTreeTest, PolicySectionOfAProfileTree) {
  cProfileEx* const top = Profile(u"Protection", u"group");
  top->Config.Enabled = 0;
  top->Config.Mark("enabled");
  AddChild(top, u"Fw", 3);
  AddChild(top, u"Av", 4)->Config.Enabled = 0;

  const Ref<QNPAR::Params> params = Write(top, QNParams::kPolicy);
  // "settings" is missing because the top profile's settings pointer was left empty; "smode" is
  // there although the test did not set it.
  EXPECT_EQ(NamesOf(params.get()), (Names{u"type", u"name", u"enabled", u"smode", u"profiles"}));
  EXPECT_EQ(static_cast<QNPAR::StringValue*>(Val(params.get(), u"name").get())->GetValue(),
            std::u16string(u"Protection"));
  EXPECT_TRUE(Mandatory(params.get(), u"enabled"));
  QNPAR::Params* const children = ValParams(params.get(), u"profiles");
  // Children are keyed by their Name, in the order they were added, and not by position as the
  // keyless ones are.
  EXPECT_EQ(NamesOf(children), (Names{u"Fw", u"Av"}));
  // Each level down to the settings is a policy entry of its own, so the path goes through
  // "QNPRSS_Val" every time.
  QNPAR::Params* const settings = ValParams(ValParams(children, u"Av"), u"settings");
  // Even the class id is wrapped as a policy entry here, unlike in a plain write, where it is a
  // bare number.
  EXPECT_EQ(IntIn(Val(settings, u"unique_id")), static_cast<std::int32_t>(kLeafId));
  EXPECT_EQ(IntIn(Val(settings, u"count")), 4);

  // Read into a fresh profile: the children are made and named from their entries.
  cProfileEx* const copy = Profile(u"", u"");
  ASSERT_EQ(Read(params.get(), copy, QNParams::kPolicy), quindle::kOk);
  EXPECT_EQ(copy->Name.ToStdString(), u"Protection");
  EXPECT_EQ(copy->Type.ToStdString(), u"group");
  EXPECT_EQ(copy->Config.Enabled, 0u);
  EXPECT_TRUE(copy->Config.IsMandatory("enabled"));
  // The fresh profile had no children, so both were created from the entries. Compare
  // HeldProfilesReadOnlyTheirOwnEntries, where existing children limit what is read.
  ASSERT_EQ(copy->ChildCount(), 2u);
  cProfileEx* const av = copy->Child(1);
  EXPECT_EQ(av->Name.ToStdString(), u"Av");
  EXPECT_EQ(av->Type.ToStdString(), u"task");
  EXPECT_EQ(av->Config.Enabled, 0u);
  ASSERT_NE(av->Config.Settings.Get(), nullptr);
  EXPECT_EQ(static_cast<TestLeaf*>(av->Config.Settings.Get())->count, 4u);
}

// A profile that already has children matches them to the stored ones by name. The order differs
// on purpose: "Hips" is stored third but held first and must get 5, "Fw" is stored first but held
// second and must get 3. "Av" has no held child and is not added.
TEST_F(ProfileTreeTest, HeldProfilesReadOnlyTheirOwnEntries) {
  cProfileEx* const top = Profile(u"Protection", u"group");
  AddChild(top, u"Fw", 3);
  AddChild(top, u"Av", 4);
  AddChild(top, u"Hips", 5);
  const Ref<QNPAR::Params> params = Write(top, 0);

  cProfileEx* const held = Profile(u"Protection", u"group");
  // Starts at 0, so the counts checked below can only come from the stored entries.
  AddChild(held, u"Hips", 0);
  AddChild(held, u"Fw", 0);
  ASSERT_EQ(Read(params.get(), held, 0), quindle::kOk);
  ASSERT_EQ(held->ChildCount(), 2u);
  EXPECT_EQ(static_cast<TestLeaf*>(held->Child(0)->Config.Settings.Get())->count, 5u);
  EXPECT_EQ(static_cast<TestLeaf*>(held->Child(1)->Config.Settings.Get())->count, 3u);
}

TEST_F(ProfileTreeTest, ProductKeepsItsChildrenOnlyWhenAsked) {
  cProfileEx* const product = Profile(u"Product", u"product");
  AddChild(product, u"Fw", 3);
  // The child exists, yet the policy section has no "profiles" entry until the option asks for it;
  // the group in PolicySectionOfAProfileTree keeps its children without that option.
  EXPECT_FALSE(Write(product, QNParams::kPolicy)->DoesExist(u"profiles"));
  EXPECT_TRUE(Write(product, QNParams::kPolicy | QNParams::kKeepProductChildren)->DoesExist(u"profiles"));
}

TEST_F(ProfileTreeTest, StatisticsAndDescriptionOnlyWithTheirOption) {
  cProfileEx* const profile = Profile(u"Fw", u"task");
  // Both values are filled in, since an empty pointer writes no entry and its absence would then
  // say nothing about the option.
  profile->Description = cWString(u"about");
  ASSERT_EQ(profile->ExtraSettings.Create(kLeafId), quindle::kOk);
  const Ref<QNPAR::Params> plain = Write(profile, 0);
  EXPECT_FALSE(plain->DoesExist(u"statistics"));
  EXPECT_FALSE(plain->DoesExist(u"description"));
  const Ref<QNPAR::Params> with = Write(profile, QNParams::kWithStatistics);
  EXPECT_TRUE(with->DoesExist(u"statistics"));
  EXPECT_TRUE(with->DoesExist(u"description"));
}

// Each profile records missing fields in its own Config.Unsupported, while the list given to the
// context serves the top one. With one shared list the child's missing "enabled" would also hide
// the parent's, as both have the same class and field name.
TEST_F(ProfileTreeTest, ProfileKeepsItsOwnUnsupportedList) {
  cProfileEx* const top = Profile(u"Protection", u"group");
  cProfileEx* const fw = AddChild(top, u"Fw", 3);
  // The stored section knows nothing of the child's "enabled".
  const Ref<QNPAR::Params> params = Write(top, 0);
  QNPAR::Params* const stored = Child(Child(params.get(), u"profiles"), u"Fw");
  // Removes the entry from the child's container inside params, so the read below sees the
  // parent's "enabled" but not the child's.
  ASSERT_TRUE(stored->DeleteValue(u"enabled"));

  cQWUnsupportedFields topList;
  ASSERT_EQ(Read(params.get(), top, 0, &topList), quindle::kOk);
  // The read reuses the held child, matched by its name, so fw still points to the right profile.
  ASSERT_EQ(fw->Config.Unsupported.Fields.Count(), 1u);
  EXPECT_EQ(fw->Config.Unsupported.Fields[0].Name.ToStdString(), u"enabled");
  const Ref<QNPAR::Params> again = Write(top, 0, quindle::kOk, &topList);
  EXPECT_FALSE(Child(Child(again.get(), u"profiles"), u"Fw")->DoesExist(u"enabled"));
  // The parent's own "enabled" was present in the section and is written again.
  EXPECT_TRUE(again->DoesExist(u"enabled"));
}

// ---- Puts, replace, delete and the writer ----

TEST_F(ConverterTest, TypedPutsOnAContext) {
  const Ref<QNPAR::Params> params = NewParams();
  QNParams context(params.get(), QNParams::kPolicy);
  const std::uint8_t bytes[3] = {1, 2, 3};
  EXPECT_EQ(context.PutString("wide", u"w"), quindle::kOk);
  // Narrow text is taken as UTF-8: the bytes C3 A9 become the single character U+00E9.
  EXPECT_EQ(context.PutString("narrow", "n\xc3\xa9"), quindle::kOk);
  EXPECT_EQ(context.PutInt("int", -2), quindle::kOk);
  EXPECT_EQ(context.PutBool("bool", true), quindle::kOk);
  EXPECT_EQ(context.PutBinary("bin", bytes, sizeof(bytes)), quindle::kOk);
  EXPECT_EQ(NamesOf(params.get()), (Names{u"wide", u"narrow", u"int", u"bool", u"bin"}));
  EXPECT_EQ(static_cast<QNPAR::StringValue*>(Val(params.get(), u"narrow").get())->GetValue(),
            std::u16string(u"n\u00e9"));
  EXPECT_EQ(IntIn(Val(params.get(), u"int")), -2);
  // Policy mode wraps the put in an entry, and nothing on this context marked it as mandatory.
  EXPECT_FALSE(Mandatory(params.get(), u"int"));

  EXPECT_EQ(context.DeleteValue("int"), quindle::kOk);
  // The first call removed the name, so the second finds nothing and reports that instead of
  // succeeding.
  EXPECT_EQ(context.DeleteValue("int"), static_cast<tERROR>(0x8000004Bu));
  // ReplaceValue also adds a name that was not there. It stores the value as given even in policy
  // mode, so the next check reads it with Entry and not Val.
  EXPECT_EQ(context.ReplaceValue(u"plain", IntOf(1).get()), quindle::kOk);
  EXPECT_EQ(IntIn(Entry(params.get(), u"plain")), 1);

  // The container's refusal is reported and answered.
  QNERR::ClearRecordedFailures();
  EXPECT_EQ(context.ReplaceValue(u"plain", nullptr), static_cast<tERROR>(0x800000C6u));
  const auto failures = QNERR::GetRecordedFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].level, 5);
  EXPECT_EQ(failures[0].component, u"converter");
}

TEST_F(ConverterTest, WriterOfPolicyEntries) {
  const Ref<QNPAR::Params> params = NewParams();
  ParamsWriter writer(params.get(), QNParams::kPolicy, false);
  // In policy mode the new container goes under "QNPRSS_Val", and the returned writer points at
  // that inner container, so what it writes lands inside the value.
  ParamsWriter temp = writer.OpenContainer("temp_val", true);
  ASSERT_TRUE(temp.IsValid());
  EXPECT_EQ(NamesOf(Child(params.get(), u"temp_val")), (Names{u"QNPRSS_Val", u"QNPRSS_Mnd"}));
  EXPECT_EQ(ValParams(params.get(), u"temp_val"), temp.GetParams());
  EXPECT_FALSE(Mandatory(params.get(), u"temp_val"));
  // An existing container is used as it is; a missing one without create gives an empty writer.
  EXPECT_EQ(writer.OpenContainer("temp_val", false).GetParams(), temp.GetParams());
  EXPECT_FALSE(writer.OpenContainer("none", false).IsValid());
  // A writer without a container answers each write with a failure code, so a caller can go on
  // after a failed open and check the result later.
  EXPECT_EQ(ParamsWriter().WriteInt("x", 1), static_cast<tERROR>(0x80000046u));

  // The third argument is the mandatory flag stamped on the entries this writer makes.
  ParamsWriter mandatory(params.get(), QNParams::kPolicy, true);
  EXPECT_EQ(mandatory.WriteString("s", u"t"), quindle::kOk);
  EXPECT_EQ(mandatory.WriteInt("i", 3), quindle::kOk);
  EXPECT_TRUE(Mandatory(params.get(), u"s"));
  EXPECT_EQ(IntIn(Val(params.get(), u"i")), 3);

  // Without policy mode there is no entry to carry the flag, so the mandatory argument has no
  // visible effect and the number is stored bare.
  ParamsWriter plain(params.get(), 0, true);
  EXPECT_EQ(plain.WriteInt("p", 4), quindle::kOk);
  EXPECT_EQ(IntIn(Entry(params.get(), u"p")), 4);
}

}  // namespace

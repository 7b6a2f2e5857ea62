/*
 * Tests the in-memory settings storage, the server view objects and the virtual table layout of
 * their interfaces. The storage tests compare whole key listings and container descriptions as
 * text, so a stray key or value shows up. The slot tests call through a raw table and compare the
 * slot numbers reached. The server view tests use five numbered records and check which pages,
 * arrays and records the caller still holds.
 */
#include <mostrel/console_objects.h>
#include <mostrel/qnprss.h>
#include <mostrel/qnsrvview.h>

#include "library_test_support.h"
#include "raw_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mostrel::test {
namespace {

constexpr char16_t kProduct[] = u"DRUMO";
constexpr char16_t kVersion[] = u"5.2.0.0";

// A key under kProduct, as CreateSection takes it.
struct Level {
  // With both fields empty the key is the product itself; with only the section empty it is the
  // version key.
  const char16_t* version;
  const char16_t* section;
};

class MemorySettingsStorageTest : public ::testing::Test {
 protected:
  MemorySettingsStorageTest() { CreateMemorySettingsStorage(storage_.put()); }

  // What the profile store's save does: the three creates, each tolerating an existing key,
  // then the write.
  void SaveSection(const char16_t* section, QNPAR::Params* params) {
    // From the top down: DRUMO, then its version, then the section. On a second save of the same
    // section the three creates are refused and only the write has an effect.
    for (const Level& level : {Level{u"", u""}, Level{kVersion, u""}, Level{kVersion, section}}) {
      const Ref<QNERR::Error> error =
          CaughtError([&] { storage_->CreateSection(kProduct, level.version, level.section); });
      if (error) {
        // An existing key is the one failure a save accepts; another code fails the test here,
        // though the write still follows.
        EXPECT_EQ(error->GetId(), QNPRSS::PRSSE_KEY_EXISTS);
      }
    }
    storage_->WriteSection(kProduct, kVersion, section, params);
  }

  Ref<QNPAR::Params> Read(const char16_t* section) {
    Ref<QNPAR::Params> params;
    storage_->ReadSection(kProduct, kVersion, section, params.put());
    return params;
  }

  // One string per key, "product|version|section", with the container's description joined on
  // without a separator. Keys that come without a container, such as the upper levels, end after
  // the last bar.
  std::vector<std::string> Listing(MemorySettingsStorage* storage) {
    std::vector<std::string> keys;
    storage->ForEachKey([&](const SectionKey& key, const QNPAR::Params* params) {
      std::u16string path = key.product + u"|" + key.version + u"|" + key.section;
      keys.push_back(std::string(path.begin(), path.end()) + (params != nullptr ? DescribeParams(params) : ""));
    });
    return keys;
  }

  Ref<MemorySettingsStorage> storage_;
};

// Calls operations 4 to 15, which the system never calls, in slot order.
void CallUnnamedOperations(QNPRSS::SettingsStorage* storage) {
  // Numbers 7 and 9 are absent: those slots belong to WriteSection and CreateSection, as the slot
  // test below shows.
  storage->Operation4(nullptr, nullptr, nullptr, nullptr);
  storage->Operation5(nullptr, nullptr, nullptr, nullptr);
  storage->Operation6(nullptr, nullptr, nullptr, nullptr);
  storage->Operation8(nullptr, nullptr, nullptr, nullptr);
  storage->Operation10(nullptr, nullptr, nullptr);
  storage->Operation11(nullptr);
  storage->Operation12(nullptr, nullptr, nullptr);
  storage->Operation13(nullptr, nullptr, nullptr, nullptr, nullptr);
  storage->Operation14(nullptr, nullptr, nullptr, nullptr);
  storage->Operation15(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Settings(5) is described as p{Level=i:5;Nested=p{Inner=i:6;};}. The nested number differs from
// the outer one so that a mixed-up level would show, and the nesting lets a test tell a deep copy
// from a shallow one.
Ref<QNPAR::Params> Settings(std::int32_t number) {
  Ref<QNPAR::Params> params = NewParams();
  params->AddValue(u"Level", IntOf(number).get());
  const Ref<QNPAR::Params> nested = NewParams();
  nested->AddValue(u"Inner", IntOf(number + 1).get());
  params->AddValue(u"Nested", Wrap(nested.get()).get());
  return params;
}

TEST_F(MemorySettingsStorageTest, CreatingTheThreeLevelsSucceedsOnceEach) {
  // Parent before child; the second pass then finds the three keys in place.
  const Level levels[] = {{u"", u""}, {kVersion, u""}, {kVersion, u"Prot"}};
  for (const Level& level : levels) storage_->CreateSection(kProduct, level.version, level.section);
  for (const Level& level : levels) {
    const Ref<QNERR::Error> again =
        CaughtError([&] { storage_->CreateSection(kProduct, level.version, level.section); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetId(), QNPRSS::PRSSE_KEY_EXISTS);
    EXPECT_STREQ(again->GetModuleName(), "QNPRSS");
  }
  // An empty version names the product level whatever the section.
  EXPECT_EQ(ErrorCodeOf(CaughtError([&] { storage_->CreateSection(kProduct, u"", u"Prot"); })),
            QNPRSS::PRSSE_KEY_EXISTS);
  // Three keys in spite of the refused creates; only the section carries a container, hence the
  // p{} after Prot alone.
  EXPECT_EQ(Listing(storage_.get()), (std::vector<std::string>{"DRUMO||", "DRUMO|5.2.0.0|", "DRUMO|5.2.0.0|Protp{}"}));
  EXPECT_EQ(DescribeParams(Read(u"Prot").get()), "p{}");  // a created section reads empty
}

TEST_F(MemorySettingsStorageTest, WriteThenReadGivesAnEqualContainerSharingNothing) {
  const Ref<QNPAR::Params> written = Settings(5);
  SaveSection(u"Prot", written.get());
  const Ref<QNPAR::Params> first = Read(u"Prot");
  EXPECT_EQ(DescribeParams(first.get()), DescribeParams(written.get()));
  EXPECT_NE(first.get(), written.get());

  // Changing what was written, or what was read, changes nothing stored.
  written->ReplaceValue(u"Level", IntOf(0).get());
  Ref<QNPAR::ParamsValue> nested;
  QNPAR::GetValue(first.get(), u"Nested", nested.put());
  // The nested value hands out its live container, so this change goes into `first` itself. A
  // storage that copied only the outer level would lose its stored 6 here.
  nested->GetValue()->ReplaceValue(u"Inner", IntOf(0).get());
  EXPECT_EQ(DescribeParams(Read(u"Prot").get()), "p{Level=i:5;Nested=p{Inner=i:6;};}");

  // A second write replaces the section.
  SaveSection(u"Prot", Settings(7).get());
  EXPECT_EQ(DescribeParams(Read(u"Prot").get()), "p{Level=i:7;Nested=p{Inner=i:8;};}");
  // A write makes the keys it needs.
  storage_->WriteSection(u"OTHER", u"1.0", u"S", Settings(1).get());
  // Three keys under DRUMO from the saves and three under OTHER, which this single write made.
  EXPECT_EQ(Listing(storage_.get()).size(), 6u);
}

TEST_F(MemorySettingsStorageTest, AMissingSectionNamesWhetherItsVersionKeyExists) {
  // Only the product key exists at first, so the missing version is what gets reported; once the
  // version key is there, the same read reports the section.
  storage_->CreateSection(kProduct, u"", u"");
  EXPECT_EQ(ErrorCodeOf(CaughtError([&] { Read(u"Prot"); })), QNPRSS::PRSSE_KEY_NOT_FOUND);
  storage_->CreateSection(kProduct, kVersion, u"");
  const Ref<QNERR::Error> missing = CaughtError([&] { Read(u"Prot"); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->GetId(), QNPRSS::PRSSE_NO_SECTION);
  EXPECT_EQ(std::u16string(missing->GetMsg()), u"QNPRSS error 1186: Section 'DRUMO\\5.2.0.0\\Prot' not found");
  Ref<QNPAR::Params> out;
  EXPECT_EQ(ErrorCodeOf(CaughtError([&] { storage_->ReadSection(u"NONE", kVersion, u"Prot", out.put()); })),
            QNPRSS::PRSSE_KEY_NOT_FOUND);
  EXPECT_FALSE(out);
}

TEST_F(MemorySettingsStorageTest, AReadOnlyStorageRefusesWritesOnly) {
  SaveSection(u"Prot", Settings(5).get());
  storage_->SetReadOnly(true);
  EXPECT_TRUE(storage_->IsReadOnly());
  EXPECT_EQ(ErrorCodeOf(CaughtError([&] { storage_->WriteSection(kProduct, kVersion, u"Prot", Settings(9).get()); })),
            QNPRSS::PRSSE_READ_ONLY);
  EXPECT_EQ(DescribeParams(Read(u"Prot").get()), "p{Level=i:5;Nested=p{Inner=i:6;};}");
  // Creating a key isn't refused in read-only mode: an exception here would fail the test.
  storage_->CreateSection(kProduct, kVersion, u"New");
  storage_->SetReadOnly(false);
  storage_->WriteSection(kProduct, kVersion, u"Prot", Settings(9).get());
  EXPECT_EQ(DescribeParams(Read(u"Prot").get()), "p{Level=i:9;Nested=p{Inner=i:10;};}");
}

TEST_F(MemorySettingsStorageTest, AnInjectedFailureIsThrownOnceAndLogged) {
  // Each failure waits for its own operation: the one for Operation11 outlasts the WriteSection
  // calls in between.
  storage_->FailNextCall("WriteSection", 1183);
  storage_->FailNextCall("Operation11", 77);
  const Ref<QNPAR::Params> settings = Settings(5);
  const Ref<QNERR::Error> failed =
      CaughtError([&] { storage_->WriteSection(kProduct, kVersion, u"Prot", settings.get()); });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->GetId(), 1183);
  EXPECT_EQ(Listing(storage_.get()).size(), 0u);  // the failed call did nothing
  storage_->WriteSection(kProduct, kVersion, u"Prot", settings.get());
  EXPECT_EQ(ErrorCodeOf(CaughtError([&] { storage_->Operation11(nullptr); })), 77);
  storage_->Operation11(nullptr);
  storage_->Operation4(nullptr, nullptr, nullptr, nullptr);

  // Failed calls are logged as well: the first entry of each pair is the one that threw. Unnamed
  // operations log no key.
  EXPECT_EQ(storage_->GetCalls(), (std::vector<StorageCall>{{"WriteSection", kProduct, kVersion, u"Prot"},
                                                            {"WriteSection", kProduct, kVersion, u"Prot"},
                                                            {"Operation11", {}, {}, {}},
                                                            {"Operation11", {}, {}, {}},
                                                            {"Operation4", {}, {}, {}}}));
  storage_->ClearCalls();
  EXPECT_TRUE(storage_->GetCalls().empty());
  // The operation name must match in full; a mere beginning such as Write is refused.
  EXPECT_EQ(ErrorCodeOf(CaughtError([&] { storage_->FailNextCall("Write", 1); })), QNSTD::STDE_BADPARAM);
}

TEST_F(MemorySettingsStorageTest, EveryUnnamedOperationIsLoggedAndDoesNothing) {
  SaveSection(u"Prot", Settings(5).get());
  const std::vector<std::string> before = Listing(storage_.get());
  // Drops the creates and the write done by SaveSection, so the log holds only what follows.
  storage_->ClearCalls();
  CallUnnamedOperations(storage_.get());
  std::vector<std::string> names;
  for (const StorageCall& call : storage_->GetCalls()) names.push_back(call.operation);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Operation4", "Operation5", "Operation6", "Operation8", "Operation10",
                                      "Operation11", "Operation12", "Operation13", "Operation14", "Operation15"}));
  EXPECT_EQ(Listing(storage_.get()), before);
}

TEST_F(MemorySettingsStorageTest, RefusedArguments) {
  Ref<QNPAR::Params> out;
  const Ref<QNPAR::Params> settings = Settings(1);
  // One bad argument per call, with the others valid, so the refusal can only come from that
  // argument.
  const std::function<void()> calls[] = {
      [&] { storage_->ReadSection(nullptr, kVersion, u"S", out.put()); },
      [&] { storage_->ReadSection(kProduct, kVersion, u"S", nullptr); },
      [&] { storage_->ReadSection(kProduct, kVersion, u"", out.put()); },
      [&] { storage_->WriteSection(kProduct, kVersion, u"S", nullptr); },
      [&] { storage_->WriteSection(kProduct, u"", u"S", settings.get()); },
      [&] { storage_->WriteSection(u"", kVersion, u"S", settings.get()); },
      [&] { storage_->CreateSection(kProduct, nullptr, u""); },
      [&] { storage_->CreateSection(u"", u"", u""); },
      [&] { storage_->PutKey(SectionKey{}, nullptr); },
  };
  for (const auto& call : calls) EXPECT_EQ(ErrorCodeOf(CaughtError(call)), QNSTD::STDE_BADPARAM);
  // None of the refused calls left a key behind, not even an upper one.
  EXPECT_TRUE(Listing(storage_.get()).empty());
}

TEST_F(MemorySettingsStorageTest, KeysCarryOverToAnotherStorage) {
  SaveSection(u"Prot", Settings(5).get());
  SaveSection(u"Ctrl", Settings(6).get());
  storage_->CreateSection(u"EMPTY", u"", u"");

  Ref<MemorySettingsStorage> copy;
  CreateMemorySettingsStorage(copy.put());
  // PutKey and ClearKeys work in read-only mode, unlike WriteSection. The OLD key is there to be
  // cleared: it must be absent from the comparison below.
  copy->SetReadOnly(true);
  copy->PutKey(SectionKey{u"OLD", u"", u""}, nullptr);
  copy->ClearKeys();
  // Upper keys arrive with a null container, so the copy has to accept null as well.
  storage_->ForEachKey([&](const SectionKey& key, const QNPAR::Params* params) { copy->PutKey(key, params); });
  EXPECT_EQ(Listing(copy.get()), Listing(storage_.get()));
  // Ctrl was saved after Prot but is listed first: the keys come sorted, not in order of creation.
  EXPECT_EQ(
      Listing(copy.get()),
      (std::vector<std::string>{"DRUMO||", "DRUMO|5.2.0.0|", "DRUMO|5.2.0.0|Ctrlp{Level=i:6;Nested=p{Inner=i:7;};}",
                                "DRUMO|5.2.0.0|Protp{Level=i:5;Nested=p{Inner=i:6;};}", "EMPTY||"}));

  // A section put without a container is empty; its upper keys are made.
  copy->PutKey(SectionKey{u"NEW", u"1", u"S"}, nullptr);
  Ref<QNPAR::Params> read;
  copy->ReadSection(u"NEW", u"1", u"S", read.put());
  EXPECT_EQ(read->GetSize(), 0u);
  // The five copied keys plus NEW, NEW|1 and NEW|1|S.
  EXPECT_EQ(Listing(copy.get()).size(), 8u);
}

TEST(ConsoleObjectsTest, QueryByNameAnswersTheOwnInterfaceAndTheBase) {
  Ref<MemorySettingsStorage> storage;
  CreateMemorySettingsStorage(storage.put());
  Ref<QNSRVVIEW::SrvViewProxy> proxy;
  CreateSrvViewProxy(proxy.put());
  struct Case {
    QNSTD::QNBaseQI* object;
    const char* name;
    bool answered;
  };
  // Names must match exactly: a difference in case, a trailing space or another object's interface
  // gets no answer.
  const Case cases[] = {
      {storage.get(), "QNSTD::QNBaseQI", true},
      {storage.get(), "QNPRSS::SettingsStorage", true},
      {storage.get(), "qnprss::settingsstorage", false},
      {storage.get(), "QNSRVVIEW::SrvViewProxy", false},
      {storage.get(), "", false},
      {storage.get(), nullptr, false},
      {proxy.get(), "QNSTD::QNBaseQI", true},
      {proxy.get(), "QNSRVVIEW::SrvViewProxy", true},
      {proxy.get(), "QNSRVVIEW::SrvViewProxy ", false},
      {proxy.get(), "QNPRSS::SettingsStorage", false},
  };
  for (const Case& c : cases) {
    // Starts as its own address, so that null after a refusal shows the call wrote it.
    void* out = &out;
    EXPECT_EQ(c.object->QueryInterface(c.name, &out), c.answered) << (c.name != nullptr ? c.name : "null");
    if (!c.answered) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    EXPECT_EQ(out, c.object);
    EXPECT_EQ(c.object->AddRef(), 3u);  // the query's reference and this one
    c.object->Release();
    c.object->Release();
  }
}

TEST(ConsoleObjectsTest, QueryWithANullOutPointerThrowsRangeWithItsSource) {
  Ref<MemorySettingsStorage> storage;
  CreateMemorySettingsStorage(storage.put());
  Ref<QNSRVVIEW::SrvViewProxy> proxy;
  CreateSrvViewProxy(proxy.put());
  for (QNSTD::QNBaseQI* object :
       {static_cast<QNSTD::QNBaseQI*>(storage.get()), static_cast<QNSTD::QNBaseQI*>(proxy.get())}) {
    const Ref<QNERR::Error> error = CaughtError([&] { object->QueryInterface("QNSTD::QNBaseQI", nullptr); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->GetModuleName(), "QNSTD");
    EXPECT_EQ(error->GetId(), QNSTD::STDE_RANGE);
    ASSERT_NE(error->GetFileName(), nullptr);
    EXPECT_TRUE(std::string(error->GetFileName()).ends_with("console_objects.cpp")) << error->GetFileName();
    EXPECT_GT(error->GetLine(), 0);
    EXPECT_EQ(std::u16string(error->GetMsg()), u"0x0000000000000000 ppObject");
    EXPECT_EQ(object->AddRef(), 2u);  // the count did not change
    object->Release();
  }
}

class ConsoleObjectSlotsTest : public ::testing::Test {
 protected:
  // The call list is shared by the tests, so it is emptied before each one and again after each
  // reading.
  void SetUp() override { SlotCalls().clear(); }
  static std::vector<std::size_t> SlotsReached() {
    std::vector<std::size_t> slots;
    for (const SlotCall& call : SlotCalls()) slots.push_back(call.slot);
    SlotCalls().clear();
    return slots;
  }
};

TEST_F(ConsoleObjectSlotsTest, SettingsStorageOperationsInTheirSlots) {
  RawObject<17> raw;
  QNPRSS::SettingsStorage* storage = raw.As<QNPRSS::SettingsStorage>();
  storage->AddRef();
  storage->Release();
  storage->QueryInterface("QNPRSS::SettingsStorage", nullptr);
  storage->ReadSection(kProduct, kVersion, u"S", nullptr);
  storage->WriteSection(kProduct, kVersion, u"S", nullptr);
  storage->CreateSection(kProduct, kVersion, u"S");
  CallUnnamedOperations(storage);
  storage->DeletingDestructor(QNSTD::kDeleteFree);
  // In call order, not sorted: 7 and 9 come early because WriteSection and CreateSection are
  // called ahead of the unnamed operations, and the destructor reaches the last slot, 16.
  EXPECT_EQ(SlotsReached(), (std::vector<std::size_t>{0, 1, 2, 3, 7, 9, 4, 5, 6, 8, 10, 11, 12, 13, 14, 15, 16}));
}

TEST_F(ConsoleObjectSlotsTest, SrvViewProxyHasItsDestructorAfterTheQuery) {
  RawObject<5> raw;
  QNSRVVIEW::SrvViewProxy* proxy = raw.As<QNSRVVIEW::SrvViewProxy>();
  proxy->AddRef();
  proxy->Release();
  proxy->QueryInterface("QNSRVVIEW::SrvViewProxy", nullptr);
  proxy->DeletingDestructor(QNSTD::kDeleteFree);
  proxy->GetSrvView(u"", u"", QNSTD::WstrArray{}, 0, 0, nullptr);
  // The destructor sits in slot 3, between the query and GetSrvView, unlike in the settings
  // storage, where it comes last.
  EXPECT_EQ(SlotsReached(), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST_F(ConsoleObjectSlotsTest, ResultAccessorHasItsDestructorFirst) {
  RawObject<5> raw;
  QNSRVVIEW::ResultAccessor* accessor = raw.As<QNSRVVIEW::ResultAccessor>();
  accessor->DeletingDestructor(QNSTD::kDeleteFree);
  accessor->GetRecordsCount();
  accessor->GetRecordsRange(0, 0, nullptr);
  // Slots 0 and 1 are not called here, so the list begins at 2.
  EXPECT_EQ(SlotsReached(), (std::vector<std::size_t>{2, 3, 4}));
}

class ServerViewsTest : public ::testing::Test {
 protected:
  ServerViewsTest() {
    CreateServerViews(views_.put());
    // Record i carries n = i, so a page can be checked by its numbers, 0 to 4.
    for (std::int32_t i = 0; i < 5; ++i) {
      const Ref<QNPAR::Params> record = NewParams();
      record->AddValue(u"n", IntOf(i).get());
      views_->AddRecord(record.get());
    }
  }

  Ref<QNSRVVIEW::ResultAccessor> Query() {
    QNSTD::WstrArray fields;
    QNSTD_AllocArrayWSTR(2, fields);
    fields.items[0] = QNSTD_AllocWSTR(u"a");
    fields.items[1] = QNSTD_AllocWSTR(u"b");
    Ref<QNSRVVIEW::ResultAccessor> accessor;
    views_->GetSrvView(u"View", u"(x=1)", fields, 0, 3600, accessor.put());
    // Freed before a test looks at GetQueries, so the logged field names have to be copies.
    QNSTD_FreeArrayWSTR(fields);
    return accessor;
  }

  // The record numbers of a page.
  static std::vector<std::int32_t> NumbersOf(QNPAR::Params* page) {
    Ref<QNPAR::Value> value;
    QNPAR::GetValue(page, QNSRVVIEW::kIteratorArray, value.put());
    // The casts rely on the page layout: an array under kIteratorArray whose items are container
    // values. The borrowed pointers hold while `value` keeps the array.
    const auto* array = static_cast<QNPAR::ArrayValue*>(value.get());
    std::vector<std::int32_t> numbers;
    for (std::size_t i = 0; i < array->GetSize(); ++i)
      numbers.push_back(IntAt(static_cast<QNPAR::ParamsValue*>(array->GetAtNoAddRef(i))->GetValue(), u"n"));
    return numbers;
  }

  Ref<ServerViews> views_;
};

TEST_F(ServerViewsTest, QueryIsLoggedAndPagesBringTheirRange) {
  Ref<QNSRVVIEW::ResultAccessor> accessor = Query();
  ASSERT_TRUE(accessor);
  EXPECT_EQ(views_->GetQueries(), (std::vector<SrvViewQuery>{{u"View", u"(x=1)", {u"a", u"b"}, 0, 3600}}));
  EXPECT_EQ(accessor->GetRecordsCount(), 5);
  Ref<QNPAR::Params> page;
  // The end is exclusive: 1 to 4 brings records 1, 2 and 3.
  accessor->GetRecordsRange(1, 4, page.put());
  EXPECT_EQ(NumbersOf(page.get()), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(views_->HeldByCaller(), (std::vector<std::string>{"page 1 4"}));
  page.reset();
  // With at most one record per page, the request for 3 to 5 brings only record 3, yet the event
  // log keeps the range that was asked for.
  views_->SetPageLimit(1);
  accessor->GetRecordsRange(3, 5, page.put());
  EXPECT_EQ(NumbersOf(page.get()), (std::vector<std::int32_t>{3}));
  page.reset();
  // Released before the events are read, because the release itself is logged as the last event.
  accessor.reset();
  EXPECT_EQ(views_->GetEvents(), (std::vector<std::string>{"page 1 4", "page 3 5", "accessor released"}));
  EXPECT_TRUE(views_->HeldByCaller().empty());
}

TEST_F(ServerViewsTest, HeldElementsAreReportedAndNoResultAnswersNone) {
  Ref<QNSRVVIEW::ResultAccessor> accessor = Query();
  Ref<QNPAR::Params> page;
  accessor->GetRecordsRange(0, 2, page.put());
  Ref<QNPAR::Value> array;
  QNPAR::GetValue(page.get(), QNSRVVIEW::kIteratorArray, array.put());
  Ref<QNPAR::Value> element;
  static_cast<QNPAR::ArrayValue*>(array.get())->GetAt(1, element.put());
  // The page goes but its array and one element stay referenced, so they are reported one by one
  // in place of the page. Element 1 of a page that starts at 0 is record 1.
  page.reset();
  EXPECT_EQ(views_->HeldByCaller(), (std::vector<std::string>{"array 0 2", "record 1"}));
  views_->SetNoResult(true);
  // No result is a null accessor, not an error.
  EXPECT_FALSE(Query());
}

TEST_F(ServerViewsTest, AFailingPageRaisesOnlyThere) {
  // The failure hits the request for 2 to 4 once: the one before it passes, and the same request
  // repeated succeeds.
  views_->FailPage(2, [] { QNERR_throwError("QNSRVVIEW", 7, __FILE__, __LINE__); });
  Ref<QNSRVVIEW::ResultAccessor> accessor = Query();
  Ref<QNPAR::Params> page;
  accessor->GetRecordsRange(0, 2, page.put());
  // Emptied so that the null check after the failure means something.
  page.reset();
  const Ref<QNERR::Error> error = CaughtError([&] { accessor->GetRecordsRange(2, 4, page.put()); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetId(), 7);
  EXPECT_FALSE(page);
  accessor->GetRecordsRange(2, 4, page.put());
  EXPECT_EQ(NumbersOf(page.get()), (std::vector<std::int32_t>{2, 3}));
}

}  // namespace
}  // namespace mostrel::test

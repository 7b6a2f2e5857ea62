// The settings storage that collects written sections in one container.
#include <plugin/redirecting_settings_storage.h>

#include "library_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mostrel::test::IntAt;
using mostrel::test::IntOf;
using mostrel::test::NamesOf;
using mostrel::test::NewParams;
using mostrel::test::Ref;
using product::connector::helpers::RedirectingToParamsSettingsStorage;

// Containers made in a test body are released when the body ends, which is before TearDown shuts
// the parameter library down.
class RedirectingStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { QNPAR_Initialize(); }
  void TearDown() override { QNPAR_Deinitialize(); }

  // The number under "n" marks a section, so that a test can tell which write ended up in the
  // target.
  static Ref<QNPAR::Params> Section(std::int32_t number) {
    Ref<QNPAR::Params> section = NewParams();
    section->AddValue(u"n", IntOf(number).get());
    return section;
  }
  static std::int32_t NumberIn(const QNPAR::Params* target, const char16_t* section) {
    Ref<QNPAR::ParamsValue> value;
    QNPAR::GetValue(target, section, value.put());
    return IntAt(value->GetValue(), u"n");
  }
};

TEST_F(RedirectingStorageTest, SectionsBecomeMembersAndASecondWriteReplaces) {
  Ref<QNPAR::Params> target = NewParams();
  {
    // The storage lives only in this block. The checks after it show that the sections stay in the
    // target once the storage is gone.
    RedirectingToParamsSettingsStorage storage(target.get());
    storage.WriteSection(u"product", u"1.0", u"A", Section(1).get());
    storage.WriteSection(u"other", u"2.0", u"B", Section(2).get());
    // The same section name again: 3 takes the place of 1 and the target keeps two members.
    // Product and version do not become part of the member's name.
    storage.WriteSection(u"product", u"1.0", u"A", Section(3).get());
  }
  EXPECT_EQ(NamesOf(target.get()), (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_EQ(NumberIn(target.get(), u"A"), 3);
  EXPECT_EQ(NumberIn(target.get(), u"B"), 2);
}

TEST_F(RedirectingStorageTest, EveryOtherOperationDoesNothing) {
  Ref<QNPAR::Params> target = NewParams();
  RedirectingToParamsSettingsStorage storage(target.get());
  QNPAR::Params* out = nullptr;
  storage.ReadSection(u"product", u"1.0", u"A", &out);
  EXPECT_EQ(out, nullptr);
  storage.CreateSection(u"product", u"1.0", u"A");
  storage.Operation4(nullptr, nullptr, nullptr, nullptr);
  storage.Operation5(nullptr, nullptr, nullptr, nullptr);
  storage.Operation6(nullptr, nullptr, nullptr, nullptr);
  storage.Operation8(nullptr, nullptr, nullptr, nullptr);
  storage.Operation10(nullptr, nullptr, nullptr);
  storage.Operation11(nullptr);
  storage.Operation12(nullptr, nullptr, nullptr);
  storage.Operation13(nullptr, nullptr, nullptr, nullptr, nullptr);
  storage.Operation14(nullptr, nullptr, nullptr, nullptr);
  storage.Operation15(nullptr, nullptr, nullptr, nullptr, nullptr);
  // CreateSection leaves no empty member behind either; a section appears in the target only when
  // it is written.
  EXPECT_EQ(target->GetSize(), 0u);
}

TEST_F(RedirectingStorageTest, QueryAndTheTargetsReference) {
  Ref<QNPAR::Params> target = NewParams();
  auto* const storage = new RedirectingToParamsSettingsStorage(target.get());
  // The storage holds one reference to the target.
  EXPECT_EQ(target->AddRef(), 3u);
  target->Release();

  // Starts as a non-null pointer, so the refused query must itself have set it to null.
  void* out = &out;
  EXPECT_FALSE(storage->QueryInterface("QNPAR::Params", &out));
  EXPECT_EQ(out, nullptr);
  ASSERT_TRUE(storage->QueryInterface("QNPRSS::SettingsStorage", &out));
  EXPECT_EQ(out, static_cast<QNPRSS::SettingsStorage*>(storage));
  // The successful query added a reference to the one from new. The first Release leaves 1, the
  // second destroys the storage.
  EXPECT_EQ(storage->Release(), 1u);
  EXPECT_EQ(storage->Release(), 0u);
  // One less than before: the destroyed storage has given up its reference to the target.
  EXPECT_EQ(target->AddRef(), 2u);
  target->Release();
}

}  // namespace

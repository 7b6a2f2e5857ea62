/*
 * Checks a list that turns a vector of strings into rows with a text and an enabled mark, and
 * writes the texts back on save. The calls come in a fixed order: OnSetType accepts the type,
 * OnSetValue builds the rows from a reference to a vector, and OnGetValue copies the row texts
 * into the vector that the value refers to. The last two tests make memory calls fail and check
 * that a refused load keeps the old rows and a failed save keeps the old strings. The vectors
 * belong to the tests and outlive the list.
 */
#include <ui_common/string_items_list.h>

#include <gui_runtime/loader_tracer.h>
#include <product/common/settings_catalogue.h>
#include <tgbgui/node_value.h>

#include "list_fixture.h"
#include "root_fixture.h"
#include "support/test_services.h"

#include <pal/test_hooks.h>
#include <quindle/test_hooks.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using product::ui::CUvoStringItemsList;
using Strings = CUvoStringItemsList::Strings;

class StringItemsListTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    plugin::InstallLoaderTracer(&tracer_);
    // Row sizes come from the runtime's type-size function, as in the plug-in.
    product::ui::test::UseRuntimeTypeSizes();
    ASSERT_NE(g_QlTypeSizeFunction, nullptr);
  }
  void TearDown() override {
    // The size function and the tracer are global, so both are taken back here; the tracer is a
    // member of this fixture and must not stay installed after it is gone.
    g_QlTypeSizeFunction = nullptr;
    plugin::InstallLoaderTracer(nullptr);
    SettingsCatalogueFixture::TearDown();
  }

  static void Fill(Strings& strings, const std::vector<std::u16string>& texts) {
    strings.Clear();
    for (const std::u16string& text : texts) strings.Add()->assign(text.c_str(), text.size());
  }
  // The value refers to the vector and does not copy it. That is how OnGetValue can write into the
  // test's vector, and why the vector must outlive the value.
  static cNodeValue RefTo(Strings& strings) {
    cNodeValue value;
    value.SetDataRef({&strings, CUvoStringItemsList::kStringVectorType, 0});
    return value;
  }
  static std::vector<std::u16string> Texts(const CUvoStringItemsList& list) {
    std::vector<std::u16string> texts;
    for (const cEnabledStrItem& row : list.GetRows()) texts.push_back(row.Text.ToStdString());
    return texts;
  }
  static std::vector<std::u16string> Texts(const Strings& strings) {
    std::vector<std::u16string> texts;
    for (const auto& text : strings) texts.emplace_back(text.c_str(), text.size());
    return texts;
  }

  uvo::test::CapturingTracer tracer_;
};

TEST_F(StringItemsListTest, OnlyStringVectorsBind) {
  struct Case {
    tDWORD type;
    bool accepted;
    const char* failure;
  };
  const Case cases[] = {
      {0x38, false, "product::ui::CUvoStringItemsList::OnSetType unsupported type = 38"},
      {0x1F00, false, "product::ui::CUvoStringItemsList::OnSetType unsupported type = 1f00"},
      {0x40, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    tracer_.Clear();
    CUvoStringItemsList list;
    EXPECT_EQ(list.OnSetType(c.type), c.accepted);
    std::vector<std::string> failures;
    for (const auto& line : tracer_.Lines()) {
      // Only lines of level 500 are compared, so other trace output does not disturb the test.
      if (line.level == 500) failures.push_back(line.text);
    }
    EXPECT_EQ(failures, c.failure != nullptr ? std::vector<std::string>{c.failure} : std::vector<std::string>{});
    if (c.accepted) {
      // The list reports the type of its own rows, not the type of the string vector it was given.
      EXPECT_EQ(list.GetDataType(), 0x300u);
    }
  }
}

TEST_F(StringItemsListTest, SecondValueRebuildsTheRowsOverTheSameHandle) {
  Strings first;
  Strings second;
  {
    CUvoStringItemsList list;
    ASSERT_TRUE(list.OnSetType(CUvoStringItemsList::kStringVectorType));
    cNodeValue other(7u);
    // A number is not a reference to a vector: it is refused and nothing gets bound.
    EXPECT_FALSE(list.OnSetValue(other));
    EXPECT_EQ(list.Binding().vector, nullptr);

    Fill(first, {u"a", u"b"});
    cNodeValue value = RefTo(first);
    ASSERT_TRUE(list.OnSetValue(value));
    const cVectorHnd bound = list.Binding();
    // The handle leads to the list's own rows, not to the caller's strings.
    EXPECT_EQ(static_cast<void*>(bound.vector), static_cast<void*>(&list.GetRows()));
    EXPECT_EQ(bound.typeId, 0x300u);
    EXPECT_NE(bound.elementSize, 0u);
    EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"a", u"b"}));

    Fill(second, {u"x"});
    value = RefTo(second);
    ASSERT_TRUE(list.OnSetValue(value));
    EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"x"}));
    // Whoever holds the handle from the first value can go on using it, because the rows are
    // replaced inside the same vector.
    EXPECT_EQ(list.Binding().vector, bound.vector);
    // Two values were accepted; the refused number did not count.
    EXPECT_EQ(list.ChangeCounter(), 2u);
    for (const cEnabledStrItem& row : list.GetRows()) EXPECT_EQ(row.Enabled, 1u);
  }
  first.Clear();
  second.Clear();
}

TEST_F(StringItemsListTest, EveryRowTextComesBackInOrder) {
  Strings strings;
  {
    CUvoStringItemsList list;
    ASSERT_TRUE(list.OnSetType(CUvoStringItemsList::kStringVectorType));
    Fill(strings, {u"one", u"two", u"three"});
    cNodeValue value = RefTo(strings);
    ASSERT_TRUE(list.OnSetValue(value));
    // Disabling a row does not drop its text from the save: "two" comes back beside the edited
    // "3".
    list.GetRows()[1].Enabled = 0;
    list.GetRows()[2].Text = u"3";
    ASSERT_TRUE(list.OnGetValue(value));
    EXPECT_EQ(Texts(strings), (std::vector<std::u16string>{u"one", u"two", u"3"}));

    list.GetRows().Clear();
    ASSERT_TRUE(list.OnGetValue(value));
    EXPECT_TRUE(strings.IsEmpty());
    // Saving an empty list also gives back the vector's memory, not just its elements.
    EXPECT_EQ(strings.Capacity(), 0u);

    cNodeValue other(u"text");
    EXPECT_FALSE(list.OnGetValue(other));
  }
  strings.Clear();
}

// Every heap call that a rebuild of the rows makes fails in turn: the value is refused and the list
// keeps its rows until one goes through whole.
TEST_F(StringItemsListTest, RowsThatFindNoRoomRefuseTheValue) {
  Strings first;
  Strings second;
  {
    CUvoStringItemsList list;
    ASSERT_TRUE(list.OnSetType(CUvoStringItemsList::kStringVectorType));
    Fill(first, {u"old"});
    cNodeValue value = RefTo(first);
    ASSERT_TRUE(list.OnSetValue(value));
    // The first text needs a heap block of its own, which adds one more call that can fail during
    // the rebuild.
    const std::vector<std::u16string> texts{u"a text longer than a string's inline room", u"two", u"three"};
    Fill(second, texts);
    value = RefTo(second);
    bool taken = false;
    tDWORD failing = 1;
    // Fails the first heap call, then the second and so on. Once the number is higher than the
    // count of calls a rebuild makes, the value is taken; 32 only keeps the loop from running on.
    for (; failing <= 32 && !taken; ++failing) {
      SCOPED_TRACE(failing);
      QuindleTestHooks()->FailHeapCall(failing);
      taken = list.OnSetValue(value);
      // Switched off before the checks, so that they are not hit by the failure.
      QuindleTestHooks()->FailHeapCall(0);
      if (!taken) {
        EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"old"}));
        EXPECT_EQ(list.ChangeCounter(), 1u);
      }
    }
    // The counter goes up once more after the successful try. Success at the first try would leave
    // it at 2, so anything above 2 means that at least one failure was refused.
    EXPECT_GT(failing, 2u) << "the first heap call did not refuse the value";
    ASSERT_TRUE(taken);
    EXPECT_EQ(Texts(list), texts);
  }
  first.Clear();
  second.Clear();
}

// A row that cannot be copied back fails the save: the field keeps what it held, the rows stay.
TEST_F(StringItemsListTest, RowsThatCannotBeCopiedFailTheSave) {
  const std::vector<std::u16string> rows{u"a text longer than a string's inline room", u"two", u"three"};
  struct Case {
    const char* name;
    tDWORD rootHeapCall;    // the root heap call that fails (the vector's block), or 0
    bool textCopyFails;     // the first row's text finds no memory
  };
  // Three rows make the vector grow after its first block, which gives the last row a second heap
  // call to fail.
  const Case cases[] = {
      {"a row's text", 0, true},
      {"the vector's first block", 1, false},
      {"the vector's growth", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strings strings;
    {
      CUvoStringItemsList list;
      ASSERT_TRUE(list.OnSetType(CUvoStringItemsList::kStringVectorType));
      Fill(strings, rows);
      cNodeValue value = RefTo(strings);
      ASSERT_TRUE(list.OnSetValue(value));
      // The vector no longer matches the rows, so a partly written save would show.
      Fill(strings, {u"kept"});
      bool saved = false;
      if (c.textCopyFails) {
        pal::test::ScopedFailure noMemory("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY);
        saved = list.OnGetValue(value);
      } else {
        QuindleTestHooks()->FailHeapCall(c.rootHeapCall);
        saved = list.OnGetValue(value);
        QuindleTestHooks()->FailHeapCall(0);
      }
      EXPECT_FALSE(saved);
      EXPECT_EQ(Texts(strings), (std::vector<std::u16string>{u"kept"}));
      EXPECT_EQ(Texts(list), rows);
      // The same save succeeds once memory is available again, so the failed try has left the list
      // usable.
      ASSERT_TRUE(list.OnGetValue(value));
      EXPECT_EQ(Texts(strings), rows);
    }
    strings.Clear();
  }
}

}  // namespace

#include <ui_common/string_items_list.h>

#include <gui_runtime/loader_tracer.h>
#include <product/common/settings_catalogue.h>
#include <tgbgui/node_value.h>

#include "list_fixture.h"
#include "root_fixture.h"
#include "support/test_services.h"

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
    g_QlTypeSizeFunction = nullptr;
    plugin::InstallLoaderTracer(nullptr);
    SettingsCatalogueFixture::TearDown();
  }

  static void Fill(Strings& strings, const std::vector<std::u16string>& texts) {
    strings.Clear();
    for (const std::u16string& text : texts) strings.Add()->assign(text.c_str(), text.size());
  }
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
      if (line.level == 500) failures.push_back(line.text);
    }
    EXPECT_EQ(failures, c.failure != nullptr ? std::vector<std::string>{c.failure} : std::vector<std::string>{});
    if (c.accepted) {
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
    EXPECT_FALSE(list.OnSetValue(other));
    EXPECT_EQ(list.Binding().vector, nullptr);

    Fill(first, {u"a", u"b"});
    cNodeValue value = RefTo(first);
    ASSERT_TRUE(list.OnSetValue(value));
    const cVectorHnd bound = list.Binding();
    EXPECT_EQ(static_cast<void*>(bound.vector), static_cast<void*>(&list.GetRows()));
    EXPECT_EQ(bound.typeId, 0x300u);
    EXPECT_NE(bound.elementSize, 0u);
    EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"a", u"b"}));

    Fill(second, {u"x"});
    value = RefTo(second);
    ASSERT_TRUE(list.OnSetValue(value));
    EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"x"}));
    EXPECT_EQ(list.Binding().vector, bound.vector);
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
    list.GetRows()[1].Enabled = 0;
    list.GetRows()[2].Text = u"3";
    ASSERT_TRUE(list.OnGetValue(value));
    EXPECT_EQ(Texts(strings), (std::vector<std::u16string>{u"one", u"two", u"3"}));

    list.GetRows().Clear();
    ASSERT_TRUE(list.OnGetValue(value));
    EXPECT_TRUE(strings.IsEmpty());
    EXPECT_EQ(strings.Capacity(), 0u);

    cNodeValue other(u"text");
    EXPECT_FALSE(list.OnGetValue(other));
  }
  strings.Clear();
}

}  // namespace

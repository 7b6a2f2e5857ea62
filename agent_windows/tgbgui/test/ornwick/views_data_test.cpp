// What the views of a managed agent need of the base GUI in a host without a screen: items that
// show a sink's variables (var(NAME)), the record a dialog's description binds for the views in it
// (record(...)), and the lists of a shown item asking their sinks for their rows.
#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <quindle/test_hooks.h>

#include <tgbgui/list_item_sink.h>

#include <product/common/alert_records.h>
#include <product/common/wstring.h>
#include <quindle/type_ids.h>

#include "gui_root_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ornwick::test::AddSection;
using ornwick::test::FindItem;

// A view's variables, as a sink publishes them to its dialog's script.
class ViewSink final : public CItemSink {
 public:
  void* GetBinding(const char* name, tDWORD, tDWORD) override {
    CRootItem* const root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
    if (root == nullptr) return nullptr;
    const std::string wanted(name);
    if (wanted == "Connected") return root->CreateBinding(&connected, quindle::kTypeBool32, 0);
    if (wanted == "Pid") return root->CreateBinding(&pid, quindle::kTypeUInt32, 0);
    if (wanted == "Name") return root->CreateBinding(&processName, quindle::kTypeWString, 0);
    if (wanted == "Created") return root->CreateBinding(&created, quindle::kTypeDateTime, 0);
    if (wanted == "Reason") return root->CreateBinding(&reason, quindle::kTypeWideString, 0);
    if (wanted == "Ancestors") return root->CreateBinding(&pid, cProgramEntry::kSerId, 0x20);
    if (wanted == "Foreign") return &pid;
    return nullptr;
  }

  std::int32_t connected = 5;
  tDWORD pid = 3876;
  cWString processName{u"C:\\Windows\\explorer.exe"};
  std::uint64_t created = 63907995540000000ull;
  uvo::types::u16string_t reason{u"Wartung f\u00fcr \u00c4rzte"};
};

class OrnwickViewsDataTest : public tgbgui::test::CatalogueGuiRootFixture {};

// Each item reads the variable its description names from the nearest sink that publishes it,
// afresh at each ask; a name no sink binds, a handle the root did not make and a vector of records
// leave the item's own answers.
TEST_F(OrnwickViewsDataTest, ItemsShowTheVariablesOfTheNearestSink) {
  ASSERT_TRUE(AddSection(gui_, "View",
                         "dialog view\n"
                         "  group inner\n"
                         "    check connected - | var(Connected)\n"
                         "    edit pid - | var(Pid)\n"
                         "    edit name - | var(Name)\n"
                         "    edit created - | var(Created)\n"
                         "    edit reason - | var(Reason)\n"
                         "    edit ancestors - | var(Ancestors)\n"
                         "    edit foreign - | var(Foreign)\n"
                         "    edit unknown - | var(Unknown)\n"
                         "    edit plain\n"));
  ViewSink sink;
  CItemBase* view = nullptr;
  ASSERT_TRUE(gui_->LoadItem(&sink, &view, "View", nullptr, 0, 0, 0, 0));

  struct Case {
    const char* item;
    const char* text;   // what the item's text, value (as text) and check state answer
    tDWORD check;
  };
  const Case cases[] = {
      {"connected", "1", 1},
      {"pid", "3876", 1},
      // A text has no check state: the item's own stands.
      {"name", "C:\\Windows\\explorer.exe", 7},
      {"created", "63907995540000000", 1},
      {"reason", "Wartung f\u00fcr \u00c4rzte", 7},
      {"ancestors", "own", 7},
      {"foreign", "own", 7},
      {"unknown", "own", 7},
      {"plain", "own", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    CItemBase* const item = FindItem(view, c.item);
    ASSERT_NE(item, nullptr);
    ornwick::test::ItemData& own = ornwick::test::DataOf(item);
    own.text = "own";
    own.check = 7;
    own.readValue = [](cNodeValue& value) { value.SetString("own"); };
    std::string text;
    item->GetText(text);
    EXPECT_EQ(text, c.text);
    cNodeValue value;
    item->GetValue(value);
    std::string read;
    EXPECT_EQ(value.ToString(read), c.text);
    EXPECT_EQ(item->GetCheck(), c.check);
  }

  // Read afresh: the sink's change shows at once.
  sink.connected = 0;
  sink.processName = cWString(u"C:\\Windows\\System32\\userinit.exe");
  EXPECT_EQ(FindItem(view, "connected")->GetCheck(), 0u);
  std::string name;
  FindItem(view, "name")->GetText(name);
  EXPECT_EQ(name, "C:\\Windows\\System32\\userinit.exe");
  view->Destroy();
}

// The record is bound before the views' sinks are made, so that they find it when they start; it
// goes with the item. A record the runtime cannot make, or whose field does not take the value,
// binds nothing and says why.
TEST_F(OrnwickViewsDataTest, ADialogBindsTheRecordItsDescriptionNames) {
  struct Case {
    const char* record;
    bool bound;
    const char* why;
  };
  const Case cases[] = {
      {"0xF0800,ProcessId=4120,ProcessName=C:\\Users\\Public\\invoice.exe", true, nullptr},
      {"0xF0800", true, nullptr},
      {"0x7777777,ProcessId=1", false, "the runtime makes no object of serialization id \"0x7777777\""},
      {"F0800", false, "the runtime makes no object of serialization id \"F0800\""},
      {"0xF0800,Pid=1", false, "no field \"Pid\""},
      {"0xF0800,ProcessId", false, "no field \"ProcessId\""},
      {"0xF0800,ProcessId=many", false, "\"many\" does not fit the field \"ProcessId\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const std::string section = std::string("dialog alert - | record(") + c.record + ")\n  group view\n";
    ASSERT_TRUE(AddSection(gui_, "Alert", section.c_str()));
    ornwick::test::ClearItemCalls();
    const std::size_t traces = QuindleTestHooks()->TraceCount();
    CItemBase* alert = nullptr;
    ASSERT_TRUE(gui_->LoadItem(nullptr, &alert, "Alert", nullptr, 0, 0, 0, 0));
    CFieldsBinder* const binder = FindItem(alert, "view")->GetFieldsBinder();
    auto* const process = binder != nullptr ? static_cast<cAlertProcessInfo*>(binder->GetBoundObject(0xF0800)) : nullptr;
    ASSERT_EQ(process != nullptr, c.bound);
    if (process != nullptr && std::string(c.record).find("ProcessId") != std::string::npos) {
      EXPECT_EQ(process->ProcessId, 4120u);
      EXPECT_TRUE(process->ProcessName == u"C:\\Users\\Public\\invoice.exe");
    }
    if (c.why != nullptr) {
      const auto calls = ornwick::test::ItemCalls();
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front().op, "RecordRefused");
      ASSERT_EQ(QuindleTestHooks()->TraceCount(), traces + 1);
      EXPECT_EQ(std::string(QuindleTestHooks()->TraceLine(traces, nullptr, nullptr)),
                std::string("ornwick: record(") + c.record + ") of \"alert\" refused: " + c.why);
    }
    alert->Destroy();
  }
}

// A list sink that keeps rows of its own and waits to be asked for them.
class RowsSink final : public CListItemSink {
 public:
  bool GetInfo(tWord record) override {
    ++asked;
    reinterpret_cast<CVectorViewInfo*>(record)->count = static_cast<tDWORD>(rows.size());
    return true;
  }
  void* GetItem(tDWORD index) override { return index < rows.size() ? &rows[index] : nullptr; }

  std::vector<cProgramEntry> rows = std::vector<cProgramEntry>(3);
  int asked = 0;
};

// Shown, a dialog's lists in view ask their sinks for their rows; a list under a hidden item
// waits, and a list whose sink is no list sink has none.
TEST_F(OrnwickViewsDataTest, TheListsOfAShownItemAskTheirSinksForRows) {
  ASSERT_TRUE(AddSection(gui_, "Lists",
                         "dialog page\n"
                         "  list shown\n"
                         "  group hidden\n"
                         "    list later\n"
                         "  list foreign\n"));
  CItemBase* page = nullptr;
  ASSERT_TRUE(gui_->LoadItem(nullptr, &page, "Lists", nullptr, 0, 0, 0, 0));
  RowsSink shown;
  RowsSink later;
  ViewSink foreign;
  FindItem(page, "shown")->SetSink(&shown, false);
  FindItem(page, "later")->SetSink(&later, false);
  FindItem(page, "foreign")->SetSink(&foreign, false);
  FindItem(page, "hidden")->HideItem();
  EXPECT_EQ(shown.asked, 0);

  page->ShowItem();
  EXPECT_EQ(shown.asked, 1);
  EXPECT_EQ(ornwick::test::ListRowData(static_cast<CListItem*>(FindItem(page, "shown"))).size(), 3u);
  EXPECT_EQ(later.asked, 0);
  EXPECT_TRUE(ornwick::test::ListRowData(static_cast<CListItem*>(FindItem(page, "foreign"))).empty());

  FindItem(page, "hidden")->ShowItem();
  EXPECT_EQ(later.asked, 1);
  page->Destroy();
}

// Another view of the same field may replace or grow the elements a list's rows were filled from: a
// row gives the sink's element as it is now, and none while the sink holds another count of rows.
TEST_F(OrnwickViewsDataTest, AListRowGivesTheSinksElementAsItIsNow) {
  ASSERT_TRUE(AddSection(gui_, "Rows", "dialog page\n  list rows\n"));
  CItemBase* page = nullptr;
  ASSERT_TRUE(gui_->LoadItem(nullptr, &page, "Rows", nullptr, 0, 0, 0, 0));
  RowsSink sink;
  auto* const list = static_cast<CListItem*>(FindItem(page, "rows"));
  list->SetSink(&sink, false);
  page->ShowItem();
  ASSERT_EQ(ornwick::test::ListRowData(list).size(), 3u);
  const CListRow second{list->GetRootRowNode(), 2};
  EXPECT_EQ(list->GetRowData(&second), &sink.rows[1]);

  sink.rows = std::vector<cProgramEntry>(3);
  EXPECT_EQ(list->GetRowData(&second), &sink.rows[1]);
  sink.rows.emplace_back();
  EXPECT_EQ(list->GetRowData(&second), nullptr);
  list->ReloadRows();
  EXPECT_EQ(list->GetRowData(&second), &sink.rows[1]);
  page->Destroy();
}

}  // namespace

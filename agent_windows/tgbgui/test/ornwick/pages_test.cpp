// What the console's pages ask of items and of the root: loading an item of a section by name,
// under the root or under an item, show, hide and the window, properties and texts, localized
// strings, script texts against a record (the root's expressions, the text tables of script
// calls), the root's trace, the scripts' boolean variables, and removal that goes on past a sink's
// exception.
#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <ornwick/window_messages.h>

#include <product/common/notification_settings.h>
#include <quindle/test_hooks.h>
#include <tgbgui/item_sink.h>

#include <pal/windows.h>

#include "gui_root_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ornwick::test::AddSection;

constexpr char kPageSection[] =
    "dialog Page | text(Title)\n"
    "  group Inner | v(Value) text(Raw)\n"
    "  button Plain\n";

// A sink that binds one boolean and one other variable, and hears changes.
class VariablesSink final : public CItemSink {
 public:
  void* GetBinding(const char* name, tDWORD, tDWORD) override {
    CRootItem* const root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
    if (root == nullptr) return nullptr;
    if (std::string(name) == "Flag") return root->CreateBinding(&flag, 6, 0);
    if (std::string(name) == "Number") return root->CreateBinding(&number, 4, 0);
    if (std::string(name) == "Foreign") return &number;
    return nullptr;
  }
  void OnItemChanged(CItemBase* item) override { changed.push_back(item); }
  void OnDestroy() override {
    if (throws) throw std::runtime_error("refused");
  }

  std::int32_t flag = 1;
  std::int32_t number = 7;
  bool throws = false;
  std::vector<CItemBase*> changed;
};

class OrnwickPagesTest : public tgbgui::test::GuiRootFixture {
 protected:
  void SetUp() override {
    GuiRootFixture::SetUp();
    ASSERT_TRUE(AddSection(gui_, "Pages", kPageSection));
  }
};

TEST_F(OrnwickPagesTest, LoadsTheNamedElementOrTheWholeSection) {
  const struct {
    const char* name;
    bool found;
    const char* id;
    tDWORD children;
  } cases[] = {
      {nullptr, true, "Page", 2}, {"", true, "Page", 2}, {"Inner", true, "Inner", 0}, {"Missing", false, "", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(none)");
    ornwick::test::ClearItemCalls();
    CItemBase* item = reinterpret_cast<CItemBase*>(1);
    EXPECT_EQ(gui_->LoadItem(nullptr, &item, "Pages", c.name, 0x40, 0, 0, 0), c.found);
    const auto calls = ornwick::test::ItemCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "LoadItem");
    EXPECT_EQ(calls[0].first, 0x40u);
    EXPECT_EQ(calls[0].text, std::string("Pages/") + (c.name != nullptr ? c.name : ""));
    if (!c.found) {
      EXPECT_EQ(item, nullptr);
      continue;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_strItemId, c.id);
    EXPECT_EQ(item->GetChildCount(), c.children);
    EXPECT_EQ(item->GetParent(), gui_->m_pTopItem);
    item->Destroy();
  }
  CItemBase* item = nullptr;
  EXPECT_FALSE(gui_->LoadItem(nullptr, &item, "Unknown", nullptr, 0, 0, 0, 0));
}

TEST_F(OrnwickPagesTest, ASinkGivenToTheLoadIsTheItemsWithoutBeingOwned) {
  VariablesSink sink;
  CItemBase* page = nullptr;
  ASSERT_TRUE(gui_->LoadItem(&sink, &page, "Pages", nullptr, 0, 0, 0, 0));
  EXPECT_EQ(page->m_pSink, &sink);
  EXPECT_EQ(sink.Item(), page);
  CItemBase* const child = page->LoadChildItem("Pages", "Plain", 0);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetParent(), page);
  EXPECT_EQ(page->LoadChildItem("Unknown", nullptr, 0), nullptr);
  page->Destroy();
  EXPECT_EQ(sink.Item(), nullptr);
}

TEST_F(OrnwickPagesTest, ShowHideAndTheWindowOfAnItem) {
  CItemBase* page = nullptr;
  ASSERT_TRUE(gui_->LoadItem(nullptr, &page, "Pages", nullptr, 0, 0, 0, 0));
  // A loaded page has a window of its own; its children have none.
  const auto handle = static_cast<HWND>(page->GetItemWindowHandle());
  EXPECT_TRUE(IsWindow(handle));
  EXPECT_EQ(ornwick::test::FindItem(page, "Inner")->GetItemWindowHandle(), nullptr);
  CItemWindow window{reinterpret_cast<void*>(0x77)};
  ornwick::test::DataOf(page).window = &window;
  EXPECT_EQ(page->GetItemWindowHandle(), reinterpret_cast<void*>(0x77));
  page->HideItem();
  EXPECT_EQ(page->m_nState & 0x8u, 0x8u);
  page->ShowItem();
  EXPECT_EQ(page->m_nState & 0x8u, 0u);
  page->Destroy();
  EXPECT_FALSE(IsWindow(handle));
}

// A sink that hears the window-message events.
class MessageSink final : public CItemSink {
 public:
  void OnEvent(tDWORD eventId, void* data) override {
    if (eventId == kWindowMessageEvent) heard.push_back(*static_cast<const WindowMessageEventData*>(data));
  }
  std::vector<WindowMessageEventData> heard;
};

// What the console sends a loaded page's window (its read-only message) reaches the page's sink.
TEST_F(OrnwickPagesTest, RegisteredMessagesToAnItemsWindowReachItsSink) {
  MessageSink sink;
  CItemBase* page = nullptr;
  ASSERT_TRUE(gui_->LoadItem(&sink, &page, "Pages", nullptr, 0, 0, 0, 0));
  const auto handle = static_cast<HWND>(page->GetItemWindowHandle());
  ASSERT_NE(handle, nullptr);
  CItemWindow* const window = ornwick::test::OpenItemWindow(page);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->m_hWnd, handle);
  const UINT registered = RegisterWindowMessageA("RWM_QNQWCON_PPN_SET_READONLY");
  EXPECT_EQ(SendMessageW(handle, registered, 5, 0), 0);
  EXPECT_EQ(SendMessageW(handle, 0x400, 6, 0), 0);  // an application message is no event
  ASSERT_EQ(sink.heard.size(), 1u);
  EXPECT_EQ(sink.heard[0].message, registered);
  EXPECT_EQ(sink.heard[0].wParam, 5u);
  page->Destroy();
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(OrnwickPagesTest, PropertiesTextsAndLocalizedStrings) {
  ornwick::test::SetSectionText(gui_, "Pages", "Raw", "Expanded");
  ornwick::test::SetSectionText(gui_, "Pages", "@", "h(12)");
  CItemBase* page = nullptr;
  ASSERT_TRUE(gui_->LoadItem(nullptr, &page, "Pages", nullptr, 0, 0, 0, 0));
  CItemBase* const inner = ornwick::test::FindItem(page, "Inner");
  CItemBase* const plain = ornwick::test::FindItem(page, "Plain");
  std::string text;
  EXPECT_TRUE(inner->GetItemProperty("v", text));
  EXPECT_EQ(text, "Value");
  EXPECT_FALSE(plain->GetItemProperty("v", text));
  inner->GetItemText(text);
  EXPECT_EQ(text, "Expanded");  // a child takes its section's table
  page->GetItemText(text);
  EXPECT_EQ(text, "Title");  // a raw text the table lacks stands for itself
  plain->GetItemText(text);
  EXPECT_EQ(text, "");

  gui_->GetLocString(text, kItemTableScopeDescription, "Pages", "@", "dflt", 0, 0, 0);
  EXPECT_EQ(text, "h(12)");
  gui_->GetLocString(text, kItemTableScopeDescription, "Pages", "missing", "dflt", 0, 0, 0);
  EXPECT_EQ(text, "dflt");
  gui_->GetLocString(text, kItemTableScopeDescription, "Other", "@", nullptr, 0, 0, 0);
  EXPECT_EQ(text, "");
  page->Destroy();
}

TEST_F(OrnwickPagesTest, ScriptTextsExpandThroughTheRootsExpressions) {
  ornwick::test::SetExpression(gui_, "$(name)", [](cSerializable*, std::string& text) {
    text = "Firewall";
    return true;
  });
  ornwick::test::SetExpression(gui_, "$(bad)", [](cSerializable*, std::string&) { return false; });
  std::string text;
  gui_->FormatText(text, "$(name)", nullptr, 0);
  EXPECT_EQ(text, "Firewall");
  gui_->FormatText(text, "$(bad)", nullptr, 0);
  EXPECT_EQ(text, "$(bad)");
  gui_->FormatText(text, "Plain", nullptr, 0);
  EXPECT_EQ(text, "Plain");
}

class OrnwickScriptCallsTest : public tgbgui::test::CatalogueGuiRootFixture {};

// A script call without an expression of its own is answered by the text table of its name, keyed
// by its arguments: numbers as written, the record's fields by name in any case.
TEST_F(OrnwickScriptCallsTest, ScriptCallsAnswerFromTheTextTableOfTheirName) {
  ornwick::test::SetSectionText(gui_, "f_Name", "302, 0", "Virus found");
  ornwick::test::SetSectionText(gui_, "f_Name", "302, 1", "Virus found by GWO");
  ornwick::test::SetSectionText(gui_, "f_Name", "4, 5", "Numbers");
  ornwick::test::SetExpression(gui_, "f_Name(EventId, 9)", [](cSerializable*, std::string& text) {
    text = "From the expression";
    return true;
  });
  cBLNotifySettingsPerId_NDP record;
  record.EventId = 302;
  struct Case {
    const char* text;
    cSerializable* record;
    const char* expected;
  };
  const Case cases[] = {
      {"f_Name(EventID, 0)", &record, "Virus found"},
      {"f_Name(eventid,1)", &record, "Virus found by GWO"},
      {"f_Name( 4 ,5 )", nullptr, "Numbers"},
      {"f_Name(EventId, 9)", &record, "From the expression"},
      {"f_Name(EventID, 2)", &record, "f_Name(EventID, 2)"},    // no text for the key
      {"f_Name(EventID, 0)", nullptr, "f_Name(EventID, 0)"},    // no record
      {"f_Name(Missing, 0)", &record, "f_Name(Missing, 0)"},    // no such field
      {"f_Other(EventID, 0)", &record, "f_Other(EventID, 0)"},  // no such table
      {"f_Name(EventID, 0) ", &record, "f_Name(EventID, 0) "},  // no call
      {"f_Name(EventID, -1)", &record, "f_Name(EventID, -1)"},
      {"f_Name(EventID,, 0)", &record, "f_Name(EventID,, 0)"},
      {"(302, 0)", &record, "(302, 0)"},
  };
  for (const Case& c : cases) {
    std::string text = "old";
    gui_->FormatText(text, c.text, c.record, 0);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST_F(OrnwickPagesTest, TheRootTracesThroughTheRuntimeOnItsOwnBehalf) {
  const std::size_t before = QuindleTestHooks()->TraceCount();
  gui_->Trace(300, "ADM\t%s %d %ws", "page", 5, u"w\u00e9");
  ASSERT_EQ(QuindleTestHooks()->TraceCount(), before + 1);
  hOBJECT by = nullptr;
  tDWORD level = 0;
  EXPECT_STREQ(QuindleTestHooks()->TraceLine(before, &by, &level), "ADM\tpage 5 w\u00e9");
  EXPECT_EQ(by, static_cast<hOBJECT>(static_cast<void*>(gui_)));
  EXPECT_EQ(level, 300u);
}

TEST_F(OrnwickPagesTest, ScriptsSetOnlyBooleansTheRootBound) {
  VariablesSink sink;
  CItemBase* page = nullptr;
  ASSERT_TRUE(gui_->LoadItem(&sink, &page, "Pages", nullptr, 0, 0, 0, 0));
  CItemBase* const inner = ornwick::test::FindItem(page, "Inner");
  EXPECT_TRUE(ornwick::test::SetScriptVariable(inner, "Flag", false));
  EXPECT_EQ(sink.flag, 0);
  EXPECT_TRUE(ornwick::test::SetScriptVariable(inner, "Flag", true));
  EXPECT_EQ(sink.flag, 1);
  for (const char* name : {"Number", "Foreign", "Unknown"}) {
    EXPECT_FALSE(ornwick::test::SetScriptVariable(inner, name, false)) << name;
  }
  EXPECT_EQ(sink.number, 7);
  ornwick::test::NotifyItemChanged(inner);
  EXPECT_EQ(sink.changed, std::vector<CItemBase*>{inner});
  page->Destroy();
}

// A sink that notes the changes it hears in a log shared with others, and may act on them.
class ChangeSink final : public CItemSink {
 public:
  ChangeSink(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void OnItemChanged(CItemBase* item) override {
    log_->push_back(name_ + " " + item->m_strItemId);
    if (onChange) onChange();
  }
  std::function<void()> onChange;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

TEST_F(OrnwickPagesTest, AChangeReachesEverySinkFromTheItemUpNearestFirst) {
  ASSERT_TRUE(AddSection(gui_, "Nested", "dialog Outer\n  group Middle\n    group Inner\n      edit Leaf\n"));
  std::vector<std::string> log;
  ChangeSink outer("outer", &log);
  ChangeSink middle("middle", &log);
  ChangeSink leaf("leaf", &log);
  CItemBase* page = nullptr;
  ASSERT_TRUE(gui_->LoadItem(&outer, &page, "Nested", nullptr, 0, 0, 0, 0));
  CItemBase* const inner = ornwick::test::FindItem(page, "Inner");
  CItemBase* const item = ornwick::test::FindItem(page, "Leaf");
  ornwick::test::FindItem(page, "Middle")->SetSink(&middle, false);
  item->SetSink(&leaf, false);

  // Every sink hears of the item itself, an item without a sink is passed by.
  ornwick::test::NotifyItemChanged(item);
  EXPECT_EQ(log, (std::vector<std::string>{"leaf Leaf", "middle Leaf", "outer Leaf"}));
  log.clear();
  ornwick::test::NotifyItemChanged(inner);
  EXPECT_EQ(log, (std::vector<std::string>{"middle Inner", "outer Inner"}));

  // A sink that removes the page meanwhile: the sinks of the items removed hear nothing more.
  log.clear();
  leaf.onChange = [&] { page->Destroy(); };
  ornwick::test::NotifyItemChanged(item);
  EXPECT_EQ(log, (std::vector<std::string>{"leaf Leaf"}));
  EXPECT_EQ(outer.Item(), nullptr);
}

TEST_F(OrnwickPagesTest, RemovalGoesOnPastASinksExceptionAndPassesItOn) {
  VariablesSink sink;
  sink.throws = true;
  CItemBase* page = nullptr;
  ASSERT_TRUE(gui_->LoadItem(nullptr, &page, "Pages", nullptr, 0, 0, 0, 0));
  CItemBase* const inner = ornwick::test::FindItem(page, "Inner");
  inner->SetSink(&sink, false);
  EXPECT_THROW(page->Destroy(), std::runtime_error);
  EXPECT_EQ(sink.Item(), nullptr);
  EXPECT_EQ(gui_->m_pTopItem->GetChildCount(), 0u);
}

}  // namespace

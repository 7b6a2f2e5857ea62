// The application browse over the calling thread's GUI root: the application menu at the item's
// dialog, the installed-software dialog behind its entries, the file browse behind "Browse", and
// the hand-over of the choice through the root's text output.
#include <tgbgui/browse_records.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <product/common/trusted_apps.h>
#include <quindle/plugin.h>

#include "gui_stub_double.h"
#include "root_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ornwick::test::ItemCall;

constexpr const char* kMenu = "BrowseForAppMenu";

class BrowseApplicationTest : public product::test::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    ASSERT_EQ(root_->LoadPlugin(&module_, "ornwick.qlm", 11, quindle::kCodePageNarrow), quindle::kOk);
    ornwick::test::ClearItemCalls();
    gui_ = ornwick::test::CreateRoot(nullptr);
    ASSERT_NE(gui_, nullptr);
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "Page", "dialog page\n  button pick\n"));
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "BrowseInstalledSoftwareDialog", "dialog software\n  button ok\n"));
    page_ = ornwick::test::Build(gui_, "Page");
    ASSERT_NE(page_, nullptr);
    pick_ = ornwick::test::FindItem(page_, "pick");
    ASSERT_NE(pick_, nullptr);
    stub_.root = gui_;
    ASSERT_EQ(output_.Assign(u"previous", quindle::kCodePageUtf16), quindle::kOk);
  }
  void AddMenu() { ASSERT_TRUE(ornwick::test::AddSection(gui_, kMenu, "menu appmenu\n  item Browse\n  item app1\n")); }
  void TearDown() override {
    cWString().Swap(output_);  // its buffer goes back while the root lives
    if (gui_ != nullptr) gui_->Destroy();
    ornwick::test::ClearItemCalls();
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    RootFixture::TearDown();
  }

  // The operations in the order they were asked for, each with the item it was asked of.
  static std::vector<std::string> Ops() {
    std::vector<std::string> ops;
    for (const ItemCall& call : ornwick::test::ItemCalls()) ops.push_back(call.op + " " + call.itemId);
    return ops;
  }
  static std::optional<ItemCall> Find(const std::string& op) {
    for (const ItemCall& call : ornwick::test::ItemCalls()) {
      if (call.op == op) return call;
    }
    return std::nullopt;
  }
  // The installed-software dialog: the user picks an application of that path and closes with
  // the result.
  static void PushSoftwareChoice(tDWORD result, const char16_t* path) {
    ornwick::test::PushModalAction([result, path](CDialogItem* dialog) {
      const std::optional<ItemCall> bound = Find("BindData");
      ASSERT_TRUE(bound.has_value());
      ASSERT_EQ(bound->item, dialog);
      auto* const application = static_cast<cBLTrustedApp*>(bound->pointer);
      EXPECT_EQ(application->GetSerId(), 0x8000u);
      EXPECT_EQ(application->Trusted3.Assign(path, quindle::kCodePageUtf16), quindle::kOk);
      EXPECT_TRUE(dialog->EndDialog(result));
    });
  }

  hOBJECT module_ = nullptr;
  CRootItem* gui_ = nullptr;
  CItemBase* page_ = nullptr;
  CItemBase* pick_ = nullptr;
  tgbgui::test::GuiStubDouble stub_;
  cWString output_;
};

TEST_F(BrowseApplicationTest, WithoutGuiRootNothingHappens) {
  EXPECT_FALSE(BrowseForApplication(pick_, output_));
  tgbgui::test::ScopedGuiStub installed(stub_);
  stub_.root = nullptr;
  EXPECT_FALSE(BrowseForApplication(pick_, output_));
  EXPECT_EQ(output_.ToStdString(), u"previous");
  EXPECT_TRUE(ornwick::test::ItemCalls().empty());
}

// Each way through the menu: what the browse answers, what the output holds, and that the menu
// is gone whatever happened.
TEST_F(BrowseApplicationTest, MenuEntries) {
  struct Case {
    const char* name;
    bool menuLoaded;
    bool listFilled;
    const char* entry;      // null: none chosen
    tDWORD dialogResult;    // for an application entry
    bool fileChosen;        // what the file browse answers
    bool answer;
    const char16_t* output;
    bool fileBrowsed;
  };
  // The first case runs before the menu's section is loaded.
  const Case cases[] = {
      {"no menu section", false, true, "app1", 1, true, true, u"/opt/app/bin/app", true},
      {"application chosen", true, true, "app1", 1, false, true, u"C:\\Program Files\\App\\app.exe", false},
      {"software dialog cancelled", true, true, "app1", 2, true, false, u"previous", false},
      {"no entry chosen", true, true, nullptr, 1, true, false, u"previous", false},
      {"Browse entry, file chosen", true, true, "Browse", 1, true, true, u"/opt/app/bin/app", true},
      {"Browse entry, nothing chosen", true, true, "Browse", 1, false, false, u"previous", true},
      {"list not filled", true, false, "app1", 1, true, true, u"/opt/app/bin/app", true},
  };
  tgbgui::test::ScopedGuiStub installed(stub_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ornwick::test::ClearItemCalls();
    ASSERT_EQ(output_.Assign(u"previous", quindle::kCodePageUtf16), quindle::kOk);
    if (c.menuLoaded) AddMenu();
    ornwick::test::SetDataAnswer("AppList", c.listFilled);
    ornwick::test::ChooseMenuEntry(c.entry);
    ornwick::test::SetObjectBrowse(c.fileChosen, "/opt/app/bin/app");
    PushSoftwareChoice(c.dialogResult, u"C:\\Program Files\\App\\app.exe");

    EXPECT_EQ(BrowseForApplication(pick_, output_), c.answer);
    EXPECT_EQ(output_.ToStdString(), c.output);

    // The owner lookup with (1, 0) on the caller's item; the menu, when made, hangs on its dialog.
    const std::optional<ItemCall> owner = Find("GetOwner");
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->item, pick_);
    EXPECT_EQ(owner->first, 1u);
    EXPECT_EQ(owner->second, 0u);
    const std::optional<ItemCall> made = Find("CreatePopupMenu");
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->item, page_);
    EXPECT_EQ(made->pointer != nullptr, c.menuLoaded);
    EXPECT_EQ(ornwick::test::FindItem(gui_, "appmenu"), nullptr);  // always destroyed
    EXPECT_EQ(ornwick::test::FindItem(gui_, "software"), nullptr);

    const std::vector<ornwick::test::ObjectBrowseCall> browses = ornwick::test::ObjectBrowses();
    ASSERT_EQ(browses.size(), c.fileBrowsed ? 1u : 0u);
    if (c.fileBrowsed) {
      EXPECT_EQ(browses[0].section, "BrowseForFile");
      EXPECT_EQ(browses[0].browseFlags, 0x204u);
      EXPECT_EQ(browses[0].item, pick_);
      EXPECT_TRUE(browses[0].name.empty());
    }
    const bool dialogRan = Find("RunModal").has_value();
    EXPECT_EQ(dialogRan, c.menuLoaded && c.listFilled && c.entry != nullptr && std::string(c.entry) == "app1");
    // The choice goes out as UTF-8 (code page -14) into the caller's string.
    const std::optional<ItemCall> output = Find("OutputText");
    EXPECT_EQ(output.has_value(), c.answer);
    if (output) {
      EXPECT_EQ(output->pointer, &output_);
      EXPECT_EQ(output->first, static_cast<std::uint32_t>(quindle::kCodePageUtf8));
    }
  }
}

// The steps of an application chosen, in order: the menu at the item's dialog, the software
// dialog bound to the record, the hand-over; the menu is gone afterwards.
TEST_F(BrowseApplicationTest, ApplicationChosenStepByStep) {
  AddMenu();
  tgbgui::test::ScopedGuiStub installed(stub_);
  ornwick::test::SetDataAnswer("AppList", true);
  ornwick::test::ChooseMenuEntry("app1");
  PushSoftwareChoice(1, u"C:\\Tools\\b\u00fccher.exe");
  ASSERT_TRUE(BrowseForApplication(pick_, output_));
  EXPECT_EQ(output_.ToStdString(), u"C:\\Tools\\b\u00fccher.exe");
  const std::vector<std::string> expected = {
      "GetOwner pick",    "CreatePopupMenu page", "LoadData AppList appmenu", "TrackMenu appmenu", "BindData software",
      "Show software",    "RunModal software",    "EndDialog software",       "OutputText ",
  };
  EXPECT_EQ(Ops(), expected);
  EXPECT_EQ(ornwick::test::FindItem(gui_, "appmenu"), nullptr);
}

// The software dialog runs once: one already open comes to the front, and nothing is chosen.
TEST_F(BrowseApplicationTest, SoftwareDialogAlreadyOpen) {
  AddMenu();
  CItemBase* const open = gui_->CreateItem("BrowseInstalledSoftwareDialog", nullptr, nullptr);
  ASSERT_NE(open, nullptr);
  tgbgui::test::ScopedGuiStub installed(stub_);
  ornwick::test::SetDataAnswer("AppList", true);
  ornwick::test::ChooseMenuEntry("app1");
  EXPECT_FALSE(BrowseForApplication(pick_, output_));
  EXPECT_EQ(output_.ToStdString(), u"previous");
  const std::optional<ItemCall> front = Find("BringToFront");
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(front->item, open);
  EXPECT_FALSE(Find("RunModal").has_value());
  EXPECT_EQ(ornwick::test::FindItem(gui_, "appmenu"), nullptr);
}

// With positioned menus the menu stands at the position the top item gives for the item's window;
// without a position, or without the flag, it is shown where the GUI library puts it.
TEST_F(BrowseApplicationTest, PositionedMenus) {
  struct Case {
    bool positioned;
    bool positionKnown;
    const char* op;
    std::uintptr_t x;
    std::uintptr_t y;
  };
  AddMenu();
  tgbgui::test::ScopedGuiStub installed(stub_);
  for (const Case& c : {Case{true, true, "TrackMenuAt", 120, 45}, Case{true, false, "TrackMenu", 0, 0},
                        Case{false, true, "TrackMenu", 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.positioned << c.positionKnown);
    ornwick::test::ClearItemCalls();
    ornwick::test::SetDataAnswer("AppList", true);
    ornwick::test::SetPositionedMenus(c.positioned);
    if (c.positionKnown) ornwick::test::SetWindowPosition(pick_, 120, 45);
    EXPECT_FALSE(BrowseForApplication(pick_, output_));  // no entry chosen
    const std::optional<ItemCall> shown = Find(c.op);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->itemId, "appmenu");
    EXPECT_EQ(shown->first, c.x);
    EXPECT_EQ(shown->second, c.y);
  }
}

// Without an item the owner is looked up from the top item and the file browse starts from none.
TEST_F(BrowseApplicationTest, WithoutItem) {
  AddMenu();
  tgbgui::test::ScopedGuiStub installed(stub_);
  ornwick::test::SetDataAnswer("AppList", true);
  ornwick::test::ChooseMenuEntry("Browse");
  ornwick::test::SetObjectBrowse(true, "/usr/bin/tool");
  EXPECT_TRUE(BrowseForApplication(nullptr, output_));
  EXPECT_EQ(output_.ToStdString(), u"/usr/bin/tool");
  const std::optional<ItemCall> owner = Find("GetOwner");
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->item, gui_->m_pTopItem);
  const std::vector<ornwick::test::ObjectBrowseCall> browses = ornwick::test::ObjectBrowses();
  ASSERT_EQ(browses.size(), 1u);
  EXPECT_EQ(browses[0].item, nullptr);
}

TEST_F(BrowseApplicationTest, DefaultUserName) {
  EXPECT_EQ(DefaultUserName().ToStdString(), u".DEFAULT");
}

}  // namespace

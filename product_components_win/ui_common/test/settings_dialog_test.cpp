/*
 * Runs a settings dialog over scan objects and checks which object it binds, that edits go to a
 * copy of that object, and what result and stored data each way of closing gives. The fixture
 * registers the settings catalogue and adds the Edit section, which both the modal runs and the
 * built item use. The bound objects live on each test's stack and are not handed over, so they
 * have to outlive the dialogs.
 */
#include <ui_common/settings_dialog.h>

#include <ornwick/creation_record.h>
#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <product/common/scan_settings.h>
#include <product/common/settings_catalogue.h>

#include "gui_root_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using product::ui::CSettingsDlg;

class SettingsDialogTest : public tgbgui::test::GuiRootFixture {
 protected:
  void SetUp() override {
    GuiRootFixture::SetUp();
    ASSERT_EQ(product::RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "Edit", "dialog edit\n  button ok\n"));
    blocksAtStart_ = LiveBlocks();
  }

  // Runs the dialog modally; the action stands for the user while it runs.
  tDWORD Run(CSettingsDlg& dialog, tDWORD flags, const std::function<void()>& action) {
    // DoModal does not return until the dialog closes, so the action is queued first and has to
    // call Close itself.
    ornwick::test::PushModalAction([&](CDialogItem*) { action(); });
    return dialog.DoModal(gui_->m_pTopItem, "Edit", flags, 0, false, 0);
  }
};

class DataSource : public CItemDataSource {
 public:
  explicit DataSource(cSerializable* data) : data_(data) {}
  void GetData(cSerializable** data) override {
    ++asked;
    *data = data_;
  }
  // Counts the requests, so a test can tell that the source was not asked while the record had
  // data.
  int asked = 0;

 private:
  cSerializable* data_;
};

TEST_F(SettingsDialogTest, OkReportsOnlyARealEdit) {
  struct Case {
    const char* name;
    bool bound;
    bool edit;
    bool ok;
    tDWORD openFlags;
    tDWORD result;
    tDWORD storedType;
  };
  // Result 1 stands for OK and 2 for cancel. The second row closes with 1 but returns 2, because
  // its copy still equals the bound object; the report flag in the third row keeps the 1.
  const Case cases[] = {
      {"edited OK", true, true, true, 0, 1, 7},
      {"unchanged OK closes as cancel", true, false, true, 0, 2, 3},
      {"unchanged OK with the report flag", true, false, true, CSettingsDlg::kReportUnchangedOk, 1, 3},
      {"cancel after an edit", true, true, false, 0, 2, 3},
      {"nothing bound", false, false, true, 0, 2, 3},
      {"nothing bound, report flag", false, false, true, CSettingsDlg::kReportUnchangedOk, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cScanObject data(3, u"C:\\x");
    CItemCreationRecord record;
    record.data = c.bound ? &data : nullptr;
    CSettingsDlg dialog(&record, nullptr);
    EXPECT_EQ(dialog.BoundData(), c.bound ? &data : nullptr);
    EXPECT_EQ(dialog.ReportFlag(), c.bound ? 1u : 0u);
    const tDWORD result = Run(dialog, c.openFlags, [&] {
      // Data gives the copy, which has the bound object's class, so the cast holds for the rows
      // that edit; each of them has data bound.
      if (c.edit) static_cast<cScanObject*>(dialog.Data())->Type = 7;
      // Edits stay in the copy until OK.
      EXPECT_EQ(data.Type, 3u);
      if (c.ok) {
        EXPECT_TRUE(dialog.OnOk());
      }
      dialog.Close(c.ok ? 1 : 2);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(data.Type, c.storedType);
  }
}

TEST_F(SettingsDialogTest, BoundDataComesFromTheItemThenTheRecord) {
  cScanObject fromItem(1);
  cScanObject fromRecord(2);
  cScanObject fromSource(3);
  CItemBase* const item = ornwick::test::Build(gui_, "Edit");
  ASSERT_NE(item, nullptr);
  DataSource source(&fromSource);
  CItemCreationRecord record{&fromRecord, &source};

  ornwick::test::SetPropertyObject(item, "data", &fromItem);
  EXPECT_EQ(CSettingsDlg(&record, item).BoundData(), &fromItem);
  ornwick::test::SetPropertyObject(item, "data", nullptr);
  EXPECT_EQ(CSettingsDlg(&record, item).BoundData(), &fromRecord);
  // The record's own data came first, so the source was left alone.
  EXPECT_EQ(source.asked, 0);
  record.data = nullptr;
  EXPECT_EQ(CSettingsDlg(&record, item).BoundData(), &fromSource);
  EXPECT_EQ(source.asked, 1);
  EXPECT_EQ(CSettingsDlg(static_cast<void*>(nullptr), nullptr).BoundData(), nullptr);
  item->Destroy();
}

TEST_F(SettingsDialogTest, TheOpenersDataOutlivesTheDialog) {
  cScanObject data(3, u"C:\\x");
  {
    CItemCreationRecord record{&data, nullptr};
    CSettingsDlg dialog(&record, nullptr);
    ASSERT_NE(dialog.Data(), nullptr);
    EXPECT_NE(dialog.Data(), &data);
  }
  // Still whole (ASan would see a free of the opener's object): the dialog freed its copy only.
  EXPECT_EQ(data.Type, 3u);
  EXPECT_EQ(data.Path.ToStdString(), u"C:\\x");
}

}  // namespace

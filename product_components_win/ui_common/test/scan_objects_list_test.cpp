// The scan-object list in a dialog: its default rows, loading and storing the bound vector, which
// rows may change, and the browse dialog's edit with the duplicate check and the last location.
#include <ui_common/scan_objects.h>
#include <ui_common/scan_objects_list.h>

#include <product/common/catalogue.h>
#include <tgbgui/node_value.h>

#include "gui_stub_double.h"
#include "list_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace product::ui;

// Data goes in through Load, which binds a vector and calls OnSetValue, and comes out through
// OnGetValue into a vector the test owns. Rows shows what the sink holds in between.
class ScanObjectsListTest : public test::ListDialogFixture {
 protected:
  void SetUp() override {
    ListDialogFixture::SetUp();
    ASSERT_EQ(product::RegisterDescriptors(*g_QuindleRoot, g_ScanListClasses), quindle::kOk);
    // Taken after the registration, so that blocks the registration keeps are not counted as the
    // test's own.
    blocksAtStart_ = LiveBlocks();
    stub_.root = gui_;
  }
  void TearDown() override {
    // The list was given a bare pointer to the sink, so it must let go of it before the sink is
    // destroyed.
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    sink_.reset();
    ListDialogFixture::TearDown();
  }

  // The list's sink, created on the list item and typed as the dialog would.
  CScanObjectsList& Attach(bool allDrives) {
    // The order matters: the sink is set on the list, then created, then given its element type.
    // The default rows are there once this returns, so a test sets its drives first.
    sink_ = std::make_unique<CScanObjectsList>(allDrives, true, false);
    list_->SetSink(sink_.get(), false);
    sink_->OnCreate();
    EXPECT_TRUE(sink_->OnSetType(cScanObject::kSerId));
    return *sink_;
  }

  // The value only points at the vector, so the vector must outlive it. OnGetValue writes its rows
  // back through the same pointer.
  static cNodeValue Bound(cVector<cScanObject>& objects) {
    cNodeValue value;
    value.SetDataRef(cNodeDataRef{&objects, cScanObject::kSerId, 0});
    return value;
  }

  // The rows as "type:path", with "*" after a default row.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (const cScanViewObject& row : sink_->GetEntries()) {
      std::string path;
      row.Path.ToUtf8String(path);
      rows.push_back(std::to_string(row.Type) + ":" + path + (row.Extra != 0 ? "*" : ""));
    }
    return rows;
  }

  static std::vector<std::string> Objects(const cVector<cScanObject>& objects) {
    std::vector<std::string> out;
    for (const cScanObject& object : objects) {
      std::string path;
      object.Path.ToUtf8String(path);
      out.push_back(std::to_string(object.Type) + ":" + path);
    }
    return out;
  }

  // The rows the user brought in.
  void Load(std::initializer_list<std::pair<tDWORD, const char16_t*>> objects) {
    // The vector dies when this helper returns, so the sink has to keep copies of the objects and
    // not pointers to them.
    cVector<cScanObject> values;
    for (const auto& [type, path] : objects) values.AddCopy(cScanObject(type, path));
    cNodeValue value = Bound(values);
    ASSERT_TRUE(sink_->OnSetValue(value));
  }

  // Reads the whole item log, so a test clears that log before the step it wants to judge.
  std::vector<std::string> Balloons() const {
    std::vector<std::string> balloons;
    for (const ornwick::test::ItemCall& call : ornwick::test::ItemCalls()) {
      if (call.op == "ShowBalloon") balloons.push_back(call.text);
    }
    return balloons;
  }

  tgbgui::test::GuiStubDouble stub_;
  // Members are destroyed in reverse order: the sink goes first, then the stub is uninstalled, and
  // only then does the double itself end.
  tgbgui::test::ScopedGuiStub installed_{stub_};
  std::unique_ptr<CScanObjectsList> sink_;
};

TEST_F(ScanObjectsListTest, DefaultRowsStayAndAreStoredOnlyWhenMarked) {
  ornwick::test::SetDrives({u"C:\\", u"D:\\"});
  CScanObjectsList& list = Attach(true);
  // The list binds vectors of cScanObject but keeps cScanViewObject rows, which also carry the
  // default mark. Binding the view type is refused at the end of this test.
  EXPECT_EQ(list.GetElementType(), cScanViewObject::kSerId);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:C:\\*", "1:D:\\*"}));

  Load({{2, u"C:\\Temp"}, {3, u"C:\\*.tmp"}});
  // A second load replaces the rows of the first but not the default ones: two defaults and two
  // loaded rows become two defaults and one.
  Load({{2, u"E:\\Data"}});
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:C:\\*", "1:D:\\*", "2:E:\\Data"}));
  EXPECT_FALSE(list.OnChangedData(list_));

  cVector<cScanObject> stored;
  // The stale entry shows that storing replaces the vector's content and does not append to it.
  stored.AddCopy(cScanObject(5, u"stale"));
  cNodeValue value = Bound(stored);
  ASSERT_TRUE(list.OnGetValue(value));
  EXPECT_EQ(Objects(stored), (std::vector<std::string>{"2:E:\\Data"}));

  // A default row whose second value is set is stored; loading clears it again.
  const_cast<cScanViewObject&>(list.GetEntries()[1]).Option2 = 1;
  ASSERT_TRUE(list.OnGetValue(value));
  // Stored objects follow the row order, so the marked default row comes before the loaded one.
  EXPECT_EQ(Objects(stored), (std::vector<std::string>{"1:D:\\", "2:E:\\Data"}));
  Load({});
  ASSERT_TRUE(list.OnGetValue(value));
  EXPECT_TRUE(Objects(stored).empty());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:C:\\*", "1:D:\\*"}));

  cNodeValue text;
  text.SetString("C:\\");
  EXPECT_FALSE(list.OnSetValue(text));
  EXPECT_FALSE(list.OnGetValue(text));
  EXPECT_FALSE(list.OnSetType(cScanViewObject::kSerId));
}

TEST_F(ScanObjectsListTest, LockedRowsStayUnlessAGoneDriveIsRemoved) {
  CScanObjectsList& list = Attach(false);
  // Attach was told not to add the drives, so rows 1 to 3 are exactly these three objects.
  Load({{2, u"C:\\Locked"}, {1, u"Z:\\"}, {2, u"C:\\Free"}});
  auto& rows = const_cast<CScanObjectsList::Entries&>(list.GetEntries());
  // Loaded objects come locked (third value 1); the last one is unlocked here.
  rows[2].Option3 = 0;
  struct Case {
    tDWORD number;  // the row's number in the list, from 1
    tDWORD operation;
    bool pathExists;
    bool allowed;
  };
  // Row 1 is locked and keeps refusing edit and delete even when its path is gone. Row 2, a drive,
  // may be deleted only once its path is gone. Moving is allowed on a locked row, and row 4 does
  // not exist.
  const Case cases[] = {
      {1, kListOpEdit, true, false},   {1, kListOpDelete, false, false}, {2, kListOpEdit, false, false},
      {2, kListOpDelete, true, false}, {2, kListOpDelete, false, true},  {3, kListOpEdit, true, true},
      {3, kListOpDelete, true, true},  {1, kListOpMove, true, true},     {4, kListOpEdit, true, false},
  };
  CRowNode* const node = list_->GetRootRowNode();
  for (const Case& c : cases) {
    // The path answer is set for each case, because it alone decides whether the drive row may be
    // deleted.
    ornwick::test::SetPathTestAnswer(c.pathExists);
    EXPECT_EQ(list.CanOperateItem(CListRow{node, c.number}, c.operation), c.allowed)
        << c.number << " op " << c.operation << " path " << c.pathExists;
  }
}

TEST_F(ScanObjectsListTest, BrowsedDuplicatesAreRefusedWithABalloon) {
  CScanObjectsList& list = Attach(false);
  Load({{2, u"C:\\Temp"}});
  ornwick::test::SetObjectBrowse(true, "Temp");
  struct Case {
    tDWORD kind;
    const char* path;
    bool refused;
  };
  // The same folder, written otherwise; then the same path as a file.
  const Case cases[] = {{0x2, "c:/temp", true}, {0x1, "C:\\Temp", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // This drops the recorded browses as well as the balloons, so browses[0] below belongs to the
    // current case.
    ornwick::test::ClearItemCalls();
    ornwick::test::SetObjectBrowse(true, "Temp");
    ornwick::test::SetObjectBrowseSelection(c.kind, c.path);
    const tERROR added = list.AddItem(nullptr, nullptr);
    const std::vector<ornwick::test::ObjectBrowseCall> browses = ornwick::test::ObjectBrowses();
    ASSERT_FALSE(browses.empty());
    EXPECT_EQ(browses[0].section, "BrowseForScanObject");
    // The expected flags come to 0xA6F.
    EXPECT_EQ(browses[0].browseFlags, 0xA4Fu | 0x20u);
    // The check runs in the browse callback: a duplicate stops at Accept, while a new object goes
    // on to OnAddObject.
    EXPECT_EQ(browses[0].callbackSteps.back(), c.refused ? "Accept" : "OnAddObject");
    EXPECT_EQ(Balloons(), c.refused ? std::vector<std::string>{"SimularScanObjectBalloon"} : std::vector<std::string>{});
    // A refused duplicate returns the same code as a browse the user cancelled.
    EXPECT_EQ(added, c.refused ? CScanObjectsList::kEditCancelled : quindle::kOk);
  }
}

TEST_F(ScanObjectsListTest, NewRowsStartWhereTheLastBrowseEnded) {
  CScanObjectsList& list = Attach(false);
  Load({{2, u"C:\\Listed"}});
  // The listed row and the remembered location differ, so the test can tell which of them a new
  // row starts from.
  stub_.browsePath = u"D:\\Last";
  stub_.browseKind = 0x2;

  ornwick::test::SetObjectBrowse(false, "");
  EXPECT_EQ(list.AddItem(nullptr, nullptr), CScanObjectsList::kEditCancelled);
  // A cancelled browse must not move the remembered location.
  EXPECT_EQ(stub_.browsePath, u"D:\\Last");

  ornwick::test::SetObjectBrowse(true, "Chosen");
  ornwick::test::SetObjectBrowseSelection(0x1, "E:\\Chosen");
  EXPECT_EQ(list.AddItem(nullptr, nullptr), quindle::kOk);
  ASSERT_EQ(ornwick::test::ObjectBrowses().size(), 2u);
  // The second add starts at the location from before the cancelled one; only its own success
  // moves that to E:\Chosen.
  EXPECT_EQ(ornwick::test::ObjectBrowses()[1].valueName, u"D:\\Last");
  EXPECT_EQ(stub_.browsePath, u"E:\\Chosen");
  EXPECT_EQ(stub_.browseKind, 0x1u);
  EXPECT_EQ(Rows().back(), "1:E:\\Chosen");

  // An edit starts from the row itself; a cancelled one changes nothing.
  const_cast<cScanViewObject&>(list.GetEntries()[0]).Option3 = 0;
  list_->ReloadRows();  // the rows moved as the list grew
  const CListRow first{list_->GetRootRowNode(), 1};
  list_->SelectRow(&first);
  ornwick::test::ClearItemCalls();
  // No new browse answer is set for this edit, and it is expected to end as cancelled with the row
  // unchanged.
  EXPECT_EQ(list.EditItem(nullptr, nullptr), CScanObjectsList::kEditCancelled);
  ASSERT_EQ(ornwick::test::ObjectBrowses().size(), 1u);
  EXPECT_EQ(ornwick::test::ObjectBrowses()[0].valueName, u"C:\\Listed");
  EXPECT_EQ(Rows().front(), "2:C:\\Listed");
}

TEST_F(ScanObjectsListTest, AnEditWhoseBrowseGrowsTheListStoresIntoTheMovedRow) {
  CScanObjectsList& list = Attach(false);
  // Two rows fill the vector: the browse callback's own add moves its elements.
  Load({{2, u"C:\\A"}, {2, u"C:\\B"}});
  // Loaded rows come locked and a locked row cannot be edited, so both are unlocked first.
  for (cScanViewObject& row : const_cast<CScanObjectsList::Entries&>(list.GetEntries())) row.Option3 = 0;
  list_->ReloadRows();
  const CListRow first{list_->GetRootRowNode(), 1};
  list_->SelectRow(&first);
  ornwick::test::SetObjectBrowse(true, "New");
  ornwick::test::SetObjectBrowseSelection(0x2, "E:\\New");
  // The edited row has to be found again after the browse: a reference taken before it would point
  // into the storage the vector had before it grew.
  ASSERT_EQ(list.EditItem(nullptr, nullptr), quindle::kOk);
  const std::vector<std::string> rows = Rows();
  // The callback's add may leave a further row, so only the first two are compared: the edit must
  // land in row 0 and leave row 1 alone.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], "2:E:\\New");
  EXPECT_EQ(rows[1], "2:C:\\B");
}

}  // namespace

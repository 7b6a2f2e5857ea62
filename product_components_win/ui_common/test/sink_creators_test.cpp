// The sink factory's creators of the shared components: each makes its class, built as the
// factory's row says.
#include <ui_common/detect_exclude_edit_dialog.h>
#include <ui_common/item_descriptor.h>
#include <ui_common/scan_objects_list.h>
#include <ui_common/settings_dialog.h>
#include <ui_common/string_items_list.h>
#include <ui_common/tree_view.h>

#include "gui_root_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace product::ui {
namespace {

using SinkCreatorsTest = tgbgui::test::GuiRootFixture;

// A dynamic cast also accepts classes derived from T, so this shows the kind of sink and not its
// exact class.
template <class T>
bool Is(CItemSink* sink) {
  return dynamic_cast<T*>(sink) != nullptr;
}

// Compares the whole options word, so a flag too many fails just like a missing one. A sink of
// another class gives false.
bool ScanListWith(CItemSink* sink, tDWORD options) {
  auto* list = dynamic_cast<CScanObjectsList*>(sink);
  return list != nullptr && list->Options() == options;
}

TEST_F(SinkCreatorsTest, EachCreatorMakesItsClass) {
  using Creator = CItemSink* (*)(CItemBase*, void*);
  struct Case {
    // Used only to label a failure; the creators are called directly and not looked up by this
    // name.
    const char* row;
    Creator create;
    std::function<bool(CItemSink*)> check;
  };
  // The three scan list rows make the same class and differ only in options: one flag for the
  // plain list, all three for "alldrives" and none for "OAS".
  constexpr tDWORD kAll = CScanObjectsList::kAllDrives | CScanObjectsList::kBrowseFlag20 |
                          CScanObjectsList::kBrowseFlag4000;
  const Case cases[] = {
      {"vector", CreateVectorViewSink, Is<CVectorView>},
      {"vector.ScanObject", CreateScanObjectsListSink,
       [](CItemSink* sink) { return ScanListWith(sink, CScanObjectsList::kBrowseFlag20); }},
      {"vector.ScanObject.alldrives", CreateAllDrivesScanObjectsListSink,
       [](CItemSink* sink) { return ScanListWith(sink, kAll); }},
      {"vector.ScanObject.OAS", CreateOasScanObjectsListSink, [](CItemSink* sink) { return ScanListWith(sink, 0); }},
      {"vector.uvostringlist", CreateUvoStringItemsListSink, Is<CUvoStringItemsList>},
      {"tree", CreateTreeViewSink, Is<CSerTreeView>},
      {"settings", CreateSettingsDlgSink, Is<CSettingsDlg>},
      {"settings.DetectExcludeEdit", CreateDetectExcludeEditDlgSink, Is<CDetectExcludeEditDlg>},
      {"descriptor", CreateListItemDescrSink, Is<CListItemDescr>},
  };
  for (const Case& c : cases) {
    // Each creator has to work without an item and without data, and the sink then reports a null
    // item.
    CItemSink* sink = c.create(nullptr, nullptr);
    ASSERT_NE(sink, nullptr) << c.row;
    EXPECT_TRUE(c.check(sink)) << c.row;
    EXPECT_EQ(sink->Item(), nullptr) << c.row;
    // The test owns what a creator returns and releases it through the sink's own method.
    sink->Destroy();
  }
}

}  // namespace
}  // namespace product::ui

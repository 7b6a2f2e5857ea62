/*
 * Checks the tree of exclusion groups and their entries: where new items land, which operators it
 * creates, and how export and import carry the tree through files. The first fixture attaches the
 * tree to a real list and gives it a top object with two groups; the second names the groups, adds
 * entries and runs the file operators in a temporary folder. Tests change the data directly as
 * well as through the tree, so the rows are reloaded before anything is selected by path. Results
 * are read from the data itself, through child counts or the text that Shape builds.
 */
#include <ui_common/trusted_zone_tree.h>

#include <gui_runtime/root_trace.h>
#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <product/common/ser_obj.h>
#include <product/common/settings_catalogue.h>
#include <quindle/file_storage.h>
#include <quindle/registry.h>
#include <tgbgui/node_value.h>

#include "gui_root_fixture.h"
#include "list_fixture.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <stdlib.h>

namespace product::ui {
namespace {

using tPath = CSerTreeView::tPath;

class TrustedZoneTreeTest : public test::CatalogueGuiFixture {
 protected:
  void SetUp() override {
    CatalogueGuiFixture::SetUp();
    // The childs(Children) property of the list leads here, so each object's embedded Children
    // vector supplies the next tree level.
    ornwick::test::SetCompiledValueExpression(gui_, "Children", [](void* current, cNodeValue& value) {
      value.SetDataRef({&static_cast<cDetectExcludeForUI*>(current)->Children, cDetectExcludeForUI::kSerId, 0});
      return true;
    });
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n  list tree - | childs(Children)\n"));
    CItemBase* dialog = ornwick::test::Build(gui_, "s");
    list_ = dialog != nullptr ? dynamic_cast<CListItem*>(dialog->GetChild(0)) : nullptr;
    ASSERT_NE(list_, nullptr);
    list_->SetSink(&tree_, false);
    tree_.OnInit();
    ASSERT_TRUE(tree_.OnSetType(cDetectExcludeForUI::kSerId));
    ASSERT_EQ(product::SerObjCell::Create(data_, cDetectExcludeForUI::kSerId), quindle::kOk);
    // The top, two groups, an entry in the first.
    Top().Children.Resize(2);
    // A UIValue of 1 marks a group; Insert and Shape use the same value to tell groups from
    // entries.
    Top().Children.begin()[0].UIValue = 1;
    Top().Children.begin()[1].UIValue = 1;
    Top().Children.begin()[0].Children.Resize(1);
    cNodeValue value;
    value.SetObject(data_);
    ASSERT_TRUE(tree_.OnSetValue(value));
  }
  void TearDown() override {
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    // The list must have let go of the tree by now, and the data is cleared only after the tree
    // that refers to it is gone.
    tree_owner_.reset();
    product::SerObjCell::Clear(data_);
    CatalogueGuiFixture::TearDown();
  }

  cDetectExcludeForUI& Top() { return *static_cast<cDetectExcludeForUI*>(data_); }
  cDetectExcludeForUI& Group(tDWORD i) { return Top().Children.begin()[i]; }
  void Focus(const tPath& path) {
    const CListRow row{ornwick::test::RowNodeAt(list_, path), 0};
    ASSERT_NE(row.node, nullptr);
    list_->SelectRow(&row);
  }
  bool Insert(bool group) {
    // The row passed is empty, so the tree has to choose the place from the kind of item and the
    // list's current row. The entry is local and ends with this call.
    cDetectExcludeForUI entry;
    entry.UIValue = group ? 1 : 0;
    return tree_.InsertItem(CListRow{}, &entry);
  }

  CListItem* list_ = nullptr;
  std::unique_ptr<CExclusionsTree> tree_owner_ = std::make_unique<CExclusionsTree>();
  // Refers to the object held by the member above, so the declaration order matters, and the
  // reference is dead once TearDown has reset the owner.
  CExclusionsTree& tree_ = *tree_owner_;
  cSerializable* data_ = nullptr;
};

TEST_F(TrustedZoneTreeTest, GroupsLandAtTheRootAndEntriesInTheGroupOfTheCurrentRow) {
  // The row path: the shown top, its groups, their entries.
  Focus({0, 0, 0});  // the entry of the first group
  // The current row lies two levels down in the first group, yet the new group becomes the third
  // child of the top, and the first group stays as it was.
  ASSERT_TRUE(Insert(true));
  EXPECT_EQ(Top().Children.Count(), 3u);
  EXPECT_EQ(Group(0).Children.Count(), 1u);

  // The row is set again, because the insertion before may have moved the current row.
  Focus({0, 0, 0});
  ASSERT_TRUE(Insert(false));
  EXPECT_EQ(Group(0).Children.Count(), 2u);
  EXPECT_EQ(Top().Children.Count(), 3u);

  // With a group as the current row the entry goes into that group, not beside it.
  Focus({0, 1});  // the second group itself
  ASSERT_TRUE(Insert(false));
  EXPECT_EQ(Group(1).Children.Count(), 1u);
  EXPECT_EQ(Group(0).Children.Count(), 2u);
}

TEST_F(TrustedZoneTreeTest, RefusesTheOtherTreesEntriesAndEntriesWithoutACurrentRow) {
  Focus({0, 0});
  // An object of the class the other tree holds. It is refused even though the current row would
  // offer a place for it.
  cBLTrustedAppForUI app;
  EXPECT_FALSE(tree_.InsertItem(CListRow{}, &app));
  EXPECT_FALSE(tree_.InsertItem(CListRow{}, nullptr));
  EXPECT_EQ(Group(0).Children.Count(), 1u);

  CTrustedAppsTree apps;
  cDetectExcludeForUI exclusion;
  EXPECT_FALSE(apps.InsertItem(CListRow{}, &exclusion));  // no list, and the other class

  const CListRow none{};
  // An empty row takes the current row away. An entry then has no group to go into, so it is
  // refused instead of landing at the top.
  list_->SetCurrentRow(&none, 0, 1);
  EXPECT_FALSE(Insert(false));
}

TEST_F(TrustedZoneTreeTest, FileOperatorsByTheirExactNamesOthersToTheTreeView) {
  for (const char* name : {"exportstruct_far", "importstruct_far"}) {
    cNode* args[4] = {new tgbgui::test::TestNode(), nullptr, nullptr, nullptr};
    cNode* node = tree_.CreateOperator(name, args, nullptr);
    EXPECT_NE(node, nullptr) << name;
    // Creation takes the argument over and empties its slot, so deleting the operator node also
    // disposes of the argument.
    EXPECT_EQ(args[0], nullptr) << "the node owns its arguments";
    delete node;
  }
  cNode* args[4] = {};
  // Near misses: a different first letter case, one character short, and all capitals. The names
  // must match exactly, and the base does not know these either.
  for (const char* name : {"Exportstruct_far", "exportstruct_fa", "IMPORTSTRUCT_FAR"}) {
    EXPECT_EQ(tree_.CreateOperator(name, args, nullptr), nullptr) << name;
  }
  // The tree view's own operator still comes from the base.
  cNode* moveTo = tree_.CreateOperator("moveTo", args, nullptr);
  EXPECT_NE(moveTo, nullptr);
  delete moveTo;
}

// The file operators over a tree of named groups.
class TrustedZoneFileTest : public TrustedZoneTreeTest {
 protected:
  void SetUp() override {
    TrustedZoneTreeTest::SetUp();
    // mkdtemp writes the final name over the X characters, so it needs a modifiable buffer, and
    // folder_ takes the value only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zone-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // "b" {x, y}, "a" {z}
    Group(0).Exclude3 = u"b";
    Group(1).Exclude3 = u"a";
    // The first group had one entry from the base fixture and grows to two; the second had none.
    Group(0).Children.Resize(2);
    Group(0).Children.begin()[0].Exclude3 = u"x";
    Group(0).Children.begin()[1].Exclude3 = u"y";
    Group(1).Children.Resize(1);
    Group(1).Children.begin()[0].Exclude3 = u"z";
    // The entries were added behind the list's back, so the rows need a reload before tests can
    // select them by path.
    list_->ReloadRows();
    ornwick::test::ClearMessageBoxCalls();
  }
  void TearDown() override {
    // The extra object goes before the base fixture takes down what it was created in; the folder
    // is removed last.
    product::SerObjCell::Clear(other_);
    TrustedZoneTreeTest::TearDown();
    std::filesystem::remove_all(folder_);
  }

  static cNodeValue Number(std::int64_t number) {
    cNodeValue value;
    value.SetInt64(number);
    return value;
  }
  static cNodeValue Text(const char* text) { return cNodeValue(text); }

  // Runs the operator with the path, the third argument (null: missing) and an error text.
  tERROR Run(const char* name, const std::u16string& path, const cNodeValue* third) {
    const cNodeValue pathValue(path.c_str());
    const cNodeValue text("$ZONE_FILE_ERROR");
    // The operators read the path from the second slot, the mode or flag from the third and the
    // error text from the fourth; a null third slot stands for an argument that was not given.
    cNode* args[4] = {nullptr, new tgbgui::test::TestNode(pathValue),
                      third != nullptr ? new tgbgui::test::TestNode(*third) : nullptr,
                      new tgbgui::test::TestNode(text)};
    // The operator owns its arguments, so releasing this one node is enough.
    std::unique_ptr<cNode> node(tree_.CreateOperator(name, args, nullptr));
    EXPECT_NE(node, nullptr);
    if (node == nullptr) return quindle::kErrUnexpected;
    cNodeValue result;
    node->Exec(result, nullptr, true);
    // The operator reports its error code as a number, which is narrowed back to the code type for
    // the comparison.
    return static_cast<tERROR>(result.ToInt64());
  }
  tERROR Export(const std::u16string& path, const cNodeValue* selectedOnly = nullptr) {
    return Run("exportstruct_far", path, selectedOnly);
  }
  tERROR Import(const std::u16string& path, const cNodeValue* mode) { return Run("importstruct_far", path, mode); }
  std::u16string File(const char* name) const { return (folder_ / name).u16string(); }

  // The tree as text: group{entry,entry} ...
  std::u16string Shape() {
    // A group whose UIValue is not 1 gets "?{", so an import that lost the mark would show in the
    // text. The start tree reads "b{x,y,} a{z,} ".
    std::u16string shape;
    for (const cDetectExcludeForUI& group : Top().Children) {
      shape += std::u16string(group.Exclude3.Text()) + (group.UIValue == 1 ? u"{" : u"?{");
      for (const cDetectExcludeForUI& entry : group.Children) shape += std::u16string(entry.Exclude3.Text()) + u",";
      shape += u"} ";
    }
    return shape;
  }
  void Select(const tPath& path) {
    CRowNode* const node = ornwick::test::RowNodeAt(list_, path);
    ASSERT_NE(node, nullptr);
    // This adds to the selection and keeps rows selected earlier, so a test can collect several.
    node->SetRowSelection(0, true, 1);
  }

  std::filesystem::path folder_;
  cSerializable* other_ = nullptr;
};

TEST_F(TrustedZoneFileTest, WholeTreeRoundTripsThroughBothKinds) {
  const cNodeValue replace = Number(2);
  // The extension picks the storage kind, and both kinds have to bring back the same tree.
  for (const char* name : {"zone.xml", "zone.dat"}) {
    SCOPED_TRACE(name);
    const std::u16string before = Shape();
    ASSERT_EQ(Export(File(name)), quindle::kOk);
    EXPECT_EQ(Shape(), before) << "export never changes the tree";
    // The tree is emptied first, so everything found afterwards must come from the file.
    Top().Children.Resize(0);
    ASSERT_EQ(Import(File(name), &replace), quindle::kOk);
    EXPECT_EQ(Shape(), u"b{x,y,} a{z,} ");
  }
  // Merge appends alike-named groups' entries to the groups there.
  const cNodeValue merge = Text("1");
  // The mode is given as text here, while replace above was a number. Equal entries are not
  // filtered out, so b goes from x,y to x,y,x,y.
  ASSERT_EQ(Import(File("zone.xml"), &merge), quindle::kOk);
  EXPECT_EQ(Shape(), u"b{x,y,x,y,} a{z,z,} ");
  EXPECT_TRUE(ornwick::test::MessageBoxCalls().empty());
}

TEST_F(TrustedZoneFileTest, ModesThatAbandonAndPathsThatEndEarly) {
  ASSERT_EQ(Export(File("zone.dat")), quindle::kOk);
  const std::u16string before = Shape();
  // The tree now differs from the file, so an import that was carried out would show in the shape.
  Top().Children.begin()[0].Exclude3 = u"changed";
  const std::u16string changed = Shape();
  const cNodeValue zero = Number(0);
  const cNodeValue zeroText = Text("0");
  const cNodeValue noNumber = Text("abc");
  const cNodeValue high = Number(0x100000000);  // only the low half counts
  // Each of these modes comes down to zero: the number, the text "0", text that is no number, and
  // 0x100000000, whose low 32 bits are all zero. Import then reports success and leaves the tree
  // alone.
  for (const cNodeValue* mode : {&zero, &zeroText, &noNumber, &high}) {
    EXPECT_EQ(Import(File("zone.dat"), mode), quindle::kOk);
    EXPECT_EQ(Shape(), changed);
  }
  const cNodeValue replace = Number(7);
  // An empty path also ends with success and without an error box, even though the mode asks for a
  // replacement.
  EXPECT_EQ(Import(u"", &replace), quindle::kOk);
  EXPECT_EQ(Export(u""), quindle::kOk);
  EXPECT_EQ(Shape(), changed);
  EXPECT_TRUE(ornwick::test::MessageBoxCalls().empty());
  // The mode 7 replaces the tree just as 2 does elsewhere, which brings the old name back.
  EXPECT_EQ(Import(File("zone.dat"), &replace), quindle::kOk);
  EXPECT_EQ(Shape(), before);
}

TEST_F(TrustedZoneFileTest, FailuresLeaveTheTreeAndShowOneErrorBox) {
  {
    // One file breaks off inside its first form and the other holds only four bytes, so reading
    // fails in both kinds of storage.
    std::ofstream(folder_ / "damaged.xml") << "<QuindleStorage version=\"1\"><form key=\"\">00";
    std::ofstream(folder_ / "damaged.dat") << "QLSF";
  }
  // A file of the other tree's class.
  ASSERT_EQ(product::SerObjCell::Create(other_, cBLTrustedAppForUI::kSerId), quindle::kOk);
  {
    // Builds a well-formed file that holds an object of the other class, so its import must fail
    // on the class and not on the format.
    hOBJECT storage = nullptr;
    ASSERT_EQ(g_QuindleRoot->System()->CreateObject(&storage, quindle::kIidRegistry, quindle::kPidXmlStorage, 0),
              quindle::kOk);
    tDWORD size = 0;
    const std::u16string path = File("apps.xml");
    // The file name and the write mode are set before CreateObjectDone completes the storage.
    EXPECT_EQ(storage->system->SetPropertyString(&size, quindle::kPropStorageFileName, path.c_str(), 0,
                                                 quindle::kCodePageUtf16),
              quindle::kOk);
    EXPECT_EQ(storage->system->SetPropertyDword(quindle::kPropRegistryReadOnly, 0), quindle::kOk);
    EXPECT_EQ(storage->system->CreateObjectDone(), quindle::kOk);
    EXPECT_EQ(g_QuindleRoot->StoreSerializable(other_, quindle::kAnyClass, storage, nullptr), quindle::kOk);
    // Closed before the import opens the same file.
    EXPECT_EQ(storage->system->CloseObject(), quindle::kOk);
  }
  const std::u16string before = Shape();
  const cNodeValue replace = Number(2);
  // In "a.b\c" the last dot lies before the backslash, so it belongs to the folder and the name
  // has no extension. "zone.XML" fails because the extension must be in lower case. Both give the
  // same code as any path without a known kind.
  const struct {
    std::u16string path;
    tERROR code;
  } cases[] = {
      {File("a.b") + u"\\c", static_cast<tERROR>(0x80000040u)},
      {File("zone.XML"), static_cast<tERROR>(0x80000040u)},
      {File("missing.xml"), quindle::kErrNotFound},
      {File("damaged.xml"), quindle::kErrDamaged},
      {File("damaged.dat"), quindle::kErrDamaged},
      {File("apps.xml"), static_cast<tERROR>(0x8000005Du)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.path.begin(), test.path.end()));
    // Emptied for each case, so exactly one box must come from the import that follows.
    ornwick::test::ClearMessageBoxCalls();
    EXPECT_EQ(Import(test.path, &replace), test.code);
    EXPECT_EQ(Shape(), before);
    const auto boxes = ornwick::test::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].textId, "$ZONE_FILE_ERROR");
    EXPECT_EQ(boxes[0].iconFlags, 0x10u);
    // The error record lived for the box's call only.
    EXPECT_NE(boxes[0].parameters, nullptr);
  }
  ornwick::test::ClearMessageBoxCalls();
  EXPECT_EQ(Export(File("zone.XML")), static_cast<tERROR>(0x80000040u));
  // The extension is refused before anything is written, so no empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "zone.XML"));
  EXPECT_EQ(ornwick::test::MessageBoxCalls().size(), 1u);
}

TEST_F(TrustedZoneFileTest, SelectionExportsGroupsByNameInUtf16Order) {
  // A third group named like the first: "b" {x, y}, "a" {z}, "b" {w}
  Top().Children.Resize(3);
  Group(2).UIValue = 1;
  Group(2).Exclude3 = u"b";
  Group(2).Children.Resize(1);
  Group(2).Children.begin()[0].Exclude3 = u"w";
  list_->ReloadRows();
  // Select marks rows by path, and the paths fit the third group only because of the reload above.
  Select({0, 0});     // group "b" whole
  Select({0, 0, 1});  // and one of its entries: taken once
  Select({0, 2, 0});  // an entry of the other "b"
  Select({0, 1, 0});  // an entry of "a"
  const cNodeValue yes = Number(1);
  ASSERT_EQ(Export(File("part.xml"), &yes), quindle::kOk);
  // With the flag false the whole tree goes.
  const cNodeValue no = Text("");
  // Both files are written before the first import, since that import replaces the tree they are
  // taken from.
  ASSERT_EQ(Export(File("whole.xml"), &no), quindle::kOk);

  const cNodeValue replace = Number(2);
  ASSERT_EQ(Import(File("part.xml"), &replace), quindle::kOk);
  // The tree order was b, a, b, but the part comes back sorted by name, with a first. The two
  // groups named b are joined: x and y from the whole first group, with y not repeated, then w
  // from the other.
  EXPECT_EQ(Shape(), u"a{z,} b{x,y,w,} ");
  ASSERT_EQ(Import(File("whole.xml"), &replace), quindle::kOk);
  // The whole export keeps the tree order, so b stays first. On import the second b joins the
  // first, and its w follows x and y.
  EXPECT_EQ(Shape(), u"b{x,y,w,} a{z,} ");
}

TEST_F(TrustedZoneTreeTest, TreeDataIsAlwaysResolvedAsATreePath) {
  for (const tPath& path : {tPath{0}, tPath{0, 1}, tPath{0, 0, 0}}) {
    // The word carries the address of the path. The second argument makes no difference: with 0 or
    // 1 the result is the item that ItemFromPath finds.
    const auto word = reinterpret_cast<CItemSink::tWord>(&path);
    EXPECT_EQ(tree_.GetTreeData(word, 0), tree_.ItemFromPath(path, true));
    EXPECT_EQ(tree_.GetTreeData(word, 1), tree_.ItemFromPath(path, true));
  }
  const tPath first{0, 0};
  // The addresses are equal, so the caller gets the group inside the data itself and not a copy of
  // it.
  EXPECT_EQ(tree_.GetTreeData(reinterpret_cast<CItemSink::tWord>(&first), 0), &Group(0));
}

}  // namespace
}  // namespace product::ui

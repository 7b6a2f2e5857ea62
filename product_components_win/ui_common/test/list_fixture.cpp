/*
 * Builds the setting in which the list tests run: descriptors for the test row class, a dialog
 * made from section text, and a vector view bound to the fixture's own vector. Each fixture's
 * SetUp runs its base's first, then registers descriptors, records the block count, resolves the
 * type-size function and builds the dialog. Tests then fill the vector through AddRow and drive
 * the view through RunOperator, both of which work on the same list and view.
 */
#include "list_fixture.h"

#include <fstream>
#include <iterator>

#include <quindle/root.h>

#include <gui_runtime/root_trace.h>

#include <array>

namespace product::ui::test {
namespace {

template <class M>
tDWORD OffsetOf(M TestRow::*member) {
  // TestRow has virtual functions and a base class, so offsetof is not guaranteed for it; the
  // distance is measured on a real object instead.
  static const TestRow probe;
  return static_cast<tDWORD>(reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe));
}

template <class M>
cSerDescField Field(tDWORD type, const char* name, M TestRow::*member) {
  return {type, name, 0, OffsetOf(member), static_cast<tDWORD>(sizeof(M)), nullptr, nullptr, nullptr, 0};
}

}  // namespace

tERROR RegisterTestRows() {
  // The inherited field's offset 8 and size 4 are written by hand and must follow any change to
  // TestRowBase's layout, while rowFields computes its own.
  static const cSerDescField baseFields[] = {
      {quindle::kTypeUInt32, "inherited", 0, 8, 4, nullptr, nullptr, nullptr, 0},
      {0, nullptr, quindle::kFieldsEnd, 0, 0, nullptr, nullptr, nullptr, 0},
  };
  static const cSerDescField rowFields[] = {
      {kRowBaseId, nullptr, quindle::kFieldBasePart, 0, sizeof(TestRowBase), nullptr, nullptr, nullptr, 0},
      Field(quindle::kTypeWString, "key", &TestRow::key),
      Field(4, "number", &TestRow::number),
      Field(2, "byte", &TestRow::byte),
      Field(3, "word", &TestRow::word),
      Field(6, "flag", &TestRow::flag),
      Field(7, "letter", &TestRow::letter),
      Field(8, "wide", &TestRow::wide),
      Field(14, "unsignedNumber", &TestRow::unsignedNumber),
      Field(17, "shortNumber", &TestRow::shortNumber),
      Field(32, "real", &TestRow::real),
      {0, nullptr, quindle::kFieldsEnd, 0, 0, nullptr, nullptr, nullptr, 0},
  };
  // Static, like the field tables, because registration is handed their addresses, which must stay
  // valid after this function returns.
  static const cSerDescriptor base = {kRowBaseId, "TestRowBase", sizeof(TestRowBase), baseFields,
                                      QuindleSerObjDescriptorImpl<TestRowBase>::Instance()};
  static const cSerDescriptor row = {kRowId, "TestRow", sizeof(TestRow), rowFields,
                                     QuindleSerObjDescriptorImpl<TestRow>::Instance()};
  // The base goes first, as the row's field table refers to kRowBaseId; a negative result stops
  // the loop and is returned.
  for (const cSerDescriptor* descriptor : {&base, &row}) {
    if (const tERROR registered = g_QuindleRoot->RegisterDescriptor(descriptor); registered < 0) return registered;
  }
  return quindle::kOk;
}

void CatalogueGuiFixture::SetUp() {
  GuiRootFixture::SetUp();
  ASSERT_EQ(RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
  // Counted after the catalogue is registered, so its blocks belong to the baseline.
  blocksAtStart_ = LiveBlocks();
  UseRuntimeTypeSizes();
  ASSERT_NE(g_QlTypeSizeFunction, nullptr);
}

void CatalogueGuiFixture::TearDown() {
  g_QlTypeSizeFunction = nullptr;
  GuiRootFixture::TearDown();
}

void ListDialogFixture::SetUp() {
  CatalogueGuiFixture::SetUp();
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n  list l\n"));
  dialog_ = ornwick::test::Build(gui_, "s");
  ASSERT_NE(dialog_, nullptr);
  list_ = dynamic_cast<CListItem*>(dialog_->GetChild(0));
  ASSERT_NE(list_, nullptr);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

void ListFixture::SetUp() {
  GuiRootFixture::SetUp();
  // The error records the list file reports with are the catalogue's.
  ASSERT_EQ(RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
  ASSERT_EQ(RegisterTestRows(), quindle::kOk);
  blocksAtStart_ = LiveBlocks();
  UseRuntimeTypeSizes();
  ASSERT_NE(g_QlTypeSizeFunction, nullptr);
  // The buttons are indented like the list and follow it, so the list is child 0. With ListProps()
  // giving "unique(sameKey, confirm)" the list line ends in "| unique(sameKey, confirm)".
  const std::string section = "dialog d\n  list rows - | " + ListProps() +
                              "\n  button Add\n  button Edit\n  button Delete\n  button MoveUp\n  button MoveDown\n";
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", section.c_str()));
  dialog_ = ornwick::test::Build(gui_, "s");
  ASSERT_NE(dialog_, nullptr);
  list_ = dynamic_cast<CListItem*>(dialog_->GetChild(0));
  ASSERT_NE(list_, nullptr);
  MakeView();
  ASSERT_NE(view_->Binding().elementSize, 0u);
}

void ListFixture::MakeView() {
  // Tests call this again for a fresh view, so the list lets go of the old sink before the
  // assignment below destroys it.
  list_->SetSink(nullptr, false);
  view_ = std::make_unique<CVectorView>();
  list_->SetSink(view_.get(), false);
  view_->OnInit();
  ASSERT_TRUE(view_->OnSetType(kRowId));
  cNodeValue value;
  value.SetDataRef(cNodeDataRef{&vector_, kRowId, 0});
  ASSERT_TRUE(view_->OnSetValue(value));
}

void ListFixture::TearDown() {
  cVectorData rows;
  InitTypedDataRef(rows, &vector_, kRowId, 0);
  // The rows live in vector_, not in the view, so they are cleared explicitly through a temporary
  // wrapper.
  rows.Clear();
  view_.reset();
  g_QlTypeSizeFunction = nullptr;
  GuiRootFixture::TearDown();
}

TestRow& ListFixture::AddRow(const char* key, tDWORD number) {
  cVectorData rows;
  InitTypedDataRef(rows, &vector_, kRowId, 0);
  // Inserting at Count() appends: with one row present the new one gets index 1. Its fields are
  // set before the reload so that the list sees them filled.
  auto* row = static_cast<TestRow*>(rows.Insert(rows.Count()));
  row->key = key;
  row->number = number;
  list_->ReloadRows();
  return *row;
}

cNodeValue ListFixture::RunOperator(const char* name, cNode** args) {
  return RunViewOperator(*view_, gui_, list_, name, args);
}

void UseRuntimeTypeSizes() {
  QlFunction typeSize = nullptr;
  // Cleared first, so a failed lookup leaves null for the SetUp checks to catch instead of an
  // earlier pointer.
  g_QlTypeSizeFunction = nullptr;
  if (g_QuindleRoot->ResolveExport(&typeSize, quindle::kExportKindCore, quindle::kExportTypeSize, 0) >= 0) {
    g_QlTypeSizeFunction = reinterpret_cast<QlTypeSizeFunction>(typeSize);
  }
}

cNodeValue RunViewOperator(CListItemSink& view, CRootItem* root, CItemBase* list, const char* name, cNode** args) {
  cNodeValue result;
  cNode* node = view.CreateOperator(name, args, nullptr);
  // A missing operator fails the test without stopping it, and the caller gets the default value.
  EXPECT_NE(node, nullptr) << name;
  if (node == nullptr) return result;
  cNodeContext context;
  context.rootItem = root;
  context.item = list;
  node->Exec(result, &context, true);
  node->Destroy();
  return result;
}

}  // namespace product::ui::test

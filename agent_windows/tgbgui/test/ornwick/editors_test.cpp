// A list button's editor: the section its description names, run as a modal dialog over the
// element the list edits, its items bound to the element's fields, OK writing them and cancel
// leaving them, the host acting inside the run through its hook.
#include <ornwick/items.h>
#include <ornwick/modal_hook.h>
#include <ornwick/test_api.h>

#include <tgbgui/list_item_sink.h>
#include <tgbgui/node_value.h>

#include <product/common/vector.h>
#include <product/common/wstring.h>

#include <component/uvo/text/utf8.h>

#include <quindle/root.h>
#include <quindle/test_hooks.h>
#include <quindle/type_ids.h>

#include "ornwick_fixture.h"
#include "ser_test_classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ornwick::test::AddSection;
using ornwick::test::Build;
using ornwick::test::FindItem;

constexpr tDWORD kOptionsId = 0x7E5E0100;
constexpr tDWORD kMaskId = 0x7E5E0200;
constexpr tDWORD kObjectId = 0x7E5E0300;
constexpr tDWORD kTableId = 0x7E5E0400;

struct Options : cSerializable {
  tDWORD GetSerId() const override { return kOptionsId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kOptionsId || cSerializable::IsBasedOn(serId); }
  tDWORD Recursive = 0;
};

struct Mask : cSerializable {
  static constexpr tDWORD kSerId = kMaskId;
  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || cSerializable::IsBasedOn(serId); }
  tDWORD Level = 0;
};

// A list's row: a text, a number, an embedded object, one behind a pointer and rows of its own.
struct ScanObject : cSerializable {
  static constexpr tDWORD kSerId = kObjectId;
  tDWORD GetSerId() const override { return kSerId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kSerId || cSerializable::IsBasedOn(serId); }
  cWString Path;
  tDWORD Size = 0;
  Options Settings;
  Options* Extra = nullptr;
  cVector<Mask, cCtrFactory<Mask>> Masks;
};

struct Table : cSerializable {
  tDWORD GetSerId() const override { return kTableId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kTableId || cSerializable::IsBasedOn(serId); }
  cVector<ScanObject, cCtrFactory<ScanObject>> Objects;
  tDWORD Count = 0;
};

const cSerDescriptor* Descriptors() {
  using product::test::Field;
  using product::test::OffsetOf;
  static const cSerDescField options[] = {
      Field(quindle::kTypeUInt32, "Recursive", 0, OffsetOf(&Options::Recursive), 4),
      product::test::kEnd,
  };
  static const cSerDescField mask[] = {
      Field(quindle::kTypeUInt32, "Level", 0, OffsetOf(&Mask::Level), 4),
      product::test::kEnd,
  };
  static const cSerDescField object[] = {
      Field(quindle::kTypeWString, "Path", 0, OffsetOf(&ScanObject::Path), sizeof(cWString)),
      Field(quindle::kTypeUInt32, "Size", 0, OffsetOf(&ScanObject::Size), 4),
      Field(kOptionsId, "Settings", 0, OffsetOf(&ScanObject::Settings), sizeof(Options)),
      Field(kOptionsId, "Extra", quindle::kFieldPointer, OffsetOf(&ScanObject::Extra), sizeof(Options*)),
      Field(kMaskId, "Masks", quindle::kFieldVector, OffsetOf(&ScanObject::Masks), sizeof(ScanObject::Masks)),
      product::test::kEnd,
  };
  static const cSerDescField table[] = {
      Field(kObjectId, "Objects", quindle::kFieldVector, OffsetOf(&Table::Objects), sizeof(Table::Objects)),
      Field(quindle::kTypeUInt32, "Count", 0, OffsetOf(&Table::Count), 4),
      product::test::kEnd,
  };
  static const cSerDescriptor descriptors[] = {
      product::test::Described<Options>(kOptionsId, "Options", options),
      product::test::Described<Mask>(kMaskId, "Mask", mask),
      product::test::Described<ScanObject>(kObjectId, "ScanObject", object),
      product::test::Described<Table>(kTableId, "Table", table),
  };
  return descriptors;
}

// A list's sink as the product's list view acts on its buttons: "Add" edits a new element and
// appends it when the edit step answers true; "Edit" edits the first row in place.
template <class RowT>
class EditingList final : public CListItemSink {
 public:
  explicit EditingList(IQuindleRoot& runtime) : runtime_(runtime) {}

  bool OnSetType(tDWORD typeId) override { return typeId == RowT::kSerId && List()->SetDataType(typeId); }
  bool OnSetValue(cNodeValue& value) override {
    const cNodeDataRef* const reference = value.GetDataRef();
    if (reference == nullptr) return false;
    rows_ = static_cast<cVector<RowT, cCtrFactory<RowT>>*>(reference->data);
    return true;
  }
  bool GetInfo(tWord record) override {
    reinterpret_cast<CVectorViewInfo*>(record)->count = rows_ != nullptr ? rows_->Count() : 0;
    return true;
  }
  void* GetItem(tDWORD index) override { return rows_ != nullptr && index < rows_->Count() ? &(*rows_)[index] : nullptr; }
  bool OnClicked(CItemBase* item, tWord, tWord) override {
    if (rows_ == nullptr) return false;
    bool answer = false;
    if (item->m_strItemId == "Add") {
      cSerializable* made = nullptr;
      if (runtime_.CreateSerializable(RowT::kSerId, &made) < 0) return true;
      if (item->RunScript(10, made, &answer) && answer) rows_->AddCopy(static_cast<const RowT&>(*made));
      runtime_.DestroySerializable(made);
    } else if (item->m_strItemId == "Edit" && rows_->Count() > 0) {
      item->RunScript(10, &(*rows_)[0], &answer);
    }
    return true;
  }

 private:
  IQuindleRoot& runtime_;
  cVector<RowT, cCtrFactory<RowT>>* rows_ = nullptr;
};

// Gives the lists their sinks, as the product's sink factory does by the third name.
class RootSink final : public CItemSink {
 public:
  // The runtime is loaded once the fixture is set up.
  explicit RootSink(IQuindleRoot*& runtime) : runtime_(runtime) {}
  void CreateSink(CItemBase* item, void*) override {
    if (item->m_strItemAlias == "objects") item->SetSink(new EditingList<ScanObject>(*runtime_), true);
    if (item->m_strItemAlias == "masks") item->SetSink(new EditingList<Mask>(*runtime_), true);
  }

 private:
  IQuindleRoot*& runtime_;
};

constexpr char kPage[] = R"(
dialog Page
  list Objects objects | field(Objects)
    column Path - | field(Path)
    button Add - | accept editor(Editor.ScanObject)
    button Edit - | editor(Editor.ScanObject)
)";

constexpr char kEditor[] = R"(
dialog Editor.ScanObject - | size(3)
  edit Path - | field(Path)
  edit Size - | field(Size)
  group Settings -
    check Recursive - | field(Settings.Recursive)
    check Extra - | field(Extra.Recursive)
  list Masks masks | field(Masks)
    column Level - | field(Level)
    button Add - | accept editor(Editor.Mask)
  button ok
  button cancel
)";

constexpr char kMaskEditor[] = R"(
dialog Editor.Mask
  edit Level - | field(Level)
)";

std::string Utf8(const cWString& text) {
  std::string out;
  uvo::text::Utf16ToUtf8(text.Text(), text.Length(), out);
  return out;
}

std::string LastTrace() {
  tDWORD level = 0;
  return QuindleTestHooks()->TraceLine(QuindleTestHooks()->TraceCount() - 1, nullptr, &level);
}

// What the host's hook does in one modal run, and the runs it saw.
struct Host {
  std::vector<std::function<tDWORD(const ornwick::ModalRun&)>> runs;  // in the order the runs come
  std::vector<std::string> seen;                                      // "DIALOG/SECTION/DESCRIBED"

  static tDWORD Hook(void* context, const ornwick::ModalRun& run) {
    auto& host = *static_cast<Host*>(context);
    host.seen.push_back(std::string(run.dialogId) + "/" + run.section + "/" + std::to_string(run.described));
    if (host.seen.size() > host.runs.size()) return run.described;
    return host.runs[host.seen.size() - 1](run);
  }
};

// An item of the open editor found as the automation server finds it, with a value set on it.
void SetText(const ornwick::ModalRun& run, const char* path, const char* text) {
  CItemBase* const item = run.dialog->GetRoot()->FindByPath(path, 0, false);
  ASSERT_NE(item, nullptr) << path;
  cNodeValue value;
  value.SetString(text);
  item->SetValue(value);
}
void SetNumber(const ornwick::ModalRun& run, const char* path, std::int64_t number) {
  CItemBase* const item = run.dialog->GetRoot()->FindByPath(path, 0, false);
  ASSERT_NE(item, nullptr) << path;
  item->SetValueInt(number, 0, 0);
}
void Click(const ornwick::ModalRun& run, const char* path) {
  CItemBase* const item = run.dialog->GetRoot()->FindByPath(path, 0, false);
  ASSERT_NE(item, nullptr) << path;
  item->RunCommand(0, 1, 0);
}

class EditorsTest : public ornwick::test::OrnwickFixture {
 protected:
  void SetUp() override {
    OrnwickFixture::SetUp();
    for (const cSerDescriptor* descriptor = Descriptors(); descriptor != Descriptors() + 4; ++descriptor) {
      ASSERT_EQ(root_->RegisterDescriptor(descriptor), quindle::kOk);
    }
    ornwick::test::ClearItemCalls();
    gui_ = ornwick::test::CreateRoot(&rootSink_, false);
    ASSERT_NE(gui_, nullptr);
    ASSERT_TRUE(AddSection(gui_, "Page", kPage));
    ASSERT_TRUE(AddSection(gui_, "Editor.ScanObject", kEditor));
    ASSERT_TRUE(AddSection(gui_, "Editor.Mask", kMaskEditor));
    OrnwickSetModalHook(&Host::Hook, &host_);
  }
  void TearDown() override {
    OrnwickSetModalHook(nullptr, nullptr);
    if (gui_ != nullptr) gui_->Destroy();
    // The rows are on the root's heap, which the fixture checks is empty.
    table_.Objects.Clear();
    OrnwickFixture::TearDown();
  }

  // The page over the table; its list's button of that name.
  CItemBase* Button(const char* name) {
    if (page_ == nullptr) {
      gui_->BindData(&table_, 0, 0);
      page_ = Build(gui_, "Page");
    }
    CItemBase* const list = page_ != nullptr ? FindItem(page_, "Objects") : nullptr;
    return list != nullptr ? FindItem(list, name) : nullptr;
  }

  static std::vector<std::string> Ops(const char* a, const char* b = "") {
    std::vector<std::string> ops;
    for (const ornwick::test::ItemCall& call : ornwick::test::ItemCalls()) {
      if (call.op == a || call.op == b) ops.push_back(call.op + " " + call.text + " " + std::to_string(call.first));
    }
    return ops;
  }

  RootSink rootSink_{root_};
  CRootItem* gui_ = nullptr;
  CItemBase* page_ = nullptr;
  Table table_;
  Host host_;
};

// The fields set in the editor, found by the editor's identifier, a row added to its own list
// through a nested editor, then OK: the new row holds them all.
TEST_F(EditorsTest, AddThroughTheEditorAppendsARowWithTheFieldsSetInIt) {
  host_.runs.push_back([](const ornwick::ModalRun& run) {
    SetText(run, "Editor.ScanObject.Path", "C:\\Data");
    SetNumber(run, "Editor.ScanObject.Size", 12);
    SetNumber(run, "Editor.ScanObject.Settings.Recursive", 1);
    Click(run, "Editor.ScanObject.Masks.Add");
    return ornwick::kModalOk;
  });
  host_.runs.push_back([](const ornwick::ModalRun& run) {
    SetNumber(run, "Editor.Mask.Level", 3);
    return ornwick::kModalOk;
  });
  CItemBase* const add = Button("Add");
  ASSERT_NE(add, nullptr);
  add->RunCommand(0, 1, 0);

  EXPECT_EQ(host_.seen, (std::vector<std::string>{"Editor.ScanObject/Editor.ScanObject/1", "Editor.Mask/Editor.Mask/1"}));
  ASSERT_EQ(table_.Objects.Count(), 1u);
  const ScanObject& added = table_.Objects[0];
  EXPECT_EQ(Utf8(added.Path), "C:\\Data");
  EXPECT_EQ(added.Size, 12u);
  EXPECT_EQ(added.Settings.Recursive, 1u);
  ASSERT_EQ(added.Masks.Count(), 1u);
  EXPECT_EQ(added.Masks[0].Level, 3u);
  EXPECT_EQ(Ops("EditorClosed", "EditorRefused"),
            (std::vector<std::string>{"EditorClosed Editor.Mask 1", "EditorClosed Editor.ScanObject 1"}));
  // The editors are gone with their runs.
  EXPECT_EQ(gui_->FindByPath("Editor.ScanObject", 0, false), nullptr);
}

// Edit works on the row's element: OK writes what was set, cancel and a failed run leave it; with
// nothing from the host the description decides (the "Edit" button has no "accept": cancel).
TEST_F(EditorsTest, EditThroughTheEditorChangesTheRowOnlyWhenItClosesWithOk) {
  struct Case {
    const char* name;
    bool hooked;
    tDWORD result;  // what the host's run answers
    bool changed;
  };
  const Case cases[] = {
      {"OK", true, ornwick::kModalOk, true},
      {"cancel", true, ornwick::kModalCancel, false},
      {"no result", true, ornwick::kModalNoResult, false},
      {"no host, no accept", false, 0, false},
  };
  CItemBase* const edit = Button("Edit");
  ASSERT_NE(edit, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table_.Objects.Clear();
    ScanObject* const row = table_.Objects.Add();
    ASSERT_NE(row, nullptr);
    row->Size = 5;
    ASSERT_NE(row->Masks.Add(), nullptr);
    host_ = Host{};
    host_.runs.push_back([&c](const ornwick::ModalRun& run) {
      SetNumber(run, "Editor.ScanObject.Size", 8);
      return c.result;
    });
    OrnwickSetModalHook(c.hooked ? &Host::Hook : nullptr, &host_);
    edit->RunCommand(0, 1, 0);
    ASSERT_EQ(table_.Objects.Count(), 1u);
    EXPECT_EQ(table_.Objects[0].Size, c.changed ? 8u : 5u);
    EXPECT_EQ(table_.Objects[0].Masks.Count(), 1u);
    EXPECT_EQ(host_.seen.size(), c.hooked ? 1u : 0u);
  }
}

// Without a host, an editor of a button with "accept" closes with OK as its description says.
TEST_F(EditorsTest, WithNothingFromTheHostTheButtonsDescriptionCloses) {
  OrnwickSetModalHook(nullptr, nullptr);
  CItemBase* const add = Button("Add");
  ASSERT_NE(add, nullptr);
  add->RunCommand(0, 1, 0);
  ASSERT_EQ(table_.Objects.Count(), 1u);
  EXPECT_EQ(Ops("EditorClosed"), (std::vector<std::string>{"EditorClosed Editor.ScanObject 1"}));
}

// As a dialog sink's modal run: a second editor of a section that is open already is not opened;
// the open one comes to the front and the nested edit is refused, saying why.
TEST_F(EditorsTest, AnEditorOfASectionThatIsOpenAlreadyRefusesTheEditSayingWhy) {
  std::string recursive = kEditor;
  recursive.replace(recursive.find("editor(Editor.Mask)"), std::string("editor(Editor.Mask)").size(),
                    "editor(Editor.ScanObject)");
  ASSERT_TRUE(AddSection(gui_, "Editor.ScanObject", recursive.c_str()));
  host_.runs.push_back([](const ornwick::ModalRun& run) {
    Click(run, "Editor.ScanObject.Masks.Add");
    return ornwick::kModalOk;
  });
  CItemBase* const add = Button("Add");
  ASSERT_NE(add, nullptr);
  add->RunCommand(0, 1, 0);
  EXPECT_EQ(host_.seen.size(), 1u);
  ASSERT_EQ(table_.Objects.Count(), 1u);
  EXPECT_EQ(table_.Objects[0].Masks.Count(), 0u);
  EXPECT_EQ(Ops("EditorOpen", "BringToFront").size(), 2u);
  tDWORD level = 0;
  EXPECT_EQ(QuindleTestHooks()->TraceLine(QuindleTestHooks()->TraceCount() - 1, nullptr, &level),
            std::string("ornwick: editor \"Editor.ScanObject\" of \"Add\" refused: it is open already, the edit is "
                        "cancelled"));
  EXPECT_EQ(level, 200u);
}

// An editor that cannot run answers false (nothing added) and says why in the trace.
TEST_F(EditorsTest, AnEditorThatCannotRunIsRefusedNamingWhatIsWrong) {
  struct Case {
    const char* editor;   // the section the Add button names
    const char* section;  // its text; null: none
    const char* why;
  };
  const Case cases[] = {
      {"Editor.Missing", nullptr, "there is no such section"},
      {"Editor.Group", "group Editor.Group\n  edit Path - | field(Path)\n", "the section describes a group, not a dialog"},
      {"Editor.Wrong", "dialog Editor.Wrong\n  group g\n    edit Nope - | field(Settings.Nope)\n",
       "the element has no field \"Settings.Nope\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    ornwick::test::ClearItemCalls();
    if (c.section != nullptr) {
      ASSERT_TRUE(AddSection(gui_, c.editor, c.section));
    }
    const std::string page = std::string("dialog Page\n  list Objects objects | field(Objects)\n    button Add - | accept editor(") +
                             c.editor + ")\n";
    ASSERT_TRUE(AddSection(gui_, "Page", page.c_str()));
    if (page_ != nullptr) page_->Destroy();
    page_ = nullptr;
    CItemBase* const add = Button("Add");
    ASSERT_NE(add, nullptr);
    add->RunCommand(0, 1, 0);
    EXPECT_EQ(table_.Objects.Count(), 0u);
    EXPECT_EQ(host_.seen.size(), 0u);
    EXPECT_EQ(Ops("EditorRefused", "RunEditor").size(), 1u);
    EXPECT_EQ(LastTrace(), std::string("ornwick: editor \"") + c.editor + "\" of \"Add\" refused: " + c.why);
  }
  // A button of no list: no row type tells what the element is.
  ASSERT_TRUE(AddSection(gui_, "Lone", "dialog Lone\n  button Add - | accept editor(Editor.ScanObject)\n"));
  CItemBase* const lone = Build(gui_, "Lone");
  ASSERT_NE(lone, nullptr);
  ScanObject element;
  bool answer = true;
  EXPECT_TRUE(FindItem(lone, "Add")->RunScript(10, &element, &answer));
  EXPECT_FALSE(answer);
  EXPECT_EQ(LastTrace(),
            "ornwick: editor \"Editor.ScanObject\" of \"Add\" refused: the button serves no list whose rows are objects");
}

}  // namespace

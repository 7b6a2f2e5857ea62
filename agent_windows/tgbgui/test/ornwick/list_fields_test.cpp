// Lists bound to a vector field by their description: the sink gets the vector, columns show the
// fields of each row's element, cell edits write them, and the page hears of every change.
#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <tgbgui/list_item_sink.h>
#include <tgbgui/node_value.h>

#include <product/common/vector.h>
#include <product/common/vector_data.h>
#include <product/common/wstring.h>

#include <component/uvo/text/utf8.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <quindle/type_ids.h>

#include <quindle/test_hooks.h>

#include "ornwick_fixture.h"
#include "ser_test_classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ornwick::test::AddSection;
using ornwick::test::Build;
using ornwick::test::FindItem;
using Log = std::vector<std::string>;

// Each id appears in its class's GetSerId and IsBasedOn, in its descriptor and in the fields that
// hold such an object; all of these have to agree.
constexpr tDWORD kInnerId = 0x7E5D0100;
constexpr tDWORD kRowId = 0x7E5D0200;
constexpr tDWORD kTableId = 0x7E5D0300;

// Reached from a row both as an embedded object and through a pointer, so one field, Result,
// serves to test both kinds of dotted path.
struct Inner : cSerializable {
  tDWORD GetSerId() const override { return kInnerId; }
  // Accepts its own id and whatever the base class accepts.
  bool IsBasedOn(tDWORD serId) const override { return serId == kInnerId || cSerializable::IsBasedOn(serId); }
  tDWORD Result = 0;
};

// A row with a field of every value type the settings catalogue has, an embedded object and one
// behind a pointer.
struct Row : cSerializable {
  tDWORD GetSerId() const override { return kRowId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kRowId || cSerializable::IsBasedOn(serId); }
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  tDWORD u32 = 0;
  // Stored unsigned; the type id in the descriptor is what makes it read as signed, so 0xFFFFFFF9
  // shows as -7.
  tDWORD i32 = 0;
  tDWORD b32 = 0;
  std::uint8_t bByte = 0;
  std::uint64_t u64 = 0;
  std::uint64_t when = 0;
  std::uint64_t bin8 = 0;
  cWString text;
  // Raw bytes without a length of their own: the descriptor gives the 16.
  std::uint8_t guid[16] = {};
  uvo::types::u16string_t wide;
  uvo::types::string_t narrow;
  uvo::types::byte_vector_t bytes;
  Inner Embedded;
  // Not owned by the row: the tests point it at a local object or leave it null.
  Inner* pointed = nullptr;
};

// The settings object the page binds: its rows, and a number behind a pointer.
struct Table : cSerializable {
  tDWORD GetSerId() const override { return kTableId; }
  bool IsBasedOn(tDWORD serId) const override { return serId == kTableId || cSerializable::IsBasedOn(serId); }
  tDWORD count = 0;
  // Rows hold the framework's strings, which move by construction, not as bytes.
  cVector<Row, cCtrFactory<Row>> Rows;
  // Stays null in these tests, so that a path through it, more.Result, has no object to end in.
  Inner* more = nullptr;
};

// Describes the three classes to the runtime. The names given here are the ones a page's
// field(...) refers to, and each is paired with the member's offset, type id and size, so a
// renamed or retyped member must be changed here too. The arrays are static because the returned
// descriptors are used after the function has returned.
const cSerDescriptor* Descriptors() {
  using product::test::Field;
  using product::test::OffsetOf;
  // Each field array ends with kEnd, which must stay last.
  static const cSerDescField inner[] = {
      Field(quindle::kTypeUInt32, "Result", 0, OffsetOf(&Inner::Result), 4),
      product::test::kEnd,
  };
  static const cSerDescField row[] = {
      Field(quindle::kTypeUInt8, "u8", 0, OffsetOf(&Row::u8), 1),
      Field(quindle::kTypeUInt16, "u16", 0, OffsetOf(&Row::u16), 2),
      Field(quindle::kTypeUInt32, "u32", 0, OffsetOf(&Row::u32), 4),
      Field(0x07, "i32", 0, OffsetOf(&Row::i32), 4),
      Field(quindle::kTypeBool32, "b32", 0, OffsetOf(&Row::b32), 4),
      Field(quindle::kTypeBoolByte, "bByte", 0, OffsetOf(&Row::bByte), 1),
      Field(quindle::kTypeUInt64, "u64", 0, OffsetOf(&Row::u64), 8),
      Field(quindle::kTypeDateTime, "when", 0, OffsetOf(&Row::when), 8),
      Field(0x13, "bin8", 0, OffsetOf(&Row::bin8), 8),
      Field(quindle::kTypeWString, "text", 0, OffsetOf(&Row::text), sizeof(cWString)),
      Field(quindle::kTypeBinary, "guid", 0, OffsetOf(&Row::guid), 16),
      Field(quindle::kTypeWideString, "wide", 0, OffsetOf(&Row::wide), sizeof(uvo::types::u16string_t)),
      Field(quindle::kTypeNarrowString, "narrow", 0, OffsetOf(&Row::narrow), sizeof(uvo::types::string_t)),
      Field(quindle::kTypeByteVector, "bytes", 0, OffsetOf(&Row::bytes), sizeof(uvo::types::byte_vector_t)),
      Field(kInnerId, "Embedded", 0, OffsetOf(&Row::Embedded), sizeof(Inner)),
      Field(kInnerId, "pointed", quindle::kFieldPointer, OffsetOf(&Row::pointed), sizeof(Inner*)),
      product::test::kEnd,
  };
  // For Rows the type id is that of one element and the flag says that it is a vector; this id is
  // what the list offers its sink in OnSetType.
  static const cSerDescField table[] = {
      Field(quindle::kTypeUInt32, "count", 0, OffsetOf(&Table::count), 4),
      Field(kRowId, "Rows", quindle::kFieldVector, OffsetOf(&Table::Rows), sizeof(Table::Rows)),
      Field(kInnerId, "more", quindle::kFieldPointer, OffsetOf(&Table::more), sizeof(Inner*)),
      product::test::kEnd,
  };
  // SetUp registers exactly three of these, by a number written in its loop, so a further
  // descriptor needs that number raised.
  static const cSerDescriptor descriptors[] = {
      product::test::Described<Inner>(kInnerId, "Inner", inner),
      product::test::Described<Row>(kRowId, "Row", row),
      product::test::Described<Table>(kTableId, "Table", table),
  };
  return descriptors;
}

// A list sink over the vector the list hands it, noting what it hears.
class RowsSink final : public CListItemSink {
 public:
  // Keeps a reference, so the log must outlive the sink.
  explicit RowsSink(Log& log) : log_(log) {}

  // Asked before the value arrives; the sink takes rows of one type only and answers false to
  // others.
  bool OnSetType(tDWORD typeId) override {
    log_.push_back("OnSetType(" + std::to_string(typeId) + ")");
    return typeId == kRowId;
  }
  // Keeps a view of the vector inside the bound table, not a copy, so later changes to the table
  // are seen through it. A value that carries no data reference is refused before anything is
  // stored or logged.
  bool OnSetValue(cNodeValue& value) override {
    const cNodeDataRef* const reference = value.GetDataRef();
    if (reference == nullptr) return false;
    rows_.vector = static_cast<QlVectorData*>(reference->data);
    rows_.typeId = reference->typeId;
    rows_.flags = reference->flags;
    // The reference brings the vector, its type id and flags but no element size, which the view
    // needs in order to step from row to row.
    rows_.elementSize = sizeof(Row);
    log_.push_back("OnSetValue");
    return true;
  }
  // The record's address arrives as an integer; the count written there becomes the list's number
  // of rows.
  bool GetInfo(tWord record) override {
    reinterpret_cast<CVectorViewInfo*>(record)->count = rows_.Count();
    return true;
  }
  // The index starts at 0 while a CListRow counts from 1: row 1 of the list is Rows[0].
  void* GetItem(tDWORD index) override { return rows_.At(index); }
  // The comma operator logs first and then gives the answer, which is whether the edit may go
  // ahead.
  bool OnChangingData(CItemBase* item) override { return Note("OnChangingData", item), allowChange; }
  // Answers false after logging; the tests then see the page's sink hear of the same change.
  bool OnChangedData(CItemBase* item) override { return Note("OnChangedData", item), false; }
  bool OnClicked(CItemBase* item, tWord point, tWord event) override {
    log_.push_back("OnClicked(" + item->m_strItemId + ", " + std::to_string(point) + ", " + std::to_string(event) + ")");
    return true;
  }

  bool allowChange = true;

 private:
  // "Slot(item: field)" with the field the item's change record names.
  void Note(const char* slot, CItemBase* item) {
    // An item may have no change record, or one that names no field yet, as before an edit; both
    // are noted as "-".
    CDataChange* const change = item->GetDataChange();
    log_.push_back(std::string(slot) + "(" + item->m_strItemId + ": " +
                   (change != nullptr && change->GetFieldName() != nullptr ? change->GetFieldName() : "-") + ")");
  }

  cVectorData rows_;
  Log& log_;
};

// Gives a list whose third name is "vector" a rows sink, as the product's sink factory does.
class PageSink final : public CItemSink {
 public:
  explicit PageSink(Log& log) : log_(log) {}
  // Called for the page's items; those with another third name, or none, get no sink here, which
  // one of the tests relies on.
  void CreateSink(CItemBase* item, void*) override {
    if (item->m_strItemAlias == "vector") item->SetSink(new RowsSink(log_), true);
  }
  bool OnChangedData(CItemBase* item) override {
    CDataChange* const change = item->GetDataChange();
    // Adds to the field's name whether the change comes from the data bound to the page, which is
    // how the tests tell that the list passed on its source.
    log_.push_back("page.OnChangedData(" + item->m_strItemId + ": " +
                   (change != nullptr && change->GetFieldName() != nullptr ? change->GetFieldName() : "-") +
                   (change != nullptr && change->IsSourceIn(item->GetDataRoot()) ? ", in the page's data" : "") + ")");
    return true;
  }

 private:
  Log& log_;
};

// The first name of a column is what Column and FindItem search for; the path in field(...) is
// what is read and written. The two differ for the last two columns: "result" shows
// Embedded.Result and "pointed" shows pointed.Result.
constexpr char kPage[] = R"(
dialog d
  group g
    list rows vector | field(Rows)
      column u8 - | field(u8)
      column u16 - | field(u16)
      column u32 - | field(u32)
      column i32 - | field(i32)
      column b32 - | field(b32)
      column bByte - | field(bByte)
      column u64 - | field(u64)
      column when - | field(when)
      column bin8 - | field(bin8)
      column text - | field(text)
      column guid - | field(guid)
      column wide - | field(wide)
      column narrow - | field(narrow)
      column bytes - | field(bytes)
      column result - | field(Embedded.Result)
      column pointed - | field(pointed.Result)
      button Add - | accept
      button Delete
)";

class ListFieldsTest : public ornwick::test::OrnwickFixture {
 protected:
  void SetUp() override {
    OrnwickFixture::SetUp();
    // Registered before a page is built, because the list and its columns find their fields by
    // name through these descriptors.
    for (const cSerDescriptor* descriptor = Descriptors(); descriptor != Descriptors() + 3; ++descriptor) {
      ASSERT_EQ(root_->RegisterDescriptor(descriptor), quindle::kOk);
    }
    ornwick::test::ClearItemCalls();
  }

  // The page built over the table, the dialog's data bound before its items are made.
  CListItem* BuildPage(const char* section = kPage) {
    // Overwrites gui_ without destroying an earlier root, so a test that builds more than one page
    // must destroy the last one and reset gui_ first.
    gui_ = ornwick::test::CreateRoot(&pageSink_, false);
    EXPECT_NE(gui_, nullptr);
    if (gui_ == nullptr || !AddSection(gui_, "s", section)) return nullptr;
    gui_->BindData(&table_, 0, 0);
    CItemBase* const dialog = Build(gui_, "s");
    // Null when the section did not build or "rows" is no list; callers assert on it before they
    // go on.
    return dialog != nullptr ? dynamic_cast<CListItem*>(FindItem(dialog, "rows")) : nullptr;
  }
  void TearDown() override {
    // The root goes first, since its list's sink still points into the table's vector, which is
    // emptied next.
    if (gui_ != nullptr) gui_->Destroy();
    // The rows are on the root's heap, which the fixture checks is empty.
    table_.Rows.Clear();
    OrnwickFixture::TearDown();
  }

  static CHeaderNode* Column(CListItem* list, const char* name) {
    return list->GetHeaderRoot()->FindSubColumn(name);
  }
  // Tests ask for the success and the refusal under one call, so an unexpected refusal shows up as
  // an extra or different entry instead of being missed.
  static std::vector<std::string> Ops(const char* a, const char* b = "") {
    std::vector<std::string> ops;
    for (const ornwick::test::ItemCall& call : ornwick::test::ItemCalls()) {
      if (call.op == a || call.op == b) ops.push_back(call.op + " " + call.text);
    }
    return ops;
  }

  // Declared before the page's sink, which is constructed with a reference to it.
  Log log_;
  PageSink pageSink_{log_};
  CRootItem* gui_ = nullptr;
  Table table_;
};

// Needs at least one traced line, as it reads the one at count minus 1.
std::string LastTrace() {
  tDWORD level = 0;
  return QuindleTestHooks()->TraceLine(QuindleTestHooks()->TraceCount() - 1, nullptr, &level);
}

std::string Utf8(const cWString& text) {
  std::string out;
  uvo::text::Utf16ToUtf8(text.Text(), text.Length(), out);
  return out;
}

TEST_F(ListFieldsTest, TheSinkGetsTheVectorAndTheColumnsShowEveryValueTypeOfEachRow) {
  Inner elsewhere;
  elsewhere.Result = 77;
  // Both rows get the same values except for the text and the pointer, which is null in the second
  // row.
  for (int i = 0; i < 2; ++i) {
    Row* const row = table_.Rows.Add();
    ASSERT_NE(row, nullptr);
    row->u8 = 255;
    row->u16 = 65535;
    // Above 2147483647, so reading it as a signed 32-bit number would give a negative one.
    row->u32 = 4000000000u;
    row->i32 = 0xFFFFFFF9u;
    row->b32 = 1;
    row->bByte = 1;
    // The largest value a signed 64-bit number holds, since the test compares cells through
    // ToInt64.
    row->u64 = 9223372036854775807ull;
    row->when = 638000000000000000ull;
    row->bin8 = 0x0102030405060708ull;
    row->text.AssignNarrow(i == 0 ? "first" : "second");
    // Bytes A0 to AF in memory order, which the cell shows as 32 hex digits in that same order.
    for (std::uint8_t b = 0; b < 16; ++b) row->guid[b] = static_cast<std::uint8_t>(0xA0 + b);
    row->wide = u"a wide text";
    row->narrow = "a narrow text, long enough";
    row->bytes.push_back(0xCA);
    row->bytes.push_back(0xFE);
    row->Embedded.Result = 41;
    row->pointed = i == 0 ? &elsewhere : nullptr;
  }
  CListItem* const list = BuildPage();
  ASSERT_NE(list, nullptr);
  // The exact log also proves the order, type before value, and that each was asked once while the
  // page was built.
  EXPECT_EQ(log_, (Log{"OnSetType(" + std::to_string(kRowId) + ")", "OnSetValue"}));
  EXPECT_EQ(Ops("BindList", "BindListRefused"), (std::vector<std::string>{"BindList Rows"}));
  ASSERT_EQ(list->GetRootRowNode()->GetVirtualRowCount(), 2u);
  // The list has 18 children in its description; the two buttons are not columns.
  EXPECT_EQ(list->GetHeaderRoot()->GetSubColumnCount(), 16u);

  struct Case {
    const char* column;
    const char* text;   // the cell's text; null: no cell
    std::int64_t number;  // the value as a number
  };
  const Case cases[] = {
      {"u8", "255", 255},
      {"u16", "65535", 65535},
      {"u32", "4000000000", 4000000000},
      // The converter's signed ids read signed, booleans 0 or 1.
      {"i32", "-7", -7},
      {"b32", "1", 1},
      {"bByte", "1", 1},
      {"u64", "9223372036854775807", 9223372036854775807},
      {"when", "638000000000000000", 638000000000000000},
      {"bin8", "72623859790382856", 0x0102030405060708},
      {"text", "first", 0},
      {"guid", "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", 0},
      {"wide", "a wide text", 0},
      {"narrow", "a narrow text, long enough", 0},
      {"bytes", "CAFE", 0},
      {"result", "41", 41},
      {"pointed", "77", 77},
  };
  // Row numbers start at 1, so this is Rows[0].
  const CListRow first{list->GetRootRowNode(), 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    CListCellInfo info;
    ASSERT_TRUE(list->GetCellInfo(&first, Column(list, c.column), &info, 0));
    ASSERT_NE(info.cell, nullptr);
    EXPECT_STREQ(info.cell->GetText(), c.text);
    // A 0 in the table means the number is not checked, as for texts and binary values.
    if (c.number != 0) {
      EXPECT_EQ(info.cell->GetValue()->ToInt64(), c.number);
    }
  }
  // The second row's pointer holds nothing: no cell; a row past the list has none either.
  CListCellInfo info;
  const CListRow second{list->GetRootRowNode(), 2};
  EXPECT_TRUE(list->GetCellInfo(&second, Column(list, "text"), &info, 0));
  EXPECT_STREQ(info.cell->GetText(), "second");
  EXPECT_FALSE(list->GetCellInfo(&second, Column(list, "pointed"), &info, 0));
  const CListRow past{list->GetRootRowNode(), 3};
  EXPECT_FALSE(list->GetCellInfo(&past, Column(list, "text"), &info, 0));
  // The same record held a cell after the "text" lookup above, so a failed lookup also clears it.
  EXPECT_EQ(info.cell, nullptr);
  // A cell reads the element as it is now.
  table_.Rows[0].u16 = 7;
  ASSERT_TRUE(list->GetCellInfo(&first, Column(list, "u16"), &info, 0));
  EXPECT_STREQ(info.cell->GetText(), "7");
}

TEST_F(ListFieldsTest, ACellValueEditsTheRowsFieldAsAnItemEditDoesAndRefusesWhatItCannotWrite) {
  Inner elsewhere;
  // Only the first row gets an object behind its pointer; the second keeps null for the refused
  // "pointed" edit of row 2.
  for (int i = 0; i < 2; ++i) ASSERT_NE(table_.Rows.Add(), nullptr);
  table_.Rows[0].pointed = &elsewhere;
  CListItem* const list = BuildPage();
  ASSERT_NE(list, nullptr);
  const std::size_t tracesBefore = QuindleTestHooks()->TraceCount();

  struct Case {
    const char* column;
    tDWORD row;
    const char* text;  // set as text; null: the number
    std::int64_t number;
    const char* refusal;  // null: written
  };
  // The four refusals differ: 256 is one more than a u8 holds, row 2 has a null pointer, row 3 is
  // past the two rows, and a plain number is not accepted for the date field although its eight
  // bytes could hold it.
  const Case cases[] = {
      {"u32", 2, nullptr, 12, nullptr},
      {"text", 1, "renamed", 0, nullptr},
      {"pointed", 1, nullptr, 5, nullptr},
      {"u8", 1, nullptr, 256, "the value does not fit the field's type or range"},
      {"pointed", 2, nullptr, 5, "a pointer on the path holds no object"},
      {"u32", 3, nullptr, 5, "row 3 is not a row of the list"},
      {"when", 1, nullptr, 5, "the value does not fit the field's type or range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " row " + std::to_string(c.row));
    // Both logs are emptied for each case, so the comparisons below cover just this edit.
    ornwick::test::ClearItemCalls();
    log_.clear();
    cNodeValue value;
    if (c.text != nullptr) {
      value.SetString(c.text);
    } else {
      value.SetInt64(c.number);
    }
    const CListRow row{list->GetRootRowNode(), c.row};
    list->SetCellValue(&row, Column(list, c.column), &value);
    const std::string path = FindItem(list, c.column)->GetPropsText();
    // Cuts the path out of the column's description: "field(u32)" has 10 characters, 6 are skipped
    // in front and 3 are kept, leaving "u32".
    const std::string field = path.substr(6, path.size() - 7);
    if (c.refusal == nullptr) {
      EXPECT_EQ(Ops("EditField", "EditRefused"), (std::vector<std::string>{"EditField " + field}));
      // The change record names only the last part of a path: "pointed.Result" gives "Result".
      // Without a dot, npos + 1 wraps to 0 and the whole name is kept.
      const std::string name = field.substr(field.rfind('.') + 1);
      // The sink is asked before the write, when no field is named yet, and told after it; then
      // the page hears. An edit through the pointer also counts as in the page's data, although
      // the object itself lies outside the table.
      EXPECT_EQ(log_, (Log{"OnChangingData(rows: -)", "OnChangedData(rows: " + name + ")",
                           "page.OnChangedData(rows: " + name + ", in the page's data)"}));
    } else {
      EXPECT_EQ(Ops("EditField", "EditRefused"), (std::vector<std::string>{"EditRefused " + field}));
      // A refused edit reaches no sink, not even with the question before the change.
      EXPECT_EQ(log_, Log{});
      // Makes sure the line read next was not already there before the edits began.
      ASSERT_GT(QuindleTestHooks()->TraceCount(), tracesBefore);
      EXPECT_EQ(LastTrace(),
                "ornwick: edit of \"" + field + "\" refused: " + c.refusal);
    }
  }
  // List row 2 is Rows[1]; the edits of row 1 are found in Rows[0] and in the object it points to.
  EXPECT_EQ(table_.Rows[1].u32, 12u);
  EXPECT_EQ(Utf8(table_.Rows[0].text), "renamed");
  EXPECT_EQ(elsewhere.Result, 5u);
  EXPECT_EQ(table_.Rows[0].u8, 0u);
}

TEST_F(ListFieldsTest, ChangesOfTheRowsReachThePageAndABoundListKeepsOneRowSelected) {
  for (int i = 0; i < 3; ++i) ASSERT_NE(table_.Rows.Add(), nullptr);
  CListItem* const list = BuildPage();
  ASSERT_NE(list, nullptr);
  // Drops what building the page logged, leaving only the notices of ContentChanged.
  log_.clear();
  list->ContentChanged();
  // A change of the list's content as a whole is named after the vector's field, not after a field
  // of a row.
  EXPECT_EQ(log_, (Log{"OnChangedData(rows: Rows)", "page.OnChangedData(rows: Rows, in the page's data)"}));

  CRowNode* const rows = list->GetRootRowNode();
  rows->SetRowSelection(1, true, 1);
  // Without the multiple selection flag a new selection replaces the old one, so row 1 is dropped.
  rows->SetRowSelection(3, true, 1);
  EXPECT_EQ(ornwick::test::ListSelection(list), (std::vector<tDWORD>{3}));
  list->m_nState |= kListMultipleSelection;
  rows->SetRowSelection(2, true, 1);
  // The selection keeps the order in which rows were selected, 3 and then 2, not the order of the
  // rows.
  EXPECT_EQ(ornwick::test::ListSelection(list), (std::vector<tDWORD>{3, 2}));
}

// A described button runs its command when clicked: the click goes to the sinks from the button
// up; "accept" answers the button's edit step.
TEST_F(ListFieldsTest, DescribedButtonsRunTheirCommandAndAcceptAnswersTheEditStep) {
  CListItem* const list = BuildPage();
  ASSERT_NE(list, nullptr);
  CItemBase* const add = FindItem(list, "Add");
  CItemBase* const remove = FindItem(list, "Delete");
  ASSERT_NE(add->GetWindow(0, 0), nullptr);
  // Passes when at least one of the two bits in 0x28000 is set in the button's window flags.
  EXPECT_NE(add->GetWindow(0, 0)->m_nFlags & 0x28000u, 0u);
  log_.clear();
  // The second argument is the event: 1 is a click and reaches the sink as the last number of its
  // OnClicked; the 0 passed for the other button reaches no sink.
  add->RunCommand(0, 1, 0);
  remove->RunCommand(0, 0, 0);  // not a click
  EXPECT_EQ(log_, (Log{"OnClicked(Add, 0, 1)"}));

  bool answer = false;
  // Step 10 is the edit step. The return value says whether the button handled it, and the answer
  // comes separately through the pointer.
  EXPECT_TRUE(add->RunScript(10, nullptr, &answer));
  EXPECT_TRUE(answer);
  // This button has no "accept", so it does not handle the edit step; a step other than 10 is not
  // handled even by a button that has it.
  EXPECT_FALSE(remove->RunScript(10, nullptr, &answer));
  EXPECT_FALSE(add->RunScript(11, nullptr, &answer));
}

TEST_F(ListFieldsTest, AListThatCannotShowItsFieldSaysWhy) {
  table_.more = nullptr;
  struct Case {
    const char* line;
    const char* why;
  };
  // Each case stops the binding for a different reason: no sink to give the vector to, a field
  // that is a plain number, and a path that meets a null pointer.
  const Case cases[] = {
      {"list rows - | field(Rows)", "it has no sink (its third name names the sink type, as \"vector\")"},
      {"list rows vector | field(count)", "the field is no vector"},
      {"list rows vector | field(more.Result)", "a pointer on the path holds no object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ornwick::test::ClearItemCalls();
    CListItem* const list = BuildPage((std::string("dialog d\n  ") + c.line + "\n").c_str());
    ASSERT_NE(list, nullptr);
    // Takes what follows the first bracket, for example "more.Result)"; the closing bracket is
    // dropped where the text is used.
    const std::string path = std::string(c.line).substr(std::string(c.line).find('(') + 1);
    EXPECT_EQ(Ops("BindList", "BindListRefused"),
              (std::vector<std::string>{"BindListRefused " + path.substr(0, path.size() - 1)}));
    EXPECT_EQ(LastTrace(),
              "ornwick: list \"rows\" shows no rows of \"" + path.substr(0, path.size() - 1) + "\": " + c.why);
    EXPECT_EQ(list->GetRootRowNode()->GetVirtualRowCount(), 0u);
    // The next pass builds a new root into gui_, so this one is destroyed here; the null keeps
    // TearDown from destroying it a second time.
    gui_->Destroy();
    gui_ = nullptr;
  }
}

// A settings view over data the configuration lacks leaves its lists without an object that has
// their field: they are empty, which the trace notes below the refusals' level.
TEST_F(ListFieldsTest, AListNoBoundObjectServesIsEmptyWithoutARefusal) {
  // An object without the field and no object at all must give the same result.
  for (const bool bound : {true, false}) {
    SCOPED_TRACE(bound ? "the dialog's object lacks the field" : "nothing is bound");
    ornwick::test::ClearItemCalls();
    // Built step by step because BuildPage binds the table each time, and the second pass needs a
    // root with nothing bound.
    gui_ = ornwick::test::CreateRoot(&pageSink_, false);
    ASSERT_NE(gui_, nullptr);
    ASSERT_TRUE(AddSection(gui_, "s", "dialog d\n  list rows vector | field(Missing)\n"));
    if (bound) gui_->BindData(&table_, 0, 0);
    CItemBase* const dialog = Build(gui_, "s");
    ASSERT_NE(dialog, nullptr);
    auto* const list = dynamic_cast<CListItem*>(FindItem(dialog, "rows"));
    ASSERT_NE(list, nullptr);
    // Logged under a name of its own, so an empty list can be told from a refused one.
    EXPECT_EQ(Ops("BindListEmpty", "BindListRefused"), (std::vector<std::string>{"BindListEmpty Missing"}));
    tDWORD level = 0;
    const std::string trace = QuindleTestHooks()->TraceLine(QuindleTestHooks()->TraceCount() - 1, nullptr, &level);
    // This line has a tab after the prefix, where the refusals have a colon and a space.
    EXPECT_EQ(trace, "ornwick\tlist \"rows\" shows no rows of \"Missing\": no bound object has the field");
    EXPECT_EQ(level, 500u);
    EXPECT_EQ(list->GetRootRowNode()->GetVirtualRowCount(), 0u);
    gui_->Destroy();
    gui_ = nullptr;
  }
}

}  // namespace

// The web-control lists: a rule's addresses and categories, the category selection and the support
// links, over settings and a rule bound to the dialog.
#include <ui_common/feature_lists.h>

#include <ornwick/test_api.h>
#include <product/common/settings_catalogue.h>
#include <tgbgui/item_props.h>
#include <tgbgui/node_value.h>

#include "gui_stub_double.h"
#include "test_nodes.h"
#include "list_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace product::ui {
namespace {

using Texts = std::vector<std::u16string>;

Texts ToTexts(const cUrlVector& list) {
  Texts texts;
  for (const cWString& text : list) texts.push_back(text.ToStdString());
  return texts;
}
// Replaces the old contents instead of adding to them, so a list can be filled again within one
// test.
void Fill(cUrlVector& list, const Texts& texts) {
  list.Clear();
  for (const std::u16string& text : texts) *list.Add() = cWString(text.c_str());
}

// Gives each test fresh settings and a fresh rule, bound to the dialog under the names "settings"
// and "rule". The sinks work on these objects directly, so a test checks a store by reading
// settings_ and rule_ afterwards.
class WebControlListsTest : public test::ListDialogFixture {
 protected:
  void SetUp() override {
    ListDialogFixture::SetUp();
    settings_.emplace();
    rule_.emplace();
    // The dialog is given plain pointers, so both objects have to stay where they are while a sink
    // works with them.
    dialog_->BindNamedData("settings", &*settings_);
    dialog_->BindNamedData("rule", &*rule_);
  }
  void TearDown() override {
    // The list lets go of the sink before the sink is freed, and the sink goes before the rule and
    // settings it works on.
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    sink_.reset();
    rule_.reset();
    settings_.reset();
    ListDialogFixture::TearDown();
  }

  // Names are not checked for duplicates; several tests add "C" twice on purpose.
  void AddCategory(const char16_t* name, const Texts& urls) {
    cQlWebCtrlUrlCategory* category = settings_->Categories.Add();
    category->Name = cWString(name);
    Fill(category->Addresses, urls);
  }
  // Rule4 holds the addresses and Rule5 the categories, which a rule refers to by name only.
  cQlWebCtrlRule& AddRule(const Texts& urls, const Texts& categories) {
    cQlWebCtrlRule* rule = settings_->Rules.Add();
    Fill(rule->Rule4, urls);
    Fill(rule->Rule5, categories);
    return *rule;
  }
  template <class Sink>
  Sink& Attach(tDWORD type) {
    auto sink = std::make_unique<Sink>();
    Sink& attached = *sink;
    // The fixture owns the sink, and storing a new one frees the one before. A test that attaches
    // again within a loop therefore detaches the old sink from the list first.
    sink_ = std::move(sink);
    list_->SetSink(&attached, false);
    // The sink is initialised only once it sits on the list, and the type is set before any value.
    attached.OnInit();
    EXPECT_TRUE(attached.OnSetType(type));
    return attached;
  }
  // The value carries only a pointer and a type, so the data must outlive it.
  static cNodeValue RefTo(void* data, tDWORD type) {
    cNodeValue value;
    value.SetDataRef(cNodeDataRef{data, type, 0});
    return value;
  }

  std::unique_ptr<CItemSink> sink_;
  std::optional<cQlWebCtrlSettings> settings_;
  std::optional<cQlWebCtrlRule> rule_;
};

// ---- The rule's addresses and categories ----

class GroupUrlsTest : public WebControlListsTest {
 protected:
  CGroupUrlsListSink& Open() {
    CGroupUrlsListSink& list = Attach<CGroupUrlsListSink>(0);
    // The value is the whole rule, since the sink shows its addresses and its categories in one
    // list. The addresses of a category come from the bound settings.
    cNodeValue value = RefTo(&*rule_, cQlWebCtrlRule::kSerId);
    EXPECT_TRUE(list.OnSetValue(value));
    return list;
  }
  void Store(CGroupUrlsListSink& list) {
    // Writes the records back, both into the rule and into the shared categories of the settings.
    cNodeValue value = RefTo(&*rule_, cQlWebCtrlRule::kSerId);
    ASSERT_TRUE(list.OnGetValue(value));
  }
  // The rule's address "a" and its category "C" (address "c1") as rows 1 and 2.
  CGroupUrlsListSink& OpenAddressAndCategory() {
    // Some tests call this once per table row. Without the clearing, a second "C" would pile up in
    // the settings and show as an extra row.
    settings_->Categories.Clear();
    AddCategory(u"C", {u"c1"});
    Fill(rule_->Rule4, {u"a"});
    Fill(rule_->Rule5, {u"C"});
    CGroupUrlsListSink& list = Open();
    // The control needs its rows before a test can select them; selection counts from 1.
    list_->ReloadRows();
    return list;
  }
  // The operator run once for the list item over the argument nodes it takes over; `check` runs
  // before the node (and its arguments) go.
  template <class Check>
  void RunOn(CGroupUrlsListSink& list, const char* name, cNode** args, Check check) {
    cNode* const node = list.CreateOperator(name, args, nullptr);
    ASSERT_NE(node, nullptr) << name;
    cNodeContext context;
    // Only the items are set here. The record to edit reaches an editor through context.data,
    // which is left to the operator.
    context.rootItem = gui_;
    context.item = list_;
    cNodeValue result;
    node->Exec(result, &context, true);
    // The check reads counters inside the argument nodes, which are gone after Destroy.
    check();
    node->Destroy();
  }
  // Each record as "url:text" or "cat:text=a,b".
  static std::vector<std::string> Shown(CGroupUrlsListSink& list) {
    std::vector<std::string> shown;
    for (const cQlWebCtrlUrlAndUrlCategoryForUI& record : list.Records()) {
      std::string text;
      record.Name.ToUtf8String(text);
      // Kind 0 marks an address; the other records are shown as categories.
      if (record.Kind == 0) {
        shown.push_back("url:" + text);
        continue;
      }
      std::string entry = "cat:" + text + "=";
      for (const cWString& url : record.Addresses) {
        std::string address;
        url.ToUtf8String(address);
        // A comma follows every address, so two give "cat:C=c1,c2," and a category without
        // addresses ends at the equals sign.
        entry += address + ",";
      }
      shown.push_back(entry);
    }
    return shown;
  }
};

TEST_F(GroupUrlsTest, LoadsAddressesThenEveryCategoryOfEachReference) {
  AddCategory(u"C", {u"c1"});
  AddCategory(u"D", {u"d1"});
  AddCategory(u"C", {u"c2"});
  Fill(rule_->Rule4, {u"a"});
  // One reference to "C" brings in both categories of that name, "D" stays out because nothing
  // refers to it, and "missing" gives no record.
  Fill(rule_->Rule5, {u"C", u"missing"});
  CGroupUrlsListSink& list = Open();
  EXPECT_EQ(Shown(list), (std::vector<std::string>{"url:a", "cat:C=c1,", "cat:C=c2,"}));
  EXPECT_EQ(list.GetItemCount(), 3u);

  // The missing category's reference goes at the store.
  Store(list);
  EXPECT_EQ(ToTexts(rule_->Rule4), Texts{u"a"});
  // The store writes one reference per category record, so {C, missing} becomes {C, C}.
  EXPECT_EQ(ToTexts(rule_->Rule5), (Texts{u"C", u"C"}));
}

TEST_F(GroupUrlsTest, ARenameReachesEveryRule) {
  AddCategory(u"C", {u"c1"});
  AddRule({}, {u"X", u"C"});
  AddRule({}, {u"C"});
  Fill(rule_->Rule5, {u"C"});
  CGroupUrlsListSink& list = Open();
  // Only the record changes here; the settings and the rules keep the old name until the store.
  list.Records()[0].Name = cWString(u"Renamed");
  Fill(list.Records()[0].Addresses, {u"n1", u"n2"});
  Store(list);
  ASSERT_EQ(settings_->Categories.Count(), 1u);
  EXPECT_EQ(settings_->Categories[0].Name.ToStdString(), u"Renamed");
  EXPECT_EQ(ToTexts(settings_->Categories[0].Addresses), (Texts{u"n1", u"n2"}));
  // The name is replaced in its place within each rule, and "X" survives although no such category
  // exists.
  EXPECT_EQ(ToTexts(settings_->Rules[0].Rule5), (Texts{u"X", u"Renamed"}));
  EXPECT_EQ(ToTexts(settings_->Rules[1].Rule5), Texts{u"Renamed"});
  EXPECT_EQ(ToTexts(rule_->Rule5), Texts{u"Renamed"});
  // The record now stands for the renamed category: a second store changes nothing more.
  Store(list);
  EXPECT_EQ(settings_->Categories.Count(), 1u);
}

TEST_F(GroupUrlsTest, ImportMergesOrRebuildsAndGroupsBecomeCategoriesOnStore) {
  AddCategory(u"C", {u"c1"});
  Fill(rule_->Rule4, {u"a"});
  Fill(rule_->Rule5, {u"C"});
  CGroupUrlsListSink& list = Open();
  cUrlVector urls;
  // "a" is already listed and "b" is new; likewise group "C" exists with c1 and group "N" does
  // not. One import thus covers both merging and adding.
  Fill(urls, {u"a", u"b"});
  cVector<UrlListGroup> groups;
  UrlListGroup* same = groups.Add();
  same->Name = cWString(u"C");
  Fill(same->Urls, {u"c1", u"c2"});
  UrlListGroup* fresh = groups.Add();
  fresh->Name = cWString(u"N");
  Fill(fresh->Urls, {u"n1"});

  // With true the present records stay where they are: "C" gains c2 in place, and then "b" and "N"
  // are appended. With false, further down, the list is rebuilt with all addresses ahead of the
  // groups.
  ASSERT_EQ(list.Import(urls, groups, true), quindle::kOk);
  EXPECT_EQ(Shown(list), (std::vector<std::string>{"url:a", "cat:C=c1,c2,", "url:b", "cat:N=n1,"}));
  EXPECT_EQ(settings_->Categories.Count(), 1u);  // nothing shared changes before the store
  Store(list);
  ASSERT_EQ(settings_->Categories.Count(), 2u);
  EXPECT_EQ(settings_->Categories[1].Name.ToStdString(), u"N");
  EXPECT_EQ(ToTexts(settings_->Categories[0].Addresses), (Texts{u"c1", u"c2"}));

  ASSERT_EQ(list.Import(urls, groups, false), quindle::kOk);
  EXPECT_EQ(Shown(list), (std::vector<std::string>{"url:a", "url:b", "cat:C=c1,c2,", "cat:N=n1,"}));
}

TEST_F(GroupUrlsTest, SelectedExportGivesAddressesThenCategoriesInListOrder) {
  AddCategory(u"C", {u"c1"});
  AddCategory(u"D", {u"d1"});
  Fill(rule_->Rule4, {u"a", u"b"});
  Fill(rule_->Rule5, {u"D", u"C"});
  CGroupUrlsListSink& list = Open();
  // Rows: a, b, D, C; the control walks its selection in the order it was made.
  list_->ReloadRows();
  // Rows 4, 2, 3 are C, b, D. The export splits them into the address b and the groups C, D, which
  // follow the order of selection and not the rows, where D stands first.
  ornwick::test::SelectListRows(list_, {4, 2, 3});
  cUrlVector urls;
  cVector<UrlListGroup> groups;
  ASSERT_EQ(list.Export(urls, groups, true), quindle::kOk);
  EXPECT_EQ(ToTexts(urls), Texts{u"b"});
  ASSERT_EQ(groups.Count(), 2u);
  EXPECT_EQ(groups[0].Name.ToStdString(), u"C");
  EXPECT_EQ(groups[1].Name.ToStdString(), u"D");
  EXPECT_EQ(ToTexts(groups[0].Urls), Texts{u"c1"});
  // The same vectors are passed again and end up as {a, b}, so an export replaces what they held.
  ASSERT_EQ(list.Export(urls, groups, false), quindle::kOk);
  EXPECT_EQ(ToTexts(urls), (Texts{u"a", u"b"}));
}

// An editor of the operators: writes the text into the record it is run over and answers the
// given acceptance.
class RecordEditor : public cNode {
 public:
  RecordEditor(const char16_t* text, bool accept) : text_(text), accept_(accept) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    // A call without the execute flag neither counts nor edits, so runs holds only real edits.
    if (!execute) return true;
    ++runs;
    auto* const record = context != nullptr ? static_cast<cQlWebCtrlUrlAndUrlCategoryForUI*>(context->data) : nullptr;
    // The text is written even when the edit is refused, so the operator has to keep a refused
    // text out of the list by itself.
    if (record != nullptr) record->Name = cWString(text_);
    result.SetBool(accept_);
    return true;
  }
  int runs = 0;

 private:
  // Only the pointer is kept, so the text has to outlive the node; the tests pass literals.
  const char16_t* text_;
  bool accept_;
};

TEST_F(GroupUrlsTest, AddTwoInsertsTheEditedRecordAtTheFocusOrReloads) {
  struct Case {
    const char* what;
    bool accept;
    tDWORD position;
    std::vector<std::string> shown;
  };
  // Position 1 puts the new record at the end, after the focused row 2. Position 0 loads the list
  // from the rule again, and as the new record was never stored there, it disappears.
  const Case cases[] = {
      {"a position appends the record", true, 1, {"url:a", "cat:C=c1,", "url:new"}},
      {"position 0 reloads from the rule", true, 0, {"url:a", "cat:C=c1,"}},
      {"a refused edit changes nothing", false, 1, {"url:a", "cat:C=c1,"}},
  };
  for (const Case& c : cases) {
    CGroupUrlsListSink& list = OpenAddressAndCategory();
    ornwick::test::SelectListRows(list_, {2});
    // Created with new because the operator takes over its arguments. The null at the end of the
    // array closes the argument list.
    auto* const editor = new RecordEditor(u"new", c.accept);
    auto* const position = new tgbgui::test::TestNode(cNodeValue(c.position));
    cNode* args[3] = {editor, position, nullptr};
    RunOn(list, "add_2", args, [&] { EXPECT_EQ(editor->runs, 1) << c.what; });
    EXPECT_EQ(Shown(list), c.shown) << c.what;
    // Detached and freed in this order, so the list never points to a freed sink when the next
    // case attaches its own.
    list_->SetSink(nullptr, false);
    sink_.reset();
  }
}

TEST_F(GroupUrlsTest, EditTwoRunsTheEditorOfTheFocusedRecordsKind) {
  struct Case {
    const char* what;
    tDWORD focused;
    bool accept;
    std::vector<std::string> shown;
  };
  // Row 1 is the address "a" and row 2 the category "C". An accepted edit of the category changes
  // its name and leaves its address c1 alone.
  const Case cases[] = {
      {"an address takes the address editor", 1, true, {"url:url-edit", "cat:C=c1,"}},
      {"a category takes the category editor", 2, true, {"url:a", "cat:cat-edit=c1,"}},
      {"a refused edit keeps the record", 2, false, {"url:a", "cat:C=c1,"}},
  };
  for (const Case& c : cases) {
    CGroupUrlsListSink& list = OpenAddressAndCategory();
    ornwick::test::SelectListRows(list_, {c.focused});
    auto* const urlEditor = new RecordEditor(u"url-edit", c.accept);
    auto* const categoryEditor = new RecordEditor(u"cat-edit", c.accept);
    cNode* args[3] = {urlEditor, categoryEditor, nullptr};
    RunOn(list, "edit_2", args, [&] {
      // A sum of one together with one run of the expected editor means that the other editor did
      // not run at all.
      EXPECT_EQ(urlEditor->runs + categoryEditor->runs, 1) << c.what;
      EXPECT_EQ((c.focused == 1 ? urlEditor : categoryEditor)->runs, 1) << c.what;
    });
    EXPECT_EQ(Shown(list), c.shown) << c.what;
    list_->SetSink(nullptr, false);
    sink_.reset();
  }
}

// ---- The category selection ----

class CategorySelectTest : public WebControlListsTest {
 protected:
  CUrlCategoriesSelectList& Open() {
    CUrlCategoriesSelectList& list = Attach<CUrlCategoriesSelectList>(cQlWebCtrlUrlCategory::kSerId);
    // Here the value is the category vector of the settings, while the references to mark come
    // from the bound rule.
    cNodeValue value = RefTo(&settings_->Categories, cQlWebCtrlUrlCategory::kSerId);
    EXPECT_TRUE(list.OnSetValue(value));  // builds the records, marks nothing
    EXPECT_TRUE(list.OnSetValue(value));  // marks the rule's references
    return list;
  }
  static std::vector<tDWORD> Marks(CUrlCategoriesSelectList& list) {
    std::vector<tDWORD> marks;
    // 1 stands for a category the rule uses, 0 for one it does not.
    for (const cQlWebCtrlUrlCategoryForUI& record : list.Categories()) marks.push_back(record.EditorValue);
    return marks;
  }
  void ReadBack(CUrlCategoriesSelectList& list) {
    // Reading back rewrites two places: the categories in the settings and the references in the
    // rule.
    cNodeValue value = RefTo(&settings_->Categories, cQlWebCtrlUrlCategory::kSerId);
    ASSERT_TRUE(list.OnGetValue(value));
  }
};

TEST_F(CategorySelectTest, MarksTheFirstOfEachReferenceAndDropsMissingOnes) {
  AddCategory(u"C", {u"c1"});
  AddCategory(u"D", {});
  AddCategory(u"C", {u"c2"});
  Fill(rule_->Rule5, {u"missing", u"C"});
  CUrlCategoriesSelectList& list = Open();
  // Unlike the address list above, which loads both categories named "C", this one marks only the
  // first.
  EXPECT_EQ(Marks(list), (std::vector<tDWORD>{1, 0, 0}));
  list.Categories()[2].EditorValue = 1;
  ReadBack(list);
  // The second "C" was marked by hand, so the rule now names it twice, and "missing" is dropped
  // because no record stands for it.
  EXPECT_EQ(ToTexts(rule_->Rule5), (Texts{u"C", u"C"}));
  ASSERT_EQ(settings_->Categories.Count(), 3u);
  EXPECT_EQ(ToTexts(settings_->Categories[2].Addresses), Texts{u"c2"});
}

TEST_F(CategorySelectTest, ReadBackFollowsDisplayOrder) {
  AddCategory(u"A", {u"a1"});
  AddCategory(u"B", {u"b1"});
  CUrlCategoriesSelectList& list = Open();
  // Swaps the two records through a copy, which leaves them as a reordered display would.
  const cQlWebCtrlUrlCategoryForUI first = list.Categories()[0];
  list.Categories()[0] = list.Categories()[1];
  list.Categories()[1] = first;
  ReadBack(list);
  ASSERT_EQ(settings_->Categories.Count(), 2u);
  // The settings take over the new order, and each category keeps its own addresses: "B" comes
  // first and still has b1.
  EXPECT_EQ(settings_->Categories[0].Name.ToStdString(), u"B");
  EXPECT_EQ(ToTexts(settings_->Categories[0].Addresses), Texts{u"b1"});
}

TEST_F(CategorySelectTest, NoCategoriesBindsAnEmptyList) {
  Fill(rule_->Rule5, {u"C"});
  CUrlCategoriesSelectList& list = Open();
  EXPECT_EQ(list.GetItemCount(), 0u);
  // Even with no rows the list stays bound to a vector.
  EXPECT_TRUE(list.Binding().vector != nullptr);
  ReadBack(list);
  // No record can carry the mark for "C", so the reference is dropped.
  EXPECT_TRUE(rule_->Rule5.IsEmpty());
  CUrlCategoriesSelectList other;
  // The list takes the type of the stored category, not that of the record it shows.
  EXPECT_FALSE(other.OnSetType(cQlWebCtrlUrlCategoryForUI::kSerId));
}

// ---- The reference check list ----

TEST_F(WebControlListsTest, ReferenceListMarksAndWritesIdentifiers) {
  // "idA" and "idSame" share the value 10, so the checks below can tell whether a value marks one
  // entry or all that have it.
  ornwick::test::SetIdentifier(gui_, "idA", 4, 10);
  ornwick::test::SetIdentifier(gui_, "idB", 4, 20);
  ornwick::test::SetIdentifier(gui_, "idSame", 4, 10);
  auto sink = std::make_unique<CReferenceList>();
  CReferenceList& list = *sink;
  sink_ = std::move(sink);
  list_->SetSink(&list, false);
  // Entries are pairs of an identifier name and the text to show.
  CItemProps props("reference(idA,Text A,idB,Text B,idSame,Text C)");
  list.OnInitProps(&props);
  EXPECT_FALSE(list.OnSetType(56));
  ASSERT_TRUE(list.OnSetType(4));
  ASSERT_EQ(list.GetItemCount(), 3u);
  EXPECT_EQ(list.References()[1].Text.ToStdString(), u"Text B");
  // The identifiers run parallel to the shown entries and keep the duplicate 10.
  EXPECT_EQ(std::vector<tDWORD>(list.Identifiers().begin(), list.Identifiers().end()),
            (std::vector<tDWORD>{10, 20, 10}));

  const auto marks = [&] {
    std::vector<tDWORD> shown;
    for (const cEnabledStrItem& record : list.References()) shown.push_back(record.Enabled);
    return shown;
  };
  const auto readBack = [&] {
    // Starts from an empty field each time, so what comes back was written by the list alone.
    cVector<tDWORD> field;
    cNodeValue value = RefTo(&field, 4);
    EXPECT_TRUE(list.OnGetValue(value));
    EXPECT_EQ(value.GetDataRef()->typeId, 4u);
    // The reference went in with flags 0; the list sets 0x20 while writing.
    EXPECT_EQ(value.GetDataRef()->flags, 0x20u);
    return std::vector<tDWORD>(field.begin(), field.end());
  };
  cVector<tDWORD> field;
  *field.Add() = 10;
  *field.Add() = 99;  // no entry names it
  cNodeValue value = RefTo(&field, 4);
  ASSERT_TRUE(list.OnSetValue(value));
  // The value 10 marks only the first entry that has it, and 99 marks nothing, so the field reads
  // back as {10}.
  EXPECT_EQ(marks(), (std::vector<tDWORD>{1, 0, 0}));
  EXPECT_EQ(readBack(), std::vector<tDWORD>{10});
  list.References()[2].Enabled = 1;
  // With the third entry marked too, its identifier is written as well, giving 10 twice.
  EXPECT_EQ(readBack(), (std::vector<tDWORD>{10, 10}));
  field.Clear();
  // The value still refers to the same field, now empty. Setting it clears all marks, including
  // the one made by hand.
  ASSERT_TRUE(list.OnSetValue(value));
  EXPECT_EQ(marks(), (std::vector<tDWORD>{0, 0, 0}));
}

// ---- The support links ----

TEST_F(WebControlListsTest, SupportListKeepsTheLinksAsOpened) {
  cBLSupportCustomization customization;
  cBLSupportCustomLink* link = customization.MoreLinks.Add();
  link->Link1 = cWString(u"name");
  link->Link2 = cWString(u"https://example.test");
  dialog_->BindNamedData("support", &customization);
  auto sink = std::make_unique<CVectorSupport>();
  CVectorSupport& list = *sink;
  sink_ = std::move(sink);
  list_->SetSink(&list, false);
  list.OnInitProps(nullptr);
  // The links are taken here, so the customization has to be bound by now.
  list.OnInit();
  EXPECT_EQ(list.GetDataType(), cBLSupportCustomLink::kSerId);
  // Changes the source behind the list's back. The count of 1 and the old name below show that the
  // list works on its own copy.
  customization.MoreLinks[0].Link1 = cWString(u"changed");
  customization.MoreLinks.Add();
  CVectorViewInfo first;
  CVectorViewInfo second;
  // The address of the structure to fill is passed as an integer.
  ASSERT_TRUE(list.GetInfo(reinterpret_cast<std::uintptr_t>(&first)));
  ASSERT_TRUE(list.GetInfo(reinterpret_cast<std::uintptr_t>(&second)));
  EXPECT_EQ(first.count, 1u);
  // The counter differs between two calls even though nothing in the list changed in between.
  EXPECT_NE(first.changeCounter, second.changeCounter);
  const auto* shown = static_cast<cBLSupportCustomLink*>(list.GetItem(0));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Link1.ToStdString(), u"name");
  EXPECT_EQ(shown->Link2.ToStdString(), u"https://example.test");
  // An index past the end gives null.
  EXPECT_EQ(list.GetItem(1), nullptr);
  // The customization is a local and goes before TearDown runs, so the sink and the binding are
  // removed here.
  list_->SetSink(nullptr, false);
  sink_.reset();
  dialog_->BindNamedData("support", nullptr);
}

// ---- The protection-server addresses ----

class IpAddressesTest : public WebControlListsTest {
 protected:
  void SetUp() override {
    WebControlListsTest::SetUp();
    // The stub is pointed at the test's own root, where the message text is set next.
    stub_.root = gui_;
    ornwick::test::SetSectionText(gui_, "", "RNHAddressesError", "%d accepted, %d refused of %d");
    // Drops calls recorded earlier, so the tests count only their own.
    ornwick::test::ClearMessageBoxCalls();
    // Type 56 is the address vector, the very type the reference list above refuses.
    CIpAddresses& list = Attach<CIpAddresses>(56);
    Fill(field_, {u"Known.example.com"});
    cNodeValue value = RefTo(&field_, 56);
    ASSERT_TRUE(list.OnSetValue(value));
  }
  void TearDown() override {
    field_.Clear();
    WebControlListsTest::TearDown();
  }
  // The cast holds because SetUp attaches a CIpAddresses and no test here replaces it.
  CIpAddresses& List() { return static_cast<CIpAddresses&>(*sink_); }
  Texts Shown() {
    Texts texts;
    for (const cEnabledStrItem& item : List().Items()) texts.push_back(item.Text.ToStdString());
    return texts;
  }
  bool Insert(const char16_t* text) {
    // One element may carry several lines of text, and the list splits them into separate entries.
    cEnabledStrItem element{cWString(text)};
    return List().InsertItem(CListRow{}, &element);
  }

  cUrlVector field_;
  tgbgui::test::GuiStubDouble stub_;
  // Declared after stub_, so it is destroyed first and the stub is still alive when it is taken
  // out.
  tgbgui::test::ScopedGuiStub installed_{stub_};
};

TEST_F(IpAddressesTest, KeepsValidLinesAndReportsTheRefusedOnes) {
  struct Case {
    const char16_t* text;
    Texts added;
    const char* message;  // null: no message
  };
  const Case cases[] = {
      {u"10.0.0.1\nbad_host\nHOST.Example.com", {u"10.0.0.1", u"HOST.Example.com"},
       "2 accepted, 1 refused of 3\r\nbad_host "},
      // CR LF gives the same counts as LF.
      {u"10.0.0.1\r\nbad_host\r\nHOST.Example.com", {u"10.0.0.1", u"HOST.Example.com"},
       "2 accepted, 1 refused of 3\r\nbad_host "},
      // A listed address is skipped silently and counts as accepted.
      {u"Known.example.com\r\nother.example.org", {u"other.example.org"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
    // Starts over from one known address. Otherwise the addresses of the first row would already
    // be listed in the second and be skipped.
    Fill(field_, {u"Known.example.com"});
    cNodeValue value = RefTo(&field_, 56);
    ASSERT_TRUE(List().OnSetValue(value));
    ornwick::test::ClearMessageBoxCalls();
    // The insertion succeeds even when some of the lines are refused.
    EXPECT_TRUE(Insert(c.text));
    Texts expected{u"Known.example.com"};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(Shown(), expected);
    const auto calls = ornwick::test::MessageBoxCalls();
    if (c.message == nullptr) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    // The recorded text is the finished message with its numbers filled in, not the key it was
    // looked up by.
    EXPECT_EQ(calls[0].textId, c.message);
    EXPECT_EQ(calls[0].parent, list_);
    EXPECT_EQ(calls[0].iconFlags, 0x10u);
    EXPECT_STREQ(reinterpret_cast<const char*>(calls[0].first), "RNHAddressesError.caption");
  }
}

TEST_F(IpAddressesTest, RefusesElementsOfAnotherType) {
  // A rule is no text element, so it is refused without a message and the list stays as it was.
  cQlWebCtrlRule other;
  EXPECT_FALSE(List().InsertItem(CListRow{}, &other));
  EXPECT_TRUE(ornwick::test::MessageBoxCalls().empty());
  EXPECT_EQ(Shown(), Texts{u"Known.example.com"});
}

}  // namespace
}  // namespace product::ui

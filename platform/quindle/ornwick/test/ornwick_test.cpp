/*
 * Builds item trees from sections written in a small indented text format and checks what the
 * items hold, how they are removed and which calls their sinks receive. A sink is given to an item
 * by the sinks above it when the item is built, and logging sinks write every such call to one
 * shared log, whose order the tests compare. Each test makes its own roots on the plug-in the
 * fixture has loaded and has to destroy them before it ends, since the teardown counts the items
 * still alive. Some methods are also called by their bare slot number, so a virtual method moved
 * or inserted in a class fails here.
 */
#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <tgbgui/item_props.h>
#include <tgbgui/root_item_ptr.h>
#include <tgbgui/thread_task.h>

#include <quindle/plugin.h>

#include "logging_sink.h"
#include "root_fixture.h"

#include <gtest/gtest.h>

#include <pal/windows.h>

#include <string>
#include <vector>

namespace {

using ornwick::test::AddSection;
using ornwick::test::Build;
using ornwick::test::FindItem;
using tgbgui::test::LoggingSink;
using Log = std::vector<std::string>;

// The runtime loaded, ornwick.so loaded through it as the plug-in loads the base GUI, and every
// item gone at the end.
class OrnwickTest : public product::test::RootFixture {
 protected:
  // The base fixture has to run first, as it provides the root_ that loads the module. The record
  // of sink calls is emptied last, so that each test starts with none.
  void SetUp() override {
    RootFixture::SetUp();
    ASSERT_EQ(root_->LoadPlugin(&module_, "ornwick.qlm", 11, quindle::kCodePageNarrow), quindle::kOk);
    ornwick::test::ClearSinkCalls();
  }
  // Runs even when SetUp stopped at a failed assertion, hence the null check. Live items are
  // counted while the module that answers the question is still loaded, and the module is released
  // before the base fixture takes the runtime down.
  void TearDown() override {
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    RootFixture::TearDown();
  }

  hOBJECT module_ = nullptr;
  Log log_;
};

// One element a line: type, id, alias, then properties behind the bar. A lone "-" stands for an
// empty id or alias, and deeper indentation makes a child, so main has three children. Blank lines
// and lines starting with # are skipped.
constexpr char kSettings[] = R"(
# a settings page
dialog main - | size(3)
  list vector.FwRules - | readonly at(1,2)
  button ok
  edit quorConnection
)";

TEST_F(OrnwickTest, BuildsAndRemovesInTheGuiLibrarysOrder) {
  auto* rootSink = new LoggingSink("root", &log_);
  // The root sink hands out a sink for each id it knows: the second argument is that sink's name
  // in the log, the third whether the item is to own it. The button "ok" is left unknown, so it is
  // built without a sink.
  rootSink->Knows("main", "dlg", true);
  rootSink->Knows("vector.FwRules", "rules", true);
  rootSink->Knows("quorConnection", "conn", false);
  bool connGone = false;
  CRootItem* root = ornwick::test::CreateRoot(rootSink);
  ASSERT_NE(root, nullptr);
  // The root's own sink passes through the whole start sequence within CreateRoot, with an empty
  // property bag.
  EXPECT_EQ(log_, (Log{"root.SetItem()", "root.OnInitProps({})", "root.OnCreate()", "root.OnInit()",
                       "root.OnInited()"}));
  ASSERT_TRUE(AddSection(root, "settings", kSettings));
  log_.clear();

  CItemBase* main = Build(root, "settings");
  ASSERT_NE(main, nullptr);
  // For a child, the dialog's sink is asked first and the root's only when that gives none; for
  // main only the root's is asked. Each child is finished, up to OnInited, before the next begins,
  // and the dialog's OnInit and OnInited wait until all children are done. The button leaves just
  // its two unanswered CreateSink calls. A property without parentheses is logged with an empty
  // pair.
  const Log built = {
      "root.CreateSink(main, null)",
      "dlg.SetItem(main)",
      "dlg.OnInitProps({size(3)})",
      "dlg.OnCreate()",
      "dlg.CreateSink(vector.FwRules, null)",
      "root.CreateSink(vector.FwRules, null)",
      "rules.SetItem(vector.FwRules)",
      "rules.OnInitProps({readonly() at(1,2)})",
      "rules.OnCreate()",
      "rules.OnInit()",
      "rules.OnInited()",
      "dlg.CreateSink(ok, null)",
      "root.CreateSink(ok, null)",
      "dlg.CreateSink(quorConnection, null)",
      "root.CreateSink(quorConnection, null)",
      "conn.SetItem(quorConnection)",
      "conn.OnInitProps({})",
      "conn.OnCreate()",
      "conn.OnInit()",
      "conn.OnInited()",
      "dlg.OnInit()",
      "dlg.OnInited()",
  };
  EXPECT_EQ(log_, built);

  // The base GUI's own record of the calls about the list.
  std::vector<std::string> aboutList;
  for (const ornwick::test::SinkCall& call : ornwick::test::SinkCalls()) {
    if (call.itemId == "vector.FwRules") aboutList.push_back(call.slot);
  }
  // CreateSink stands here twice because the dialog's sink and then the root's were asked about
  // the same id.
  EXPECT_EQ(aboutList, (std::vector<std::string>{"CreateSink", "CreateSink", "SetItem", "OnInitProps", "OnCreate",
                                                 "OnInit", "OnInited"}));

  CItemBase* conn = FindItem(main, "quorConnection");
  ASSERT_NE(conn, nullptr);
  // The flag has to be attached before the tree goes, since the item that leads to the sink goes
  // with it.
  static_cast<LoggingSink*>(conn->m_pSink)->WatchDestruction(&connGone);
  log_.clear();
  main->Destroy();
  // Children go last to first, then the dialog. An owned sink gets OnDestroy, Destroy and its
  // destructor; conn, which its item does not own, is only told OnDestroy and SetItem(null) and
  // lives on. The button has no sink and leaves no trace.
  const Log removed = {
      "conn.OnDestroy()",      "conn.SetItem(null)", "rules.OnDestroy()", "rules.Destroy()",
      "rules.~CItemSink()",    "dlg.OnDestroy()",    "dlg.Destroy()",     "dlg.~CItemSink()",
  };
  EXPECT_EQ(log_, removed);
  EXPECT_FALSE(connGone);
  EXPECT_EQ(root->m_pTopItem->GetChildCount(), 0u);

  log_.clear();
  root->Destroy();
  // The sink for quorConnection goes only now, right after the root sink that handed it out.
  EXPECT_EQ(log_, (Log{"root.OnDestroy()", "root.Destroy()", "root.~CItemSink()", "conn.~CItemSink()"}));
  EXPECT_TRUE(connGone);
}

TEST_F(OrnwickTest, ItemsHoldWhatTheirDescriptionSays) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "settings", kSettings));
  CItemBase* main = Build(root, "settings");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->m_strItemType, "dialog");
  EXPECT_EQ(main->m_strItemId, "main");
  EXPECT_EQ(main->m_strItemAlias, "");
  // Built items hang under the root's top item, not under the root itself: main, then the top
  // item, then the root, which has no parent.
  EXPECT_EQ(main->GetParent(), root->m_pTopItem);
  EXPECT_EQ(root->m_pTopItem->GetParent(), root);
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_EQ(main->GetRoot(), root);
  ASSERT_EQ(main->GetChildCount(), 3u);
  const char* const ids[] = {"vector.FwRules", "ok", "quorConnection"};
  const char* const types[] = {"list", "button", "edit"};
  for (tDWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(main->GetChild(i)->m_strItemId, ids[i]);
    EXPECT_EQ(main->GetChild(i)->m_strItemType, types[i]);
    EXPECT_EQ(main->GetChild(i)->GetRoot(), root);
  }
  // An index equal to the child count gives null, so callers may probe past the end.
  EXPECT_EQ(main->GetChild(3), nullptr);

  // The bag is parsed by the plug-in's bag code, on the root heap through ornwick's own cell.
  CItemBase* list = main->GetChild(0);
  EXPECT_STREQ(list->GetPropsText(), "readonly at(1,2)");
  CItemProps* props = list->GetProps();
  ASSERT_NE(props, nullptr);
  // A bare name such as readonly reads as true at index 0. The values of at(1,2) are counted from
  // 0, so index 1 holds the 2.
  EXPECT_TRUE(props->Get("readonly", false).GetBool(0));
  EXPECT_EQ(props->Get("at", false).Count(), 2u);
  EXPECT_EQ(props->Get("at", false).GetNumber(1), 2);
  EXPECT_EQ(main->GetProps()->Get("size", false).GetNumber(0), 3);
  EXPECT_FALSE(main->GetProps()->Get("missing", false).IsValid());

  // An unknown section or a null root gives null and builds nothing.
  EXPECT_EQ(Build(root, "unknown"), nullptr);
  EXPECT_EQ(Build(nullptr, "settings"), nullptr);
  // The third argument names the parent, so a whole second dialog is hung below the first one's
  // list.
  CItemBase* second = Build(root, "settings", list);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetParent(), list);
  // Depth first: the copy under the list comes before the list's siblings.
  EXPECT_EQ(FindItem(root, "ok"), second->GetChild(1));
  // Two items now carry this id. The outer list is met before the copy beneath it, so it is the
  // one found.
  EXPECT_EQ(FindItem(main, "vector.FwRules"), list);
  EXPECT_EQ(FindItem(main, "nothing"), nullptr);
  root->Destroy();
}

TEST_F(OrnwickTest, SectionsInOurFormat) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  struct Case {
    const char* text;
    bool accepted;
  };
  // A section has exactly one outermost element and at least one line that is not blank or a
  // comment. Five words before the bar are too many, as they hold type, id and alias only, and no
  // later line may be indented less than the first.
  const Case cases[] = {
      {"dialog d", true},
      {"dialog d third | p(1)\n  list l\n    button b\n  edit e", true},
      {"", false},
      {"# only a comment\n\n", false},
      {"dialog d\nlist second", false},
      {"dialog d x y z", false},
      {"  dialog d\nlist shallower", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(AddSection(root, "s", c.text), c.accepted) << (c.text ? c.text : "null");

  // Only the first bar separates the properties: spaces after it are dropped, while the second bar
  // stays part of the text, giving "p(1) | q".
  ASSERT_TRUE(AddSection(root, "s", "dialog - third|  p(1) | q\n  list l\n    button b\n  edit e"));
  CItemBase* d = Build(root, "s");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->m_strItemId, "");
  EXPECT_EQ(d->m_strItemAlias, "third");
  EXPECT_STREQ(d->GetPropsText(), "p(1) | q");
  // The edit returns to the list's indentation, so it is the dialog's second child and not the
  // button's sibling.
  ASSERT_EQ(d->GetChildCount(), 2u);
  EXPECT_EQ(d->GetChild(0)->GetChildCount(), 1u);
  EXPECT_EQ(d->GetChild(0)->GetChild(0)->m_strItemType, "button");
  EXPECT_EQ(d->GetChild(1)->m_strItemId, "e");
  root->Destroy();
}

TEST_F(OrnwickTest, TheRootItem) {
  // The flags are kept as given, and the root remembers the thread that created it.
  CRootItem* root = ornwick::test::CreateRoot(nullptr, true, 0x3);
  EXPECT_EQ(root->m_nFlags, 0x3u);
  EXPECT_EQ(root->m_nThreadId, GetCurrentThreadId());
  ASSERT_NE(root->m_pTopItem, nullptr);
  EXPECT_EQ(root->m_pTopItem->m_strItemType, "top");
  EXPECT_EQ(root->GetRoot(), root);

  int member = 0;
  CItemBinding* binding = root->CreateBinding(&member, 6, 0x10);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->address, &member);
  EXPECT_EQ(binding->typeId, 6u);
  EXPECT_EQ(binding->flags, 0x10u);
  // The same address bound again with type id 4 in place of 6 gives a binding of its own, not the
  // earlier one.
  EXPECT_NE(root->CreateBinding(&member, 4, 0), binding);
  root->Destroy();
}

// Slots as the plug-in counts them: the N-th operation is slot N-1.
template <class R, class... Args>
R CallSlot(void* object, std::size_t slot, Args... args) {
  // An object with virtual methods starts with the pointer to its table. The entry is called as a
  // plain function with the object as first argument, and the other parameter types are deduced
  // from what is passed, so callers must spell exact types, such as tDWORD{4}.
  auto* const table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<R (*)(void*, Args...)>(table[slot])(object, args...);
}

TEST_F(OrnwickTest, SlotNumbers) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  int member = 0;
  auto* binding = CallSlot<CItemBinding*>(root, 64, static_cast<void*>(&member), tDWORD{4}, tDWORD{0});
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->address, &member);
  // These slots of a root all answer the same fixed error. Numbers count per class: 69 fails on a
  // root, but is the modal run on a dialog below.
  for (const std::size_t slot : {7u, 11u, 63u, 69u, 169u, 210u, 212u, 263u}) {
    EXPECT_EQ(CallSlot<tERROR>(root, slot), static_cast<tERROR>(0x80000043u)) << slot;
  }
  EXPECT_EQ(CallSlot<CRootItem*>(root, 2), root);
  EXPECT_FALSE(CallSlot<bool>(root, 67));  // no description yet
  ASSERT_TRUE(AddSection(root, "s", "dialog d\n  list l"));
  // Slot 67 turns true once a section has been added, before anything is built from it.
  EXPECT_TRUE(CallSlot<bool>(root, 67));
  CItemBase* dialog = Build(root, "s");
  EXPECT_EQ(CallSlot<tDWORD>(dialog, 69, static_cast<void*>(nullptr)), 0u);  // a modal run nothing ends
  EXPECT_EQ(CallSlot<CDialogItem*>(root, 66, "s", true), nullptr);         // built, not opened by section
  EXPECT_EQ(CallSlot<tDWORD>(dialog, 3), 1u);
  EXPECT_EQ(CallSlot<tERROR>(dialog, 71), static_cast<tERROR>(0x80000043u));
  CItemBase* list = dialog->GetChild(0);
  CallSlot<void>(list, 8);   // lock
  CallSlot<void>(list, 10);  // destroy: out of the tree, memory kept
  EXPECT_EQ(dialog->GetChildCount(), 0u);
  EXPECT_EQ(list->GetParent(), nullptr);
  // Root, top item, dialog and the list: destroying a locked item takes it out of the tree but
  // still counts it as alive until the unlock below.
  EXPECT_EQ(ornwick::test::LiveItems(), 4u);
  CallSlot<void>(list, 9);  // unlock: gone
  EXPECT_EQ(ornwick::test::LiveItems(), 3u);
  CallSlot<void>(root, 10);
}

TEST_F(OrnwickTest, SettingAnotherSinkLetsTheFirstGo) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "s", "edit e"));
  CItemBase* item = Build(root, "s");
  bool firstGone = false;
  auto* first = new LoggingSink("first", &log_);
  first->WatchDestruction(&firstGone);
  item->SetSink(first, true);
  // This sink lives on the stack and is passed as not owned, so the root has to be destroyed
  // before the test returns.
  LoggingSink second("second", &log_);
  item->SetSink(&second, false);
  EXPECT_TRUE(firstGone);
  EXPECT_EQ(item->m_pSink, &second);
  EXPECT_EQ(second.Item(), item);
  root->Destroy();
  EXPECT_EQ(second.Item(), nullptr);
  // The first sink is let go completely, destructor included, before the second hears of the item.
  // Being unowned, the second ends with SetItem(null) instead of Destroy.
  EXPECT_EQ(log_, (Log{"first.SetItem(e)", "first.OnDestroy()", "first.Destroy()", "first.~CItemSink()",
                       "second.SetItem(e)", "second.OnDestroy()", "second.SetItem(null)"}));
}

// The context of a build reaches every CreateSink; an unowned root sink outlives its root.
TEST_F(OrnwickTest, ContextAndAnUnownedRootSink) {
  // Declared before the root and not owned by it, so the test can still ask it for its item after
  // the root is gone.
  LoggingSink rootSink("root", &log_);
  CRootItem* root = ornwick::test::CreateRoot(&rootSink, false);
  ASSERT_TRUE(AddSection(root, "s", "edit e"));
  int context = 0;
  ornwick::test::ClearSinkCalls();
  log_.clear();
  ASSERT_NE(Build(root, "s", nullptr, &context), nullptr);
  // Only the root's sink exists to be asked, and it gives none, so one call is all the log holds;
  // "ptr" shows that the context was not null.
  EXPECT_EQ(log_, (Log{"root.CreateSink(e, ptr)"}));
  log_.clear();
  root->Destroy();
  EXPECT_EQ(log_, (Log{"root.OnDestroy()", "root.SetItem(null)"}));
  EXPECT_EQ(rootSink.Item(), nullptr);
}

// ---------------------------------------------------------------------------
// Held items and the root's thread service
// ---------------------------------------------------------------------------

TEST_F(OrnwickTest, HeldItemKeepsItsMemoryUntilUnlocked) {
  CRootItem* first = ornwick::test::CreateRoot(nullptr);
  CRootItem* second = ornwick::test::CreateRoot(nullptr);
  {
    // The inner scope makes both pointers let go before the final count of zero.
    CRootItemPtr held(first);
    held.Assign(first);  // the same item: still one lock
    first->Destroy();
    EXPECT_EQ(ornwick::test::LiveItems(), 3u);  // second, its top item, first
    CRootItemPtr other(second);
    held.Assign(other);  // first unlocked, second locked twice
    EXPECT_EQ(ornwick::test::LiveItems(), 2u);
    second->Destroy();
    // Its top item has gone; second itself stays while held and other both lock it.
    EXPECT_EQ(ornwick::test::LiveItems(), 1u);
  }
  EXPECT_EQ(ornwick::test::LiveItems(), 0u);
}

// Runs on the root's service and reports its destruction.
class RootTask final : public CRootTaskBase {
 public:
  RootTask(CRootItem* root, HANDLE gone, bool* ran) : CRootTaskBase(root, 1), gone_(gone), ran_(ran) {}
  // The event is set from the destructor and not from Run, so a wait on it also covers a task that
  // was never started.
  ~RootTask() override { SetEvent(gone_); }
  void Run() override { *ran_ = true; }

 private:
  HANDLE gone_;
  bool* ran_;
};

TEST_F(OrnwickTest, RootTasksRunOnTheRootsThreadServiceUnlessWithheld) {
  // A manual-reset event: it stays signalled until ResetEvent, which the second half of the test
  // relies on.
  HANDLE gone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool ran = false;
  // Withholding matters only while the root is created, so it is switched off at once and the
  // later root gets a service.
  ornwick::test::WithholdThreadService(true);
  CRootItem* bare = ornwick::test::CreateRoot(nullptr);
  ornwick::test::WithholdThreadService(false);
  EXPECT_EQ(bare->m_hThreadService, nullptr);
  auto* idle = new RootTask(bare, gone, &ran);
  // Without a service the start is refused and the task gets no id; the creator's reference still
  // has to be released by hand.
  EXPECT_FALSE(idle->Start());
  EXPECT_EQ(idle->TaskId(), cThreadTaskBase::kNoTask);
  bare->Destroy();
  EXPECT_EQ(ornwick::test::LiveItems(), 1u);  // the task holds the root
  idle->Release();
  // A timeout of 0 is enough, as the release of the last reference destroys the task on this very
  // thread.
  EXPECT_EQ(WaitForSingleObject(gone, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ornwick::test::LiveItems(), 0u);
  EXPECT_FALSE(ran);

  // The first task left the event signalled; without the reset the wait below would return before
  // the second task had run.
  ResetEvent(gone);
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_NE(root->m_hThreadService, nullptr);
  auto* task = new RootTask(root, gone, &ran);
  EXPECT_EQ(task->Root(), root);
  ASSERT_TRUE(task->Start());
  task->Release();  // the creator's reference; the service keeps its own until it is done
  WaitForSingleObject(gone, INFINITE);
  EXPECT_TRUE(ran);
  root->Destroy();
  CloseHandle(gone);
}

// Description nodes answer the raw texts of their element's properties; an item finds what a raw
// text stands for in the section's text table, and the root turns GUI text into UTF-16.
TEST_F(OrnwickTest, DescriptionNodesAndTheirTexts) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "page", "dialog main - | text(Caption) size(3)\n  edit name | text() readonly"));
  // Without an id the node of the section's outermost element is found, with an id the element so
  // named.
  CDescriptionNode* top = ornwick::test::FindNode(root, "page");
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->GetSection(), "page");
  EXPECT_STREQ(top->GetProperty("text"), "Caption");
  EXPECT_EQ(top->GetProperty("missing"), nullptr);
  CDescriptionNode* name = ornwick::test::FindNode(root, "page", "name");
  ASSERT_NE(name, nullptr);
  // Null means that the property is absent. A property that is present but has no value, written
  // text() or just readonly, gives an empty string.
  EXPECT_STREQ(name->GetProperty("text"), "");
  EXPECT_STREQ(name->GetProperty("readonly"), "");
  EXPECT_EQ(ornwick::test::FindNode(root, "page", "none"), nullptr);
  EXPECT_EQ(ornwick::test::FindNode(root, "other"), nullptr);
  EXPECT_EQ(ornwick::test::FindNode(root, "page", "name"), name);

  ornwick::test::SetSectionText(root, "page", "Caption", "Caption \xC3\xA9t\xC3\xA9");
  CItemBase* main = Build(root, "page");
  std::string text;
  main->LookupText("page", "Caption", text);
  EXPECT_EQ(text, "Caption \xC3\xA9t\xC3\xA9");
  main->LookupText("page", "Unknown", text);
  // A key that the table lacks, or a section without a table, gives the key back as the text.
  EXPECT_EQ(text, "Unknown");
  main->LookupText("other", "Caption", text);
  EXPECT_EQ(text, "Caption");
  std::u16string wide = u"old";
  root->GuiTextToWide("Caption \xC3\xA9t\xC3\xA9", wide);
  EXPECT_EQ(wide, u"Caption \u00E9t\u00E9");
  // The byte 0xFF cannot occur in UTF-8. The result is then emptied, not left at its earlier
  // value.
  root->GuiTextToWide("\xFF", wide);
  EXPECT_EQ(wide, u"");
  EXPECT_EQ(CallSlot<tERROR>(root, 99), static_cast<tERROR>(0x80000043u));
  EXPECT_EQ(CallSlot<tERROR>(root, 101), static_cast<tERROR>(0x80000043u));
  // Slots 39 and 41 refuse while 40 between them is LookupText, so a table shifted by one would be
  // noticed.
  EXPECT_EQ(CallSlot<tERROR>(main, 39), static_cast<tERROR>(0x80000043u));
  EXPECT_EQ(CallSlot<tERROR>(main, 41), static_cast<tERROR>(0x80000043u));
  CallSlot<void>(main, 40, "page", "Caption", &text);
  EXPECT_EQ(text, "Caption \xC3\xA9t\xC3\xA9");

  // A replaced section has new nodes.
  ASSERT_TRUE(AddSection(root, "page", "dialog main - | text(Other)"));
  EXPECT_STREQ(ornwick::test::FindNode(root, "page")->GetProperty("text"), "Other");
  root->Destroy();
}

TEST_F(OrnwickTest, ListRowsSelectionAndData) {
  CRootItem* root = ornwick::test::CreateRoot(nullptr);
  ASSERT_TRUE(AddSection(root, "s", "dialog d\n  list rows\n  edit e"));
  CItemBase* dialog = Build(root, "s");
  auto* list = dynamic_cast<CListItem*>(dialog->GetChild(0));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(dynamic_cast<CListItem*>(dialog->GetChild(1)), nullptr);
  int a = 0, b = 0, c = 0;
  // The pointers become the data of rows 1 to 3: rows are numbered from 1.
  ornwick::test::SetListRows(list, {&a, &b, &c});
  CListSelection* selection = list->GetSelection();
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->GetCount(), 0u);
  CListRow row;
  // A fresh row asks for the first selected one. 0xFFFFFFFF says there is none, and the row is
  // left untouched.
  EXPECT_EQ(selection->GetNext(&row), 0xFFFFFFFFu);
  EXPECT_EQ(row.node, nullptr);

  // Selected as 3, 1 but walked in row order: GetNext goes on from the row it is given and yields
  // 1, then 3, then the end.
  ornwick::test::SelectListRows(list, {3, 1});
  EXPECT_EQ(selection->GetCount(), 2u);
  EXPECT_EQ(selection->GetNext(&row), 1u);
  ASSERT_NE(row.node, nullptr);
  EXPECT_EQ(row.number, 1u);
  EXPECT_EQ(list->GetRowData(&row), &a);
  EXPECT_EQ(selection->GetNext(&row), 3u);
  EXPECT_EQ(list->GetRowData(&row), &c);
  // A copy of the last position, to show that reaching the end does not change the caller's row.
  const CListRow last = row;
  EXPECT_EQ(selection->GetNext(&row), 0xFFFFFFFFu);
  EXPECT_EQ(row.node, last.node);
  EXPECT_EQ(row.number, last.number);

  // Rows of no list, or past the end, have no data; a row node of another list finds nothing.
  const CListRow none;
  EXPECT_EQ(list->GetRowData(&none), nullptr);
  EXPECT_EQ(list->GetRowData(nullptr), nullptr);
  // The node is a real one, but the list has three rows, so number 4 has no data.
  CListRow beyond{last.node, 4};
  EXPECT_EQ(list->GetRowData(&beyond), nullptr);
  CListRow foreign{reinterpret_cast<CRowNode*>(&a), 0};
  EXPECT_EQ(selection->GetNext(&foreign), 0xFFFFFFFFu);

  // On a list, slot 64 is GetSelection and 65 GetRowData, while on a root 64 is CreateBinding.
  EXPECT_EQ(CallSlot<CListSelection*>(list, 64), selection);
  EXPECT_EQ(CallSlot<void*>(list, 65, &last), &c);
  EXPECT_EQ(list->m_nState, 0u);
  root->Destroy();
}

}  // namespace

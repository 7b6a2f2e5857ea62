// The accessors of the GUI automation server: ICGUIItem's member table and the accessor base.

#include <plugin/gui_automation_server.h>
#include <plugin/gui_item_accessor.h>
#include <plugin/gui_week_plan_accessor.h>

#include <ornwick/test_api.h>

#include <tgbgui/node_value.h>

#include "gui_accessor_support.h"
#include "gui_controller_fixture.h"

#include <gtest/gtest.h>

#include <pal/oleaut.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using plugin::CGUIAccessorBase;
using plugin::ICGUIItem;

// An accessor of a kind that overrides nothing.
class BareAccessor final : public CGUIAccessorBase {
 public:
  // The kind is the one thing a derived accessor hands to the base; the tests below ask for it
  // again through GuiItemKindOf.
  explicit BareAccessor(plugin::GuiItemKind kind) noexcept : CGUIAccessorBase(kind) {}
};

// Resolves one member name as a script engine would before Invoke. GetIDsOfNames takes a non-const
// string, hence the local copy. A failure is reported but does not stop the test: the caller then
// goes on with DISPID_UNKNOWN unless the call wrote something else. The message narrows the name
// character by character, which suits the ASCII member names used here.
DISPID IdOf(IDispatch* object, const char16_t* name) {
  std::u16string text = name;
  LPOLESTR names[] = {text.data()};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(object->GetIDsOfNames(GUID_NULL, names, 1, 0x409, &id), S_OK) << std::string(text.begin(), text.end());
  return id;
}

// Adds nothing to the controller fixture; a type of its own gives these tests their own suite
// name.
class GuiAccessorBaseTest : public plugin::test::GuiControllerTest {};

// Checks the table from two sides: its entries directly, by index, and the same members through
// GetIDsOfNames and Invoke, so that the table and the dispatch cannot drift apart. Scripts may
// keep the ids, so a changed number or kind has to fail here.
TEST_F(GuiAccessorBaseTest, TheTableListsTheMembersInOrderWithTheirIdsAndEveryOneIsNotImplementedByDefault) {
  struct Member {
    const char16_t* name;
    DISPID id;
    WORD kind;
  };
  // In the order of kMembers, because the loop compares by index. The ids run in three groups, 1
  // to 17 for properties, 1001 to 1014 for methods and 50 to 53 for the members at the end, so a
  // position in the table does not give the id: Next comes right after Clone, 1014, and has 50.
  const Member members[] = {
      {u"X", 1, DISPATCH_PROPERTYGET},          {u"Y", 2, DISPATCH_PROPERTYGET},
      {u"Width", 3, DISPATCH_PROPERTYGET},      {u"Height", 4, DISPATCH_PROPERTYGET},
      {u"Text", 5, DISPATCH_PROPERTYGET},       {u"Icon", 6, DISPATCH_PROPERTYGET},
      {u"ToolTip", 7, DISPATCH_PROPERTYGET},    {u"Enable", 8, DISPATCH_PROPERTYGET},
      {u"Check", 9, DISPATCH_PROPERTYGET},      {u"Hide", 10, DISPATCH_PROPERTYGET},
      {u"ValueInteger", 11, DISPATCH_PROPERTYGET}, {u"Id", 12, DISPATCH_PROPERTYGET},
      {u"Pos", 13, DISPATCH_PROPERTYGET},       {u"Type", 14, DISPATCH_PROPERTYGET},
      {u"Background", 15, DISPATCH_PROPERTYGET}, {u"Selected", 16, DISPATCH_PROPERTYGET},
      {u"Expanded", 17, DISPATCH_PROPERTYGET},  {u"GetItem", 1001, DISPATCH_METHOD},
      {u"GetItemByIdx", 1002, DISPATCH_METHOD}, {u"GetCount", 1003, DISPATCH_METHOD},
      {u"Click", 1004, DISPATCH_METHOD},        {u"Select", 1005, DISPATCH_METHOD},
      {u"SetCheck", 1006, DISPATCH_METHOD},     {u"SetValueInteger", 1007, DISPATCH_METHOD},
      {u"SetValueString", 1008, DISPATCH_METHOD}, {u"GetParent", 1009, DISPATCH_METHOD},
      {u"DoCommand", 1010, DISPATCH_METHOD},    {u"Expand", 1011, DISPATCH_METHOD},
      {u"Dump", 1012, DISPATCH_METHOD},         {u"WaitForEnd", 1013, DISPATCH_METHOD},
      {u"Clone", 1014, DISPATCH_METHOD},        {u"Next", 50, DISPATCH_METHOD},
      {u"Children", 51, DISPATCH_PROPERTYGET},  {u"HasChildren", 52, DISPATCH_PROPERTYGET},
      {u"Cell", 53, DISPATCH_METHOD},
  };
  // Fatal, because the loop uses one index for both arrays and would read past the end of kMembers
  // if that were the shorter one.
  ASSERT_EQ(std::size(members), std::size(CGUIAccessorBase::kMembers));
  BareAccessor* accessor = nullptr;
  ASSERT_EQ(CGUIAccessorBase::Make(accessor, plugin::kGuiItemKindListColumn), S_OK);
  // Naming ICGUIItem in the cast settles which interface the calls go through, the one whose
  // members the table lists.
  IDispatch* dispatch = static_cast<ICGUIItem*>(accessor);
  for (std::size_t i = 0; i < std::size(members); ++i) {
    const Member& m = members[i];
    const std::string name(m.name, m.name + std::char_traits<char16_t>::length(m.name));
    EXPECT_EQ(std::u16string(CGUIAccessorBase::kMembers[i].name), m.name) << i;
    EXPECT_EQ(CGUIAccessorBase::kMembers[i].kinds, m.kind) << name;
    EXPECT_EQ(IdOf(dispatch, m.name), m.id) << name;
    // Only the required arguments are given: the optional ones take their defaults.
    std::vector<VARIANT> arguments;
    for (const plugin::com::DispatchArgument& argument : CGUIAccessorBase::kMembers[i].arguments) {
      if (argument.optional) continue;
      VARIANT value;
      VariantInit(&value);
      value.vt = argument.type;
      // A BSTR has to be a real allocation, since VariantClear frees it below.
      if (argument.type == VT_BSTR) value.bstrVal = SysAllocString(u"x");
      // DISPPARAMS holds its arguments last first, so inserting at the front turns the declared
      // order round: declared (a, b) becomes {b, a}.
      arguments.insert(arguments.begin(), value);
    }
    DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    VARIANT result;
    VariantInit(&result);
    // E_NOTIMPL shows that the id, the kind and the arguments were accepted and the call arrived
    // at the base's default; a refusal by the dispatch itself, such as DISP_E_BADPARAMCOUNT, would
    // be another code.
    EXPECT_EQ(dispatch->Invoke(m.id, GUID_NULL, 0x409, m.kind, &params, &result, nullptr, nullptr), E_NOTIMPL)
        << name;
    VariantClear(&result);
    // The caller of Invoke still owns the arguments it passed, so they are freed here whatever the
    // answer was.
    for (VARIANT& value : arguments) VariantClear(&value);
  }
  accessor->Release();
}

// Ties the interfaces, the kind and the module's lock count to one accessor's life, from Make to
// the last Release.
TEST_F(GuiAccessorBaseTest, AnAccessorAnswersItsInterfacesAndKindAndHoldsTheModuleWhileItLives) {
  // Measured against a starting count, not against 0, so the test needs no knowledge of other
  // locks held at this point.
  const LONG locksBefore = plugin::com::TheComModule().LockCount();
  BareAccessor* accessor = nullptr;
  ASSERT_EQ(CGUIAccessorBase::Make(accessor, plugin::kGuiItemKindWeekPlan), S_OK);
  EXPECT_EQ(plugin::com::TheComModule().LockCount(), locksBefore + 1);

  const IID* answered[] = {&IID_IUnknown, &IID_IDispatch, &plugin::IID_ICGUIItem, &plugin::IID_IGUIItemType};
  for (const IID* iid : answered) {
    void* object = nullptr;
    EXPECT_EQ(accessor->QueryInterface(*iid, &object), S_OK);
    ASSERT_NE(object, nullptr);
    // A successful QueryInterface adds a reference. It is given back at once, so that the Release
    // at the end is the last one and the lock count can fall back.
    static_cast<IUnknown*>(object)->Release();
  }
  void* other = nullptr;
  // A controller's interface is not an accessor's: the refusal comes with a null pointer, as COM
  // asks for.
  EXPECT_EQ(accessor->QueryInterface(plugin::IID_INdpAdminGUIController, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  // Starts at a value other than the expected kind, so that a success that wrote nothing would
  // show in the comparison.
  LONG kind = -1;
  EXPECT_TRUE(plugin::GuiItemKindOf(static_cast<ICGUIItem*>(accessor), kind));
  EXPECT_EQ(kind, plugin::kGuiItemKindWeekPlan);
  // A null object is answered with false, so callers may pass on a pointer without testing it
  // first.
  EXPECT_FALSE(plugin::GuiItemKindOf(nullptr, kind));

  accessor->Release();
  EXPECT_EQ(plugin::com::TheComModule().LockCount(), locksBefore);
}

TEST(GuiAccessorText, PointersPrintAsTheSystemsPercentP) {
  // Two hex digits for a byte of the pointer, filled up with zeros: null on a 64-bit build is 16
  // zeros, and 0xABCDEF is ten zeros followed by ABCDEF. The digits are upper case and carry no
  // 0x, which the text of Dump puts in front itself.
  EXPECT_EQ(plugin::PointerText(nullptr), std::string(2 * sizeof(void*), '0'));
  EXPECT_EQ(plugin::PointerText(reinterpret_cast<void*>(0xABCDEF)),
            std::string(2 * sizeof(void*) - 6, '0') + "ABCDEF");
}

// ------------------------------------------------------------------------------ item accessor

using ornwick::test::ItemCall;

using plugin::test::Base;
using plugin::test::ItemPtr;
using plugin::test::KindOf;
using plugin::test::MouseMessage;
using plugin::test::MouseMessages;
using plugin::test::Taken;
using plugin::test::TextOf;

// The indentation nests the items. The tests lean on the details: the button called cols shows
// that this name is special on a list alone, options has exactly two children, plain has none and
// stands outside the menu, and pla is the beginning of plain. Adding or renaming items changes the
// expected counts and lookups.
constexpr char kPage[] = R"(dialog page
  group options
    button apply
    button cols
  list rules
    button row
  weekplan schedule
    button monday
  menu main
    button open
  button plain
)";

// A page on this thread, the GUI's, and accessors used from the automation thread.
class ItemAccessorTest : public plugin::test::GuiControllerTest {
 protected:
  // The root is made on the thread that runs the test, which is therefore the GUI's thread for the
  // whole test. A fatal failure in here keeps the test body from running with null pointers.
  void SetUp() override {
    GuiControllerTest::SetUp();
    gui_ = MakeRoot();
    ASSERT_NE(gui_, nullptr);
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "page", kPage));
    page_ = ornwick::test::Build(gui_, "page");
    ASSERT_NE(page_, nullptr);
    // Cleared after the page is built, so that a test's log starts with its own calls and not with
    // those of the setup.
    ornwick::test::ClearItemCalls();
    MouseMessages().clear();
  }
  // The hook goes first, before the window and the base fixture, so that no call made during the
  // teardown runs a test's hook; the hook is set for the test API as a whole and would otherwise
  // stay on for the next test.
  void TearDown() override {
    ornwick::test::OnItemCall(nullptr);
    if (window_ != nullptr) DestroyWindow(window_);
    GuiControllerTest::TearDown();
  }

  // Goes through the test API and not through an accessor, so the expected items do not depend on
  // the code under test.
  CItemBase* Item(const char* id) { return ornwick::test::FindItem(page_, id); }

  // Makes the accessor directly, without the controller, and gives it the item's own id. Accessors
  // that come from GetParent or Clone have an empty id instead, which tests below rely on to tell
  // them apart. The reference Create hands out passes to the returned pointer.
  ItemPtr AccessorOf(CItemBase* item) {
    IDispatch* made = nullptr;
    EXPECT_EQ(plugin::CComGUIItem::Create(gui_, item, item->m_strItemId.c_str(), quindle::kCodePageNarrow, &made),
              S_OK);
    return Taken(made);
  }

  // The work on the automation thread while this one pumps.
  void Automation(const std::function<void()>& work) { BesideGui(gui_, work); }

  // The item calls made so far, each checked to have run on the GUI's thread; then the log is cleared.
  std::vector<ItemCall> GuiCalls() {
    // The log is copied before it is cleared, so a caller gets its calls even though the next
    // round starts empty. The thread check works because this runs on the GUI's thread: a call
    // made directly on the automation thread would carry another id. Tests that drop the result
    // call this for that check and for the clearing.
    std::vector<ItemCall> calls = ornwick::test::ItemCalls();
    for (const ItemCall& call : calls) EXPECT_EQ(call.thread, GetCurrentThreadId()) << call.op;
    ornwick::test::ClearItemCalls();
    return calls;
  }
  // Keeps the order and the repeats, so a whole sequence of operations can be compared at once.
  static std::vector<std::string> Ops(const std::vector<ItemCall>& calls) {
    std::vector<std::string> ops;
    for (const ItemCall& call : calls) ops.push_back(call.op);
    return ops;
  }

  // Remembers the window for TearDown, which destroys it. There is room for one handle, so a test
  // calls this at most once.
  HWND MakeWindow() {
    window_ = plugin::test::MakeClickedWindow();
    return window_;
  }

  CRootItem* gui_ = nullptr;
  CItemBase* page_ = nullptr;
  // Null until MakeWindow runs, which is how TearDown knows whether there is something to destroy.
  HWND window_ = nullptr;
};

// The way in that a script takes: the root is registered, then asked for without a name. The
// module is attached before and detached after, in the reverse order.
TEST_F(ItemAccessorTest, TheControllersCreatorGivesAnItemAccessorOnTheRootWithAnEmptyId) {
  plugin::AttachGuiAutomationModule();
  ASSERT_TRUE(RegisterGuiRoot(gui_));
  IDispatch* page = nullptr;
  EXPECT_EQ(GuiControllerGetObject(nullptr, &page), S_OK);
  ItemPtr accessor = Taken(page);
  ASSERT_NE(accessor, nullptr);
  EXPECT_EQ(KindOf(accessor.get()), plugin::kGuiItemKindItem);
  EXPECT_EQ(Base(accessor.get())->pRoot, gui_);
  // The root is an item too, so the accessor points at the same object as its root and as its
  // item.
  EXPECT_EQ(Base(accessor.get())->pItem, gui_);
  BSTR dump = nullptr;
  EXPECT_EQ(accessor->Dump(&dump), S_OK);
  // The pointer texts are worked out from the live root, since addresses differ from run to run;
  // the digits are ASCII, so copying them character by character widens them correctly.
  EXPECT_EQ(TextOf(dump), u"pRoot: 0x" + [&] {
    const std::string p = plugin::PointerText(gui_);
    return std::u16string(p.begin(), p.end());
  }() + u", pItem: 0x" + [&] {
    const std::string p = plugin::PointerText(gui_);
    return std::u16string(p.begin(), p.end());
  }() + u", Id: \"\"");
  // The library stays while an accessor lives.
  EXPECT_GT(plugin::com::TheComModule().LockCount(), 0);
  // Has to come before the module is detached, and brings the count back to 0, which shows that
  // the accessor held the last lock.
  accessor.reset();
  EXPECT_EQ(plugin::com::TheComModule().LockCount(), 0);
  UnregisterGuiRoot(gui_);
  plugin::DetachGuiAutomationModule();
}

// The lookups are asked for on the automation thread while this thread pumps; the log then shows
// that they ran here.
TEST_F(ItemAccessorTest, GetItemFindsPathsOnTheGuisThreadAndAnEmptyPathIsTheItemItself) {
  ItemPtr page = AccessorOf(page_);
  struct Case {
    const char16_t* path;
    VARIANT_BOOL exact;
    CItemBase* found;
    const char16_t* id;
  };
  // A null path counts as an empty one. A dot steps down a level, but a bare id is also found
  // deeper in the page, as cols inside options shows. With exact off, the beginning of an id is
  // enough: pla finds plain.
  const Case cases[] = {
      {u"", VARIANT_TRUE, page_, u"page"},
      {nullptr, VARIANT_TRUE, page_, u"page"},
      {u"options.apply", VARIANT_TRUE, Item("apply"), u"apply"},
      // "cols" is an ordinary path on anything but a list.
      {u"cols", VARIANT_TRUE, Item("cols"), u"cols"},
      {u"pla", VARIANT_FALSE, Item("plain"), u"plain"},
  };
  for (const Case& c : cases) {
    IDispatch* found = nullptr;
    HRESULT answer = E_UNEXPECTED;
    Automation([&] {
      BSTR path = c.path != nullptr ? SysAllocString(c.path) : nullptr;
      answer = page->GetItem(path, 0, c.exact, &found);
      SysFreeString(path);
    });
    EXPECT_EQ(answer, S_OK);
    ItemPtr item = Taken(found);
    ASSERT_NE(item, nullptr);
    // Even the empty path gives a new accessor on the same item, so the caller has a reference of
    // its own to release.
    EXPECT_NE(item.get(), page.get());
    EXPECT_EQ(Base(item.get())->pItem, c.found);
    // The id is the found item's and not the path that was asked for: options.apply gives apply,
    // and pla gives plain.
    EXPECT_EQ(Base(item.get())->strId.ToStdString(), c.id);
    GuiCalls();
  }
  // On a list "cols" is its columns, which the list accessors make.
  ItemPtr list = AccessorOf(Item("rules"));
  IDispatch* columns = nullptr;
  Automation([&] {
    BSTR cols = SysAllocString(u"cols");
    // Compared with what the columns' creator itself answers for this list, so the test holds that
    // GetItem passes the answer on and leaves the creator's own result to other tests.
    EXPECT_EQ(list->GetItem(cols, 0, VARIANT_TRUE, &columns), plugin::CreateGuiListColumns(*Base(list.get()), nullptr));
    SysFreeString(cols);
  });
  ItemPtr columnsTaken = Taken(columns);
  // The name is settled before a lookup: on a list, cols leaves no item call in the log.
  EXPECT_TRUE(Ops(GuiCalls()).empty());
}

TEST_F(ItemAccessorTest, AMissingPathIsRetriedForAtMostTwoMinutes) {
  ItemPtr page = AccessorOf(page_);
  // Time stands still unless the hook moves it, so the number of lookups follows from arithmetic
  // and the test takes no real minutes.
  pal::test::ScopedMonotonicClock clock;
  // Each lookup takes 30 s of the frozen clock.
  ornwick::test::OnItemCall([](const ItemCall& call) {
    // The clock counts nanoseconds, so this is 30 s. Other logged operations cost no time, which
    // keeps the sums below exact.
    if (call.op == "FindByPath") pal::test::AdvanceMonotonicClock(30'000'000'000ull);
  });
  // The first lookup is free, then one follows for each 30 s that fit into the timeout. 300000 is
  // cut to 120000 and gives 1 + 4 = 5, 60000 gives 1 + 2 = 3, and zero or a negative timeout
  // leaves the first lookup alone.
  struct Case {
    LONG timeout;
    std::size_t lookups;
  };
  // With no limit 300000 would allow 11 lookups; the first comes before the clock is noted.
  for (const Case c : {Case{300000, 5}, Case{60000, 3}, Case{0, 1}, Case{-5, 1}}) {
    // A marker that is compared and not dereferenced: it shows that a missing path leaves the
    // caller's pointer as it was.
    IDispatch* untouched = reinterpret_cast<IDispatch*>(0x1);
    HRESULT answer = E_UNEXPECTED;
    Automation([&] {
      BSTR path = SysAllocString(u"missing");
      answer = page->GetItem(path, c.timeout, VARIANT_TRUE, &untouched);
      SysFreeString(path);
    });
    // S_FALSE passes SUCCEEDED, so a caller has to compare with S_OK before it uses the pointer.
    EXPECT_EQ(answer, S_FALSE) << c.timeout;
    EXPECT_EQ(untouched, reinterpret_cast<IDispatch*>(0x1)) << c.timeout;
    std::size_t lookups = 0;
    for (const ItemCall& call : GuiCalls()) lookups += call.op == "FindByPath" ? 1 : 0;
    EXPECT_EQ(lookups, c.lookups) << c.timeout;
  }
}

TEST_F(ItemAccessorTest, CountsAndChildrenOfListsWeekPlansAndOtherItems) {
  struct Case {
    const char* id;
    LONG count;
    HRESULT firstChild;     // GetItemByIdx(0)
    LONG firstChildKind;    // -1: none handed out
    HRESULT missingChild;   // GetItemByIdx(9)
  };
  // S_OK does not promise an object: the empty list answers it for index 0 and hands out nothing.
  // The week plan counts its seven days and answers S_OK for index 9 as well, while an ordinary
  // item fails with E_FAIL beyond its last child.
  const Case cases[] = {
      {"rules", 0, S_OK, -1, S_OK},
      {"schedule", 7, S_OK, plugin::kGuiItemKindWeekPlan, S_OK},
      {"options", 2, S_OK, plugin::kGuiItemKindItem, E_FAIL},
      {"plain", 0, E_FAIL, -1, E_FAIL},
  };
  for (const Case& c : cases) {
    ItemPtr item = AccessorOf(Item(c.id));
    LONG count = -1;
    IDispatch* first = nullptr;
    IDispatch* missing = nullptr;
    HRESULT firstAnswer = E_UNEXPECTED;
    HRESULT missingAnswer = E_UNEXPECTED;
    Automation([&] {
      EXPECT_EQ(item->GetCount(&count), S_OK);
      firstAnswer = item->GetItemByIdx(0, &first);
      missingAnswer = item->GetItemByIdx(9, &missing);
    });
    EXPECT_EQ(count, c.count) << c.id;
    EXPECT_EQ(firstAnswer, c.firstChild) << c.id;
    EXPECT_EQ(missingAnswer, c.missingChild) << c.id;
    ItemPtr firstItem = Taken(first);
    ItemPtr missingItem = Taken(missing);
    // An absent child is turned into -1, so that one comparison covers both the kind and whether
    // something was handed out.
    EXPECT_EQ(firstItem != nullptr ? KindOf(firstItem.get()) : -1, c.firstChildKind) << c.id;
    if (std::string(c.id) == "options") {
      EXPECT_EQ(Base(firstItem.get())->pItem, Item("apply"));
      EXPECT_EQ(Base(firstItem.get())->strId.ToStdString(), u"apply");
      EXPECT_EQ(missingItem, nullptr);
    }
    if (std::string(c.id) == "schedule") {
      EXPECT_EQ(static_cast<plugin::CComGUIWeekPlanAccessor*>(firstItem.get())->Y, 0u);
    }
    GuiCalls();
  }
}

// The flags are read directly on this thread without pumping, whereas the parent and the clone are
// asked for from the automation thread.
TEST_F(ItemAccessorTest, ParentCloneAndTheFlagsReadHereOnceTheItemIsFound) {
  CItemBase* apply = Item("apply");
  // Set before the accessor is made and changed again while it lives: the answers follow the
  // item's current state, so the accessor must not keep a copy of the flags.
  apply->m_nState = 0x1 | 0x8 | 0x80;
  ItemPtr item = AccessorOf(apply);
  // Comes after the accessor is made, so that the count of five below covers the three reads here
  // and the two after the state is cleared, and nothing from the creation.
  ornwick::test::ClearEventCalls();
  VARIANT_BOOL enabled = VARIANT_TRUE;
  VARIANT_BOOL hidden = VARIANT_FALSE;
  VARIANT_BOOL selected = VARIANT_FALSE;
  EXPECT_EQ(item->get_Enable(&enabled), S_OK);
  EXPECT_EQ(item->get_Hide(&hidden), S_OK);
  EXPECT_EQ(item->get_Selected(&selected), S_OK);
  EXPECT_EQ(enabled, VARIANT_FALSE);
  EXPECT_EQ(hidden, VARIANT_TRUE);
  EXPECT_EQ(selected, VARIANT_TRUE);
  apply->m_nState = 0;
  EXPECT_EQ(item->get_Enable(&enabled), S_OK);
  EXPECT_EQ(item->get_Hide(&hidden), S_OK);
  EXPECT_EQ(enabled, VARIANT_TRUE);
  EXPECT_EQ(hidden, VARIANT_FALSE);
  // Each of the five reads only asks whether the item is still on a page and reads its flag here.
  EXPECT_EQ(ornwick::test::EventCalls().size(), 5u);

  IDispatch* parent = nullptr;
  IDispatch* clone = nullptr;
  IDispatch* noParent = nullptr;
  HRESULT rootParent = S_OK;
  ItemPtr top = AccessorOf(gui_);
  Automation([&] {
    EXPECT_EQ(item->GetParent(&parent), S_OK);
    EXPECT_EQ(item->Clone(&clone), S_OK);
    rootParent = top->GetParent(&noParent);
  });
  ItemPtr parentItem = Taken(parent);
  ItemPtr cloneItem = Taken(clone);
  EXPECT_EQ(Base(parentItem.get())->pItem, Item("options"));
  // The parent's accessor is bound by its item pointer and carries no id, though the item itself
  // is called options; the clone of apply below behaves the same way.
  EXPECT_EQ(Base(parentItem.get())->strId.ToStdString(), u"");
  EXPECT_EQ(Base(cloneItem.get())->pItem, apply);
  EXPECT_EQ(Base(cloneItem.get())->strId.ToStdString(), u"");
  // The root has nothing above it, so GetParent fails outright and the out pointer keeps the null
  // it started with.
  EXPECT_EQ(rootParent, E_FAIL);
  EXPECT_EQ(noParent, nullptr);
  GuiCalls();
}

TEST_F(ItemAccessorTest, TextsNumbersAndPicturesComeFromTheGuisThread) {
  CItemBase* apply = Item("apply");
  ornwick::test::ItemData& data = ornwick::test::DataOf(apply);
  // Left, top, right, bottom: the width is 110 - 10 = 100 and the height 70 - 20 = 50.
  data.rect = {10, 20, 110, 70};
  // Two accented letters in UTF-8, two bytes each; the text handed out has to hold three UTF-16
  // characters and not five.
  data.text = "\xc3\xa9t\xc3\xa9";
  data.check = 2;
  data.position = 4;
  // An id of 0 means no icon. The root has a name for 0 all the same, so an accessor that looked
  // it up would answer never and not an empty text.
  data.iconId = 0;
  data.backgroundId = 9;
  // The last number is above the largest signed 32-bit value; printed as signed it would come out
  // as -294967296.
  data.backgroundNumbers = {1, 2, 3, 4, 5, 4000000000u};
  ornwick::test::RootDataOf(gui_).backgroundNames = {{9, "strip"}};
  ornwick::test::RootDataOf(gui_).iconNames = {{0, "never"}};
  ItemPtr item = AccessorOf(apply);
  LONG x = 0, y = 0, width = 0, height = 0, check = 0, position = 0;
  BSTR text = nullptr, icon = nullptr, background = nullptr, tip = nullptr, id = nullptr, type = nullptr;
  // The answers are not checked one by one: a getter that failed would leave its zero or null
  // behind and show in the comparisons.
  Automation([&] {
    item->get_X(&x);
    item->get_Y(&y);
    item->get_Width(&width);
    item->get_Height(&height);
    item->get_Check(&check);
    item->get_Pos(&position);
    item->get_Text(&text);
    item->get_Icon(&icon);
    item->get_Background(&background);
    item->get_ToolTip(&tip);
    item->get_Id(&id);
    item->get_Type(&type);
  });
  EXPECT_EQ(std::vector<LONG>({x, y, width, height, check, position}), std::vector<LONG>({10, 20, 100, 50, 2, 4}));
  EXPECT_EQ(TextOf(text), u"\u00e9t\u00e9");
  EXPECT_EQ(TextOf(icon), u"");
  EXPECT_EQ(TextOf(background), u"strip,1,2,3,4,5,4000000000");
  EXPECT_EQ(TextOf(tip), u"");
  EXPECT_EQ(TextOf(id), u"apply");
  EXPECT_EQ(TextOf(type), u"button");
  GuiCalls();

  // A picture without numbers is its name alone.
  data.backgroundNumbers.clear();
  Automation([&] { item->get_Background(&background); });
  EXPECT_EQ(TextOf(background), u"strip");
  GuiCalls();
}

// Text is read as a number and cut to 32 bits: 4294967297 is 2^32 + 1, so 1 is left. Text that is
// no number, a data reference and an item without a value all read as 0, with S_OK.
TEST_F(ItemAccessorTest, ValueIntegerReadsTheScriptValuesLowBits) {
  struct Case {
    std::function<void(cNodeValue&)> value;
    LONG expected;
  };
  const Case cases[] = {
      {[](cNodeValue& v) { v.SetString("42"); }, 42},
      {[](cNodeValue& v) { v.SetString("4294967297"); }, 1},
      {[](cNodeValue& v) { v.SetString("text"); }, 0},
      {[](cNodeValue& v) { v.SetInt64(-3); }, -3},
      {[](cNodeValue& v) { v.SetDataRef(cNodeDataRef{&v, 1, 0}); }, 0},
      {nullptr, 0},
  };
  ItemPtr item = AccessorOf(Item("plain"));
  for (const Case& c : cases) {
    ornwick::test::DataOf(Item("plain")).readValue = c.value;
    // Starts at a number that no case expects, so a 0 in the result was really written.
    LONG value = 77;
    Automation([&] { EXPECT_EQ(item->get_ValueInteger(&value), S_OK); });
    EXPECT_EQ(value, c.expected);
    GuiCalls();
  }
}

// The enabled round comes first and fills heard; the disabled round must add nothing to it, which
// the last line of the test checks.
TEST_F(ItemAccessorTest, SettersRunUnlessTheItemIsDisabledAndAnswerOkEitherWay) {
  CItemBase* plain = Item("plain");
  std::vector<std::string> heard;
  ornwick::test::DataOf(plain).valueSet = [&heard](const cNodeValue& value) {
    // GetText can give null for a value that is not text, and a std::string must not be built from
    // null.
    heard.push_back(value.GetText() != nullptr ? value.GetText() : "<not text>");
  };
  ItemPtr item = AccessorOf(plain);
  IDispatch* dispatch = item.get();
  const DISPID setCheck = IdOf(dispatch, u"SetCheck");
  for (const bool disabled : {false, true}) {
    plain->m_nState = disabled ? 0x80 : 0;
    Automation([&] {
      // SetCheck without its argument sets 1, with 0 sets 0.
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      // With no argument at all, the dispatch fills in the optional one's default, 1. A call
      // through the C++ interface could not show that, since it has to pass a value.
      EXPECT_EQ(dispatch->Invoke(setCheck, GUID_NULL, 0x409, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
      VARIANT zero;
      VariantInit(&zero);
      zero.vt = VT_I4;
      zero.lVal = 0;
      DISPPARAMS one{&zero, nullptr, 1, 0};
      EXPECT_EQ(dispatch->Invoke(setCheck, GUID_NULL, 0x409, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
      EXPECT_EQ(item->SetValueInteger(-7), S_OK);
      BSTR text = SysAllocString(u"\u00e9");
      EXPECT_EQ(item->SetValueString(text), S_OK);
      SysFreeString(text);
      EXPECT_EQ(item->Select(VARIANT_FALSE), S_OK);
      EXPECT_EQ(item->Click(0), S_OK);
    });
    const std::vector<ItemCall> calls = GuiCalls();
    if (disabled) {
      // Edits and clicks go on to the base GUI, which refuses a disabled item's and says why; a
      // selection does not.
      const std::vector<std::string> ops = Ops(calls);
      EXPECT_EQ(std::count(ops.begin(), ops.end(), "Select"), 0);
      // Three, because SetCheck ran twice and goes the same way as SetValueInteger. The calls are
      // made even on a disabled item; the refusal happens further down and the accessor still
      // answers S_OK.
      EXPECT_EQ(std::count(ops.begin(), ops.end(), "SetValueInt"), 3);
      EXPECT_EQ(std::count(ops.begin(), ops.end(), "ClickRefused"), 1);
      continue;
    }
    std::vector<std::string> set;
    for (const ItemCall& call : calls) {
      if (call.op == "SetValueInt") set.push_back(call.text + "," + std::to_string(call.first) + "," +
                                                  std::to_string(call.second));
    }
    // The first number is the value that was set: 1 from the default, 0 from the explicit
    // argument, then -7.
    EXPECT_EQ(set, (std::vector<std::string>{"1,0,1", "0,0,1", "-7,0,1"}));
    // The UTF-16 letter U+00E9 arrives as its two UTF-8 bytes.
    EXPECT_EQ(heard, (std::vector<std::string>{"\xc3\xa9"}));
    const std::vector<std::string> ops = Ops(calls);
    // The index of the first such operation, or the size of the log if there is none.
    const auto at = [&ops](const char* op) { return std::find(ops.begin(), ops.end(), op) - ops.begin(); };
    // The change is announced directly after the text is set. If both were absent the check would
    // still fail, as it would compare the size with the size plus one.
    EXPECT_EQ(at("OnValueChanged"), at("SetValue") + 1);
    EXPECT_LT(at("Select"), static_cast<long>(ops.size()));
  }
  EXPECT_EQ(heard.size(), 1u);
}

// The order of choice: an entry inside a menu goes to that menu, then a menu found by lookup is
// activated, then a command window runs its command, and the mouse comes last. Click answers S_OK
// in all these cases, even when nothing happens.
TEST_F(ItemAccessorTest, ClicksGoThroughMenusCommandsOrTheMouse) {
  const HWND handle = MakeWindow();
  CItemWindow plainWindow{handle, 0, 100, 200};
  CItemWindow commandWindow{handle, 0x20000, 0, 0};
  CItemWindow owner{nullptr, 0, 10, 20};
  CItemBase* open = Item("open");
  CItemBase* plain = Item("plain");
  CItemBase* apply = Item("apply");
  CItemBase* main = Item("main");
  ornwick::test::DataOf(plain).window = &plainWindow;
  // The centre is (120, 240). Less the window's 100 and 200 this gives the left click's (20, 40);
  // less the owner's 10 and 20 it gives the right click's (110, 220).
  ornwick::test::DataOf(plain).rect = {110, 220, 130, 260};
  plain->m_pOwner = &owner;
  ornwick::test::DataOf(apply).window = &commandWindow;
  // The entry has a window too, yet the expected operations hold no GetWindow: being in a menu is
  // decided first.
  ornwick::test::DataOf(open).window = &plainWindow;

  struct Case {
    const char* what;
    CItemBase* item;
    LONG mode;
    std::vector<std::string> ops;  // the item operations after the walk's lookup
    std::vector<MouseMessage> clicks;
  };
  // For a menu entry mode 0 alone acts, and the other modes end without even a lookup. For plain,
  // 0 is the left button and 1 the right one, while mode 3 still looks for a menu and then does
  // nothing.
  const Case cases[] = {
      {"menu entry, mode 1", open, 1, {}, {}},
      {"menu entry, mode 0", open, 0, {"ActivateMenu"}, {}},
      {"menu entry, mode 2", open, 2, {}, {}},
      {"command window", apply, 0, {"Lookup", "GetWindow", "RunCommand"}, {}},
      {"plain, left", plain, 0, {"Lookup", "GetWindow", "GetRect"},
       {{WM_MOUSEMOVE, 0, MAKELPARAM(20, 40)}, {WM_LBUTTONDOWN, 0, MAKELPARAM(20, 40)}, {WM_LBUTTONUP, 0, MAKELPARAM(20, 40)}}},
      {"plain, right", plain, 1, {"Lookup", "GetWindow", "GetRect"},
       {{WM_MOUSEMOVE, 0, MAKELPARAM(110, 220)}, {WM_RBUTTONDOWN, 0, MAKELPARAM(110, 220)},
        {WM_RBUTTONUP, 0, MAKELPARAM(110, 220)}}},
      {"plain, mode 3", plain, 3, {"Lookup"}, {}},
  };
  for (const Case& c : cases) {
    MouseMessages().clear();
    ItemPtr item = AccessorOf(c.item);
    Automation([&] { EXPECT_EQ(item->Click(c.mode), S_OK); });
    const std::vector<ItemCall> calls = GuiCalls();
    EXPECT_EQ(Ops(calls), c.ops) << c.what;
    EXPECT_EQ(MouseMessages(), c.clicks) << c.what;
    for (const ItemCall& call : calls) {
      if (call.op == "ActivateMenu") {
        // The call is made on the menu, and the entry that was clicked travels along as the
        // pointer.
        EXPECT_EQ(call.item, main) << c.what;
      }
      if (call.op == "ActivateMenu") {
        EXPECT_EQ(call.pointer, open) << c.what;
      }
      if (call.op == "RunCommand") {
        // Folds two checks into one: the sum is 1 when first is 0 and second is 1.
        EXPECT_EQ(call.first * 10 + call.second, 1u) << c.what;
      }
      if (call.op == "RunCommand") {
        EXPECT_EQ(call.text, "0") << c.what;
      }
      if (call.op == "GetRect" && c.mode == 0) {
        EXPECT_EQ(call.pointer, &plainWindow) << c.what;
      }
      if (call.op == "GetRect" && c.mode == 1) {
        // The right click is measured against the owner, not against the item's own window as the
        // left click is.
        EXPECT_EQ(call.pointer, &owner) << c.what;
      }
    }
  }

  // Outside any menu, a menu that the lookup finds is activated whatever the mode.
  ornwick::test::DataOf(plain).lookups = {{"menu", main}};
  ItemPtr item = AccessorOf(plain);
  Automation([&] { EXPECT_EQ(item->Click(1), S_OK); });
  const std::vector<ItemCall> calls = GuiCalls();
  EXPECT_EQ(Ops(calls), (std::vector<std::string>{"Lookup", "ActivateMenu"}));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "menu");
  EXPECT_EQ(calls[1].item, main);
  // No entry was clicked here, so the menu is activated without one; compare the menu entry above,
  // where the entry is passed along.
  EXPECT_EQ(calls[1].pointer, nullptr);
  EXPECT_TRUE(MouseMessages().empty());
}

// DoCommand answers S_OK whether the command ran at once, was posted or was turned down, so the
// cases tell these apart by the recorded runs and by the result.
TEST_F(ItemAccessorTest, DoCommandRunsWhatTheRootAcceptsAndHandsItsResultBack) {
  CItemBase* plain = Item("plain");
  std::vector<ornwick::test::CommandRun> runs;
  ornwick::test::RootData& root = ornwick::test::RootDataOf(gui_);
  root.accepts = [](const std::string& text) { return text.starts_with("go"); };
  root.run = [&runs](const ornwick::test::CommandRun& run) {
    runs.push_back(run);
    // A posted run comes without a place for its result, so the pointer has to be tested before it
    // is filled.
    if (run.result != nullptr) run.result->SetString("done " + run.text);
    return tDWORD{5};
  };
  ItemPtr item = AccessorOf(plain);
  struct Case {
    const char16_t* command;
    bool sync;
    bool ran;
    VARTYPE answered;
  };
  const Case cases[] = {
      {u"go \u00e9", true, true, VT_BSTR},
      {u"go", false, true, VT_I2},  // posted: what the caller passed stays
      {u"stop", true, false, VT_I2},
  };
  for (const Case& c : cases) {
    runs.clear();
    VARIANT result;
    VariantInit(&result);
    // A result of another type is put in beforehand, so that an untouched VARIANT can be told from
    // an overwritten one. A run that waits replaces it with text; a posted or refused command
    // leaves the 12.
    result.vt = VT_I2;
    result.iVal = 12;
    Automation([&] {
      BSTR command = SysAllocString(c.command);
      EXPECT_EQ(item->DoCommand(command, c.sync ? VARIANT_TRUE : VARIANT_FALSE, &result), S_OK);
      SysFreeString(command);
    });
    const std::vector<std::string> ops = Ops(GuiCalls());
    EXPECT_EQ(result.vt, c.answered);
    if (c.answered == VT_BSTR) {
      // The accented letter has gone to the command as UTF-8 and come back in its answer, so both
      // conversions are covered.
      EXPECT_EQ(std::u16string(result.bstrVal), std::u16string(u"done go \u00e9"));
    }
    if (c.answered == VT_I2) {
      EXPECT_EQ(result.iVal, 12);
    }
    VariantClear(&result);
    // Fatal, because runs[0] is read below when a run is expected.
    ASSERT_EQ(runs.size(), c.ran ? 1u : 0u);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "AfterCommand"), c.ran ? 1 : 0);
    if (!c.ran) continue;
    const ornwick::test::CommandRun& run = runs[0];
    EXPECT_EQ(run.length, -2);
    EXPECT_EQ(run.flags, 0u);
    EXPECT_EQ(run.arguments, "");
    // The command runs in the context of the accessor's own item, not of the root that accepted
    // it.
    EXPECT_EQ(run.context, plain);
    // Compared with null and not followed: the record is a copy, and what its pointer refers to
    // belongs to a run that is over.
    EXPECT_EQ(run.result != nullptr, c.sync);
    EXPECT_EQ(run.first, 1u);
    EXPECT_EQ(run.second, 0u);
  }
}

// These answers need no work from the GUI, so the members are called directly on this thread
// without pumping.
TEST_F(ItemAccessorTest, AnItemMembersThatStandForListsAnswerNotImplemented) {
  ItemPtr item = AccessorOf(Item("plain"));
  VARIANT_BOOL flag = VARIANT_FALSE;
  IDispatch* children = reinterpret_cast<IDispatch*>(0x1);
  EXPECT_EQ(item->get_Expanded(&flag), E_NOTIMPL);
  EXPECT_EQ(item->Expand(VARIANT_TRUE), E_NOTIMPL);
  EXPECT_EQ(item->WaitForEnd(0), E_NOTIMPL);
  EXPECT_EQ(item->Next(&flag), E_NOTIMPL);
  EXPECT_EQ(item->get_HasChildren(&flag), E_NOTIMPL);
  EXPECT_EQ(item->Cell(nullptr, nullptr), E_NOTIMPL);
  // Children of anything but a list: none.
  EXPECT_EQ(item->get_Children(&children), S_OK);
  EXPECT_EQ(children, nullptr);
}

// -------------------------------------------------------------------------------- week plans

TEST_F(ItemAccessorTest, WeekPlanDaysHoldHoursAndWalkBackToTheirItem) {
  CItemBase* schedule = Item("schedule");
  ItemPtr plan = AccessorOf(schedule);
  IDispatch* dayDispatch = nullptr;
  ASSERT_EQ(plan->GetItemByIdx(3, &dayDispatch), S_OK);
  ItemPtr day = Taken(dayDispatch);
  // The cast is not checked at run time; it relies on a week plan's GetItemByIdx handing out week
  // plan accessors.
  auto* dayRow = static_cast<plugin::CComGUIWeekPlanAccessor*>(day.get());
  EXPECT_EQ(dayRow->X, plugin::CComGUIWeekPlanAccessor::kDayRow);
  EXPECT_EQ(dayRow->Y, 3u);

  LONG count = -1, position = -1, check = -1;
  LONG value = 99;
  EXPECT_EQ(day->GetCount(&count), S_OK);
  EXPECT_EQ(day->get_Pos(&position), S_OK);
  EXPECT_EQ(day->get_Check(&check), S_OK);
  // A day counts its 24 hours, and its position is the index it was asked for with.
  EXPECT_EQ(std::vector<LONG>({count, position, check}), std::vector<LONG>({24, 3, 0}));
  // A day as a whole has no value: the answer is S_FALSE and the caller's 99 stays. The two
  // setters that follow refuse in the same way.
  EXPECT_EQ(day->get_ValueInteger(&value), S_FALSE);
  EXPECT_EQ(value, 99);
  EXPECT_EQ(day->SetCheck(1), S_FALSE);
  EXPECT_EQ(day->SetValueInteger(3), S_FALSE);

  IDispatch* hourDispatch = nullptr;
  ASSERT_EQ(day->GetItemByIdx(30, &hourDispatch), S_OK);  // no range test
  ItemPtr hour = Taken(hourDispatch);
  LONG hourCount = -1, hourPosition = -1, hourCheck = -1, hourValue = -1;
  IDispatch* below = reinterpret_cast<IDispatch*>(0x1);  // set to null
  // The hour's members run beside the pumping GUI thread, unlike those of the day above, which are
  // called directly.
  Automation([&] {
    EXPECT_EQ(hour->GetCount(&hourCount), S_OK);
    EXPECT_EQ(hour->get_Pos(&hourPosition), S_OK);
    EXPECT_EQ(hour->get_Check(&hourCheck), S_OK);
    EXPECT_EQ(hour->get_ValueInteger(&hourValue), S_OK);
    EXPECT_EQ(hour->SetCheck(1), S_OK);
    EXPECT_EQ(hour->GetItemByIdx(0, &below), S_FALSE);
  });
  // An hour has nothing below it, so its count is 0, and its position is the 30 that was asked
  // for, although the day counts 24.
  EXPECT_EQ(std::vector<LONG>({hourCount, hourPosition, hourCheck, hourValue}), std::vector<LONG>({0, 30, 0, 0}));
  EXPECT_EQ(below, nullptr);

  BSTR dump = nullptr;
  EXPECT_EQ(hour->Dump(&dump), S_OK);
  EXPECT_TRUE(TextOf(dump).ends_with(u", Id: \"\", X: 30, Y: 3"));

  IDispatch* up = nullptr;
  // One step up from an hour is its day, with the day's index kept; the next step leaves the week
  // plan accessors and gives an ordinary item accessor on the same item.
  ASSERT_EQ(hour->GetParent(&up), S_OK);
  ItemPtr parentDay = Taken(up);
  EXPECT_EQ(KindOf(parentDay.get()), plugin::kGuiItemKindWeekPlan);
  EXPECT_EQ(static_cast<plugin::CComGUIWeekPlanAccessor*>(parentDay.get())->X, plugin::CComGUIWeekPlanAccessor::kDayRow);
  EXPECT_EQ(static_cast<plugin::CComGUIWeekPlanAccessor*>(parentDay.get())->Y, 3u);
  // The same variable can be filled again because Taken has already taken over the reference it
  // held.
  ASSERT_EQ(parentDay->GetParent(&up), S_OK);
  ItemPtr item = Taken(up);
  EXPECT_EQ(KindOf(item.get()), plugin::kGuiItemKindItem);
  EXPECT_EQ(Base(item.get())->pItem, schedule);

  IDispatch* clone = nullptr;
  // A clone keeps the place within the plan as well as the item, so it stands for the same hour
  // and not for the whole plan.
  ASSERT_EQ(hour->Clone(&clone), S_OK);
  ItemPtr cloned = Taken(clone);
  EXPECT_EQ(static_cast<plugin::CComGUIWeekPlanAccessor*>(cloned.get())->X, 30u);
  EXPECT_EQ(static_cast<plugin::CComGUIWeekPlanAccessor*>(cloned.get())->Y, 3u);
  EXPECT_EQ(Base(cloned.get())->pItem, schedule);
  VARIANT_BOOL flag = VARIANT_FALSE;
  // Members that a week plan accessor does not override fall back to the base's E_NOTIMPL, for an
  // hour as for a day.
  EXPECT_EQ(hour->get_Enable(&flag), E_NOTIMPL);
  EXPECT_EQ(day->Click(0), E_NOTIMPL);
}

}  // namespace

/*
 * Checks how automation calls reach a GUI root and come back: the records that carry a call, the
 * registry that finds the root, the accessor lookup, actions run through the root's events, and
 * simulated mouse clicks. The action tests call from a second thread while the test's own thread
 * pumps, so results travel back in the event and in globals. Those file-level vectors exist
 * because the callbacks are plain functions; they are cleared before a test compares them. Lock
 * ownership is shown by removing a root and counting the live items that stay. The click tests
 * need windows of their own thread but no root.
 */
#include <plugin/gui_controller.h>

#include <ornwick/test_api.h>

#include <quindle/plugin.h>

#include <tgbgui/node_value.h>

#include <product/common/gui_records.h>

#include "gui_controller_fixture.h"
#include "logging_sink.h"
#include "root_fixture.h"

#include <gtest/gtest.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using tgbgui::test::LoggingSink;

using plugin::test::GuiControllerTest;
using plugin::test::Traced;

// ----------------------------------------------------------------------------------- records

void ActionA(CRootItem*, CItemBase*, void*) {}

// Every field set from a seed, so that what a copy took shows.
template <class Record>
void Fill(Record& record, std::uintptr_t seed) {
  // Both records convert to cGuiParams, so one reference fills the shared part of either. The
  // fields get different values, 10 and 15 for seed 10, so that a mixed-up copy shows.
  cGuiParams& params = record;
  params.nResult = seed;
  params.nParam5 = seed + 5;
  static_cast<void>(params.strText.Assign(u"text", quindle::kCodePageUtf16));
  static_cast<void>(params.strText7.Assign(u"seventh", quindle::kCodePageUtf16));
  // Decided at compile time, so that Fill also compiles for a record without these fields.
  if constexpr (std::is_same_v<Record, cGuiControllerEvent>) {
    record.pfnAction = &ActionA;
    record.bSync = 1;
    // Not a real item, so assigning, copying and destroying an event must treat the pointer as a
    // plain value and never follow it.
    record.pItem = reinterpret_cast<CItemBase*>(seed);
    static_cast<void>(record.strItemId.Assign(u"item", quindle::kCodePageUtf16));
  }
}

// An event takes from plain parameters only the part they share, and only when the call is not
// strict; parameters take their part from an event even when it is strict. A check-only call gives
// the answer and leaves the target at zero.
TEST_F(GuiControllerTest, TheRecordsAssignWhatTheyShare) {
  cGuiParams params;
  cGuiControllerEvent event;
  cMsgParams unrelated;
  EXPECT_TRUE(event.IsBasedOn(0x3e900));
  EXPECT_TRUE(event.IsBasedOn(0xFFFFFFFF));
  EXPECT_FALSE(params.IsBasedOn(0x3f100));

  struct Case {
    const char* what;
    bool toEvent;        // the target: an event, else the parameters
    int from;            // 0 parameters, 1 event, 2 an unrelated record
    bool strict;
    bool checkOnly;
    tERROR answer;
    bool paramsCopied;
    bool eventPartCopied;
  };
  // An unrelated source is refused either way, but the code tells the modes apart: 0x8000005D when
  // not strict, 0x800000C0 when strict.
  const Case cases[] = {
      {"params from params", false, 0, true, false, quindle::kOk, true, false},
      {"params from event", false, 1, true, false, quindle::kOk, true, false},
      {"params, check only", false, 1, false, true, quindle::kOk, false, false},
      {"params from unrelated", false, 2, false, false, static_cast<tERROR>(0x8000005Du), false, false},
      {"params from unrelated, strict", false, 2, true, false, static_cast<tERROR>(0x800000C0u), false, false},
      {"event from event", true, 1, true, false, quindle::kOk, true, true},
      {"event, check only", true, 1, false, true, quindle::kOk, false, false},
      {"event from params", true, 0, false, false, quindle::kOk, true, false},
      {"event from params, strict", true, 0, true, false, static_cast<tERROR>(0x800000C0u), false, false},
      {"event from unrelated", true, 2, false, false, static_cast<tERROR>(0x8000005Du), false, false},
      {"event from unrelated, strict", true, 2, true, false, static_cast<tERROR>(0x800000C0u), false, false},
  };
  for (const Case& c : cases) {
    cGuiParams sourceParams;
    cGuiControllerEvent sourceEvent;
    // The two seeds name the source: nResult 10 in the target came from the parameters, 20 from
    // the event.
    Fill(sourceParams, 10);
    Fill(sourceEvent, 20);
    const cSerializable* sources[] = {&sourceParams, &sourceEvent, &unrelated};
    cGuiControllerEvent targetEvent;
    cGuiParams targetParams;
    // Assign is called through the base part, yet an event target must also get its event fields,
    // so the target's real class has to decide how much is copied.
    cGuiParams& target = c.toEvent ? targetEvent : targetParams;
    EXPECT_EQ(target.Assign(sources[c.from], c.strict, c.checkOnly), c.answer) << c.what;
    // The unrelated source falls under 20 as well, which does no harm because its rows expect no
    // copy.
    const std::uintptr_t seed = c.from == 0 ? 10 : 20;
    EXPECT_EQ(target.nResult, c.paramsCopied ? seed : 0) << c.what;
    EXPECT_EQ(target.nParam5, c.paramsCopied ? seed + 5 : 0) << c.what;
    EXPECT_EQ(target.strText7.ToStdString(), c.paramsCopied ? u"seventh" : u"") << c.what;
    if (!c.toEvent) continue;
    EXPECT_EQ(targetEvent.pfnAction, c.eventPartCopied ? &ActionA : nullptr) << c.what;
    EXPECT_EQ(targetEvent.bSync, c.eventPartCopied ? 1u : 0u) << c.what;
    EXPECT_EQ(targetEvent.pItem, c.eventPartCopied ? reinterpret_cast<CItemBase*>(seed) : nullptr) << c.what;
    EXPECT_EQ(targetEvent.strItemId.ToStdString(), c.eventPartCopied ? u"item" : u"") << c.what;
  }

  // A new event is all zero but its action; the root makes and copies it whole.
  cGuiControllerEvent made(&ActionA);
  EXPECT_EQ(made.pfnAction, &ActionA);
  EXPECT_EQ(made.pItem, nullptr);
  EXPECT_EQ(made.nResult, 0u);
  Fill(made, 30);
  cSerializable* copy = nullptr;
  // The copy belongs to the caller and has to go back through DestroySerializable.
  ASSERT_EQ(g_QuindleRoot->CopySerializable(&copy, &made), quindle::kOk);
  // Action and item are read with ornwick's functions instead of the class, so both sides must
  // agree on where the record keeps them.
  EXPECT_EQ(ornwick::ControllerEventAction(copy), &ActionA);
  EXPECT_EQ(ornwick::ControllerEventItem(copy), reinterpret_cast<CItemBase*>(30));
  EXPECT_EQ(static_cast<cGuiControllerEvent*>(copy)->strItemId.ToStdString(), u"item");
  g_QuindleRoot->DestroySerializable(copy);
}

// ---------------------------------------------------------------------------------- registry

TEST_F(GuiControllerTest, TheRegistryListsOneUnnamedRootAndHoldsItUntilUnregistered) {
  CRootItem* first = MakeRoot();
  CRootItem* second = MakeRoot();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // One root can be listed at a time: null, the same root again and a second root are all refused,
  // and the refusals must leave the first entry as it is.
  EXPECT_FALSE(RegisterGuiRoot(nullptr));
  EXPECT_TRUE(RegisterGuiRoot(first));
  EXPECT_FALSE(RegisterGuiRoot(first));
  EXPECT_FALSE(RegisterGuiRoot(second));

  // An empty and a null name mean the same entry. Each successful Find takes a lock that the
  // caller must give back, here with the two Unlock calls below.
  CRootItem* found = CGUIRootRegistry::Find(u"");
  CRootItem* foundAgain = CGUIRootRegistry::Find(nullptr);
  EXPECT_EQ(found, first);
  EXPECT_EQ(foundAgain, first);
  EXPECT_EQ(CGUIRootRegistry::Find(u"main"), nullptr);

  // The removed root's memory stays while the lookups' locks and the registry's hold it.
  RemoveRoot(first);
  // Counted after the removal, so the number includes the first root's memory, now kept by three
  // locks. The two Unlock calls leave the registry's, hence no change until UnregisterGuiRoot
  // drops the last one and the count falls by one.
  const std::size_t held = ornwick::test::LiveItems();
  found->Unlock();
  foundAgain->Unlock();
  EXPECT_EQ(ornwick::test::LiveItems(), held);
  UnregisterGuiRoot(second);  // not listed: nothing happens
  EXPECT_EQ(ornwick::test::LiveItems(), held);
  UnregisterGuiRoot(first);
  EXPECT_EQ(ornwick::test::LiveItems(), held - 1);
  EXPECT_EQ(CGUIRootRegistry::Find(u""), nullptr);

  // Its place is free again.
  EXPECT_TRUE(RegisterGuiRoot(second));
  UnregisterGuiRoot(second);
}

TEST_F(GuiControllerTest, ClearingAndDestroyingTheRegistryDropItsLocks) {
  // Clear has to come first: after Destroy there is no registry to register with, which is the
  // state the end of the test needs.
  for (const bool destroy : {false, true}) {
    CRootItem* root = MakeRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(RegisterGuiRoot(root));
    // With the root removed, the registry's lock alone keeps its memory, so the fall by one below
    // can come only from Clear or Destroy.
    RemoveRoot(root);
    const std::size_t held = ornwick::test::LiveItems();
    if (destroy) {
      // TearDown calls Destroy again, so it must also bear being called when the registry is
      // already gone.
      CGUIRootRegistry::Destroy();
    } else {
      CGUIRootRegistry::Clear();
    }
    EXPECT_EQ(ornwick::test::LiveItems(), held - 1) << destroy;
    EXPECT_EQ(CGUIRootRegistry::Find(u""), nullptr);
    // The number to match was taken in SetUp with an empty registry, so whatever listing the root
    // allocated must be freed, not just emptied.
    EXPECT_EQ(LiveBlocks(), blocksAtStart_) << "the storage is given back";
  }
  // Without a registry nothing is listed.
  CRootItem* root = MakeRoot();
  EXPECT_FALSE(RegisterGuiRoot(root));
  UnregisterGuiRoot(root);
}

TEST_F(GuiControllerTest, RegisteringWithoutRootHeapListsNothing) {
  CRootItem* root = MakeRoot();
  // Armed after MakeRoot, so that the failure strikes the registration and not the making of the
  // root.
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_FALSE(RegisterGuiRoot(root));
  QuindleTestHooks()->FailHeapCall(0);
  // A failed registration must leave no half-made entry: the lookup finds nothing, and the same
  // root is accepted on the next try.
  EXPECT_EQ(CGUIRootRegistry::Find(u""), nullptr);
  EXPECT_TRUE(RegisterGuiRoot(root));
  UnregisterGuiRoot(root);
}

// ------------------------------------------------------------------------------- GetObject

struct CreatorCall {
  CRootItem* root = nullptr;
  CItemBase* item = nullptr;
  // Empty for a null id as well as for an empty one, since the creator converts only an id that is
  // there.
  std::u16string id;
};
std::vector<CreatorCall> g_creatorCalls;
// A failure code here also keeps the creator from writing the accessor, so the test sees that the
// caller's pointer stays null.
HRESULT g_creatorAnswer = S_OK;
// What the test creator hands out: not an object, only a value to compare.
IDispatch* const kAccessor = reinterpret_cast<IDispatch*>(std::uintptr_t{0x5A5A0});

HRESULT TestCreator(CRootItem* root, CItemBase* item, const void* id, tCODEPAGE codePage, IDispatch** accessor) {
  cWString text;
  // Converted by the code page that came with the id, so the comparison is in UTF-16 whatever form
  // the caller used.
  if (id != nullptr) static_cast<void>(text.Assign(id, codePage));
  g_creatorCalls.push_back({root, item, text.ToStdString()});
  if (g_creatorAnswer >= 0) *accessor = kAccessor;
  return g_creatorAnswer;
}


TEST_F(GuiControllerTest, GetObjectFindsTheListedRootByName) {
  CRootItem* root = MakeRoot();
  ASSERT_TRUE(RegisterGuiRoot(root));
  g_creatorCalls.clear();
  g_creatorAnswer = S_OK;
  IDispatch* page = nullptr;

  std::u16string name = u"settings";
  // The root is looked up before the creator is needed: an unlisted name answers E_FAIL even
  // though no creator is set, while the listed root without a creator answers E_NOTIMPL below.
  EXPECT_EQ(GuiControllerGetObject(name.data(), &page), E_FAIL);
  EXPECT_TRUE(Traced("GUIController::GetObject(settings) called", 400));
  EXPECT_EQ(page, nullptr);

  // No accessor class yet.
  EXPECT_EQ(GuiControllerGetObject(nullptr, &page), E_NOTIMPL);
  EXPECT_EQ(page, nullptr);

  // Set for the whole process; the fixture's TearDown resets it to null, so later tests start
  // without a creator.
  SetGuiItemAccessorCreator(&TestCreator);
  name.clear();
  EXPECT_EQ(GuiControllerGetObject(name.data(), &page), S_OK);
  EXPECT_EQ(page, kAccessor);
  ASSERT_EQ(g_creatorCalls.size(), 1u);
  EXPECT_EQ(g_creatorCalls[0].root, root);
  // The page of a root is the root itself: it is passed both as root and as item, with an empty
  // id.
  EXPECT_EQ(g_creatorCalls[0].item, root);
  EXPECT_EQ(g_creatorCalls[0].id, u"");

  // A null result pointer is refused before the creator is asked, so the number of calls stays at
  // one.
  EXPECT_EQ(GuiControllerGetObject(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(g_creatorCalls.size(), 1u);

  page = nullptr;
  g_creatorAnswer = E_OUTOFMEMORY;
  EXPECT_EQ(GuiControllerGetObject(nullptr, &page), E_OUTOFMEMORY);
  EXPECT_EQ(page, nullptr);

  // The lookup's lock went with each call: the registry's is the last.
  RemoveRoot(root);
  const std::size_t held = ornwick::test::LiveItems();
  UnregisterGuiRoot(root);
  EXPECT_EQ(ornwick::test::LiveItems(), held - 1);
}

// --------------------------------------------------------------------------------- actions

// One run of an action as the GUI's thread saw its event.
struct ActionRun {
  CRootItem* root;
  CItemBase* item;
  std::uintptr_t params[3];
  std::u16string text;
  std::u16string itemId;
  tDWORD sync;
  bool onRootThread;
};
// Filled by the pumping thread. The post test also reads it from the automation thread, right
// after PostAction returns, when the action has to be over.
std::vector<ActionRun> g_runs;

cGuiControllerEvent& EventOf(void* data) {
  // The pointer was handed over as a cSerializable, so it must be cast back to that first; going
  // straight from void* to the event would skip any offset between the two.
  return *static_cast<cGuiControllerEvent*>(static_cast<cSerializable*>(data));
}

void RecordingAction(CRootItem* root, CItemBase* item, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  g_runs.push_back({root, item, {event.nParam1, event.nParam2, event.nParam3}, event.strText.ToStdString(),
                    event.strItemId.ToStdString(), event.bSync, GetCurrentThreadId() == root->m_nThreadId});
  // The sender reads its answer from this field. Parameters 1, 20 and 300 give 321, where each
  // digit shows that its parameter arrived.
  event.nResult = event.nParam1 + event.nParam2 + event.nParam3;
}

// A GUI root made on this thread, which stands for the GUI's thread: it pumps the root's events
// while the automation thread works.
class GuiActionTest : public GuiControllerTest {
 protected:
  void SetUp() override {
    GuiControllerTest::SetUp();
    g_runs.clear();
    gui_ = MakeRoot();
    ASSERT_NE(gui_, nullptr);
    top_ = gui_->m_pTopItem;
    ASSERT_NE(top_, nullptr);
    // Cleared last, so that the log starts with what the test itself sends.
    ornwick::test::ClearEventCalls();
  }
  void TearDown() override {
    // Switched off here and not in the test, so that an assertion that ends the test early cannot
    // leave later tests with refused posts.
    ornwick::test::RefusePosts(false);
    GuiControllerTest::TearDown();
  }

  // Runs the work on a thread of its own while this one pumps the root's events.
  void OnAutomationThread(const std::function<void()>& work) { BesideGui(gui_, work); }

  // Checks the id of each logged call and returns the flags in sending order, so one comparison
  // covers kind, number and order.
  static std::vector<tDWORD> SentFlags() {
    std::vector<tDWORD> flags;
    for (const ornwick::test::EventCall& call : ornwick::test::EventCalls()) {
      EXPECT_EQ(call.eventId, ornwick::kControllerEventId);
      flags.push_back(call.flags);
    }
    return flags;
  }

  // Owned through the fixture's list of roots, which TearDown destroys. After RemoveRoot neither
  // this pointer nor top_ may be used.
  CRootItem* gui_ = nullptr;
  CItemBase* top_ = nullptr;
};

TEST_F(GuiActionTest, SendActionRunsOnTheRootsThreadAndAnswersNResult) {
  CGUIItemId accessor;
  // The id goes in as narrow text and must come out of the event as UTF-16.
  accessor.Init(gui_, top_, "top.item", quindle::kCodePageNarrow);
  std::uintptr_t result = 0;
  // The send waits for its answer while this thread pumps. The result is read after the automation
  // thread has been joined.
  OnAutomationThread([&] { result = accessor.SendAction(&RecordingAction, 1, 20, 300, u"text"); });
  EXPECT_EQ(result, 321u);
  ASSERT_EQ(g_runs.size(), 1u);
  const ActionRun& run = g_runs[0];
  EXPECT_EQ(run.root, gui_);
  EXPECT_EQ(run.item, top_);
  EXPECT_EQ(run.text, u"text");
  EXPECT_EQ(run.itemId, u"top.item");
  EXPECT_EQ(run.sync, 1u);
  EXPECT_TRUE(run.onRootThread);
  EXPECT_EQ(SentFlags(), (std::vector<tDWORD>{ornwick::kControllerSend}));
}

TEST_F(GuiActionTest, APostedActionHasRunWhenPostActionReturns) {
  CGUIItemId accessor;
  accessor.Init(gui_, top_, u"top", quindle::kCodePageUtf16);
  std::size_t runsOnReturn = 0;
  OnAutomationThread([&] {
    accessor.PostAction(&RecordingAction, 4, 5, 6);
    // Counted on the automation thread at once; a count taken after OnAutomationThread would not
    // show whether PostAction itself had waited.
    runsOnReturn = g_runs.size();
  });
  EXPECT_EQ(runsOnReturn, 1u);
  ASSERT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(g_runs[0].params[2], 6u);
  EXPECT_EQ(g_runs[0].text, u"");
  EXPECT_EQ(g_runs[0].itemId, u"top");
  EXPECT_EQ(g_runs[0].sync, 0u);
  EXPECT_TRUE(g_runs[0].onRootThread);
  // The post, then the empty event behind it.
  EXPECT_EQ(SentFlags(), (std::vector<tDWORD>{ornwick::kControllerPost, ornwick::kControllerSend}));
}

TEST_F(GuiActionTest, PostsTheGuiRefusesGiveTheirItemLockBack) {
  // A refused post never runs its action, so nothing on the GUI's side can release the item; the
  // sender has to.
  ornwick::test::RefusePosts(true);
  {
    // The block ends the accessor before the root is removed, so that a lock of its own cannot
    // keep the memory and blur the result.
    CGUIItemId accessor;
    accessor.Init(gui_, top_, nullptr, quindle::kCodePageUtf16);
    OnAutomationThread([&] { accessor.PostAction(&RecordingAction); });
  }
  EXPECT_TRUE(g_runs.empty());
  // No lock is left on the top item: the tree's memory goes with the root.
  RemoveRoot(gui_);
  // Zero can be expected because gui_ is the only root this test has.
  EXPECT_EQ(ornwick::test::LiveItems(), 0u);
}

TEST_F(GuiActionTest, WithoutRootNothingIsSent) {
  CGUIItemId accessor;
  // Called directly on this thread: with nothing to send, no call may wait for a pump.
  EXPECT_EQ(accessor.SendAction(&RecordingAction, 1, 2, 3), 0u);
  accessor.PostAction(&RecordingAction, 1, 2, 3);
  cGuiControllerEvent event(&RecordingAction);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 7;
  // S_OK does not mean that a command ran; without a root the script value simply stays as it was
  // passed.
  EXPECT_EQ(accessor.DoCommand(event, nullptr, true, &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 7);
  EXPECT_TRUE(g_runs.empty());
  EXPECT_TRUE(ornwick::test::EventCalls().empty());
}

// The command action: the command text says what the script value becomes.
std::vector<std::u16string> g_commands;
void CommandAction(CRootItem*, CItemBase*, void* data) {
  cGuiControllerEvent& event = EventOf(data);
  const std::u16string command = event.strText.ToStdString();
  // Recorded before the null check, so that commands without a place for an answer are seen too.
  g_commands.push_back(command);
  // For a command, nResult carries the address of the value to fill, not a number.
  auto* const result = reinterpret_cast<cNodeValue*>(event.nResult);
  if (result == nullptr) return;
  if (command == u"text") result->SetWString(u"answer \u00e9");
  if (command == u"integer") result->SetInt64(-42);
  if (command == u"data") result->SetDataRef(cNodeDataRef{&g_commands, 1, 0});
}

TEST_F(GuiActionTest, DoCommandConvertsTheScriptValue) {
  struct Case {
    const char16_t* command;
    bool sync;
    VARTYPE expectedType;  // VT_BSTR: "answer \u00e9"; VT_I4: -42; VT_ERROR: what was passed
  };
  // The script value changes only when the call is synchronous and the action set a text or an
  // integer. A data reference, or no answer at all, leaves it alone.
  const Case cases[] = {
      {u"text", false, VT_ERROR},  {u"text", true, VT_BSTR}, {u"integer", true, VT_I4},
      {u"data", true, VT_ERROR},   {u"none", true, VT_ERROR},
  };
  CGUIItemId accessor;
  accessor.Init(gui_, top_, nullptr, quindle::kCodePageUtf16);
  for (const Case& c : cases) {
    g_commands.clear();
    cGuiControllerEvent event(&CommandAction);
    BSTR command = SysAllocString(c.command);
    VARIANT value;
    VariantInit(&value);
    // VT_ERROR with 0x1234 marks an untouched value: no conversion tested here yields that type,
    // so finding both again shows that DoCommand wrote nothing.
    value.vt = VT_ERROR;
    value.scode = 0x1234;
    HRESULT answer = E_FAIL;
    OnAutomationThread([&] { answer = accessor.DoCommand(event, command, c.sync, &value); });
    // The caller keeps ownership of the command text and frees it once the call is over; by then
    // even the asynchronous row must have recorded its command.
    SysFreeString(command);
    EXPECT_EQ(answer, S_OK) << c.sync;
    EXPECT_EQ(g_commands, std::vector<std::u16string>{c.command});
    EXPECT_EQ(value.vt, c.expectedType);
    if (c.expectedType == VT_BSTR) {
      EXPECT_EQ(std::u16string(value.bstrVal), u"answer \u00e9");
    } else if (c.expectedType == VT_I4) {
      EXPECT_EQ(value.lVal, -42);
    } else {
      EXPECT_EQ(value.scode, 0x1234);
    }
    // Frees the text that DoCommand put into the value, which belongs to the caller.
    VariantClear(&value);
  }
  // A text over a text that was there: the old one is given back (the leak check sees it).
  BSTR command = SysAllocString(u"text");
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(u"old");
  cGuiControllerEvent event(&CommandAction);
  OnAutomationThread([&] { EXPECT_EQ(accessor.DoCommand(event, command, true, &value), S_OK); });
  SysFreeString(command);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(value.bstrVal), u"answer \u00e9");
  VariantClear(&value);
}

// ---------------------------------------------------------------------------------- clicks

struct Message {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // Lets whole vectors be compared, so that a missing, extra or misplaced message fails the test.
  bool operator==(const Message&) const = default;
};
std::vector<Message> g_messages;

LRESULT CALLBACK ClickedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The range runs from 0x200 to 0x205 and so holds moves plus down, up and double-click of both
  // buttons; a click wrongly turned into a double-click would show. Creation and activation
  // messages stay out.
  if (message >= WM_MOUSEMOVE && message <= WM_RBUTTONUP) g_messages.push_back({message, wParam, lParam});
  return DefWindowProcW(window, message, wParam, lParam);
}

class ClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered once for the process, because a second registration of the same class name would
    // fail.
    static const ATOM windowClass = [] {
      WNDCLASSW description{};
      description.lpfnWndProc = ClickedProcedure;
      description.lpszClassName = u"GuiControllerClickedWindow";
      return RegisterClassW(&description);
    }();
    ASSERT_NE(windowClass, 0);
    g_messages.clear();
  }
  void TearDown() override {
    for (HWND window : windows_) DestroyWindow(window);
  }

  HWND MakeWindow() {
    HWND window = CreateWindowExW(0, u"GuiControllerClickedWindow", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                  nullptr);
    windows_.push_back(window);
    return window;
  }
  // Hands the posted messages of this thread to their window.
  static void Deliver(std::size_t count) {
    // GetMessageA blocks on an empty queue, so the count must not exceed the number of messages
    // posted or the test hangs.
    MSG message{};
    for (std::size_t i = 0; i < count && GetMessageA(&message, nullptr, 0, 0) > 0; ++i) DispatchMessageA(&message);
  }

  std::vector<HWND> windows_;
};

TEST_F(ClickTest, MoveThenButtonDownAndUpAtThePoint) {
  struct Case {
    bool right;
    bool sync;
  };
  // -2 as a 16-bit word is 0xFFFE. The sign must not spread beyond that word: in a 64-bit LPARAM
  // the upper half stays zero.
  const LPARAM point = 0xFFFE0005;  // x 5, y -2 in the high word
  for (const Case c : {Case{false, true}, Case{true, true}, Case{false, false}, Case{true, false}}) {
    g_messages.clear();
    const HWND window = MakeWindow();
    SimulateMouseClick(window, 5, -2, c.right, c.sync);
    // An asynchronous click only posts, so the window has seen nothing until its three messages
    // are dispatched; a synchronous one has been handled when the call returns.
    if (!c.sync) {
      EXPECT_TRUE(g_messages.empty());
      Deliver(3);
    }
    const UINT down = c.right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    const UINT up = c.right ? WM_RBUTTONUP : WM_LBUTTONUP;
    // wParam is 0 even for the button messages, where real mouse input would carry the pressed
    // button's flag.
    EXPECT_EQ(g_messages, (std::vector<Message>{{WM_MOUSEMOVE, 0, point}, {down, 0, point}, {up, 0, point}}))
        << c.right << c.sync;
  }
}

TEST_F(ClickTest, TheCentreTruncatesTowardZero) {
  struct Case {
    RECT rect;
    LONG x;
    LONG y;
  };
  // {1, 2, 4, 5} gives 2.5 and 3.5, cut to 2 and 3; {-5, -4, 0, 1} gives -2.5 and -1.5, which
  // rounding down would turn into -3 and -2 instead of -2 and -1. In the last row the width does
  // not fit 32 bits, so halving right minus left in a LONG would overflow.
  const Case cases[] = {
      {{0, 0, 10, 20}, 5, 10},
      {{1, 2, 4, 5}, 2, 3},
      {{-5, -4, 0, 1}, -2, -1},
      {{-2147483647, 0, 2147483647, 3}, 0, 1},
  };
  for (const Case& c : cases) {
    const POINT centre = RectCentre(c.rect);
    EXPECT_EQ(centre.x, c.x) << c.rect.left << "," << c.rect.right;
    EXPECT_EQ(centre.y, c.y) << c.rect.top << "," << c.rect.bottom;
  }
}

TEST_F(ClickTest, TheWindowComesToTheFrontUnlessOneOfThisProcessIsThere) {
  enum class Front { None, OwnWindow, OtherProcess };
  for (const Front front : {Front::None, Front::OwnWindow, Front::OtherProcess}) {
    const HWND clicked = MakeWindow();
    HWND before = nullptr;
    if (front == Front::OwnWindow) before = MakeWindow();
    if (front == Front::OtherProcess) {
      // Gives the window made in this scope another process's id; the scope ends before the click,
      // which runs under the real id again.
      pal::test::ScopedProcessId elsewhere(GetCurrentProcessId() + 1);
      before = MakeWindow();
    }
    if (before != nullptr) {
      ASSERT_TRUE(SetForegroundWindow(before));
    } else {
      // This also destroys the window just made as clicked, which is why the target below is a new
      // one. The list is emptied so that TearDown does not destroy the same handles again.
      for (HWND window : windows_) DestroyWindow(window);  // none in front
      windows_.clear();
      ASSERT_EQ(GetForegroundWindow(), nullptr);
    }
    const HWND target = before != nullptr ? clicked : MakeWindow();
    SimulateMouseClick(target, 1, 1, false, true);
    // The window in front keeps its place only if it belongs to this process; with none there, or
    // another process's, the clicked one takes over.
    EXPECT_EQ(GetForegroundWindow(), front == Front::OwnWindow ? before : target) << static_cast<int>(front);
  }
}

}  // namespace

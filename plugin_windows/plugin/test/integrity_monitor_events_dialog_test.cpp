// The integrity-monitor events dialog: the console's GUI call answered by a memory double, the
// converter and the metainfo provider as the plug-in's locator answers them, and a timer that holds
// its task until the test runs it on a thread of its own, inside or after the busy dialog.
#include <plugin/integrity_monitor_events_dialog.h>

#include <plugin/gui_stub.h>

#include <trenvik/params_converter.h>

#include <mostrel/console_objects.h>
#include <mostrel/qnpar.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/system/threading/timer.h>

#include "misc_nodes_fixture.h"
#include "support/stack_object.h"
#include "system_module/runnable_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace product::ui {
namespace {

using agent_reports::Event;
using agent_reports::Events;

constexpr char16_t kCall[] = u"IntegrityMonitorEventsGuiCall";
// The fetch traces this text alone as it starts, and again with "callResult = " and the code
// appended once the call has returned.
constexpr char kFill[] = "product::ui::UpdateIntegrityMonitorEvents::FillEventsAndNotify";

// Keeps what it is set until the test runs it.
class HeldTimer : public uvo::ITimer {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::ITimer>, uvo::InterfaceEntry<uvo::ITimer::Iid, uvo::ITimer>>;

  // Only takes the runnable in and notes the delay; nothing runs until a test calls held.RunAll.
  // That lets a test choose whether the fetch ends while the busy dialog is open or after the
  // operator has returned.
  uvo::result_t Set(uvo::IRunnable* runnable, std::uint32_t ms) noexcept override {
    {
      // The lock covers the list of delays alone and is released before the runnable is handed on.
      std::lock_guard lock(mutex_);
      delays_.push_back(ms);
    }
    held.Hold(runnable);
    return uvo::sOk;
  }
  // The repeating and cancelling calls are refused, so a dialog that relied on them instead of a
  // single Set would fail these tests.
  uvo::result_t SetRepeating(uvo::IRunnable*, std::uint32_t, std::uint32_t) noexcept override {
    return uvo::eNotImplemented;
  }
  uvo::result_t SetPeriodic(uvo::IRunnable*, std::uint32_t) noexcept override { return uvo::eNotImplemented; }
  uvo::result_t Cancel(uvo::IRunnable*) noexcept override { return uvo::eNotImplemented; }
  uvo::result_t CancelAndWait(uvo::IRunnable*) noexcept override { return uvo::eNotImplemented; }

  // Returns a copy made under the lock, so the caller can compare it while Set may still be
  // adding.
  std::vector<std::uint32_t> Delays() {
    std::lock_guard lock(mutex_);
    return delays_;
  }

  uvo::test::HeldRunnables held;

 protected:
  // Not public, because the object lives by its reference count and must not be deleted directly
  // or placed on the stack.
  ~HeldTimer() = default;

 private:
  std::mutex mutex_;
  std::vector<std::uint32_t> delays_;
};

// Fills the events it was given into the record, or fails with its code.
class EventsConverter final : public uvo::test::StackObject<params_converter::IParamsConverter> {
 public:
  uvo::result_t ObjectToParams(const uvo::detail::DescribedObjectPtr&, QNPAR::Params*&) override {
    return uvo::eNotImplemented;
  }
  uvo::result_t ParamsToObject(QNPAR::Params*& params, std::int32_t mode, const uvo::detail::DescribedObjectPtr& object,
                               QNPAR::Params*&) override {
    // Noted before the checks, so calls that fail are recorded too.
    modes.push_back(mode);
    // Requires the answer's parameters and a record that is exactly of type Events.
    if (params == nullptr || object.descriptor() != uvo::DescriptorOf<Events>()) return uvo::eInvalidArgument;
    // Leaves before the record is touched, so a failed conversion adds no events to it.
    if (code < 0) return code;
    Events& record = *object.get_as<Events>();
    // Appends without clearing. The list comes out right only if each fetch passes in a new, empty
    // record.
    for (const Event& event : events) record.events.push_back(event);
    return code;
  }
  uvo::result_t ObjectToPolicyParams(const uvo::detail::DescribedObjectPtr&, const params_converter::PathList&,
                                     const params_converter::PathList&, QNPAR::Params*&) override {
    return uvo::eNotImplemented;
  }
  uvo::result_t PolicyParamsToObject(QNPAR::Params*&, std::int32_t, const uvo::detail::DescribedObjectPtr&,
                                     params_converter::PathList&, params_converter::PathList&,
                                     QNPAR::Params*&) override {
    return uvo::eNotImplemented;
  }

  std::vector<Event> events;
  // A negative value makes the conversion fail; any other is returned after the events have been
  // filled in.
  uvo::result_t code = uvo::sOk;
  std::vector<std::int32_t> modes;
};

// Knows the descriptor of Events, or fails every lookup with its code.
class EventsMetaInfo final : public uvo::test::StackObject<uvo::IMetaInfoProvider> {
 public:
  // The preset failure comes before the id check, so it also hits the id of Events. On failure the
  // output pointer is left as it was.
  uvo::result_t GetMetaInfo(std::uint32_t serializationId, const uvo::SerObjDescriptor** descriptor) override {
    if (code < 0) return code;
    if (serializationId != Events::SerializationId) return uvo::eNotFound;
    *descriptor = uvo::DescriptorOf<Events>();
    return uvo::sOk;
  }
  uvo::result_t AddMetaInfo(const uvo::SerObjDescriptor*) override { return uvo::eNotImplemented; }
  uvo::result_t AddMetaInfoWithId(std::uint32_t, const uvo::SerObjDescriptor*) override { return uvo::eNotImplemented; }

  uvo::result_t code = uvo::sOk;
};

// Derives most fields from the id, so that events differ and a mixed-up field shows. The timestamp
// uses all eight bytes, which would reveal a cut to 32 bits. Id 5 gives severity 5 % 4 = 1 and a
// timestamp ending in 0x0D.
Event MakeEvent(std::uint16_t id, const char16_t* object, const char16_t* detect) {
  Event event;
  event.eventId = id;
  event.timestamp = 0x0102030405060708ull + id;
  event.eventSeverity = static_cast<std::uint8_t>(id % 4);
  event.taskGroup = 2;
  event.taskId = static_cast<std::uint8_t>(id);
  event.objectName = object;
  event.detectType = 7;
  event.detectName = detect;
  return event;
}

// What a test compares of an event.
std::string Text(const Event& event) {
  // One line per event makes a failed comparison readable. MakeEvent(1, u"old", u"old") becomes
  // "1/72623859790382857/1/2/1/7/old/old".
  std::string text = std::to_string(event.eventId) + "/" + std::to_string(event.timestamp) + "/" +
                     std::to_string(event.eventSeverity) + "/" + std::to_string(event.taskGroup) + "/" +
                     std::to_string(event.taskId) + "/" + std::to_string(event.detectType);
  for (const auto* field : {&event.objectName, &event.detectName}) {
    text += "/";
    // Narrowing each unit to a char keeps ASCII intact, which is what the names in these tests
    // use. Other characters could collapse into the same text.
    for (const char16_t unit : *field) text += static_cast<char>(unit);
  }
  return text;
}

std::vector<std::string> Texts(const std::vector<Event>& events) {
  std::vector<std::string> texts;
  for (const Event& event : events) texts.push_back(Text(event));
  return texts;
}

// Reads the structure inside each wrapper, so the dialog's list and a plain vector of events
// compare as the same kind of text.
std::vector<std::string> Texts(const IntegrityMonitorEventList& list) {
  std::vector<std::string> texts;
  for (const IntegrityMonitorEvent& wrapper : list) texts.push_back(Text(wrapper.Structure()));
  return texts;
}

class IntegrityMonitorEventsDialogTest : public test::MiscNodesFixture {
 protected:
  // The services must be in the locator and the GUI calls in the stub before an update runs, as
  // the fetch depends on both. The two sections are added for the dialog itself and for the busy
  // dialog that the operator opens.
  void SetUp() override {
    MiscNodesFixture::SetUp();
    g_GuiStub = &guiStub_;
    mostrel::CreateMemoryGuiCalls(calls_.put());
    guiStub_.SetGuiCalls(calls_.get());
    uvo::iface_ptr_t<uvo::ITimer> timer;
    ASSERT_EQ((uvo::CreateObjectInstance<HeldTimer, uvo::SimpleObjectFactory>(nullptr, timer)), uvo::sOk);
    // The factory hands back the interface. The cast down is valid because the object was just
    // created as a HeldTimer, and the tests need its held tasks and delays.
    timer_ = uvo::iface_ptr_t<HeldTimer>(static_cast<HeldTimer*>(timer.get()));
    locator_.Set(uvo::ITimer::Iid, timer_.get());
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(params_converter::IParamsConverter::Iid, &converter_);
    locator_.Set(uvo::IMetaInfoProvider::Iid, &metaInfo_);
    // These parameters stay empty. The converter double only requires them to be there and
    // supplies the events itself.
    QNPAR_CreateParams(output_.put());
    calls_->SetAnswer(kCall, 0, output_.get());
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "ImEvents", "dialog events\n"));
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "BusyIndicator", "dialog busy\n"));
    item_ = ornwick::test::Build(gui_, "ImEvents");
    ASSERT_NE(item_, nullptr);
    dialog_ = std::make_unique<IntegrityMonitorEventsDialog>();
    dialog_->SetItem(item_);
    // Drops what building the item recorded, so the tests see only their own calls.
    ornwick::test::ClearMessageBoxCalls();
    ornwick::test::ClearEventCalls();
  }
  void TearDown() override {
    // A task still held would keep its events on the root's heap.
    timer_->held.RunAll();
    // The dialog goes before the item it was given, then the stub lets go of the calls, and the
    // global is cleared before the base fixture is taken down.
    dialog_.reset();
    if (item_ != nullptr) item_->Destroy();
    guiStub_.SetGuiCalls(nullptr);
    g_GuiStub = nullptr;
    MiscNodesFixture::TearDown();
  }

  // Runs the operator; `inBusyDialog` stands for the timer's thread and the GUI loop while the
  // busy dialog is open.
  bool Update(const std::function<void()>& inBusyDialog) {
    cNode* const node = dialog_->CreateOperator("update_integrity_monitor_events", nullptr, nullptr);
    EXPECT_NE(node, nullptr);
    // An ASSERT cannot be used in a function that returns a value, so the null case is reported
    // above and left here.
    if (node == nullptr) return false;
    // With an empty function nothing is queued, which suits the tests where the busy dialog is not
    // meant to open. Capturing by reference works because the action runs inside Exec, while the
    // argument still exists.
    if (inBusyDialog) ornwick::test::PushModalAction([&](CDialogItem*) { inBusyDialog(); });
    cNodeValue result;
    node->Exec(result, &context_, true);
    node->Destroy();
    // The operator answers with an integer, and a non-zero one means the list was updated.
    EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
    return result.ToBool();
  }
  // The fetch runs to its end, then the GUI loop hears of it.
  void FetchAndPump() {
    // The order matters: the pump delivers the event that the finished task sent. Pumped first,
    // there would be nothing yet to close the busy dialog.
    timer_->held.RunAll();
    ornwick::test::PumpEvents(gui_);
  }
  bool UpdateWith(const std::vector<Event>& events) {
    converter_.events = events;
    return Update([this] { FetchAndPump(); });
  }

  // Gives each box as text id, argument and icon flags joined by bars. The argument is read as a
  // narrow string, which holds for the error box here, whose argument is the caption's id.
  std::vector<std::string> ErrorBoxes() const {
    std::vector<std::string> boxes;
    for (const auto& box : ornwick::test::MessageBoxCalls()) {
      boxes.push_back(box.textId + "|" + reinterpret_cast<const char*>(box.argument) + "|" +
                      std::to_string(box.iconFlags));
    }
    return boxes;
  }

  cGuiStub guiStub_;
  uvo::iface_ptr_t<mostrel::MemoryGuiCalls> calls_;
  uvo::iface_ptr_t<HeldTimer> timer_;
  uvo::test::CountingAllocator allocator_;
  EventsConverter converter_;
  EventsMetaInfo metaInfo_;
  uvo::iface_ptr_t<QNPAR::Params> output_;
  // Destroyed by TearDown; the dialog only points to it.
  CItemBase* item_ = nullptr;
  std::unique_ptr<IntegrityMonitorEventsDialog> dialog_;
};

TEST_F(IntegrityMonitorEventsDialogTest, EachUpdateReplacesTheListOverwritingTheWrappersItKeeps) {
  // The sizes 2, 3, 1 and 0 make the list grow, shrink and become empty.
  const std::vector<std::vector<Event>> rounds = {
      {MakeEvent(1, u"c:\\a.exe", u"one"), MakeEvent(2, u"HKLM\\x", u"two")},
      {MakeEvent(3, u"c:\\b.exe", u"three"), MakeEvent(4, u"", u""), MakeEvent(5, u"d:\\e", u"five")},
      {MakeEvent(6, u"c:\\f", u"six")},
      {},
  };
  // Address of the first wrapper in the round with three events, compared in the next round, where
  // one is left. The same address shows that the wrapper was reused and not created anew.
  const IntegrityMonitorEvent* first = nullptr;
  for (const std::vector<Event>& events : rounds) {
    SCOPED_TRACE(events.size());
    ornwick::test::ClearItemCalls();
    EXPECT_TRUE(UpdateWith(events));
    EXPECT_EQ(Texts(dialog_->Events()), Texts(events));
    // The list grows once and then keeps its block: what stays is overwritten in place.
    if (events.size() == 1) {
      EXPECT_EQ(&dialog_->Events()[0], first);
    }
    if (events.size() == 3) first = &dialog_->Events()[0];
    // The item's display must be refreshed in each round, including the last one, where the list
    // becomes empty.
    bool refreshed = false;
    for (const auto& call : ornwick::test::ItemCalls())
      refreshed |= call.op == "UpdateData" && call.item == item_ && call.first == 1 && call.second == 0;
    EXPECT_TRUE(refreshed);
  }
  EXPECT_TRUE(ErrorBoxes().empty());
  // Each round makes exactly one console call with the same arguments. The two checks below show
  // one timer task without delay and one conversion per round.
  const std::vector<mostrel::GuiCallRecord> expected(rounds.size(), mostrel::GuiCallRecord{kCall, false, 15000});
  EXPECT_EQ(calls_->GetCalls(), expected);
  EXPECT_EQ(timer_->Delays(), std::vector<std::uint32_t>(rounds.size(), 0));
  EXPECT_EQ(converter_.modes, std::vector<std::int32_t>(rounds.size(), 0));
  const std::vector<std::string> traced = {kFill, std::string(kFill) + "callResult = 0"};
  // The trace collects lines from all four rounds, so only the first two are compared.
  const std::vector<std::string> info = LinesAt(700);
  EXPECT_EQ(std::vector<std::string>(info.begin(), info.begin() + 2), traced);
}

TEST_F(IntegrityMonitorEventsDialogTest, AFailedFetchShowsTheErrorAndKeepsTheList) {
  const std::vector<Event> kept = {MakeEvent(9, u"c:\\kept", u"kept")};
  // Fills the list first, so that a failure has something it could wrongly overwrite.
  ASSERT_TRUE(UpdateWith(kept));
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> undo;
    std::string traced;  // a part of the failure's line at level 300
  };
  // Each case breaks one link of the chain from the console's call through the converter to the
  // metainfo, and undoes it afterwards, so that the next case fails for its own reason alone.
  const Case cases[] = {
      {"call code", [&] { calls_->SetAnswer(kCall, 5, output_.get()); },
       [&] { calls_->SetAnswer(kCall, 0, output_.get()); }, ""},
      {"no answer data", [&] { calls_->SetAnswer(kCall, 0, nullptr); },
       [&] { calls_->SetAnswer(kCall, 0, output_.get()); }, ""},
      {"no GUI calls", [&] { guiStub_.SetGuiCalls(nullptr); }, [&] { guiStub_.SetGuiCalls(calls_.get()); }, ""},
      {"no converter", [&] { locator_.Remove(params_converter::IParamsConverter::Iid); },
       [&] { locator_.Set(params_converter::IParamsConverter::Iid, &converter_); }, ""},
      {"conversion", [&] { converter_.code = uvo::eInvalidArgument; }, [&] { converter_.code = uvo::sOk; }, ""},
      {"no metainfo", [&] { locator_.Remove(uvo::IMetaInfoProvider::Iid); },
       [&] { locator_.Set(uvo::IMetaInfoProvider::Iid, &metaInfo_); }, "fe7da4e6"},
      {"descriptor", [&] { metaInfo_.code = uvo::eNotFound; }, [&] { metaInfo_.code = uvo::sOk; },
       "\"Can't get metainfo\" {serid:0xd501c8d9}: failed, 0x8000004c (Not found) (0x8000004c)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    ornwick::test::ClearMessageBoxCalls();
    // Cleared so that the first failure line below belongs to this case and not to an earlier one.
    tracer_.Clear();
    EXPECT_FALSE(UpdateWith({MakeEvent(1, u"new", u"new")}));
    EXPECT_EQ(Texts(dialog_->Events()), Texts(kept));
    // Whatever the cause, the user sees one and the same box; the cause itself is only in the
    // trace.
    EXPECT_EQ(ErrorBoxes(), std::vector<std::string>{"ErrIntegrityMonitorEvents|ErrIntegrityMonitorEvents.caption|16"});
    const std::vector<std::string> failures = LinesAt(300);
    ASSERT_FALSE(failures.empty());
    EXPECT_NE(failures.front().find("ADM"), std::string::npos) << failures.front();
    // Finding an empty text succeeds at position 0, so the cases without a traced part require
    // just a failure line with "ADM" in it.
    EXPECT_NE(failures.front().find(c.traced), std::string::npos) << failures.front();
    c.undo();
  }
}

TEST_F(IntegrityMonitorEventsDialogTest, ANonZeroCallCodeIsTraced) {
  // The code is 0x80004005 as a signed 32-bit number, and the trace prints it in signed decimal.
  calls_->SetAnswer(kCall, -2147467259, output_.get());
  EXPECT_FALSE(UpdateWith({}));
  const std::vector<std::string> expected = {kFill, std::string(kFill) + "callResult = -2147467259"};
  EXPECT_EQ(LinesAt(700), expected);
}

TEST_F(IntegrityMonitorEventsDialogTest, WithoutTimerNothingIsFetchedAndNoBusyDialogOpens) {
  locator_.Remove(uvo::ITimer::Iid);
  ornwick::test::ClearItemCalls();
  // No action is queued for a busy dialog. The operator has to notice the missing timer first,
  // since a dialog opened without a task behind it would get no event to close it.
  EXPECT_FALSE(Update({}));
  for (const auto& call : ornwick::test::ItemCalls()) {
    EXPECT_NE(call.op, "DoModal");
  }
  EXPECT_TRUE(calls_->GetCalls().empty());
  EXPECT_TRUE(dialog_->Events().IsEmpty());
}

TEST_F(IntegrityMonitorEventsDialogTest, ATaskEndingAfterAFailedBusyDialogWritesOnlyItsOwnEvents) {
  const std::vector<Event> kept = {MakeEvent(9, u"c:\\kept", u"kept")};
  ASSERT_TRUE(UpdateWith(kept));
  // Without its section the busy dialog does not open: the operator returns at once and the task
  // stays with the timer.
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "BusyIndicator", "group busy\n"));
  // Set after the first update, so these events reach only the task that stays held.
  converter_.events = {MakeEvent(1, u"late", u"late"), MakeEvent(2, u"late", u"late")};
  EXPECT_FALSE(Update({}));
  // The operator has returned with false, yet its task is still waiting and will run later.
  ASSERT_TRUE(timer_->held.Holding());
  EXPECT_EQ(Texts(dialog_->Events()), Texts(kept));
  // The operator and its dialog are gone when the task runs.
  dialog_.reset();
  ornwick::test::ClearEventCalls();
  tracer_.Clear();
  timer_->held.RunAll();
  const std::vector<std::string> fetched = {kFill, std::string(kFill) + "callResult = 0"};
  EXPECT_EQ(LinesAt(700), fetched);
  EXPECT_TRUE(LinesAt(300).empty());
  // The late task fetches and converts without an error but sends no event, as there is no busy
  // dialog left to hear it.
  EXPECT_TRUE(ornwick::test::EventCalls().empty());
}

TEST_F(IntegrityMonitorEventsDialogTest, OnlyTheEventsVariableAndTheUpdateOperatorExist) {
  EXPECT_NE(dialog_->GetBinding("Events", 0, 0), nullptr);
  // Names must match in full and in case: "events" and "Event" find nothing, and neither does an
  // empty name.
  for (const char* name : {"events", "Event", ""}) {
    EXPECT_EQ(dialog_->GetBinding(name, 0, 0), nullptr) << name;
    EXPECT_EQ(dialog_->CreateOperator(name, nullptr, nullptr), nullptr) << name;
  }
  EXPECT_EQ(dialog_->CreateOperator("reset_integrity_monitor_vrq_reasons", nullptr, nullptr), nullptr);
}

// The ready event closes the dialog with 1 and shows no box; the failure event closes it with 2
// and shows the error. With an unknown event the result stays 0.
TEST_F(IntegrityMonitorEventsDialogTest, TheBusyDialogAnswersOnlyItsTwoEvents) {
  struct Case {
    tDWORD event;
    tDWORD closed;
    bool box;
  } const cases[] = {{kIntegrityEventsReady, 1, false}, {kIntegrityEventsFailed, 2, true}, {0x12345678, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    ornwick::test::ClearMessageBoxCalls();
    BusyIndicatorDlg busy;
    ornwick::test::PushModalAction([&](CDialogItem*) {
      // Sent and pumped inside the modal action, because the dialog can receive events only while
      // it is open.
      gui_->SendEvent(c.event, nullptr, 0, nullptr, 0);
      ornwick::test::PumpEvents(gui_);
    });
    EXPECT_EQ(busy.DoModal(item_, "BusyIndicator", 3, 0, false, 0), c.closed);
    EXPECT_EQ(ornwick::test::MessageBoxCalls().empty(), !c.box);
  }
}

TEST(IntegrityMonitorEventTest, AssignmentCopiesOnlyEventsAndHonoursItsFlags) {
  IntegrityMonitorEvent target;
  target.Structure() = MakeEvent(1, u"old", u"old");
  IntegrityMonitorEvent source;
  source.Structure() = MakeEvent(2, u"new", u"new");
  // An object of the base type, standing for a source that is not an event.
  const cSerializable other;
  struct Case {
    // The order of the cases counts, as they share one target. The first three must leave its id
    // at 1: a check reports success without copying, and a foreign source is refused with a code
    // that depends on the strict flag. Only the last one copies.
    const cSerializable* source;
    bool strict;
    bool checkOnly;
    tERROR result;
    std::uint16_t eventId;
  } const cases[] = {
      {&source, false, true, 0, 1},
      {&other, true, false, static_cast<tERROR>(0x800000C0u), 1},
      {&other, false, false, static_cast<tERROR>(0x8000005Du), 1},
      {&source, true, false, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(target.Assign(c.source, c.strict, c.checkOnly), c.result);
    EXPECT_EQ(target.Structure().eventId, c.eventId);
  }
  EXPECT_EQ(Text(target.Structure()), Text(source.Structure()));
  // Accepts its own id and 0xFFFFFFFF. The id refused below is the one that the failed metainfo
  // lookup traces for the Events record, so the wrapper does not pass for that record.
  EXPECT_TRUE(target.IsBasedOn(0x6EE34D77));
  EXPECT_TRUE(target.IsBasedOn(0xFFFFFFFF));
  EXPECT_FALSE(target.IsBasedOn(0xD501C8D9));
  EXPECT_EQ(target.GetSize(), sizeof(IntegrityMonitorEvent));
  // The pointer leads to the structure inside the wrapper and not to a copy, so writing through it
  // changes the event itself.
  EXPECT_EQ(target.StructurePart(), static_cast<void*>(&target.Structure()));
}

}  // namespace
}  // namespace product::ui

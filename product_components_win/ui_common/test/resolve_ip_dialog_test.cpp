// The resolve dialog over tovrin.so's resolver (answering from its test map) and an executor that
// holds the tasks until the test runs them on a thread of its own.
#include <ui_common/address_nodes.h>
#include <ui_common/resolve_ip_dialog.h>

#include <product/common/network_address.h>
#include <product/common/ser_obj.h>

#include <tovrin/host_name_resolver.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/threading/thread_pool.h>

#include <pal/scoped_environment.h>
#include <pal/windows.h>

#include "misc_nodes_fixture.h"
#include "system_module/runnable_fixtures.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace product::ui {
namespace {

using tgbgui::test::TestNode;

// Keeps the tasks it is given until the test runs them.
class HeldTasks : public uvo::IThreadPool2 {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IThreadPool2>,
                                          uvo::InterfaceEntry<uvo::IThreadPool2::Iid, uvo::IThreadPool2>>;

  // The task is accepted but not started, and the caller gets a null handle, so it has nothing to
  // wait on or cancel through. The out parameter is optional.
  uvo::result_t AddTask(uvo::IRunnable* runnable, uvo::ITaskHandle** handle) noexcept override {
    if (handle != nullptr) *handle = nullptr;
    held.Hold(runnable);
    return uvo::sOk;
  }
  // Returns at once even while tasks are held, so a wait on the GUI thread cannot block the test.
  uvo::result_t WaitForAllTasks() noexcept override { return uvo::sOk; }
  // Held tasks stay held after a cancel, which lets a test run one after its dialog has closed.
  uvo::result_t CancelAllTasks() noexcept override { return uvo::sOk; }

  uvo::test::HeldRunnables held;

 protected:
  // Protected, so code outside the class cannot delete the object or create it on the stack; it is
  // made through the object factory.
  ~HeldTasks() = default;
};

// Open runs the dialog modally, and the action queued for it plays the resolver and the GUI loop
// from inside that call. Tests then compare the close code, 1 or 2, with the addresses left in
// entry_.
class ResolveIpDialogTest : public test::MiscNodesFixture {
 protected:
  void SetUp() override {
    MiscNodesFixture::SetUp();
    const std::u16string file = std::filesystem::path(TOVRIN_MODULE_FILE).u16string();
    tovrin_ = LoadLibraryW(reinterpret_cast<LPCWSTR>(file.c_str()));
    ASSERT_NE(tovrin_, nullptr);
    // The section name must match the one Open passes to DoModal, and the item name the one the
    // tick test looks up.
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "ResolveIp", "dialog resolve\n  progress Progress\n"));
    uvo::iface_ptr_t<uvo::IThreadPool2> executor;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    ASSERT_EQ((uvo::CreateObjectInstance<HeldTasks, uvo::SimpleObjectFactory>(nullptr, executor)), uvo::sOk);
    // executor_ is a plain pointer. The local reference ends with SetUp, so the one in
    // stub_.executor has to keep the object alive while executor_ is used.
    executor_ = static_cast<HeldTasks*>(executor.get());
    stub_.executor = uvo::iface_ptr_t<uvo::IObject>(executor.get());
    ASSERT_EQ(entry_.Create(), 0);
  }
  void TearDown() override {
    entry_.Clear();
    // The executor is let go before FreeLibrary, because nothing may call into the module once it
    // is unloaded.
    stub_.executor = nullptr;
    // TearDown also runs after a failed SetUp, in which case the module handle may still be null.
    if (tovrin_ != nullptr) FreeLibrary(tovrin_);
    MiscNodesFixture::TearDown();
  }

  // Opens the dialog over the entry with the host; `during` stands for the user and the GUI loop.
  tDWORD Open(const char16_t* host, const std::function<void(CDialogItem*)>& during = {}) {
    entry_->Host = cWString(host);
    CResolveIpDlg dialog(entry_.Get());
    // DoModal does not return until the dialog closes, so the action must be queued first. Without
    // one nothing is queued, and no stale action is left for a later dialog.
    if (during) ornwick::test::PushModalAction(during);
    return dialog.DoModal(gui_->m_pTopItem, "ResolveIp", 2, 0, false, 0);
  }
  // The task runs to its end, then the GUI thread takes its answer.
  void ResolveAndPump() {
    executor_->held.RunAll();
    ornwick::test::PumpEvents(gui_);
  }
  std::vector<std::string> Addresses() const {
    std::vector<std::string> texts;
    for (const cIP& ip : entry_->Addresses) {
      // 64 characters hold the longest IPv6 text, 45 characters plus the terminator. The zeroed
      // buffer gives an empty string if nothing is written.
      char text[64] = {};
      ip.ToString(text, sizeof text);
      texts.emplace_back(text);
    }
    return texts;
  }

  HMODULE tovrin_ = nullptr;
  HeldTasks* executor_ = nullptr;
  cSerObj<cFwAddress> entry_;
  // As a member this is set before SetUp loads the module. Hosts are separated by ";" and their
  // addresses by ","; none.test is known but has no address.
  pal::test::ScopedEnvironmentVariable hosts_{
      tovrin::kHostNameResolverTestMap, "two.test=10.0.0.1,fe80::1;mixed.test=10.0.0.2,not-an-ip,10.0.0.3;none.test="};
};

TEST_F(ResolveIpDialogTest, ClosesWithOkWhenAddressesWereAppendedInOrder) {
  // In mixed.test the entry that is no address is skipped and the two around it keep their order.
  // A known host without addresses and an unknown host both close with 2.
  struct Case {
    const char16_t* host;
    tDWORD closed;
    std::vector<std::string> addresses;
  } const cases[] = {
      {u"two.test", 1, {"10.0.0.1", "fe80::1"}},
      {u"mixed.test", 1, {"10.0.0.2", "10.0.0.3"}},
      {u"none.test", 2, {}},
      {u"unknown.test", 2, {}},
  };
  for (const Case& c : cases) {
    // The dialog appends to the entry: without this the second case would find the two addresses
    // of the first in front of its own.
    entry_->Addresses.Clear();
    EXPECT_EQ(Open(c.host, [&](CDialogItem*) { ResolveAndPump(); }), c.closed);
    EXPECT_EQ(Addresses(), c.addresses);
  }
}

TEST_F(ResolveIpDialogTest, WithoutHostOrExecutorClosesAtOnceWithCancel) {
  EXPECT_EQ(Open(u""), 2u);
  // An empty host must not even reach the executor. This is checked before the executor is
  // released below, since executor_ may not be used after that.
  EXPECT_FALSE(executor_->held.Holding());
  stub_.executor = nullptr;
  EXPECT_EQ(Open(u"two.test"), 2u);
  EXPECT_TRUE(entry_->Addresses.IsEmpty());
}

TEST_F(ResolveIpDialogTest, ShowsOnTheThirdTickAndGivesUpOnTheThirtyFifth) {
  std::vector<std::string> progress;
  bool shownBeforeThird = false;
  bool shownOnThird = false;
  bool openAfter34 = false;
  const tDWORD closed = Open(u"two.test", [&](CDialogItem* dialog) {
    CItemBase* const bar = ornwick::test::FindItem(dialog, "Progress");
    ASSERT_NE(bar, nullptr);
    const auto shown = [&] {
      for (const auto& call : ornwick::test::ItemCalls())
        if (call.op == "ShowItem" && call.item == dialog) return true;
      return false;
    };
    // Starts the log afresh, so that shown() finds only calls made by the ticks below.
    ornwick::test::ClearItemCalls();
    for (int tick = 1; tick <= 34; ++tick) {
      ornwick::test::TickTimer(dialog);
      if (tick == 2) shownBeforeThird = shown();
      if (tick == 3) shownOnThird = shown();
    }
    // Read before the last tick. The bar gains 3 a tick, so the first value is 3 and after 34
    // ticks it is 34 * 3 = 102.
    for (const auto& call : ornwick::test::ItemCalls())
      if (call.op == "SetValueInt" && call.item == bar) progress.push_back(call.text);
    const auto calls = ornwick::test::ItemCalls();
    // none_of is true for an empty list, so the log must also hold something for the check to mean
    // anything.
    openAfter34 = !calls.empty() &&
                  std::none_of(calls.begin(), calls.end(), [](const auto& call) { return call.op == "EndDialog"; });
    // The thirty-fifth tick closes the dialog with 2, as a cancel does, though the lookup has not
    // been answered.
    ornwick::test::TickTimer(dialog);
  });
  EXPECT_EQ(closed, 2u);
  EXPECT_FALSE(shownBeforeThird);
  EXPECT_TRUE(shownOnThird);
  EXPECT_TRUE(openAfter34);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), "3");
  EXPECT_EQ(progress.back(), "102");

  // The task ends after the dialog: it appends nothing and posts nothing.
  ornwick::test::ClearEventCalls();
  ASSERT_TRUE(executor_->held.Holding());
  // The dialog was a local of Open and is already destroyed, so the late task must end without
  // reaching it.
  executor_->held.RunAll();
  EXPECT_TRUE(entry_->Addresses.IsEmpty());
  EXPECT_TRUE(ornwick::test::EventCalls().empty());
}

TEST_F(ResolveIpDialogTest, ParseAddrTakesAnAddressOrResolvesAHost) {
  cNodeValue entry;
  entry.SetObject(entry_.Get());
  // Runs the node on the shared entry and returns its answer: the text itself when it parsed as an
  // address, otherwise an integer that says whether the lookup succeeded.
  const auto parse = [&](const char* text) {
    cNode* args[2] = {new TestNode(entry), new TestNode(cNodeValue(text))};
    cNodeParseAddr node(args);
    cNodeValue result;
    node.Exec(result, &context_, true);
    return result;
  };

  entry_->Host = cWString(u"old");
  const cNodeValue prefixed = parse("10.1.2.0/24");
  ASSERT_NE(prefixed.GetText(), nullptr);
  EXPECT_STREQ(prefixed.GetText(), "10.1.2.0/24");
  EXPECT_TRUE(entry_->Host.IsEmpty()) << "the entry starts over";
  EXPECT_EQ(entry_->Mask.Prefix, 24u);

  // A prefix of 33 is beyond the 32 bits of an IPv4 address, so that text is taken for a host
  // name, stored in Host and looked up without success.
  struct Case {
    const char* text;
    std::vector<std::string> addresses;
    bool answer;
  } const cases[] = {
      {"two.test", {"10.0.0.1", "fe80::1"}, true},
      {"10.1.2.0/33", {}, false},
      {"none.test", {}, false},
  };
  for (const Case& c : cases) {
    // Queued before parse, because the dialog opens and closes inside Exec.
    ornwick::test::PushModalAction([&](CDialogItem*) { ResolveAndPump(); });
    const cNodeValue answer = parse(c.text);
    EXPECT_EQ(answer.GetKind(), cNodeValue::kInteger) << c.text;
    EXPECT_EQ(answer.ToBool(), c.answer) << c.text;
    // The path object serves only to convert the narrow text to UTF-16.
    EXPECT_EQ(entry_->Host.ToStdString(), std::filesystem::path(c.text).u16string());
    EXPECT_EQ(Addresses(), c.addresses);
  }

  // When the first argument is not an entry it is handed back as the result. No dialog action is
  // queued, as no lookup is expected.
  cNode* args[2] = {new TestNode(cNodeValue("not an entry")), new TestNode(cNodeValue("two.test"))};
  cNodeParseAddr node(args);
  cNodeValue result;
  node.Exec(result, &context_, true);
  EXPECT_STREQ(result.GetText(), "not an entry");
}

}  // namespace
}  // namespace product::ui

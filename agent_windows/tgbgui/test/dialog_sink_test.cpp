/*
 * Drives dialog sinks through whole modal runs by way of ornwick's test hooks, with no user at a
 * window. A test loads its sections, queues an action with PushModalAction and calls DoModal; the
 * action runs inside that call, where it closes the dialog, sends events or opens a second one.
 * The section and the action must therefore be in place before DoModal. Afterwards the test
 * compares the answer with the recorded item calls, whose order shows what the sink did to the
 * dialog.
 */
#include <tgbgui/dialog_binding.h>
#include <tgbgui/dialog_sink.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include "gui_root_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ornwick::test::ItemCall;

// ornwick.so loaded through the runtime, a root with a dialog section and a tool-window section.
class DialogSinkTest : public tgbgui::test::GuiRootFixture {
 protected:
  // "Options" describes a dialog and can be run; "Pane" describes a panel, which DoModal has to
  // turn down.
  void AddSections() {
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "Options", "dialog options\n  button ok\n"));
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "Pane", "panel pane\n"));
  }
};

// Stands in for the owner of a dialog: it records each question and gives a settable answer, which
// a test can change while the dialog is open.
class Handler : public CDialogCloseHandler {
 public:
  bool OnClose(CItemBase* item, tDWORD reason) override {
    items.push_back(item);
    reasons.push_back(reason);
    return answer;
  }
  bool answer = true;
  // The items are kept for comparing only; a dialog is gone once its run is over.
  std::vector<CItemBase*> items;
  std::vector<tDWORD> reasons;
};

TEST_F(DialogSinkTest, NothingRunsWithoutParentRootDescriptionOrDialog) {
  CDialogSink sink;
  EXPECT_EQ(sink.DoModal(nullptr, "Options", 0x10, 0, false, 0), 0u);
  // The flags are taken although the run failed for want of a parent.
  EXPECT_EQ(sink.Flags(), 0x10u);
  // No section loaded yet.
  EXPECT_EQ(sink.DoModal(gui_->m_pTopItem, "Options", 0, 0, false, 0), 0u);
  AddSections();
  EXPECT_EQ(sink.DoModal(gui_->m_pTopItem, "Missing", 0, 0, false, 0), 0u);
  EXPECT_TRUE(ornwick::test::ItemCalls().empty());
  // Not a dialog: made and removed at once.
  EXPECT_EQ(sink.DoModal(gui_->m_pTopItem, "Pane", 0, 0, false, 0), 0u);
  // Making the panel and removing it again leaves no call behind, so it was neither shown nor run.
  EXPECT_TRUE(ornwick::test::ItemCalls().empty());
  EXPECT_EQ(sink.Item(), nullptr);
  EXPECT_EQ(gui_->GetChildCount(), 1u);  // the top item only
}

TEST_F(DialogSinkTest, CloseEndsTheModalRunWithItsResult) {
  AddSections();
  int window = 0;
  // Only the address counts: it stands for a window and is compared, never read.
  ornwick::test::SetOwnerWindow(gui_, &window);
  // Two results, so that DoModal is seen to hand on what Close was given and not a fixed number.
  for (const tDWORD result : {1u, 2u}) {
    ornwick::test::ClearItemCalls();
    CDialogSink sink;
    ornwick::test::PushModalAction([&](CDialogItem* dialog) {
      EXPECT_EQ(sink.Item(), dialog);
      EXPECT_TRUE(sink.Close(result));
    });
    EXPECT_EQ(sink.DoModal(gui_->m_pTopItem, "Options", 0, 0, false, 0), result);
    EXPECT_EQ(sink.Item(), nullptr);
    EXPECT_EQ(Ops(), (std::vector<std::string>{"Show options", "RunModal options", "EndDialog options"}));
    // Entry 1 is the RunModal call; it carries the window set for the root.
    EXPECT_EQ(ornwick::test::ItemCalls()[1].pointer, &window);
  }
  // A run nothing ends answers 0.
  CDialogSink sink;
  // The loop's actions are used up, so nothing calls Close during this run.
  EXPECT_EQ(sink.DoModal(gui_->m_pTopItem, "Options", 0, 0, false, 0), 0u);
}

// The sink throws while the dialog is removed after its run: the failure passes on to the caller,
// and the dialog's item, held through the run, is still let go.
TEST_F(DialogSinkTest, ADialogWhoseRemovalThrowsIsStillFreed) {
  AddSections();
  class Throwing : public CDialogSink {
   public:
    void OnDestroy() override { throw std::runtime_error("removal"); }
  };
  // Counted after the sections are loaded, so the comparison at the end covers only what the run
  // made.
  const std::size_t before = ornwick::test::LiveItems();
  Throwing sink;
  ornwick::test::PushModalAction([&](CDialogItem*) { sink.Close(1); });
  EXPECT_THROW(sink.DoModal(gui_->m_pTopItem, "Options", 0, 0, false, 0), std::runtime_error);
  EXPECT_EQ(sink.Item(), nullptr);
  EXPECT_EQ(ornwick::test::LiveItems(), before);
}

TEST_F(DialogSinkTest, OnlyTheTopItemGivesItsOwnerWindow) {
  AddSections();
  int window = 0;
  ornwick::test::SetOwnerWindow(gui_, &window);
  CDialogSink sink;
  ornwick::test::PushModalAction([&](CDialogItem*) { sink.Close(1); });
  // The parent is the root itself instead of its top item, so the run gets no owner window
  // although one is set.
  EXPECT_EQ(sink.DoModal(gui_, "Options", 0, 0, false, 0), 1u);
  EXPECT_EQ(ornwick::test::ItemCalls()[1].op, "RunModal");
  EXPECT_EQ(ornwick::test::ItemCalls()[1].pointer, nullptr);
}

TEST_F(DialogSinkTest, AnOpenSectionComesToTheFrontInsteadOfASecondCopy) {
  AddSections();
  for (const bool single : {false, true}) {
    ornwick::test::ClearItemCalls();
    CDialogSink first;
    CDialogSink second;
    // Neither an expected answer nor a default, so the check for 0 proves that the inner call ran.
    tDWORD secondResult = 99;
    ornwick::test::PushModalAction([&](CDialogItem*) {
      // Asked for while the first dialog is still open. The second sink gets no item and returns 0
      // at once; the only trace is the BringToFront on the first dialog. The single flag makes no
      // difference here.
      secondResult = second.DoModal(gui_->m_pTopItem, "Options", 0, 0, single, 0);
      first.Close(2);
    });
    EXPECT_EQ(first.DoModal(gui_->m_pTopItem, "Options", 0, 0, single, 0), 2u);
    EXPECT_EQ(secondResult, 0u);
    EXPECT_EQ(second.Item(), nullptr);
    EXPECT_EQ(Ops(), (std::vector<std::string>{"Show options", "RunModal options", "BringToFront options",
                                               "EndDialog options"}));
  }
}

TEST_F(DialogSinkTest, TheSinksOwnSectionWins) {
  AddSections();
  class Named : public CDialogSink {
   public:
    Named() { m_strSection = "Options"; }
  } sink;
  ornwick::test::PushModalAction([&](CDialogItem*) { sink.Close(1); });
  // The name passed in is the panel's, which would answer 0; the 1 shows that m_strSection was
  // used.
  EXPECT_EQ(sink.DoModal(gui_->m_pTopItem, "Pane", 0x2, 0, false, 0), 1u);
}

TEST_F(DialogSinkTest, TheCloseHandlerDecidesWhetherTheDialogCloses) {
  AddSections();
  CDialogSink sink;
  auto handler = std::make_shared<Handler>();
  handler->answer = false;
  sink.SetCloseHandler(handler);
  // Setting the same handler again must not add a reference: the count of 2 is the test's pointer
  // and the sink's.
  sink.SetCloseHandler(handler);
  EXPECT_EQ(handler.use_count(), 2);
  ornwick::test::PushModalAction([&](CDialogItem* dialog) {
    // The handler's refusal makes Close return false and leaves the run going, so the second Close
    // can still end it.
    EXPECT_FALSE(sink.Close(1));  // kept open
    EXPECT_EQ(handler->items, (std::vector<CItemBase*>{dialog}));
    handler->answer = true;
    EXPECT_TRUE(sink.Close(2));
  });
  EXPECT_EQ(sink.DoModal(gui_->m_pTopItem, "Options", 0, 0, false, 0), 2u);
  // The handler is asked both times and gets the value passed to Close as the reason.
  EXPECT_EQ(handler->reasons, (std::vector<tDWORD>{1, 2}));

  sink.SetCloseHandler(nullptr);
  EXPECT_EQ(handler.use_count(), 1);
  tDWORD reason = 1;
  // With no handler left, closing is allowed.
  EXPECT_TRUE(sink.OnClosing(&reason));
}

TEST_F(DialogSinkTest, BaseAnswersAndFlags) {
  CDialogSink sink;
  EXPECT_EQ(sink.DoModal(nullptr, nullptr, 0x1, 0, false, 0), 0u);
  tDWORD gui = 0x4;
  // The sink's 0x1 and the caller's 0x4 are joined to 0x5, which is written back to the caller and
  // kept in the sink.
  EXPECT_EQ(sink.MergeFlags(&gui), 0x5u);
  EXPECT_EQ(gui, 0x5u);
  EXPECT_EQ(sink.Flags(), 0x5u);
  // Flags once set are not taken from DoModal again.
  EXPECT_EQ(sink.DoModal(nullptr, nullptr, 0x8, 0, false, 0), 0u);
  // Had the 0x8 been merged, this would be 0xD.
  EXPECT_EQ(sink.Flags(), 0x5u);
  EXPECT_TRUE(sink.Query47(0));
  EXPECT_TRUE(sink.OnOk());
  EXPECT_TRUE(sink.OnApply());
  EXPECT_TRUE(sink.Query52());
  EXPECT_TRUE(sink.Query53());
  EXPECT_EQ(sink.Query54(), nullptr);
  EXPECT_FALSE(sink.Close(1));  // no dialog
}

TEST_F(DialogSinkTest, TheBindingViewBindsOnCreateAndUpdatesOnOneEventOnly) {
  AddSections();
  int data = 0;
  // The view only points at the data, which is declared first and so outlives it.
  CDialogBindingViewT<int> sink(&data);
  ornwick::test::PushModalAction([&](CDialogItem*) {
    sink.OnEvent(0xc1d5efa4u, nullptr);
    sink.OnEvent(kEventDialogDataChanged, nullptr);
    sink.OnEvent(0, nullptr);
    sink.Close(1);
  });
  EXPECT_EQ(sink.DoModal(gui_->m_pTopItem, "Options", 0, 0, false, 0), 1u);
  const std::vector<ItemCall> calls = ornwick::test::ItemCalls();
  // BindData, Show, RunModal, UpdateData and EndDialog. Binding comes before the dialog is shown,
  // and of the three events sent only the one for changed data adds a call, at index 3.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].op, "BindData");
  EXPECT_EQ(calls[0].pointer, &data);
  EXPECT_EQ(calls[0].first, 0u);
  EXPECT_EQ(calls[0].second, 0u);
  EXPECT_EQ(calls[3].op, "UpdateData");
  EXPECT_EQ(calls[3].first, 1u);
  EXPECT_EQ(calls[3].second, 0u);
  EXPECT_EQ(calls[4].op, "EndDialog");
}

TEST_F(DialogSinkTest, TheBindingWithoutSourceBindsNothing) {
  CDialogBindingT<cSerializable> sink;
  EXPECT_EQ(sink.Data(), nullptr);
  EXPECT_TRUE(sink.IsEmpty());
  // With no data to work on, the call only has to return.
  sink.BeforeApply(0, 0);
}

}  // namespace

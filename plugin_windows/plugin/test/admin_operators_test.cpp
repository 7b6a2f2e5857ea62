// The administration root sink's own operators over profile stores and policy tree items.
#include <plugin/admin_operators.h>

#include <plugin/admin_dialog_records.h>
#include <plugin/core_settings.h>
#include <plugin/profile_adm.h>

#include <taskview/task_profile_view.h>
#include <ui_common/lock_button_holder.h>

#include <ornwick/node_context.h>

#include "gui_root_fixture.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace {

using product::ui::CLockButtonHolder;
using tgbgui::test::MakeOperator;
using tgbgui::test::ObjectValue;
using tgbgui::test::TestNode;

// The operators' answer for an argument that is no usable store item. Tests cast the 64-bit answer
// to tDWORD before comparing, so sign extension makes no difference.
constexpr tDWORD kBadItem = 0x80000046u;
constexpr tDWORD kMandatory = CLockButtonHolder::kMandatory;
constexpr tDWORD kLocked = CLockButtonHolder::kLocked;

// Keeps up to two separate store trees: policy_ for each test and top_ for the edit tests. Helpers
// build stores and items, and read or write field lock states without going through the operator
// under test.
class AdminOperatorsTest : public tgbgui::test::CatalogueGuiRootFixture {
 protected:
  void SetUp() override {
    CatalogueGuiRootFixture::SetUp();
    for (const product::CatalogueNode* list :
         {plugin::g_CoreSettings, product::ui::g_ProfileClasses, plugin::g_ProfileStoreClasses})
      ASSERT_EQ(product::RegisterDescriptors(*g_QuindleRoot, list), quindle::kOk);
    policy_ = NewStore(u"Policy");
    policy_->Config.Enabled = 0;
  }
  void TearDown() override {
    // Only the tree tops are destroyed here; stores made with AddStore hang below them. top_ stays
    // null outside the edit tests. The base teardown comes last because the stores are destroyed
    // through g_QuindleRoot.
    for (cSerializable* object : {static_cast<cSerializable*>(top_), static_cast<cSerializable*>(policy_)}) {
      if (object != nullptr) g_QuindleRoot->DestroySerializable(object);
    }
    CatalogueGuiRootFixture::TearDown();
  }

  // The store has no parent, and the caller must keep it in policy_ or top_ for TearDown to
  // destroy it.
  static CProfileAdm* NewStore(const char16_t* name) {
    cSerializable* made = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(CProfileAdm::kSerId, &made), quindle::kOk);
    auto* const store = static_cast<CProfileAdm*>(made);
    store->Name = cWString(name);
    return store;
  }
  static CProfileAdm* AddStore(CProfileAdm& parent, const char16_t* name) {
    auto* const child = static_cast<CProfileAdm*>(parent.AddChild());
    EXPECT_NE(child, nullptr);
    child->Name = cWString(name);
    return child;
  }

  // The lock state of listed fields, read or written with the holder the operators use.
  static tDWORD ReadState(const char16_t* paths, cSerializable* structure) {
    tDWORD state = 0;
    CLockButtonHolder holder(nullptr, false);
    holder.AddFieldPaths(cWString(paths), cWString(u","));
    // With false, Bind brings the fields' common state into the variable; WriteState passes true
    // to send the variable to the fields. A bit is reported only if all listed fields have it.
    holder.Bind(false, structure, &state);
    return state;
  }
  static void WriteState(const char16_t* paths, cSerializable* structure, tDWORD state) {
    CLockButtonHolder holder(nullptr, false);
    holder.AddFieldPaths(cWString(paths), cWString(u","));
    holder.Bind(true, structure, &state);
  }

  // The operator's answer when read (a value of 0xEE when it leaves the value alone).
  template <class Node>
  static cNodeValue Read(Node& node, cNodeContext* context = nullptr) {
    // No operator here answers 0xEE, so finding it afterwards proves that the value was not
    // written. Exec is expected to return true even then; a refusal shows in the value, not in the
    // return.
    cNodeValue value(0xEEu);
    EXPECT_TRUE(node.Exec(value, context, true));
    return value;
  }

  // The item only points at the profile. Its State and LockState are set apart from what the
  // profile holds, so tests can make the two differ and see which one wins.
  static cPolicyTreeItem Item(CProfileAdm* profile, tDWORD state, tDWORD lockState, const char16_t* paths) {
    cPolicyTreeItem item;
    item.SetProfile(profile);
    item.State = state;
    item.LockState = lockState;
    item.FieldPaths = cWString(paths);
    return item;
  }

  CProfileAdm* policy_ = nullptr;
  CProfileAdm* top_ = nullptr;
};

TEST_F(AdminOperatorsTest, FieldLockStateReadAndAssigned) {
  cCfg config;
  // TaskState mandatory and locked, TaskResult locked only.
  WriteState(u"TaskState,TaskResult", &config, kLocked);
  // Overrides one field after both were set, so TaskResult keeps kLocked alone and the two fields
  // share only that bit.
  WriteState(u"TaskState", &config, kMandatory | kLocked);
  auto read = MakeOperator<cNodeLockFields, 2>(
      {new TestNode(ObjectValue(&config)), new TestNode(cNodeValue("TaskState,TaskResult"))}, false);
  EXPECT_EQ(Read(*read).ToInt64(), kLocked) << "some but not all mandatory, all locked";
  // TaskState still has both bits, but TaskResult now has none, so no bit is common to the two and
  // the answer is 0.
  WriteState(u"TaskResult", &config, 0);
  EXPECT_EQ(Read(*read).ToInt64(), 0);

  // Assigning true makes every listed field mandatory and none locked, and gives what it wrote.
  WriteState(u"TaskState,TaskResult", &config, kLocked);
  // The value goes both ways: it brings in 1 as true and comes back holding the state that was
  // written.
  cNodeValue assigned(1u);
  EXPECT_TRUE(read->Exec(assigned, nullptr, false));
  EXPECT_EQ(assigned.ToInt64(), kMandatory);
  EXPECT_EQ(ReadState(u"TaskState,TaskResult", &config), kMandatory);
  cNodeValue cleared("");
  EXPECT_TRUE(read->Exec(cleared, nullptr, false));
  EXPECT_EQ(cleared.ToInt64(), 0);
  EXPECT_EQ(ReadState(u"TaskState,TaskResult", &config), 0u);

  // Without both arguments, or without a structure, the value is left alone.
  auto missing = MakeOperator<cNodeLockFields, 2>({new TestNode(ObjectValue(&config)), nullptr}, false);
  EXPECT_EQ(Read(*missing).ToInt64(), 0xEE);
  // The first argument is a number rather than an object, so there is no structure to read from.
  auto noStructure =
      MakeOperator<cNodeLockFields, 2>({new TestNode(cNodeValue(5u)), new TestNode(cNodeValue("TaskState"))}, true);
  EXPECT_EQ(Read(*noStructure).ToInt64(), 0xEE);
}

TEST_F(AdminOperatorsTest, ProfileLockWritesTheItemStateUnlessItIsLocked) {
  CProfileAdm* const task = AddStore(*policy_, u"Protection");
  struct Case {
    tDWORD lockState;
    tDWORD after;
  };
  // The locked bit stops the whole write instead of being masked out: kMandatory with kLocked
  // leaves the fields at 0, not at kMandatory.
  const Case cases[] = {{kMandatory, kMandatory}, {0, 0}, {kMandatory | kLocked, 0}, {kLocked, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lockState);
    // Clears what the previous case wrote; otherwise the kMandatory of the first case could show
    // up in the later ones.
    WriteState(u"TaskState,TaskResult", task, 0);
    cPolicyTreeItem item = Item(task, 1, c.lockState, u"TaskState,TaskResult");
    auto lock = MakeOperator<cNodeProfileAdm, 1>({new TestNode(ObjectValue(&item))}, cNodeProfileAdm::kModeLock);
    EXPECT_EQ(Read(*lock).ToInt64(), 0);
    EXPECT_EQ(ReadState(u"TaskState,TaskResult", task), c.after);
    EXPECT_EQ(item.LockState, c.lockState);
  }
}

TEST_F(AdminOperatorsTest, ProfileOperatorsRefuseWhatIsNoStoreItem) {
  cCfg notAnItem;
  cPolicyTreeItem withoutProfile = Item(nullptr, 0, 0, u"TaskState");
  cProfileEx plain;
  // The cast puts a plain profile where a store pointer is expected, so the operator has to check
  // the object's real class and cannot rely on the pointer's type.
  cPolicyTreeItem plainProfile = Item(reinterpret_cast<CProfileAdm*>(&plain), 0, 0, u"TaskState");
  cPolicyTreeItem topLevel = Item(policy_, 0, 0, u"TaskState");
  for (const tDWORD mode : {cNodeProfileAdm::kModeLock, cNodeProfileAdm::kModeEdit}) {
    SCOPED_TRACE(mode);
    // The list is built anew for each mode, so every operator gets argument nodes of its own.
    for (TestNode* argument : {static_cast<TestNode*>(nullptr), new TestNode(ObjectValue(&notAnItem)),
                               new TestNode(ObjectValue(&withoutProfile)), new TestNode(ObjectValue(&plainProfile))}) {
      auto node = MakeOperator<cNodeProfileAdm, 1>({argument}, mode);
      EXPECT_EQ(static_cast<tDWORD>(Read(*node).ToInt64()), kBadItem);
    }
  }
  // Editing needs the profile's parent.
  auto edit = MakeOperator<cNodeProfileAdm, 1>({new TestNode(ObjectValue(&topLevel))}, cNodeProfileAdm::kModeEdit);
  // policy_ is a real store and passes the checks above, but it was made without a parent, so
  // there is no profile to run the dialog over.
  EXPECT_EQ(static_cast<tDWORD>(Read(*edit).ToInt64()), kBadItem);
  // Assigning does nothing.
  cNodeValue untouched(7u);
  EXPECT_TRUE(edit->Exec(untouched, nullptr, false));
  EXPECT_EQ(untouched.ToInt64(), 7);
}

TEST_F(AdminOperatorsTest, PluginModeIsTrueWhateverTheArgument) {
  for (TestNode* argument : {static_cast<TestNode*>(nullptr), new TestNode(cNodeValue(0u))}) {
    auto node = MakeOperator<cNodeIsQwPluginModeAdm, 1>({argument});
    cNodeValue value;
    EXPECT_TRUE(node->Exec(value, nullptr, true));
    EXPECT_TRUE(value.ToBool());
    if (argument != nullptr) {
      // The argument holds 0, yet the answer is true; the run count shows that the operator does
      // not even evaluate it.
      EXPECT_EQ(argument->Runs(), 0);
    }
  }
}

// The edit dialog runs over a copy of the profile that covers the task: two levels up for the
// tasks edited with the whole policy, the parent otherwise. OK brings the copy back; Cancel leaves
// everything but the task's enabled value, which takes the item's before the dialog.
class AdminOperatorsEditTest : public AdminOperatorsTest {
 protected:
  void SetUp() override {
    AdminOperatorsTest::SetUp();
    // Tests add a middle store and a task below this one, giving the three levels that an edit two
    // levels up needs. The base TearDown destroys the tree.
    top_ = NewStore(u"Product");
  }

  // The item's dialog run: the section and the name of the working copy it showed.
  tDWORD RunEdit(cPolicyTreeItem& item, tDWORD closeWith, std::string& section, std::u16string& shown) {
    // The action must be queued before the operator runs, because the dialog is modal and Read
    // returns only once the action has closed it. The captured references stay valid since all of
    // this happens within the call.
    ornwick::test::PushModalAction([&](CDialogItem* dialog) {
      section = dialog->m_strItemId;
      auto* const view = dynamic_cast<CTaskProfileView*>(dialog->m_pSink);
      // A failed ASSERT in here leaves only the lambda, not RunEdit or the test.
      ASSERT_NE(view, nullptr);
      ASSERT_NE(view->MasterProfiles(), nullptr);
      shown = std::u16string(view->MasterProfiles()->Name.Text());
      // The user's change to the copy.
      view->MasterProfiles()->Description = cWString(u"edited");
      // The callers pass 1 for OK and 2 for Cancel. The operator answers 0 for both, so tests tell
      // them apart by the profile and the item.
      view->Close(closeWith);
    });
    cNodeContext context;
    context.rootItem = gui_;
    context.item = gui_->m_pTopItem;
    auto edit = MakeOperator<cNodeProfileAdm, 1>({new TestNode(ObjectValue(&item))}, cNodeProfileAdm::kModeEdit);
    return static_cast<tDWORD>(Read(*edit, &context).ToInt64());
  }
};

TEST_F(AdminOperatorsEditTest, OkCopiesBackTheEditedProfile) {
  struct Case {
    const char16_t* task;
    const char* section;
    bool fromAbove;
  };
  // For HipsTask the copy is of top_, shown as "Product"; for Updater it is of the task's parent,
  // shown as "Policy".
  const Case cases[] = {
      {u"HipsTask", "PolicyEditQW_HipsTask", true},
      {u"Updater", "PolicyEditQW_Updater", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section));
    const std::string description = std::string("dialog ") + c.section + "\n";
    ASSERT_TRUE(ornwick::test::AddSection(gui_, c.section, description.c_str()));
    CProfileAdm* const middle = AddStore(*top_, u"Policy");
    CProfileAdm* const task = AddStore(*middle, c.task);
    task->Config.Enabled = 0;
    // The item says kMandatory while the profile's field is set to kLocked, so the final LockState
    // shows which side it was taken from.
    cPolicyTreeItem item = Item(task, 1, kMandatory, u"TaskState");
    WriteState(u"TaskState", task, kLocked);
    std::string section;
    std::u16string shown;
    EXPECT_EQ(RunEdit(item, 1, section, shown), 0u);
    EXPECT_EQ(section, c.section);
    CProfileAdm* const edited = c.fromAbove ? top_ : middle;
    EXPECT_EQ(shown, std::u16string(c.fromAbove ? u"Product" : u"Policy"));
    EXPECT_TRUE(edited->Description.Equals(u"edited"));
    EXPECT_EQ(item.State, 1u);
    EXPECT_EQ(item.LockState, kLocked) << "read back from the profile";
    // Removes the edit mark so that the next pass does not start with a description left by this
    // one.
    middle->Description = cWString();
    top_->Description = cWString();
  }
}

TEST_F(AdminOperatorsEditTest, CancelKeepsProfileItemAndLockState) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "PolicyEditQW_Updater", "dialog PolicyEditQW_Updater\n"));
  CProfileAdm* const middle = AddStore(*top_, u"Policy");
  CProfileAdm* const task = AddStore(*middle, u"Updater");
  // Starts at 0 against the item's State of 1, so the 1 found at the end can only have come from
  // the item.
  task->Config.Enabled = 0;
  cPolicyTreeItem item = Item(task, 1, kMandatory, u"TaskState");
  std::string section;
  std::u16string shown;
  EXPECT_EQ(RunEdit(item, 2, section, shown), 0u);
  EXPECT_EQ(section, "PolicyEditQW_Updater");
  // The action did set the description on the copy; the parent's stays empty because Cancel drops
  // that copy.
  EXPECT_TRUE(middle->Description.IsEmpty());
  EXPECT_EQ(item.State, 1u);
  EXPECT_EQ(item.LockState, kMandatory);
  EXPECT_EQ(task->Config.Enabled, 1u) << "the item's value went in before the dialog";
}

}  // namespace

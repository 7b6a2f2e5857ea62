// The settings reset: which profiles differ from their defaults, what apply gives each profile for
// the check marks, the password protection that no reset changes, and the "reset" and "apply"
// variables of the reset dialog.
#include <ui_common/settings_reset.h>

#include <product/common/script_node_records.h>

#include <tgbgui/settings_operators.h>

#include <ornwick/test_api.h>

#include "item_data_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace product::ui {
namespace {

using quindle::kOk;

// The cast is unchecked: it holds only for profiles whose settings were created with
// cBLSettings::kSerId, which in ProfileTree are top and general.
cBLSettings& General(CProfile& profile) {
  return static_cast<cBLSettings&>(*profile.Config.Settings);
}
// Valid for the "Other" profile alone, the one created with cHash16::kSerId.
cHash16& Digest(CProfile& profile) {
  return static_cast<cHash16&>(*profile.Config.Settings);
}

// "Product" and "General" (general settings) over "Other" (a digest), with defaults in settings.
struct ProfileTree {
  CProfile top;
  // Both pointers lead to children that top made, so they are good only as long as the tree
  // itself.
  CProfile* general = nullptr;
  CProfile* other = nullptr;

  // Call it once per tree, since a second call would add two more children. Two trees built this
  // way hold the same profiles and settings, so they compare equal until a test changes one.
  void Build() {
    top.Name = cWString(u"Product");
    top.Type = cWString(u"product");
    EXPECT_EQ(top.Config.Settings.Create(cBLSettings::kSerId), kOk);
    general = Add(u"General", u"bl", cBLSettings::kSerId);
    other = Add(u"Other", u"other", cHash16::kSerId);
  }
  CProfile* Add(const char16_t* name, const char16_t* type, tDWORD settingsId) {
    CProfile* const child = top.AddChild();
    EXPECT_NE(child, nullptr);
    child->Name = cWString(name);
    child->Type = cWString(type);
    EXPECT_EQ(child->Config.Settings.Create(settingsId), kOk);
    return child;
  }
};

class SettingsResetTest : public test::ItemDataFixture {
 protected:
  void SetUp() override {
    ItemDataFixture::SetUp();
    Fresh();
  }
  // The reseter goes first because its items refer to the current tree's profiles, then the
  // current tree, whose top points at the default tree. Clearing the operations undoes
  // InstallSettingsReset, so no later test finds them installed.
  void TearDown() override {
    reseter_.reset();
    currentTree_.reset();
    defaultTree_.reset();
    CSettingsReseter::SetOperations(nullptr);
    ItemDataFixture::TearDown();
  }
  // New trees, equal to each other.
  void Fresh() {
    // The old reseter is dropped before the trees that its items refer to are replaced.
    reseter_.reset();
    currentTree_ = std::make_unique<ProfileTree>();
    defaultTree_ = std::make_unique<ProfileTree>();
    currentTree_->Build();
    defaultTree_->Build();
    // Only the top profile is linked to the defaults. The children have no link of their own here,
    // so their defaults have to be found through it.
    currentTree_->top.defaultTree = &defaultTree_->top;
  }

  // A reseter bound to the current tree, as loading leaves it without a dialog.
  CSettingsReseter& Bind() {
    reseter_ = std::make_unique<CSettingsReseter>();
    // LoadSettingsReseter is bypassed, so the found flag and the root object are set by hand. Both
    // must be in place before BuildResetCfgTree, which makes the child items from the root's
    // profile.
    reseter_->ModeFlags() |= CSettingsReseter::kProfileFound;
    reseter_->ResetItem().object.AssignPtr(&currentTree_->top, true);
    BuildResetCfgTree(kResetModeProfile, reseter_->ResetItem(), true);
    return *reseter_;
  }
  // Looks only at the root's direct children and matches by address, which is enough for this
  // two-level tree. A miss records a failure and returns the root, so the caller still gets a
  // valid reference.
  cResetCfgItem& ItemOf(const CProfile* profile) {
    cResetCfgItem& root = reseter_->ResetItem();
    for (tDWORD i = 0; i < root.children.Count(); ++i) {
      if (root.children[i].object.Get() == profile) return root.children[i];
    }
    ADD_FAILURE() << "no configuration item";
    return root;
  }

  std::unique_ptr<ProfileTree> currentTree_;
  std::unique_ptr<ProfileTree> defaultTree_;
  std::unique_ptr<CSettingsReseter> reseter_;
};

TEST_F(SettingsResetTest, OnlyProfilesThatDifferFromTheirDefaultsDiffer) {
  struct Case {
    const char* name;
    void (*change)(ProfileTree&);
    bool general;
    bool other;
  };
  // The defaults are never touched, so each change makes one side differ: Digest[3] becomes 7
  // against 0 and flags only "Other". The last row leaves the settings object alone and changes
  // the enabled flag, which counts as a difference too.
  const Case cases[] = {
      {"equal", [](ProfileTree&) {}, false, false},
      {"general setting", [](ProfileTree& tree) { General(*tree.general).Setting5 = 1; }, true, false},
      {"digest", [](ProfileTree& tree) { Digest(*tree.other).Digest[3] = 7; }, false, true},
      {"task disabled", [](ProfileTree& tree) { tree.other->Config.Enabled = 0; }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A change from the previous row would otherwise still be in the tree and flag a second
    // profile.
    Fresh();
    c.change(*currentTree_);
    CSettingsReseter& reseter = Bind();
    EXPECT_TRUE(reseter.ResetItem().differs);  // the root always does
    EXPECT_EQ(ItemOf(currentTree_->general).differs, c.general);
    EXPECT_EQ(ItemOf(currentTree_->other).differs, c.other);
  }
}

TEST_F(SettingsResetTest, ApplyFollowsTheMarksAndKeepsThePasswordProtection) {
  struct Case {
    const char* name;
    tDWORD parentMark;
    tDWORD childMark;
    bool reset;
  };
  // Setting5 starts at 1 and its default is 0. It returns to 0 only when "Product" and "General"
  // are both checked, so an unchecked parent overrules a checked child.
  const Case cases[] = {
      {"both checked", 1, 1, true},
      {"parent unchecked", 0, 1, false},
      {"child unchecked", 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    General(*currentTree_->general).Setting5 = 1;
    // The policy's protection: the first general settings of the tree.
    cBLSettings& policy = General(currentTree_->top);
    // The default tree has no protection, so a plain copy of the defaults would clear these two
    // fields.
    policy.PasswordProtection.Enabled = 1;
    policy.PasswordProtection.UserName = cWString(u"admin");
    CSettingsReseter& reseter = Bind();
    // "Product" with "General" below it.
    cResetItem* const parent = reseter.CheckItems().Children.Add();
    ASSERT_NE(parent, nullptr);
    parent->Enabled = c.parentMark;
    cResetItem* const child = parent->Children.Add();
    ASSERT_NE(child, nullptr);
    child->Enabled = c.childMark;
    // Bind does not go through the dialog's loading, so the test writes these words itself: one
    // for the root item and two for the general item, which lies a level deeper.
    reseter.ResetItem().masks.words[0] = 0;
    cResetCfgItem& generalItem = ItemOf(currentTree_->general);
    generalItem.masks.words[0] = 0;
    generalItem.masks.words[1] = 0;

    ApplySettingsReseter(reseter);

    EXPECT_EQ(General(*currentTree_->general).Setting5, c.reset ? 0u : 1u);
    const cBLSettings& after = General(currentTree_->top);
    // Holds in all three rows, including the first, where both marks ask for a reset.
    EXPECT_EQ(after.PasswordProtection.Enabled, 1u);
    EXPECT_TRUE(after.PasswordProtection.UserName.Equals(u"admin"));
    // Applying a differing item marks it changed, its saved configuration too.
    EXPECT_EQ(currentTree_->general->IsChanged(), c.parentMark == 1);
  }
}

TEST_F(SettingsResetTest, NothingMarkedMeansDefaultsEverywhereButTheKeptFields) {
  // Bind leaves the check items empty. Setting5 and the digest are expected to go back to their
  // defaults, while Setting2 and the password protection have to keep the values given here.
  cBLSettings& policy = General(currentTree_->top);
  policy.Setting2 = 0;
  policy.Setting5 = 1;
  policy.PasswordProtection.Enabled = 1;
  Digest(*currentTree_->other).Digest[0] = 9;
  CSettingsReseter& reseter = Bind();
  ApplySettingsReseter(reseter);
  EXPECT_EQ(Digest(*currentTree_->other).Digest[0], 0);
  EXPECT_TRUE(currentTree_->other->IsChanged());
  // Outside a GUI root the second general setting is kept too.
  const cBLSettings& after = General(currentTree_->top);
  EXPECT_EQ(after.Setting5, 0u);
  EXPECT_EQ(after.Setting2, 0u);
  EXPECT_EQ(after.PasswordProtection.Enabled, 1u);
}

TEST_F(SettingsResetTest, ApplyWithoutAProfileChangesNothing) {
  General(*currentTree_->general).Setting5 = 1;
  // This reseter is not bound: it has neither the found flag nor a root object. Apply has to
  // return without reaching the fixture's trees, even though one of their profiles differs.
  CSettingsReseter reseter;
  ApplySettingsReseter(reseter);
  EXPECT_EQ(General(*currentTree_->general).Setting5, 1u);
  EXPECT_FALSE(currentTree_->general->IsChanged());
}

// A text argument: constant text when `constant`.
class TextNode final : public cNode {
 public:
  TextNode(const char* text, bool constant) : text_(text), constant_(constant) {}
  // The type is what the operator's creation goes by: with the constant type the text names a
  // profile type, with the plain node type the text is not used and the root is chosen.
  tDWORD Type() override { return constant_ ? cNodeResetCfgGet::kConstantTextType : cNode::kNodeType; }
  bool Exec(cNodeValue& result, cNodeContext*, bool) override {
    result.SetString(text_);
    return true;
  }

 private:
  std::string text_;
  bool constant_;
};

TEST_F(SettingsResetTest, ResetAndApplyVariablesGiveTheNamedProfilesConfiguration) {
  Digest(*currentTree_->other).Digest[0] = 9;
  CSettingsReseter& reseter = Bind();
  cResetCfgItem& other = ItemOf(currentTree_->other);
  struct Case {
    const char* name;
    const char* text;
    bool constant;
    tDWORD mark;
    // Compared by address, so the operator must answer with the item's own configuration and not
    // with an equal copy. Null means that an empty value is expected.
    const cCfg* expected;
  };
  // "reset" gives the defaults even with mark 0, while "apply" follows the mark: 0 gives the saved
  // configuration and 1 the defaults.
  const Case cases[] = {
      {"reset", "other", true, 0, &other.defaults},
      {"apply", "other", true, 0, &other.saved},
      {"apply", "other", true, 1, &other.defaults},
      {"reset", "unknown", true, 0, nullptr},
      {"reset", "other", false, 0, &reseter.ResetItem().defaults},  // not a constant: the root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.text);
    reseter.CurrentMark() = c.mark;
    cNode* args[] = {new TextNode(c.text, c.constant)};
    cNode* const node = CreateSettingsReseterOperator(reseter, c.name, args);
    ASSERT_NE(node, nullptr);
    // A cleared slot means that the new node has taken over the argument, so the test destroys
    // only the node.
    EXPECT_EQ(args[0], nullptr);
    // Starting from a filled value shows that an unknown type empties the result instead of
    // leaving it as it was.
    cNodeValue result("stale");
    EXPECT_TRUE(node->Exec(result, nullptr, true));
    if (c.expected == nullptr) {
      EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
    } else {
      EXPECT_EQ(result.GetObject(quindle::kAnyClass), static_cast<const cSerializable*>(c.expected));
    }
    node->Destroy();
  }
  // An operator name other than "reset" and "apply" gives no node. The argument is null, so
  // nothing is left to free after the refusal.
  cNode* args[] = {nullptr};
  EXPECT_EQ(CreateSettingsReseterOperator(reseter, "other", args), nullptr);
}

// The section the reset dialog shows for the "product" type: one check item per profile type.
constexpr char kSection[] = "group reset_items\n  check bl - | text(General)\n  check other - | text(Other)\n";

TEST_F(SettingsResetTest, LoadOffersWhatDiffersUnderTheTypesSection) {
  struct Case {
    const char* name;
    void (*change)(ProfileTree&);
    // Texts of the top-level check items in order; items nested below them are not compared.
    std::vector<std::u16string> offered;
  };
  const Case cases[] = {
      {"equal", [](ProfileTree&) {}, {}},
      {"digest", [](ProfileTree& tree) { Digest(*tree.other).Digest[3] = 7; }, {u"Other"}},
      {"child settings", [](ProfileTree& tree) { General(*tree.general).Setting5 = 1; }, {u"General"}},
      // The product's own general settings are offered as additional parameters, but not for the
      // password protection, which every reset keeps.
      {"general setting", [](ProfileTree& tree) { General(tree.top).Setting5 = 1; }, {u"AdditionalParams"}},
      {"protection only", [](ProfileTree& tree) { General(tree.top).PasswordProtection.Enabled = 1; }, {}},
  };
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "product.reset_items", kSection));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.change(*currentTree_);
    // Each round has new trees, so the name must be bound again or it would still lead to the
    // profile that Fresh has just freed.
    BindData("Product", &currentTree_->top);
    CSettingsReseter reseter;
    LoadSettingsReseter(reseter, context_.item, "Product");
    // The section is there even when nothing is offered, as in the "equal" row.
    ASSERT_NE(reseter.Section(), nullptr);
    std::vector<std::u16string> offered;
    const auto& items = reseter.CheckItems().Children;
    for (tDWORD i = 0; i < items.Count(); ++i) offered.push_back(items[i].Text.ToStdString());
    EXPECT_EQ(offered, c.offered);
    // Called while the reseter still exists, since it is what lets go of the section; the next
    // line checks that.
    DestroySettingsReseter(reseter);
    EXPECT_EQ(reseter.Section(), nullptr);
  }
}

TEST_F(SettingsResetTest, UnknownProfileOffersNothingAndResetsNothing) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "product.reset_items", kSection));
  Digest(*currentTree_->other).Digest[0] = 9;
  BindData("Product", &currentTree_->top);
  CSettingsReseter reseter;
  // Only "Product" is bound, so the lookup of "Nobody" fails and the reseter stays without a
  // profile. The apply below then leaves the digest at 9 although it differs from its default.
  LoadSettingsReseter(reseter, context_.item, "Nobody");
  EXPECT_EQ(reseter.CheckItems().Children.Count(), 0u);
  EXPECT_EQ(reseter.Section(), nullptr);
  ApplySettingsReseter(reseter);
  EXPECT_EQ(Digest(*currentTree_->other).Digest[0], 9);
}

TEST_F(SettingsResetTest, ResetOperatorWithATrueConditionResetsTheNamedProfile) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "product.reset_items", kSection));
  // The reset node works through the installed operations, so they have to be in place before it
  // runs. TearDown removes them.
  InstallSettingsReset();
  Digest(*currentTree_->other).Digest[0] = 9;
  BindData("Product", &currentTree_->top);
  // The first argument is the condition and the second names the profile's data. The text "yes"
  // counts as true.
  cNode* args[] = {new tgbgui::test::TestNode(cNodeValue("yes")), new tgbgui::test::TestNode(cNodeValue("Product"))};
  std::unique_ptr<cNode> node(new cNodeResetSettings(args));
  // Frees only what the constructor did not take. A slot that was taken over is null by now, and
  // deleting null does nothing.
  for (cNode* left : args) delete left;
  cNodeValue result;
  ASSERT_TRUE(node->Exec(result, &context_, true));
  EXPECT_TRUE(result.ToBool());
  EXPECT_EQ(Digest(*currentTree_->other).Digest[0], 0);
  // Tells the caller that the reset has changed the data behind the context.
  EXPECT_EQ(context_.changeFlags & ornwick::kContextDataChanged, ornwick::kContextDataChanged);
}

// The check items as "text", with children in brackets, marked "*" when checked.
std::string Describe(const cResetItem& parent) {
  std::string out;
  for (tDWORD i = 0; i < parent.Children.Count(); ++i) {
    const cResetItem& item = parent.Children[i];
    if (!out.empty()) out += ", ";
    std::string text;
    item.Text.ToUtf8String(text);
    out += text + (item.Enabled != 0 ? "*" : "");
    // The star comes before the brackets, so a checked "More" with a checked "General" below it
    // gives "More*(General*)".
    if (item.Children.Count() != 0) out += "(" + Describe(item) + ")";
  }
  return out;
}

// A reset expression: evaluated while the dialog is built it answers `offered`; run on apply it reads
// "apply" of the "other" type through the section's sink, as a dialog's expression does.
class ResetExpression final : public cNode {
 public:
  // The list is held by reference and belongs to the test, so it has to outlive every node that a
  // script makes.
  ResetExpression(cNodeValue offered, std::vector<const cSerializable*>& applied)
      : offered_(std::move(offered)), applied_(applied) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    // The flag reads the other way round from its name here: true asks for the offered value,
    // false is the run on apply.
    if (execute) {
      result = offered_;
      return true;
    }
    if (context == nullptr || context->item == nullptr || context->item->m_pSink == nullptr) return false;
    cNode* args[] = {new TextNode("other", true)};
    cNode* const apply = context->item->m_pSink->CreateOperator("apply", args, nullptr);
    // CreateOperator clears the slot when it takes the argument; one that is still set belongs to
    // this node.
    if (args[0] != nullptr) args[0]->Destroy();
    if (apply == nullptr) return false;
    cNodeValue value;
    apply->Exec(value, context, true);
    // The recorded address is that of a configuration inside the reseter's items, so it stays good
    // after the operator is destroyed, but only until the reseter lets its items go.
    applied_.push_back(value.GetObject(quindle::kAnyClass));
    apply->Destroy();
    return true;
  }

 private:
  cNodeValue offered_;
  std::vector<const cSerializable*>& applied_;
};

// A reset step that notes the item it ran for.
class ResetStep final : public cNode {
 public:
  explicit ResetStep(std::vector<std::string>& ran) : ran_(ran) {}
  bool Exec(cNodeValue&, cNodeContext* context, bool execute) override {
    // Unlike ResetExpression, a step does its work when the flag is true. Without an item it notes
    // nothing and still reports success.
    if (execute && context != nullptr && context->item != nullptr) ran_.push_back(context->item->m_strItemId);
    return true;
  }

 private:
  std::vector<std::string>& ran_;
};

// "bl" sits inside "more" here, so a differing general profile shows up as a child of "More".
// "extra" and "more" match no profile type in the tree, so their expressions decide about them.
constexpr char kScriptSection[] =
    "group reset_items\n  check other - | text(Other)\n  check extra - | text(Extra)\n"
    "  group more - | text(More)\n    check bl - | text(General)\n";

TEST_F(SettingsResetTest, ResetExpressionsDecideWhatIsOfferedBesideTheProfiles) {
  struct Case {
    const char* name;
    cNodeValue extra;
    cNodeValue more;
    bool generalDiffers;
    const char* offered;
  };
  // The text "1" and the number 1 both count as yes; empty text, 0 and an empty value count as no.
  // In the third row Setting5 is 1, so "General" differs and is listed under "More".
  const Case cases[] = {
      {"both yes", cNodeValue("1"), cNodeValue(1u), false, "Extra*, More*"},
      // An expression that answers no is still offered when it has items below it.
      {"no, empty text", cNodeValue(""), cNodeValue(0u), false, "More*"},
      {"no, with a differing child", cNodeValue(0u), cNodeValue(0u), true, "More*(General*)"},
      {"no, not a number", cNodeValue(), cNodeValue(), false, "More*"},
  };
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "product.reset_items", kScriptSection));
  std::vector<const cSerializable*> applied;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scripts must be set before loading, which evaluates them. They capture the current row
    // by reference, so they are set anew in each round.
    ornwick::test::SetEventScript(gui_, "product.reset_items", "extra", kResetExpressionEvent,
                                  [&] { return new ResetExpression(c.extra, applied); });
    ornwick::test::SetEventScript(gui_, "product.reset_items", "more", kResetExpressionEvent,
                                  [&] { return new ResetExpression(c.more, applied); });
    Fresh();
    if (c.generalDiffers) General(*currentTree_->general).Setting5 = 1;
    BindData("Product", &currentTree_->top);
    CSettingsReseter reseter;
    LoadSettingsReseter(reseter, context_.item, "Product");
    ASSERT_NE(reseter.Section(), nullptr);
    EXPECT_EQ(Describe(reseter.CheckItems()), c.offered);
    DestroySettingsReseter(reseter);
  }
}

TEST_F(SettingsResetTest, ApplyRunsEachExpressionUnderItsCheckMarkThenTheResetSteps) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "product.reset_items", kScriptSection));
  std::vector<const cSerializable*> applied;
  std::vector<std::string> steps;
  ornwick::test::SetEventScript(gui_, "product.reset_items", "extra", kResetExpressionEvent,
                                [&] { return new ResetExpression(cNodeValue("yes"), applied); });
  // "other" and "extra" get no step, so the expected list shows only the section and these two
  // items.
  for (const char* id : {"reset_items", "more", "bl"}) {
    ornwick::test::SetEventScript(gui_, "product.reset_items", id, kResetStepEvent,
                                  [&] { return new ResetStep(steps); });
  }
  InstallSettingsReset();  // the section's sink answers "apply" through the installed operations
  for (const tDWORD mark : {0u, 1u}) {
    SCOPED_TRACE(mark);
    // The trees are kept between the rounds, and the first apply has put the digest back to 0.
    // Without this line "Other" would not be offered in the second round.
    Digest(*currentTree_->other).Digest[0] = 9;
    applied.clear();
    steps.clear();
    BindData("Product", &currentTree_->top);
    CSettingsReseter reseter;
    LoadSettingsReseter(reseter, context_.item, "Product");
    // "more" has no expression in this test and "General" equals its defaults, so neither is
    // offered. Their reset steps are expected to run all the same.
    ASSERT_EQ(Describe(reseter.CheckItems()), "Other*, Extra*");
    // Index 1 is "Extra", as the check above has just made sure.
    cResetItem& extra = reseter.CheckItems().Children[1];
    extra.Enabled = mark;
    // ItemOf searches the fixture's own reseter, which this test does not bind, so the item is
    // looked up here.
    cResetCfgItem* other = nullptr;
    cResetCfgItem& root = reseter.ResetItem();
    for (tDWORD i = 0; i < root.children.Count(); ++i) {
      if (root.children[i].object.Get() == currentTree_->other) other = &root.children[i];
    }
    ASSERT_NE(other, nullptr);

    ApplySettingsReseter(reseter);

    // "apply" gives the saved configuration while the expression's item is unchecked.
    EXPECT_EQ(applied, (std::vector<const cSerializable*>{mark != 0 ? &other->defaults : &other->saved}));
    // The section first, then the items after it in order.
    EXPECT_EQ(steps, (std::vector<std::string>{"reset_items", "more", "bl"}));
    DestroySettingsReseter(reseter);
  }
}

}  // namespace
}  // namespace product::ui

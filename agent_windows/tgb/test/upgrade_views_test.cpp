// The two views of the policy upgrade: the base interface's answers, the parameter view over
// policy entries, and the profile view over live settings objects.
#include "upgrade_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace upgrade::test {
namespace {

// Needs no loaded runtime, so it uses no fixture. The base view refuses every operation with
// kErrNotImplemented, which lets a view override just what it supports; reserved18 is the
// exception and answers kOk.
TEST(UpgradeContextTest, BaseAnswers) {
  TStrIter base;
  EXPECT_EQ(std::u16string(base.Text()), u"<empty>");
  TContext view;
  TValue value;
  tDWORD word = 0;
  EXPECT_EQ(view.getVersion(&word), kErrNotImplemented);
  EXPECT_EQ(view.selectBase(u"x"), kErrNotImplemented);
  EXPECT_EQ(view.select(&base), kErrNotImplemented);
  EXPECT_EQ(view.getValue(&value, u"x"), kErrNotImplemented);
  EXPECT_EQ(view.setValue(&value, u"x"), kErrNotImplemented);
  EXPECT_EQ(view.reserved5(nullptr), kErrNotImplemented);
  EXPECT_EQ(view.getObject(nullptr, 0), kErrNotImplemented);
  EXPECT_EQ(view.copyObject(&view), kErrNotImplemented);
  EXPECT_EQ(view.reserved8(nullptr, nullptr), kErrNotImplemented);
  EXPECT_EQ(view.getVector(nullptr, 0), kErrNotImplemented);
  EXPECT_EQ(view.copyVector(&view), kErrNotImplemented);
  EXPECT_EQ(view.setVector(nullptr, 0), kErrNotImplemented);
  EXPECT_EQ(view.beginArray(&word), kErrNotImplemented);
  EXPECT_EQ(view.selectItem(0), kErrNotImplemented);
  EXPECT_EQ(view.getLBState(&word, &base), kErrNotImplemented);
  EXPECT_EQ(view.setLBState(1, &base), kErrNotImplemented);
  EXPECT_EQ(view.copyLBFrom(&view), kErrNotImplemented);
  EXPECT_EQ(view.copyLBTo(&view), kErrNotImplemented);
  EXPECT_EQ(view.reserved18(), kOk);
  EXPECT_EQ(view.importRegistryDump(nullptr, nullptr), kErrNotImplemented);
  EXPECT_EQ(view.reserved20(nullptr), kErrNotImplemented);
  EXPECT_EQ(view.reserved21(nullptr), kErrNotImplemented);
}

// Section → {"settings": {Val: {"enabled": {Val: true, Mnd: true}}, Mnd: false}, "plain": 5,
// "list": {Val: [a, -, c]}, "when": {Val: date-time}}.
QNPAR::Params* NewSection() {
  // Entries with a flag and plain values are mixed on purpose, since the view has to read both
  // forms.
  QNPAR::Params* const inner = NewParams();
  PutEntry(inner, u"enabled", BoolValue(true), true);
  PutEntry(inner, u"title", TextValue(u"abc"), false);
  QNPAR::Params* const section = NewParams();
  PutEntry(section, u"settings", ParamsValue(inner), false);
  PutPlain(section, u"plain", IntValue(5));
  QNPAR::ArrayValue* array = nullptr;
  QNPAR::ValuesFactory* factory = nullptr;
  QNPAR_CreateValuesFactory(&factory);
  factory->CreateArrayValue(&array);
  // Slot 1 is never set, so the array has a hole between its two texts.
  array->SetSize(3);
  for (std::size_t at : {0u, 2u}) {
    QNPAR::Value* const text = TextValue(at == 0 ? u"a" : u"c");
    array->SetAt(at, text);
    text->Release();
  }
  QNPAR::DateTimeValue* when = nullptr;
  factory->CreateDateTimeValue(&when);
  // The values made by the factory are used after this release, so they do not depend on it
  // staying alive.
  factory->Release();
  PutEntry(section, u"list", array, true);
  PutPlain(section, u"when", when);
  return section;
}

class ParamViewTest : public UpgradeTest {
 protected:
  void SetUp() override {
    UpgradeTest::SetUp();
    // Borrowed from here on: ParamsValue below takes over the reference, and holder_ keeps the
    // section alive.
    section_ = NewSection();
    QNPAR::Params* const holder = NewParams();
    PutPlain(holder, u"QNPRSS_Val", ParamsValue(section_));
    holder_ = holder;
    QNPAR::Value* value = nullptr;
    holder_->GetValueNoThrow(u"QNPRSS_Val", &value);
    // Passes no mandatory value, so the section is recorded without a flag of its own.
    ASSERT_EQ(view_.AppendSection(u"Section", value, nullptr, holder_), kOk);
    value->Release();
  }
  void TearDown() override {
    // The view's tree lives on the root heap: it goes before the root.
    views_.reset();
    holder_->Release();
    UpgradeTest::TearDown();
  }

  // The list is a local with its own position, so each call starts at the first name.
  tERROR Select(const char16_t* names) {
    TNamesIter list(names);
    return view_.select(&list);
  }

  QNPAR::Params* section_ = nullptr;
  QNPAR::Params* holder_ = nullptr;
  // Held in an optional so that TearDown can destroy the view while the root is still loaded.
  // view_ refers into it and must not be used after the reset.
  std::optional<TParamContext> views_{std::in_place};
  TParamContext& view_ = *views_;
};

TEST_F(ParamViewTest, SectionExample) {
  // The wrapped value is not itself a node: the entry became "Section" with child "settings".
  ASSERT_EQ(view_.Root().children.Count(), 1u);
  const TParamNode& section = view_.Root().children[0];
  // Of the four entries only "settings" and "list" hold something with children and become nodes.
  // "plain" and "when" remain values of the section.
  ASSERT_EQ(section.children.Count(), 2u);
  EXPECT_EQ(section.children[0].name.ToStdString(), u"settings");
  ASSERT_EQ(Select(u"Section,settings"), kOk);
  // Starts at 7, a value no flag has, so the check shows that the call really wrote its answer.
  tDWORD flag = 7;
  TNamesIter enabled(u"enabled");
  ASSERT_EQ(view_.getLBState(&flag, &enabled), kOk);
  EXPECT_EQ(flag, 1u);
  TNamesIter settings(u"settings");
  // The flag of an entry is read from the node above it, so the selection goes back up to Section
  // before asking for "settings".
  ASSERT_EQ(Select(u"Section"), kOk);
  ASSERT_EQ(view_.getLBState(&flag, &settings), kOk);
  EXPECT_EQ(flag, 0u);
  tDWORD bit = 0;
  // The part before the dot picks the child node and the rest is looked up inside it, so this
  // reaches the mandatory "enabled" under "settings".
  EXPECT_EQ(TParamContext::getLBStateOne(section, cWString(u"settings.enabled"), bit), kOk);
  EXPECT_EQ(bit, 1u);
  // Only deeper in the tree: the first match depth first.
  EXPECT_EQ(TParamContext::getLBStateOne(section, cWString(u"title"), bit), kOk);
  EXPECT_EQ(bit, 0u);
  // "enabled" is a value and has nothing below it, so a name that goes on after it cannot be
  // resolved.
  EXPECT_EQ(TParamContext::getLBStateOne(section.children[0], cWString(u"enabled.more"), bit),
            quindle::kErrNotAvailable);
}

TEST_F(ParamViewTest, ValuesAndArrays) {
  ASSERT_EQ(Select(u"Section,settings"), kOk);
  TValue first;
  ASSERT_EQ(view_.getValue(&first, u"title"), kOk);
  // The size is in bytes and counts the terminator: 3 characters plus the zero, at 2 bytes each,
  // make 8.
  EXPECT_EQ(first.size, 8u);
  EXPECT_EQ(first.fromParams, 1u);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(first.data)), u"abc");
  TValue second;
  ASSERT_EQ(view_.getValue(&second, u"enabled"), kOk);
  // A boolean is handed out as a full 4-byte word under its own type number.
  EXPECT_EQ(second.type, 2u);
  EXPECT_EQ(*static_cast<const std::uint32_t*>(second.data), 1u);
  EXPECT_EQ(view_.getValue(&second, u"missing"), quindle::kErrEntryNotFound);
  ASSERT_EQ(Select(u"Section"), kOk);
  // The entry exists, but a date-time has no form in TValue. The answer therefore differs from the
  // one for a missing name.
  EXPECT_EQ(view_.getValue(&second, u"when"), kErrNotSupported);

  // Items can be selected only after beginArray has switched the current node to array mode.
  EXPECT_EQ(view_.selectItem(0), quindle::kErrNotEqual);
  ASSERT_EQ(Select(u"Section,list"), kOk);
  const TParamNode& list = *view_.Current();
  // The empty slot makes no node, and the others keep their slot number as a four-digit name. That
  // is why 0002 follows 0000.
  ASSERT_EQ(list.children.Count(), 2u);
  EXPECT_EQ(list.children[0].name.ToStdString(), u"0000");
  EXPECT_EQ(list.children[1].name.ToStdString(), u"0002");
  tDWORD count = 0;
  ASSERT_EQ(view_.beginArray(&count), kOk);
  EXPECT_EQ(count, 2u);
  // Array mode is already on for this node, and starting it again is refused.
  EXPECT_EQ(view_.beginArray(&count), quindle::kErrAlreadyDone);
  // selectItem counts the nodes that exist and not the array's slots. With two nodes the valid
  // indexes are 0 and 1, so the node named 0002 is reached as item 1.
  EXPECT_EQ(view_.selectItem(2), quindle::kErrBadIndex);
  EXPECT_EQ(view_.selectItem(1), kOk);
  // select ends array mode.
  ASSERT_EQ(Select(u"Section,list"), kOk);
  EXPECT_EQ(view_.selectItem(0), quindle::kErrNotEqual);
  EXPECT_EQ(Select(u"Missing"), quindle::kErrEntryNotFound);
  // "plain" is there, but as a value, and only nodes can be selected.
  EXPECT_EQ(Select(u"Section,plain"), quindle::kErrEntryNotFound);
}

TEST_F(ParamViewTest, CopyFlagsNeedsASelection) {
  std::optional<TProfileContext> views{std::in_place};
  TProfileContext& destination = *views;
  // Without a selected source node the call fails before the walk starts, so the trace has no line
  // for any field.
  EXPECT_EQ(view_.copyLBTo(&destination), quindle::kErrEntryNotFound);
  EXPECT_TRUE(TraceLines("[copyLB]").empty());
  // With a selection, a destination that lacks the fields hears of each and the walk goes on.
  ASSERT_EQ(Select(u"Section"), kOk);
  EXPECT_EQ(view_.copyLBTo(&destination), kOk);
  EXPECT_FALSE(TraceLines("[copyLB]   DST not found").empty());
  views.reset();
}

TEST_F(UpgradeTest, ConverterFillsObjectsByDefault) {
  // Takes away the deserialization the fixture installed, so getObject must fill the object by the
  // converter's own means.
  TParamContext::SetDeserializer(nullptr);
  QNPAR::Params* const item = NewParams();
  PutEntry(item, u"weight", IntValue(9), true);
  PutEntry(item, u"label", TextValue(u"from the policy"), false);
  QNPAR::Params* const section = NewParams();
  PutPlain(section, u"QNPRSS_Val", ParamsValue(item));
  QNPAR::Value* value = nullptr;
  section->GetValueNoThrow(u"QNPRSS_Val", &value);
  {
    // The inner scope ends the view before the value and the section it was built from are
    // released.
    TParamContext source;
    ASSERT_EQ(source.AppendSection(u"Item", value, nullptr, section), kOk);
    TNamesIter names(u"Item");
    ASSERT_EQ(source.select(&names), kOk);
    // Starts null, so getObject has to create the object; the test then owns it and destroys it.
    cSerializable* made = nullptr;
    ASSERT_EQ(source.getObject(&made, UpgTestItem::kSerId), kOk);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<UpgTestItem*>(made)->weight, 9u);
    EXPECT_EQ(static_cast<UpgTestItem*>(made)->label.ToStdString(), u"from the policy");
    g_QuindleRoot->DestroySerializable(made);
  }
  value->Release();
  section->Release();
}

class ProfileViewTest : public UpgradeTest {
 protected:
  // Builds Product with a holder around its settings and one child, AVService, whose settings are
  // the component itself. Selecting the child therefore reaches the component's fields directly,
  // without a "settings" step.
  void SetUp() override {
    UpgradeTest::SetUp();
    cSerializable* product = nullptr;
    ASSERT_EQ(g_QuindleRoot->CreateSerializable(UpgTestProductSettings::kSerId, &product), quindle::kOk);
    cSerializable* holder = nullptr;
    ASSERT_EQ(g_QuindleRoot->CreateSerializable(UpgTestProfileSettings::kSerId, &holder), quindle::kOk);
    static_cast<UpgTestProfileSettings*>(holder)->settings.AssignPtr(product, true);
    g_QuindleRoot->DestroySerializable(product);
    cSerializable* component = nullptr;
    ASSERT_EQ(g_QuindleRoot->CreateSerializable(UpgTestComponent::kSerId, &component), quindle::kOk);
    component_ = static_cast<UpgTestComponent*>(component);
    for (tDWORD weight : {1u, 2u}) {
      // A temporary that ends with each round while the vector keeps its copy, so two live items
      // remain after the loop.
      UpgTestItem item;
      item.weight = weight;
      item.label = u"item";
      component_->items.AddCopy(item);
    }
    // NewProfile takes over both references, and component_ remains as a borrowed pointer into the
    // profile.
    profile_ = NewProfile(u"Product", holder, {NewProfile(u"AVService", component)});
    ASSERT_EQ(view_.LoadProfile(profile_), kOk);
  }
  void TearDown() override {
    // The view's nodes refer to the objects of the profile, so the view goes first, then the
    // profile, then the root.
    views_.reset();
    g_QuindleRoot->DestroySerializable(profile_);
    UpgradeTest::TearDown();
  }

  tERROR Select(const char16_t* names) {
    TNamesIter list(names);
    return view_.select(&list);
  }

  cProfileEx* profile_ = nullptr;
  UpgTestComponent* component_ = nullptr;
  std::optional<TProfileContext> views_{std::in_place};
  TProfileContext& view_ = *views_;
};

TEST_F(ProfileViewTest, TreeAndVersion) {
  EXPECT_EQ(view_.LoadProfile(nullptr), quindle::kErrInvalidArgument);
  ASSERT_EQ(Select(u"Product,profiles,AVService,items"), kOk);
  // The node of a vector field carries the class id of its elements.
  EXPECT_EQ(view_.Current()->type, UpgTestItem::kSerId);
  EXPECT_EQ(view_.CurrentPath().ToStdString(), u"Product\\profiles\\AVService\\items");
  // A failed selection also clears the earlier one, so later calls cannot work on the old node by
  // mistake.
  EXPECT_EQ(Select(u"Other,profiles"), quindle::kErrEntryNotFound);
  EXPECT_EQ(view_.Current(), nullptr);

  tDWORD version[4] = {9, 9, 9, 9};
  ASSERT_EQ(view_.getVersion(version), kOk);
  EXPECT_EQ(version[0], 5u);
  EXPECT_EQ(version[1], 2u);
  EXPECT_EQ(version[2], 0u);
  EXPECT_EQ(version[3], 0u);
  EXPECT_EQ(view_.BasePath().ToStdString(), u"Product");
  auto* const settings = static_cast<UpgTestProductSettings*>(
      static_cast<UpgTestProfileSettings*>(profile_->Config.Settings.Get())->settings.Get());
  // A text with only one number is not a full version, and the call must refuse it instead of
  // filling the other parts with zeros.
  settings->SettingsVersion = u"5";
  EXPECT_EQ(view_.getVersion(version), quindle::kErrNotAvailable);
}

TEST_F(ProfileViewTest, SetValueConversions) {
  ASSERT_EQ(Select(u"Product,profiles,AVService"), kOk);
  // A parameter integer into an 8-byte field: zero-extended, nothing read past its 4 bytes.
  component_->wide = ~std::uint64_t{0};
  std::uint32_t four = 7;
  TValue integer{&four, 3, 4, 1};
  EXPECT_EQ(view_.setValue(&integer, u"wide"), kOk);
  // The field had all bits set, so a write of only the 4 source bytes would leave ones in the
  // upper half and not give 7.
  EXPECT_EQ(component_->wide, 7u);
  const char16_t text[] = u"title text";
  // The size is in bytes with the terminator: 11 characters at 2 bytes each make 22.
  TValue wide{const_cast<char16_t*>(text), 1, sizeof text, 1};
  EXPECT_EQ(view_.setValue(&wide, u"title"), kOk);
  EXPECT_EQ(component_->title.ToStdString(), u"title text");
  // A name the node lacks changes nothing; a vector field is a child, not a value.
  EXPECT_EQ(view_.setValue(&integer, u"numbers"), kOk);
  EXPECT_EQ(view_.setValue(&integer, u"nothing"), kOk);
  // The size says 4 bytes but there is no data. The field exists, so the refusal comes from the
  // value and not from the name.
  TValue empty{nullptr, 4, 4, 0};
  EXPECT_EQ(view_.setValue(&empty, u"level"), quindle::kErrInvalidArgument);
}

TEST_F(ProfileViewTest, CopyVectorDestroysTheOldElements) {
  // Counts the two items of the component as the baseline; the copy may neither leak an element
  // nor destroy one twice.
  const int before = LiveItems();
  ASSERT_EQ(Select(u"Product,profiles,AVService,items"), kOk);
  // A second view over the same profile, so source and destination are the very same vector. The
  // copies must be made before the old elements are destroyed, or there would be nothing left to
  // copy.
  TProfileContext source;
  ASSERT_EQ(source.LoadProfile(profile_), kOk);
  TNamesIter names(u"Product,profiles,AVService,items");
  ASSERT_EQ(source.select(&names), kOk);
  ASSERT_EQ(view_.copyVector(&source), kOk);
  // Two copies made, the two old ones destroyed.
  EXPECT_EQ(LiveItems(), before);
  ASSERT_EQ(component_->items.Count(), 2u);
  EXPECT_EQ(component_->items[1].weight, 2u);
  source.Root().Clear();
  // "extra" is one object behind a pointer and not a vector, so a vector copy into it is refused.
  ASSERT_EQ(Select(u"Product,profiles,AVService,extra"), kOk);
  EXPECT_EQ(view_.copyVector(&source), kErrNotSupported);
}

TEST_F(ProfileViewTest, SourceMakesAMissingObject) {
  // A profile without children has no "profiles" node.
  EXPECT_EQ(Select(u"Product,profiles,AVService,profiles"), quindle::kErrEntryNotFound);
  QNPAR::Params* const item = NewParams();
  PutEntry(item, u"weight", IntValue(9), true);
  QNPAR::Params* const section = NewParams();
  PutPlain(section, u"QNPRSS_Val", ParamsValue(item));
  QNPAR::Value* value = nullptr;
  section->GetValueNoThrow(u"QNPRSS_Val", &value);
  {
    // Both views take part: the parameter view creates the object from the policy entry and the
    // profile view puts it into the empty pointer field.
    TParamContext source;
    ASSERT_EQ(source.AppendSection(u"Item", value, nullptr, section), kOk);
    TNamesIter names(u"Item");
    ASSERT_EQ(source.select(&names), kOk);
    ASSERT_EQ(Select(u"Product,profiles,AVService,extra"), kOk);
    // The field has a node although its pointer is null, and this is what lets a rule select it
    // and fill it in.
    EXPECT_EQ(component_->extra.Get(), nullptr);
    ASSERT_EQ(view_.copyObject(&source), kOk);
    ASSERT_NE(component_->extra.Get(), nullptr);
    EXPECT_EQ(component_->extra->weight, 9u);
    // The node was walked again and now has the object's fields.
    TValue weight;
    ASSERT_EQ(view_.getValue(&weight, u"weight"), kOk);
    EXPECT_EQ(*static_cast<const tDWORD*>(weight.data), 9u);
  }
  value->Release();
  section->Release();
}

// Commas separate names in the list, and a dot goes down into an embedded object, so
// "inner.weight" names the weight field of inner.
TEST_F(ProfileViewTest, MandatoryFlags) {
  ASSERT_EQ(Select(u"Product,profiles,AVService"), kOk);
  TNamesIter names(u"enabled,inner.weight");
  EXPECT_EQ(view_.setLBState(1, &names), kOk);
  EXPECT_TRUE(component_->IsMandatory("enabled"));
  // A head naming a field of a policy object with a rest looks for a child of that name.
  EXPECT_EQ(view_.setLBStateOne(*view_.Current(), 1, cWString(u"enabled.x")), quindle::kErrEntryNotFound);
  TNamesIter missing(u"absent");
  // A name that is found nowhere gives an error and also a trace line. The line is matched by its
  // exact beginning, so this text has to change together with the message the view writes.
  EXPECT_EQ(view_.setLBState(1, &missing), quindle::kErrEntryNotFound);
  EXPECT_FALSE(TraceLines("UPGR\tTParamContext::getLBState: filed absent").empty());
}

}  // namespace
}  // namespace upgrade::test

// The plug-in core's settings classes and the GUI's global structures: identity, typed
// assignment, copies through the root, the child-profile list's erase by name and pre-destroy,
// the GUI globals' references, and the notification and installation-package structures.
#include <plugin/console_structures.h>
#include <plugin/core_settings.h>
#include <tgbgui/gui_globals.h>

#include <product/common/profile_records.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

using quindle::kOk;

using quindle::kErrBadType;
constexpr tERROR kErrBadTypeStrict = static_cast<tERROR>(0x800000C0u);

// The child lists hold extended profiles; the GUI globals refer to profiles by id.
using ChildProfile = cProfileEx;
using ReferredProfile = cProfile;
#define GuiObject_FIELDS(F) F(Value, Value, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(GuiObject, kGuiObjectSerId, product::catalogue::RowBase)
};
PRODUCT_DESCRIBE_SETTINGS_CLASS(GuiObject, product_catalogue_NoPart)

class CoreSettingsTest : public product::test::SettingsRowsTest {
 protected:
  void SetUp() override {
    SettingsRowsTest::SetUp();
    for (const cSerDescriptor* descriptor :
         {&GuiObject::Descriptor()}) {
      ASSERT_EQ(g_QuindleRoot->RegisterDescriptor(descriptor), kOk);
    }
    ASSERT_EQ(product::RegisterDescriptors(*g_QuindleRoot, plugin::g_CoreSettings), kOk);
    blocksAtStart_ = LiveBlocks();
  }

  // A child profile of the name added to the list.
  static void AddChild(cProfileExList& list, const char16_t* name, tDWORD extra) {
    ChildProfile child;
    child.Name = cWString(name);
    child.Level = extra;
    cProfileExCell* const cell = list.Profiles.Add();
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->CopyFrom(&child));
  }
  static const ChildProfile& Child(const cProfileExList& list, tDWORD index) {
    return *static_cast<const ChildProfile*>(list.Profiles[index].Get());
  }

  static cQetWizardFavourites Favourites() {
    cQetWizardFavourites favourites;
    favourites.Name = cWString(u"wizard");
    favourites.Items.AddCopy(cEnabledStrItem(1, cWString(u"first")));
    favourites.Items.AddCopy(cEnabledStrItem(0, cWString(u"second")));
    favourites.Selected = 7;
    return favourites;
  }
};

TEST_F(CoreSettingsTest, IdentityAndBases) {
  cComponentsLevel level;
  cQetWizardFavourites favourites;
  cProfileExList list;
  cGwoSettingsSerializable wrapper;
  cBLState state;
  cQetFavourites favouritesList;
  cGuiVariables variables;
  cGuiGlobals globals;
  struct Case {
    const cSerializable* object;
    tDWORD serId;
    tDWORD size;
    bool taskSettings;
  };
  for (const Case& c : {Case{&level, 0x947D0200u, sizeof(level), false},
                        Case{&favourites, 0x133700u, sizeof(favourites), false},
                        Case{&list, 0x161000u, sizeof(list), false},
                        Case{&wrapper, 0x821FFA6Bu, sizeof(wrapper), true},
                        Case{&state, 0x229100u, sizeof(state), false},
                        Case{&favouritesList, 0x133800u, sizeof(favouritesList), false},
                        Case{&variables, 0x131700u, sizeof(variables), false},
                        Case{&globals, 0x131000u, sizeof(globals), false}}) {
    SCOPED_TRACE(c.serId);
    EXPECT_EQ(c.object->references, 1u);
    EXPECT_EQ(c.object->GetSerId(), c.serId);
    EXPECT_EQ(c.object->GetSize(), c.size);
    EXPECT_TRUE(c.object->IsBasedOn(c.serId));
    EXPECT_TRUE(c.object->IsBasedOn(quindle::kAnyClass));
    EXPECT_EQ(c.object->IsBasedOn(cTaskSettings::kSerId), c.taskSettings);
    EXPECT_EQ(c.object->IsBasedOn(cPolicySettings::kSerId), c.taskSettings);
  }
}

TEST_F(CoreSettingsTest, WrapperDefaultsAndStructureSlots) {
  cGwoSettingsSerializable wrapper;
  EXPECT_EQ(sizeof(product::GwoSettings), 12u);
  EXPECT_EQ(wrapper.TaskFlags, 1u);
  EXPECT_TRUE(wrapper.TaskBLSettings.IsEmpty());
  EXPECT_EQ(wrapper.Word0 | wrapper.Word1 | wrapper.Word2, 0u);
  cSerializable& object = wrapper;
  EXPECT_EQ(object.StructurePart(), static_cast<product::GwoSettings*>(&wrapper));
  EXPECT_EQ(object.StructurePartAgain(), static_cast<product::GwoSettings*>(&wrapper));
}

TEST_F(CoreSettingsTest, AssignmentRefusalsAndCheckOnly) {
  const cQetWizardFavourites favourites = Favourites();
  cComponentsLevel level;
  level.Level = 3;
  EXPECT_EQ(level.Assign(&favourites, false, false), kErrBadType);
  EXPECT_EQ(level.Assign(&favourites, true, false), kErrBadTypeStrict);
  EXPECT_EQ(favourites.CopyTo(&level, true), kErrBadTypeStrict);

  cComponentsLevel source;
  source.Components = 5;
  source.Level = 9;
  EXPECT_EQ(level.Assign(&source, true, true), kOk);
  EXPECT_EQ(level.Components, 0u);
  EXPECT_EQ(level.Level, 3u);
  EXPECT_EQ(source.CopyTo(&level, true), kOk);
  EXPECT_EQ(level.Components, 5u);
  EXPECT_EQ(level.Level, 9u);

  cQetWizardFavourites target;
  EXPECT_EQ(target.Assign(&favourites, false, true), kOk);
  EXPECT_TRUE(target.Name.IsEmpty());
  EXPECT_EQ(target.Items.Count(), 0u);
}

TEST_F(CoreSettingsTest, WrapperFromPlainTaskSettingsTakesThatPartOnly) {
  cGwoSettingsSerializable wrapper;
  wrapper.Word1 = 0x55;
  cTaskSettings plain;
  plain.TaskFlags = 0x20;
  EXPECT_EQ(wrapper.Assign(&plain, true, false), kErrBadTypeStrict);
  EXPECT_EQ(wrapper.TaskFlags, 1u);
  EXPECT_EQ(wrapper.Assign(&plain, false, false), kOk);
  EXPECT_EQ(wrapper.TaskFlags, 0x20u);
  EXPECT_EQ(wrapper.Word1, 0x55u);

  cGwoSettingsSerializable other;
  other.Word2 = 0x77;
  EXPECT_EQ(wrapper.Assign(&other, true, false), kOk);
  EXPECT_EQ(wrapper.TaskFlags, 1u);
  EXPECT_EQ(wrapper.Word1, 0u);
  EXPECT_EQ(wrapper.Word2, 0x77u);
}

TEST_F(CoreSettingsTest, FavouritesCopiesShareNoText) {
  cQetWizardFavourites source = Favourites();
  {
    const cQetWizardFavourites copied(source);
    cQetWizardFavourites assigned;
    ASSERT_EQ(assigned.Assign(&source, true, false), kOk);
    for (const cQetWizardFavourites* copy : {&copied, static_cast<const cQetWizardFavourites*>(&assigned)}) {
      EXPECT_TRUE(Equal(*copy, source));
      EXPECT_EQ(copy->references, 1u);
      EXPECT_NE(copy->Name.Text(), source.Name.Text());
      ASSERT_EQ(copy->Items.Count(), 2u);
      EXPECT_NE(copy->Items[1].Text.Text(), source.Items[1].Text.Text());
    }
  }
  // The copies gone, the source's texts are still its own.
  EXPECT_TRUE(source.Name.Equals(u"wizard"));
  EXPECT_TRUE(source.Items[1].Text.Equals(u"second"));
}

TEST_F(CoreSettingsTest, RoundTripsThroughTheRoot) {
  cComponentsLevel level;
  level.Components = 2;
  level.Level = 4;
  ExpectRoundTrip(level);
  ExpectRoundTrip(Favourites());
  cGwoSettingsSerializable wrapper;
  wrapper.TaskFlags = 6;
  wrapper.Word0 = 1;
  wrapper.Word2 = 3;
  ExpectRoundTrip(wrapper);
  cProfileExList list;
  AddChild(list, u"child", 5);
  ExpectRoundTrip(list);
}

TEST_F(CoreSettingsTest, ProfileListCopiesOwnsAndGivesBackItsChildren) {
  cProfileExList source;
  AddChild(source, u"one", 1);
  AddChild(source, u"two", 2);
  cProfileExList target;
  ASSERT_EQ(target.Assign(&source, true, false), kOk);
  ASSERT_EQ(target.Profiles.Count(), 2u);
  EXPECT_NE(target.Profiles[0].Get(), source.Profiles[0].Get());
  EXPECT_EQ(Child(target, 1).Level, 2u);
  target.PreDestroy();
  EXPECT_EQ(target.Profiles.Count(), 0u);
  EXPECT_EQ(source.Profiles.Count(), 2u);
}

TEST_F(CoreSettingsTest, EraseByName) {
  struct Case {
    const char16_t* name;
    tDWORD answer;
    std::size_t left;      // children left
    tDWORD firstExtra;     // of the first child left
  };
  for (const Case& c : {Case{u"twin", 1, 2, 2}, Case{u"TWIN", 1, 2, 2}, Case{u"", 0, 3, 1},
                        Case{nullptr, 0, 3, 1}, Case{u"unknown", 0, 3, 1}, Case{u"tw", 0, 3, 1}}) {
    SCOPED_TRACE(c.name != nullptr ? static_cast<int>(std::char_traits<char16_t>::length(c.name)) : -1);
    cProfileExList list;
    AddChild(list, u"Twin", 1);
    AddChild(list, u"twin", 2);
    AddChild(list, u"other", 3);
    EXPECT_EQ(list.EraseByName(c.name), c.answer);
    ASSERT_EQ(list.Profiles.Count(), c.left);
    EXPECT_EQ(Child(list, 0).Level, c.firstExtra);
  }
}

TEST_F(CoreSettingsTest, GuiVariablesDefaults) {
  const cGuiVariables variables;
  ASSERT_EQ(variables.Field1.Count(), 160u);
  for (const tDWORD value : variables.Field1) EXPECT_EQ(value, 0u);
  EXPECT_EQ(variables.Field3, 1u);
  EXPECT_EQ(variables.Field4.references, 1u);
  EXPECT_EQ(variables.Field5.Favourites.Count(), 0u);
}

TEST_F(CoreSettingsTest, GuiStateAssignment) {
  cGuiVariables variables;
  variables.Field4.Field2 = 8;
  cBLState state;
  state.Field1 = 4;
  EXPECT_EQ(state.Assign(&variables, false, false), kErrBadType);
  EXPECT_EQ(state.Assign(&variables, true, false), kErrBadTypeStrict);
  EXPECT_EQ(state.Assign(&variables.Field4, false, true), kOk);
  EXPECT_EQ(state.Field1, 4u);
  EXPECT_EQ(state.Field2, 0u);

  // The nested structures copy their fields; the list takes the source's length.
  cGuiVariables source;
  source.Field1[7] = 3;
  source.Field5.Favourites.AddCopy(Favourites());
  ASSERT_EQ(variables.Field5.Favourites.Resize(3), kOk);
  EXPECT_EQ(variables.Assign(&source, true, false), kOk);
  EXPECT_EQ(variables.Field4.Field2, 0u);
  EXPECT_EQ(variables.Field1[7], 3u);
  ASSERT_EQ(variables.Field5.Favourites.Count(), 1u);
  EXPECT_TRUE(Equal(variables.Field5.Favourites[0], source.Field5.Favourites[0]));
  EXPECT_TRUE(Equal(variables, source));
}

// Field 7's reference as the source holds it; what the target's becomes.
TEST_F(CoreSettingsTest, GuiGlobalsReferenceCopy) {
  enum class Held { None, Matching, Other };
  struct Case {
    Held source;
    bool targetHolds;    // the target holds an object of value 1 before the copy
    tDWORD expected;     // the target's value after, 0 for none
  };
  for (const Case& c : {Case{Held::None, true, 0}, Case{Held::None, false, 0}, Case{Held::Matching, true, 9},
                        Case{Held::Matching, false, 9}, Case{Held::Other, true, 1}, Case{Held::Other, false, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.source) * 2 + (c.targetHolds ? 1 : 0));
    cGuiGlobals source;
    source.Field1 = cWString(u"title");
    if (c.source == Held::Matching) {
      GuiObject object;
      object.Value = 9;
      ASSERT_EQ(source.Field7.AssignPtr(&object, false), kOk);
    } else if (c.source == Held::Other) {
      ReferredProfile other;
      ASSERT_EQ(source.Field7.AssignPtr(&other, false), kOk);
    }
    cGuiGlobals target;
    if (c.targetHolds) {
      ASSERT_EQ(target.Field7.Create(), kOk);
      static_cast<GuiObject*>(target.Field7.Get())->Value = 1;
    }
    EXPECT_EQ(target.Assign(&source, true, false), kOk);
    EXPECT_TRUE(target.Field1.Equals(u"title"));
    EXPECT_EQ(target.Field7.IsEmpty(), c.expected == 0);
    if (!target.Field7.IsEmpty()) {
      ASSERT_TRUE(target.Field7->IsBasedOn(kGuiObjectSerId));
      EXPECT_EQ(static_cast<GuiObject*>(target.Field7.Get())->Value, c.expected);
      EXPECT_NE(target.Field7.Get(), source.Field7.Get());
    }
  }
}

TEST_F(CoreSettingsTest, GuiStructuresRoundTripThroughTheRoot) {
  cGuiVariables variables;
  variables.Field1[0] = 2;
  variables.Field2 = cWString(u"variables");
  variables.Field4.Field5 = 6;
  variables.Field5.Favourites.AddCopy(Favourites());
  variables.Field8.AddCopy(cWString(u"listed"));
  variables.Field12 = 0x100000000ull;
  ExpectRoundTrip(variables);

  cGuiGlobals globals;
  globals.Field3 = cWString(u"globals");
  ReferredProfile profile;
  profile.Name = cWString(u"profile");
  ASSERT_EQ(globals.Field5.Assign(&profile, false), kOk);
  globals.Field8.Word1 = 4;
  ExpectRoundTrip(globals);
}

// A notification with every part filled; the localized one with its three texts.
cBLLocalizedNotification Localized(tDWORD taskId, const char16_t* text) {
  cBLLocalizedNotification made;
  made.TaskId = taskId;
  made.Event1 = 5;
  made.Severity = 2;
  made.Flags = 3;
  made.Text = cWString(text);
  cDetectObjectInfo object;
  object.Detect35 = cWString(u"object");
  EXPECT_EQ(made.Object.AssignPtr(&object, false), kOk);
  made.Description = cWString(u"description");
  made.EventTypeName = cWString(u"type");
  made.Extra = cWString(u"extra");
  return made;
}

TEST_F(CoreSettingsTest, NotificationAssignmentTable) {
  enum class Kind { Localized, Notification, Event, Header, Package };
  struct Case {
    Kind target;
    Kind source;
    bool strict;
    tERROR result;
    bool takesHeader;
    bool takesEvent;
    bool takesNotification;
    bool takesTexts;
  };
  const Case cases[] = {
      {Kind::Localized, Kind::Localized, true, kOk, true, true, true, true},
      {Kind::Notification, Kind::Localized, true, kOk, true, true, true, false},
      {Kind::Notification, Kind::Notification, true, kOk, true, true, true, false},
      {Kind::Localized, Kind::Notification, true, kErrBadTypeStrict, false, false, false, false},
      {Kind::Localized, Kind::Notification, false, kOk, true, true, true, false},
      {Kind::Notification, Kind::Event, false, kOk, true, true, false, false},
      {Kind::Localized, Kind::Event, false, kOk, true, true, false, false},
      {Kind::Notification, Kind::Header, false, kOk, true, false, false, false},
      {Kind::Notification, Kind::Header, true, kErrBadTypeStrict, false, false, false, false},
      {Kind::Notification, Kind::Package, false, kErrBadType, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.target) * 10 + static_cast<int>(c.source) + (c.strict ? 100 : 0));
    cBLLocalizedNotification full = Localized(7, u"source");
    cReportEvent event;
    static_cast<cTaskHeader&>(event) = full;
    static_cast<tag_Event&>(event) = full;
    cTaskHeader header = full;
    const cGuiInstallPackage package(1, 2);
    const cSerializable* const source = c.source == Kind::Localized      ? static_cast<const cSerializable*>(&full)
                                        : c.source == Kind::Notification ? &static_cast<cBLNotification&>(full)
                                        : c.source == Kind::Event        ? &event
                                        : c.source == Kind::Header       ? static_cast<const cSerializable*>(&header)
                                                                         : &package;
    // A plain notification source: only the notification part is its own.
    cBLNotification plain;
    if (c.source == Kind::Notification) {
      ASSERT_EQ(plain.Assign(&full, true, false), kOk);
    }
    const cSerializable* const from = c.source == Kind::Notification ? &plain : source;

    cBLLocalizedNotification localized;
    localized.Description = cWString(u"own");
    cBLNotification notification;
    cBLNotification& target = c.target == Kind::Localized ? localized : notification;
    target.Object.Create(cDetectObjectInfo::kSerId);
    const cBLLocalizedNotification untouched = localized;
    const cBLNotification untouchedNotification = notification;
    // Check-only gives the same answer and copies nothing.
    EXPECT_EQ(target.Assign(from, c.strict, true), c.result);
    EXPECT_TRUE(Equal(localized, untouched));
    EXPECT_TRUE(Equal(notification, untouchedNotification));

    EXPECT_EQ(target.Assign(from, c.strict, false), c.result);
    EXPECT_EQ(target.TaskId, c.takesHeader ? 7u : 0xFFFFFFFFu);
    EXPECT_EQ(target.Event1, c.takesEvent ? 5u : 0u);
    EXPECT_EQ(target.Severity, c.takesNotification ? 2 : -1);
    EXPECT_EQ(target.Text.Equals(u"source"), c.takesNotification);
    ASSERT_FALSE(target.Object.IsEmpty());
    EXPECT_EQ(static_cast<cDetectObjectInfo*>(target.Object.Get())->Detect35.Equals(u"object"), c.takesNotification);
    EXPECT_NE(target.Object.Get(), full.Object.Get());
    EXPECT_TRUE(localized.Description.Equals(c.takesTexts ? u"description" : u"own"));
    EXPECT_EQ(localized.Extra.Equals(u"extra"), c.takesTexts);
  }
}

TEST_F(CoreSettingsTest, NotificationNullObjectReleasesTheTargets) {
  cBLNotification target = Localized(1, u"t");
  ASSERT_FALSE(target.Object.IsEmpty());
  const cBLNotification source;
  EXPECT_EQ(target.Assign(&source, true, false), kOk);
  EXPECT_TRUE(target.Object.IsEmpty());
}

TEST_F(CoreSettingsTest, InstallPackage) {
  const cGuiInstallPackage package(0x11, 0x22);
  EXPECT_EQ(package.WorkstationComponentFlags, 0x11u);
  EXPECT_EQ(package.ServerComponentFlags, 0x22u);
  EXPECT_EQ(package.RemoveIncompApp, 1u);
  EXPECT_FALSE(package.IsBasedOn(cTaskHeader::kSerId));
  const cBLNotification other;
  cGuiInstallPackage target;
  EXPECT_EQ(target.Assign(&other, false, false), kErrBadType);
  EXPECT_EQ(target.Assign(&other, true, false), kErrBadTypeStrict);
  cGuiInstallPackage filled(1, 2);
  filled.CfgFile = cWString(u"cfg");
  filled.Location = cWString(u"here");
  filled.RemoveIncompApp = 0;
  EXPECT_EQ(target.Assign(&filled, true, false), kOk);
  EXPECT_TRUE(Equal(target, filled));
  ExpectRoundTrip(filled);
  ExpectRoundTrip(Localized(3, u"round"));
}

}  // namespace

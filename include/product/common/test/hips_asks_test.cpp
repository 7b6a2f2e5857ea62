// Asks in both HIPS rule lists become decided accesses: by resource, by the top-level group and
// the rule's kind; inherited fields keep their bit; a failure stops at the rule that caused it.
#include <product/common/hips_asks.h>

#include <product/common/hips_settings.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <vector>

namespace app_ctrl::hips {
namespace {

using product::hips::kGroupRootId;
using product::hips::kResourceRootId;

// Each pair is a top-level group and the group below it. Rules name either of them, which checks
// that a rule's group is traced up to its top-level group before the ask is decided.
constexpr tDWORD kRestricted = 0x100, kRestrictedSub = 0x101;
constexpr tDWORD kUntrusted = 0x200, kUntrustedSub = 0x201;
constexpr tDWORD kOther = 0x300;
constexpr tDWORD kCamera = 11, kAudio = 12, kFile = 20;

// The rights are four fields of four bits, one hex digit each. In a field 1 is an ask, which
// becomes 3 when allowed and 0 when denied; bit 8 marks the field as inherited and is kept, so 9
// becomes B or 8.
struct Rule {
  tDWORD kind, group, resource, rights;
};

// groups: root -> QNAppRestrictedHi -> sub, QNAppUntrusted -> sub, Other;
// resources: root -> devices -> camera, audio; files
class HipsAsksTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    // A root names itself as its parent, which is how it differs from the nodes below it.
    settings_.Groups.Id = kGroupRootId;
    settings_.Groups.ParentId = kGroupRootId;
    Group(*Group(settings_.Groups, kRestricted, u"QNAppRestrictedHi"), kRestrictedSub, u"sub");
    // The untrusted group has to stay the second child of the root, as the failure test renames it
    // by index.
    Group(*Group(settings_.Groups, kUntrusted, u"QNAppUntrusted"), kUntrustedSub, u"sub");
    Group(settings_.Groups, kOther, u"Other");
    settings_.Resources.Id = kResourceRootId;
    settings_.Resources.ParentId = kResourceRootId;
    // The pointer is used up before the next child is added to the root, because a growing
    // children list may move its nodes. Devices also has to stay the first child: a later test
    // clears its children by index.
    cResource* devices = Resource(settings_.Resources, 10, u"Devices");
    Resource(*devices, kCamera, u"QNOpenVideoCamSource");
    Resource(*devices, kAudio, u"QNOpenAudioSource");
    Resource(settings_.Resources, kFile, u"Files");
  }
  void TearDown() override {
    // The settings are destroyed while the base fixture is still set up; the reference settings_
    // must not be used after this.
    held_.reset();
    SettingsCatalogueFixture::TearDown();
  }

  static cApplication* Group(cApplication& parent, tDWORD id, const char16_t* name) {
    cApplication* made = parent.Children.Add();
    made->Id = id;
    made->ParentId = parent.Id;
    made->Name = name;
    return made;
  }
  static cResource* Resource(cResource& parent, tDWORD id, const char16_t* name) {
    cResource* made = parent.Children.Add();
    made->Id = id;
    made->ParentId = parent.Id;
    made->Name = name;
    return made;
  }
  // Rules are appended and the list is not cleared, so repeated calls build one list whose order
  // is the order of the calls.
  static void Fill(product::hips::RuleList& list, std::initializer_list<Rule> rules) {
    for (const Rule& r : rules) {
      CHipsRuleItem* rule = list.Add();
      rule->Flags = 1;
      rule->Kind = r.kind;
      rule->AppGroupId = r.group;
      rule->ResourceId = r.resource;
      rule->AccessRights = r.rights;
    }
  }
  static std::vector<tDWORD> Rights(product::hips::RuleList& list) {
    std::vector<tDWORD> rights;
    for (tDWORD i = 0; i < list.Count(); ++i) rights.push_back(list[i].AccessRights);
    return rights;
  }

  // Must be declared before settings_, whose initializer calls emplace on it: members are
  // initialized in the order of their declaration.
  std::optional<cHipsSettings> held_;
  cHipsSettings& settings_ = held_.emplace();
};

TEST_F(HipsAsksTest, AsksBecomeDecidedAccesses) {
  struct Case {
    const char* what;
    Rule rule;
    tDWORD rights;
  };
  // Camera and audio asks are allowed whatever the group or kind, as are asks under the untrusted
  // group. Under the high-restricted group kinds 5 and 7 are allowed and kind 6 is denied. 0x0121
  // shows the fields at work: both 1 digits become 3 and the 2 stays, giving 0x0323.
  const std::vector<Case> cases = {
      {"camera, any group", {0, kOther, kCamera, 0x0121}, 0x0323},
      {"audio, any group", {6, kRestrictedSub, kAudio, 0x1111}, 0x3333},
      {"kind 5 below high-restricted", {5, kRestrictedSub, kFile, 0x0011}, 0x0033},
      {"kind 7 on high-restricted itself", {7, kRestricted, kFile, 0x1000}, 0x3000},
      {"kind 6 below high-restricted", {6, kRestrictedSub, kFile, 0x0011}, 0x0000},
      {"untrusted, any kind", {0, kUntrustedSub, kFile, 0x2101}, 0x2303},
      {"other top-level group", {5, kOther, kFile, 0x0101}, 0x0000},
      {"kind 4 keeps its asks", {4, kOther, kFile, 0x1111}, 0x1111},
      {"inherited ask, allowed", {0, kUntrusted, kFile, 0x0009}, 0x000B},
      {"inherited ask, denied", {0, kOther, kFile, 0x0009}, 0x0008},
      {"value 5 is no ask", {0, kOther, kFile, 0x5D55}, 0x5D55},
  };
  // One rule per case, added in table order to both lists, so index i of either list belongs to
  // case i.
  for (const Case& c : cases) Fill(settings_.Rules, {c.rule});
  for (const Case& c : cases) Fill(settings_.DeliveredRules, {c.rule});
  ASSERT_EQ(ResolveHipsSettingsAsks(settings_), quindle::kOk);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(settings_.Rules[static_cast<tDWORD>(i)].AccessRights, cases[i].rights);
    EXPECT_EQ(settings_.DeliveredRules[static_cast<tDWORD>(i)].AccessRights, cases[i].rights) << "second list";
  }
}

TEST_F(HipsAsksTest, FailuresStopWhereTheyMeetTheirCause) {
  // A group missing from the tree: the rules before it and the fields before it stay decided.
  Fill(settings_.Rules, {{0, kOther, kFile, 0x0001}, {0, 0x999, kCamera, 0x0001}, {0, 0x999, kFile, 0x0011},
                         {0, kOther, kFile, 0x0001}});
  Fill(settings_.DeliveredRules, {{0, kOther, kFile, 0x0001}});
  EXPECT_EQ(ResolveHipsSettingsAsks(settings_), quindle::kErrInvalidState);
  // The first rule is denied. The second names an unknown group but a camera, which is decided
  // without the group. The third needs the group and stops the call with its two asks intact, so
  // the fourth is not reached.
  EXPECT_EQ(Rights(settings_.Rules), (std::vector<tDWORD>{0x0000, 0x0003, 0x0011, 0x0001}));
  EXPECT_EQ(Rights(settings_.DeliveredRules), std::vector<tDWORD>{0x0001}) << "second list untouched";

  // A named group missing: nothing changes.
  settings_.Rules.Clear();
  // A camera ask needs no group to be decided, so its staying 0x0001 shows that the named groups
  // are looked up before any rule is changed.
  Fill(settings_.Rules, {{0, kOther, kCamera, 0x0001}});
  settings_.Groups.Children[1].Name = u"Renamed";
  EXPECT_EQ(ResolveHipsSettingsAsks(settings_), quindle::kErrInvalidState);
  EXPECT_EQ(Rights(settings_.Rules), std::vector<tDWORD>{0x0001});
}

TEST_F(HipsAsksTest, MissingResourceCountsAsIdZero) {
  settings_.Resources.Children[0].Children.Clear();  // no camera, no audio
  Fill(settings_.Rules, {{0, kOther, 0, 0x0001}, {0, kOther, kCamera, 0x0001}});
  EXPECT_EQ(ResolveHipsSettingsAsks(settings_), quindle::kOk);
  // With both resources gone their ids count as 0, so the rule on resource 0 is allowed as if it
  // were the camera. The rule on id 11 is then an ordinary one under another group and is denied.
  EXPECT_EQ(Rights(settings_.Rules), (std::vector<tDWORD>{0x0003, 0x0000}));
}

}  // namespace
}  // namespace app_ctrl::hips

// The profile tree of an item's data and the "setlevel" operator over it.
#include <ui_common/profile_operators.h>

#include <tgbgui/endpoint_root_sink.h>

#include "item_data_fixture.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace product::ui::test {
namespace {

using tgbgui::test::TestNode;

class ProfileOperatorTest : public ItemDataFixture {
 protected:
  void SetUp() override {
    ItemDataFixture::SetUp();
    profiles_.emplace();
    for (const char16_t* name : {u"Protection", u"Firewall"}) {
      CProfile* const child = profiles_->tree.AddChild();
      ASSERT_NE(child, nullptr);
      child->Name = cWString(name);
    }
    profiles_->own.Name = cWString(u"Firewall");
  }
  void TearDown() override {
    profiles_.reset();
    ItemDataFixture::TearDown();
  }

  CProfile* Child(const char16_t* name) { return profiles_->tree.FindChild(name); }

  // Runs "setlevel" over test nodes answering the values (null: missing).
  cNodeValue SetLevel(const cNodeValue* level, const cNodeValue* name, bool execute = true) {
    cNode* args[2] = {level != nullptr ? new TestNode(*level) : nullptr, name != nullptr ? new TestNode(*name) : nullptr};
    std::unique_ptr<cNode> node(CreateNodeSetLevel(args, 0));
    cNodeValue result(u"before");
    node->Exec(result, &context_, execute);
    return result;
  }

  // On the root heap: gone before the fixture counts its blocks.
  struct Profiles {
    CProfile tree;
    CProfile other;
    CProfile own;
  };
  std::optional<Profiles> profiles_;
};

TEST_F(ProfileOperatorTest, ProfilesListPrefersTheNamedTree) {
  EXPECT_EQ(GetProfilesList(nullptr), nullptr);
  EXPECT_EQ(GetProfilesList(context_.item), nullptr);
  dataRoot_[""] = &profiles_->other;
  EXPECT_EQ(GetProfilesList(context_.item), &profiles_->other);
  dataRoot_["_profiles"] = &profiles_->tree;
  EXPECT_EQ(GetProfilesList(context_.item), &profiles_->tree);
  EXPECT_EQ(GetProfilesList(gui_), nullptr);
}

TEST_F(ProfileOperatorTest, SetLevelSetsTheItemsOwnProfileOrTheNamedOne) {
  dataRoot_["_profiles"] = &profiles_->tree;
  binder_ = true;
  bound_ = {&profiles_->own};
  const cNodeValue two(u"2");
  cNodeValue result = SetLevel(&two, nullptr);
  EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
  EXPECT_TRUE(result.ToBool());
  EXPECT_EQ(Child(u"Firewall")->Level, 2u);
  EXPECT_EQ(profiles_->own.Level, 0u);
  EXPECT_EQ(context_.changeFlags, ornwick::kContextDataChanged);

  // A name given wins; an empty one falls back to the item's profile; an integer is taken as it is.
  cNodeValue three;
  three.SetUInt32(3);
  const cNodeValue protection(u"Protection"), empty(u"");
  EXPECT_TRUE(SetLevel(&three, &protection).ToBool());
  EXPECT_EQ(Child(u"Protection")->Level, 3u);
  EXPECT_TRUE(SetLevel(&three, &empty).ToBool());
  EXPECT_EQ(Child(u"Firewall")->Level, 3u);
}

TEST_F(ProfileOperatorTest, SetLevelDoesNothingWhereItMayNotOrFindsNoProfile) {
  dataRoot_["_profiles"] = &profiles_->tree;
  binder_ = true;
  bound_ = {&profiles_->own};
  const cNodeValue two(u"2"), unknown(u"Unknown");
  struct Case {
    const char* what;
    tDWORD rootFlags;
    const cNodeValue* name;
    bool execute;
  };
  const Case cases[] = {
      {"not executed", 0, nullptr, false},
      {"both root bits", 0x10 | 0x400, nullptr, true},
      {"an unknown profile", 0, &unknown, true},
  };
  for (const Case& c : cases) {
    gui_->m_nFlags = c.rootFlags;
    context_.changeFlags = 0;
    EXPECT_EQ(SetLevel(&two, c.name, c.execute).GetKind(), cNodeValue::kEmpty) << c.what;
    EXPECT_EQ(Child(u"Firewall")->Level, 0u) << c.what;
    EXPECT_EQ(context_.changeFlags, 0u) << c.what;
  }
  // One of the two bits alone does not stop it.
  gui_->m_nFlags = 0x400;
  EXPECT_TRUE(SetLevel(&two, nullptr).ToBool());
  gui_->m_nFlags = 0;

  // Without a bound profile or a profile tree nothing is found.
  bound_.clear();
  EXPECT_EQ(SetLevel(&two, nullptr).GetKind(), cNodeValue::kEmpty);
  dataRoot_.clear();
  bound_ = {&profiles_->own};
  EXPECT_EQ(SetLevel(&two, nullptr).GetKind(), cNodeValue::kEmpty);
}

TEST_F(ProfileOperatorTest, EndpointSinkMakesSetLevelOnceItsCreatorIsSet) {
  CEndpointRootSink sink;
  const auto previous = CEndpointRootSink::SetOperatorCreator("setlevel", &CreateNodeSetLevel);
  cNode* const node = sink.CreateOperator("setlevel", nullptr, nullptr);
  EXPECT_NE(dynamic_cast<cNodeSetLevel*>(node), nullptr);
  if (node != nullptr) node->Destroy();
  EXPECT_EQ(sink.CreateOperator("setLevel", nullptr, nullptr), nullptr);
  CEndpointRootSink::SetOperatorCreator("setlevel", previous);
}

}  // namespace
}  // namespace product::ui::test

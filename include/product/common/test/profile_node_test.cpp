// The key tree of the settings upgrade and the field search by address.
#include <product/common/field_descriptor.h>
#include <product/common/profile_node.h>

#include "root_fixture.h"
#include "ser_test_classes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using product::test::TestHolder;
using product::test::TestPlain;

// RemoveSubkey's answer when no subkey has the name, and also when the key has no subkeys at all.
constexpr tERROR kNotFound = static_cast<tERROR>(0x8000004Cu);

// The test's texts are ASCII.
std::string Text(const char16_t* text) {
  if (text == nullptr) return "(none)";
  const std::u16string_view view(text);
  return std::string(view.begin(), view.end());
}
std::string NameOf(const cSerDescField* record) {
  // Tells three outcomes apart: no record found, a record without a name, which stands for a base
  // part, and a named field.
  return record == nullptr ? "(none)" : record->name != nullptr ? record->name : "(base part)";
}

// Builds the same small tree for every test. The tests reach keys by position: under the root, 0
// is A, 1 is B and 2 is settings; under B, 0 is X and 1 is C. A key added in between would shift
// these.
class ProfileNodeTest : public product::test::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    // Product
    //   A      (values: v1, v2)
    //     X    first X, in the first subtree
    //   B
    //     X    second X
    //     C
    //   settings
    //     deep
    tree_.name = u"Product";
    TProfileNode& a = AddKey(tree_, u"A");
    AddValue(a, u"v1", 1, 2);
    AddValue(a, u"v2", 3, 4);
    AddKey(a, u"X").subkeys.Add();  // an unnamed key under the first X tells the two apart
    TProfileNode& b = AddKey(tree_, u"B");
    AddKey(b, u"X");
    AddKey(b, u"C");
    // The inner call adds settings and its result is used at once as the parent of deep, before
    // anything could move it.
    AddKey(AddKey(tree_, u"settings"), u"deep");
  }
  void TearDown() override {
    // The tree is a member and would otherwise be destroyed only after TearDown, when the root has
    // already been taken down.
    tree_.Clear();
    RootFixture::TearDown();
  }

  // Subkeys move when their vector grows: a key is filled before its next sibling is added.
  static TProfileNode& AddKey(TProfileNode& parent, const char16_t* name) {
    TProfileNode* const key = parent.subkeys.Add();
    // ASSERT needs a function returning void, so a failed Add is only reported here and the next
    // line would still use the pointer. AddValue returns void and can stop.
    EXPECT_NE(key, nullptr);
    key->name = name;
    return *key;
  }
  static void AddValue(TProfileNode& key, const char16_t* name, tDWORD first, tDWORD second) {
    TProfileValue* const value = key.values.Add();
    ASSERT_NE(value, nullptr);
    value->name = name;
    value->first = first;
    value->second = second;
  }
  static std::vector<std::u16string> SubkeyNames(const TProfileNode& node) {
    std::vector<std::u16string> names;
    for (const TProfileNode& subkey : node.subkeys) names.push_back(subkey.name.ToStdString());
    return names;
  }

  TProfileNode tree_;
};

TEST_F(ProfileNodeTest, RemoveSubkeyTakesTheFirstOfTheCountedName) {
  TProfileNode leaf;
  EXPECT_EQ(leaf.RemoveSubkey(u"A", 1), kNotFound) << "no subkeys";
  EXPECT_EQ(tree_.RemoveSubkey(u"missing", 7), kNotFound);
  // With a length of 1, "Bx" is read as "B", so key B goes and the order of the others stays.
  EXPECT_EQ(tree_.RemoveSubkey(u"Bx", 1), quindle::kOk) << "only the counted characters are the name";
  EXPECT_EQ(SubkeyNames(tree_), (std::vector<std::u16string>{u"A", u"settings"}));
  EXPECT_EQ(tree_.RemoveSubkey(u"A", 1), quindle::kOk);
  EXPECT_EQ(SubkeyNames(tree_), (std::vector<std::u16string>{u"settings"}));
  // Once A and B are gone, settings has moved from position 2 to 0 and must still hold deep.
  EXPECT_EQ(tree_.subkeys[0].subkeys.Count(), 1u) << "the kept key keeps its own subkeys";
}

TEST_F(ProfileNodeTest, FindPathStartsAtTheKeysOwnName) {
  struct Case {
    const char16_t* names;
    const char16_t* found;  // null: none
  };
  // The first name has to match the start key, and each later one a direct subkey, so
  // "Product,deep" finds nothing. Comma, slash and backslash all separate names. An empty name
  // ends the path: "Product,,settings" stops at Product, while a wholly empty path finds no key.
  const Case cases[] = {
      {u"Product,settings", u"settings"}, {u"Product/settings\\deep", u"deep"}, {u"Product", u"Product"},
      {u"Other,settings", nullptr},       {u"Product,missing", nullptr},        {u"Product,B,X", u"X"},
      {u"", nullptr},                     {u"Product,,settings", u"Product"},   {u"Product,deep", nullptr},
  };
  for (const Case& c : cases) {
    const TProfileNode* const found = tree_.FindPath(c.names);
    EXPECT_EQ(found != nullptr ? Text(found->name.Text()) : Text(nullptr), Text(c.found)) << Text(c.names);
  }
  // Compares addresses because two keys are named X and the name alone cannot show which was
  // found.
  EXPECT_EQ(tree_.FindPath(u"Product,B,X"), &tree_.subkeys[1].subkeys[0]);
}

TEST_F(ProfileNodeTest, FindByNamePrefersTheFirstSubtree) {
  TProfileKeyPath path;
  // The path runs from the start key to the match, both included. Both X keys lie at the same
  // depth, so the result shows that A's subtree is searched before B's.
  tree_.FindByName(u"X", path);
  std::vector<const TProfileNode*> nodes;
  for (const TProfileKeyPathEntry& entry : path) nodes.push_back(entry.node);
  EXPECT_EQ(nodes, (std::vector<const TProfileNode*>{&tree_, &tree_.subkeys[0], &tree_.subkeys[0].subkeys[0]}));

  // The same path object serves all the searches: each one replaces the earlier entries, and a
  // miss leaves it empty.
  tree_.FindByName(u"Product", path);
  ASSERT_EQ(path.size(), 1u) << "the start key itself";
  EXPECT_EQ(path.front().node, &tree_);

  tree_.FindByName(u"C", path);
  // Product, B and C make three entries; the assertion also protects the call to back below.
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path.back().node, &tree_.subkeys[1].subkeys[1]);

  tree_.FindByName(u"missing", path);
  EXPECT_TRUE(path.empty());
}

TEST_F(ProfileNodeTest, FindByNameWithPathJoinsTheNamesOnTheWay) {
  struct Case {
    const char16_t* name;
    const char16_t* path;
  };
  const Case cases[] = {{u"X", u"Product\\A\\X"}, {u"deep", u"Product\\settings\\deep"}, {u"Product", u"Product"}};
  for (const Case& c : cases) {
    // Starts with old text to show that a search overwrites the path instead of appending to it.
    // After the failed search below, it must be empty.
    cWString path(u"stale");
    const TProfileNode* const found = tree_.FindByNameWithPath(c.name, path);
    ASSERT_NE(found, nullptr) << Text(c.name);
    EXPECT_EQ(Text(found->name.Text()), Text(c.name));
    EXPECT_EQ(Text(path.Text()), Text(c.path));
  }
  cWString path(u"stale");
  EXPECT_EQ(tree_.FindByNameWithPath(u"missing", path), nullptr);
  EXPECT_TRUE(path.IsEmpty());
}

TEST_F(ProfileNodeTest, WalkNamesFollowsSubkeysAsFarAsTheyGo) {
  struct Case {
    const char16_t* names;
    const TProfileNode* found;
    const char16_t* path;  // after "Product"
  };
  // Unlike FindPath, the names begin below the start key, and each one is appended to the path
  // passed in: "B,C" turns "Product" into "Product\B\C". No names at all yields the start key with
  // the path unchanged. A name that is not found clears the path, even when earlier names matched.
  const Case cases[] = {
      {u"B,C", &tree_.subkeys[1].subkeys[1], u"Product\\B\\C"},
      {u"settings/deep", &tree_.subkeys[2].subkeys[0], u"Product\\settings\\deep"},
      {u"", &tree_, u"Product"},
      {u"B,missing", nullptr, u""},
      {u"settings,deep,below", nullptr, u""},
  };
  for (const Case& c : cases) {
    TNamesIter names(c.names);
    cWString path(u"Product");
    EXPECT_EQ(tree_.WalkNames(names, path), c.found) << Text(c.names);
    EXPECT_EQ(Text(path.Text()), Text(c.path)) << Text(c.names);
  }
}

TEST_F(ProfileNodeTest, CopiesAreDeepAndIndependent) {
  TProfileNode copy(tree_);
  ASSERT_EQ(SubkeyNames(copy), SubkeyNames(tree_));
  const TProfileNode& a = copy.subkeys[0];
  ASSERT_EQ(a.values.Count(), 2u);
  EXPECT_EQ(a.values[1].name.ToStdString(), u"v2");
  EXPECT_EQ(a.values[1].first, 3u);
  EXPECT_EQ(a.values[1].second, 4u);
  // Equal texts in different buffers: the copy owns its own characters.
  EXPECT_NE(a.values[1].name.buffer, tree_.subkeys[0].values[1].name.buffer);

  copy.subkeys[1].name = u"renamed";
  EXPECT_EQ(tree_.subkeys[1].name.ToStdString(), u"B");
  // Removes A and its values from the copy only; the original must still have both values.
  EXPECT_EQ(copy.RemoveSubkey(u"A", 1), quindle::kOk);
  EXPECT_EQ(tree_.subkeys[0].values.Count(), 2u);

  TProfileValue value;
  EXPECT_TRUE(value.name.IsEmpty());
  EXPECT_EQ(value.first, 0u);
  EXPECT_EQ(value.second, 0u);
}

class FindFieldDescriptorTest : public product::test::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    // Comes after the root's set-up, and before any search, so that the test classes have their
    // descriptors by then.
    ASSERT_EQ(product::test::RegisterTestDescriptors(), quindle::kOk);
  }
};

TEST_F(FindFieldDescriptorTest, FindsEmbeddedAndPointedFieldsButNoneInVectorElements) {
  TestPlain pointed;
  TestHolder holder;
  // The pointed object lies outside the holder, so its fields can be reached only by following
  // this pointer.
  holder.pointed = &pointed;
  TestPlain* const element = holder.list.Add();
  ASSERT_NE(element, nullptr);
  const std::uint32_t outside = 0;
  struct Case {
    const void* field;
    const char* name;
  };
  // An address inside the embedded object gives the inner field's name, and the address of the
  // pointer member gives the pointer itself. The list is found as a field, but its elements are
  // not searched.
  const Case cases[] = {
      {&holder.last, "last"},
      {&holder.embedded, "embedded"},
      {&holder.embedded.extra, "extra"},
      {&holder.embedded.number, "number"},
      {&holder.pointed, "pointed"},
      {&pointed.code, "code"},
      {&holder.list, "list"},
      {&element->number, "(none)"},
      {&outside, "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(NameOf(FindFieldDescriptor(&holder, c.field)), c.name) << c.name;

  // The address was found a moment ago through the pointer, so only the pointer's value has
  // changed the answer.
  holder.pointed = nullptr;
  EXPECT_EQ(NameOf(FindFieldDescriptor(&holder, &pointed.code)), "(none)") << "a null pointer leads nowhere";
  holder.list.Clear();
}

TEST_F(FindFieldDescriptorTest, AGivenDescriptorStandsForTheObjectsOwn) {
  product::test::TestUndescribed undescribed;
  // Without a descriptor of its own the object offers nothing to search, even for an address that
  // lies inside it.
  EXPECT_EQ(NameOf(FindFieldDescriptor(&undescribed, &undescribed.value)), "(none)");
  // TestPlain's first field lies where TestUndescribed keeps its value.
  EXPECT_EQ(NameOf(FindFieldDescriptor(&undescribed, &undescribed.value, &product::test::PlainDescriptor())),
            "number");
  // A null object gives null, not a record.
  EXPECT_EQ(FindFieldDescriptor(nullptr, &undescribed.value), nullptr);
}

}  // namespace

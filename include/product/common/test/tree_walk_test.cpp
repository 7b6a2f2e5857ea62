// The depth-first walk over settings trees, the lookup by id and the parent lookup.
#include <product/common/tree_walk.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace product::test {
namespace {

using product::hips::FindNodeById;
using product::hips::ParentOf;
using product::hips::TreeWalk;

struct Node {
  tDWORD Id = 0;
  tDWORD ParentId = 0;
  std::vector<Node> Children;
  Node* Parent = nullptr;
  std::string name;
};

// root(1) -> (A(2) -> (A1(3), A2(4)), B(5))
Node MakeTree() {
  // The root carries its own id as ParentId, 1 and 1. The Parent pointers start null throughout,
  // so a test can tell which call filled a link.
  Node root{1, 1, {}, nullptr, "root"};
  Node a{2, 1, {}, nullptr, "A"};
  a.Children.push_back(Node{3, 2, {}, nullptr, "A1"});
  a.Children.push_back(Node{4, 2, {}, nullptr, "A2"});
  // push_back copies A with the children it has at that moment, so A1 and A2 must be in place
  // before this line.
  root.Children.push_back(a);
  root.Children.push_back(Node{5, 1, {}, nullptr, "B"});
  return root;
}

TEST(TreeWalkTest, PreOrderAndSkip) {
  struct Case {
    std::vector<bool> skips;  // the flag given to each call
    std::string order;
  };
  // A true flag passes over the children of the node returned last. In the second case the first
  // call gives A, the skip leads straight to B, and the third call finds the end. In the third
  // case the skip comes after A1, a leaf, so nothing is lost and A2 follows.
  for (const Case& c : {Case{{false, false, false, false, false}, "A A1 A2 B "}, Case{{false, true, false}, "A B "},
                        Case{{false, false, true, false}, "A A1 A2 B "}}) {
    Node root = MakeTree();
    TreeWalk<Node> walk(root);
    std::string order;
    for (const bool skip : c.skips) {
      if (Node* node = walk.Next(skip)) order += node->name + " ";
    }
    EXPECT_EQ(order, c.order);
    // A walk that has reached its end keeps answering null, also when the loop above has already
    // received one null.
    EXPECT_EQ(walk.Next(), nullptr);
  }

  // The starting node itself is not returned, so a root without children gives an empty walk.
  Node lone{7, 7, {}, nullptr, "lone"};
  TreeWalk<Node> empty(lone);
  EXPECT_EQ(empty.Next(), nullptr);
}

TEST(TreeWalkTest, WalkFillsParentLinks) {
  Node root = MakeTree();
  TreeWalk<Node> walk(root);
  // The walk is run for its side effect alone: Next() fills the Parent link of the nodes it
  // reaches.
  while (walk.Next()) {
  }
  EXPECT_EQ(root.Children[0].Parent, &root);
  EXPECT_EQ(root.Children[0].Children[1].Parent, &root.Children[0]);
  EXPECT_EQ(root.Children[1].Parent, &root);
  EXPECT_EQ(root.Parent, nullptr);
}

TEST(TreeWalkTest, FindByIdAndParent) {
  Node root = MakeTree();
  EXPECT_EQ(FindNodeById(root, 1), &root);
  EXPECT_EQ(root.Parent, nullptr);
  EXPECT_EQ(root.Children[0].Parent, nullptr) << "a matching root is answered without a walk";
  Node* a2 = FindNodeById(root, 4);
  ASSERT_NE(a2, nullptr);
  EXPECT_EQ(a2->name, "A2");
  EXPECT_EQ(a2->Parent, &root.Children[0]);
  EXPECT_EQ(root.Children[0].Parent, &root) << "every node passed on the way is linked";
  EXPECT_EQ(root.Children[0].Children[0].Parent, &root.Children[0]);
  EXPECT_EQ(root.Children[1].Parent, nullptr) << "the walk stopped at the match";
  EXPECT_EQ(FindNodeById(root, 9), nullptr);

  Node fresh = MakeTree();
  Node& b = fresh.Children[1];
  EXPECT_EQ(b.Parent, nullptr);
  EXPECT_EQ(ParentOf(fresh, b), &fresh);
  EXPECT_EQ(b.Parent, &fresh);
  // The root's ParentId is its own id, so a plain lookup by id would name the root as its own
  // parent; null is expected instead.
  EXPECT_EQ(ParentOf(fresh, fresh), nullptr);
  // No node has the id 42, so the lookup runs through the tree without a match.
  Node orphan{8, 42, {}, nullptr, "orphan"};
  EXPECT_EQ(ParentOf(fresh, orphan), nullptr);
}

}  // namespace
}  // namespace product::test

// Depth-first walks over the settings trees (resources, application groups): every node holds an
// id, its parent's id, a vector of child nodes and a link to its parent kept in memory only.
#pragma once

#include <component/uvo/types/vector.h>

#include <quindle/types.h>

#include <iterator>
#include <utility>

namespace product::hips {

// A node's link to its parent: memory only, so a copied node starts without one (the next lookup
// or walk fills it) and never points into the tree it was copied from.
template <class Node>
class NodeLink {
 public:
  NodeLink() noexcept = default;
  NodeLink(const NodeLink&) noexcept {}
  NodeLink& operator=(const NodeLink&) noexcept { return *this; }
  NodeLink& operator=(Node* node) noexcept {
    node_ = node;
    return *this;
  }
  operator Node*() const noexcept { return node_; }

 private:
  Node* node_ = nullptr;
};

// Pre-order walk below a start node (not visited itself). Each node answered gets its parent link
// set to the node it was reached from. Next(true) right after a node drops that node's children.
template <class Node>
class TreeWalk {
 public:
  explicit TreeWalk(Node& start) {
    frames_.reserve(6);
    Push(start);
  }

  Node* Next(bool skip = false) {
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (!skip && top.next != top.end) {
        Node* const child = &*top.next;
        ++top.next;
        child->Parent = top.owner;
        Push(*child);
        return child;
      }
      frames_.pop_back();
      skip = false;
    }
    return nullptr;
  }

 private:
  using ChildIterator = decltype(std::begin(std::declval<Node&>().Children));
  struct Frame {
    ChildIterator next;
    ChildIterator end;
    Node* owner;
  };

  void Push(Node& owner) { frames_.push_back(Frame{std::begin(owner.Children), std::end(owner.Children), &owner}); }

  uvo::types::vector_t<Frame> frames_;
};

// The start node when its id matches, else the first match of its walk; null for none.
template <class Node>
Node* FindNodeById(Node& start, tDWORD id) {
  if (start.Id == id) return &start;
  TreeWalk<Node> walk(start);
  while (Node* node = walk.Next()) {
    if (node->Id == id) return node;
  }
  return nullptr;
}

// A node's parent: its link when set; none for the tree's root (its own parent); else the node
// with its parent id found from the root, the link then stored.
template <class Node>
Node* ParentOf(Node& root, Node& node) {
  if (node.Parent != nullptr) return node.Parent;
  if (&node == &root || node.ParentId == node.Id) return nullptr;
  node.Parent = FindNodeById(root, node.ParentId);
  return node.Parent;
}

// A node's ancestors from its parent up, filling links on the way. Ends at the root, at a parent
// not found, or at a node met before: cyclic parent ids in stored settings end the walk as the root
// would.
template <class Node>
class AncestorWalk {
 public:
  AncestorWalk(Node& root, Node& start) : root_(root), current_(&start) { seen_.push_back(&start); }

  Node* Next() {
    if (current_ == nullptr) return nullptr;
    Node* const parent = ParentOf(root_, *current_);
    for (const Node* met : seen_) {
      if (met == parent) current_ = nullptr;
    }
    if (parent == nullptr || current_ == nullptr) return current_ = nullptr;
    seen_.push_back(parent);
    return current_ = parent;
  }

 private:
  Node& root_;
  Node* current_;
  uvo::types::vector_t<const Node*> seen_;
};

}  // namespace product::hips

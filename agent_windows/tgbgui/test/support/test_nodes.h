// Script nodes for tests: a node that answers a given value, records what is stored into it
// (execute false), counts its runs, throws a given exception and reports its destruction; and the
// GUI root such nodes run under, for test programs that have no GUI root fixture at hand.
#pragma once

#include <tgbgui/node.h>

#include <quindle/types.h>

#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

class CRootItem;
class IQuindleRoot;

namespace tgbgui::test {

// A GUI root (without a root sink) over the base GUI loaded as the product loads it
// (tgbgui::LoadBaseGui: its calls published); the module into *module. Null on any failure.
CRootItem* MakeBaseGuiRoot(IQuindleRoot& root, hOBJECT* module);

class TestNode : public cNode {
 public:
  TestNode() = default;
  explicit TestNode(const cNodeValue& answer) : answer_(answer) {}
  ~TestNode() override;

  // Reading runs answer a copy of this value; storing runs record the value given.
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

  void SetAnswer(const cNodeValue& answer) { answer_ = answer; }
  // Every later run throws this exception (null: none).
  void SetException(std::exception_ptr exception) { exception_ = std::move(exception); }
  template <class E>
  void Throw(E exception) {
    exception_ = std::make_exception_ptr(std::move(exception));
  }
  // Set to true when the node goes; the flag must outlive the node.
  void WatchDestruction(bool* destroyed) noexcept { destroyed_ = destroyed; }

  int Runs() const noexcept { return runs_; }
  int ReadingRuns() const noexcept { return readingRuns_; }
  // The values given with execute false, oldest first.
  const std::vector<cNodeValue>& Stored() const noexcept { return stored_; }
  cNodeContext* LastContext() const noexcept { return lastContext_; }

 private:
  cNodeValue answer_;
  std::exception_ptr exception_;
  bool* destroyed_ = nullptr;
  int runs_ = 0;
  int readingRuns_ = 0;
  std::vector<cNodeValue> stored_;
  cNodeContext* lastContext_ = nullptr;
};

// The operator over these argument nodes (null: missing), handed over as the GUI library hands
// them.
template <class Node, std::size_t N, class... Extra>
std::unique_ptr<Node> MakeOperator(std::array<TestNode*, N> arguments, Extra... extra) {
  cNode* args[N] = {};
  for (std::size_t i = 0; i < N; ++i) args[i] = arguments[i];
  return std::make_unique<Node>(args, extra...);
}

// A value holding the object (one root reference).
inline cNodeValue ObjectValue(cSerializable* object) {
  cNodeValue value;
  value.SetObject(object);
  return value;
}

// A value holding the text.
inline cNodeValue TextValue(const std::string& text) {
  cNodeValue value;
  value.SetString(text);
  return value;
}

}  // namespace tgbgui::test

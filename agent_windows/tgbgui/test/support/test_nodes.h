// Script nodes for tests: a node that answers a given value, records what is stored into it
// (execute false), counts its runs, throws a given exception and reports its destruction.
#pragma once

#include <tgbgui/node.h>

#include <exception>
#include <vector>

namespace tgbgui::test {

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

}  // namespace tgbgui::test

/*
 * Notes each run and its context before throwing, so failing runs count too; only then does it
 * answer or record.
 */
#include "test_nodes.h"

namespace tgbgui::test {

TestNode::~TestNode() {
  if (destroyed_ != nullptr) *destroyed_ = true;
}

bool TestNode::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  ++runs_;
  lastContext_ = context;
  if (exception_) std::rethrow_exception(exception_);
  if (execute) {
    ++readingRuns_;
    result = answer_;
  } else {
    stored_.push_back(result);
  }
  return true;
}

}  // namespace tgbgui::test

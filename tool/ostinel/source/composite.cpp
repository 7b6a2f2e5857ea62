#include "composite.h"

#include "console.h"
#include "statistics.h"

namespace ostinel {

Composite::~Composite() {
  if (console_ && statistics_) {
    try {
      statistics_->PrintSummary(console_);
    } catch (...) {
      // The console keeps a failed write in its stream's state, which the verdict reads.
    }
  }
}

bool Composite::Run() {
  bool succeeded = true;
  for (const std::shared_ptr<IAction>& action : actions_) {
    if (!action->Run()) succeeded = false;
  }
  return succeeded;
}

void Composite::Append(std::shared_ptr<IAction> action) {
  actions_.push_back(std::move(action));
}

}  // namespace ostinel

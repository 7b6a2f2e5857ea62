#pragma once
// The one action of a run: its actions in order, and the console and statistics that the summary
// is printed with when the group is destroyed.

#include "action/action.h"

#include <memory>
#include <vector>

namespace ostinel {

class IConsole;
class IStatistics;

class Composite : public IAction {
 public:
  Composite() noexcept = default;
  Composite(const Composite&) = delete;
  Composite& operator=(const Composite&) = delete;
  // With both a console and statistics, prints the summary first: after the run, or while an
  // exception out of it unwinds. A failure to print it is dropped, as nothing can report it.
  ~Composite() override;

  // Runs every action, also after one returned false; true only when all returned true. An
  // exception ends the run at once.
  bool Run() override;

  void Append(std::shared_ptr<IAction> action);
  void SetConsole(std::shared_ptr<IConsole> console) noexcept { console_ = std::move(console); }
  void SetStatistics(std::shared_ptr<IStatistics> statistics) noexcept { statistics_ = std::move(statistics); }

 private:
  std::vector<std::shared_ptr<IAction>> actions_;
  std::shared_ptr<IConsole> console_;
  std::shared_ptr<IStatistics> statistics_;
};

}  // namespace ostinel

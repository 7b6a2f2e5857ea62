#pragma once
// One action of a run: generate, verify, normalize, a single-file check, or a composite of them.

namespace ostinel {

class IAction {
 public:
  virtual ~IAction() = default;
  // False when the action found what it checks wanting; failures to run it throw.
  virtual bool Run() = 0;
};

}  // namespace ostinel

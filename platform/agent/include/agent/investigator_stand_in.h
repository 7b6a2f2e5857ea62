#pragma once
// The agent's investigator for tests: it lives on the test's stack and is registered in a test
// locator under IInvestigator::Iid. Each scenario answers what the test set and records how it was
// called; the investigator answers the scenarios added to it, or the failure a test sets.
//
//   agent::ScenarioStandIn<investigation::IObjectsScenario> files;
//   files.answer = [](std::uint32_t, auto&, auto& out, std::uint32_t) { out.push_back(...); return 0; };
//   agent::InvestigatorStandIn investigator;
//   investigator.Add(investigation::kFilesCreated, files);

#include <agent/investigator.h>
#include <agent/stand_in_object.h>

#include <cstdint>
#include <functional>
#include <map>

namespace agent {

template <class Scenario>
class ScenarioStandIn;

template <class... Args>
class ScenarioStandIn<investigation::IScenario<Args...>> final
    : public StandInObject<investigation::IScenario<Args...>> {
 public:
  // Runs the test's answer; without one, 0 and nothing written.
  uvo::result_t Run(Args... args) override {
    ++runs;
    return answer ? answer(args...) : uvo::sOk;
  }

  std::function<uvo::result_t(Args...)> answer;
  int runs = 0;
};

class InvestigatorStandIn final : public StandInObject<investigation::IInvestigator> {
 public:
  template <class Scenario>
  void Add(std::uint32_t scenarioId, ScenarioStandIn<Scenario>& scenario) {
    scenarios_[scenarioId] = static_cast<Scenario*>(&scenario);
  }

  // A set failure code comes first; an id without a scenario answers 0x80000043.
  uvo::result_t GetScenario(std::uint32_t scenarioId, uvo::IObject** scenario) override {
    if (scenario == nullptr) return uvo::eInvalidArgument;
    *scenario = nullptr;
    if (UVO_FAILED(failure)) return failure;
    const auto found = scenarios_.find(scenarioId);
    if (found == scenarios_.end()) return static_cast<uvo::result_t>(0x80000043u);
    found->second->AddRef();
    *scenario = found->second;
    return uvo::sOk;
  }

  uvo::result_t failure = uvo::sOk;

 private:
  std::map<std::uint32_t, uvo::IObject*> scenarios_;
};

}  // namespace agent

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
#include <set>
#include <vector>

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
    if (found == scenarios_.end()) return uvo::eNotImplemented;
    found->second->AddRef();
    *scenario = found->second;
    return uvo::sOk;
  }

  uvo::result_t failure = uvo::sOk;

 private:
  std::map<std::uint32_t, uvo::IObject*> scenarios_;
};

// A history's event list: the events and texts a test set; a failure set for an index (or for one
// text of it) answers that code. GetCount answers `countFailure` when set.
class InvEventListStandIn final : public StandInObject<investigation::InvEventList> {
 public:
  struct Event {
    investigation::GuiHistoryEvent record;
    uvo::types::u16string_t texts[3];
    uvo::result_t failure = uvo::sOk;                      // GetEvent
    uvo::result_t textFailures[3] = {uvo::sOk, uvo::sOk, uvo::sOk};  // GetEventText
  };

  uvo::result_t GetCount(std::uint32_t* count) override {
    if (UVO_FAILED(countFailure)) return countFailure;
    *count = static_cast<std::uint32_t>(events.size());
    return uvo::sOk;
  }
  uvo::result_t GetEvent(std::uint32_t index, investigation::GuiHistoryEvent* event) override {
    if (index >= events.size()) return uvo::eInvalidArgument;
    if (UVO_FAILED(events[index].failure)) return events[index].failure;
    *event = events[index].record;
    return uvo::sOk;
  }
  uvo::result_t GetEventText(std::uint32_t index, std::uint32_t which, uvo::types::u16string_t* text) override {
    if (index >= events.size() || which > 2) return uvo::eInvalidArgument;
    if (UVO_FAILED(events[index].textFailures[which])) return events[index].textFailures[which];
    *text = events[index].texts[which];
    return uvo::sOk;
  }

  std::vector<Event> events;
  uvo::result_t countFailure = uvo::sOk;
};

}  // namespace agent

#pragma once
// The agent's investigator service (IInvestigator) as the process monitor asks it: a scenario
// object by scenario id, whose method 3 runs one investigation with framework types and answers 0
// on success.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace investigation {

struct ProcessElement {
  std::uint32_t valueOne = 0;
  std::uint32_t valueTwo = 0;
  uvo::types::u16string_t text;
  std::uint32_t valueThree = 0;
  std::uint32_t valueFour = 0;
  std::uint32_t valueFive = 0;
  std::uint32_t valueSix = 0;
};

struct ObjectElement {
  uvo::types::u16string_t text;
  std::uint32_t value = 0;
};

struct PairElement {
  ObjectElement first;
  ObjectElement second;
};

struct ListElement {
  uvo::types::u16string_t text;
  uvo::types::vector_t<ObjectElement> objects;
};

struct DownloadAnswer {
  ObjectElement object;
  ProcessElement process;
};

// A scenario: method 3 runs it with its row's arguments.
template <class... Args>
struct IScenario : uvo::IObject {
  virtual uvo::result_t Run(Args... args) = 0;

 protected:
  ~IScenario() = default;
};

using Name = const uvo::types::u16string_t&;
using Bytes = const uvo::types::byte_vector_t&;
template <class Element>
using Answers = uvo::types::vector_t<Element>&;

using IParentsTreeScenario = IScenario<std::uint32_t, Name, Answers<ProcessElement>, std::uint32_t>;
using IObjectsScenario = IScenario<std::uint32_t, Name, Answers<ObjectElement>, std::uint32_t>;
using IPairsScenario = IScenario<std::uint32_t, Name, Answers<PairElement>, std::uint32_t>;
using IListsScenario = IScenario<std::uint32_t, Name, Answers<ListElement>, std::uint32_t>;
using IDownloadScenario = IScenario<Name, Bytes, DownloadAnswer&, std::uint32_t>;
using IEmailScenario = IScenario<Name, Bytes, uvo::types::u16string_t&, std::uint8_t>;
using ISenderUrlScenario = IScenario<Name, std::uint32_t, uvo::types::u16string_t&, std::uint8_t>;
using ILoadedDllScenario = IScenario<Name, Answers<ProcessElement>, std::uint8_t>;

// Scenario ids.
inline constexpr std::uint32_t kParentsTree = 0xB87BDA6A;
inline constexpr std::uint32_t kFilesCreated = 0xA63AB240;
inline constexpr std::uint32_t kFilesRenamed = 0x2A8DC354;
inline constexpr std::uint32_t kRegistryKeysCreated = 0x9D20F37C;
inline constexpr std::uint32_t kRegistryValuesCreated = 0x45330C57;
inline constexpr std::uint32_t kDownloadedFile = 0x2099B1A2;
inline constexpr std::uint32_t kEmailSentFile = 0xA7DAC732;
inline constexpr std::uint32_t kSenderUrl = 0x97107FC8;
inline constexpr std::uint32_t kProcessesLoadedDll = 0xF4857A2C;

// The process views of the console's alert dialogs ------------------------------------------------
// Their records keep the agent's field order; fields marked "not read" are the agent's own.

// A parent process of the asked process.
struct GuiParentRecord {
  std::uint32_t processId = 0;
  uvo::types::u16string_t processName;
};

// One process of a creator chain: the asked process first, then its creators, nearest first.
// Times are Windows file times; the texts are those of the creation kinds 2 and 3.
struct GuiChainRecord {
  std::uint32_t processId = 0;
  uvo::types::u16string_t processName;
  std::uint64_t executionTime = 0;
  std::uint64_t creationTime = 0;
  std::uint32_t creatorId = 0;
  uvo::types::u16string_t creatorName;
  std::uint32_t creationKind = 0;
  uvo::types::u16string_t firstText;
  uvo::types::u16string_t secondText;
  uvo::types::u16string_t thirdText;
};

// The answer of IGUIGetProcessInfo2; a time the agent does not know is 0.
struct GuiProcessRecord {
  std::uint32_t reserved = 0;            // not read
  uvo::types::u16string_t reservedText;  // not read
  std::uint64_t executionTime = 0;
  std::uint64_t creationTime = 0;
  uvo::types::vector_t<GuiParentRecord> parents;
  uvo::types::vector_t<GuiChainRecord> chain;
};

// The answer of IGUIGetCreatorChain.
struct GuiChainByNameAnswer {
  uvo::types::u16string_t reservedText;  // not read
  std::uint64_t creationTime = 0;
  uvo::types::vector_t<GuiChainRecord> chain;
};

// One event of a process's history; its head is zeroed before each request.
struct GuiHistoryEvent {
  std::uint32_t head[4] = {};
  std::uint32_t kind = 0;
  std::uint32_t reserved[3] = {};
  std::uint64_t time = 0;
};

// The events of a process's history, with up to three texts each (0, 1, 2).
struct InvEventList : uvo::IObject {
  virtual uvo::result_t GetCount(std::uint32_t* count) = 0;
  virtual uvo::result_t GetEvent(std::uint32_t index, GuiHistoryEvent* event) = 0;
  virtual uvo::result_t GetEventText(std::uint32_t index, std::uint32_t which, uvo::types::u16string_t* text) = 0;

 protected:
  ~InvEventList() = default;
};

using EventKinds = const uvo::types::vector_t<std::uint32_t>&;
// (process id, name, out record, 1)
using IGUIGetProcessInfo2 = IScenario<std::uint32_t, Name, GuiProcessRecord&, std::uint32_t>;
// (name, out answer, 1)
using IGUIGetCreatorChain = IScenario<Name, GuiChainByNameAnswer&, std::uint32_t>;
// (process id, name, event kinds, out list, 1)
using IGUIGetProcessHistory = IScenario<std::uint32_t, Name, EventKinds, InvEventList**, std::uint32_t>;

inline constexpr std::uint32_t kGuiGetProcessInfo2 = 0x836DCA58;
inline constexpr std::uint32_t kGuiGetCreatorChain = 0xD3DFEA55;
inline constexpr std::uint32_t kGuiGetProcessHistory = 0xDD6EE252;

struct IInvestigator : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x238E8FA8;
  // The parameter the service is asked with (the history view asks with 0).
  static constexpr std::uint32_t kParameter = 0x918D58C5;
  // *scenario: a new reference to the scenario of the id, as the IScenario of its row.
  virtual uvo::result_t GetScenario(std::uint32_t scenarioId, uvo::IObject** scenario) = 0;

 protected:
  ~IInvestigator() = default;
};

}  // namespace investigation

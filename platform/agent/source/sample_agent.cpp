/*
 * Builds the sample data of an agent that runs inside the test process and puts the services that
 * answer from it behind one locator. Two constant tables, a process chain and a threat list, feed
 * everything. The constructor turns them into scenario answers, threat records and counts, and
 * then registers each service under its interface id and parameter. The answers compute their
 * records from the chain on each call, while the threat data is filled in once. Event sources are
 * created objects held by pointer, so they must exist before they are registered and are let go in
 * Release. Subscribers and Unreferenced let a test check that its clients gave everything back.
 */
#include <agent/sample_agent.h>

#include <stdexcept>
#include <utility>
#include <string_view>

namespace agent {
namespace {

uvo::types::u16string_t Text(std::u16string_view text) { return uvo::types::u16string_t(text.data(), text.size()); }

// 2026-03-02 09:00 UTC and a few minutes later, as Windows file times.
constexpr std::uint64_t kSampleTime = 134168724000000000ull;
// File times count steps of 100 nanoseconds, so a minute is 60 * 10,000,000 = 600,000,000 of them.
constexpr std::uint64_t kMinute = 600000000ull;

// A position in kChain also gives the ancestry: the creator of entry i is entry i + 1, so
// reordering the table changes who created whom.
struct SampleProcess {
  std::uint32_t id;
  std::u16string_view name;
};
// The asked process first, then its creators, nearest first.
constexpr SampleProcess kChain[] = {
    {4120, u"C:\\Users\\Public\\Downloads\\invoice.exe"},
    {3876, u"C:\\Windows\\explorer.exe"},
    {912, u"C:\\Windows\\System32\\userinit.exe"},
};

// The kind here goes into the record's ThreatKind. It is separate from the list kinds 1 and 4 that
// the constructor fills for GetThreats.
struct SampleThreat {
  std::uint64_t id;
  std::uint32_t kind;
  std::u16string_view object;
  std::u16string_view detection;
  bool backup;
};
// The order of the rows is the order of ThreatIds() and of both threat lists. The lowest hex digit
// of an id also sets its detection time, so a new row needs its own digit to get its own time.
constexpr SampleThreat kThreats[] = {
    {0x1001, 1, u"C:\\Users\\Public\\Downloads\\invoice.exe", u"HEUR:Trojan.Win32.Generic", true},
    {0x1002, 3, u"C:\\Temp\\setup_helper.dll", u"not-a-virus:AdWare.Win32.Agent", false},
    {0x1003, 5, u"http://downloads.example.test/tool.zip", u"UDS:DangerousObject.Multi.Generic", false},
};

// The position in the chain of a process asked for by id; past the end for one the agent does
// not know.
std::size_t ChainIndexOf(std::uint32_t id) {
  // An unknown id runs off the end and gives std::size(kChain), which callers must test for before
  // they index the table.
  std::size_t index = 0;
  while (index < std::size(kChain) && kChain[index].id != id) ++index;
  return index;
}

// The same by name: the whole path, or its file name.
std::size_t ChainIndexOf(const uvo::types::u16string_t& name) {
  const std::u16string_view asked(name.data(), name.size());
  std::size_t index = 0;
  for (; index < std::size(kChain); ++index) {
    const std::u16string_view path = kChain[index].name;
    // The size test comes first because the index behind it would wrap for a longer name. The
    // backslash test accepts whole file names only: "userinit.exe" matches, but "serinit.exe" has
    // a 'u' before it and does not. An empty name matches nothing, since no path ends in a
    // backslash.
    if (path == asked || (asked.size() < path.size() && path.ends_with(asked) &&
                          path[path.size() - asked.size() - 1] == u'\\'))
      break;
  }
  return index;
}

// The index must lie inside the chain. Creators come out older than what they created: entry 0 is
// one minute before kSampleTime, entry 2 three minutes. The last entry keeps the default creator
// fields, which marks the end of the chain.
investigation::GuiChainRecord ChainRecord(std::size_t index) {
  investigation::GuiChainRecord record;
  record.processId = kChain[index].id;
  record.processName = Text(kChain[index].name);
  record.creationTime = kSampleTime - (index + 1) * kMinute;
  record.executionTime = record.creationTime;
  if (index + 1 < std::size(kChain)) {
    record.creatorId = kChain[index + 1].id;
    record.creatorName = Text(kChain[index + 1].name);
    record.creationKind = 1;
  }
  return record;
}

}  // namespace

const std::vector<std::uint64_t>& SampleAgent::ThreatIds() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid without an agent object.
  static const std::vector<std::uint64_t> ids = [] {
    std::vector<std::uint64_t> out;
    for (const SampleThreat& threat : kThreats) out.push_back(threat.id);
    return out;
  }();
  return ids;
}

SampleAgent::SampleAgent() {
  if (UVO_FAILED(RemoteServicesEvents::Create(nullptr, events_.put())) || events_ == nullptr ||
      UVO_FAILED(DiscovererEvents::Create(nullptr, discovererEvents_.put())) || discovererEvents_ == nullptr ||
      UVO_FAILED(BasesLoadEvents::Create(nullptr, basesLoadEvents_.put())) || basesLoadEvents_ == nullptr) {
    // The destructor does not run when a constructor throws, so the sources already made are
    // dropped here.
    Release();
    throw std::runtime_error("the sample agent's event sources cannot be made");
  }

  // Each answer starts at the process asked about, so that a view following the creators pass by
  // pass reaches the chain's end; a process the agent does not know has an empty answer.
  processInfo_.answer = [](std::uint32_t id, investigation::Name, investigation::GuiProcessRecord& record,
                           std::uint32_t) {
    // The id alone decides; the name passed along is ignored.
    const std::size_t first = ChainIndexOf(id);
    if (first == std::size(kChain)) return uvo::sOk;
    record.creationTime = ChainRecord(first).creationTime;
    record.executionTime = record.creationTime;
    // Parents leave out the asked process while the chain below includes it: for 4120 there are
    // two parents and three chain entries.
    for (std::size_t i = first + 1; i < std::size(kChain); ++i) {
      investigation::GuiParentRecord parent;
      parent.processId = kChain[i].id;
      parent.processName = Text(kChain[i].name);
      record.parents.push_back(parent);
    }
    for (std::size_t i = first; i < std::size(kChain); ++i) record.chain.push_back(ChainRecord(i));
    return uvo::sOk;
  };
  creatorChain_.answer = [](investigation::Name name, investigation::GuiChainByNameAnswer& answer, std::uint32_t) {
    // This scenario knows the process by name only, as a whole path or a file name.
    const std::size_t first = ChainIndexOf(name);
    if (first == std::size(kChain)) return uvo::sOk;
    answer.creationTime = ChainRecord(first).creationTime;
    for (std::size_t i = first; i < std::size(kChain); ++i) answer.chain.push_back(ChainRecord(i));
    return uvo::sOk;
  };
  // Ignores both the id and the name, so any process gets the full chain.
  parentsTree_.answer = [](std::uint32_t, investigation::Name,
                           investigation::Answers<investigation::ProcessElement> answers, std::uint32_t) {
    for (const SampleProcess& process : kChain) {
      investigation::ProcessElement element;
      element.valueOne = process.id;
      element.text = Text(process.name);
      answers.push_back(element);
    }
    return uvo::sOk;
  };
  investigator_.Add(investigation::kGuiGetProcessInfo2, processInfo_);
  investigator_.Add(investigation::kGuiGetCreatorChain, creatorChain_);
  investigator_.Add(investigation::kParentsTree, parentsTree_);

  for (const SampleThreat& threat : kThreats) {
    antimalware::ThreatInfo record;
    record.ThreatId = threat.id;
    record.ThreatKind = threat.kind;
    record.ObjectName = Text(threat.object);
    record.DetectName = Text(threat.detection);
    // The operators group from the left: 0x1003 % 16 is 3, so that threat is detected three
    // minutes after kSampleTime.
    record.DetectTime = kSampleTime + threat.id % 16 * kMinute;
    record.HasBackup = threat.backup;
    threats_.infos[threat.id] = record;
  }
  // Kind 1: the untreated threats (all of them); kind 4: those with a backup copy.
  threats_.threats[1] = ThreatIds();
  // With the present table only 0x1001 has a backup, so this list is shorter than list 1.
  for (const SampleThreat& threat : kThreats) {
    if (threat.backup) threats_.threats[4].push_back(threat.id);
  }
  // All threats, and every one of them untreated.
  threats_.statistics.words[0] = static_cast<std::uint32_t>(std::size(kThreats));
  threats_.statistics.words[3] = static_cast<std::uint32_t>(std::size(kThreats));

  remoteServices_.SetAddress(u"rnh.sample.test:13000");
  // 1: the connection to the protection server stands (0 would say it is being restored).
  remoteServices_.restoring = uvo::sFalse;
  remoteServices_.local = uvo::sFalse;
  discoverer_.status = 1;

  // Registered under two parameters, so clients that ask with the investigator's own parameter and
  // those that ask with 0 reach the same object.
  locator_.Add(investigation::IInvestigator::Iid, investigation::IInvestigator::kParameter, investigator_);
  locator_.Add(investigation::IInvestigator::Iid, 0, investigator_);
  locator_.Add(IThreatsOperations::Iid, 0, operations_);
  locator_.Add(antimalware::IThreatsInfoProvider::Iid, 0, threats_);
  locator_.Add(antimalware::IThreatEventsSubscription::Iid, 0, threatEvents_);
  locator_.Add(product::IRemoteServicesProvider::Iid, 0,
               *static_cast<product::IRemoteServicesProvider*>(&remoteServices_));
  locator_.Add(product::IQuorDiscovererStatusProvider::Iid, 0, discoverer_);
  locator_.Add(product::IRemoteServicesProviderEventsSubscription::Iid, 0,
               *static_cast<product::IRemoteServicesProviderEventsSubscription*>(events_.get()));
  locator_.Add(product::IQuorDiscovererEventsSubscription::Iid, 0,
               *static_cast<product::IQuorDiscovererEventsSubscription*>(discovererEvents_.get()));
  locator_.Add(antimalware::IBasesLoadEventsSubscription::Iid, 0,
               *static_cast<antimalware::IBasesLoadEventsSubscription*>(basesLoadEvents_.get()));
}

SampleAgent::~SampleAgent() { Release(); }

// Shared by the destructor and the constructor's failure path, so it must cope with sources that
// were never made.
void SampleAgent::Release() noexcept {
  events_ = nullptr;
  discovererEvents_ = nullptr;
  basesLoadEvents_ = nullptr;
}

// Relies on the constructor having thrown if any source was missing, since the pointers are not
// tested here.
std::size_t SampleAgent::Subscribers() {
  return events_->Subscribers() + discovererEvents_->Subscribers() + basesLoadEvents_->Subscribers() +
         threatEvents_.sinks.size();
}

// A count of one is the object's own reference, so anything higher means that a client still holds
// it. The event sources are not counted here; Subscribers() tells about their sinks.
bool SampleAgent::Unreferenced() const noexcept {
  return locator_.References() == 1 && investigator_.References() == 1 && processInfo_.References() == 1 &&
         creatorChain_.References() == 1 && parentsTree_.References() == 1 && threats_.References() == 1 &&
         operations_.References() == 1 && remoteServices_.References() == 1 && discoverer_.References() == 1;
}

}  // namespace agent

/*
 * Fills the views of an alert about its process: four sinks give the GUI the addresses of their
 * fields through GetBinding and fill those fields in OnInit or OnCreate from what their item
 * offers. CSWViewParentage asks a remote investigator for the start of a creator chain, then
 * starts a ProcessParentageTask, which climbs further and sends the ancestors it finds back as
 * events that OnEvent appends to the same list. CSWViewHistory turns remote events into rows.
 * CAppFileInfo looks up details for a path, and CMailParser cuts a mail's texts out of a process
 * name.
 */
#include <tgbgui/alert_dialog.h>

#include <tgbgui/bound_object.h>
#include <tgbgui/module_info.h>
#include <tgbgui/node.h>
#include <tgbgui/node_value.h>
#include <tgbgui/ql_uvo_remote.h>
#include <tgbgui/sink_binding.h>

#include <agent/investigator.h>
#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>
#include <ornwick/items.h>
#include <product/common/object_handle.h>
#include <product/common/ser_obj.h>
#include <quindle/io.h>
#include <quindle/root.h>
#include <quindle/type_ids.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/tracer/tracer.h>

#include <cstring>
#include <string>
#include <typeinfo>

namespace {

// Where the failures of the history view are raised.
constexpr const char* kSource = "alertdialog";

// Upper end, inclusive, of the run of kinds that CSWViewHistory::OnInit requests: it asks for 1 to
// 11, so a kind above this number is not part of the request.
constexpr tDWORD kHistoryEventKinds = 11;


// The chain record as the view shows an ancestor.
void ToProgramEntry(const investigation::GuiChainRecord& record, cProgramEntry& entry) {
  AssignUtf16(entry.ProcessName, record.processName);
  entry.ProcessId = record.processId;
  entry.CreationTime = ConvertFileTimeToDateTime(record.creationTime);
  entry.ExecutionTime = ConvertFileTimeToDateTime(record.executionTime);
  entry.CreatorId = record.creatorId;
  AssignUtf16(entry.CreatorName, record.creatorName);
  entry.CreationKind = record.creationKind;
  // The kind decides which of the record's three texts carry meaning: kind 2 uses the third as
  // origin and the first as source, kind 3 uses the second as source. Any other kind leaves both
  // texts of the entry as they were. CSWViewParentage::OnInit applies the same mapping to the
  // first record, so the two places must change together.
  if (record.creationKind == 2) {
    AssignUtf16(entry.OriginText, record.thirdText);
    AssignUtf16(entry.SourceText, record.firstText);
  } else if (record.creationKind == 3) {
    AssignUtf16(entry.SourceText, record.secondText);
  }
}

// Records 2 to n of a chain as ancestors; one whose storage the root heap refuses is dropped.
void AppendAncestors(const uvo::types::vector_t<investigation::GuiChainRecord>& chain,
                     cVector<cProgramEntry, product::catalogue::MoverFor<cProgramEntry>>& creators) {
  // Record 0 describes the process asked about, whose creator the view shows in fields of its own,
  // so the list starts at index 1. An empty chain and a chain of one record both add nothing.
  for (std::size_t i = 1; i < chain.size(); ++i) {
    cProgramEntry* const entry = creators.Add();
    if (entry != nullptr) ToProgramEntry(chain[i], *entry);
  }
}

// Gets a scenario object by its number and gives it back as the wanted interface. The cast is not
// checked at run time, so id and Interface must belong together at every call. When the
// investigator yields no object the returned pointer is empty; callers test the pointer, the
// result or both.
template <class Interface>
uvo::iface_ptr_t<Interface> Scenario(investigation::IInvestigator& investigator, std::uint32_t id,
                                     uvo::result_t& result) {
  uvo::iface_ptr_t<uvo::IObject> object;
  result = investigator.GetScenario(id, object.put());
  return uvo::iface_ptr_t<Interface>(static_cast<Interface*>(object.get()));
}

// A framework exception gives its own display text and any other one its what(). The text is
// copied into a std::string, because the framework's string is a local that ends with this
// function.
std::string ExceptionText(const std::exception& exception) {
  if (const auto* framework = dynamic_cast<const uvo::Exception*>(&exception)) {
    const uvo::types::string_t text = uvo::GetNarrowDisplayText(*framework);
    return std::string(text.data(), text.size());
  }
  return exception.what();
}

}  // namespace

// CSWViewParentage ----------------------------------------------------------------------------------

void* CSWViewParentage::GetBinding(const char* name, tDWORD, tDWORD) {
  // Built anew on each call, since the rows hold the addresses of this object's own fields. The
  // type given with an address must match the field's real type, as the address itself is passed
  // on untyped.
  const SinkVariable variables[] = {
      {"vCreators", &vCreators, kSerIdOf<cProgramEntry>, kBindingVector},
      {"tCreation", &tCreation, quindle::kTypeDateTime, 0},
      {"CreatorPid", &CreatorPid, quindle::kTypeUInt32, 0},
      {"CreatorName", &CreatorName, quindle::kTypeWString, 0},
      {"Type", &Type, quindle::kTypeUInt32, 0},
      {"From", &From, quindle::kTypeWString, 0},
      {"Source", &Source, quindle::kTypeWString, 0},
      {"ParentPid", &ParentPid, quindle::kTypeUInt32, 0},
      {"ParentName", &ParentName, quindle::kTypeWString, 0},
      {"tExecuted", &tExecuted, quindle::kTypeDateTime, 0},
  };
  return BindSinkVariable(m_pItem, name, variables);
}

void CSWViewParentage::OnInit() {
  // Without an item, a fields binder or a bound process there is nothing to ask for, and the
  // fields keep their initial values.
  if (m_pItem == nullptr || m_pItem->GetFieldsBinder() == nullptr) return;
  const cAlertProcessInfo* const process = BoundObject<cAlertProcessInfo>(m_pItem);
  if (process == nullptr) return;
  const tDWORD processId = process->ProcessId;
  const uvo::types::u16string_t name = ToFrameworkString(process->ProcessName);
  // The module's creation time is a first value that needs no remote call. It is set before the
  // investigator is asked, so it remains when that call fails, and a time from the investigator
  // replaces it. A time with all 32 bits set is not shown.
  if (const cModuleInfo* const module = BoundObject<cModuleInfo>(m_pItem);
      module != nullptr && static_cast<std::uint32_t>(module->CreationTime) != 0xFFFFFFFFu) {
    tCreation = ConvertUnixTimeToDateTime(static_cast<std::uint32_t>(module->CreationTime));
  }
  const cAlertInfo* const alert = BoundObject<cAlertInfo>(m_pItem);
  // The alert's event type picks the question: such an event is looked up by the process name
  // alone, any other by process id and name together.
  const bool byName = alert != nullptr && alert->EventType == cAlertInfo::kProcessByName;
  RootTrace(plugin::GuiStubObject(), uvo::trace::LevelWarning, "gui\tCSWViewParentage name=%S(%d)", name.c_str(),
            processId);

  try {
    uvo::result_t result = uvo::sOk;
    uvo::iface_ptr_t<investigation::IInvestigator> investigator;
    const uvo::iface_ptr_t<uvo::IServiceLocator> locator = GetRemoteServiceLocator();
    result = locator->GetInterface(investigation::IInvestigator::Iid, investigation::IInvestigator::kParameter,
                                   investigator.put_void());
    if (UVO_SUCCEEDED(result) && investigator) {
      RootTrace(plugin::GuiStubObject(), uvo::trace::LevelWarning, "gui\tIInvestigator created = %p",
                investigator.get());
      // The results of the two lookups are not examined; an empty pointer is what tells that a
      // scenario is not available, and the branch that needs it is then skipped.
      uvo::result_t ignored = uvo::sOk;
      const auto processInfo =
          Scenario<investigation::IGUIGetProcessInfo2>(*investigator, investigation::kGuiGetProcessInfo2, ignored);
      RootTrace(plugin::GuiStubObject(), uvo::trace::LevelWarning, "gui\tIInvestigator iParent created = %p",
                processInfo.get());
      const auto chainByName =
          Scenario<investigation::IGUIGetCreatorChain>(*investigator, investigation::kGuiGetCreatorChain, ignored);
      // The answer by name fills the creator, the ancestors and the creation time only. Type,
      // From, Source, the parent and the execution time stay as they were, and no task is started
      // to climb further.
      if (byName) {
        if (chainByName) {
          investigation::GuiChainByNameAnswer answer;
          result = chainByName->Run(name, answer, 1);
          if (UVO_SUCCEEDED(result)) {
            if (!answer.chain.empty()) {
              AssignUtf16(CreatorName, answer.chain[0].creatorName);
              CreatorPid = answer.chain[0].creatorId;
              AppendAncestors(answer.chain, vCreators);
            }
            tCreation = ConvertFileTimeToDateTime(answer.creationTime);
          }
        }
      } else if (processInfo) {
        investigation::GuiProcessRecord record;
        if (UVO_SUCCEEDED(processInfo->Run(processId, name, record, 1))) {
          // A zero time means the record has none, so the creation time taken from the module
          // survives it.
          if (record.executionTime != 0) tExecuted = ConvertFileTimeToDateTime(record.executionTime);
          if (record.creationTime != 0) tCreation = ConvertFileTimeToDateTime(record.creationTime);
          if (!record.parents.empty()) {
            ParentPid = record.parents[0].processId;
            AssignUtf16(ParentName, record.parents[0].processName);
          }
          if (!record.chain.empty()) {
            // The first record stands for the process itself: its creator fields name the direct
            // creator. The records after it are the ancestors and go to vCreators.
            const investigation::GuiChainRecord& first = record.chain[0];
            AssignUtf16(CreatorName, first.creatorName);
            CreatorPid = first.creatorId;
            Type = first.creationKind;
            if (Type == 2) {
              AssignUtf16(Source, first.firstText);
              AssignUtf16(From, first.thirdText);
            } else if (Type == 3) {
              AssignUtf16(Source, first.secondText);
            }
            AppendAncestors(record.chain, vCreators);
            // The task continues from the topmost ancestor known so far. With a single record that
            // is the first record again. AppendAncestors has run by then, so the ancestors that
            // OnEvent adds later follow the ones already in the list.
            const investigation::GuiChainRecord& last = record.chain.back();
            const uvo::iface_ptr_t<ProcessParentageTask> task =
                uvo::adopt_iface(new ProcessParentageTask(m_pItem, last.processName, last.processId));
            task->Start();
          }
        }
      }
    }
    // Covers getting the investigator and the question by name. The catch below keeps any
    // exception from leaving the method, so the view opens with whatever was filled up to that
    // point.
    if (UVO_FAILED(result)) {
      RootTrace(plugin::GuiStubObject(), uvo::trace::LevelError, "gui\tCSWViewParentage::OnInit failed with %x(uvo)",
                static_cast<std::uint32_t>(result));
    }
  } catch (...) {
    ManageCurrentGuiException("gui\t");
  }
}

// Receives the ancestors that ProcessParentageTask::Run sends, one per event. The data arrives
// untyped, so its serialization id is checked before the cast to cProgramEntry; a null or foreign
// object is ignored. The entry is copied into the list, because the sender's object lives only for
// one turn of its loop. The refresh makes the item take up the longer list.
void CSWViewParentage::OnEvent(tDWORD eventId, void* data) {
  if (eventId != kAncestorEvent) return;
  RootTrace(plugin::GuiStubObject(), uvo::trace::LevelWarning, "gui\tCSWViewParentage::OnEvent");
  const auto* const object = static_cast<const cSerializable*>(data);
  if (object == nullptr || !object->IsBasedOn(kSerIdOf<cProgramEntry>)) return;
  if (cProgramEntry* const entry = vCreators.Add()) *entry = *static_cast<const cProgramEntry*>(object);
  if (m_pItem != nullptr) m_pItem->Refresh();
}

// ProcessParentageTask ------------------------------------------------------------------------------

ProcessParentageTask::ProcessParentageTask(CItemBase* viewItem, const uvo::types::u16string_t& name,
                                           tDWORD processId)
    : CRootTaskBase(viewItem != nullptr ? viewItem->GetRoot() : nullptr, kTaskId),
      item_(viewItem),
      name_(name),
      processId_(processId) {}

// Climbs the creator chain from the process given to the constructor and sends what it finds to
// the item's CSWViewParentage as kAncestorEvent. It gets an investigator of its own rather than
// sharing the one of OnInit, and gives up with a trace when the investigator or the scenario is
// not to be had.
void ProcessParentageTask::Run() {
  try {
    const uvo::iface_ptr_t<uvo::IServiceLocator> locator = GetRemoteServiceLocator();
    uvo::iface_ptr_t<investigation::IInvestigator> investigator;
    uvo::result_t result = locator->GetInterface(investigation::IInvestigator::Iid,
                                                 investigation::IInvestigator::kParameter, investigator.put_void());
    if (UVO_FAILED(result) || !investigator) {
      RootTrace(plugin::GuiStubObject(), uvo::trace::LevelError,
                "gui\tProcessParentageTask: GetInterface(IInvestigator)=0x%x(uvo)", static_cast<std::uint32_t>(result));
      return;
    }
    const auto processInfo =
        Scenario<investigation::IGUIGetProcessInfo2>(*investigator, investigation::kGuiGetProcessInfo2, result);
    if (UVO_FAILED(result) || !processInfo) {
      RootTrace(plugin::GuiStubObject(), uvo::trace::LevelError,
                "gui\tProcessParentageTask: GetScenario(IGUIGetProcessInfo2)=0x%x(uvo)",
                static_cast<std::uint32_t>(result));
      return;
    }
    // The root is null when the task was made without an item; the loop then still climbs but
    // sends nothing.
    CRootItem* const root = Root();
    // Each pass asks about the last process of the previous answer. If the first answer is A, B,
    // C, then B and C are sent and the next pass asks about C; an answer C, D sends D alone,
    // because index 0 repeats a process already known. The limit on passes ends the climb even
    // when the answers lead round in a circle.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      const std::string narrowName = [&] {
        std::string out;
        WideToUtf8(name_.c_str(), static_cast<std::int32_t>(name_.size()), out);
        return out;
      }();
      RootTrace(plugin::GuiStubObject(), uvo::trace::LevelError, "gui\tProcessParentageTask: GUIGetProcessInfo2 for %s",
                narrowName.c_str());
      // Declared inside the loop so that no pass sees the chain of the one before. The result of
      // Run is not looked at: a chain of at most one record, which is also what an unfilled answer
      // holds, ends the climb.
      investigation::GuiProcessRecord record;
      processInfo->Run(processId_, name_, record, 1);
      if (record.chain.size() <= 1) break;
      for (std::size_t i = 1; i < record.chain.size(); ++i) {
        cProgramEntry converted;
        ToProgramEntry(record.chain[i], converted);
        cSerObj<cProgramEntry> entry;
        // An ancestor whose object cannot be created is left out, and the climb goes on with the
        // next record.
        if (entry.Create() < 0 || entry.IsEmpty()) continue;
        *entry = converted;
        if (root != nullptr) root->SendEvent(CSWViewParentage::kAncestorEvent, entry.Get(), 0x60, item_.Get(), 0);
      }
      // Taken after the whole chain has been sent. Name and id must change together, since the
      // next Run identifies the process by both.
      name_ = record.chain.back().processName;
      processId_ = record.chain.back().processId;
    }
  } catch (...) {
    ManageCurrentGuiException("gui\t");
  }
}

// CSWViewHistory ------------------------------------------------------------------------------------

void* CSWViewHistory::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || std::strcmp(name, "aEntries") != 0) return nullptr;
  return BindSinkField(m_pItem, &aEntries, kSerIdOf<cHistoryEntry>, kBindingVector);
}

void CSWViewHistory::OnInit() {
  if (m_pItem == nullptr) return;
  // The module info is required here, since it supplies the process name for the request; without
  // it the list stays empty.
  const cModuleInfo* const module = BoundObject<cModuleInfo>(m_pItem);
  if (module == nullptr) {
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelWarning,
              "gui\tCSWViewHistory::OnInit cannot get info from binder");
    return;
  }
  cNodeValue pidValue;
  m_pItem->GetPropertyValue("nPID", pidValue);
  // The id stays 0 unless the property holds a text or an integer. The casts keep the low 32 bits,
  // so -1 becomes 4294967295.
  std::int64_t pid = 0;
  if (pidValue.GetKind() == cNodeValue::kText || pidValue.GetKind() == cNodeValue::kInteger) pid = pidValue.ToInt64();
  const auto processId = static_cast<tDWORD>(static_cast<std::uint64_t>(pid));
  // The module's first text is the process's name.
  const uvo::types::u16string_t name = ToFrameworkString(module->ProductName);
  RootTrace(plugin::GuiStubObject(), uvo::trace::LevelWarning, "gui\tCSWViewHistory::OnInit for %d", processId);

  try {
    uvo::types::vector_t<std::uint32_t> kinds;
    for (std::uint32_t kind = 1; kind <= kHistoryEventKinds; ++kind) kinds.push_back(kind);

    const uvo::iface_ptr_t<uvo::IServiceLocator> locator = GetRemoteServiceLocator();
    uvo::iface_ptr_t<investigation::IInvestigator> investigator;
    uvo::result_t result = locator->GetInterface(investigation::IInvestigator::Iid, 0, investigator.put_void());
    // From here on a failed step throws, which skips the remaining steps and ends in the trace
    // below. The number given with kSource differs from check to check and so tells which one
    // failed. A call that succeeds but delivers no object has a check of its own, as the pointer
    // is used right after it.
    if (UVO_FAILED(result)) throw uvo::CheckResultFailedException(kSource, 751, result, u"Cannot get interface IInvestigator");
    if (!investigator) throw uvo::CheckFailedException(kSource, 754);
    const auto history =
        Scenario<investigation::IGUIGetProcessHistory>(*investigator, investigation::kGuiGetProcessHistory, result);
    if (UVO_FAILED(result)) throw uvo::CheckResultFailedException(kSource, 757, result, u"Cannot get history");
    if (!history) throw uvo::CheckFailedException(kSource, 760);
    uvo::iface_ptr_t<investigation::InvEventList> events;
    result = history->Run(processId, name, kinds, events.put(), 1);
    if (UVO_FAILED(result)) {
      throw uvo::CheckResultFailedException(kSource, 763, result, u"Cannot get InvEventList interface");
    }
    if (!events) throw uvo::CheckFailedException(kSource, 766);
    std::uint32_t count = 0;
    result = events->GetCount(&count);
    if (UVO_FAILED(result)) throw uvo::CheckResultFailedException(kSource, 769, result, u"Cannot get events count");
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelWarning, "gui\tCSWViewHistory ProcessActivities count = %d",
              count);

    for (std::uint32_t i = 0; i < count; ++i) {
      investigation::GuiHistoryEvent event;
      // A failure within one event does not throw: it is traced with its index and the loop moves
      // on, so one unreadable event does not cost the rest of the list.
      result = events->GetEvent(i, &event);
      if (UVO_SUCCEEDED(result)) {
        cHistoryEntry entry;
        entry.Action = event.kind;
        entry.SetEventTime(event.time);
        uvo::types::u16string_t text;
        // Kind 4 has two texts, joined as "first->second"; if the second cannot be read, the first
        // stands alone. Kind 6 keeps its text at index 0, the other kinds at index 1.
        if (event.kind == 4) {
          result = events->GetEventText(i, 1, &text);
          if (UVO_SUCCEEDED(result)) {
            uvo::types::u16string_t second;
            result = events->GetEventText(i, 2, &second);
            if (UVO_SUCCEEDED(result)) {
              text.append(u"->");
              text.append(second);
            }
          }
        } else {
          result = events->GetEventText(i, event.kind == 6 ? 0 : 1, &text);
        }
        // Reached even when reading the text failed, so the event still gets its row with kind and
        // time.
        AssignUtf16(entry.Description, text);
        if (cHistoryEntry* const added = aEntries.Add()) *added = entry;
      }
      RootTrace(plugin::GuiStubObject(), uvo::trace::LevelWarning,
                "gui\tCSWViewHistory ProcessActivities item = %d, result = %x(uvo)", i,
                static_cast<std::uint32_t>(result));
    }
  } catch (const std::exception& exception) {
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelError, "gui\tCSWViewHistory::OnInit failed, reason = %s",
              ExceptionText(exception).c_str());
  }
}

// CAppFileInfo --------------------------------------------------------------------------------------

void* CAppFileInfo::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || std::strcmp(name, "bHasFileInfo") != 0) return nullptr;
  return BindSinkField(m_pItem, &m_bHasFileInfo, quindle::kTypeBool32);
}

namespace {

// Whether the runtime opens the path as an existing file for reading.
bool PathExists(const std::u16string& path) {
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return false;
  cOwnedObject file;
  if (root->CreateObject(file.Put(), quindle::kIidIO, quindle::kPidFileIO, 0) < 0 || !file) return false;
  // The file object is set up by properties: name, open mode and access have to be in place before
  // CreateObjectDone, which completes the creation and decides the answer. Each step runs only if
  // the one before it succeeded.
  IQuindleSystem* const system = file.Get()->system;
  // The length is in bytes and counts the terminating zero: a path of two characters gives (2 + 1)
  // * 2 = 6.
  tERROR result = system->SetPropertyString(nullptr, quindle::kPropIoName, path.c_str(),
                                            static_cast<tDWORD>((path.size() + 1) * sizeof(char16_t)),
                                            quindle::kCodePageUtf16);
  if (result >= 0) result = system->SetPropertyDword(quindle::kPropIoOpenMode, quindle::kIoOpenExisting);
  if (result >= 0) result = system->SetPropertyDword(quindle::kPropIoAccess, quindle::kIoRead);
  if (result >= 0) result = system->CreateObjectDone();
  return result >= 0;
}

}  // namespace

// Finds the file details for the item's "image" path and binds them to the item. An image may name
// something inside a container file, so when the full path gives no details the path is shortened
// part by part until a file is found. m_bHasFileInfo becomes 1 as soon as a file exists, even if
// its details cannot be read.
void CAppFileInfo::OnCreate() {
  uvo::result_t found = uvo::eUnexpected;
  try {
    cNodeValue image;
    if (m_pItem != nullptr) m_pItem->GetPropertyValue("image", image);
    cWString path;
    if (image.GetKind() == cNodeValue::kText || image.GetKind() == cNodeValue::kInteger) image.ToWString(path);
    m_ModuleInfo.ProductName = path;
    m_bHasFileInfo = 0;

    tgbgui::ModuleInfoRecord record;
    std::u16string candidate(path.Text(), path.Length());
    found = GetModuleInfo(candidate.c_str(), record);
    if (UVO_SUCCEEDED(found)) {
      m_bHasFileInfo = 1;
    } else {
      // For C:\pack.zip\in\a.exe the loop tries that path, then C:\pack.zip\in, then C:\pack.zip.
      // Each turn cuts at the last separator of either kind, so the text gets shorter every time
      // and the loop ends at the latest when no separator is left.
      for (;;) {
        if (PathExists(candidate)) {
          m_bHasFileInfo = 1;
          break;
        }
        const std::size_t separator = candidate.find_last_of(u"\\/");
        if (separator == std::u16string::npos) {
          m_bHasFileInfo = 0;
          break;
        }
        candidate.resize(separator);
      }
      if (m_bHasFileInfo == 1) found = GetModuleInfo(candidate.c_str(), record);
    }
    // Only a successful read is converted; otherwise m_ModuleInfo keeps the path set above as its
    // ProductName.
    if (UVO_SUCCEEDED(found)) ConvertToModuleInfo(record, m_ModuleInfo);
  } catch (const std::bad_cast& error) {
    RootTrace(plugin::GuiStubObject(), uvo::trace::LevelError, "gui\tCAppFileInfo: failed to convert: %s",
              error.what());
  }
  // Stands after the try block so that the item gets its data object even when nothing was found
  // or a conversion threw.
  if (m_pItem != nullptr) m_pItem->BindItemData(&m_ModuleInfo);
}

// CMailParser ---------------------------------------------------------------------------------------

void* CMailParser::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "From") == 0) return BindSinkField(m_pItem, &m_From, quindle::kTypeWString);
  if (std::strcmp(name, "Subject") == 0) return BindSinkField(m_pItem, &m_Subject, quindle::kTypeWString);
  if (std::strcmp(name, "Attach") == 0) return BindSinkField(m_pItem, &m_Attach, quindle::kTypeWString);
  return nullptr;
}

// Takes the mail's texts out of a process name such as [From:ann][Subject:hi]\a.txt. Here the
// first bracket runs from 0 to 9 with its colon at 5, giving "ann"; the second runs from 10 to 21
// with its colon at 18, giving "hi"; "]\" is found at 21, so the attachment starts at 23. The
// labels are not compared: the order of the brackets alone decides which text is the sender and
// which the subject.
void CMailParser::OnInit() {
  const cAlertProcessInfo* const object = BoundObject<cAlertProcessInfo>(m_pItem);
  if (object == nullptr) return;
  const std::u16string name(object->ProcessName.Text(), object->ProcessName.Length());
  constexpr auto npos = std::u16string::npos;

  // Searched from the end, so with several "]\" the text after the last one is taken. It is
  // independent of the brackets below and is set even if they turn out incomplete.
  if (const std::size_t attachment = name.rfind(u"]\\"); attachment != npos) AssignUtf16(m_Attach, name.substr(attachment + 2));

  const std::size_t open = name.find(u'[');
  const std::size_t close = open != npos ? name.find(u']', open) : npos;
  if (close == npos) return;
  std::size_t colon = name.find(u':', open);
  // A colon missing or lying past the closing bracket does not belong to this pair. The opening
  // bracket then takes its place, so [ann] gives the whole "ann". A second colon inside the
  // bracket stays part of the text.
  if (colon == npos || colon > close) colon = open;
  AssignUtf16(m_From, name.substr(colon + 1, close - colon - 1));

  // The search starts at the first closing bracket, so the second pair cannot overlap the first.
  // Without a complete second pair the sender stays set and the subject is left alone.
  const std::size_t open2 = name.find(u'[', close);
  const std::size_t close2 = open2 != npos ? name.find(u']', open2) : npos;
  if (close2 == npos) return;
  std::size_t colon2 = name.find(u':', open2);
  if (colon2 == npos || colon2 > close2) colon2 = open2;
  AssignUtf16(m_Subject, name.substr(colon2 + 1, close2 - colon2 - 1));
}

// Creators ------------------------------------------------------------------------------------------

CItemSink* CreateSWViewParentageSink(CItemBase* /*item*/, void* /*context*/) { return new CSWViewParentage(); }
// The creators ignore their arguments, so the item has to reach the new sink by another way than
// its constructor. The caller receives the object made by new and has to see to its end.
CItemSink* CreateSWViewHistorySink(CItemBase* /*item*/, void* /*context*/) { return new CSWViewHistory(); }
CItemSink* CreateAppFileInfoSink(CItemBase* /*item*/, void* /*context*/) { return new CAppFileInfo(); }
CItemSink* CreateMailParserSink(CItemBase* /*item*/, void* /*context*/) { return new CMailParser(); }

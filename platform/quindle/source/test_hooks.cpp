// The test hooks: process-wide state that the core consults, and the table QuindleTestHooks hands out.
#include "internal.h"

#include <quindle/test_hooks.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace quindle::core::hooks {

namespace {

// A test's callback with the pointer it wants back; the pointer is handed over as the first
// argument of each call and is not owned.
struct Handler {
  QlTestMessageHandler function;
  void* context;
};

// One recorded trace line. It owns its text, since LogTrace is given just a view that need not
// outlive the call.
struct TraceEntry {
  hOBJECT object;
  tDWORD level;
  std::string text;
  bool tagged;
};

// A service set by name. With an object it can be taken, and references counts what has been taken
// and not yet given back; without one, failure is the answer.
struct Service {
  hOBJECT object;
  tERROR failure;
  tDWORD references;
};

constexpr tDWORD kDefaultPoolTimeout = 30000;

// Holds both what a test arms and what the core records, under one mutex. The functions in the
// unnamed namespace are the test's side, most of them reached through kHooks; those after it are
// the core's side, which looks up answers, uses up armed failures and appends to the logs. Armed
// failures strike once, while answers, refusals and handlers stay until they are changed or Reset
// clears them.
struct State {
  tsa::Mutex mutex;
  // Heap calls left until one fails; 0 means that none is armed.
  tDWORD heapCountdown TSA_GUARDED_BY(mutex) = 0;
  // The transparent comparison lets a string_view be looked up without building a std::string,
  // which could throw inside the noexcept functions.
  std::map<std::string, tERROR, std::less<>> failures TSA_GUARDED_BY(mutex);
  std::set<std::string, std::less<>> refused TSA_GUARDED_BY(mutex);
  std::vector<QlMessageLogEntry> log TSA_GUARDED_BY(mutex);
  std::map<std::pair<tDWORD, tDWORD>, Handler> handlers TSA_GUARDED_BY(mutex);
  std::vector<std::string> reports TSA_GUARDED_BY(mutex);
  std::vector<TraceEntry> traces TSA_GUARDED_BY(mutex);
  // The profiles are not owned: the test must keep each one alive until it is replaced, removed or
  // reset.
  std::map<std::string, const cSerializable*, std::less<>> profiles TSA_GUARDED_BY(mutex);
  std::map<std::string, Service, std::less<>> services TSA_GUARDED_BY(mutex);
  tDWORD poolTimeout TSA_GUARDED_BY(mutex) = kDefaultPoolTimeout;
  tERROR reportAnswers[3] TSA_GUARDED_BY(mutex) = {};  // open, operation 0, operation 1
  std::vector<QlReportCall> reportCalls TSA_GUARDED_BY(mutex);
  // Empty means that no records were set, which the core treats differently from a set of zero
  // records.
  std::optional<std::vector<std::vector<unsigned char>>> reportRecords TSA_GUARDED_BY(mutex);
  std::map<tDWORD, tERROR> taskManagerAnswers TSA_GUARDED_BY(mutex);
  std::vector<QlTaskManagerCall> taskManagerCalls TSA_GUARDED_BY(mutex);
  bool poolTasksHeld TSA_GUARDED_BY(mutex) = false;
  std::map<tIID, tERROR> creationFailures TSA_GUARDED_BY(mutex);
  // A multiset, so a thread that is entered twice needs two removals before it is gone.
  std::multiset<tDWORD> runningPoolTasks TSA_GUARDED_BY(mutex);
  bool userPresent TSA_GUARDED_BY(mutex) = false;
  std::optional<std::u16string> userId TSA_GUARDED_BY(mutex);
  std::optional<std::u16string> userName TSA_GUARDED_BY(mutex);
  std::vector<tPROPID> registrySets TSA_GUARDED_BY(mutex);
  std::map<tPROPID, tERROR> registryFailures TSA_GUARDED_BY(mutex);
  tDWORD registryCloses TSA_GUARDED_BY(mutex) = 0;
  tDWORD registryKeyCloses TSA_GUARDED_BY(mutex) = 0;
};

State& TheState() {
  static State state;
  return state;
}

// An armed failure strikes once: its code, taken out of the map; 0 when none is armed.
template <class Failures, class Key>
tERROR TakeFailure(Failures& failures, const Key& key) noexcept {
  // Works on the map it is given without locking; the caller must hold the mutex that guards it.
  const auto it = failures.find(key);
  if (it == failures.end()) return kOk;
  const tERROR code = it->second;
  failures.erase(it);
  return code;
}

// Brings the armed and recorded state back to its start. The running pool tasks are left out: they
// describe threads still at work, and each entry goes when PoolTaskRunning reports the end of its
// task.
void Reset() {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  state.heapCountdown = 0;
  state.failures.clear();
  state.refused.clear();
  state.log.clear();
  state.handlers.clear();
  state.reports.clear();
  state.traces.clear();
  state.profiles.clear();
  state.services.clear();
  state.poolTimeout = kDefaultPoolTimeout;
  for (tERROR& answer : state.reportAnswers) answer = kOk;
  state.reportCalls.clear();
  state.reportRecords.reset();
  state.taskManagerAnswers.clear();
  state.taskManagerCalls.clear();
  SetTaskManagerInterface(nullptr);
  state.poolTasksHeld = false;
  state.creationFailures.clear();
  state.userPresent = false;
  state.userId.reset();
  state.userName.reset();
  state.registrySets.clear();
  state.registryFailures.clear();
  state.registryCloses = 0;
  state.registryKeyCloses = 0;
  ClearRemoteHandlers();
}

std::size_t LiveObjects(hOBJECT* objects, std::size_t capacity) {
  Root* root = Root::Current();
  return root != nullptr ? root->LiveObjects(objects, capacity) : 0;
}

std::size_t LiveBlocks(std::size_t* bytes) {
  if (bytes != nullptr) *bytes = 0;
  Root* root = Root::Current();
  return root != nullptr ? root->LiveBlocks(bytes) : 0;
}

// Counts from now: 1 makes the next heap call fail, 3 the third one, and 0 disarms.
void FailHeapCall(tDWORD n) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  state.heapCountdown = n;
}

void FailOperation(const char* name, tERROR code) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  // A second code for the same operation replaces the first; they don't queue up.
  state.failures[name] = code;
}

void RefuseName(const char* name) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  state.refused.emplace(name);
}

std::size_t MessageLog(QlMessageLogEntry* entries, std::size_t capacity) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  return CopyLog(state.log, entries, capacity);
}

void SetMessageHandler(tDWORD msgClass, tDWORD msgId, QlTestMessageHandler handler, void* context) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  // A null handler removes the entry, so HandleMessage reports the message as not handled again.
  if (handler == nullptr) {
    state.handlers.erase({msgClass, msgId});
  } else {
    state.handlers[{msgClass, msgId}] = Handler{handler, context};
  }
}

std::size_t ReportCount() {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  return state.reports.size();
}

const char* ReportText(std::size_t index) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  // The pointer leads into the stored string and outlives the lock. It holds only until the list
  // changes, as a later report may move the strings and Reset frees them.
  return index < state.reports.size() ? state.reports[index].c_str() : nullptr;
}

std::size_t TraceCount() {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  return state.traces.size();
}

const char* TraceLine(std::size_t index, hOBJECT* object, tDWORD* level) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  // Past the end neither output is written, so the caller must look at the returned pointer first.
  // That pointer is valid until the list of traces changes.
  if (index >= state.traces.size()) return nullptr;
  if (object != nullptr) *object = state.traces[index].object;
  if (level != nullptr) *level = state.traces[index].level;
  return state.traces[index].text.c_str();
}

bool TraceTagged(std::size_t index) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  return index < state.traces.size() && state.traces[index].tagged;
}

tERROR SerializedForm(const void* object, void* buffer, std::size_t capacity, std::size_t* size) {
  if (size != nullptr) *size = 0;
  Root* root = Root::Current();
  if (root == nullptr) return kErrUnexpected;
  std::vector<std::uint8_t> form;
  // The form is built whole in a local vector before the caller's buffer is touched, so a failure
  // leaves the buffer as it was and the size at 0.
  const tERROR made = uvo::Guarded([&] { return root->SerializeObject(static_cast<const cSerializable*>(object), form); });
  if (made < 0) return made;
  if (size != nullptr) *size = form.size();
  // Copies what fits and still returns kOk: a form of 25 bytes into a buffer of 10 writes 10 and
  // reports 25, so the caller must compare the two.
  if (buffer != nullptr) std::memcpy(buffer, form.data(), std::min(capacity, form.size()));
  return kOk;
}

void SetProfile(const char* name, const cSerializable* profile) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  if (profile == nullptr) {
    state.profiles.erase(std::string(name));
  } else {
    state.profiles[name] = profile;
  }
}

void SetService(const char* name, hOBJECT service, tERROR failure) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  // No object and no failure code means that there is nothing to answer with, so the name is
  // removed and TakeService gives kErrNotFound for it.
  if (service == nullptr && failure == kOk) {
    state.services.erase(std::string(name));
  } else {
    // Setting a name again starts its count at 0, even if the earlier service was still taken.
    state.services[name] = Service{service, failure, 0};
  }
}

tDWORD ServiceReferences(const char* name) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  const auto it = state.services.find(std::string_view(name));
  return it != state.services.end() ? it->second.references : 0;
}

void SetPoolTimeout(tDWORD milliseconds) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  state.poolTimeout = milliseconds;
}

void SetReportAnswers(tERROR open, tERROR first, tERROR second) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  // The kinds serve as indexes here and in ReportAnswer, so the three must stay within the array.
  state.reportAnswers[kQlReportOpen] = open;
  state.reportAnswers[kQlReportCall1] = first;
  state.reportAnswers[kQlReportCall2] = second;
}

void SetReportRecords(const void* const* records, const tDWORD* sizes, std::size_t count) {
  // The records are copied before the lock is taken, and the caller may free its own afterwards. A
  // count of 0 stores an empty set; only Reset goes back to having none.
  std::vector<std::vector<unsigned char>> copies;
  for (std::size_t i = 0; i < count; ++i) {
    const auto* bytes = static_cast<const unsigned char*>(records[i]);
    copies.emplace_back(bytes, bytes + sizes[i]);
  }
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  state.reportRecords = std::move(copies);
}

std::size_t ReportCalls(QlReportCall* calls, std::size_t capacity) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  return CopyLog(state.reportCalls, calls, capacity);
}

void SetCurrentUser(bool present, const char16_t* id, const char16_t* name) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  state.userPresent = present;
  // A null id or name is kept apart from an empty one, so CurrentUser can tell its caller that the
  // user has none.
  state.userId = id != nullptr ? std::optional<std::u16string>(id) : std::nullopt;
  state.userName = name != nullptr ? std::optional<std::u16string>(name) : std::nullopt;
}

void HoldPoolTasks(bool held) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  state.poolTasksHeld = held;
}

void FailCreation(tIID iid, tERROR code) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  // kOk disarms the failure for this interface instead of storing a code that would mean success.
  if (code == kOk) {
    state.creationFailures.erase(iid);
  } else {
    state.creationFailures[iid] = code;
  }
}

// Returns the number of all running tasks even if fewer fit: with 3 running and a capacity of 2 it
// writes two ids and returns 3. A capacity of 0 just counts and never touches the array.
std::size_t RunningPoolTasks(tDWORD* threads, std::size_t capacity) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  std::size_t written = 0;
  for (const tDWORD thread : state.runningPoolTasks) {
    if (written == capacity) break;
    threads[written++] = thread;
  }
  return state.runningPoolTasks.size();
}

void SetTaskManagerAnswer(tDWORD operation, tERROR answer) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  state.taskManagerAnswers[operation] = answer;
}

std::size_t TaskManagerCalls(QlTaskManagerCall* calls, std::size_t capacity) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  return CopyLog(state.taskManagerCalls, calls, capacity);
}

std::size_t RegistryPropertySets(tPROPID* ids, std::size_t capacity) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  return CopyLog(state.registrySets, ids, capacity);
}

void FailRegistryProperty(tPROPID id, tERROR code) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  if (code == kOk) {
    state.registryFailures.erase(id);
  } else {
    state.registryFailures[id] = code;
  }
}

tDWORD RegistryCloses() {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  return state.registryCloses;
}

tDWORD RegistryKeyCloses() {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  return state.registryKeyCloses;
}

// The entries are matched to the fields of QlTestHooks by position. Neighbours of the same type,
// such as RegistryCloses and RegistryKeyCloses, could be swapped without an error from the
// compiler.
constexpr QlTestHooks kHooks{
    Reset,         LiveObjects, LiveBlocks, FailHeapCall, FailOperation, RefuseName,    MessageLog,
    SetMessageHandler, ReportCount, ReportText, TraceCount,   TraceLine,     SerializedForm,
    SetProfile,    SetService,  ServiceReferences, SetPoolTimeout,
    SetRemoteHandler,  MakeProxy,   TraceTagged,       RemoteApiCalls,
    SetReportAnswers,  ReportCalls, SetCurrentUser,    HoldPoolTasks,
    FailCreation,      RunningPoolTasks,  SetTaskManagerAnswer, TaskManagerCalls,
    RegistryPropertySets, FailRegistryProperty, RegistryCloses, RegistryKeyCloses,
    SetTaskManagerInterface, SetReportRecords,
};

}  // namespace

std::size_t RecordedTraceCount() noexcept { return TraceCount(); }

const char* RecordedTraceLine(std::size_t index) noexcept { return TraceLine(index, nullptr, nullptr); }

tDWORD RecordedTraceLevel(std::size_t index) noexcept {
  tDWORD level = 0;
  // An index past the end gives level 0, the same as a line recorded at level 0, so callers should
  // stay below RecordedTraceCount.
  return TraceLine(index, nullptr, &level) != nullptr ? level : 0;
}

tERROR RegistryPropertySet(tPROPID id) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  // The function is noexcept and the vector may fail to grow; the entry is then lost instead of
  // ending the process. The other logs here do the same.
  try {
    state.registrySets.push_back(id);
  } catch (...) {
  }
  // The set is recorded first, so a test also sees the attempt that it made fail.
  return TakeFailure(state.registryFailures, id);
}

void RegistryClosed() noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  ++state.registryCloses;
}

void RegistryKeyClosed() noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  ++state.registryKeyCloses;
}

tERROR InjectedFailure(const char* operation) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  // The code is handed out once: the next call for the same operation succeeds unless the test
  // arms it again.
  return state.failures.empty() ? kOk : TakeFailure(state.failures, std::string_view(operation));
}

bool HeapCallFails() noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  if (state.heapCountdown == 0) return false;
  // With a countdown of 2 the first call brings it to 1 and passes, the second brings it to 0 and
  // fails, and later ones stop at the check above.
  return --state.heapCountdown == 0;
}

bool NameRefused(std::string_view name) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  return state.refused.find(name) != state.refused.end();
}

bool HandleMessage(hOBJECT target, tDWORD msgClass, tDWORD msgId, hOBJECT context, void* buffer, tDWORD* length,
                   tERROR& result) {
  // Copied out so that the lock is released before the call. The handler may then use the hooks
  // itself, but one removed by another thread at that moment can still run once more.
  Handler handler{};
  {
    State& state = TheState();
    tsa::Lock lock(state.mutex);
    const auto it = state.handlers.find({msgClass, msgId});
    // Without a handler the result is left untouched, and the false return tells the caller to
    // deal with the message itself.
    if (it == state.handlers.end()) return false;
    handler = it->second;
  }
  result = handler.function(handler.context, target, msgClass, msgId, context, buffer, length);
  return true;
}

void LogMessage(hOBJECT target, tDWORD msgClass, tDWORD msgId, tERROR result) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  try {
    state.log.push_back({target, msgClass, msgId, result});
  } catch (...) {
  }
}

void Report(std::string text) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  try {
    state.reports.push_back(std::move(text));
  } catch (...) {
  }
}

void LogTrace(hOBJECT object, tDWORD level, std::string_view text, bool tagged) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  try {
    state.traces.push_back({object, level, std::string(text), tagged});
  } catch (...) {
  }
}

// The pointer is used after the lock is released, so a test must not destroy or change a profile
// while the core may be copying it.
const cSerializable* Profile(std::string_view name) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  const auto it = state.profiles.find(name);
  return it != state.profiles.end() ? it->second : nullptr;
}

tERROR TakeService(std::string_view name, hOBJECT& service) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  const auto it = state.services.find(name);
  if (it == state.services.end()) return kErrNotFound;
  // The name is known but has no object: the code the test set is the answer, and neither the
  // count nor the caller's variable changes.
  if (it->second.object == nullptr) return it->second.failure;
  ++it->second.references;
  service = it->second.object;
  return kOk;
}

tERROR GiveBackService(hOBJECT service) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  for (auto& [name, entry] : state.services) {
    // An entry with nothing taken is passed over, so giving back once too often ends in
    // kErrNotFound. If one object is set under two names, the first in name order with an open
    // reference is charged.
    if (entry.object == service && entry.references != 0) {
      --entry.references;
      return kOk;
    }
  }
  return kErrNotFound;
}

tERROR ReportAnswer(QlReportCallKind kind) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  // Kinds without a slot in the array are answered with kOk.
  return kind < std::size(state.reportAnswers) ? state.reportAnswers[kind] : kOk;
}

bool ReportRecordCount(std::uint64_t& count) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  if (!state.reportRecords) return false;
  count = state.reportRecords->size();
  return true;
}

tERROR ReadReportRecord(std::uintptr_t index, tDWORD* size, void* buffer, std::uintptr_t capacity) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  if (!state.reportRecords || size == nullptr) return kErrInvalidArgument;
  if (index >= state.reportRecords->size()) return kErrNotFound;
  const std::vector<unsigned char>& record = (*state.reportRecords)[index];
  *size = static_cast<tDWORD>(record.size());
  // The size was stored just before, so a caller may ask with capacity 0, get kErrBufferTooSmall
  // and come back with enough room. The null check comes after it, which lets that first call pass
  // no buffer.
  if (capacity < record.size()) return kErrBufferTooSmall;
  if (buffer == nullptr) return kErrInvalidArgument;
  // An empty record is skipped because its data pointer may be null, which memcpy doesn't allow
  // even for 0 bytes.
  if (!record.empty()) std::memcpy(buffer, record.data(), record.size());
  return kOk;
}

void LogReportCall(const QlReportCall& call) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  try {
    state.reportCalls.push_back(call);
  } catch (...) {
  }
}

tERROR TaskManagerAnswer(tDWORD operation) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  const auto it = state.taskManagerAnswers.find(operation);
  // The answer stays in the map, so it holds for each later call of the operation, unlike an armed
  // failure.
  return it != state.taskManagerAnswers.end() ? it->second : kOk;
}

void LogTaskManagerCall(const QlTaskManagerCall& call) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  try {
    state.taskManagerCalls.push_back(call);
  } catch (...) {
  }
}

tDWORD PoolTimeout() noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  return state.poolTimeout;
}

bool PoolTasksHeld() noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  return state.poolTasksHeld;
}

tERROR InjectedCreationFailure(tIID iid) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  // Taken out as it is returned, so only one creation for this interface fails per arming.
  return TakeFailure(state.creationFailures, iid);
}

// Must be called on the thread that runs the task, both at its start and at its end, since the
// entry is the id of the calling thread.
void PoolTaskRunning(bool running) noexcept {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  const tDWORD thread = GetCurrentThreadId();
  if (!running) {
    if (const auto it = state.runningPoolTasks.find(thread); it != state.runningPoolTasks.end()) {
      // Erases by iterator to take out a single entry; erasing by value would remove all entries
      // of this thread.
      state.runningPoolTasks.erase(it);
    }
    return;
  }
  try {
    state.runningPoolTasks.insert(thread);
  } catch (...) {
  }
}

bool CurrentUser(std::u16string& id, bool& hasId, std::u16string& name, bool& hasName) {
  State& state = TheState();
  tsa::Lock lock(state.mutex);
  // Without a user none of the outputs is written, so the caller must check the return value
  // before reading them.
  if (!state.userPresent) return false;
  hasId = state.userId.has_value();
  hasName = state.userName.has_value();
  id = state.userId.value_or(std::u16string());
  name = state.userName.value_or(std::u16string());
  return true;
}

}  // namespace quindle::core::hooks

// Has C linkage, so it can be looked up by its plain name. The table is static and constant: the
// caller neither frees it nor needs to copy it.
extern "C" const QlTestHooks* QuindleTestHooks() {
  return &quindle::core::hooks::kHooks;
}

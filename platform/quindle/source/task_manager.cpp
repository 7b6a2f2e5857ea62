// The task manager (39, 22): profiles, reports and services that tests set by name, and the answer
// to the invisible-thread messages.
#include "internal.h"

#include <quindle/connector_messages.h>
#include <quindle/file_storage.h>
#include <quindle/task_manager.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quindle::core {

namespace {

// A report answers its two operations as the test set and logs them; its close is logged too.
class Report final : public BuiltinObject<IQuindleReport> {
 public:
  tERROR Call1(std::uintptr_t word) override { return Logged(kQlReportCall1, {word}); }
  tERROR Call2(std::uintptr_t first, std::uintptr_t second, std::uintptr_t third, std::uintptr_t fourth,
               std::uintptr_t fifth) override {
    return Logged(kQlReportCall2, {first, second, third, fourth, fifth});
  }

 private:
  // Builds a zeroed record, so words an operation doesn't pass read as 0, then fills in the
  // answer. The second operation goes on when its answer is no failure and the test has set
  // records: the outcome of the record read then replaces the answer.
  tERROR Logged(QlReportCallKind kind, std::initializer_list<std::uintptr_t> words) {
    QlReportCall call{};
    call.kind = kind;
    call.report = Header();
    std::copy(words.begin(), words.end(), call.words);
    call.result = hooks::ReportAnswer(kind);
    std::uint64_t records = 0;
    if (kind == kQlReportCall2 && call.result >= 0 && hooks::ReportRecordCount(records)) {
      // The words of the second operation serve as size pointer, record index, buffer and
      // capacity, in that order; the fifth is just logged. With two records set, index 2 gives
      // kErrNotFound.
      call.result = hooks::ReadReportRecord(call.words[1], reinterpret_cast<tDWORD*>(call.words[0]),
                                            reinterpret_cast<void*>(call.words[2]), call.words[3]);
    }
    // Logged last, so the entry holds the result the caller gets.
    hooks::LogReportCall(call);
    return call.result;
  }
};

class ReportClassImpl final : public BuiltinClassFor<Report> {
 public:
  ReportClassImpl() noexcept : BuiltinClassFor(kIidReport, kPidTaskManager) {}

  // Adds the close to the same log as the open and the operations, so a test can check their
  // order. Its result stays at zero.
  void Closing(hOBJECT object) const override {
    QlReportCall call{};
    call.kind = kQlReportClose;
    call.report = object;
    hooks::LogReportCall(call);
  }
};

// Not in the table of built-in classes: only the task manager opens reports.
const ReportClassImpl& ReportClass() {
  static const ReportClassImpl instance;
  return instance;
}

class TaskManager final : public BuiltinObject<IQuindleTaskManager> {
 public:
  tERROR Init(tDWORD /*value*/) override { return kOk; }

  tERROR GetProfile(const char* name, cSerializable* profile) override {
    if (profile == nullptr) return kErrInvalidArgument;
    // A profile set by the test comes first; the storage file is consulted just when there is
    // none. A null name is looked up as the empty one.
    const cSerializable* found = hooks::Profile(name != nullptr ? name : "");
    if (found == nullptr) return uvo::Guarded([&] { return StoredProfile(name != nullptr ? name : "", *profile); });
    return found->CopyTo(profile, false);
  }

  tERROR OpenReport(tDWORD first, const char* name, hOBJECT owner, tDWORD second, hOBJECT* report) override {
    if (name == nullptr || report == nullptr) return kErrInvalidArgument;
    QlReportCall call{};
    call.kind = kQlReportOpen;
    call.owner = owner;
    call.words[0] = first;
    call.words[1] = second;
    // One byte less than the field is copied into a zeroed record, so a longer name is cut but
    // stays terminated.
    std::strncpy(call.name, name, sizeof call.name - 1);
    // The test's answer comes before the opening: a failure opens nothing, yet the attempt is
    // logged. Otherwise the result of Open takes its place.
    call.result = hooks::ReportAnswer(kQlReportOpen);
    if (call.result >= 0) call.result = uvo::Guarded([&] { return Open(owner, report); });
    // Read after a success alone, since a failed open may leave the caller's variable unset.
    if (call.result >= 0) call.report = *report;
    hooks::LogReportCall(call);
    return call.result;
  }

  tERROR GetService(tDWORD, hOBJECT, const char* name, hOBJECT* service, tDWORD) override {
    if (name == nullptr || service == nullptr) return kErrInvalidArgument;
    hOBJECT found = nullptr;
    const tERROR result = hooks::TakeService(name, found);
    // The caller's variable is written on success only; each service taken is to be given back
    // through ReleaseService, which lowers its count.
    if (result >= 0) *service = found;
    return result;
  }

  tERROR ReleaseService(tDWORD, hOBJECT service) override {
    if (service == nullptr) return kErrInvalidArgument;
    return hooks::GiveBackService(service);
  }

  tERROR StoreProfileSettings(const char* name, cSerializable* configuration, tDWORD value) override {
    // The operation number is the key under which the test sets an answer, and it marks the call
    // in the log; the configuration itself is not changed.
    return Logged(3, name, configuration, configuration, {value});
  }

  tERROR SetTaskState(const char* name, tDWORD state, tDWORD reserved, cSerializable* configuration) override {
    return Logged(10, name, configuration, configuration, {state, reserved});
  }

  tERROR GetTaskSettings(tDWORD taskId, cSerializable* settings) override {
    if (settings == nullptr) return kErrInvalidArgument;
    QlTaskManagerCall call = Call(16, nullptr, settings, settings, {taskId});
    if (call.result >= 0) {
      // The settings are the profile named by the task id in decimal: task 42 reads profile "42".
      // Without one the set answer stands and the settings stay as they were.
      const cSerializable* const found = hooks::Profile(std::to_string(taskId));
      if (found != nullptr) call.result = found->CopyTo(settings, false);
    }
    hooks::LogTaskManagerCall(call);
    return call.result;
  }

  tERROR RequestTask(tDWORD taskId, tDWORD request, void* argument) override {
    // For other requests the type of the argument isn't known here, so it is logged as a bare
    // pointer with the serialisation id 0.
    if (request != kRequestAccountList) return Logged(21, nullptr, argument, nullptr, {taskId, request});
    // The argument of this request is an account list the task manager fills.
    auto* const list = static_cast<cSerializable*>(argument);
    QlTaskManagerCall call = Call(21, nullptr, argument, list, {taskId, request});
    if (call.result >= 0 && list != nullptr) {
      // Looked up by the request number and not by the task id, so every task is given the same
      // list.
      const cSerializable* const accounts = hooks::Profile(std::to_string(request));
      if (accounts != nullptr) {
        // Only a failed copy replaces the answer, so a success code other than kOk set by the test
        // reaches the caller.
        if (const tERROR copied = accounts->CopyTo(list, false); copied < 0) call.result = copied;
      }
    }
    hooks::LogTaskManagerCall(call);
    return call.result;
  }

#define QL_DEFINE_UNUSED(n) \
  tERROR Unused##n() override { return kErrNotImplemented; }
  QL_TASK_MANAGER_UNUSED_SLOTS(QL_DEFINE_UNUSED)
#undef QL_DEFINE_UNUSED

 private:
  // A host's profiles: the form kept under the profile's name in the XML storage file that
  // $QUINDLE_TASK_PROFILES names. Not found without that file or that name.
  tERROR StoredProfile(const char* name, cSerializable& profile) {
    const char* file = std::getenv("QUINDLE_TASK_PROFILES");
    Root* root = Root::Current();
    if (file == nullptr || file[0] == '\0' || root == nullptr) return kErrNotFound;
    hOBJECT storage = nullptr;
    tERROR result = QlSystemOf(Header())->CreateObject(&storage, kIidRegistry, kPidXmlStorage, 0);
    // Nothing has been opened yet, so this return skips the cleanup; from here on each path must
    // reach CloseObject.
    if (result < 0) return result;
    tDWORD size = 0;
    result = storage->system->SetPropertyString(&size, kPropStorageFileName, file, 0, kCodePageUtf8);
    if (result >= 0) result = storage->system->CreateObjectDone();
    cSerializable* stored = nullptr;
    // Each step runs just when the one before succeeded, while the cleanup below runs either way.
    // The stored form is copied out before it is deleted, and it stays null when the load was not
    // reached.
    if (result >= 0) result = root->LoadSerializable(&stored, storage, name, kAnyClass);
    if (result >= 0) result = stored->CopyTo(&profile, false);
    if (stored != nullptr) root->DeleteSerializable(stored);
    (void)storage->system->CloseObject();
    return result;
  }

  // The record of a profile operation with the answer the test set.
  static QlTaskManagerCall Call(tDWORD operation, const char* name, void* object, const cSerializable* described,
                                std::initializer_list<tDWORD> words) {
    QlTaskManagerCall call{};
    call.operation = operation;
    // Tells a call without a name from one with an empty name, which would look alike in the
    // zeroed field.
    call.hasName = name != nullptr;
    if (name != nullptr) std::strncpy(call.name, name, sizeof call.name - 1);
    call.object = object;
    call.objectSerId = described != nullptr ? described->GetSerId() : 0;
    // There is no bounds check: the callers here pass one or two words, and the array must hold as
    // many as a new caller adds.
    std::copy(words.begin(), words.end(), call.words);
    call.result = hooks::TaskManagerAnswer(operation);
    return call;
  }
  static tERROR Logged(tDWORD operation, const char* name, void* object, const cSerializable* described,
                       std::initializer_list<tDWORD> words) {
    const QlTaskManagerCall call = Call(operation, name, object, described, words);
    hooks::LogTaskManagerCall(call);
    return call.result;
  }

  tERROR Open(hOBJECT owner, hOBJECT* report) {
    Root* root = Root::Current();
    if (root == nullptr) return kErrUnexpected;
    Object* parent = owner != nullptr ? root->FindLive(owner) : nullptr;
    // An owner that is null or no longer live is replaced by the task manager itself, so the
    // report still gets a parent.
    if (parent == nullptr) parent = root->FindLive(Header());
    if (parent == nullptr) return kErrUnexpected;
    const ReportClassImpl& reports = ReportClass();
    const hOBJECT header = reports.New();
    if (header == nullptr) return kErrOutOfMemory;
    const tERROR adopted = root->AdoptBuiltin(*parent, reports, kIidReport, header, report);
    // Until the adoption succeeds the new object belongs to this method, which must delete it on
    // failure.
    if (adopted < 0) {
      reports.Delete(header);
      return adopted;
    }
    std::uint64_t records = 0;
    // The count is published only if the test has set records. An empty set still counts and gives
    // 0, unlike no set at all.
    if (hooks::ReportRecordCount(records)) {
      tDWORD size = 0;
      (void)QlSystemOf(*report)->SetProperty(&size, kPropReportRecordCount, &records, sizeof records);
    }
    return adopted;
  }
};

class TaskManagerClassImpl final : public BuiltinClassFor<TaskManager> {
 public:
  TaskManagerClassImpl() noexcept : BuiltinClassFor(kIidTaskManager, kPidTaskManager) {}

  // Answers the invisible-thread, roaming and user-request messages with kFalse and lets others
  // pass with kOk. The context and target play no part.
  tERROR Message(hOBJECT, tDWORD msgClass, tDWORD msgId, hOBJECT, void* buffer, tDWORD* size) const override {
    if (msgClass == kMsgClassInvisibleThread &&
        (msgId == kMsgRegisterInvisibleThread || msgId == kMsgUnregisterInvisibleThread)) {
      return kFalse;
    }
    if (msgClass == kMsgClassConnector && msgId == kMsgRoamingState) {
      // The console is never roaming.
      if (buffer == nullptr || size == nullptr || *size < sizeof(tDWORD)) return kErrInvalidArgument;
      const tDWORD roaming = 0;
      // Copied by bytes because the untyped buffer need not be aligned for a tDWORD. The size was
      // checked above and is not changed.
      std::memcpy(buffer, &roaming, sizeof roaming);
      return kFalse;
    }
    if (msgClass == kMsgClassConnector && msgId == kMsgUserRequest) return kFalse;
    return kOk;
  }
};

}  // namespace

const BuiltinClass& TaskManagerClass() {
  static const TaskManagerClassImpl instance;
  return instance;
}

}  // namespace quindle::core

// Test hooks of qlcore.so (export QuindleTestHooks): what is alive, failures on demand, refused
// names, the message log and message handlers. Process-wide; Reset() clears everything.
#pragma once

#include <quindle/types.h>

#include <cstddef>
#include <cstdint>

struct cSerializable;
namespace uvo {
struct IObject;
}

struct QlMessageLogEntry {
  hOBJECT target;
  tDWORD msgClass;
  tDWORD msgId;
  tERROR result;
};

// Answers a (class, id) before any receiver; whatever it answers, 0 included, is the result.
using QlTestMessageHandler = tERROR (*)(void* context, hOBJECT target, tDWORD msgClass, tDWORD msgId,
                                        hOBJECT msgContext, void* buffer, tDWORD* length);

// The far side of an interface's proxies: a call's interface, method, call flag and its argument
// values as the remote manager read them by type word (each widened to 64 bits; a buffer gives its
// pointer, then its count).
// One call about a report of the task manager: its open (slot 18), its operation 0 or 1, its close.
enum QlReportCallKind : tDWORD { kQlReportOpen, kQlReportCall1, kQlReportCall2, kQlReportClose };
struct QlReportCall {
  QlReportCallKind kind;
  hOBJECT report;  // null for an open that failed
  hOBJECT owner;   // an open's object
  // An open's two words; an operation's arguments.
  std::uintptr_t words[5];
  char name[64];   // an open's report name, cut to 63 bytes
  tERROR result;
};

// One call of the task manager's profile operations: its slot (3, 10, 16 or 21), the name, the
// object handed in, its numbers in the order given, and what it answered.
struct QlTaskManagerCall {
  tDWORD operation;
  char name[64];   // cut to 63 bytes; empty for a null name
  bool hasName;
  void* object;    // the configuration, the settings target or the request's argument
  tDWORD objectSerId;  // the object's class for 3, 10 and 16 (0 without one)
  tDWORD words[3];
  tERROR result;
};

using QlTestRemoteHandler = tERROR (*)(void* context, tIID iid, tDWORD method, tDWORD callFlag,
                                       const std::uint64_t* values, std::size_t count);

struct QlTestHooks {
  void (*Reset)();
  // Live objects of the root (not the root, not modules), oldest first: the count; up to
  // `capacity` of them written.
  std::size_t (*LiveObjects)(hOBJECT* objects, std::size_t capacity);
  // Live heap blocks of the root: the count, and their bytes when `bytes` is not null.
  std::size_t (*LiveBlocks)(std::size_t* bytes);
  // The n-th heap call (Alloc or Realloc) from now fails with 0x80000041; 0 clears.
  void (*FailHeapCall)(tDWORD n);
  // The next call of the named operation answers `code` and does nothing else. Names:
  // "QuindleLoad", "RegisterInterface", "RegisterCustomPropId", "ResolveImportTable",
  // "ResolveExport", "LoadPlugin", "CreateObject", "CreateObjectDone", "CloseObject",
  // "SendMessage", "RegisterMessageHandlers", "GetProperty", "SetProperty", "IniCommit" (the INI
  // object's commit).
  void (*FailOperation)(const char* name, tERROR code);
  // RegisterCustomPropId answers 0x800000C5 for this name.
  void (*RefuseName)(const char* name);
  // Messages sent, oldest first: the count; up to `capacity` written.
  std::size_t (*MessageLog)(QlMessageLogEntry* entries, std::size_t capacity);
  // Installs (or, with a null handler, removes) the handler of (class, id).
  void (*SetMessageHandler)(tDWORD msgClass, tDWORD msgId, QlTestMessageHandler handler, void* context);
  // Reports (leaks at QuindleUnload, refused heap pointers): the count; report i's text, valid
  // until the next report or Reset (null past the end).
  std::size_t (*ReportCount)();
  const char* (*Report)(std::size_t index);
  // Lines of the trace export, every level: the count; line i's text (null past the end), valid
  // until the next line or Reset, with its object and level.
  std::size_t (*TraceCount)();
  const char* (*TraceLine)(std::size_t index, hOBJECT* object, tDWORD* level);
  // The serialized form of an object of a registered class, as storages write it: the result;
  // *size gets the bytes needed, and up to `capacity` of them are written.
  tERROR (*SerializedForm)(const void* object, void* buffer, std::size_t capacity, std::size_t* size);
  // The task manager's profile of a name (null: none), which its slot 2 copies out; the caller
  // keeps it alive.
  void (*SetProfile)(const char* name, const cSerializable* profile);
  // The task manager's service of a name: an object (one reference per get), else `failure`
  // (both null and 0: none).
  void (*SetService)(const char* name, hOBJECT service, tERROR failure);
  // The references handed out and not given back for the service of a name.
  tDWORD (*ServiceReferences)(const char* name);
  // How long the thread pool waits for a task's end (30000 ms until set, and after Reset).
  void (*SetPoolTimeout)(tDWORD milliseconds);
  // Installs (or, with a null handler, removes) the far side of interface `iid`.
  void (*SetRemoteHandler)(tIID iid, QlTestRemoteHandler handler, void* context);
  // A proxy object of a registered interface, a child of `parent`: its table first, then its own
  // system interface, then a zeroed area of kProxyDataSize bytes.
  tERROR (*MakeProxy)(hOBJECT parent, tIID iid, hOBJECT* proxy);
  // Whether the format of trace line i began with the tag (QL_FORMAT_TAG); false past the end.
  bool (*TraceTagged)(std::size_t index);
  // The calls of a remote API table's entry since the root was loaded (0 past the table).
  tDWORD (*RemoteApiCalls)(tDWORD entry);
  // What the task manager's reports answer: opening (a failure opens none) and the report's
  // operations 0 and 1; 0 until set, and after Reset.
  void (*SetReportAnswers)(tERROR open, tERROR first, tERROR second);
  // Calls about reports, oldest first: the count; up to `capacity` written.
  std::size_t (*ReportCalls)(QlReportCall* calls, std::size_t capacity);
  // The current user object (99): `present` false makes its creation fail with 0x800000C5 (the
  // state until set, and after Reset); a null text leaves that property unset.
  void (*SetCurrentUser)(bool present, const char16_t* id, const char16_t* name);
  // While held, tasks added to a thread pool never start; finishing one drops it (0), and closing
  // the pool drops it without a report.
  void (*HoldPoolTasks)(bool held);
  // The next CreateObject of an object of interface `iid` answers `code` and makes nothing, however
  // many creations of other interfaces come first; 0 clears.
  void (*FailCreation)(tIID iid, tERROR code);
  // The threads on which a thread pool's task is in its run event: the count; up to `capacity` of
  // them written.
  std::size_t (*RunningPoolTasks)(tDWORD* threads, std::size_t capacity);

  // Task manager profile operations (slots 3, 10, 16, 21).
  // What the slot answers from now on (0 until set, and after Reset). Slot 16 answering success
  // copies the profile set for the task id's decimal text into the target, when there is one.
  void (*SetTaskManagerAnswer)(tDWORD operation, tERROR answer);
  // The calls of those slots, oldest first: the count; up to `capacity` written.
  std::size_t (*TaskManagerCalls)(QlTaskManagerCall* calls, std::size_t capacity);

  // Objects of the registry interface (13): the property ids set on them, in order (failed sets
  // too): the count; up to `capacity` written.
  std::size_t (*RegistryPropertySets)(tPROPID* ids, std::size_t capacity);
  // The next set of that property on such an object answers `code` and sets nothing; 0 clears.
  void (*FailRegistryProperty)(tPROPID id, tERROR code);
  // How many registry objects (13, 6) were closed, and how many CloseKey calls they had (key 0 too).
  tDWORD (*RegistryCloses)();
  tDWORD (*RegistryKeyCloses)();
  // The task manager's framework interface that remote API entry 27 hands out (null: none, the
  // state after Reset); the caller keeps it alive while it is set.
  void (*SetTaskManagerInterface)(uvo::IObject* frameworkInterface);
  // The records the task manager's reports hold (none until set, and after Reset; the bytes are
  // copied). With records set, a report opened carries their count as its 64-bit property
  // kPropReportRecordCount, and its operation 1 reads one: (tDWORD* size, index, buffer, capacity,
  // 0) copies record `index` and answers 0 with its size; a smaller capacity answers 0x80000044
  // with the size, an index past the end 0x800000C5. A failing answer set for operation 1 wins.
  void (*SetReportRecords)(const void* const* records, const tDWORD* sizes, std::size_t count);
};

using QlTestHooksFunction = const QlTestHooks* (*)();

extern "C" __attribute__((visibility("default"))) const QlTestHooks* QuindleTestHooks();

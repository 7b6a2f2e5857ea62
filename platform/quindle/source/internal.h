// The runtime's core inside qlcore.so: the root, one record per object (its system interface),
// modules, registrations and the heap. One root at a time; its state is guarded by its mutex,
// which is never held while plug-in code runs.
#pragma once

#include <quindle/plugin.h>
#include <quindle/serializable.h>
#include <quindle/test_hooks.h>

#include <pal/windows.h>
#include <thread_safety/thread_safety.h>

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quindle::core {

// A log handed to a test: up to `capacity` entries written, oldest first; the whole count.
template <class Entry>
tDWORD CopyLog(const std::vector<Entry>& log, Entry* out, std::size_t capacity) noexcept {
  for (std::size_t i = 0; i < log.size() && i < capacity; ++i) out[i] = log[i];
  return static_cast<tDWORD>(log.size());
}

class BuiltinClass;
class Module;
class Root;

// A plug-in's interface as RegisterInterface recorded it.
struct Registration {
  tIID iid = 0;
  tPID pid = 0;
  tDWORD subtype = 0;
  tDWORD version = 0;
  tDWORD vendor = 0;
  std::array<QlFunction, kQlInternalSlots> internal{};
  const QlFunction* external = nullptr;
  tDWORD externalCount = 0;
  std::vector<QlPropTableEntry> properties;
  tDWORD instanceSize = 0;
  tDWORD flags = 0;
  // The module whose load registered it (null outside a load); its unload drops it.
  const Module* module = nullptr;

  template <class F>
  F Internal(tDWORD slot) const noexcept {
    return reinterpret_cast<F>(internal[slot]);
  }
};

enum class ObjectKind { Root, Module, Plugin, Builtin };

// The record of one live object; it is the object's system interface (the header's second word).
class Object final : public IQuindleSystem {
 public:
  Object(Root& root, ObjectKind kind, hOBJECT header, tIID iid, tPID pid) noexcept
      : root_(root), kind_(kind), header_(header), iid_(iid), pid_(pid) {}
  ~Object() = default;

  tERROR GetProperty(tDWORD* size, tPROPID id, void* buffer, tDWORD bufferSize) override;
  tERROR SetProperty(tDWORD* size, tPROPID id, const void* buffer, tDWORD bufferSize) override;
  tERROR SetPropertyDword(tPROPID id, tDWORD value) override;
  hOBJECT GetParent(tIID iid) override;
  tERROR CreateObject(hOBJECT* object, tIID iid, tPID pid, tDWORD subtype) override;
  tERROR CreateObjectDone() override;
  tERROR ValidateObject(hOBJECT object, tIID iid, tDWORD reserved1, tDWORD reserved2, tDWORD reserved3) override;
  tERROR CloseObject() override;
  tERROR SetTraceLevel(tDWORD what, tDWORD level, tDWORD reserved) override;
  tERROR SendMessage(tDWORD msgClass, tDWORD msgId, hOBJECT context, void* buffer, tDWORD* length) override;
  tERROR CreateObjectQuick(hOBJECT* object, tIID iid, tPID pid, tDWORD subtype) override;
  tERROR Alloc(void** block, tDWORD size) override;
  tERROR Realloc(void** block, void* old, tDWORD size) override;
  tERROR Free(void* block) override;
  tERROR GetPropertyString(tDWORD* size, tPROPID id, void* buffer, tDWORD bufferSize, tCODEPAGE codePage) override;
  tERROR SetPropertyString(tDWORD* size, tPROPID id, const void* text, tDWORD textSize, tCODEPAGE codePage) override;
  void* GetPropPtr(tPROPID id) override;
  tERROR SetPropPtr(tPROPID id, void* value) override;
  tERROR RegisterMessageHandlers(const QlMessageHandlerRecord* records, tDWORD count) override;

#define QL_DECLARE_UNUSED(n) tERROR Unused##n() override;
  QL_SYSTEM_UNUSED_SLOTS(QL_DECLARE_UNUSED)
#undef QL_DECLARE_UNUSED

  Root& root_;
  const ObjectKind kind_;
  const hOBJECT header_;
  const tIID iid_;
  const tPID pid_;
  std::uint64_t serial_ = 0;
  std::shared_ptr<const Registration> registration_;
  const BuiltinClass* builtin_ = nullptr;
  Module* module_ = nullptr;
  // Guarded by the root's mutex.
  Object* parent_ = nullptr;
  std::vector<Object*> children_;  // oldest first
  struct Handler {
    Object* receiver;
    tDWORD msgClass;
  };
  std::vector<Handler> handlers_;  // receivers registered on this object, in order
  std::map<tPROPID, std::vector<unsigned char>> properties_;
  bool closing_ = false;

 private:
  const QlPropTableEntry* TableEntry(tPROPID id) const noexcept;
  tERROR GetTableProperty(const QlPropTableEntry& entry, tDWORD* size, void* buffer, tDWORD bufferSize);
  tERROR SetTableProperty(const QlPropTableEntry& entry, tDWORD* size, const void* buffer, tDWORD bufferSize);
};

// A loaded plug-in (or the built-in "params" module), handed out as a module object.
class Module final : public IQuindleModule {
 public:
  Module(Root& root, std::string name, HMODULE library, QlPluginEntry entry);

  tERROR Unused0() override;
  tERROR Unused1() override;
  tERROR Release(tDWORD reserved) override;

  hOBJECT Header() noexcept { return reinterpret_cast<hOBJECT>(static_cast<IQuindleModule*>(this)); }
  void Attach(Object* record) noexcept {
    system_ = record;
    data_ = nullptr;
  }

  Root& root_;
  const std::string name_;  // base name, lower case
  const HMODULE library_;   // null for a built-in module
  const QlPluginEntry entry_;
  Object* record_ = nullptr;
  // Guarded by the root's mutex.
  std::uint32_t references_ = 0;
  bool unloading_ = false;
};

class Root final : public IQuindleRoot {
 public:
  // The one root, or null.
  static Root* Current() noexcept;
  static tERROR Load(IQuindleRoot** out) noexcept;
  static tERROR Unload(IQuindleRoot* root) noexcept;

  tERROR RegisterInterface(tIID iid, tPID pid, tDWORD subtype, tDWORD version, tDWORD vendor,
                           const QlFunction* internalTable, tDWORD internalCount, const QlFunction* externalTable,
                           tDWORD externalCount, const QlPropTableEntry* properties, tDWORD propertyCount,
                           tDWORD instanceSize, tDWORD flags) override;
  tERROR RegisterCustomPropId(tPROPID* id, const char* name, tDWORD flags) override;
  tERROR ResolveImportTable(tDWORD* resolved, QlImportTableEntry* table, tPID importer) override;
  tERROR ResolveExport(QlFunction* cell, tDWORD kind, tDWORD id, tDWORD flag) override;
  tERROR RegisterDescriptor(const cSerDescriptor* descriptor) override;
  tERROR FindDescriptor(const cSerDescriptor** descriptor, tDWORD serId, hOBJECT unused) override;
  tERROR CreateSerializable(tDWORD serId, cSerializable** object) override;
  tERROR DestroySerializable(cSerializable* object) override;
  tERROR CopySerializable(cSerializable** cell, const cSerializable* source) override;
  tERROR RestoreSerializable(cSerializable** cell, const void* buffer, tDWORD size, tDWORD flags) override;
  tERROR StoreSerializable(const cSerializable* object, tDWORD serId, hOBJECT storage, const char* keyPath) override;
  tERROR LoadSerializable(cSerializable** cell, hOBJECT storage, const char* keyPath, tDWORD serId) override;
  tERROR LoadPlugin(hOBJECT* module, const char* name, tDWORD length, tCODEPAGE codePage) override;
  tERROR StoreSerializableField() override;
  tERROR CompareSerializables(const cSerializable* a, const cSerializable* b, tDWORD serId, tDWORD flags) override;
  tERROR AddRefSerializable(cSerializable* object) override;

#define QL_DECLARE_UNUSED(n) tERROR Unused##n() override;
  QL_ROOT_UNUSED_SLOTS(QL_DECLARE_UNUSED)
#undef QL_DECLARE_UNUSED

  hOBJECT Header() noexcept { return reinterpret_cast<hOBJECT>(static_cast<IQuindleRoot*>(this)); }
  Object& Self() noexcept { return *self_; }

  // Objects.
  tERROR Create(Object& parent, hOBJECT* out, tIID iid, tPID pid, tDWORD subtype);
  // Records `header`, made by the caller as `builtin`'s New makes one, as a built-in object of `iid`
  // under `parent`; on failure the caller still owns the memory.
  tERROR AdoptBuiltin(Object& parent, const BuiltinClass& builtin, tIID iid, hOBJECT header, hOBJECT* out);
  tERROR Complete(Object& object);
  tERROR Close(Object& object);
  // The live record of a header, or null; reads nothing behind an unknown pointer.
  Object* Find(const void* header) TSA_REQUIRES(mutex_);
  Object* FindLive(const void* header) TSA_EXCLUDES(mutex_);
  tERROR Message(Object& target, tDWORD msgClass, tDWORD msgId, hOBJECT context, void* buffer, tDWORD* length);
  tERROR AddHandlers(Object& target, const QlMessageHandlerRecord* records, tDWORD count);

  // Heap.
  tERROR AllocateBlock(void** block, tDWORD size) TSA_EXCLUDES(mutex_);
  tERROR ReallocateBlock(void** block, void* old, tDWORD size) TSA_EXCLUDES(mutex_);
  tERROR FreeBlock(void* block) TSA_EXCLUDES(mutex_);

  // Modules.
  tERROR ReleaseModule(Module& module);

  // For the hooks.
  std::size_t LiveObjects(hOBJECT* objects, std::size_t capacity) TSA_EXCLUDES(mutex_);
  std::size_t LiveBlocks(std::size_t* bytes) TSA_EXCLUDES(mutex_);

  // Serializables. Objects the root creates live on its heap, recorded with their descriptor.
  const cSerDescriptor* Descriptor(tDWORD serId) TSA_EXCLUDES(mutex_);
  // True when `serId` is `base`, or `base` is kAnyClass, or a base part of its descriptors is.
  bool IsBasedOn(tDWORD serId, tDWORD base) TSA_EXCLUDES(mutex_);
  // A new object on the root heap: a copy of `source`, or a default one when it is null.
  tERROR NewSerializable(const cSerDescriptor& descriptor, const cSerializable* source, cSerializable** object)
      TSA_EXCLUDES(mutex_);
  // Destroys and frees an object the root created, whatever its reference word says.
  void DeleteSerializable(cSerializable* object) TSA_EXCLUDES(mutex_);
  // Lowers the reference word; the last reference destroys and frees. 0x80000046 for an object the
  // root did not create.
  tERROR ReleaseSerializable(cSerializable* object) TSA_EXCLUDES(mutex_);
  // The serialized form of an object: its class id, then its fields (see serializables.cpp). What
  // storages write.
  tERROR SerializeObject(const cSerializable* object, std::vector<std::uint8_t>& form) TSA_EXCLUDES(mutex_);
  // A new object from a serialized form whose class is based on `expected` (kAnyClass: any); each
  // filled object then gets its load stages. Damage gives 0x8000005C and leaves nothing alive.
  tERROR RestoreObject(const void* form, std::size_t size, tDWORD expected, cSerializable** object)
      TSA_EXCLUDES(mutex_);

  // The last SetTraceLevel's level; false when none was set.
  bool TraceLevel(tDWORD& level) TSA_EXCLUDES(mutex_);
  void SetTraceLevelValue(tDWORD level) TSA_EXCLUDES(mutex_);

  ~Root();

  tsa::Mutex mutex_;

 private:
  Root() = default;

  tERROR Initialise();
  void Shutdown();
  Object* NewRecord(ObjectKind kind, hOBJECT header, tIID iid, tPID pid, Object* parent) TSA_REQUIRES(mutex_);
  void Forget(Object& object) TSA_REQUIRES(mutex_);
  void UnloadModule(Module& module);
  tERROR OpenModule(const std::string& base, Module*& module);
  Module* FindModule(std::string_view base) TSA_REQUIRES(mutex_);
  void DropRegistrations(const Module* module) TSA_REQUIRES(mutex_);
  void DropDescriptors(const Module* module) TSA_REQUIRES(mutex_);

  struct DescriptorEntry {
    const cSerDescriptor* descriptor;
    const Module* module;  // whose load registered it; its unload drops it
  };

  Object* self_ = nullptr;
  HANDLE heap_ = nullptr;
  std::uint64_t nextSerial_ TSA_GUARDED_BY(mutex_) = 1;
  std::unordered_map<const void*, std::unique_ptr<Object>> live_ TSA_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<const Registration>> registrations_ TSA_GUARDED_BY(mutex_);
  std::vector<std::unique_ptr<Module>> modules_ TSA_GUARDED_BY(mutex_);  // load order
  std::map<std::string, tPROPID, std::less<>> customIds_ TSA_GUARDED_BY(mutex_);
  tDWORD nextCustom_ TSA_GUARDED_BY(mutex_) = 1;
  std::unordered_map<void*, std::size_t> blocks_ TSA_GUARDED_BY(mutex_);
  std::unordered_map<tDWORD, DescriptorEntry> descriptors_ TSA_GUARDED_BY(mutex_);
  std::unordered_map<const void*, const cSerDescriptor*> serializables_ TSA_GUARDED_BY(mutex_);
  bool traceLevelSet_ TSA_GUARDED_BY(mutex_) = false;
  tDWORD traceLevel_ TSA_GUARDED_BY(mutex_) = 0;
};

// Built-in objects: C++ classes whose first word is their interface table, followed by the system
// and data words (BuiltinObject), each class listed in the table of BuiltinClasses() by
// (interface id, plug-in id).
class BuiltinClass {
 public:
  BuiltinClass(tIID iid, tPID pid) noexcept : iid_(iid), pid_(pid) {}
  virtual ~BuiltinClass() = default;

  tIID Iid() const noexcept { return iid_; }
  tPID Pid() const noexcept { return pid_; }

  // A new object with zeroed fields (the core sets its system and data words), or null.
  virtual hOBJECT New() const = 0;
  virtual void Delete(hOBJECT object) const noexcept = 0;
  // Properties served before the store, as a plug-in's table serves them (kinds 0, 4, 12, 32
  // and 48: a built-in object has no registered instance size for fields).
  virtual const QlPropTableEntry* Properties(tDWORD& count) const noexcept {
    count = 0;
    return nullptr;
  }
  // CreateObjectDone's answer.
  virtual tERROR InitDone(hOBJECT /*object*/) const { return kOk; }
  // At close, before the children close.
  virtual void PreClose(hOBJECT /*object*/) const {}
  // At close, after the children, before the memory goes.
  virtual void Closing(hOBJECT /*object*/) const {}
  // The object's own answer to a message sent to it; 0 passes it on.
  virtual tERROR Message(hOBJECT /*object*/, tDWORD /*msgClass*/, tDWORD /*msgId*/, hOBJECT /*context*/,
                         void* /*buffer*/, tDWORD* /*length*/) const {
    return kOk;
  }

 private:
  const tIID iid_;
  const tPID pid_;
};

// Base of built-in objects: Interface holds only the interface's virtual slots.
template <class Interface>
class BuiltinObject : public Interface {
 public:
  using InterfaceType = Interface;

  hOBJECT Header() noexcept { return reinterpret_cast<hOBJECT>(static_cast<Interface*>(this)); }

  IQuindleSystem* system_ = nullptr;
  void* data_ = nullptr;
};

// A built-in class whose objects are `Object`s (a final BuiltinObject), made with zeroed fields.
template <class Object>
class BuiltinClassFor : public BuiltinClass {
 public:
  using BuiltinClass::BuiltinClass;

  static Object& From(hOBJECT header) noexcept {
    return *static_cast<Object*>(reinterpret_cast<typename Object::InterfaceType*>(header));
  }
  hOBJECT New() const override {
    auto* object = new (std::nothrow) Object();
    return object != nullptr ? object->Header() : nullptr;
  }
  void Delete(hOBJECT header) const noexcept override { delete &From(header); }
};

// The folder of qlcore.so, UTF-16, without its last separator; empty when unknown (plugins.cpp).
std::u16string CoreFolder();

// The built-in classes (one source each).
const BuiltinClass& TaskManagerClass();
const BuiltinClass& Md5HashClass();
const BuiltinClass& Base64DecoderClass();
const BuiltinClass& StringObjectClass();
const BuiltinClass& CorvaneServiceClass();
const BuiltinClass& RegistryClass();
const BuiltinClass& ThreadPoolClass();
const BuiltinClass& CryptoHelperClass();
const BuiltinClass& GuiObjectClass();
const BuiltinClass& CurrentUserClass();
const BuiltinClass& ReportDbClass();
const BuiltinClass& DeviceControlServiceClass();
const BuiltinClass& WebControlTestAccessServiceClass();
const BuiltinClass& ProductServicesClass();
// The INI object over a byte stream (ini.cpp).
const BuiltinClass& IniBuiltin();
const BuiltinClass& AppActivityMonitorServiceClass();
// The folder search of a mask (file_enumerator.cpp).
const BuiltinClass& FileEnumeratorClass();

// The environment set-up over a registry object, and the path expansion with its expander
// (registry.cpp).
tERROR SetUpEnvironment(hOBJECT registry, IQuindleRoot* root) noexcept;
tERROR ExpandPath(const char16_t* path, char16_t* buffer, tDWORD* size) noexcept;

// The built-in classes, in the order in which plug-in id 0 finds them.
const std::vector<const BuiltinClass*>& BuiltinClasses();
// IID_IO's files and blocks of memory (io.cpp); the binary and XML file storages (file_storage.cpp).
const BuiltinClass& FileIoBuiltin() noexcept;
const BuiltinClass& MemoryIoBuiltin() noexcept;
const BuiltinClass& FileStorageBuiltin() noexcept;
const BuiltinClass& XmlStorageBuiltin() noexcept;

// A 32-bit value (1 to 4 bytes, zero-extended) of an object's property store, or `fallback` when
// none was set.
tDWORD StoredDword(hOBJECT object, tPROPID id, tDWORD fallback);
// The first non-empty text of the properties `ids`, as UTF-16; 0x80000046 when there is none.
tERROR StoredName(hOBJECT object, std::initializer_list<tPROPID> ids, std::u16string& name);

// The remote manager (remote.cpp): published on the root's custom property at load, its
// registrations dropped; the far sides the tests install; proxy objects of registered interfaces.
tERROR PublishRemoteManager(Root& root);
void SetRemoteHandler(tIID iid, QlTestRemoteHandler handler, void* context);
void ClearRemoteHandlers() noexcept;
// The calls of a remote API table's entry since the root was loaded.
tDWORD RemoteApiCalls(tDWORD entry);
// The task manager's framework interface that remote API entry 27 hands out; null: none.
void SetTaskManagerInterface(uvo::IObject* frameworkInterface) noexcept;
tERROR MakeProxy(hOBJECT parent, tIID iid, hOBJECT* proxy);

// The module whose DllMain(100) runs on this thread: its registrations go with it.
extern thread_local const Module* t_loadingModule;

// The root's exported functions by (kind, id); null when there is none.
QlFunction FindExport(tDWORD kind, tDWORD id) noexcept;

// A line of the format language (format.cpp); throws std::bad_alloc.
std::string FormatText(const char* format, va_list args);

// The string service (strings.cpp).
tERROR StringImport(QlWString* target, tDWORD position, tDWORD count, const void* text, tDWORD bytes,
                    tCODEPAGE codePage) noexcept;
tERROR StringExport(void* buffer, tDWORD bufferBytes, tCODEPAGE bufferCodePage, const void* text, tDWORD bytes,
                    tCODEPAGE codePage, tDWORD flags, tDWORD* written) noexcept;
tERROR StringCompare(const QlWString* string, tDWORD position, tDWORD count, const void* text, tDWORD bytes,
                     tCODEPAGE codePage, tDWORD flags, std::int32_t* order) noexcept;
tERROR StringFind(const QlWString* string, tDWORD position, tDWORD count, const void* pattern, tDWORD bytes,
                  tCODEPAGE codePage, tDWORD flags, tDWORD* found) noexcept;
tERROR StringSearchSet(const QlWString* string, tDWORD position, tDWORD count, const void* set, tDWORD bytes,
                       tCODEPAGE codePage, tDWORD flags, tDWORD mode, tDWORD* found) noexcept;
tERROR StringFoldCase(void* text, tDWORD bytes, tCODEPAGE codePage) noexcept;
tERROR StringUpperCase(void* text, tDWORD bytes, tCODEPAGE codePage) noexcept;

// Text in a code page (1200 UTF-16; -12 and -14 UTF-8) of at most `bytes` bytes, ended by its
// first NUL (kToTerminator: by the NUL alone). 0x80000046 for malformed text or another code page.
inline constexpr std::size_t kToTerminator = static_cast<std::size_t>(-1);
tERROR DecodeText(const void* text, std::size_t bytes, tCODEPAGE codePage, std::u16string& out);
// UTF-16 into a code page, with the terminator.
tERROR EncodeText(std::u16string_view text, tCODEPAGE codePage, std::string& out);
// The fill-or-report-size answer: the size always, the bytes when the buffer holds them (else
// 0x80000044).
tERROR CopyOut(const void* source, std::size_t count, tDWORD* size, void* buffer, tDWORD bufferSize) noexcept;
// The code page of a text property's value: narrow for 0x09, UTF-16 for 0x0A; 0 for another type.
tCODEPAGE PropertyCodePage(tPROPID id) noexcept;

namespace hooks {
// 0, or the code that the hooks make this call of `operation` answer.
tERROR InjectedFailure(const char* operation) noexcept;
bool HeapCallFails() noexcept;
bool NameRefused(std::string_view name) noexcept;
// A test handler's answer to (class, id): true and its result when one is installed.
bool HandleMessage(hOBJECT target, tDWORD msgClass, tDWORD msgId, hOBJECT context, void* buffer, tDWORD* length,
                   tERROR& result);
void LogMessage(hOBJECT target, tDWORD msgClass, tDWORD msgId, tERROR result) noexcept;
void Report(std::string text) noexcept;
void LogTrace(hOBJECT object, tDWORD level, std::string_view text, bool tagged) noexcept;
// The task manager's profile of that name, when a test set one.
const cSerializable* Profile(std::string_view name) noexcept;
// One reference to the service of that name: 0 and the service, a test's failure code, or
// 0x800000C5 when there is none.
tERROR TakeService(std::string_view name, hOBJECT& service) noexcept;
// Gives back one reference; 0x800000C5 when the service holds none.
tERROR GiveBackService(hOBJECT service) noexcept;
// What a report call of that kind answers (a close: 0).
tERROR ReportAnswer(QlReportCallKind kind) noexcept;
void LogReportCall(const QlReportCall& call) noexcept;
// Whether a test set report records, and their count.
bool ReportRecordCount(std::uint64_t& count) noexcept;
// Record `index` into the buffer (see SetReportRecords).
tERROR ReadReportRecord(std::uintptr_t index, tDWORD* size, void* buffer, std::uintptr_t capacity) noexcept;
// What a profile operation of the task manager answers, and its record.
tERROR TaskManagerAnswer(tDWORD operation) noexcept;
void LogTaskManagerCall(const QlTaskManagerCall& call) noexcept;
// How long the thread pool waits for a task's end, in milliseconds.
tDWORD PoolTimeout() noexcept;
// Whether tasks added now are kept from starting.
bool PoolTasksHeld() noexcept;
// 0, or the code that the hooks make this creation of an object of `iid` answer.
tERROR InjectedCreationFailure(tIID iid) noexcept;
// The calling thread enters (true) or leaves its pool task's run event.
void PoolTaskRunning(bool running) noexcept;
// The current user a test set: false when none; each text with whether it was given.
bool CurrentUser(std::u16string& id, bool& hasId, std::u16string& name, bool& hasName);
// A property set on a registry object: logged; 0, or the code a test armed for that id.
tERROR RegistryPropertySet(tPROPID id) noexcept;
void RegistryClosed() noexcept;
void RegistryKeyClosed() noexcept;
// The trace lines the core has kept since the last reset, for a hosting program too.
std::size_t RecordedTraceCount() noexcept;
const char* RecordedTraceLine(std::size_t index) noexcept;
tDWORD RecordedTraceLevel(std::size_t index) noexcept;
}  // namespace hooks

}  // namespace quindle::core

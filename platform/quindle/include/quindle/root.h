// The root object and the system interface of the older framework's runtime: C++ classes whose
// virtual tables are the interface tables (slot i is the i-th virtual function; no virtual
// destructor, so no slot is spent on one). Calls pass the object (this) first.
#pragma once

#include <quindle/types.h>

struct QlPropTableEntry;
struct QlImportTableEntry;
struct QlMessageHandlerRecord;
struct cSerializable;
struct cSerDescriptor;

// A slot that no caller uses; it answers 0x80000043.
#define QL_UNUSED_SLOT(n) virtual tERROR Unused##n() = 0;

// The unused slots, for implementations (X(n) for each).
#define QL_ROOT_UNUSED_SLOTS(X) X(1) X(2) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(33) X(37) X(38) X(41) X(42) X(43) X(44) X(45) X(47)
#define QL_SYSTEM_UNUSED_SLOTS(X) X(1) X(2) X(3) X(4) X(5) X(7) X(8) X(9) X(11) X(12) X(13) X(14) X(16) X(17) X(18) X(22) X(25) X(26) X(27) X(29) X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40) X(41) X(42) X(43) X(44) X(46) X(47) X(48) X(49) X(50) X(51) X(55) X(56) X(59) X(60) X(61) X(64) X(65) X(66) X(67) X(68) X(69) X(71) X(72) X(73) X(74) X(75) X(76) X(77) X(78) X(79) X(80) X(81)

class IQuindleRoot {
 public:
  // 0: Registers a plug-in's interface (one object class).
  virtual tERROR RegisterInterface(tIID iid, tPID pid, tDWORD subtype, tDWORD version, tDWORD vendor, const QlFunction* internalTable, tDWORD internalCount, const QlFunction* externalTable, tDWORD externalCount, const QlPropTableEntry* properties, tDWORD propertyCount, tDWORD instanceSize, tDWORD flags) = 0;
  QL_UNUSED_SLOT(1)
  QL_UNUSED_SLOT(2)
  // 3: One id per name (exact bytes), made at the name's first call; its type from the flags.
  virtual tERROR RegisterCustomPropId(tPROPID* id, const char* name, tDWORD flags) = 0;
  QL_UNUSED_SLOT(4)
  QL_UNUSED_SLOT(5)
  QL_UNUSED_SLOT(6)
  QL_UNUSED_SLOT(7)
  QL_UNUSED_SLOT(8)
  QL_UNUSED_SLOT(9)
  QL_UNUSED_SLOT(10)
  QL_UNUSED_SLOT(11)
  QL_UNUSED_SLOT(12)
  // 13: Fills each cell of a table ended by an all-zero entry; *resolved gets the count filled.
  virtual tERROR ResolveImportTable(tDWORD* resolved, QlImportTableEntry* table, tPID importer) = 0;
  // 14: One exported function by (kind, id) into the cell; null and 0x800000C5 when unknown.
  virtual tERROR ResolveExport(QlFunction* cell, tDWORD kind, tDWORD id, tDWORD flag) = 0;
  virtual tERROR RegisterDescriptor(const cSerDescriptor* descriptor) = 0;
  QL_UNUSED_SLOT(16)
  QL_UNUSED_SLOT(17)
  QL_UNUSED_SLOT(18)
  QL_UNUSED_SLOT(19)
  QL_UNUSED_SLOT(20)
  QL_UNUSED_SLOT(21)
  QL_UNUSED_SLOT(22)
  QL_UNUSED_SLOT(23)
  QL_UNUSED_SLOT(24)
  QL_UNUSED_SLOT(25)
  QL_UNUSED_SLOT(26)
  QL_UNUSED_SLOT(27)
  QL_UNUSED_SLOT(28)
  virtual tERROR FindDescriptor(const cSerDescriptor** descriptor, tDWORD serId, hOBJECT unused) = 0;
  virtual tERROR CreateSerializable(tDWORD serId, cSerializable** object) = 0;
  virtual tERROR DestroySerializable(cSerializable* object) = 0;
  virtual tERROR CopySerializable(cSerializable** cell, const cSerializable* source) = 0;
  QL_UNUSED_SLOT(33)
  virtual tERROR RestoreSerializable(cSerializable** cell, const void* buffer, tDWORD size, tDWORD flags) = 0;
  virtual tERROR StoreSerializable(const cSerializable* object, tDWORD serId, hOBJECT storage, const char* keyPath) = 0;
  virtual tERROR LoadSerializable(cSerializable** cell, hOBJECT storage, const char* keyPath, tDWORD serId) = 0;
  QL_UNUSED_SLOT(37)
  QL_UNUSED_SLOT(38)
  // 39: Loads a plug-in by file name (NUL or length ends it; case ignored); out: its module object.
  virtual tERROR LoadPlugin(hOBJECT* module, const char* name, tDWORD length, tCODEPAGE codePage) = 0;
  virtual tERROR StoreSerializableField() = 0;
  QL_UNUSED_SLOT(41)
  QL_UNUSED_SLOT(42)
  QL_UNUSED_SLOT(43)
  QL_UNUSED_SLOT(44)
  QL_UNUSED_SLOT(45)
  virtual tERROR CompareSerializables(const cSerializable* a, const cSerializable* b, tDWORD serId, tDWORD flags) = 0;
  QL_UNUSED_SLOT(47)
  virtual tERROR AddRefSerializable(cSerializable* object) = 0;

  // The root is an object too: its header's second and third words.
  IQuindleSystem* System() const noexcept { return system_; }

  // The root's system interface as clients call it (bodies after IQuindleSystem).
  tERROR CreateObject(hOBJECT* object, tIID iid, tPID pid, tDWORD subtype);
  tERROR SetTraceLevel(tDWORD what, tDWORD level, tDWORD reserved);
  tERROR CreateObjectQuick(hOBJECT* object, tIID iid, tPID pid, tDWORD subtype);
  tERROR Alloc(void** block, tDWORD size);
  tERROR Realloc(void** block, void* old, tDWORD size);
  tERROR Free(void* block);
  void* GetPropPtr(tPROPID id);
  tERROR SetPropPtr(tPROPID id, void* value);

  // Slots 3, 35, 36 and 39 under the names the plug-ins use.
  tERROR FindPropertyId(tPROPID* id, const char* name, tDWORD flags) { return RegisterCustomPropId(id, name, flags); }
  tERROR SerializeToStorage(const cSerializable* object, tDWORD serId, hOBJECT storage, const char* keyPath) {
    return StoreSerializable(object, serId, storage, keyPath);
  }
  tERROR DeserializeFromStorage(cSerializable** cell, hOBJECT storage, const char* keyPath, tDWORD serId) {
    return LoadSerializable(cell, storage, keyPath, serId);
  }
  tERROR LoadModule(hOBJECT* module, const char* name, tDWORD length, tCODEPAGE codePage) {
    return LoadPlugin(module, name, length, codePage);
  }

 protected:
  IQuindleRoot() = default;
  ~IQuindleRoot() = default;
  IQuindleRoot(const IQuindleRoot&) = delete;
  IQuindleRoot& operator=(const IQuindleRoot&) = delete;

  IQuindleSystem* system_ = nullptr;
  void* data_ = nullptr;
};

// 82 slots.
class IQuindleSystem {
 public:
  virtual tERROR GetProperty(tDWORD* size, tPROPID id, void* buffer, tDWORD bufferSize) = 0;
  QL_UNUSED_SLOT(1)
  QL_UNUSED_SLOT(2)
  QL_UNUSED_SLOT(3)
  QL_UNUSED_SLOT(4)
  QL_UNUSED_SLOT(5)
  virtual tERROR SetProperty(tDWORD* size, tPROPID id, const void* buffer, tDWORD bufferSize) = 0;
  QL_UNUSED_SLOT(7)
  QL_UNUSED_SLOT(8)
  QL_UNUSED_SLOT(9)
  virtual tERROR SetPropertyDword(tPROPID id, tDWORD value) = 0;
  QL_UNUSED_SLOT(11)
  QL_UNUSED_SLOT(12)
  QL_UNUSED_SLOT(13)
  QL_UNUSED_SLOT(14)
  // 15: The parent (iid 0) or the nearest ancestor of that interface; null when none.
  virtual hOBJECT GetParent(tIID iid) = 0;
  QL_UNUSED_SLOT(16)
  QL_UNUSED_SLOT(17)
  QL_UNUSED_SLOT(18)
  // 19: Makes a child of this object; pid 0 takes the first implementation.
  virtual tERROR CreateObject(hOBJECT* object, tIID iid, tPID pid, tDWORD subtype) = 0;
  // 20: Completes the object's creation.
  virtual tERROR CreateObjectDone() = 0;
  // 21: 0 for a live object (of the interface, unless 0), else 0x80000046.
  virtual tERROR ValidateObject(hOBJECT object, tIID iid, tDWORD reserved1, tDWORD reserved2, tDWORD reserved3) = 0;
  QL_UNUSED_SLOT(22)
  // 23: Closes the object: its children first, newest first.
  virtual tERROR CloseObject() = 0;
  virtual tERROR SetTraceLevel(tDWORD what, tDWORD level, tDWORD reserved) = 0;
  QL_UNUSED_SLOT(25)
  QL_UNUSED_SLOT(26)
  QL_UNUSED_SLOT(27)
  // 28: 1 when a receiver processed it, 2 when none did.
  virtual tERROR SendMessage(tDWORD msgClass, tDWORD msgId, hOBJECT context, void* buffer, tDWORD* length) = 0;
  QL_UNUSED_SLOT(29)
  QL_UNUSED_SLOT(30)
  QL_UNUSED_SLOT(31)
  QL_UNUSED_SLOT(32)
  QL_UNUSED_SLOT(33)
  QL_UNUSED_SLOT(34)
  QL_UNUSED_SLOT(35)
  QL_UNUSED_SLOT(36)
  QL_UNUSED_SLOT(37)
  QL_UNUSED_SLOT(38)
  QL_UNUSED_SLOT(39)
  QL_UNUSED_SLOT(40)
  QL_UNUSED_SLOT(41)
  QL_UNUSED_SLOT(42)
  QL_UNUSED_SLOT(43)
  QL_UNUSED_SLOT(44)
  // 45: CreateObject, then CreateObjectDone.
  virtual tERROR CreateObjectQuick(hOBJECT* object, tIID iid, tPID pid, tDWORD subtype) = 0;
  QL_UNUSED_SLOT(46)
  QL_UNUSED_SLOT(47)
  QL_UNUSED_SLOT(48)
  QL_UNUSED_SLOT(49)
  QL_UNUSED_SLOT(50)
  QL_UNUSED_SLOT(51)
  virtual tERROR Alloc(void** block, tDWORD size) = 0;
  virtual tERROR Realloc(void** block, void* old, tDWORD size) = 0;
  virtual tERROR Free(void* block) = 0;
  QL_UNUSED_SLOT(55)
  QL_UNUSED_SLOT(56)
  virtual tERROR GetPropertyString(tDWORD* size, tPROPID id, void* buffer, tDWORD bufferSize, tCODEPAGE codePage) = 0;
  virtual tERROR SetPropertyString(tDWORD* size, tPROPID id, const void* text, tDWORD textSize, tCODEPAGE codePage) = 0;
  QL_UNUSED_SLOT(59)
  QL_UNUSED_SLOT(60)
  QL_UNUSED_SLOT(61)
  // 62: The property's pointer-sized value, null when unset.
  virtual void* GetPropPtr(tPROPID id) = 0;
  virtual tERROR SetPropPtr(tPROPID id, void* value) = 0;
  void* GetPropertyObject(tPROPID id) { return GetPropPtr(id); }
  QL_UNUSED_SLOT(64)
  QL_UNUSED_SLOT(65)
  QL_UNUSED_SLOT(66)
  QL_UNUSED_SLOT(67)
  QL_UNUSED_SLOT(68)
  QL_UNUSED_SLOT(69)
  virtual tERROR RegisterMessageHandlers(const QlMessageHandlerRecord* records, tDWORD count) = 0;
  QL_UNUSED_SLOT(71)
  QL_UNUSED_SLOT(72)
  QL_UNUSED_SLOT(73)
  QL_UNUSED_SLOT(74)
  QL_UNUSED_SLOT(75)
  QL_UNUSED_SLOT(76)
  QL_UNUSED_SLOT(77)
  QL_UNUSED_SLOT(78)
  QL_UNUSED_SLOT(79)
  QL_UNUSED_SLOT(80)
  QL_UNUSED_SLOT(81)

 protected:
  IQuindleSystem() = default;
  ~IQuindleSystem() = default;
  IQuindleSystem(const IQuindleSystem&) = delete;
  IQuindleSystem& operator=(const IQuindleSystem&) = delete;
};

inline tERROR IQuindleRoot::CreateObject(hOBJECT* object, tIID iid, tPID pid, tDWORD subtype) {
  return system_->CreateObject(object, iid, pid, subtype);
}
inline tERROR IQuindleRoot::SetTraceLevel(tDWORD what, tDWORD level, tDWORD reserved) {
  return system_->SetTraceLevel(what, level, reserved);
}
inline tERROR IQuindleRoot::CreateObjectQuick(hOBJECT* object, tIID iid, tPID pid, tDWORD subtype) {
  return system_->CreateObjectQuick(object, iid, pid, subtype);
}
inline tERROR IQuindleRoot::Alloc(void** block, tDWORD size) { return system_->Alloc(block, size); }
inline tERROR IQuindleRoot::Realloc(void** block, void* old, tDWORD size) {
  return system_->Realloc(block, old, size);
}
inline tERROR IQuindleRoot::Free(void* block) { return system_->Free(block); }
inline void* IQuindleRoot::GetPropPtr(tPROPID id) { return system_->GetPropPtr(id); }
inline tERROR IQuindleRoot::SetPropPtr(tPROPID id, void* value) { return system_->SetPropPtr(id, value); }

#undef QL_UNUSED_SLOT

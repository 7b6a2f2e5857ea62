// A root and a system interface for tests that stand in for the runtime's: every operation
// answers 0x80000043 (not implemented), exports are not found, and a test overrides the few it
// watches or bends.
#pragma once

#include <quindle/root.h>

namespace quindle::test {

// Gives tests complete root and system objects, so that code written against IQuindleRoot and
// IQuindleSystem can run without the runtime. A test derives from either class, overrides what it
// needs and, for the root, hands in its system through SetSystem. Calls left alone fail, and apart
// from ResolveExport they write nothing to their out parameters. One macro fills the unused slots
// of both interfaces, so the second class has to follow the first.
class RefusingRoot : public IQuindleRoot {
 public:
  tERROR RegisterInterface(tIID, tPID, tDWORD, tDWORD, tDWORD, const QlFunction*, tDWORD, const QlFunction*, tDWORD,
                           const QlPropTableEntry*, tDWORD, tDWORD, tDWORD) override {
    return kErrNotImplemented;
  }
  // The id stays unwritten, so a caller has to look at the result before using it, as the
  // plug-in's ObjectInit does.
  tERROR RegisterCustomPropId(tPROPID*, const char*, tDWORD) override { return kErrNotImplemented; }
  tERROR ResolveImportTable(tDWORD*, QlImportTableEntry*, tPID) override { return kErrNotImplemented; }
  // Clearing the cell keeps a caller from jumping through a stale pointer after the failure.
  tERROR ResolveExport(QlFunction* cell, tDWORD, tDWORD, tDWORD) override {
    *cell = nullptr;
    return kErrNotFound;
  }
  tERROR RegisterDescriptor(const cSerDescriptor*) override { return kErrNotImplemented; }
  tERROR FindDescriptor(const cSerDescriptor**, tDWORD, hOBJECT) override { return kErrNotImplemented; }
  tERROR CreateSerializable(tDWORD, cSerializable**) override { return kErrNotImplemented; }
  tERROR DestroySerializable(cSerializable*) override { return kErrNotImplemented; }
  tERROR CopySerializable(cSerializable**, const cSerializable*) override { return kErrNotImplemented; }
  tERROR RestoreSerializable(cSerializable**, const void*, tDWORD, tDWORD) override { return kErrNotImplemented; }
  tERROR StoreSerializable(const cSerializable*, tDWORD, hOBJECT, const char*) override { return kErrNotImplemented; }
  tERROR LoadSerializable(cSerializable**, hOBJECT, const char*, tDWORD) override { return kErrNotImplemented; }
  tERROR LoadPlugin(hOBJECT*, const char*, tDWORD, tCODEPAGE) override { return kErrNotImplemented; }
  tERROR StoreSerializableField() override { return kErrNotImplemented; }
  tERROR CompareSerializables(const cSerializable*, const cSerializable*, tDWORD, tDWORD) override {
    return kErrNotImplemented;
  }
  tERROR AddRefSerializable(cSerializable*) override { return kErrNotImplemented; }
// Makes one override from a slot number: 5 gives Unused5(). It has to stay defined until the
// system class below has used it too.
#define QL_TEST_REFUSED_SLOT(n) \
  tERROR Unused##n() override { return kErrNotImplemented; }
  QL_ROOT_UNUSED_SLOTS(QL_TEST_REFUSED_SLOT)

 protected:
  // The system interface the root answers with (null until set).
  void SetSystem(IQuindleSystem* system) noexcept { system_ = system; }
};

// Its two pointer-returning calls, GetParent and GetPropPtr, have no room for an error code and
// answer null instead, so a caller cannot tell a refusal from a missing parent or an unset
// property.
class RefusingSystem : public IQuindleSystem {
 public:
  tERROR GetProperty(tDWORD*, tPROPID, void*, tDWORD) override { return kErrNotImplemented; }
  tERROR SetProperty(tDWORD*, tPROPID, const void*, tDWORD) override { return kErrNotImplemented; }
  tERROR SetPropertyDword(tPROPID, tDWORD) override { return kErrNotImplemented; }
  hOBJECT GetParent(tIID) override { return nullptr; }
  tERROR CreateObject(hOBJECT*, tIID, tPID, tDWORD) override { return kErrNotImplemented; }
  tERROR CreateObjectDone() override { return kErrNotImplemented; }
  tERROR ValidateObject(hOBJECT, tIID, tDWORD, tDWORD, tDWORD) override { return kErrNotImplemented; }
  tERROR CloseObject() override { return kErrNotImplemented; }
  tERROR SetTraceLevel(tDWORD, tDWORD, tDWORD) override { return kErrNotImplemented; }
  tERROR SendMessage(tDWORD, tDWORD, hOBJECT, void*, tDWORD*) override { return kErrNotImplemented; }
  tERROR CreateObjectQuick(hOBJECT*, tIID, tPID, tDWORD) override { return kErrNotImplemented; }
  // A test that needs memory has to override Alloc, Realloc and Free together; replacing Alloc
  // alone would leave Free refusing its blocks.
  tERROR Alloc(void**, tDWORD) override { return kErrNotImplemented; }
  tERROR Realloc(void**, void*, tDWORD) override { return kErrNotImplemented; }
  tERROR Free(void*) override { return kErrNotImplemented; }
  tERROR GetPropertyString(tDWORD*, tPROPID, void*, tDWORD, tCODEPAGE) override { return kErrNotImplemented; }
  tERROR SetPropertyString(tDWORD*, tPROPID, const void*, tDWORD, tCODEPAGE) override { return kErrNotImplemented; }
  void* GetPropPtr(tPROPID) override { return nullptr; }
  tERROR SetPropPtr(tPROPID, void*) override { return kErrNotImplemented; }
  tERROR RegisterMessageHandlers(const QlMessageHandlerRecord*, tDWORD) override { return kErrNotImplemented; }
  QL_SYSTEM_UNUSED_SLOTS(QL_TEST_REFUSED_SLOT)
#undef QL_TEST_REFUSED_SLOT
};

}  // namespace quindle::test

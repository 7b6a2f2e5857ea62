// A test plug-in that registers the way the registry mapper does: property kinds 0, 3, 4, 12, 32,
// 35 and 48, internal slots 1, 2, 3, 5, 6 and 10. Every call of the runtime into it is sent back
// as a message (class kTestEventClass, id the event, the object as context) to the root, where
// the tests' handlers record it. QL_TEST_MODE_REFUSING: the entry answers 0; QL_TEST_MODE_FAILING:
// it answers 1 with a failure.
#include "test_plugin.h"

#include <quindle/plugin.h>

#include <cstring>

namespace {

// Loading stores the root and, in the plain build, registers two tables: one of properties, served
// either by getter and setter functions or straight from a value, a constant or an instance field,
// and one of internal calls. From then on the runtime drives the code through those tables, and
// the lifecycle functions report their events through g_root. The state of one object lives in its
// QlTestInstance, while the root and both tables are shared by the whole library.
IQuindleRoot* g_root = nullptr;
QlPropTableEntry g_properties[8];
QlFunction g_internal[kQlInternalSlots];

// The object's own method table (its first word) and the placeholder ObjectNew leaves in the second.
const QlFunction kMethods[1] = {nullptr};
const QlFunction* const kPlaceholderTable = kMethods;
// Read as an object, this address yields kMethods as its method table, whose single entry is null.
// It serves for comparing pointers, not for calling.
const void* const kPlaceholder = &kPlaceholderTable;

QlTestInstance& InstanceOf(hOBJECT object) {
  return *static_cast<QlTestInstance*>(object->data);
}

void Event(tDWORD event, hOBJECT object) {
  if (g_root != nullptr) g_root->System()->SendMessage(kTestEventClass, event, object, nullptr, nullptr);
}

// A null buffer is a size query and succeeds with 4. With a buffer of 3 bytes the size becomes 0
// and the call fails; with 16 bytes it copies 4 and reports 4.
tERROR GetDword(tDWORD value, tDWORD* size, void* buffer, tDWORD bufferSize) {
  if (buffer == nullptr) {
    *size = 4;
    return 0;
  }
  if (bufferSize < 4) {
    *size = 0;
    return quindle::kErrBufferTooSmall;
  }
  std::memcpy(buffer, &value, 4);
  *size = 4;
  return 0;
}

tERROR GetReadOnly(hOBJECT object, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) {
  return GetDword(InstanceOf(object).readOnly, size, buffer, bufferSize);
}

tERROR SetReadOnly(hOBJECT object, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) {
  if (bufferSize < 4) {
    *size = 0;
    return quindle::kErrBufferTooSmall;
  }
  std::memcpy(&InstanceOf(object).readOnly, buffer, 4);
  *size = 4;
  return 0;
}

tERROR GetPath(hOBJECT object, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) {
  QlTestInstance& instance = InstanceOf(object);
  *size = instance.pathSize;
  // The size is set before this test, so a query returns the needed bytes and an empty path
  // succeeds with size 0, whatever the buffer.
  if (buffer == nullptr || instance.pathSize == 0) return 0;
  if (bufferSize < instance.pathSize) {
    *size = 0;
    return quindle::kErrBufferTooSmall;
  }
  std::memcpy(buffer, instance.path, instance.pathSize);
  return 0;
}

tERROR SetPath(hOBJECT object, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) {
  QlTestInstance& instance = InstanceOf(object);
  // The size is reported even when the path is refused below. Up to 256 bytes fit; 257 fails and
  // leaves the old path and its length as they were.
  if (size != nullptr) *size = bufferSize;
  if (buffer == nullptr || bufferSize == 0) return 0;
  if (bufferSize > sizeof instance.path) return quindle::kErrBufferTooSmall;
  std::memcpy(instance.path, buffer, bufferSize);
  instance.pathSize = bufferSize;
  return 0;
}

tERROR GetUnderlying(hOBJECT object, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) {
  if (size != nullptr) *size = sizeof(hOBJECT);
  if (buffer == nullptr) return 0;
  if (bufferSize < sizeof(hOBJECT)) return quindle::kErrBufferTooSmall;
  std::memcpy(buffer, &InstanceOf(object).underlying, sizeof(hOBJECT));
  return 0;
}

tERROR SetUnderlying(hOBJECT object, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) {
  if (bufferSize < sizeof(hOBJECT)) return quindle::kErrBufferTooSmall;
  std::memcpy(&InstanceOf(object).underlying, buffer, sizeof(hOBJECT));
  if (size != nullptr) *size = sizeof(hOBJECT);
  return 0;
}

tERROR ObjectNew(hOBJECT object, tDWORD construct) {
  if (construct != 0) {
    object->table = kMethods;
    object->system = static_cast<IQuindleSystem*>(const_cast<void*>(kPlaceholder));
  }
  Event(construct != 0 ? kEventConstruct : kEventDestroy, object);
  return 0;
}

tERROR ObjectInit(hOBJECT object) {
  QlTestInstance& instance = InstanceOf(object);
  instance.systemAtInit = object->system;
  instance.parentAtInit = QlSystemOf(object)->GetParent(0);
  // Sent before the failure check, so a failing initialisation is still recorded.
  Event(kEventInit, object);
  // A test asks for a failing initialisation through the root's custom property.
  tPROPID failId = 0;
  // A root that refuses the id gives a negative answer, and the property is then not asked for.
  // Any non-null pointer triggers the failure; its target is not read.
  if (g_root->RegisterCustomPropId(&failId, kFailInitProperty, 0xC00000) >= 0 &&
      g_root->System()->GetPropPtr(failId) != nullptr) {
    return quindle::kErrUnexpected;
  }
  return 0;
}

tERROR ObjectInitDone(hOBJECT object) {
  Event(kEventInitDone, object);
  return 0;
}

tERROR ObjectPreClose(hOBJECT object) {
  Event(kEventPreClose, object);
  return 0;
}

tERROR ObjectClose(hOBJECT object) {
  Event(kEventClose, object);
  return 0;
}

// Keeps the latest message and counts them all. The result is whatever stands in the answer field,
// which a test can set through kPropAnswer to pick the code returned here.
tERROR MsgReceive(hOBJECT receiver, tDWORD msgClass, tDWORD msgId, hOBJECT, hOBJECT, hOBJECT, void*,
                  tDWORD* length) {
  QlTestInstance& instance = InstanceOf(receiver);
  instance.lastClass = msgClass;
  instance.lastId = msgId;
  instance.lastLength = length;
  ++instance.received;
  return static_cast<tERROR>(instance.answer);
}

template <class F>
QlFunction Slot(F function) {
  // The slots share one pointer type, so the true signature is lost here: a function put in the
  // wrong slot would still compile.
  return reinterpret_cast<QlFunction>(function);
}

[[maybe_unused]] tERROR Register() {
  // The second member changes its meaning with the kind: the value itself here, an address for the
  // constant text, an offset for the fields, and 0 where functions do the work.
  g_properties[0] = {0x21A00082, 1, 4, quindle::kPropValue, nullptr, nullptr};
  g_properties[1] = {0x20900083, reinterpret_cast<std::uintptr_t>(kTestComment), sizeof kTestComment,
                     quindle::kPropConstData, nullptr, nullptr};
  g_properties[2] = {kPropReadOnly, 0, 0, quindle::kPropHandlers, GetReadOnly, SetReadOnly};
  g_properties[3] = {kPropFlag35, offsetof(QlTestInstance, flag), 4, quindle::kPropFieldFlagged, nullptr, nullptr};
  g_properties[4] = {kPropAnswer, offsetof(QlTestInstance, answer), 4, quindle::kPropField, nullptr, nullptr};
  g_properties[5] = {kPropPath, 0, 0, quindle::kPropHandlersFlagged, GetPath, SetPath};
  g_properties[6] = {kPropUnderlying, 0, 0, quindle::kPropHandlersObject, GetUnderlying, SetUnderlying};
  g_properties[7] = {kPropLastLength, offsetof(QlTestInstance, lastLength), sizeof(void*), quindle::kPropField,
                     nullptr, nullptr};
  std::memset(g_internal, 0, sizeof g_internal);
  g_internal[kQlObjectNew] = Slot(ObjectNew);
  g_internal[kQlObjectInit] = Slot(ObjectInit);
  g_internal[kQlObjectInitDone] = Slot(ObjectInitDone);
  g_internal[kQlObjectPreClose] = Slot(ObjectPreClose);
  g_internal[kQlObjectClose] = Slot(ObjectClose);
  g_internal[kQlMsgReceive] = Slot(MsgReceive);
  // The 8 has to match the number of entries filled above, and the instance size must cover the
  // offsets they name.
  return g_root->RegisterInterface(kTestIid, kTestPid, 0, 1, 100, g_internal, kQlInternalSlots, nullptr, 0,
                                   g_properties, 8, sizeof(QlTestInstance), 0);
}

}  // namespace

// On load, reserved points to a result that the plug-in fills; on unload it is not touched. Other
// reasons do nothing and answer 1.
extern "C" __attribute__((visibility("default"))) std::int32_t DllMain(void* root, std::uint32_t reason,
                                                                       void* reserved) {
  if (reason == QL_PLUGIN_LOAD) {
    g_root = static_cast<IQuindleRoot*>(root);
    auto* result = static_cast<tERROR*>(reserved);
    *result = 0;
    Event(kEventLoad, nullptr);
#if defined(QL_TEST_MODE_REFUSING)
    return 0;
#elif defined(QL_TEST_MODE_FAILING)
    *result = quindle::kErrUnexpected;
    return 1;
#else
    *result = Register();
    return *result < 0 ? 0 : 1;
#endif
  }
  if (reason == QL_PLUGIN_UNLOAD) {
    // The order matters: once g_root is null, Event sends nothing and the unload would go unseen.
    Event(kEventUnload, nullptr);
    g_root = nullptr;
  }
  return 1;
}

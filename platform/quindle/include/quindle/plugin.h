// What a plug-in of the older framework hands its runtime: the entry's reasons, the tables of an
// interface registration, import tables and message-handler records.
#pragma once

#include <quindle/root.h>

// The plug-in library's exported entry, called by the runtime with reason 100 (the root as first
// argument, a pointer to a tERROR the plug-in writes as third) and 101 (root, 101, null).
using QlPluginEntry = std::int32_t (*)(void* root, std::uint32_t reason, void* reserved);
inline constexpr std::uint32_t QL_PLUGIN_LOAD = 100;
inline constexpr std::uint32_t QL_PLUGIN_UNLOAD = 101;

// One property of a registered interface. Kinds: 4 the value word is the value; 12 it points to
// constant data of `size` bytes; 3 and 35 it is the offset of a `size`-byte field of the instance
// data; 0, 32 and 48 the handlers serve the property.
using QlPropHandler = tERROR (*)(hOBJECT object, tDWORD* size, tPROPID id, void* buffer, tDWORD bufferSize);
struct QlPropTableEntry {
  tPROPID id;
  std::uintptr_t value;
  tDWORD size;
  tDWORD kind;
  QlPropHandler get;
  QlPropHandler set;
};

namespace quindle {
inline constexpr tDWORD kPropValue = 4;
inline constexpr tDWORD kPropConstData = 12;
inline constexpr tDWORD kPropField = 3;
inline constexpr tDWORD kPropFieldFlagged = 35;
inline constexpr tDWORD kPropHandlers = 0;
inline constexpr tDWORD kPropHandlersFlagged = 32;
inline constexpr tDWORD kPropHandlersObject = 48;
}  // namespace quindle

// An import table entry; a table ends with an entry whose words are all zero.
struct QlImportTableEntry {
  QlFunction* cell;
  tDWORD kind;
  tDWORD id;
};

// A message-handler record of RegisterMessageHandlers: {receiver, 1, class, four zeros}.
struct QlMessageHandlerRecord {
  hOBJECT receiver;
  tDWORD one;
  tDWORD msgClass;
  tDWORD reserved[4];
};

// The internal method table: 12 slots, null where the plug-in has nothing to do.
inline constexpr tDWORD kQlInternalSlots = 12;
inline constexpr tDWORD kQlObjectNew = 1;       // (object, 1) constructs, (object, 0) destroys
inline constexpr tDWORD kQlObjectInit = 2;      // (object) after construction
inline constexpr tDWORD kQlObjectInitDone = 3;  // (object) at CreateObjectDone
inline constexpr tDWORD kQlObjectPreClose = 5;  // (object) at close, after the children
inline constexpr tDWORD kQlObjectClose = 6;     // (object) at close
inline constexpr tDWORD kQlMsgReceive = 10;     // see QlMsgReceive

using QlObjectNew = tERROR (*)(hOBJECT object, tDWORD construct);
using QlObjectHook = tERROR (*)(hOBJECT object);
// (receiver, class, id, 0, context, 0, buffer, length word); 0 passes the message on.
using QlMsgReceive = tERROR (*)(hOBJECT receiver, tDWORD msgClass, tDWORD msgId, hOBJECT unused1, hOBJECT context,
                                hOBJECT unused2, void* buffer, tDWORD* length);

// A module object (LoadPlugin's answer): slot 2 with 0 gives back one reference; the last sends
// the plug-in (root, 101, null) and unloads it.
class IQuindleModule {
 public:
  virtual tERROR Unused0() = 0;
  virtual tERROR Unused1() = 0;
  virtual tERROR Release(tDWORD reserved) = 0;

 protected:
  IQuindleModule() = default;
  ~IQuindleModule() = default;
  IQuindleModule(const IQuindleModule&) = delete;
  IQuindleModule& operator=(const IQuindleModule&) = delete;

  IQuindleSystem* system_ = nullptr;
  void* data_ = nullptr;
};

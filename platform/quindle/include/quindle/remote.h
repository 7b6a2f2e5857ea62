// The remote manager: proxy tables registered by interface, and the calls of proxy objects carried
// to the far side. The root publishes it as the pointer value of its custom property
// "QL_REMOTE_MANAGER_PROP" (type word 0xC00000).
#pragma once

#include <quindle/types.h>

#include <cstdarg>

// A proxy table without a second table ends in this trailer; its registered size counts the
// entries and the trailer: entries * sizeof(QlFunction) + sizeof(QlProxyTrailer).
struct QlProxyTrailer {
  tDWORD magic;    // kProxyTrailerMagic
  tDWORD version;  // 1
  // Per method, its descriptor: the type words of its arguments, ended by 0; null when not forwarded.
  const tDWORD* const* descriptors;
};

class QlRemoteManager {
 public:
  // 0: Records the proxy of `iid` (a new registration replaces the last). A table without a second
  // table must end in the trailer, else 0x80000046.
  virtual tERROR RegisterProxy(tIID iid, const void* table, tDWORD tableSize, const void* second, tDWORD secondSize,
                               tIID parent) = 0;
  // 1: Carries method `method` of `object` with the arguments `args` points to, read by the
  // descriptor's type words; the far side's answer comes back unchanged.
  virtual tERROR CallRemote(hOBJECT object, tDWORD callFlag, tDWORD method, const tDWORD* descriptor,
                            va_list* args) = 0;
  // 2: The same with the type words inline: (type words..., 0, values..., 0).
  virtual tERROR CallRemoteInline(hOBJECT proxy, tDWORD callFlag, tDWORD method, ...) = 0;
};

namespace quindle {

inline constexpr const char* kRemoteManagerProperty = "QL_REMOTE_MANAGER_PROP";
inline constexpr tDWORD kRemoteManagerPropertyType = 0xC00000;
inline constexpr tDWORD kProxyTrailerMagic = 0xFF1234FF;
inline constexpr tDWORD kProxyTrailerVersion = 1;
// The second table's entry that runs when a proxy object closes.
inline constexpr tDWORD kProxyCloseHook = 5;
// The zeroed instance area behind a proxy object's third word, in bytes.
inline constexpr tDWORD kProxyDataSize = 64;
// The remote API table, whose address the root publishes as the pointer value of this custom
// property (type word 0xC00000). Entry 0 initialises and entry 1 cleans up the caller's use of it
// (neither takes arguments); entries 14, 16 and 27 are typed below; the others take no arguments
// and answer 0x80000043.
inline constexpr const char* kRemoteApiProperty = "cpnQUINDLE_REMOTE_API";
inline constexpr tDWORD kRemoteApiEntries = 48;

// 14 (flags, name, out object): the object of the name ("TaskManager", the oldest live task
// manager; other names 0x800000C5).
inline constexpr tDWORD kRemoteFindObject = 14;
using RemoteFindObject = tERROR (*)(tDWORD flags, const char* name, hOBJECT* object);
// 16 (object): gives back an object that entry 14 found.
inline constexpr tDWORD kRemoteReleaseObject = 16;
using RemoteReleaseObject = tERROR (*)(hOBJECT object);
// 27 (object, out interface): the object's framework interface (a uvo::IObject) with a reference
// for the caller; 0x800000C5 when it has none (the task manager's is what a test sets).
inline constexpr tDWORD kRemoteObjectInterface = 27;
using RemoteObjectInterface = tERROR (*)(hOBJECT object, void** frameworkInterface);

inline constexpr const char* kRemoteTaskManagerName = "TaskManager";

}  // namespace quindle

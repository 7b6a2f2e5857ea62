// The registry mapper: an object of the registry interface (13) that presents one key of another
// registry object as a registry of its own. Its root key, 0, stands for that key.
#pragma once

#include <quindle/plugin.h>
#include <quindle/registry.h>
#include <quindle_plugins/plugin_entry.h>

#include <cstddef>

namespace lunquet {

inline constexpr tPID kPidRegistryMapper = 36;
inline constexpr tDWORD kMapperVendor = 100;
inline constexpr tDWORD kMapperMethodCount = 23;
inline constexpr tDWORD kMapperPropertyCount = 12;
inline constexpr std::size_t kInlinePathSize = 256;

using quindle::kErrWriteRefused;
using quindle::kErrNotSupported;

inline constexpr char kMapperComment[] = "presents key of some registry as registry itself";

// Properties (beside the interface version 0x21A00082, comment 0x20900083 and the fixed -12 of 0x21B0004C).
// The read-only switch and the path are interface 13's own properties.
inline constexpr tPROPID kPropReadOnly = quindle::kPropRegistryReadOnly;
inline constexpr tPROPID kPropReflectedGet = 0x20401002;
inline constexpr tPROPID kPropClearOnInit = 0x20401003;
inline constexpr tPROPID kPropReflected = 0x20601004;
inline constexpr tPROPID kPropPath = quindle::kPropRegistryRootPath;
inline constexpr tPROPID kPropMappedKey = 0x20C01006;
inline constexpr tPROPID kPropUnderlying = 0x33202000;
inline constexpr tPROPID kPropMappedKeySecond = 0x30402001;
inline constexpr tPROPID kPropPathSecond = 0x30902002;

// The instance data behind an object's header.
struct MapperInstance {
  tDWORD readOnly;
  hOBJECT underlying;   // a registry object
  tDWORD mappedKey;     // a key of the underlying registry; 0 until resolved
  char inlinePath[kInlinePathSize];
  char* path;           // null, inlinePath, or a block of the runtime's heap; always terminated
  tDWORD pathCapacity;  // bytes at path: 256 inline, 0 without
  tDWORD clearOnInit;   // read and written by the runtime in place
  tDWORD keyOpened;     // the mapper opened the mapped key and closes it
};

using MapperInterface = quindle_plugins::PluginInterface<kMapperPropertyCount, kMapperMethodCount>;

// The registration's tables, written at every load (the external one once per process).
void WriteMapperProperties(MapperInterface::Properties& table);
void WriteMapperInternal(quindle_plugins::InternalTable& table);
void FillMapperExternal(MapperInterface::External& table);

}  // namespace lunquet

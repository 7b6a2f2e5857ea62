// The file storages (interface 13; plug-in 7 binary, 43003 XML): the root's StoreSerializable and
// LoadSerializable keep their forms in them by key path. Of the registry interface it serves slot 4 (`GetKeyName`,
// its only key the root key 0, named ""); the other slots answer 0x80000043.
#pragma once

#include <quindle/registry.h>
#include <quindle/root.h>

namespace quindle {

inline constexpr tPID kPidFileStorage = 7;     // QuindleStorageFile
inline constexpr tPID kPidXmlStorage = 43003;  // QuindleStorageXml

// The file's name, any code page through SetPropertyString.
inline constexpr tPROPID kPropStorageFileName = 0x20900040;
// The XML storage's source in place of a file: a byte stream (IID_IO) read whole at completion;
// the storage is then read-only.
inline constexpr tPROPID kPropStorageIo = 0x33201000;
// Read-only (kPropRegistryReadOnly, 1 until set): the file is read at completion and never written.

}  // namespace quindle

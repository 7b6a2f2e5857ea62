// Interface 13, the key storages (the registry's layout), as far as the file storage (plug-in 7)
// serves it: the root's StoreSerializable and LoadSerializable keep their forms in it by key path.
#pragma once

#include <quindle/root.h>

// A slot that no caller uses; it answers 0x80000043.
#define QL_KEY_STORAGE_UNUSED(n) virtual tERROR Unused##n() = 0;

class IQuindleKeyStorage {
 public:
  QL_KEY_STORAGE_UNUSED(0)
  QL_KEY_STORAGE_UNUSED(1)
  QL_KEY_STORAGE_UNUSED(2)
  QL_KEY_STORAGE_UNUSED(3)
  // 4: The key's name as narrow text with its terminator (flag 1: the path from the root, 0: the
  // last name). Key 0 is the root, named "". A null buffer asks for the size; a short one gets
  // 0x80000044 and the size.
  virtual tERROR GetKeyName(tDWORD* size, tDWORD key, char* buffer, tDWORD bufferSize, tDWORD flag) = 0;
  QL_KEY_STORAGE_UNUSED(5)
  QL_KEY_STORAGE_UNUSED(6)
  QL_KEY_STORAGE_UNUSED(7)
  QL_KEY_STORAGE_UNUSED(8)
  QL_KEY_STORAGE_UNUSED(9)
  QL_KEY_STORAGE_UNUSED(10)
  QL_KEY_STORAGE_UNUSED(11)
  QL_KEY_STORAGE_UNUSED(12)
  QL_KEY_STORAGE_UNUSED(13)
  QL_KEY_STORAGE_UNUSED(14)
  QL_KEY_STORAGE_UNUSED(15)
  QL_KEY_STORAGE_UNUSED(16)
  QL_KEY_STORAGE_UNUSED(17)
  QL_KEY_STORAGE_UNUSED(18)
};

#undef QL_KEY_STORAGE_UNUSED

// The unused slots, for implementations (X(n) for each).
#define QL_KEY_STORAGE_UNUSED_SLOTS(X) \
  X(0) X(1) X(2) X(3) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18)

namespace quindle {

inline constexpr tIID kIidKeyStorage = 13;
inline constexpr tPID kPidFileStorage = 7;

// The file's name, any code page through SetPropertyString.
inline constexpr tPROPID kPropStorageFileName = 0x20900040;
// Read-only (the default): the file is read at completion and never written.
inline constexpr tPROPID kPropStorageReadOnly = 0x20601000;

}  // namespace quindle

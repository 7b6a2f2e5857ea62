// The registry interface (interface 13) of the runtime's storages: keys by 32-bit handles of the
// object (0 the object's root key), values by name. The registry over the Windows registry is
// plug-in 6; the file storage (plug-in 7, file_storage.h) serves slot 4 of it.
#pragma once

#include <quindle/types.h>

namespace quindle {
inline constexpr tIID kIidRegistry = 13;
inline constexpr tPID kPidWindowsRegistry = 6;
// The root key path, narrow text ("HKEY_LOCAL_MACHINE\SOFTWARE\...", "HKLM\...").
inline constexpr tPROPID kPropRegistryRootPath = 0x20901005;
// The read-only switch (a boolean, 1 until set), of every storage of this interface.
inline constexpr tPROPID kPropRegistryReadOnly = 0x20601000;
// Options of plug-in 6, kept.
inline constexpr tPROPID kPropRegistryOption2 = 0x30602002;
inline constexpr tPROPID kPropRegistryOption3 = 0x30602003;
inline constexpr tDWORD kRegistryRootKey = 0;
// The type of a text value.
inline constexpr tDWORD kRegistryTextValue = 10;
}  // namespace quindle

// The slots that no implementation here serves yet (they answer 0x80000043).
#define QL_REGISTRY_UNUSED_SLOTS(X) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21) X(22)

#define QL_UNUSED_SLOT(n) virtual tERROR Unused##n() = 0;
class IQuindleRegistry {
 public:
  // 0: Opens `name` below `parent` (creating it when asked and the object is writable).
  virtual tERROR OpenKey(tDWORD* key, tDWORD parent, const char* name, tDWORD create) = 0;
  // 1: A value's stored bytes (name null: the key's default value); a null buffer asks the size.
  virtual tERROR GetValue(tDWORD* size, tDWORD key, const char* name, void* buffer, tDWORD bufferSize) = 0;
  // 2: Stores a value of a type under the name (writable storages); the Windows registry's stand-in
  // does not write.
  virtual tERROR SetValue(tDWORD /*key*/, const char* /*name*/, tDWORD /*type*/, const void* /*buffer*/,
                          tDWORD /*size*/) {
    return quindle::kErrNotImplemented;
  }
  // 3: Closes a key (0 closes nothing).
  virtual tERROR CloseKey(tDWORD key) = 0;
  // 4: The key's name, narrow with its terminator: flag 1 the path from the root key, 0 the last name.
  // A null buffer asks for the size; a short one gets 0x80000044 and the size.
  virtual tERROR GetKeyName(tDWORD* size, tDWORD key, char* buffer, tDWORD bufferSize, tDWORD fullPath) = 0;
  // 5: A value's type (10 a narrow text with its terminator).
  virtual tERROR GetValueType(tDWORD* type, tDWORD /*key*/, const char* /*name*/) {
    if (type != nullptr) *type = 0;
    return quindle::kErrNotImplemented;
  }
  QL_UNUSED_SLOT(6) QL_UNUSED_SLOT(7) QL_UNUSED_SLOT(8) QL_UNUSED_SLOT(9) QL_UNUSED_SLOT(10)
  QL_UNUSED_SLOT(11) QL_UNUSED_SLOT(12) QL_UNUSED_SLOT(13) QL_UNUSED_SLOT(14) QL_UNUSED_SLOT(15) QL_UNUSED_SLOT(16)
  QL_UNUSED_SLOT(17) QL_UNUSED_SLOT(18) QL_UNUSED_SLOT(19) QL_UNUSED_SLOT(20) QL_UNUSED_SLOT(21) QL_UNUSED_SLOT(22)

 protected:
  IQuindleRegistry() = default;
  ~IQuindleRegistry() = default;
  IQuindleRegistry(const IQuindleRegistry&) = delete;
  IQuindleRegistry& operator=(const IQuindleRegistry&) = delete;
};
#undef QL_UNUSED_SLOT

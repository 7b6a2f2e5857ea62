// Owning holders of a registry object (interface 13) and of one key of it.
#pragma once

#include <product/common/object_handle.h>

#include <quindle/types.h>

// A registry object of a chosen implementation, made as a child of a parent with a root key path
// and read-only; closed when the holder goes.
class cRegistryHolder {
 public:
  cRegistryHolder() noexcept = default;
  // Creates at once when a parent is given.
  cRegistryHolder(hOBJECT parent, const char* rootPath, tPID pid) noexcept;
  cRegistryHolder(const cRegistryHolder&) = delete;
  cRegistryHolder& operator=(const cRegistryHolder&) = delete;

  // Creates the object (13, pid) under `parent`, sets its root path and read-only flag (plug-in 6
  // also gets its two options) and completes it. A failure after the creation closes the object
  // again, so the holder holds nothing; the first failing step's code is answered.
  tERROR Create(hOBJECT parent, const char* rootPath, tPID pid) noexcept;

  hOBJECT Get() const noexcept { return object_.Get(); }
  bool Owns() const noexcept { return object_.Owns(); }
  // The code of the last creation step that ran (0 before any).
  tERROR LastResult() const noexcept { return lastResult_; }

 private:
  cObjectHandle object_{nullptr, true};
  tERROR lastResult_ = 0;
};

// One open key of a registry object; 0 and 0xFFFFFFFF mean no key.
class cRegistryKeyHolder {
 public:
  static constexpr tDWORD kNoKey = 0xFFFFFFFFu;

  cRegistryKeyHolder() noexcept = default;
  cRegistryKeyHolder(const cRegistryKeyHolder&) = delete;
  cRegistryKeyHolder& operator=(const cRegistryKeyHolder&) = delete;
  ~cRegistryKeyHolder() { Close(); }

  // Closes the key held, then opens `name` below `parentKey` (0: the object's root key). The
  // registry is kept only when the open succeeds; no registry: 0x80000046.
  tERROR Open(hOBJECT registry, tDWORD parentKey, const char* name, tDWORD create) noexcept;
  // Closes the key held through its registry; 0 and nothing called when none is held.
  tERROR Close() noexcept;

  hOBJECT GetRegistry() const noexcept { return registry_; }
  tDWORD GetKey() const noexcept { return key_; }

 private:
  hOBJECT registry_ = nullptr;
  tDWORD key_ = kNoKey;
};

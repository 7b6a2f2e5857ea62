// The plug-in's COM module: its lock count, its object map with each class's cached class
// factory and class-object registration, the registrar that writes a class's keys from a table,
// and the base of the module's COM objects.
#pragma once

#include <pal/windows.h>

#include <atomic>
#include <span>

namespace plugin::com {

// One class that the module serves.
struct ObjectMapEntry {
  const CLSID* clsid;  // the class's CLSID variable: the value in force when asked
  HRESULT (*updateRegistry)(bool doRegister);
  // A new object of the class with one reference, asked for riid (the reference then the caller's).
  HRESULT (*createInstance)(REFIID riid, void** object);
  void (*objectMain)(bool starting);
  IClassFactory* classFactory;  // created on the first request and kept
  DWORD cookie;                 // of the class object's registration with COM; 0 when none
};

class Module {
 public:
  // Counts outstanding objects and server locks; the new count.
  LONG Lock() noexcept { return ++lockCount_; }
  LONG Unlock() noexcept { return --lockCount_; }
  LONG LockCount() const noexcept { return lockCount_.load(); }

  // The library's attach: the type library's LIBID, the object map, each entry's hook with true.
  void Init(std::span<ObjectMapEntry> map, REFGUID libid);
  // The library's detach: each entry's cached class factory released and its hook run with false,
  // then the map let go.
  void Term();

  const GUID& Libid() const noexcept { return libid_; }
  std::span<ObjectMapEntry> ObjectMap() const noexcept { return map_; }

  // The class object of the entry whose CLSID variable equals clsid, created once and cached,
  // asked for riid; CLASS_E_CLASSNOTAVAILABLE for any other class.
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** out);
  // Registers every entry's class object with COM under its CLSID variable, keeping the cookies;
  // the first failure ends it (what was registered stays registered).
  HRESULT RegisterClassObjects(DWORD context, DWORD flags);
  // Revokes every entry whose cookie is set and clears the cookie.
  void RevokeClassObjects();
  // Each entry's registrar, then the type library; the first failure.
  HRESULT RegisterServer(ITypeLib& typeLibrary);
  // The reverse: each entry's registrar removes its keys, then the type library's registration goes.
  HRESULT UnregisterServer(ITypeLib& typeLibrary);

 private:
  HRESULT ClassObjectOf(ObjectMapEntry& entry, REFIID riid, void** out);

  std::atomic<LONG> lockCount_{0};
  GUID libid_{};
  std::span<ObjectMapEntry> map_;
};

// The plug-in's one module.
Module& TheComModule() noexcept;

// Base of the module's objects: the multi-threaded model's atomic reference count, and the module
// locked while the object lives, so that the library is not unloaded under it.
class ObjectRoot {
 protected:
  ObjectRoot() noexcept { TheComModule().Lock(); }
  ~ObjectRoot() { TheComModule().Unlock(); }
  ObjectRoot(const ObjectRoot&) = delete;
  ObjectRoot& operator=(const ObjectRoot&) = delete;

  ULONG InternalAddRef() noexcept { return ++references_; }
  ULONG InternalRelease() noexcept { return --references_; }

 private:
  std::atomic<ULONG> references_{0};
};

// One key of a class's registry script, under HKEY_CLASSES_ROOT.
enum class KeyRule {
  Plain,        // written; removed at unregistration unless other keys remain below it
  NoRemove,     // written, never removed
  ForceRemove,  // removed whole before it is written, and at unregistration
};
struct RegistrarKey {
  const char* path;                // from HKEY_CLASSES_ROOT, a parent before its subkeys
  const char16_t* defaultValue;    // null: none
  KeyRule rule;
};

// Writes the script's keys in order, or removes them in the reverse order; the first failure of a
// write (HRESULT_FROM_WIN32), and at removal the first failure other than a missing key or one
// that still holds keys the script did not write.
HRESULT ApplyRegistrarScript(std::span<const RegistrarKey> script, bool doRegister);

}  // namespace plugin::com

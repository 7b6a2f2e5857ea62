/*
 * Implements the COM side of the plug-in's library: class factories, their registration with COM,
 * and the registry entries. Everything is driven by the object map given to Module::Init, whose
 * entries also store the cached factory and the registration cookie. Factories are created on
 * first demand in ClassObjectOf and live until Term. RevokeClassObjects has to run before Term,
 * because Term empties the map in which the cookies are found.
 */
#include <plugin/com_module.h>

#include <plugin/plugin_module.h>

#include <thread_safety/thread_safety.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <new>
#include <string>
#include <utility>

namespace plugin::com {

namespace {

// The class factory kept in an object map entry. The entry's own reference does not lock the
// module; every further one does, so a factory that COM or a client holds keeps the library loaded.
class CachedClassFactory final : public IClassFactory {
 public:
  // The counter starts at 1, which is the reference the map entry owns.
  explicit CachedClassFactory(HRESULT (*createInstance)(REFIID, void**)) noexcept : createInstance_(createInstance) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    const ULONG count = ++references_;
    // Going from 1 to 2 means that someone besides the map entry now holds the factory, so the
    // module is locked once. Further references, say from 2 to 3, add no lock.
    if (count == 2) TheComModule().Lock();
    return count;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = --references_;
    // Mirrors AddRef: falling back to 1 leaves just the map entry's reference, so the module lock
    // goes. The count reaches 0 when Term releases that last one.
    if (count == 1) TheComModule().Unlock();
    if (count == 0) delete this;
    return count;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Objects made here cannot be part of an outer object, and COM prescribes this code for the
    // refusal.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return createInstance_(riid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      TheComModule().Lock();
    } else {
      TheComModule().Unlock();
    }
    return S_OK;
  }

 private:
  // Private, so that the object can be destroyed through Release and not by a stray delete or as a
  // local variable.
  ~CachedClassFactory() = default;

  HRESULT (*createInstance_)(REFIID, void**);
  std::atomic<ULONG> references_{1};
};

// Guards the creation of cached class factories.
tsa::Mutex g_factoryLock;

std::u16string ModulePath() {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(g_PluginModule, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // GetModuleFileNameW returns the full buffer size when it had to cut the path, so only a
    // smaller length is a complete result. The buffer then doubles, from 260 to 520 characters and
    // so on.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool IsMissing(LSTATUS status) noexcept { return status == ERROR_FILE_NOT_FOUND; }

}  // namespace

Module& TheComModule() noexcept {
  static Module module;
  return module;
}

// The span refers to the caller's array and the entries are modified later, so that array must
// stay alive until Term.
void Module::Init(std::span<ObjectMapEntry> map, REFGUID libid) {
  libid_ = libid;
  map_ = map;
  for (ObjectMapEntry& entry : map_) {
    if (entry.objectMain != nullptr) entry.objectMain(true);
  }
}

void Module::Term() {
  for (ObjectMapEntry& entry : map_) {
    // The entry's pointer is cleared before the release, and the factory goes before its class is
    // told to shut down through objectMain(false).
    if (entry.classFactory != nullptr) std::exchange(entry.classFactory, nullptr)->Release();
    if (entry.objectMain != nullptr) entry.objectMain(false);
  }
  map_ = {};
}

HRESULT Module::ClassObjectOf(ObjectMapEntry& entry, REFIID riid, void** out) {
  {
    // The lock keeps two threads from both creating a factory for the same entry.
    tsa::Lock lock(g_factoryLock);
    if (entry.classFactory == nullptr) {
      entry.classFactory = new (std::nothrow) CachedClassFactory(entry.createInstance);
      if (entry.classFactory == nullptr) return E_OUTOFMEMORY;
    }
  }
  // Runs outside the lock; the reference held by the entry keeps the factory alive until Term.
  return entry.classFactory->QueryInterface(riid, out);
}

HRESULT Module::GetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (ObjectMapEntry& entry : map_) {
    if (IsEqualGUID(*entry.clsid, clsid)) return ClassObjectOf(entry, riid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Stops at the first failure and leaves earlier classes registered. Their cookies are already
// stored, so RevokeClassObjects can undo them.
HRESULT Module::RegisterClassObjects(DWORD context, DWORD flags) {
  for (ObjectMapEntry& entry : map_) {
    uvo::iface_ptr_t<IUnknown> unknown;
    if (const HRESULT got = ClassObjectOf(entry, IID_IUnknown, unknown.put_void()); FAILED(got)) return got;
    const HRESULT registered = CoRegisterClassObject(*entry.clsid, unknown.get(), context, flags, &entry.cookie);
    // COM holds its own reference after a successful registration, so the local one can go.
    unknown.reset();
    if (FAILED(registered)) return registered;
  }
  return S_OK;
}

void Module::RevokeClassObjects() {
  for (ObjectMapEntry& entry : map_) {
    // Zero marks an entry that is not registered, which makes a repeated call harmless.
    if (entry.cookie != 0) CoRevokeClassObject(std::exchange(entry.cookie, 0));
  }
}

HRESULT Module::RegisterServer(ITypeLib& typeLibrary) {
  for (const ObjectMapEntry& entry : map_) {
    if (const HRESULT updated = entry.updateRegistry(true); FAILED(updated)) return updated;
  }
  const std::u16string path = ModulePath();
  return RegisterTypeLib(&typeLibrary, path.c_str(), nullptr);
}

HRESULT Module::UnregisterServer(ITypeLib& typeLibrary) {
  for (const ObjectMapEntry& entry : map_) {
    if (const HRESULT updated = entry.updateRegistry(false); FAILED(updated)) return updated;
  }
  TLIBATTR* attributes = nullptr;
  if (const HRESULT got = typeLibrary.GetLibAttr(&attributes); FAILED(got)) return got;
  // Copied because ReleaseTLibAttr frees the structure, while its fields are still needed for the
  // call below.
  const TLIBATTR attr = *attributes;
  typeLibrary.ReleaseTLibAttr(attributes);
  return UnRegisterTypeLib(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, attr.syskind);
}

HRESULT ApplyRegistrarScript(std::span<const RegistrarKey> script, bool doRegister) {
  if (doRegister) {
    for (const RegistrarKey& key : script) {
      if (key.rule == KeyRule::ForceRemove) {
        // Clears the old tree so that no leftover values or subkeys survive into the new key; a
        // key that does not exist yet is fine.
        const LSTATUS removed = RegDeleteTreeA(HKEY_CLASSES_ROOT, key.path);
        if (removed != ERROR_SUCCESS && !IsMissing(removed)) return HRESULT_FROM_WIN32(removed);
      }
      HKEY written = nullptr;
      LSTATUS status =
          RegCreateKeyExA(HKEY_CLASSES_ROOT, key.path, 0, nullptr, 0, KEY_WRITE, nullptr, &written, nullptr);
      if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
      if (key.defaultValue != nullptr) {
        const std::u16string text(key.defaultValue);
        // REG_SZ data is measured in bytes and includes the terminator: a text of 3 characters
        // gives (3 + 1) * 2 = 8.
        status = RegSetValueExW(written, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
      }
      // Closed before the status is examined, so a failed write does not leak the handle.
      RegCloseKey(written);
      if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
  }
  // Subkeys go before their parents; a plain key that still holds keys of others stays.
  for (auto key = script.rbegin(); key != script.rend(); ++key) {
    LSTATUS status = ERROR_SUCCESS;
    switch (key->rule) {
      case KeyRule::NoRemove:
        continue;
      case KeyRule::ForceRemove:
        status = RegDeleteTreeA(HKEY_CLASSES_ROOT, key->path);
        break;
      case KeyRule::Plain:
        status = RegDeleteKeyA(HKEY_CLASSES_ROOT, key->path);
        // RegDeleteKeyA reports this for a key that still has subkeys, which is the case that
        // should leave the key in place.
        if (status == ERROR_ACCESS_DENIED) status = ERROR_SUCCESS;
        break;
    }
    if (status != ERROR_SUCCESS && !IsMissing(status)) return HRESULT_FROM_WIN32(status);
  }
  return S_OK;
}

}  // namespace plugin::com

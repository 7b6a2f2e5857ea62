// The registry over the Windows registry (13, 6), 64-bit view, and the environment it sets up:
// the values under its root key become the named values of the environment expander.
#include "internal.h"

#include <quindle/exports.h>
#include <quindle/registry.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/registry_storage.h>
#include <component/uvo/system/service_registry.h>
#include <tovrin/environment_expander.h>

#include <pal/registry.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace quindle::core {

namespace {

// KEY_WOW64_64KEY in both masks makes a 32-bit process see the same keys as a 64-bit one; without
// it Windows would redirect paths such as those below HKLM\Software.
constexpr REGSAM kReadAccess = KEY_READ | KEY_WOW64_64KEY;
constexpr REGSAM kWriteAccess = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY;

// Call it with a failure code only: ERROR_SUCCESS would come back as kErrInvalidArgument too. A
// missing key or value keeps a code of its own, while access denied and the rest share one.
tERROR KeyError(LSTATUS error) noexcept {
  return static_cast<DWORD>(error) == ERROR_FILE_NOT_FOUND ? kErrNotFound : kErrInvalidArgument;
}

// An empty side adds no separator: "A" and "B" give "A\B", "" and "B" give "B", "A" and "" give
// "A". Open relies on the last case to reach the root key itself.
std::string JoinPath(const std::string& base, std::string_view name) {
  if (base.empty()) return std::string(name);
  if (name.empty()) return base;
  return base + "\\" + std::string(name);
}

// The expander the environment set-up made last; the path export expands with it.
struct CurrentExpander {
  // Guards the pointer, not the expansion: ExpandPath takes the pointer under the lock and calls
  // Expand after leaving it.
  tsa::Mutex mutex;
  uvo::iface_ptr_t<tovrin::IEnvironmentExpander> expander TSA_GUARDED_BY(mutex);
};

// Built on the first call and shared by every registry object, so the last set-up wins.
CurrentExpander& Current() {
  static CurrentExpander current;
  return current;
}

class Registry final : public BuiltinObject<IQuindleRegistry> {
 public:
  // Callers get numbers from nextKey_, not HKEYs. A child is opened by its whole path from the
  // root key: parent "A" and name "B" open "A\B" afresh, so the parent's HKEY takes no part and
  // the parent may be closed before the child.
  tERROR OpenKey(tDWORD* key, tDWORD parent, const char* name, tDWORD create) override {
    if (key == nullptr) return kErrInvalidArgument;
    return uvo::Guarded([&]() -> tERROR {
      std::string base;
      {
        // The lock must end with this block, because Open takes mutex_ itself.
        tsa::Lock lock(mutex_);
        if (!ready_) return kErrNotInitialized;
        if (parent != kRegistryRootKey) {
          const auto it = keys_.find(parent);
          if (it == keys_.end()) return kErrInvalidArgument;
          base = it->second.path;
        }
      }
      // A null name counts as an empty one and opens the parent's own path again under a new
      // number.
      const std::string path = JoinPath(base, name != nullptr ? name : "");
      HKEY opened = nullptr;
      const LSTATUS error = Open(path, create != 0, opened);
      if (error != ERROR_SUCCESS) return KeyError(error);
      tsa::Lock lock(mutex_);
      const tDWORD handle = nextKey_++;
      // From here the map entry owns the HKEY; CloseKey or Close gives it back.
      keys_[handle] = Key{opened, path};
      *key = handle;
      return kOk;
    });
  }

  // Hands out the value's raw bytes without its registry type. A null buffer asks for the size
  // alone, and sizes are in bytes. The text "AB" stored with its terminator takes 6 bytes, so a
  // 4-byte buffer gets kErrBufferTooSmall and a size of 6.
  tERROR GetValue(tDWORD* size, tDWORD key, const char* name, void* buffer, tDWORD bufferSize) override {
    if (size != nullptr) *size = 0;
    return uvo::Guarded([&]() -> tERROR {
      std::u16string wideName;
      // A null name is kept apart from the decoded text and passed on as null, which reads the
      // key's default value.
      if (name != nullptr && DecodeText(name, kToTerminator, kCodePageUtf8, wideName) < 0) return kErrInvalidArgument;
      HKEY handle = nullptr;
      bool temporary = false;
      {
        tsa::Lock lock(mutex_);
        if (!ready_) return kErrNotInitialized;
        if (key != kRegistryRootKey) {
          const auto it = keys_.find(key);
          if (it == keys_.end()) return kErrInvalidArgument;
          handle = it->second.handle;
        }
      }
      if (handle == nullptr) {
        // The root key is opened for each read: a missing one reads as empty.
        const LSTATUS error = Open("", false, handle);
        if (error != ERROR_SUCCESS) return KeyError(error);
        // Marks the HKEY as this call's own, to be closed below; one taken from keys_ has to stay
        // open for its holder.
        temporary = true;
      }
      const char16_t* valueName = name != nullptr ? wideName.c_str() : nullptr;
      DWORD needed = 0;
      // With no data pointer this query yields the size only, so a short buffer is refused before
      // anything is written to it.
      LSTATUS error = RegQueryValueExW(handle, valueName, nullptr, nullptr, nullptr, &needed);
      tERROR result = kOk;
      if (error != ERROR_SUCCESS) {
        result = KeyError(error);
      } else if (buffer != nullptr && bufferSize < needed) {
        result = kErrBufferTooSmall;
      } else if (buffer != nullptr) {
        // Goes in as the capacity and comes back as the number of bytes read.
        DWORD read = bufferSize;
        error = RegQueryValueExW(handle, valueName, nullptr, nullptr, static_cast<BYTE*>(buffer), &read);
        // The value can grow between the two queries. Windows then reports the new size in read,
        // so the caller still learns how much to provide.
        if (error == ERROR_MORE_DATA) result = kErrBufferTooSmall;
        else if (error != ERROR_SUCCESS) result = KeyError(error);
        needed = read;
      }
      if (temporary) RegCloseKey(handle);
      // Other failures leave the size at the 0 set on entry.
      if (size != nullptr && (result >= 0 || result == kErrBufferTooSmall)) *size = needed;
      return result;
    });
  }

  // The hook runs before the number is checked, so it also sees closes of unknown keys and of the
  // root key.
  tERROR CloseKey(tDWORD key) override {
    hooks::RegistryKeyClosed();
    // The root key has no entry in keys_ and no HKEY held open, so there is nothing to close.
    if (key == kRegistryRootKey) return kOk;
    HKEY handle = nullptr;
    {
      tsa::Lock lock(mutex_);
      const auto it = keys_.find(key);
      if (it == keys_.end()) return kErrInvalidArgument;
      handle = it->second.handle;
      // Erasing under the lock makes one caller the HKEY's sole owner: a second close of the same
      // number finds no entry and fails instead of closing the HKEY twice.
      keys_.erase(it);
    }
    RegCloseKey(handle);
    return kOk;
  }

  // Answers from the path stored by OpenKey, without asking Windows. For a key opened as "A\B\C"
  // the full path is that text, relative to the root key, and the short form is "C". The root
  // key's name is empty.
  tERROR GetKeyName(tDWORD* size, tDWORD key, char* buffer, tDWORD bufferSize, tDWORD fullPath) override {
    if (size != nullptr) *size = 0;
    return uvo::Guarded([&]() -> tERROR {
      std::string name;
      if (key != kRegistryRootKey) {
        tsa::Lock lock(mutex_);
        const auto it = keys_.find(key);
        if (it == keys_.end()) return kErrInvalidArgument;
        name = it->second.path;
      }
      if (fullPath == 0) {
        // A path without a backslash is already the last part and stays whole.
        const std::size_t last = name.rfind('\\');
        if (last != std::string::npos) name.erase(0, last + 1);
      }
      // The terminator is counted, so "C" is handed over as 2 bytes.
      return CopyOut(name.c_str(), name.size() + 1, size, buffer, bufferSize);
    });
  }

#define QL_DEFINE_UNUSED(n) \
  tERROR Unused##n() override { return kErrNotImplemented; }
  QL_REGISTRY_UNUSED_SLOTS(QL_DEFINE_UNUSED)
#undef QL_DEFINE_UNUSED

  // Completion: the root key path, split into its root key and the path below it.
  tERROR Complete() {
    // Fills in the root location and sets ready_ last, under the same lock; until then OpenKey and
    // GetValue answer kErrNotInitialized. A path that cannot be split leaves the object unready.
    return uvo::Guarded([&]() -> tERROR {
      std::u16string name;
      std::string path;
      if (StoredName(Header(), {kPropRegistryRootPath}, name) < 0 || EncodeText(name, kCodePageNarrow, path) < 0) {
        return kErrInvalidArgument;
      }
      std::uint32_t root = 0;
      const char* rest = nullptr;
      if (!uvo::registry_access::SplitRootKey(path.c_str(), root, rest)) return kErrInvalidArgument;
      // Trailing backslashes go, because JoinPath adds its own: "A\" joined with "B" would
      // otherwise become "A\\B".
      std::string below(rest);
      while (!below.empty() && below.back() == '\\') below.pop_back();
      tsa::Lock lock(mutex_);
      rootKey_ = root;
      rootPath_ = std::move(below);
      ready_ = true;
      return kOk;
    });
  }

  // Moves the state out under the lock and releases it afterwards, so no Windows or service call
  // runs with mutex_ held. A second call finds everything empty and does nothing.
  void Close() {
    std::map<tDWORD, Key> keys;
    uvo::iface_ptr_t<uvo::IServiceRegistry> services;
    uvo::iface_ptr_t<tovrin::IEnvironmentExpander> expander;
    {
      tsa::Lock lock(mutex_);
      keys.swap(keys_);
      services = std::move(services_);
      expander = std::move(expander_);
    }
    for (auto& [handle, key] : keys) RegCloseKey(key.handle);
    if (services) services->Unregister(kEnvironmentExpanderClassId);
    if (expander) {
      CurrentExpander& current = Current();
      tsa::Lock lock(current.mutex);
      // Another registry object may have set up its environment since; its expander must stay, so
      // the shared one is dropped only if it is still this object's.
      if (current.expander.get() == expander.get()) current.expander.reset();
    }
  }

  // The named values of the environment: the text values under the root key.
  tERROR ReadEnvironment(std::vector<std::u16string>& names, std::vector<std::u16string>& values) {
    // Fills two parallel lists, names[i] belonging to values[i]. Entries that cannot be read are
    // skipped; a failing enumeration ends the walk with an error.
    HKEY root = nullptr;
    const LSTATUS opened = Open("", false, root);
    // A missing root key means an environment without named values, not a failure, so set-up can
    // go on.
    if (opened != ERROR_SUCCESS) return static_cast<DWORD>(opened) == ERROR_FILE_NOT_FOUND ? kOk : KeyError(opened);
    tERROR result = kOk;
    std::vector<char> name(16384);
    for (DWORD index = 0;; ++index) {
      // Reset on each turn, because RegEnumValueA overwrites it with the length of the name just
      // read.
      DWORD length = static_cast<DWORD>(name.size());
      DWORD type = 0;
      const LSTATUS error = RegEnumValueA(root, index, name.data(), &length, nullptr, &type, nullptr, nullptr);
      if (static_cast<DWORD>(error) == ERROR_NO_MORE_ITEMS) break;
      if (error != ERROR_SUCCESS) {
        // Pairs read so far stay in the lists, but SetUpEnvironment returns on the error before
        // using them.
        result = KeyError(error);
        break;
      }
      // Numbers, binary data and multi-string values are left out. REG_EXPAND_SZ text arrives with
      // its references unexpanded, as RegQueryValueExW does not resolve them.
      if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
      std::u16string wideName;
      // The length comes back without the terminator, so exactly the name is decoded.
      if (DecodeText(name.data(), length, kCodePageUtf8, wideName) < 0) continue;
      DWORD bytes = 0;
      if (RegQueryValueExW(root, wideName.c_str(), nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) continue;
      // The 2 extra bytes keep the buffer from being empty when the value is: 6 bytes of data get
      // 8, and 0 bytes get 2. The capacity passed on is still bytes, so a value that grew since
      // the size query fails and is skipped.
      std::vector<BYTE> data(bytes + 2);
      if (RegQueryValueExW(root, wideName.c_str(), nullptr, nullptr, data.data(), &bytes) != ERROR_SUCCESS) continue;
      std::u16string value;
      DecodeText(data.data(), bytes, kCodePageUtf16, value);
      names.push_back(std::move(wideName));
      values.push_back(std::move(value));
    }
    RegCloseKey(root);
    return result;
  }

  // Stores what Close needs to undo a set-up, so it is called last, once registration and sharing
  // have succeeded.
  void KeepEnvironment(uvo::iface_ptr_t<uvo::IServiceRegistry> services,
                       uvo::iface_ptr_t<tovrin::IEnvironmentExpander> expander) {
    tsa::Lock lock(mutex_);
    services_ = std::move(services);
    expander_ = std::move(expander);
  }

  // The service pointer doubles as the flag for a finished set-up, since KeepEnvironment is the
  // one place that sets it.
  bool HoldsEnvironment() {
    tsa::Lock lock(mutex_);
    return static_cast<bool>(services_);
  }

  tERROR ReadOnly(tDWORD* size, void* buffer, tDWORD bufferSize) {
    tsa::Lock lock(mutex_);
    const tDWORD value = readOnly_ ? 1 : 0;
    return CopyOut(&value, sizeof value, size, buffer, bufferSize);
  }

  // Affects later opens only; an HKEY already in keys_ keeps the access it was opened with.
  tERROR SetReadOnly(tDWORD* size, const void* buffer, tDWORD bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return kErrInvalidArgument;
    // A boolean of any width up to 32 bits.
    tDWORD value = 0;
    // Copied into a zeroed word, so a one-byte flag works and a nonzero byte in any position means
    // true. Of an 8-byte buffer the first 4 bytes count, and the size reported is 4.
    std::memcpy(&value, buffer, std::min<std::size_t>(bufferSize, sizeof value));
    tsa::Lock lock(mutex_);
    readOnly_ = value != 0;
    if (size != nullptr) *size = std::min<tDWORD>(bufferSize, sizeof value);
    return kOk;
  }

 private:
  struct Key {
    // Owned, but with no destructor to close it: whoever removes an entry must call RegCloseKey.
    HKEY handle;
    std::string path;  // from the root key
  };

  // Copies the settings under the lock and calls Windows without it, so the caller must not hold
  // mutex_. On success the caller owns the handle.
  LSTATUS Open(const std::string& path, bool create, HKEY& handle) {
    std::uint32_t root = 0;
    std::string full;
    bool writable = false;
    {
      tsa::Lock lock(mutex_);
      root = rootKey_;
      full = JoinPath(rootPath_, path);
      writable = !readOnly_;
    }
    // In read-only mode a create request falls through to a plain open, so a missing key gives
    // ERROR_FILE_NOT_FOUND and nothing is created.
    if (create && writable) {
      return RegCreateKeyExA(PAL_PREDEFINED_HKEY(root), full.c_str(), 0, nullptr, 0, kWriteAccess, nullptr, &handle,
                             nullptr);
    }
    // Once read-only is off, a plain open asks for write access as well, and fails where the
    // account may only read.
    return RegOpenKeyExA(PAL_PREDEFINED_HKEY(root), full.c_str(), 0, writable ? kWriteAccess : kReadAccess, &handle);
  }

  tsa::Mutex mutex_;
  bool ready_ TSA_GUARDED_BY(mutex_) = false;
  // On by default, so keys are created only after the property has been cleared.
  bool readOnly_ TSA_GUARDED_BY(mutex_) = true;
  std::uint32_t rootKey_ TSA_GUARDED_BY(mutex_) = 0;
  std::string rootPath_ TSA_GUARDED_BY(mutex_);
  std::map<tDWORD, Key> keys_ TSA_GUARDED_BY(mutex_);
  // Counts up without reusing closed numbers, so a stale handle does not land on a newer key.
  tDWORD nextKey_ TSA_GUARDED_BY(mutex_) = 1;
  uvo::iface_ptr_t<uvo::IServiceRegistry> services_ TSA_GUARDED_BY(mutex_);
  // Kept to tell in Close whether the shared expander is still this object's.
  uvo::iface_ptr_t<tovrin::IEnvironmentExpander> expander_ TSA_GUARDED_BY(mutex_);
};

using RegistryClassBase = BuiltinClassFor<Registry>;

tERROR GetReadOnly(hOBJECT object, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) {
  return RegistryClassBase::From(object).ReadOnly(size, buffer, bufferSize);
}

tERROR PutReadOnly(hOBJECT object, tDWORD* size, tPROPID, void* buffer, tDWORD bufferSize) {
  return RegistryClassBase::From(object).SetReadOnly(size, buffer, bufferSize);
}

// Ties the read-only property to its get and put handlers; they ignore the property id because
// they serve this entry alone.
const QlPropTableEntry kRegistryProperties[] = {
    {kPropRegistryReadOnly, 0, 0, kPropHandlers, GetReadOnly, PutReadOnly},
};

class RegistryClassImpl final : public RegistryClassBase {
 public:
  RegistryClassImpl() noexcept : RegistryClassBase(kIidRegistry, kPidWindowsRegistry) {}

  const QlPropTableEntry* Properties(tDWORD& count) const noexcept override {
    count = static_cast<tDWORD>(std::size(kRegistryProperties));
    return kRegistryProperties;
  }
  tERROR InitDone(hOBJECT object) const override { return From(object).Complete(); }
  void Closing(hOBJECT object) const override {
    hooks::RegistryClosed();
    From(object).Close();
  }
};

// The instance's address also identifies the type: SetUpEnvironment compares an object's class
// with it before treating the object as a Registry.
const RegistryClassImpl& TheRegistryClass() {
  static const RegistryClassImpl instance;
  return instance;
}

}  // namespace

const BuiltinClass& RegistryClass() {
  return TheRegistryClass();
}

// Reads the values, makes the expander, registers it as a service, shares it with ExpandPath and
// lastly lets the registry object keep both pointers. A failure up to the registration changes
// neither the shared expander nor the registry object.
tERROR SetUpEnvironment(hOBJECT registry, IQuindleRoot* root) noexcept {
  Root* current = Root::Current();
  if (current == nullptr || root == nullptr || registry == nullptr) return kErrInvalidArgument;
  Object* record = current->FindLive(registry);
  // This check must come before From, which turns the handle into a Registry.
  if (record == nullptr || record->builtin_ != &TheRegistryClass()) return kErrInvalidArgument;
  Registry& object = RegistryClassBase::From(registry);
  const auto locator = static_cast<uvo::IServiceLocator*>(root->System()->GetPropPtr(kPropServiceLocator));
  if (locator == nullptr) return kErrNotInitialized;
  // One set-up per registry object, until Close has taken it down.
  if (object.HoldsEnvironment()) return kErrAlreadyExists;
  return uvo::Guarded([&]() -> tERROR {
    std::vector<std::u16string> names;
    std::vector<std::u16string> values;
    tERROR result = object.ReadEnvironment(names, values);
    if (result < 0) return result;
    std::vector<tovrin::NamedValue> named;
    for (std::size_t i = 0; i < names.size(); ++i) named.push_back({names[i], values[i]});
    uvo::iface_ptr_t<tovrin::IEnvironmentExpander> expander;
    result = tovrin::CreateEnvironmentExpander(expander.put(), named);
    if (result < 0) return result;
    uvo::iface_ptr_t<uvo::IServiceRegistry> services;
    // The out cell fills the pointer when the call's statement ends.
    const uvo::result_t found = locator->GetInterface(uvo::IServiceRegistry::Iid, 0, services.put_void());
    // Success without a pointer counts as a failure too, since the pointer is used next.
    if (found < 0 || !services) return kErrNotInitialized;
    const uvo::iid_t iid = tovrin::IEnvironmentExpander::Iid;
    // The two pointers bound a list of interface ids, here of one element.
    result = services->Register(kEnvironmentExpanderClassId, &iid, &iid + 1, expander.get());
    if (result < 0) return result;
    {
      CurrentExpander& shared = Current();
      tsa::Lock lock(shared.mutex);
      shared.expander = expander;
    }
    object.KeepEnvironment(std::move(services), std::move(expander));
    return kOk;
  });
}

// Sizes count char16_t units with the terminator: a result of 6 units needs 7. The size goes in as
// capacity and comes back as the need, also when the buffer is null or too short. kFalse reports
// that expansion changed the text, kOk that it did not.
tERROR ExpandPath(const char16_t* path, char16_t* buffer, tDWORD* size) noexcept {
  if (path == nullptr || size == nullptr) return kErrInvalidArgument;
  return uvo::Guarded([&]() -> tERROR {
    uvo::iface_ptr_t<tovrin::IEnvironmentExpander> expander;
    {
      CurrentExpander& shared = Current();
      tsa::Lock lock(shared.mutex);
      expander = shared.expander;
    }
    // Without a set-up, the process environment's names.
    if (!expander) {
      // Made for this call alone and not stored in Current, so a later set-up is picked up by the
      // next call.
      const tERROR made = tovrin::CreateEnvironmentExpander(expander.put());
      if (made < 0) return made;
    }
    uvo::types::u16string_t expanded;
    const tERROR result = expander->Expand(path, &expanded);
    if (result < 0) return result;
    const std::u16string_view text = expanded.view();
    const tDWORD needed = static_cast<tDWORD>(text.size() + 1);
    if (buffer == nullptr || *size < needed) {
      *size = needed;
      return kErrBufferTooSmall;
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    // The copy above takes the text without a terminator, so it is added here; needed has already
    // reserved its place.
    buffer[text.size()] = 0;
    *size = needed;
    return text != std::u16string_view(path) ? kFalse : kOk;
  });
}

}  // namespace quindle::core

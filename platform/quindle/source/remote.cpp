// The remote manager: proxy registrations by interface, calls read by type word and handed to the
// far side (in this stand-in, the handler a test installs for the interface), and proxy objects.
#include "internal.h"

#include <quindle/remote.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/object.h>

#include <quindle/task_manager.h>

#include <algorithm>
#include <array>
#include <utility>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace quindle::core {

namespace {

// The tables are held by pointer, not copied, so whoever registers them must keep them in place
// while the registration or a proxy made from it exists.
struct ProxyRegistration {
  const void* table = nullptr;
  tDWORD tableSize = 0;
  const void* second = nullptr;
  tDWORD secondSize = 0;
  tIID parent = 0;
};

struct RemoteHandler {
  QlTestRemoteHandler handler;
  // Handed back to the handler unchanged on every call.
  void* context;
};

// How a type word's argument travels.
enum class Width { Dword, Qword, Pointer, Buffer };

// The order of the tests decides. 0x80000030 is a Pointer because the top bit is tested first;
// 0x04000030 is still a Buffer because the low byte comes before the 0x0C000000 bits; 0x04000005
// is a Pointer, although 0x05 alone is a Qword.
Width WidthOf(tDWORD type) noexcept {
  if ((type & 0x80000000u) != 0) return Width::Pointer;
  switch (type & 0xFFu) {
    case 0x30: return Width::Buffer;
    case 0x09:
    case 0x0A:
    case 0x0E:
    case 0x32:
    case 0x38:
    case 0x39: return Width::Pointer;
    default: break;
  }
  // Has to stand between the two switches: earlier it would turn 0x30 into a plain pointer, later
  // it would leave 0x05 and 0x1E as 64-bit values.
  if ((type & 0x0C000000u) != 0) return Width::Pointer;
  switch (type & 0xFFu) {
    case 0x05:
    case 0x1E: return Width::Qword;
    // Types not named above are read as 32 bits, so a wider type must be added to the switches
    // before it is used.
    default: return Width::Dword;
  }
}

// The arguments of one call, read in place by their type words.
void ReadValues(const std::vector<tDWORD>& types, va_list& args, std::vector<std::uint64_t>& values) {
  // Each va_arg must match what the caller pushed, in order; a wrong width would misread the
  // arguments after it. Values are widened to 64 bits for the handler.
  for (const tDWORD type : types) {
    switch (WidthOf(type)) {
      case Width::Dword: values.push_back(va_arg(args, unsigned int)); break;
      case Width::Qword: values.push_back(va_arg(args, unsigned long long)); break;
      case Width::Pointer: values.push_back(reinterpret_cast<std::uintptr_t>(va_arg(args, void*))); break;
      // One type word stands for two arguments, the pointer and its size, so the types 0x05 and
      // 0x30 give three values.
      case Width::Buffer:
        values.push_back(reinterpret_cast<std::uintptr_t>(va_arg(args, void*)));
        values.push_back(va_arg(args, unsigned int));
        break;
    }
  }
}

class RemoteManager final : public QlRemoteManager {
 public:
  // Accepts two layouts: a table with a separate second table, or a single table that ends in a
  // trailer with the expected magic and version. Registering an interface again replaces its
  // entry; existing proxies keep the tables they were made with.
  tERROR RegisterProxy(tIID iid, const void* table, tDWORD tableSize, const void* second, tDWORD secondSize,
                       tIID parent) override {
    // The second table and its size must be given together or left out together.
    if (table == nullptr || tableSize == 0 || (second == nullptr) != (secondSize == 0)) return kErrInvalidArgument;
    if (second == nullptr) {
      // What precedes the trailer must be whole function pointers: with 8-byte pointers, 24 bytes
      // before it pass and 20 do not.
      if (tableSize < sizeof(QlProxyTrailer) || (tableSize - sizeof(QlProxyTrailer)) % sizeof(QlFunction) != 0) {
        return kErrInvalidArgument;
      }
      QlProxyTrailer trailer;
      // Copied out rather than read in place, so the trailer's position in the table need not be
      // aligned for it.
      std::memcpy(&trailer, static_cast<const unsigned char*>(table) + tableSize - sizeof trailer, sizeof trailer);
      if (trailer.magic != kProxyTrailerMagic || trailer.version != kProxyTrailerVersion) return kErrInvalidArgument;
    }
    return uvo::Guarded([&] {
      tsa::Lock lock(mutex_);
      proxies_[iid] = {table, tableSize, second, secondSize, parent};
      return kOk;
    });
  }

  // The descriptor is a list of type words ended by 0. A null or empty one means no arguments, and
  // only then may args be null.
  tERROR CallRemote(hOBJECT object, tDWORD callFlag, tDWORD method, const tDWORD* descriptor,
                    va_list* args) override {
    if (object == nullptr || (descriptor != nullptr && descriptor[0] != 0 && args == nullptr)) {
      return kErrInvalidArgument;
    }
    return uvo::Guarded([&]() -> tERROR {
      std::vector<tDWORD> types;
      for (const tDWORD* type = descriptor; type != nullptr && *type != 0; ++type) types.push_back(*type);
      std::vector<std::uint64_t> values;
      // Skipped without types, because args may then be null and must not be dereferenced.
      if (!types.empty()) ReadValues(types, *args, values);
      return Deliver(object, method, callFlag, values);
    });
  }

  // The variable arguments hold the type words first, then a 0, then the values: 0x05, 0x30, 0, a
  // 64-bit number, a pointer, a size. Both parts are read from the same list, so the types have to
  // be collected completely before ReadValues starts.
  tERROR CallRemoteInline(hOBJECT proxy, tDWORD callFlag, tDWORD method, ...) override {
    va_list args;
    va_start(args, method);
    // The result is kept rather than returned at once, so that va_end still runs.
    const tERROR result = uvo::Guarded([&]() -> tERROR {
      std::vector<tDWORD> types;
      for (tDWORD type = va_arg(args, unsigned int); type != 0; type = va_arg(args, unsigned int)) {
        types.push_back(type);
      }
      std::vector<std::uint64_t> values;
      ReadValues(types, args, values);
      return Deliver(proxy, method, callFlag, values);
    });
    va_end(args);
    return result;
  }

  // Drops the proxy registrations but not the handlers, so a handler installed before a root is
  // loaded still works after it.
  void Reset() {
    tsa::Lock lock(mutex_);
    proxies_.clear();
  }

  // Copies the entry out, so the caller can use it after the lock has gone.
  bool Find(tIID iid, ProxyRegistration& registration) {
    tsa::Lock lock(mutex_);
    const auto it = proxies_.find(iid);
    if (it == proxies_.end()) return false;
    registration = it->second;
    return true;
  }

  // A null handler removes the entry; otherwise the new one replaces the old.
  void SetHandler(tIID iid, QlTestRemoteHandler handler, void* context) {
    tsa::Lock lock(mutex_);
    if (handler == nullptr) {
      handlers_.erase(iid);
    } else {
      handlers_[iid] = {handler, context};
    }
  }

  void ClearHandlers() noexcept {
    tsa::Lock lock(mutex_);
    handlers_.clear();
  }

 private:
  // The common end of both call forms. It looks the object up in the current root and picks the
  // handler by the object's interface, not by the object itself, so objects with one interface
  // share a handler. Without a handler the call is kErrNotImplemented.
  tERROR Deliver(hOBJECT object, tDWORD method, tDWORD callFlag, const std::vector<std::uint64_t>& values) {
    Root* root = Root::Current();
    if (root == nullptr) return kErrUnexpected;
    const Object* record = root->FindLive(object);
    if (record == nullptr) return kErrInvalidArgument;
    RemoteHandler handler{};
    {
      tsa::Lock lock(mutex_);
      const auto it = handlers_.find(record->iid_);
      if (it == handlers_.end()) return kErrNotImplemented;
      handler = it->second;
    }
    // Called with the lock released, so a handler may make another remote call or change the
    // handlers. Its result becomes the call's.
    return handler.handler(handler.context, record->iid_, method, callFlag, values.data(), values.size());
  }

  tsa::Mutex mutex_;
  std::map<tIID, ProxyRegistration> proxies_ TSA_GUARDED_BY(mutex_);
  std::map<tIID, RemoteHandler> handlers_ TSA_GUARDED_BY(mutex_);
};

RemoteManager& TheManager() {
  static RemoteManager manager;
  return manager;
}

// A proxy object's memory: the header, the zeroed area its third word points to, then what its
// close needs.
struct ProxyMemory {
  // Must stay first: the object handle is the address of this struct, and both classes of access
  // rely on the two being equal.
  QlObjectHeader header;
  unsigned char area[kProxyDataSize];
  const QlFunction* second;
  // 0 when no second table was registered, which keeps PreClose from touching the null pointer.
  tDWORD secondEntries;
};

// Creates nothing itself: MakeProxy allocates the memory with calloc, so Delete must release it
// with free.
class ProxyClass final : public BuiltinClass {
 public:
  ProxyClass() noexcept : BuiltinClass(0, 0) {}
  hOBJECT New() const override { return nullptr; }
  void Delete(hOBJECT object) const noexcept override { std::free(object); }
  void PreClose(hOBJECT object) const override {
    const auto& memory = *reinterpret_cast<const ProxyMemory*>(object);
    // The hook's slot exists only if the table has more entries than its index; an empty table
    // ends here as well.
    if (memory.secondEntries <= kProxyCloseHook) return;
    // A null slot means no hook. The hook's result is not looked at, so it cannot stop the close.
    if (const QlFunction hook = memory.second[kProxyCloseHook]) reinterpret_cast<tERROR (*)(hOBJECT)>(hook)(object);
  }
};

const ProxyClass kProxyClass;

}  // namespace

// The remote API table ---------------------------------------------------------------------------
namespace {

// Indexed by table entry; PublishRemoteManager sets the counts back to 0 for each new root.
std::array<std::atomic<tDWORD>, kRemoteApiEntries> g_remoteApiCalls{};
// The framework interface of the task manager (a uvo::IObject); null: none.
std::atomic<uvo::IObject*> g_taskManagerInterface{nullptr};

bool IsTaskManager(Root& root, hOBJECT object) {
  const Object* const record = root.FindLive(object);
  return record != nullptr && record->iid_ == kIidTaskManager && record->pid_ == kPidTaskManager;
}

// 14 (flags, name, out object): the object of that name; only "TaskManager" is known, the oldest
// live task manager.
tERROR FindNamedObject(tDWORD /*flags*/, const char* name, hOBJECT* object) {
  // Counted before the arguments are checked, so refused calls show up too.
  g_remoteApiCalls[kRemoteFindObject].fetch_add(1);
  if (name == nullptr || object == nullptr) return kErrInvalidArgument;
  *object = nullptr;
  Root* const root = Root::Current();
  if (root == nullptr) return kErrUnexpected;
  if (std::strcmp(name, kRemoteTaskManagerName) != 0) return kErrNotFound;
  return uvo::Guarded([&]() -> tERROR {
    std::vector<hOBJECT> live(root->LiveObjects(nullptr, 0));
    // Objects can come and go between the two calls. With room for 3, a second count of 5 keeps 3
    // and a count of 2 cuts the list to 2, so no unfilled slot is read.
    live.resize(std::min(live.size(), root->LiveObjects(live.data(), live.size())));
    for (hOBJECT candidate : live) {
      // LiveObjects lists the oldest first, so the first match is the oldest.
      if (IsTaskManager(*root, candidate)) {
        *object = candidate;
        return kOk;
      }
    }
    return kErrNotFound;
  });
}

// 16 (object): gives back an object entry 14 found.
tERROR ReleaseNamedObject(hOBJECT object) {
  // FindNamedObject takes no reference, so beyond the count there is only a null check here.
  g_remoteApiCalls[kRemoteReleaseObject].fetch_add(1);
  return object != nullptr ? kOk : kErrInvalidArgument;
}

// 27 (object, out interface): the object's framework interface with a reference for the caller.
tERROR GetObjectInterface(hOBJECT object, void** frameworkInterface) {
  g_remoteApiCalls[kRemoteObjectInterface].fetch_add(1);
  if (object == nullptr || frameworkInterface == nullptr) return kErrInvalidArgument;
  *frameworkInterface = nullptr;
  Root* const root = Root::Current();
  if (root == nullptr) return kErrUnexpected;
  uvo::IObject* const found = IsTaskManager(*root, object) ? g_taskManagerInterface.load() : nullptr;
  if (found == nullptr) return kErrNotFound;
  // The reference is taken before the pointer is handed out; the caller has to release it.
  found->AddRef();
  *frameworkInterface = found;
  return kOk;
}

// Fills the slots that have no function of their own: entries 0 and 1 count the call and succeed,
// the others fail without being counted.
template <tDWORD Entry>
tERROR RemoteApiEntry() {
  if constexpr (Entry < 2) {
    g_remoteApiCalls[Entry].fetch_add(1);
    return kOk;
  } else {
    return kErrNotImplemented;
  }
}

// Chosen at compile time. The functions have different signatures behind one pointer type, so a
// caller must cast an entry back to its real signature before calling it.
template <tDWORD Entry>
QlFunction RemoteApiFunction() {
  if constexpr (Entry == kRemoteFindObject) return reinterpret_cast<QlFunction>(&FindNamedObject);
  else if constexpr (Entry == kRemoteReleaseObject) return reinterpret_cast<QlFunction>(&ReleaseNamedObject);
  else if constexpr (Entry == kRemoteObjectInterface) return reinterpret_cast<QlFunction>(&GetObjectInterface);
  else return reinterpret_cast<QlFunction>(&RemoteApiEntry<Entry>);
}

// Expands the entry numbers in order, so a function's index in the array is its entry number.
template <tDWORD... Entries>
std::array<QlFunction, sizeof...(Entries)> MakeRemoteApi(std::integer_sequence<tDWORD, Entries...>) {
  return {RemoteApiFunction<Entries>()...};
}

const std::array<QlFunction, kRemoteApiEntries> kRemoteApi =
    MakeRemoteApi(std::make_integer_sequence<tDWORD, kRemoteApiEntries>{});

}  // namespace

// Stored without taking a reference, so the owner must keep the interface alive and pass null here
// before letting it go.
void SetTaskManagerInterface(uvo::IObject* frameworkInterface) noexcept { g_taskManagerInterface = frameworkInterface; }

tDWORD RemoteApiCalls(tDWORD entry) { return entry < g_remoteApiCalls.size() ? g_remoteApiCalls[entry].load() : 0; }
// -------------------------------------------------------------------------------------------------

tERROR PublishRemoteManager(Root& root) {
  // The manager and the counters outlive a root, so what an earlier one left is cleared first.
  // Publishing needs the root's own record, since the pointers become properties on it.
  TheManager().Reset();
  for (auto& calls : g_remoteApiCalls) calls = 0;
  tPROPID id = 0;
  const tERROR registered = root.RegisterCustomPropId(&id, kRemoteManagerProperty, kRemoteManagerPropertyType);
  if (registered < 0) return registered;
  // The cast to the interface comes before the pointer loses its type, so a reader that casts it
  // back gets the right address.
  const tERROR published = root.Self().SetPropPtr(id, static_cast<QlRemoteManager*>(&TheManager()));
  if (published < 0) return published;
  tPROPID apiId = 0;
  const tERROR apiRegistered = root.RegisterCustomPropId(&apiId, kRemoteApiProperty, kRemoteManagerPropertyType);
  if (apiRegistered < 0) return apiRegistered;
  // The property takes a plain pointer, hence the const_cast; the table itself is constant and
  // must not be written through it.
  return root.Self().SetPropPtr(apiId, const_cast<QlFunction*>(kRemoteApi.data()));
}

void SetRemoteHandler(tIID iid, QlTestRemoteHandler handler, void* context) {
  TheManager().SetHandler(iid, handler, context);
}

void ClearRemoteHandlers() noexcept { TheManager().ClearHandlers(); }

// Makes a proxy for a registered interface and gives it to the parent, or to the root itself when
// the parent is null.
tERROR MakeProxy(hOBJECT parent, tIID iid, hOBJECT* proxy) {
  if (proxy == nullptr) return kErrInvalidArgument;
  *proxy = nullptr;
  Root* root = Root::Current();
  if (root == nullptr) return kErrUnexpected;
  ProxyRegistration registration;
  if (!TheManager().Find(iid, registration)) return kErrNotFound;
  Object* owner = parent != nullptr ? root->FindLive(parent) : &root->Self();
  if (owner == nullptr) return kErrInvalidArgument;
  // calloc zeroes the data area and the header fields that are not set below.
  auto* memory = static_cast<ProxyMemory*>(std::calloc(1, sizeof(ProxyMemory)));
  if (memory == nullptr) return kErrOutOfMemory;
  memory->header.table = registration.table;
  memory->second = static_cast<const QlFunction*>(registration.second);
  // Turns bytes into entries: with 8-byte pointers, 24 bytes are 3 entries.
  memory->secondEntries = registration.secondSize / sizeof(QlFunction);
  const auto header = reinterpret_cast<hOBJECT>(memory);
  const tERROR adopted = uvo::Guarded([&] { return root->AdoptBuiltin(*owner, kProxyClass, iid, header, proxy); });
  // On failure the memory is still this function's; after success ProxyClass::Delete frees it.
  if (adopted < 0) std::free(memory);
  return adopted;
}

}  // namespace quindle::core

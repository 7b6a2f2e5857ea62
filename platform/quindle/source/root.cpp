// The root: loading and unloading, interface registrations, custom property ids, exports.
#include "internal.h"

#include <quindle/core.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace quindle::core {

namespace {

tsa::Mutex g_loadMutex;
// The owning pointer, changed under the load mutex. g_current repeats it for readers that take no
// lock, and is still null while a new root initialises.
Root* g_root TSA_GUARDED_BY(g_loadMutex) = nullptr;
std::atomic<Root*> g_current{nullptr};

// Type bits 20 to 26 of the flags, and bit 19 set apart from the ids that plug-ins fix.
constexpr tDWORD kCustomTypeMask = 0x07F00000u;
// At bit 19, just above the running number, so the number must stay within 19 bits to leave the
// mark intact.
constexpr tDWORD kCustomMark = 0x00080000u;
constexpr tDWORD kCustomNumberMask = 0x0007FFFFu;

}  // namespace

// RegisterInterface stamps it on each registration, which lets DropRegistrations find a module's
// entries later.
thread_local const Module* t_loadingModule = nullptr;

// The acquire pairs with the release in Load, so a thread that sees the pointer also sees the
// finished root.
Root* Root::Current() noexcept {
  return g_current.load(std::memory_order_acquire);
}

// Allows one root at a time. The mutex is held throughout, so a second caller waits and then gets
// kErrAlreadyExists.
tERROR Root::Load(IQuindleRoot** out) noexcept {
  if (out == nullptr) return kErrInvalidArgument;
  if (const tERROR injected = hooks::InjectedFailure("QuindleLoad")) return injected;
  tsa::Lock lock(g_loadMutex);
  if (g_root != nullptr) return kErrAlreadyExists;
  Root* made = nullptr;
  const tERROR result = uvo::Guarded([&]() -> tERROR {
    std::unique_ptr<Root> root(new Root);
    const tERROR initialised = root->Initialise();
    if (initialised < 0) {
      // The destructor is defaulted and does not destroy the heap, so a half-made root has to be
      // shut down explicitly.
      root->Shutdown();
      return initialised;
    }
    made = root.release();
    return kOk;
  });
  if (result < 0) return result;
  g_root = made;
  g_current.store(made, std::memory_order_release);
  *out = made;
  return kOk;
}

tERROR Root::Unload(IQuindleRoot* root) noexcept {
  tsa::Lock lock(g_loadMutex);
  if (root == nullptr || root != g_root) return kErrInvalidArgument;
  // Runs while g_current still names the root, so code called during closing can reach it through
  // Current. That code must not call Load or Unload, because their mutex is held here.
  g_root->Shutdown();
  delete g_root;
  g_root = nullptr;
  g_current.store(nullptr, std::memory_order_release);
  return kOk;
}

Root::~Root() = default;

tERROR Root::Initialise() {
  heap_ = ::HeapCreate(0, 0, 0);
  if (heap_ == nullptr) return kErrOutOfMemory;
  {
    tsa::Lock lock(mutex_);
    // The root gets a record of its own, which serves as system object too and as parent for what
    // has no other owner. It must exist before PublishRemoteManager sets properties on it.
    self_ = NewRecord(ObjectKind::Root, Header(), 0, 0, nullptr);
    system_ = self_;
  }
  // Outside the lock, because registering property ids takes mutex_ again.
  return PublishRemoteManager(*this);
}

// Takes things down in order of dependence: objects, then modules, then the block list and the
// root's own record, and the heap at the end. It copes with a root whose initialisation stopped
// early, hence the null checks.
void Root::Shutdown() {
  // Whatever is still open is a leak of its creator's; it is closed all the same.
  {
    std::vector<hOBJECT> leaked(LiveObjects(nullptr, 0));
    leaked.resize(LiveObjects(leaked.data(), leaked.size()));
    for (hOBJECT object : leaked) {
      tsa::Lock lock(mutex_);
      // Looked up again, since the list was taken under an earlier lock and the object may have
      // gone.
      if (Object* record = Find(object)) {
        char text[128];
        std::snprintf(text, sizeof text, "leaked object %p: interface %u, plug-in %u", static_cast<void*>(object),
                      record->iid_, record->pid_);
        hooks::Report(text);
      }
    }
  }
  for (;;) {
    Object* child = nullptr;
    {
      tsa::Lock lock(mutex_);
      if (self_ == nullptr || self_->children_.empty()) break;
      // The last child is read anew on each turn, because closing one object can remove others.
      // The lock is released before Close.
      child = self_->children_.back();
    }
    if (Close(*child) < 0) {
      tsa::Lock lock(mutex_);
      // A child that fails to close is taken off the list; otherwise the loop would pick it again
      // and never end.
      std::erase(self_->children_, child);
    }
  }
  // Modules, the last loaded first.
  for (;;) {
    Module* module = nullptr;
    {
      tsa::Lock lock(mutex_);
      for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
        if (!(*it)->unloading_) {
          module = it->get();
          // Marked under the lock, so no module is chosen twice and the loop ends even if one
          // stays in the list.
          module->unloading_ = true;
          break;
        }
      }
    }
    if (module == nullptr) break;
    UnloadModule(*module);
  }
  {
    tsa::Lock lock(mutex_);
    for (const auto& [block, size] : blocks_) {
      char text[128];
      std::snprintf(text, sizeof text, "leaked block %p of %zu bytes", block, size);
      hooks::Report(text);
    }
    // Only forgets the blocks; HeapDestroy below returns their memory.
    blocks_.clear();
    if (self_ != nullptr) {
      // Destroys the record, so both pointers to it are cleared right after.
      Forget(*self_);
      self_ = nullptr;
      system_ = nullptr;
    }
    // Drops the records left by objects that failed to close.
    live_.clear();
  }
  if (heap_ != nullptr) {
    ::HeapDestroy(heap_);
    heap_ = nullptr;
  }
}

// The caller holds mutex_, and the header must not be in live_ yet. The map owns the record; the
// returned pointer is valid until Forget.
Object* Root::NewRecord(ObjectKind kind, hOBJECT header, tIID iid, tPID pid, Object* parent) {
  auto record = std::make_unique<Object>(*this, kind, header, iid, pid);
  Object* raw = record.get();
  raw->serial_ = nextSerial_++;
  raw->parent_ = parent;
  live_.emplace(header, std::move(record));
  // Modules are kept out of the parent's children because Shutdown unloads them in a later step of
  // their own.
  if (parent != nullptr && kind != ObjectKind::Module) parent->children_.push_back(raw);
  return raw;
}

// Needs mutex_ held. Clears the references other records have to the object, in the parent's list
// and in handlers that name it as receiver, then destroys it, so the argument is dead on return.
void Root::Forget(Object& object) {
  if (object.parent_ != nullptr) std::erase(object.parent_->children_, &object);
  for (auto& [header, record] : live_) {
    std::erase_if(record->handlers_, [&](const Object::Handler& handler) { return handler.receiver == &object; });
  }
  live_.erase(object.header_);
}

// For callers that hold mutex_; others use FindLive. The address is only looked up, not
// dereferenced, so a stale handle gives null.
Object* Root::Find(const void* header) {
  const auto it = live_.find(header);
  return it == live_.end() ? nullptr : it->second.get();
}

Object* Root::FindLive(const void* header) {
  tsa::Lock lock(mutex_);
  return Find(header);
}

std::size_t Root::LiveObjects(hOBJECT* objects, std::size_t capacity) {
  std::vector<const Object*> found;
  tsa::Lock lock(mutex_);
  for (const auto& [header, record] : live_) {
    if (record->kind_ == ObjectKind::Plugin || record->kind_ == ObjectKind::Builtin) found.push_back(record.get());
  }
  // The map is ordered by header and not by age, so the serial numbers restore the order of
  // creation.
  std::sort(found.begin(), found.end(), [](const Object* a, const Object* b) { return a->serial_ < b->serial_; });
  for (std::size_t i = 0; i < found.size() && i < capacity; ++i) objects[i] = found[i]->header_;
  // The full count, whatever the capacity: with 5 live and room for 3, the 3 oldest are written
  // and 5 is returned.
  return found.size();
}

std::size_t Root::LiveBlocks(std::size_t* bytes) {
  tsa::Lock lock(mutex_);
  if (bytes != nullptr) {
    *bytes = 0;
    for (const auto& [block, size] : blocks_) *bytes += size;
  }
  return blocks_.size();
}

bool Root::TraceLevel(tDWORD& level) {
  tsa::Lock lock(mutex_);
  level = traceLevel_;
  // Tells a level set to 0 from one that was not set.
  return traceLevelSet_;
}

void Root::SetTraceLevelValue(tDWORD level) {
  tsa::Lock lock(mutex_);
  traceLevel_ = level;
  traceLevelSet_ = true;
}

tERROR Root::RegisterInterface(tIID iid, tPID pid, tDWORD subtype, tDWORD version, tDWORD vendor,
                               const QlFunction* internalTable, tDWORD internalCount,
                               const QlFunction* externalTable, tDWORD externalCount,
                               const QlPropTableEntry* properties, tDWORD propertyCount, tDWORD instanceSize,
                               tDWORD flags) {
  if (const tERROR injected = hooks::InjectedFailure("RegisterInterface")) return injected;
  if ((internalCount != 0 && internalTable == nullptr) || (propertyCount != 0 && properties == nullptr) ||
      (externalCount != 0 && externalTable == nullptr)) {
    return kErrInvalidArgument;
  }
  return uvo::Guarded([&]() -> tERROR {
    auto registration = std::make_shared<Registration>();
    registration->iid = iid;
    registration->pid = pid;
    registration->subtype = subtype;
    registration->version = version;
    registration->vendor = vendor;
    // Entries beyond kQlInternalSlots are ignored, and a shorter table leaves the remaining slots
    // as they were initialised.
    std::copy_n(internalTable, std::min(internalCount, kQlInternalSlots), registration->internal.begin());
    // Kept by pointer, unlike the internal slots and the properties, which are copied; the table
    // must last as long as the registration.
    registration->external = externalTable;
    registration->externalCount = externalCount;
    registration->properties.assign(properties, properties + propertyCount);
    registration->instanceSize = instanceSize;
    registration->flags = flags;
    registration->module = t_loadingModule;
    tsa::Lock lock(mutex_);
    // A new registration of the same class replaces the last (a plug-in loaded again).
    const auto same = std::find_if(registrations_.begin(), registrations_.end(),
                                   [&](const auto& known) { return known->iid == iid && known->pid == pid; });
    // Swaps the shared pointer rather than editing the entry, so a holder of the old registration
    // keeps it unchanged.
    if (same != registrations_.end()) {
      *same = std::move(registration);
    } else {
      registrations_.push_back(std::move(registration));
    }
    return kOk;
  });
}

// Takes no lock itself; the caller must hold mutex_, which guards the list.
void Root::DropRegistrations(const Module* module) {
  std::erase_if(registrations_, [&](const auto& registration) { return registration->module == module; });
}

tERROR Root::RegisterCustomPropId(tPROPID* id, const char* name, tDWORD flags) {
  if (const tERROR injected = hooks::InjectedFailure("RegisterCustomPropId")) return injected;
  if (id == nullptr || name == nullptr) return kErrInvalidArgument;
  if (hooks::NameRefused(name)) return kErrNotFound;
  return uvo::Guarded([&]() -> tERROR {
    tsa::Lock lock(mutex_);
    const auto known = customIds_.find(std::string_view(name));
    // A known name gets its first id back, and the flags of the later call are ignored.
    if (known != customIds_.end()) {
      *id = known->second;
      return kOk;
    }
    // The highest number is 0x7FFFF; one more would run into the mark bit.
    if (nextCustom_ > kCustomNumberMask) return kErrOutOfMemory;
    // Type bits 0x00100000 and number 3 give 0x00180003. Flag bits outside the type mask are
    // dropped.
    const tPROPID made = (flags & kCustomTypeMask) | kCustomMark | nextCustom_++;
    customIds_.emplace(name, made);
    *id = made;
    return kOk;
  });
}

tERROR Root::ResolveImportTable(tDWORD* resolved, QlImportTableEntry* table, tPID /*importer*/) {
  if (const tERROR injected = hooks::InjectedFailure("ResolveImportTable")) return injected;
  if (table == nullptr) return kErrInvalidArgument;
  tDWORD filled = 0;
  bool complete = true;
  // The table ends at an entry whose cell, kind and id are all zero. An entry that lacks just the
  // cell counts as unresolved, and the walk goes on.
  for (QlImportTableEntry* entry = table; entry->cell != nullptr || entry->kind != 0 || entry->id != 0; ++entry) {
    if (entry->cell == nullptr) {
      complete = false;
      continue;
    }
    *entry->cell = FindExport(entry->kind, entry->id);
    if (*entry->cell != nullptr) {
      ++filled;
    } else {
      complete = false;
    }
  }
  if (resolved != nullptr) *resolved = filled;
  // A miss does not stop the walk: of 5 entries with one unknown, 4 are filled, the fifth cell is
  // null and the result is kErrNotFound.
  return complete ? kOk : kErrNotFound;
}

tERROR Root::ResolveExport(QlFunction* cell, tDWORD kind, tDWORD id, tDWORD /*flag*/) {
  if (const tERROR injected = hooks::InjectedFailure("ResolveExport")) return injected;
  if (cell == nullptr) return kErrInvalidArgument;
  *cell = FindExport(kind, id);
  return *cell != nullptr ? kOk : kErrNotFound;
}

tERROR Root::StoreSerializableField() { return kErrNotImplemented; }

#define QL_DEFINE_UNUSED(n) \
  tERROR Root::Unused##n() { return kErrNotImplemented; }
QL_ROOT_UNUSED_SLOTS(QL_DEFINE_UNUSED)
#undef QL_DEFINE_UNUSED

}  // namespace quindle::core

// The version and the other numbers are accepted but not looked at.
extern "C" tERROR QuindleLoad(IQuindleRoot** root, tDWORD /*version*/, tDWORD, tDWORD, tDWORD) {
  return quindle::core::Root::Load(root);
}

extern "C" tERROR QuindleUnload(IQuindleRoot* root) {
  return quindle::core::Root::Unload(root);
}

// Objects: creation as children, completion, validation, closing, parents, messages and the heap.
#include "internal.h"

#include <component/uvo/rtl/error_handling/guarded.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quindle::core {

namespace {

// Builds and tears down the object tree under one Root and serves the system interface of each
// Object. Creation picks a class, gets header memory, links a record under the parent and runs the
// class's hooks; closing takes the children down before the object's own close hooks. Object's
// slots are thin and hand over to Root, whose mutex_ guards the records, handler lists and heap
// table. Plug-in hooks run with that lock released, so they can call back into the runtime. An
// object made by CreateObject still needs CreateObjectDone, which CreateObjectQuick adds by
// itself.
struct Implementation {
  // After the search in Create at most one of the two fields is set.
  const BuiltinClass* builtin = nullptr;
  // Shared, so the registration outlives the locked section even if the list drops it meanwhile.
  std::shared_ptr<const Registration> registration;
};

// Plug-in id 0 matches any plug-in.
const BuiltinClass* FindBuiltin(tIID iid, tPID pid) {
  // The first match wins, so with pid 0 the list order decides between classes that share an iid.
  for (const BuiltinClass* builtin : BuiltinClasses()) {
    if (builtin->Iid() == iid && (pid == 0 || builtin->Pid() == pid)) return builtin;
  }
  return nullptr;
}

std::shared_ptr<const Registration> FindRegistration(const std::vector<std::shared_ptr<const Registration>>& registrations,
                                                     tIID iid, tPID pid) {
  for (const auto& registration : registrations) {
    if (registration->iid == iid && (pid == 0 || registration->pid == pid)) return registration;
  }
  return nullptr;
}

}  // namespace

// Chooses the implementation under the lock, then builds header and record, then runs the
// plug-in's hooks unlocked. *out is written only on success. Built-in classes leave early through
// AdoptBuiltin.
tERROR Root::Create(Object& parent, hOBJECT* out, tIID iid, tPID pid, tDWORD /*subtype*/) {
  Implementation implementation;
  {
    tsa::Lock lock(mutex_);
    // A module object holds no children: they would outlive its unload.
    if (parent.closing_ || parent.kind_ == ObjectKind::Module) return kErrInvalidArgument;
    // Any plug-in: the runtime's own class first. A named plug-in that registered the class stands
    // in front of the runtime's stand-in for it, as the plug-in that really makes it would.
    if (pid != 0) implementation.registration = FindRegistration(registrations_, iid, pid);
    // Pid 0 tries the built-ins, then the registrations. Pid 7 tries plug-in 7's registrations,
    // then a built-in whose Pid() is 7.
    if (implementation.registration == nullptr) implementation.builtin = FindBuiltin(iid, pid);
    if (implementation.registration == nullptr && implementation.builtin == nullptr) {
      implementation.registration = FindRegistration(registrations_, iid, pid);
    }
  }
  if (implementation.builtin != nullptr) {
    const BuiltinClass& builtin = *implementation.builtin;
    const hOBJECT header = builtin.New();
    if (header == nullptr) return kErrOutOfMemory;
    // New ran without the lock, so the parent is tested again in there. When that refuses, the
    // header has no record yet and only needs deleting.
    const tERROR adopted = AdoptBuiltin(parent, builtin, iid, header, out);
    if (adopted < 0) builtin.Delete(header);
    return adopted;
  }
  if (!implementation.registration) return kErrNotFound;

  const Registration& registration = *implementation.registration;
  // One zeroed block holds the header and, behind it, the instance data. Close releases it with
  // std::free, so it has to come from the C allocator.
  void* memory = std::calloc(1, sizeof(QlObjectHeader) + registration.instanceSize);
  if (memory == nullptr) return kErrOutOfMemory;
  const auto header = static_cast<hOBJECT>(memory);
  Object* record = nullptr;
  {
    tsa::Lock lock(mutex_);
    record = NewRecord(ObjectKind::Plugin, header, iid, registration.pid, &parent);
    // The record shares ownership too, so Message and Close can still look up hooks for as long as
    // the object lives.
    record->registration_ = implementation.registration;
  }
  header->system = record;
  header->data = header + 1;
  // Undoes the creation: the record goes, then the memory.
  const auto discard = [&] {
    {
      tsa::Lock lock(mutex_);
      Forget(*record);
    }
    std::free(memory);
  };
  const auto objectNew = registration.Internal<QlObjectNew>(kQlObjectNew);
  if (objectNew != nullptr) {
    // The hook gets 1 to build and 0 to tear down. A failed build gets no teardown call, only the
    // discard.
    const tERROR result = objectNew(header, 1);
    if (result < 0) {
      discard();
      return result;
    }
  }
  // The plug-in leaves a placeholder there; calls through the object reach the framework.
  header->system = record;
  // Set again as well, so that init finds the instance data whatever the first hook wrote here.
  header->data = header + 1;
  if (const auto init = registration.Internal<QlObjectHook>(kQlObjectInit)) {
    const tERROR result = init(header);
    if (result < 0) {
      // The build with 1 has succeeded by now, so it is undone with 0 while the header still
      // exists.
      if (objectNew != nullptr) objectNew(header, 0);
      discard();
      return result;
    }
  }
  *out = header;
  return kOk;
}

// Links a header made by the class's New into the tree. On refusal nothing has changed and the
// caller still owns the header; on success Close deletes it.
tERROR Root::AdoptBuiltin(Object& parent, const BuiltinClass& builtin, tIID iid, hOBJECT header, hOBJECT* out) {
  tsa::Lock lock(mutex_);
  // Repeats the test in Create, because the parent may have begun to close between the two locked
  // sections.
  if (parent.closing_ || parent.kind_ == ObjectKind::Module) return kErrInvalidArgument;
  Object* record = NewRecord(ObjectKind::Builtin, header, iid, builtin.Pid(), &parent);
  record->builtin_ = &builtin;
  header->system = record;
  header->data = header + 1;
  *out = header;
  return kOk;
}

// Runs the second half of creation. A plug-in without this hook counts as complete, and so does an
// object with neither registration nor built-in class.
tERROR Root::Complete(Object& object) {
  if (object.registration_) {
    const auto initDone = object.registration_->Internal<QlObjectHook>(kQlObjectInitDone);
    return initDone != nullptr ? initDone(object.header_) : kOk;
  }
  if (object.builtin_ != nullptr) return object.builtin_->InitDone(object.header_);
  return kOk;
}

// Closes a whole subtree by recursion. Hook results are ignored, so once past the first test the
// call returns kOk.
tERROR Root::Close(Object& object) {
  {
    tsa::Lock lock(mutex_);
    if (object.closing_ || object.kind_ == ObjectKind::Root || object.kind_ == ObjectKind::Module) {
      return kErrInvalidArgument;
    }
    // Set before any hook runs: from here a second Close is refused, and Create and AddHandlers
    // turn this object away.
    object.closing_ = true;
  }
  if (object.builtin_ != nullptr) object.builtin_->PreClose(object.header_);
  // Children first, the newest first.
  for (;;) {
    Object* child = nullptr;
    {
      // Locked just long enough to take one child, since closing it runs hooks. The list is read
      // afresh each round; children A, B, C go as C, B, A.
      tsa::Lock lock(mutex_);
      if (object.children_.empty()) break;
      child = object.children_.back();
      // Taken off the list first, so the loop ends even if Close refuses the child.
      object.children_.pop_back();
    }
    Close(*child);
  }
  // Copied out while the record exists; header and class are still needed after Forget.
  const hOBJECT header = object.header_;
  const std::shared_ptr<const Registration> registration = object.registration_;
  const BuiltinClass* builtin = object.builtin_;
  if (registration) {
    if (const auto preClose = registration->Internal<QlObjectHook>(kQlObjectPreClose)) preClose(header);
    if (const auto close = registration->Internal<QlObjectHook>(kQlObjectClose)) close(header);
    // Each hook is optional. This one comes last, undoing what the call with 1 built.
    if (const auto objectNew = registration->Internal<QlObjectNew>(kQlObjectNew)) objectNew(header, 0);
  } else if (builtin != nullptr) {
    builtin->Closing(header);
  }
  {
    tsa::Lock lock(mutex_);
    Forget(object);
  }
  if (builtin != nullptr) {
    // Memory goes back to the side that made it: Delete pairs with New, free with the calloc in
    // Create.
    builtin->Delete(header);
  } else {
    std::free(header);
  }
  return kOk;
}

// Offers the message to hooks::HandleMessage, the target's built-in class and then the registered
// receivers. From a class or receiver kOk means "go on", and any other result ends the search and
// is the answer. If nobody answers, the caller gets kNotProcessed.
tERROR Root::Message(Object& target, tDWORD msgClass, tDWORD msgId, hOBJECT context, void* buffer,
                     tDWORD* length) {
  const hOBJECT targetHeader = target.header_;
  tERROR result = kOk;
  // Each return passes through here, so the log holds the same value the caller gets.
  const auto answer = [&](tERROR value) {
    hooks::LogMessage(targetHeader, msgClass, msgId, value);
    return value;
  };
  if (hooks::HandleMessage(targetHeader, msgClass, msgId, context, buffer, length, result)) return answer(result);
  if (target.builtin_ != nullptr) {
    result = target.builtin_->Message(targetHeader, msgClass, msgId, context, buffer, length);
    if (result != kOk) return answer(result);
  }
  // The class's receivers on the target, then on each ancestor.
  std::vector<hOBJECT> receivers;
  {
    // Collected now and called later, because receivers must run without the lock. A receiver
    // registered twice for the class is called twice.
    tsa::Lock lock(mutex_);
    for (const Object* holder = &target; holder != nullptr; holder = holder->parent_) {
      for (const Object::Handler& handler : holder->handlers_) {
        if (handler.msgClass == msgClass) receivers.push_back(handler.receiver->header_);
      }
    }
  }
  for (const hOBJECT receiver : receivers) {
    QlMsgReceive receive = nullptr;
    const BuiltinClass* builtin = nullptr;
    {
      tsa::Lock lock(mutex_);
      // An earlier receiver may have closed this one since the list was made, so it is looked up
      // again and skipped if gone.
      const Object* record = Find(receiver);
      if (record == nullptr) continue;
      if (record->registration_) receive = record->registration_->Internal<QlMsgReceive>(kQlMsgReceive);
      builtin = record->builtin_;
    }
    if (receive != nullptr) {
      result = receive(receiver, msgClass, msgId, nullptr, context, nullptr, buffer, length);
    } else if (builtin != nullptr) {
      result = builtin->Message(receiver, msgClass, msgId, context, buffer, length);
    } else {
      continue;
    }
    if (result != kOk) return answer(result);
  }
  return answer(kNotProcessed);
}

// All or nothing: the entries are checked into a local list and appended in one step, so one bad
// receiver leaves the target unchanged. Null records are accepted with count 0.
tERROR Root::AddHandlers(Object& target, const QlMessageHandlerRecord* records, tDWORD count) {
  if (records == nullptr && count != 0) return kErrInvalidArgument;
  tsa::Lock lock(mutex_);
  if (target.closing_) return kErrInvalidArgument;
  std::vector<Object::Handler> added;
  added.reserve(count);
  for (tDWORD i = 0; i < count; ++i) {
    Object* receiver = Find(records[i].receiver);
    if (receiver == nullptr || receiver->closing_) return kErrInvalidArgument;
    added.push_back({receiver, records[i].msgClass});
  }
  target.handlers_.insert(target.handlers_.end(), added.begin(), added.end());
  return kOk;
}

// Hands out zeroed memory and enters it in blocks_, which the other two heap calls consult before
// touching an address.
tERROR Root::AllocateBlock(void** block, tDWORD size) {
  if (block == nullptr) return kErrInvalidArgument;
  *block = nullptr;
  if (hooks::HeapCallFails()) return kErrOutOfMemory;
  void* memory = ::HeapAlloc(heap_, HEAP_ZERO_MEMORY, size);
  if (memory == nullptr) return kErrOutOfMemory;
  tsa::Lock lock(mutex_);
  blocks_[memory] = size;
  *block = memory;
  return kOk;
}

// Resizes a listed block, which may move; added space is zeroed. A null old pointer makes it a
// plain allocation.
tERROR Root::ReallocateBlock(void** block, void* old, tDWORD size) {
  if (block == nullptr) return kErrInvalidArgument;
  if (old == nullptr) return AllocateBlock(block, size);
  {
    tsa::Lock lock(mutex_);
    if (blocks_.find(old) == blocks_.end()) {
      char text[96];
      std::snprintf(text, sizeof text, "Realloc: %p is no block of the root heap", old);
      hooks::Report(text);
      return kErrInvalidArgument;
    }
  }
  // On failure the old block stays, and so does the caller's pointer.
  if (hooks::HeapCallFails()) return kErrOutOfMemory;
  tsa::Lock lock(mutex_);
  void* memory = ::HeapReAlloc(heap_, HEAP_ZERO_MEMORY, old, size);
  if (memory == nullptr) return kErrOutOfMemory;
  // Erase first, then insert: a block resized in place keeps its address, and the reverse order
  // would drop the entry just written.
  blocks_.erase(old);
  blocks_[memory] = size;
  *block = memory;
  return kOk;
}

tERROR Root::FreeBlock(void* block) {
  if (block == nullptr) return kOk;
  tsa::Lock lock(mutex_);
  // The erase is also the ownership test. Nothing erased means the address is not listed, and the
  // heap is left alone.
  if (blocks_.erase(block) == 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Free: %p is no block of the root heap", block);
    hooks::Report(text);
    return kErrInvalidArgument;
  }
  ::HeapFree(heap_, 0, block);
  return kOk;
}

// ---------------------------------------------------------------------------
// The system interface's slots
// ---------------------------------------------------------------------------

hOBJECT Object::GetParent(tIID iid) {
  tsa::Lock lock(root_.mutex_);
  // Starts at the parent, so the object itself is no candidate; iid 0 gives the immediate parent.
  for (const Object* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
    if (iid == 0 || ancestor->iid_ == iid) return ancestor->header_;
  }
  return nullptr;
}

tERROR Object::CreateObject(hOBJECT* object, tIID iid, tPID pid, tDWORD subtype) {
  if (object == nullptr) return kErrInvalidArgument;
  *object = nullptr;
  if (const tERROR injected = hooks::InjectedFailure("CreateObject")) return injected;
  if (const tERROR injected = hooks::InjectedCreationFailure(iid)) return injected;
  return uvo::Guarded([&] { return root_.Create(*this, object, iid, pid, subtype); });
}

tERROR Object::CreateObjectDone() {
  if (const tERROR injected = hooks::InjectedFailure("CreateObjectDone")) return injected;
  return root_.Complete(*this);
}

// Creates and completes in one call. If completion fails, the new object is closed again and
// *object is null, so the caller has nothing to release.
tERROR Object::CreateObjectQuick(hOBJECT* object, tIID iid, tPID pid, tDWORD subtype) {
  const tERROR created = CreateObject(object, iid, pid, subtype);
  if (created < 0) return created;
  Object* record = root_.FindLive(*object);
  const tERROR done = record != nullptr ? record->CreateObjectDone() : kErrInvalidArgument;
  if (done < 0) {
    if (record != nullptr) root_.Close(*record);
    *object = nullptr;
    return done;
  }
  return kOk;
}

// An iid of 0 accepts any live object; otherwise the iid must equal the one it was created with.
tERROR Object::ValidateObject(hOBJECT object, tIID iid, tDWORD, tDWORD, tDWORD) {
  tsa::Lock lock(root_.mutex_);
  const Object* record = root_.Find(object);
  return record != nullptr && (iid == 0 || record->iid_ == iid) ? kOk : kErrInvalidArgument;
}

tERROR Object::CloseObject() {
  if (const tERROR injected = hooks::InjectedFailure("CloseObject")) return injected;
  return root_.Close(*this);
}

tERROR Object::SetTraceLevel(tDWORD /*what*/, tDWORD level, tDWORD /*reserved*/) {
  root_.SetTraceLevelValue(level);
  return kOk;
}

tERROR Object::SendMessage(tDWORD msgClass, tDWORD msgId, hOBJECT context, void* buffer, tDWORD* length) {
  if (const tERROR injected = hooks::InjectedFailure("SendMessage")) return injected;
  return uvo::Guarded([&] { return root_.Message(*this, msgClass, msgId, context, buffer, length); });
}

tERROR Object::RegisterMessageHandlers(const QlMessageHandlerRecord* records, tDWORD count) {
  if (const tERROR injected = hooks::InjectedFailure("RegisterMessageHandlers")) return injected;
  return uvo::Guarded([&] { return root_.AddHandlers(*this, records, count); });
}

// The heap slots have no injected failure by name; Alloc and Realloc fail through
// hooks::HeapCallFails() further down instead.
tERROR Object::Alloc(void** block, tDWORD size) {
  return uvo::Guarded([&] { return root_.AllocateBlock(block, size); });
}

tERROR Object::Realloc(void** block, void* old, tDWORD size) {
  return uvo::Guarded([&] { return root_.ReallocateBlock(block, old, size); });
}

tERROR Object::Free(void* block) {
  return uvo::Guarded([&] { return root_.FreeBlock(block); });
}

#define QL_DEFINE_UNUSED(n) \
  tERROR Object::Unused##n() { return kErrNotImplemented; }
QL_SYSTEM_UNUSED_SLOTS(QL_DEFINE_UNUSED)
#undef QL_DEFINE_UNUSED

}  // namespace quindle::core

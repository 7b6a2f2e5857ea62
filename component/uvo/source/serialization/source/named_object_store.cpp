/*
 * Stores described objects as named child nodes of one storage node, and lists them again by
 * position. The factory creates a store and attaches it to the node and to the locator's storage
 * serializer; from then on a name is converted to UTF-8, its child node is found or created, and
 * the serializer moves the object in or out of that child. An enumerator reads the same node
 * through the same serializer and shares the store's lock, so calls on the store and on its
 * enumerators exclude one another. It must be moved forward once before it can be read.
 */
#include <component/uvo/serialization/named_object_store.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/storage_serializer.h>
#include <component/uvo/text/utf8.h>

#include <cstring>
#include <string>
#include <string_view>

namespace uvo {
namespace {

result_t ToNodeName(const types::u16string_t& name, std::string& utf8) noexcept {
  return text::Utf16ToUtf8(std::u16string_view(name.data(), name.size()), utf8);
}

// Reads a name through the storage's two-call protocol (size, then text).
template <class Reader>
result_t ReadName(Reader&& read, std::string& name) {
  std::uint32_t size = 0;
  result_t result = read(nullptr, &size);
  if (UVO_FAILED(result)) return result;
  // The buffer gets at least one character, so the second call is never made with a size of 0,
  // which a storage may treat as a request for nothing.
  name.assign(size == 0 ? 1 : size, '\0');
  size = static_cast<std::uint32_t>(name.size());
  result = read(name.data(), &size);
  if (UVO_FAILED(result)) return result;
  // The length comes from the NUL and not from the size the storage returned, so it doesn't matter
  // whether that size counts the NUL. For "abc" the first call asks for 4, the buffer holds 4
  // characters, and the name is cut back to 3.
  name.resize(std::strlen(name.c_str()));
  return sOk;
}

result_t ToWideName(const std::string& utf8, types::u16string_t* name) noexcept {
  return text::Utf8ToUtf16(utf8, *name);
}

class NamedObjectStore;

// A cursor over the node's children that holds only a position, not a copy of the list. The lock
// is taken per call and not for the whole walk, so children saved or removed between two calls
// change what the position refers to.
class NamedObjectEnumerator : public INamedObjectEnumerator {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, INamedObjectEnumerator>,
                                     InterfaceEntry<INamedObjectEnumerator::Iid, INamedObjectEnumerator>>;
  using Instance = Object<NamedObjectEnumerator, LocatorObjectFactory>;

  NamedObjectEnumerator(IServiceLocator* locator, INamedObjectStore* store, IStorageSerializer* serializer,
                        IStorage* node, CriticalSection* lock)
      : locator_(locator), serializer_(serializer), node_(node), lock_(lock), store_(store) {
    GetInterface(allocator_, locator);
    GetInterface(tracer_, locator);
  }
  NamedObjectEnumerator(const NamedObjectEnumerator&) = delete;
  NamedObjectEnumerator& operator=(const NamedObjectEnumerator&) = delete;

  result_t Reset() noexcept override;
  result_t MoveNext() noexcept override;
  result_t GetCurrentName(types::u16string_t* name) noexcept override;
  result_t GetCurrent(types::u16string_t* name, detail::DescribedObjectPtr* object) noexcept override;

 protected:
  ~NamedObjectEnumerator() = default;

 private:
  iface_ptr_t<IServiceLocator> locator_;
  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IStorageSerializer> serializer_;
  iface_ptr_t<IStorage> node_;
  // -1 stands before the first child; reading there gives eInvalidIndex.
  std::int32_t index_ = -1;
  // Points at the store's own lock_ and is not owned here.
  CriticalSection* lock_;
  // Keeps the store, and with it the lock, alive as long as the enumerator.
  iface_ptr_t<INamedObjectStore> store_;
};

// Keeps no objects in memory: each load deserializes from the node again. The node and serializer
// are empty after construction, and the methods other than Enumerate use them unchecked, so Attach
// must succeed before the store is handed out.
class NamedObjectStore : public INamedObjectStore {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, INamedObjectStore>, InterfaceEntry<INamedObjectStore::Iid, INamedObjectStore>>;
  using Instance = Object<NamedObjectStore, LocatorObjectFactory>;

  explicit NamedObjectStore(IServiceLocator* locator) : locator_(locator) {
    GetInterface(allocator_, locator);
    GetInterface(tracer_, locator);
  }
  NamedObjectStore(const NamedObjectStore&) = delete;
  NamedObjectStore& operator=(const NamedObjectStore&) = delete;

  // Takes the node and the locator's storage serializer.
  result_t Attach(IStorage* node) noexcept;

  result_t Load(const types::u16string_t& name, detail::DescribedObjectPtr* object) noexcept override;
  result_t Save(const types::u16string_t& name, const detail::DescribedObjectPtr& object) noexcept override;
  result_t Remove(const types::u16string_t& name) noexcept override;
  result_t Contains(const types::u16string_t& name) noexcept override;
  result_t Enumerate(INamedObjectEnumerator** out) noexcept override;
  result_t Clear() noexcept override;

 protected:
  ~NamedObjectStore() = default;

 private:
  // Runs operation(utf8 name) under the lock.
  template <class Operation>
  result_t WithName(const types::u16string_t& name, Operation&& operation) noexcept;

  iface_ptr_t<IServiceLocator> locator_;
  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IStorageSerializer> serializer_;
  iface_ptr_t<IStorage> node_;
  CriticalSection lock_;
};

result_t NamedObjectStore::Attach(IStorage* node) noexcept {
  node_.assign(node);
  return locator_->GetInterface(IStorageSerializer::Iid, kStorageSerializerClsid, serializer_.put_void());
}

// The lock covers both the conversion and the operation, so a sequence such as Save's look up,
// remove and create runs as one step for other users of this store. The key points into a local
// string and must not be kept after the operation returns.
template <class Operation>
result_t NamedObjectStore::WithName(const types::u16string_t& name, Operation&& operation) noexcept {
  return Guarded([&] {
    CriticalSectionLock hold(lock_);
    std::string utf8;
    const result_t converted = ToNodeName(name, utf8);
    if (UVO_FAILED(converted)) return converted;
    return operation(utf8.c_str());
  });
}

result_t NamedObjectStore::Load(const types::u16string_t& name, detail::DescribedObjectPtr* object) noexcept {
  if (object == nullptr) return eInvalidArgument;
  return WithName(name, [&](const char* key) {
    iface_ptr_t<IStorage> child;
    const result_t found = node_->GetNode(key, child.put());
    if (UVO_FAILED(found)) return found;
    return serializer_->Deserialize(object, child.get());
  });
}

result_t NamedObjectStore::Save(const types::u16string_t& name, const detail::DescribedObjectPtr& object) noexcept {
  return WithName(name, [&](const char* key) {
    iface_ptr_t<IStorage> child;
    if (UVO_SUCCEEDED(node_->GetNode(key, child.put()))) {
      // Drops the reference to the old child before its node is removed, and leaves the pointer
      // empty for CreateNode.
      child.reset();
      // An existing node is replaced, not written over, so nothing of the old object's content can
      // mix with the new one.
      const result_t removed = node_->RemoveNode(key);
      if (UVO_FAILED(removed)) return removed;
    }
    const result_t created = node_->CreateNode(key, child.put());
    if (UVO_FAILED(created)) return created;
    const result_t written = serializer_->Serialize(object, child.get());
    // A failed write may have left a partial node, so it is removed again. The caller gets the
    // serializer's error, whatever the removal returns.
    if (UVO_FAILED(written)) {
      child.reset();
      (void)node_->RemoveNode(key);
    }
    return written;
  });
}

result_t NamedObjectStore::Remove(const types::u16string_t& name) noexcept {
  return WithName(name, [&](const char* key) { return node_->RemoveNode(key); });
}

result_t NamedObjectStore::Contains(const types::u16string_t& name) noexcept {
  return WithName(name, [&](const char* key) {
    iface_ptr_t<IStorage> child;
    // A failed lookup becomes sFalse, whatever its cause, so callers must compare with sOk. A name
    // that can't be converted still returns its own error.
    return UVO_SUCCEEDED(node_->GetNode(key, child.put())) ? sOk : sFalse;
  });
}

result_t NamedObjectStore::Enumerate(INamedObjectEnumerator** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  CriticalSectionLock hold(lock_);
  // The enumerator uses both pointers without checking them, so they are checked before it is
  // created.
  if (!serializer_ || !node_) return eUnexpected;
  NamedObjectEnumerator::Instance* enumerator = nullptr;
  const result_t created = NamedObjectEnumerator::Instance::Create(locator_.get(), &enumerator, this, serializer_.get(),
                                                                   node_.get(), &lock_);
  if (UVO_FAILED(created)) return created;
  *out = enumerator;
  return sOk;
}

result_t NamedObjectStore::Clear() noexcept {
  return Guarded([&] {
    CriticalSectionLock hold(lock_);
    std::uint32_t count = 0;
    result_t result = node_->GetNodesCount(&count);
    if (UVO_FAILED(result)) return result;
    std::string name;
    for (std::uint32_t i = 0; i < count; ++i) {
      // Index 0 is read each time because the remaining children move down after a removal. With
      // a, b and c, three rounds read a, b and c; using i would read a, then c, then run past the
      // end. The first failure stops the loop and leaves the remaining children in place.
      result = ReadName([&](char* buffer, std::uint32_t* size) { return node_->GetNodeName(0u, buffer, size); }, name);
      if (UVO_FAILED(result)) return result;
      result = node_->RemoveNode(name.c_str());
      if (UVO_FAILED(result)) return result;
    }
    return sOk;
  });
}

result_t NamedObjectEnumerator::Reset() noexcept {
  CriticalSectionLock hold(*lock_);
  index_ = -1;
  return sOk;
}

result_t NamedObjectEnumerator::MoveNext() noexcept {
  CriticalSectionLock hold(*lock_);
  // The position stops at INT32_MAX so that repeated calls past the end can't overflow it.
  if (index_ < INT32_MAX) ++index_;
  std::uint32_t count = 0;
  if (UVO_FAILED(node_->GetNodesCount(&count))) return eUnspecified;
  // The position is at least 0 here, so the cast is exact. With two children, successive calls
  // after a reset reach 0 and 1 with sOk, then 2 with sFalse.
  return static_cast<std::uint32_t>(index_) >= count ? sFalse : sOk;
}

result_t NamedObjectEnumerator::GetCurrentName(types::u16string_t* name) noexcept {
  if (name == nullptr) return eInvalidArgument;
  return Guarded([&] {
    CriticalSectionLock hold(*lock_);
    if (index_ < 0) return eInvalidIndex;
    const auto index = static_cast<std::uint32_t>(index_);
    std::uint32_t size = 0;
    // A failure of the size query is taken to mean that the position is past the last child; a
    // failure of the second call is returned as it is.
    if (UVO_FAILED(node_->GetNodeName(index, nullptr, &size))) return eInvalidIndex;
    std::string utf8(size == 0 ? 1 : size, '\0');
    size = static_cast<std::uint32_t>(utf8.size());
    const result_t read = node_->GetNodeName(index, utf8.data(), &size);
    if (UVO_FAILED(read)) return read;
    utf8.resize(std::strlen(utf8.c_str()));
    return ToWideName(utf8, name);
  });
}

result_t NamedObjectEnumerator::GetCurrent(types::u16string_t* name, detail::DescribedObjectPtr* object) noexcept {
  if (name == nullptr || object == nullptr) return eInvalidArgument;
  return Guarded([&] {
    CriticalSectionLock hold(*lock_);
    if (index_ < 0) return eInvalidIndex;
    iface_ptr_t<IStorage> child;
    // The child is fetched once by position, and both name and object are read from it, so the two
    // belong together. The name is written first and may already be set when deserializing fails.
    if (UVO_FAILED(node_->GetNode(static_cast<std::uint32_t>(index_), child.put()))) return eInvalidIndex;
    std::string utf8;
    result_t result = ReadName([&](char* buffer, std::uint32_t* size) { return child->GetName(buffer, size); }, utf8);
    if (UVO_FAILED(result)) return result;
    result = ToWideName(utf8, name);
    if (UVO_FAILED(result)) return result;
    return serializer_->Deserialize(object, child.get());
  });
}

}  // namespace

NamedObjectStoreFactory::NamedObjectStoreFactory(IServiceLocator* locator) : locator_(locator) {
  GetInterface(tracer_, locator);
}

result_t NamedObjectStoreFactory::Create(IStorage* node, INamedObjectStore** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  NamedObjectStore::Instance* store = nullptr;
  const result_t created = NamedObjectStore::Instance::Create(locator_.get(), &store);
  if (UVO_FAILED(created)) return created;
  iface_ptr_t<INamedObjectStore> holder;
  // The holder takes over the reference from Create, so the early returns below release the store.
  holder.attach(store);
  if (node == nullptr) return eInvalidArgument;
  const result_t attached = store->Attach(node);
  if (UVO_FAILED(attached)) return attached;
  // The caller gets a reference of its own, and out is written only once the store is attached.
  holder.CopyTo(out);
  return sOk;
}

}  // namespace uvo

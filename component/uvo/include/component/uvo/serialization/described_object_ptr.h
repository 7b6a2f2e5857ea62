#pragma once
// uvo::detail::DescribedObjectPtr: a structure instance with its descriptor and
// the allocator its memory came from; the form in which serializers, storages
// and stores take and return described objects.
//
// With an allocator the holder owns the object: it is destroyed through the
// descriptor's helper and freed through the allocator. Without one the holder
// only refers to an object that someone else owns.
//
//   auto held = uvo::detail::DescribedObjectPtr::Create(descriptor, allocator);  // default instance
//   auto copy = held;            // a clone made through the helper, same allocator
//   held.Reset();                // destroyed, freed, allocator released

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/serialization/descriptor.h>

#include <new>
#include <utility>

namespace uvo::detail {

class DescribedObjectPtr {
 public:
  DescribedObjectPtr() noexcept = default;
  // Takes a new reference to a non-null allocator; the object is then owned.
  DescribedObjectPtr(void* object, const SerObjDescriptor* descriptor, IAllocator* allocator = nullptr) noexcept
      : object_(object), descriptor_(descriptor), allocator_(allocator) {
    if (allocator_ != nullptr) allocator_->AddRef();
  }
  // Clones an owned object through the source's descriptor with the source's
  // allocator; a source that only refers to its object gives a copy that
  // refers to the same object. Throws std::bad_alloc when the allocator has no memory.
  DescribedObjectPtr(const DescribedObjectPtr& other) : descriptor_(other.descriptor_) {
    if (other.object_ == nullptr) return;
    if (other.allocator_ == nullptr || other.descriptor_ == nullptr) {
      object_ = other.object_;
      return;
    }
    object_ = other.descriptor_->helper->Create(other.object_, other.allocator_);
    if (object_ == nullptr) throw std::bad_alloc();
    allocator_ = other.allocator_;
    allocator_->AddRef();
  }
  DescribedObjectPtr(DescribedObjectPtr&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)),
        descriptor_(std::exchange(other.descriptor_, nullptr)),
        allocator_(std::exchange(other.allocator_, nullptr)) {}
  // The clone is made before the old object goes: a failed copy leaves the target as it was.
  DescribedObjectPtr& operator=(const DescribedObjectPtr& other) {
    if (this != &other) {
      DescribedObjectPtr copy(other);
      swap(copy);
    }
    return *this;
  }
  // Takes over the three words; the previous object is destroyed and freed.
  DescribedObjectPtr& operator=(DescribedObjectPtr&& other) noexcept {
    DescribedObjectPtr taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~DescribedObjectPtr() { Reset(); }

  // A default instance (or a copy of `source`) made through the descriptor's
  // helper with `allocator`, owned by the result. Throws std::bad_alloc when
  // the allocator gives no memory.
  static DescribedObjectPtr Create(const SerObjDescriptor* descriptor, IAllocator* allocator,
                                   const void* source = nullptr) {
    void* object = descriptor->helper->Create(source, allocator);
    if (object == nullptr) throw std::bad_alloc();
    return DescribedObjectPtr(object, descriptor, allocator);
  }

  // Stores object and descriptor and replaces the allocator reference; the
  // previous object is neither destroyed nor freed.
  void Assign(void* object, const SerObjDescriptor* descriptor, IAllocator* allocator) noexcept {
    if (allocator != nullptr) allocator->AddRef();
    ReleaseAllocatorRef();
    object_ = object;
    descriptor_ = descriptor;
    allocator_ = allocator;
  }

  // Destroys and frees an owned object; descriptor and allocator stay. An
  // object held without a descriptor can only be freed.
  void Destroy() noexcept {
    void* object = std::exchange(object_, nullptr);
    if (object == nullptr || allocator_ == nullptr) return;
    if (descriptor_ != nullptr) descriptor_->helper->Destroy(object);
    allocator_->Free(object);
  }

  // Destroy, then release the allocator reference.
  void Reset() noexcept {
    Destroy();
    ReleaseAllocatorRef();
  }

  // Releases the allocator reference without touching the object, which is then no longer owned.
  void ReleaseAllocatorRef() noexcept {
    if (IAllocator* allocator = std::exchange(allocator_, nullptr)) allocator->Release();
  }

  void swap(DescribedObjectPtr& other) noexcept {
    std::swap(object_, other.object_);
    std::swap(descriptor_, other.descriptor_);
    std::swap(allocator_, other.allocator_);
  }

  void* get() const noexcept { return object_; }
  template <class T>
  T* get_as() const noexcept {
    return static_cast<T*>(object_);
  }
  const SerObjDescriptor* descriptor() const noexcept { return descriptor_; }
  IAllocator* allocator() const noexcept { return allocator_; }
  bool owns() const noexcept { return object_ != nullptr && allocator_ != nullptr; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  void* object_ = nullptr;
  const SerObjDescriptor* descriptor_ = nullptr;
  IAllocator* allocator_ = nullptr;
};

inline void swap(DescribedObjectPtr& a, DescribedObjectPtr& b) noexcept {
  a.swap(b);
}

}  // namespace uvo::detail

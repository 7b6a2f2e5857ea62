#pragma once
// uvo::Object<Impl, Strategy>: an implementation class made into a creatable,
// reference-counted framework object.
//
// The implementation class derives from its interfaces, lists them (see
// query_interface_cast.h) and may provide
//   result_t FinalConstruct();  // run by CreateObjectInstance after construction
//   void FinalRelease();        // run when the last reference goes, before destruction
// Strategies:
//   SimpleObjectFactory   memory from the general-purpose heap; the constructor
//                         takes the arguments given to Create;
//   LocatorObjectFactory  memory from the locator's IAllocator, which the object
//                         keeps until its memory is freed; the constructor takes
//                         the locator first.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace uvo {

// The prefix of the trace line of a failed construction.
inline constexpr const char* kObjectConstructionFailure = "Exception during object construction: ";

namespace detail {

class ObjectRefCount {
 public:
  explicit ObjectRefCount(std::int32_t initial) noexcept : count_(initial) {}
  ObjectRefCount(const ObjectRefCount&) = delete;
  ObjectRefCount& operator=(const ObjectRefCount&) = delete;

  // The new count.
  std::int32_t AddRef() noexcept { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The new count; at 0 the caller destroys the object.
  std::int32_t Release() noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  std::int32_t Get() const noexcept { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> count_;
};

// Gives a block back to the allocator it came from.
inline void AllocatorFree(void* block, IAllocator* allocator) noexcept {
  if (block != nullptr && allocator != nullptr) allocator->Free(block);
}

template <class Impl>
concept HasFinalConstruct = requires(Impl& impl) {
  { impl.FinalConstruct() } -> std::convertible_to<result_t>;
};

template <class Impl>
concept HasFinalRelease = requires(Impl& impl) { impl.FinalRelease(); };

// A class may name the context text of its failed-construction trace line
// (static constexpr const char* kConstructionFailureContext).
template <class Impl>
concept HasConstructionFailureContext = requires {
  { Impl::kConstructionFailureContext } -> std::convertible_to<const char*>;
};

template <class Impl>
inline constexpr const char* kConstructionFailureContextOf = kObjectConstructionFailure;
template <HasConstructionFailureContext Impl>
inline constexpr const char* kConstructionFailureContextOf<Impl> = Impl::kConstructionFailureContext;

}  // namespace detail

struct SimpleObjectFactory {
  // Nothing to keep: the object goes back to the general-purpose heap.
  class Holder {
   protected:
    Holder() noexcept = default;
  };
};

struct LocatorObjectFactory {
  // The allocator the object's memory came from, held until the memory is freed.
  class Holder {
   protected:
    explicit Holder(IAllocator* allocator) noexcept : allocator_(allocator) {}
    IAllocator* ObjectAllocator() const noexcept { return allocator_.get(); }

   private:
    iface_ptr_t<IAllocator> allocator_;
  };
};

template <class Impl, class Strategy>
class Object final : private ObjectModuleAutoLockTyped<Impl>, private Strategy::Holder, public Impl {
  static_assert(std::is_same_v<Strategy, SimpleObjectFactory> || std::is_same_v<Strategy, LocatorObjectFactory>);
  static constexpr bool kUsesLocator = std::is_same_v<Strategy, LocatorObjectFactory>;

 public:
  // Creates one object with reference count 1 in *out. A construction that
  // throws is unwound (the module counter is back where it was, the memory
  // freed) and its exception converted, with a trace line through the
  // locator's tracer when it has one. `locator` may be null for the simple
  // strategy; the locator strategy fails without one.
  template <class... Args>
  static result_t Create(IServiceLocator* locator, Object** out, Args&&... args) noexcept {
    if (out == nullptr) return eInvalidArgument;
    *out = nullptr;
    if constexpr (kUsesLocator)
      return CreateFromLocator(locator, out, std::forward<Args>(args)...);
    else
      return CreateOnHeap(locator, out, std::forward<Args>(args)...);
  }

  std::int32_t AddRef() noexcept override { return refCount_.AddRef(); }

  std::int32_t Release() noexcept override {
    const std::int32_t count = refCount_.Release();
    if (count == 0) Destroy(this);
    return count;
  }

  result_t QueryInterface(iid_t iid, void** out) noexcept override {
    return QueryInterfaceFromMap(static_cast<Impl*>(this), iid, out, [this] { AddRef(); });
  }

 private:
  template <class... Args>
  explicit Object(IAllocator* allocator, IServiceLocator* locator, Args&&... args)
    requires(kUsesLocator)
      : Strategy::Holder(allocator), Impl(locator, std::forward<Args>(args)...) {}

  template <class... Args>
  explicit Object(std::in_place_t, Args&&... args)
    requires(!kUsesLocator)
      : Impl(std::forward<Args>(args)...) {}

  ~Object() = default;

  template <class... Args>
  static result_t CreateOnHeap(IServiceLocator* traceLocator, Object** out, Args&&... args) noexcept {
    return GuardedWithTrace(traceLocator, detail::kConstructionFailureContextOf<Impl>, [&] {
      *out = new Object(std::in_place, std::forward<Args>(args)...);
      return sOk;
    });
  }

  template <class... Args>
  static result_t CreateFromLocator(IServiceLocator* locator, Object** out, Args&&... args) noexcept {
    static_assert(alignof(Object) <= alignof(std::max_align_t));
    if (locator == nullptr) return eInvalidArgument;
    iface_ptr_t<IAllocator> allocator;
    const result_t found = locator->GetInterface(IAllocator::Iid, 0, allocator.put_void());
    if (UVO_FAILED(found)) return found;
    if (!allocator) return eNoInterface;
    void* block = nullptr;
    return GuardedWithTrace(
        locator, detail::kConstructionFailureContextOf<Impl>,
        [&] {
          block = allocator->Alloc(static_cast<std::uint32_t>(sizeof(Object)));
          if (block == nullptr) throw std::bad_alloc();
          *out = ::new (block) Object(allocator.get(), locator, std::forward<Args>(args)...);
          return sOk;
        },
        [&] { detail::AllocatorFree(block, allocator.get()); });
  }

  static void Destroy(Object* object) noexcept {
    if constexpr (detail::HasFinalRelease<Impl>) object->FinalRelease();
    if constexpr (kUsesLocator) {
      // The holder's reference goes with the destructor; this one frees the memory.
      iface_ptr_t<IAllocator> allocator(object->ObjectAllocator());
      object->~Object();
      detail::AllocatorFree(object, allocator.get());
    } else {
      delete object;
    }
  }

  detail::ObjectRefCount refCount_{1};
};

// The full creation sequence of a factory's CreateInstance: create, run
// FinalConstruct (a failure releases the object), QueryInterface(iid, out),
// release the creation reference. *out is written only by QueryInterface.
template <class Impl, class Strategy, class... Args>
result_t CreateObjectInstance(IServiceLocator* locator, iid_t iid, void** out, Args&&... args) noexcept {
  if (out == nullptr) return eInvalidArgument;
  iface_ptr_t<Object<Impl, Strategy>> object;
  const result_t created = Object<Impl, Strategy>::Create(locator, object.put(), std::forward<Args>(args)...);
  if (UVO_FAILED(created)) return created;
  // Create writes a non-null object on success; saying so spares the optimiser a null path.
  if (object == nullptr) return eUnexpected;
  if constexpr (detail::HasFinalConstruct<Impl>) {
    const result_t constructed = Guarded([&] { return object->FinalConstruct(); });
    if (UVO_FAILED(constructed)) return constructed;
  }
  return object->QueryInterface(iid, out);
}

// As CreateObjectInstance, typed: the interface T of a new object in `out`.
// A failed creation leaves `out` as it was.
template <class Impl, class Strategy, class T, class... Args>
result_t CreateObjectInstance(IServiceLocator* locator, iface_ptr_t<T>& out, Args&&... args) noexcept {
  iface_ptr_t<T> created;
  const result_t result =
      CreateObjectInstance<Impl, Strategy>(locator, T::Iid, created.put_void(), std::forward<Args>(args)...);
  if (UVO_FAILED(result)) return result;
  out = std::move(created);
  return result;
}

}  // namespace uvo

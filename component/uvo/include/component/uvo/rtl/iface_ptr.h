#pragma once
// Owning interface pointer: holds one reference and releases it when it goes.

#include <component/uvo/rtl/object.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace uvo {

template <class T>
class iface_ptr_t;

namespace detail {

// Adapter for `void**` out parameters (QueryInterface, GetInterface): the
// callee writes a plain pointer, which the holder adopts when the full
// expression ends. Avoids writing a T* object through a void* lvalue.
template <class T>
class IfaceOutParam {
 public:
  explicit IfaceOutParam(iface_ptr_t<T>& owner) noexcept : owner_(owner) {}
  IfaceOutParam(const IfaceOutParam&) = delete;
  IfaceOutParam& operator=(const IfaceOutParam&) = delete;
  ~IfaceOutParam() { owner_.attach(static_cast<T*>(raw_)); }

  operator void**() noexcept { return &raw_; }  // NOLINT: implicit by design

 private:
  iface_ptr_t<T>& owner_;
  void* raw_ = nullptr;
};

}  // namespace detail

template <class T>
class iface_ptr_t {
 public:
  using element_type = T;

  constexpr iface_ptr_t() noexcept = default;
  constexpr iface_ptr_t(std::nullptr_t) noexcept {}  // NOLINT: implicit by design
  // Takes a new reference on a non-null pointer.
  explicit iface_ptr_t(T* pointer) noexcept : pointer_(pointer) { AddRefIfSet(pointer_); }
  iface_ptr_t(const iface_ptr_t& other) noexcept : iface_ptr_t(other.pointer_) {}
  iface_ptr_t(iface_ptr_t&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  iface_ptr_t(const iface_ptr_t<U>& other) noexcept : iface_ptr_t(static_cast<T*>(other.get())) {}  // NOLINT
  ~iface_ptr_t() { ReleaseIfSet(pointer_); }

  // The new pointer is referenced before the old one is released, so
  // assigning a holder to itself is safe.
  iface_ptr_t& operator=(const iface_ptr_t& other) noexcept {
    assign(other.pointer_);
    return *this;
  }
  iface_ptr_t& operator=(iface_ptr_t&& other) noexcept {
    if (this != &other) ReleaseIfSet(std::exchange(pointer_, std::exchange(other.pointer_, nullptr)));
    return *this;
  }
  iface_ptr_t& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Takes a new reference on `pointer`, then releases the old one.
  void assign(T* pointer) noexcept {
    AddRefIfSet(pointer);
    ReleaseIfSet(std::exchange(pointer_, pointer));
  }
  void reset() noexcept { ReleaseIfSet(std::exchange(pointer_, nullptr)); }
  // Adopts a reference the caller owns (no AddRef); releases the old one.
  void attach(T* pointer) noexcept { ReleaseIfSet(std::exchange(pointer_, pointer)); }
  // Hands the reference to the caller (no Release).
  [[nodiscard]] T* detach() noexcept { return std::exchange(pointer_, nullptr); }
  void swap(iface_ptr_t& other) noexcept { std::swap(pointer_, other.pointer_); }

  T* get() const noexcept { return pointer_; }
  T* operator->() const noexcept { return pointer_; }
  T& operator*() const noexcept { return *pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

  // For `T**` out parameters: releases what is held and gives the slot.
  T** put() noexcept {
    reset();
    return &pointer_;
  }
  // For `void**` out parameters: releases what is held; the holder adopts
  // the written pointer at the end of the full expression.
  detail::IfaceOutParam<T> put_void() noexcept {
    reset();
    return detail::IfaceOutParam<T>(*this);
  }

  // Copies a new reference into an out parameter.
  void CopyTo(T** out) const noexcept {
    AddRefIfSet(pointer_);
    *out = pointer_;
  }

  friend bool operator==(const iface_ptr_t& a, const iface_ptr_t& b) noexcept { return a.pointer_ == b.pointer_; }
  friend bool operator==(const iface_ptr_t& a, std::nullptr_t) noexcept { return a.pointer_ == nullptr; }

 private:
  static void AddRefIfSet(T* pointer) noexcept {
    if (pointer != nullptr) pointer->AddRef();
  }
  static void ReleaseIfSet(T* pointer) noexcept {
    if (pointer != nullptr) pointer->Release();
  }

  T* pointer_ = nullptr;
};

// Holds a reference the caller owns (no AddRef): one an out parameter or a
// creating call gave, a caught error's.
template <class T>
[[nodiscard]] iface_ptr_t<T> adopt_iface(T* pointer) noexcept {
  iface_ptr_t<T> held;
  held.attach(pointer);
  return held;
}

template <class T>
void swap(iface_ptr_t<T>& a, iface_ptr_t<T>& b) noexcept {
  a.swap(b);
}

}  // namespace uvo

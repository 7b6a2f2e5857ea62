// cSerObj<T>: one owning cell of a settings object of class T (or of a class based on it),
// created, copied, adopted, compared and given back through the root, never with new or delete.
#pragma once

#include <product/common/serializable.h>

// The serialization id of a settings class: its kSerId; any class for the bare base.
template <class T>
inline constexpr tDWORD kSerIdOf = T::kSerId;
template <>
inline constexpr tDWORD kSerIdOf<cSerializable> = quindle::kAnyClass;

namespace product {

// Create with the id of any class: there is nothing to create.

// The operations on the cell that do not depend on the held class.
struct SerObjCell {
  // Gives the object back to the root and empties the cell; without a root only empties it.
  static void Clear(cSerializable*& cell) noexcept;
  // Clears, then a default object of the id straight into the cell (empty on failure).
  static tERROR Create(cSerializable*& cell, tDWORD serId) noexcept;
  // Holds the source with a reference the root adds; holding it already changes nothing.
  static tERROR Adopt(cSerializable*& cell, cSerializable* source) noexcept;
  // A copy made by the root: a held object of another class is given back first.
  static tERROR CopyThroughRoot(cSerializable*& cell, const cSerializable* source) noexcept;
  // The source copied by the held object's typed assignment; an empty cell gets a default
  // object of serId first.
  static tERROR CopyTyped(cSerializable*& cell, tDWORD serId, const cSerializable* source) noexcept;
  // Both empty, or both held and equal by the root's comparison.
  static bool Equal(const cSerializable* a, const cSerializable* b) noexcept;
};

}  // namespace product

template <class T, tDWORD SerId = kSerIdOf<T>>
class cSerObj {
 public:
  static constexpr tDWORD kHeldSerId = SerId;

  cSerObj() noexcept = default;
  // A copy of the source when it is based on the held class; otherwise (or when creating fails)
  // the cell stays empty.
  explicit cSerObj(const cSerializable* source) noexcept { CopyFrom(source); }
  // The root copies the other cell's object.
  cSerObj(const cSerObj& other) noexcept { product::SerObjCell::CopyThroughRoot(object_, other.object_); }
  cSerObj& operator=(const cSerObj& other) noexcept {
    AssignPtr(other.object_, false);
    return *this;
  }
  ~cSerObj() { Clear(); }

  T* Get() const noexcept { return static_cast<T*>(object_); }
  T* operator->() const noexcept { return Get(); }
  T& operator*() const noexcept { return *Get(); }
  bool IsEmpty() const noexcept { return object_ == nullptr; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // A new default object of the held class (or of the id given), the old one given back first.
  // Hands the held object, with its reference, to the caller; the cell is left empty.
  T* Detach() noexcept {
    cSerializable* const held = object_;
    object_ = nullptr;
    return static_cast<T*>(held);
  }
  // Holds an object whose reference the caller hands over; the one held before is given back.
  void Attach(cSerializable* object) noexcept {
    if (object == object_) return;
    Clear();
    object_ = object;
  }

  tERROR Create() noexcept { return product::SerObjCell::Create(object_, SerId); }
  tERROR Create(tDWORD serId) noexcept { return product::SerObjCell::Create(object_, serId); }
  void Clear() noexcept { product::SerObjCell::Clear(object_); }

  // Null clears; a source not based on the held class answers 0x80000046 and changes nothing;
  // adopting holds the source itself, copying goes through the typed assignment.
  tERROR Assign(cSerializable* source, bool adopt) noexcept {
    if (source == nullptr) {
      Clear();
      return quindle::kOk;
    }
    if (!source->IsBasedOn(SerId)) return quindle::kErrInvalidArgument;
    return adopt ? product::SerObjCell::Adopt(object_, source) : product::SerObjCell::CopyTyped(object_, SerId, source);
  }
  // Adopting holds the source; copying lets the root copy it, replacing an object of another
  // class. Null clears.
  tERROR AssignPtr(cSerializable* source, bool adopt) noexcept {
    if (source == nullptr) {
      Clear();
      return quindle::kOk;
    }
    return adopt ? product::SerObjCell::Adopt(object_, source) : product::SerObjCell::CopyThroughRoot(object_, source);
  }
  // The typed copy as a truth value; false for a source not based on the held class.
  bool CopyFrom(const cSerializable* source) noexcept {
    if (source == nullptr || !source->IsBasedOn(SerId)) return false;
    return product::SerObjCell::CopyTyped(object_, SerId, source) >= 0;
  }
  // The root's copy as a truth value.
  bool AssignFrom(const cSerializable* source) noexcept {
    if (source == nullptr) {
      Clear();
      return true;
    }
    return product::SerObjCell::CopyThroughRoot(object_, source) >= 0;
  }

  bool operator==(const cSerObj& other) const noexcept { return product::SerObjCell::Equal(object_, other.object_); }
  bool operator==(const cSerializable* other) const noexcept { return product::SerObjCell::Equal(object_, other); }

 private:
  cSerializable* object_ = nullptr;
};

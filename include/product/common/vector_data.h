// cVectorData: a view of one vector field of a settings object for code that knows the field's
// element type only at run time, from the field's type id and flags. Elements are owning
// pointers to serializables (flags 0x10), embedded serializables (type id 67 and above, built
// through their descriptor), texts (type 0x38, cWString) or plain values (copied as bytes).
// Embedded elements of a settings class relocate as the class's own vectors relocate them;
// everything else moves as bytes.
#pragma once

#include <product/common/serializable.h>

#include <quindle/serializable.h>

struct cVectorData {
  // MoveElement's mode: construct into raw storage, or assign to an element; copy the source, or
  // take its contents over (the source is then raw storage, or an empty cell).
  static constexpr tDWORD kAssign = 0;
  static constexpr tDWORD kConstruct = 1;
  static constexpr tDWORD kCopy = 0;
  static constexpr tDWORD kTakeOver = 2;

  // Used bytes / element size. A view without a vector or with element size 0 is empty: it
  // counts 0 and changes nothing (0x80000046 where a code is answered).
  tDWORD Count() const noexcept;
  // The element's address; null at or past the count.
  void* At(tDWORD index) const noexcept;

  // A copy of source (an element of the same kind; null: a default element) at the position
  // (clamped to the count); the storage grows to twice the bytes needed when full. A source
  // inside this vector is found at its new place. On failure the vector is as it was.
  tERROR Insert(tDWORD position, const void* source);
  // A default element at the position: its address, or null on failure.
  void* Insert(tDWORD position);
  // Storage for count elements (count x size x 2 bytes) when the block is smaller.
  tERROR Reserve(tDWORD count);
  // target from source by the element kind; a null source gives a default (or emptied) element.
  // Types 67 and above without a descriptor answer 0x8000004B. A construction that fails leaves
  // the target raw storage.
  tERROR MoveElement(void* target, void* source, tDWORD mode) const;
  // Destroys count elements from first (clamped) and closes the gap; the block stays.
  tERROR RemoveRange(tDWORD first, tDWORD count);
  // Destroys every element and gives the block back; the vector becomes three zero words.
  void Clear();

  // The target takes the source's three words, the source becomes three zero words, and the
  // target's old block goes back to the root heap (while there is a root).
  static void MoveAssign(QlVectorData& target, QlVectorData& source) noexcept;
  static void MoveAssign(QlWString& target, QlWString& source) noexcept;

  QlVectorData* vector = nullptr;  // not owned
  tDWORD typeId = 0;               // the field's type id: below 67 a primitive type, else a class
  tDWORD flags = 0;                // the field's flags
  tDWORD elementSize = 0;
  const cSerDescriptor* descriptor = nullptr;  // of the element class; null for primitives

 private:
  bool IsEmptyView() const noexcept { return vector == nullptr || elementSize == 0; }
  void DestroyElement(void* element) const noexcept;
  tERROR Grow(tDWORD bytes);
};

// Points the view at a vector of the field's type and flags: the element size is one pointer for
// pointer fields, else the runtime's type size (the cell g_QlTypeSizeFunction; none or 0: an
// empty view); the element descriptor is the root's for type ids above 66.
void InitTypedDataRef(cVectorData& view, void* vector, tDWORD typeId, tDWORD flags);
// 0 for a view without a vector or with element size 0.
tDWORD GetVectorElementCount(const cVectorData& view);

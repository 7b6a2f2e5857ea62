/*
 * Edits a raw byte vector whose element type is known only at run time. InitTypedDataRef binds a
 * view to the vector and looks up the element size and descriptor; KindOf then decides how an
 * element is built, copied, moved and destroyed. Insert and RemoveRange keep the elements
 * contiguous by shifting the tail through Relocate, and Grow supplies a larger block. The vector's
 * used and allocated count bytes, so indexes are scaled by elementSize.
 */
#include <product/common/catalogue.h>
#include <product/common/ser_obj.h>
#include <product/common/vector_data.h>
#include <product/common/wstring.h>

#include <quindle/type_ids.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

enum class ElementKind { Pointer, Embedded, Text, Plain, Unknown };

// The pointer flag is tested before the type id, so a vector of pointers to a class works without
// a descriptor. An embedded class without one is Unknown, which MoveElement refuses.
ElementKind KindOf(const cVectorData& view) noexcept {
  if ((view.flags & quindle::kFieldPointer) != 0) return ElementKind::Pointer;
  if (view.typeId >= quindle::kFirstClassTypeId) {
    return view.descriptor != nullptr ? ElementKind::Embedded : ElementKind::Unknown;
  }
  return view.typeId == quindle::kTypeWString ? ElementKind::Text : ElementKind::Plain;
}

void FreeRootBlock(void* block) noexcept {
  IQuindleRoot* const root = g_QuindleRoot;
  if (block != nullptr && root != nullptr) root->Free(block);
}

// {block, size, capacity}: the target's old block goes back to the heap.
template <auto Block, class Words>
void TakeThreeWords(Words& target, Words& source) noexcept {
  // Moving a vector onto itself would zero it and then free the block it held.
  if (&target == &source) return;
  void* const old = target.*Block;
  target = source;
  source = {};
  FreeRootBlock(old);
}

char* Bytes(const QlVectorData& vector) noexcept {
  return static_cast<char*>(vector.data);
}

// Embedded elements relocate as their class's own vectors relocate them (resource nodes re-link
// their children, rows that do not move as bytes are copied and the old ones destroyed); null
// where a byte move is the relocation.
product::catalogue::RelocateElements RelocationOf(const cVectorData& view) noexcept {
  return KindOf(view) == ElementKind::Embedded ? product::catalogue::FindRelocation(view.typeId) : nullptr;
}

// The two ranges may overlap, as when Insert shifts the tail by one slot, so the byte path needs
// memmove and a class relocation has to cope with overlap too.
void Relocate(const cVectorData& view, void* target, void* source, tDWORD count) {
  if (count == 0 || target == source) return;
  if (const auto relocate = RelocationOf(view)) {
    relocate(target, source, count);
  } else {
    std::memmove(target, source, std::size_t{count} * view.elementSize);
  }
}

// A missing source object empties the cell. Taking over moves the pointer and nulls the source, so
// one owner remains; copying leaves the source alone.
tERROR MovePointer(cSerializable*& cell, cSerializable** from, bool takeOver) {
  cSerializable* const object = from != nullptr ? *from : nullptr;
  if (object == nullptr) {
    product::SerObjCell::Clear(cell);
    return quindle::kOk;
  }
  if (from == &cell) return quindle::kOk;
  if (takeOver) {
    // Both cells may already hold the same object, and clearing this one would then release what
    // is about to be kept.
    if (cell != object) product::SerObjCell::Clear(cell);
    cell = object;
    *from = nullptr;
    return quindle::kOk;
  }
  // An object of another class cannot receive the copy, so it goes first; one with the same id
  // stays as the target.
  if (cell != nullptr && cell->GetSerId() != object->GetSerId()) product::SerObjCell::Clear(cell);
  return product::SerObjCell::CopyTyped(cell, object->GetSerId(), object);
}

tERROR MoveText(cWString& to, cWString* from, bool takeOver) {
  if (from == nullptr) {
    to.Clear();
    return quindle::kOk;
  }
  if (from == &to) return quindle::kOk;
  if (takeOver) {
    cVectorData::MoveAssign(to, *from);
    return quindle::kOk;
  }
  return to.Assign(*from, 0, quindle::kStringToEnd);
}

}  // namespace

tDWORD cVectorData::Count() const noexcept {
  // With 24 bytes used and an elementSize of 8 the count is 3.
  return IsEmptyView() ? 0 : vector->used / elementSize;
}

void* cVectorData::At(tDWORD index) const noexcept {
  if (index >= Count()) return nullptr;
  return Bytes(*vector) + std::size_t{index} * elementSize;
}

// With kConstruct the target is raw memory, otherwise a live element. A null source gives a
// default or zeroed element.
tERROR cVectorData::MoveElement(void* target, void* source, tDWORD mode) const {
  if (target == nullptr) return quindle::kErrInvalidArgument;
  const bool construct = (mode & kConstruct) != 0;
  const bool takeOver = (mode & kTakeOver) != 0;
  switch (KindOf(*this)) {
    case ElementKind::Pointer: {
      auto& cell = *static_cast<cSerializable**>(target);
      // Raw memory has to read as null first, or MovePointer would clear a garbage pointer.
      if (construct) cell = nullptr;
      const tERROR moved = MovePointer(cell, static_cast<cSerializable**>(source), takeOver);
      if (moved < 0 && construct) product::SerObjCell::Clear(cell);
      return moved;
    }
    case ElementKind::Embedded: {
      tERROR built = quindle::kOk;
      if (construct) {
        built = ConstructInPlace(*descriptor, target, source);
      } else if (source == nullptr) {
        DestroyInPlace(*descriptor, target);
        built = ConstructInPlace(*descriptor, target, nullptr);
      } else if (source != target) {
        built = AssignInPlace(*descriptor, source, target);
      }
      // An embedded source is destroyed after the copy and its slot is raw memory from then on,
      // whereas a taken-over pointer or text leaves an empty but live element behind.
      if (built >= 0 && takeOver && source != nullptr && source != target) DestroyInPlace(*descriptor, source);
      return built;
    }
    case ElementKind::Text: {
      if (construct) ::new (target) cWString();
      auto& text = *static_cast<cWString*>(target);
      const tERROR moved = MoveText(text, static_cast<cWString*>(source), takeOver);
      if (moved < 0 && construct) text.~cWString();
      return moved;
    }
    case ElementKind::Plain:
      if (source == nullptr) {
        std::memset(target, 0, elementSize);
      } else if (source != target) {
        std::memmove(target, source, elementSize);
      }
      return quindle::kOk;
    case ElementKind::Unknown:
      break;
  }
  return quindle::kErrUnexpected;
}

void cVectorData::DestroyElement(void* element) const noexcept {
  switch (KindOf(*this)) {
    case ElementKind::Pointer:
      product::SerObjCell::Clear(*static_cast<cSerializable**>(element));
      break;
    case ElementKind::Embedded:
      DestroyInPlace(*descriptor, element);
      break;
    case ElementKind::Text:
      static_cast<cWString*>(element)->~cWString();
      break;
    case ElementKind::Plain:
    case ElementKind::Unknown:
      break;
  }
}

// Here bytes is the new size of the whole block and must cover what is used. On failure the
// vector's fields stay as they were.
tERROR cVectorData::Grow(tDWORD bytes) {
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return product::kErrNoRoot;
  const auto relocate = RelocationOf(*this);
  void* block = nullptr;
  // The heap's reallocation moves the bytes; elements with a relocation of their own are moved
  // into a new block by it.
  const tERROR grown = relocate == nullptr ? root->Realloc(&block, vector->data, bytes) : root->Alloc(&block, bytes);
  if (grown < 0) return grown;
  if (block == nullptr) return quindle::kErrOutOfMemory;
  if (relocate != nullptr && vector->data != nullptr) {
    relocate(block, vector->data, Count());
    root->Free(vector->data);
  }
  vector->data = block;
  vector->allocated = bytes;
  return quindle::kOk;
}

tERROR cVectorData::Insert(tDWORD position, const void* source) {
  if (IsEmptyView()) return quindle::kErrInvalidArgument;
  const tDWORD count = Count();
  position = std::min(position, count);
  // The sum is made in 64 bits, so a size past 32 bits is refused instead of wrapping to a small
  // one.
  const std::uint64_t needed = std::uint64_t{vector->used} + elementSize;
  if (needed > 0xFFFFFFFFu) return quindle::kErrOutOfMemory;
  // A source inside the block moves with the elements.
  const char* const before = Bytes(*vector);
  const bool inside = source != nullptr && before != nullptr && static_cast<const char*>(source) >= before &&
                      static_cast<const char*>(source) < before + vector->used;
  const std::size_t sourceOffset = inside ? static_cast<std::size_t>(static_cast<const char*>(source) - before) : 0;
  if (needed > vector->allocated) {
    // Doubling spares later inserts a reallocation: 40 bytes used plus an element of 8 asks for
    // 96. Where the double passes 32 bits, only the needed size is asked for.
    const std::uint64_t doubled = needed * 2;
    if (const tERROR grown = Grow(static_cast<tDWORD>(doubled <= 0xFFFFFFFFu ? doubled : needed)); grown < 0) {
      return grown;
    }
  }
  const std::size_t at = std::size_t{position} * elementSize;
  char* const slot = Bytes(*vector) + at;
  Relocate(*this, slot + elementSize, slot, count - position);
  void* from = const_cast<void*>(source);
  // A source at or behind the insertion point has moved up one slot. With elements of 8 bytes and
  // an insert at position 1, a source at offset 16 is now read from 24, while one at offset 0
  // stays put.
  if (inside) from = Bytes(*vector) + sourceOffset + (sourceOffset >= at ? elementSize : 0);
  if (const tERROR built = MoveElement(slot, from, kConstruct | kCopy); built < 0) {
    // The tail slides back over the unbuilt slot; used has not grown yet, so the vector reads as
    // before the call.
    Relocate(*this, slot, slot + elementSize, count - position);
    return built;
  }
  vector->used += elementSize;
  return quindle::kOk;
}

void* cVectorData::Insert(tDWORD position) {
  if (IsEmptyView()) return nullptr;
  position = std::min(position, Count());
  // The address is looked up after the insert, because Grow may have replaced the block.
  return Insert(position, nullptr) >= 0 ? At(position) : nullptr;
}

tERROR cVectorData::Reserve(tDWORD count) {
  if (IsEmptyView()) return quindle::kErrInvalidArgument;
  // The count is a total, not an addition, and room for twice as many is requested: 10 elements of
  // 8 bytes ask for 160 bytes.
  const std::uint64_t bytes = std::uint64_t{count} * elementSize * 2;
  if (bytes <= vector->allocated) return quindle::kOk;
  if (bytes > 0xFFFFFFFFu) return quindle::kErrOutOfMemory;
  return Grow(static_cast<tDWORD>(bytes));
}

tERROR cVectorData::RemoveRange(tDWORD first, tDWORD count) {
  if (IsEmptyView()) return quindle::kErrInvalidArgument;
  const tDWORD total = Count();
  if (first >= total || count == 0) return quindle::kOk;
  // A count reaching past the end is clipped: from 5 elements, first 3 and count 10 remove 2.
  const tDWORD removed = std::min(count, total - first);
  // The elements must be destroyed before the tail moves onto their slots, since relocation does
  // not release what was there.
  for (tDWORD i = first; i < first + removed; ++i) DestroyElement(At(i));
  char* const gap = Bytes(*vector) + std::size_t{first} * elementSize;
  const std::size_t removedBytes = std::size_t{removed} * elementSize;
  Relocate(*this, gap, gap + removedBytes, total - first - removed);
  vector->used -= static_cast<tDWORD>(removedBytes);
  return quindle::kOk;
}

// Gives the block back as well, unlike RemoveRange, which keeps the allocation for later inserts.
void cVectorData::Clear() {
  if (IsEmptyView()) return;
  for (tDWORD i = 0, count = Count(); i < count; ++i) DestroyElement(At(i));
  FreeRootBlock(vector->data);
  *vector = {};
}

void cVectorData::MoveAssign(QlVectorData& target, QlVectorData& source) noexcept {
  TakeThreeWords<&QlVectorData::data>(target, source);
}

void cVectorData::MoveAssign(QlWString& target, QlWString& source) noexcept {
  TakeThreeWords<&QlWString::buffer>(target, source);
}

// The view does not own the vector it is bound to. A failed descriptor lookup is not reported
// here; it shows later, when an embedded element is refused as Unknown.
void InitTypedDataRef(cVectorData& view, void* vector, tDWORD typeId, tDWORD flags) {
  view.vector = static_cast<QlVectorData*>(vector);
  view.typeId = typeId;
  view.flags = flags;
  if ((flags & quindle::kFieldPointer) != 0) {
    // A pointer vector stores cells of pointer size, whatever the size of the class behind them.
    view.elementSize = static_cast<tDWORD>(sizeof(cSerializable*));
  } else {
    const QlTypeSizeFunction typeSize = g_QlTypeSizeFunction;
    view.elementSize = typeSize != nullptr ? typeSize(typeId, 0) : 0;
  }
  view.descriptor = nullptr;
  IQuindleRoot* const root = g_QuindleRoot;
  if (typeId >= quindle::kFirstClassTypeId && root != nullptr) {
    const cSerDescriptor* descriptor = nullptr;
    if (root->FindDescriptor(&descriptor, typeId, nullptr) >= 0) view.descriptor = descriptor;
  }
}

tDWORD GetVectorElementCount(const cVectorData& view) {
  return view.Count();
}

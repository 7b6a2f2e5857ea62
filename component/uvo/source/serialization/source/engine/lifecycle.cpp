/*
 * Constructs, copies, assigns, moves and destroys values whose types are known only at run time
 * through TypeNode descriptions. Each operation first tries a flag that allows plain byte work,
 * then switches on the node kind and recurses into elements, members or the resolved node.
 * Construction expects raw memory, while assignment and destruction expect a live value.
 * Construction and copying may throw and undo what they had built, whereas relocation and
 * destruction are noexcept. The kind switches must agree with one another, since what one
 * operation acquires another has to release.
 */
#include <component/uvo/serialization/engine/lifecycle.h>

#include <component/uvo/types/basic_string.h>

#include <cstring>
#include <new>
#include <utility>

namespace uvo::serialization::engine {

namespace {

using types::any_t;
using types::string_t;
using types::u16string_t;
using heap = windows::memory::default_heap_resource;

std::uint8_t* Bytes(void* value) noexcept {
  return static_cast<std::uint8_t*>(value);
}
const std::uint8_t* Bytes(const void* value) noexcept {
  return static_cast<const std::uint8_t*>(value);
}

template <class T>
T& As(void* value) noexcept {
  return *static_cast<T*>(value);
}
template <class T>
const T& As(const void* value) noexcept {
  return *static_cast<const T*>(value);
}

// Elements of a fixed array: size / element size of them.
std::uint32_t ArrayCount(const TypeNode& array, const TypeNode& element) noexcept {
  // An element of size 0 gives a count of 0 instead of a division by zero. An array of 24 bytes
  // with 8-byte elements gives 3.
  return element.size != 0 ? array.size / element.size : 0;
}

// Asks for at least one byte, so a value of size 0 still gets a block of its own. Failure is
// thrown, which lets the copying code above it unwind.
void* HeapAllocate(std::uint32_t size) {
  void* block = heap::allocate(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// The member lists of a kind 4 or kind 5 node.
struct MemberLists {
  ByteCursor lists[2];
  std::uint32_t count;
  // Object whose members serve as initial values, read at the same offsets as in the target. It is
  // null for a plain member list, and members are then default constructed.
  const void* defaultInstance;
};

MemberLists MembersOf(const TypeNode& node, Kind kind) noexcept {
  // A plain list fills only the first slot and sets count to 1, so the empty second cursor is not
  // visited.
  if (kind == Kind::kMemberList) return {{MemberListEntries(node), ByteCursor()}, 1, nullptr};
  const StructWithDefaults decoded = DecodeStructWithDefaults(node);
  return {{decoded.first, decoded.second}, 2, decoded.defaultInstance};
}

// Visits the lists one after another in stored order. The order is the same on every pass, which
// DestroyFirstMembers relies on to match members with a count.
template <class Action>
void ForEachMember(const TypeNode& node, const MemberLists& members, Action&& action) {
  for (std::uint32_t i = 0; i < members.count; ++i) {
    MemberCursor cursor(node.table, members.lists[i]);
    Member member{};
    while (cursor.Next(member)) action(member);
  }
}

// Undoes a partly built struct. With count 2 of 5 members, the walk passes over all five but
// destroys just the first two.
void DestroyFirstMembers(const TypeNode& node, const MemberLists& members, void* value, std::uint32_t count) noexcept {
  std::uint32_t index = 0;
  ForEachMember(node, members, [&](const Member& member) {
    if (index++ < count) Destroy(member.node, Bytes(value) + member.offset);
  });
}

// Constructs member after member; a throw destroys those already built.
template <class Construct>
void ConstructMembers(const TypeNode& node, const MemberLists& members, void* value, Construct&& construct) {
  std::uint32_t built = 0;
  try {
    ForEachMember(node, members, [&](const Member& member) {
      construct(member);
      // Counted only after construct returns. A member that throws has cleaned up after itself and
      // must not be destroyed again.
      ++built;
    });
  } catch (...) {
    DestroyFirstMembers(node, members, value, built);
    throw;
  }
}

// A null source asks for an empty string. Codes that are not strings leave the target memory as it
// is.
void ConstructString(std::uint8_t code, void* target, const void* source) {
  switch (ClassifyPrimitive(code)) {
    case PrimitiveClass::kString8:
      source != nullptr ? void(::new (target) string_t(As<string_t>(source))) : void(::new (target) string_t());
      break;
    case PrimitiveClass::kString16:
      source != nullptr ? void(::new (target) u16string_t(As<u16string_t>(source)))
                        : void(::new (target) u16string_t());
      break;
    case PrimitiveClass::kString32:
      source != nullptr ? void(::new (target) U32String(As<U32String>(source))) : void(::new (target) U32String());
      break;
    default:
      break;
  }
}

// Makes a deep copy: the node and type id are taken over, while the held value is copied into a
// new heap block. An any without a value stays without one and allocates nothing.
void CopyAny(void* target, const void* source) {
  const any_t& from = As<any_t>(source);
  any_t copy{from.node, nullptr, from.typeId};
  if (from.value != nullptr) {
    copy.value = HeapAllocate(from.node.size);
    try {
      CopyConstruct(from.node, copy.value, from.value);
    } catch (...) {
      // Only the block is freed here, because CopyConstruct has already undone its partial work.
      heap::deallocate(copy.value);
      throw;
    }
  }
  ::new (target) any_t(copy);
}

// Copies the elements into a block of exactly the used size, taken from the source's allocator.
// Spare capacity is not carried over: five 12-byte elements with room for eight give a 60-byte
// block.
void CopyVector(const TypeNode& node, void* target, const void* source) {
  const VectorLayout& from = As<VectorLayout>(source);
  const TypeNode element = SubNode(node);
  const std::size_t bytes = static_cast<std::size_t>(from.end - from.begin);
  // The allocator takes a 32-bit size, so a larger vector is refused before the cast could shorten
  // the request and the copy overrun the block.
  if (bytes > 0xFFFFFFFFu) throw std::bad_alloc();
  VectorLayout copy{nullptr, nullptr, nullptr, from.allocator};
  // An empty source leaves all three pointers null, even if it had storage reserved.
  if (bytes != 0) {
    auto* block = static_cast<std::uint8_t*>(copy.allocator.allocate(static_cast<std::uint32_t>(bytes)));
    try {
      CopyConstructRange(element, from.begin, from.end, block);
    } catch (...) {
      copy.allocator.deallocate(block);
      throw;
    }
    copy.begin = block;
    copy.end = copy.storageEnd = block + bytes;
  }
  ::new (target) VectorLayout(std::move(copy));
}

void DestroyVector(const TypeNode& node, void* value) noexcept {
  VectorLayout& vector = As<VectorLayout>(value);
  // Elements go first, then their block, and the layout last, because the layout holds the
  // allocator that frees the block.
  if (vector.begin != nullptr) {
    DestroyRange(SubNode(node), vector.begin, vector.end);
    vector.allocator.deallocate(vector.begin);
  }
  vector.~VectorLayout();
}

// Builds the new value aside, then replaces the target: a throw leaves the target as it was.
template <class T>
void AssignByCopy(const TypeNode& node, void* target, const void* source) {
  // Raw bytes rather than a T, so no destructor runs on the copy at the end of the scope. After
  // the memcpy, what it owned belongs to the target.
  alignas(T) std::uint8_t copy[sizeof(T)];
  CopyConstruct(node, copy, source);
  Destroy(node, target);
  std::memcpy(target, copy, sizeof(T));  // both are relocatable by bytes
}

void RelocateOne(TypeNode node, void* target, void* source) noexcept;

}  // namespace

// Expects raw memory of node.size bytes. The node is passed by value because resolving a reference
// replaces it locally.
void DefaultConstruct(TypeNode node, void* value) {
  // The flag says all-zero bytes are a valid empty value, so the kind need not be decoded.
  if ((node.flags & kNodeZeroConstruct) != 0) {
    std::memset(value, 0, node.size);
    return;
  }
  const Kind kind = NodeKind(node);
  switch (kind) {
    case Kind::kReference:
    case Kind::kIndirectObjectRef:
      // If the node cannot be resolved, nothing is constructed and the memory stays as it was.
      if (ResolveNode(node)) DefaultConstruct(node, value);
      return;
    case Kind::kPrimitive: {
      const std::uint8_t code = PrimitiveCode(node);
      if (ClassifyPrimitive(code) == PrimitiveClass::kAny) {
        ::new (value) any_t(MakeEmptyAny());
      } else {
        ConstructString(code, value, nullptr);
      }
      return;
    }
    case Kind::kPointer:
    case Kind::kVector:
    case Kind::kOptional:
    case Kind::kSpan:
      // Their codes carry the zero flag; zeroing here keeps code without it safe.
      std::memset(value, 0, node.size);
      return;
    case Kind::kFixedArray: {
      const TypeNode element = SubNode(node);
      DefaultConstructRange(element, value, Bytes(value) + std::size_t{ArrayCount(node, element)} * element.size);
      return;
    }
    case Kind::kMemberList:
    case Kind::kStructWithDefaults: {
      const MemberLists members = MembersOf(node, kind);
      ConstructMembers(node, members, value, [&](const Member& member) {
        void* target = Bytes(value) + member.offset;
        if (members.defaultInstance != nullptr) {
          // With a default instance each member starts as a copy of its counterpart there, so the
          // new struct owns its own strings and vectors.
          CopyConstruct(member.node, target, Bytes(members.defaultInstance) + member.offset);
        } else {
          DefaultConstruct(member.node, target);
        }
      });
      return;
    }
    case Kind::kObjectRef:
      As<IObject*>(value) = nullptr;
      return;
    case Kind::kUnknown:
      return;
  }
}

// The range must span a whole number of elements, as the loop steps by node.size. A size of 0
// returns early because the loop would make no progress.
void DefaultConstructRange(TypeNode node, void* first, void* last) {
  if (node.size == 0 || first == last) return;
  if ((node.flags & kNodeZeroConstruct) != 0) {
    std::memset(first, 0, static_cast<std::size_t>(Bytes(last) - Bytes(first)));
    return;
  }
  std::uint8_t* current = Bytes(first);
  try {
    for (; current < Bytes(last); current += node.size) DefaultConstruct(node, current);
  } catch (...) {
    // Destroys the elements before current; the one that threw is left out since it was not
    // completed.
    DestroyRange(node, first, current);
    throw;
  }
}

// The target must be raw memory; anything already there is overwritten without being destroyed.
// Use CopyAssign for a live target.
void CopyConstruct(TypeNode node, void* target, const void* source) {
  if ((node.flags & kNodeBitwiseCopy) != 0) {
    std::memcpy(target, source, node.size);
    return;
  }
  const Kind kind = NodeKind(node);
  switch (kind) {
    case Kind::kReference:
    case Kind::kIndirectObjectRef:
      if (ResolveNode(node)) CopyConstruct(node, target, source);
      return;
    case Kind::kPrimitive:
      switch (ClassifyPrimitive(PrimitiveCode(node))) {
        case PrimitiveClass::kString8:
        case PrimitiveClass::kString16:
        case PrimitiveClass::kString32:
          ConstructString(PrimitiveCode(node), target, source);
          return;
        case PrimitiveClass::kAny:
          CopyAny(target, source);
          return;
        default:
          std::memcpy(target, source, node.size);
          return;
      }
    case Kind::kPointer:
    case Kind::kSpan:
      // Pointers and spans are copied shallowly, so both copies refer to the same storage, and
      // Destroy does not free it.
      std::memcpy(target, source, node.size);
      return;
    case Kind::kFixedArray: {
      const TypeNode element = SubNode(node);
      const std::size_t bytes = std::size_t{ArrayCount(node, element)} * element.size;
      CopyConstructRange(element, source, Bytes(source) + bytes, target);
      return;
    }
    case Kind::kMemberList:
    case Kind::kStructWithDefaults:
      ConstructMembers(node, MembersOf(node, kind), target, [&](const Member& member) {
        CopyConstruct(member.node, Bytes(target) + member.offset, Bytes(source) + member.offset);
      });
      return;
    case Kind::kObjectRef: {
      IObject* object = As<IObject*>(source);
      // The copy holds a reference of its own, which Destroy gives back.
      if (object != nullptr) object->AddRef();
      As<IObject*>(target) = object;
      return;
    }
    case Kind::kVector:
      CopyVector(node, target, source);
      return;
    case Kind::kOptional: {
      const TypeNode value = SubNode(node);
      // The value sits at the start of the optional, so the same address serves for both. The
      // const_cast only satisfies the helper's signature; the source is just read.
      const std::uint8_t present = *OptionalPresence(value, const_cast<void*>(source));
      if (present != 0) {
        CopyConstruct(value, target, source);
      } else {
        // Zeroing keeps an absent value from leaving uninitialized bytes in the target.
        std::memset(target, 0, value.size);
      }
      *OptionalPresence(value, target) = present;
      return;
    }
    case Kind::kUnknown:
      return;
  }
}

void CopyConstructRange(TypeNode node, const void* first, const void* last, void* target) {
  if (node.size == 0 || first == last) return;
  const std::size_t bytes = static_cast<std::size_t>(Bytes(last) - Bytes(first));
  if ((node.flags & kNodeBitwiseCopy) != 0) {
    std::memcpy(target, first, bytes);
    return;
  }
  // Counts bytes, not elements, so it serves as the offset in both ranges. On a throw it marks the
  // end of the finished copies to destroy.
  std::size_t done = 0;
  try {
    for (; done < bytes; done += node.size) CopyConstruct(node, Bytes(target) + done, Bytes(first) + done);
  } catch (...) {
    DestroyRange(node, target, Bytes(target) + done);
    throw;
  }
}

// Both sides must be live values. Structs and arrays are assigned part by part, so a throw midway
// leaves the earlier parts new and the later ones old.
void CopyAssign(TypeNode node, void* target, const void* source) {
  if (target == source) return;
  if ((node.flags & kNodeBitwiseAssign) != 0) {
    // memmove rather than memcpy, because target and source may overlap.
    std::memmove(target, source, node.size);
    return;
  }
  const Kind kind = NodeKind(node);
  switch (kind) {
    case Kind::kReference:
    case Kind::kIndirectObjectRef:
      if (ResolveNode(node)) CopyAssign(node, target, source);
      return;
    case Kind::kPrimitive:
      switch (ClassifyPrimitive(PrimitiveCode(node))) {
        case PrimitiveClass::kString8:
          As<string_t>(target) = As<string_t>(source);
          return;
        case PrimitiveClass::kString16:
          As<u16string_t>(target) = As<u16string_t>(source);
          return;
        case PrimitiveClass::kString32:
          As<U32String>(target) = As<U32String>(source);
          return;
        case PrimitiveClass::kAny:
          // An any may hold different types on the two sides, so it is rebuilt from the source
          // instead of being assigned in place.
          AssignByCopy<any_t>(node, target, source);
          return;
        default:
          std::memmove(target, source, node.size);
          return;
      }
    case Kind::kPointer:
    case Kind::kSpan:
      std::memmove(target, source, node.size);
      return;
    case Kind::kFixedArray: {
      const TypeNode element = SubNode(node);
      const std::uint32_t count = ArrayCount(node, element);
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t offset = std::size_t{i} * element.size;
        CopyAssign(element, Bytes(target) + offset, Bytes(source) + offset);
      }
      return;
    }
    case Kind::kMemberList:
    case Kind::kStructWithDefaults:
      ForEachMember(node, MembersOf(node, kind), [&](const Member& member) {
        CopyAssign(member.node, Bytes(target) + member.offset, Bytes(source) + member.offset);
      });
      return;
    case Kind::kObjectRef: {
      IObject* object = As<IObject*>(source);
      // The new object is referenced before the old one is released, so it survives even if that
      // release drops other references to it. The target is switched first as well, so it does not
      // point at a released object meanwhile.
      if (object != nullptr) object->AddRef();
      IObject* previous = std::exchange(As<IObject*>(target), object);
      if (previous != nullptr) previous->Release();
      return;
    }
    case Kind::kVector:
      // The replacement uses the source's allocator, not the target's previous one. The old block
      // is still freed through the allocator it came from.
      AssignByCopy<VectorLayout>(node, target, source);
      return;
    case Kind::kOptional: {
      const TypeNode value = SubNode(node);
      std::uint8_t& targetPresent = *OptionalPresence(value, target);
      const bool sourcePresent = *OptionalPresence(value, const_cast<void*>(source)) != 0;
      // Four cases: both present assigns, only the source present constructs, only the target
      // present destroys, and neither does nothing.
      if (sourcePresent && targetPresent != 0) {
        CopyAssign(value, target, source);
      } else if (sourcePresent) {
        CopyConstruct(value, target, source);
        // Set only after the copy succeeded. If it throws, the target still counts as empty and no
        // half-built value is destroyed later.
        targetPresent = 1;
      } else if (targetPresent != 0) {
        Destroy(value, target);
        targetPresent = 0;
      }
      return;
    }
    case Kind::kUnknown:
      return;
  }
}

namespace {

// Moves a value into raw memory and ends its life at the source in one step. The source must not
// be destroyed as a live value afterwards, or resources now owned by the target would be released
// twice.
void RelocateOne(TypeNode node, void* target, void* source) noexcept {
  if ((node.flags & kNodeBitwiseAssign) != 0) {
    std::memmove(target, source, node.size);
    return;
  }
  const Kind kind = NodeKind(node);
  switch (kind) {
    case Kind::kReference:
    case Kind::kIndirectObjectRef:
      if (ResolveNode(node)) {
        RelocateOne(node, target, source);
      } else {
        // A node that cannot be resolved is still carried over by bytes, since this function has
        // no way to report failure.
        std::memmove(target, source, node.size);
      }
      return;
    case Kind::kPrimitive:
      switch (ClassifyPrimitive(PrimitiveCode(node))) {
        case PrimitiveClass::kString8:
          ::new (target) string_t(std::move(As<string_t>(source)));
          As<string_t>(source).~string_t();
          return;
        case PrimitiveClass::kString16:
          ::new (target) u16string_t(std::move(As<u16string_t>(source)));
          As<u16string_t>(source).~u16string_t();
          return;
        case PrimitiveClass::kString32:
          ::new (target) U32String(std::move(As<U32String>(source)));
          As<U32String>(source).~U32String();
          return;
        default:
          std::memmove(target, source, node.size);  // any values own heap storage, not themselves
          return;
      }
    case Kind::kFixedArray: {
      const TypeNode element = SubNode(node);
      const std::size_t bytes = std::size_t{ArrayCount(node, element)} * element.size;
      MoveConstructRange(element, source, Bytes(source) + bytes, target);
      return;
    }
    case Kind::kMemberList:
    case Kind::kStructWithDefaults:
      ForEachMember(node, MembersOf(node, kind), [&](const Member& member) noexcept {
        RelocateOne(member.node, Bytes(target) + member.offset, Bytes(source) + member.offset);
      });
      return;
    case Kind::kObjectRef:
      // The reference changes hands, so the count is not touched and the source is nulled.
      As<IObject*>(target) = std::exchange(As<IObject*>(source), nullptr);
      return;
    case Kind::kOptional: {
      const TypeNode value = SubNode(node);
      // Presence is read before anything moves. Afterwards the source is marked empty, while an
      // absent value moves only its flag.
      const std::uint8_t present = *OptionalPresence(value, source);
      if (present != 0) RelocateOne(value, target, source);
      *OptionalPresence(value, target) = present;
      *OptionalPresence(value, source) = 0;
      return;
    }
    case Kind::kPointer:
    case Kind::kSpan:
    case Kind::kVector:  // begin, end, storage end and allocator pointer move by bytes
    case Kind::kUnknown:
      std::memmove(target, source, node.size);
      return;
  }
}

}  // namespace

// Without the byte flag, elements are relocated from the first upwards. An overlapping target may
// therefore lie whole elements below the source, but not above it, where it would overwrite
// elements not yet moved.
void MoveConstructRange(TypeNode node, void* first, void* last, void* target) noexcept {
  if (node.size == 0 || first == last) return;
  const std::size_t bytes = static_cast<std::size_t>(Bytes(last) - Bytes(first));
  if ((node.flags & kNodeBitwiseAssign) != 0) {
    std::memmove(target, first, bytes);
    return;
  }
  for (std::size_t done = 0; done < bytes; done += node.size)
    RelocateOne(node, Bytes(target) + done, Bytes(first) + done);
}

// Ends a live value and releases what it owns, but not the memory it occupies; FreeValue does
// both.
void Destroy(TypeNode node, void* value) noexcept {
  if ((node.flags & kNodeTrivialDestroy) != 0) return;
  const Kind kind = NodeKind(node);
  switch (kind) {
    case Kind::kReference:
    case Kind::kIndirectObjectRef:
      if (ResolveNode(node)) Destroy(node, value);
      return;
    case Kind::kPrimitive:
      switch (ClassifyPrimitive(PrimitiveCode(node))) {
        case PrimitiveClass::kString8:
          As<string_t>(value).~string_t();
          return;
        case PrimitiveClass::kString16:
          As<u16string_t>(value).~u16string_t();
          return;
        case PrimitiveClass::kString32:
          As<U32String>(value).~U32String();
          return;
        case PrimitiveClass::kAny: {
          any_t& any = As<any_t>(value);
          // The any's own node describes the held value, so it decides how that is destroyed. The
          // pointer is nulled first, and FreeValue ignores null, so an empty any costs nothing.
          FreeValue(any.node, std::exchange(any.value, nullptr));
          return;
        }
        default:
          return;
      }
    case Kind::kFixedArray: {
      const TypeNode element = SubNode(node);
      DestroyRange(element, value, Bytes(value) + std::size_t{ArrayCount(node, element)} * element.size);
      return;
    }
    case Kind::kMemberList:
    case Kind::kStructWithDefaults:
      ForEachMember(node, MembersOf(node, kind),
                    [&](const Member& member) noexcept { Destroy(member.node, Bytes(value) + member.offset); });
      return;
    case Kind::kObjectRef:
      // The pointer is cleared before Release, so code run by the release does not find the old
      // pointer here.
      if (IObject* object = std::exchange(As<IObject*>(value), nullptr)) object->Release();
      return;
    case Kind::kVector:
      DestroyVector(node, value);
      return;
    case Kind::kOptional: {
      const TypeNode inner = SubNode(node);
      std::uint8_t& present = *OptionalPresence(inner, value);
      if (present != 0) Destroy(inner, value);
      // Clearing the flag means a second Destroy on the same optional finds nothing to do.
      present = 0;
      return;
    }
    case Kind::kPointer:
    case Kind::kSpan:
    case Kind::kUnknown:
      return;
  }
}

void DestroyRange(TypeNode node, void* first, void* last) noexcept {
  // The size test matters because a step of 0 would keep the loop below from ending.
  if ((node.flags & kNodeTrivialDestroy) != 0 || node.size == 0) return;
  for (std::uint8_t* current = Bytes(first); current < Bytes(last); current += node.size) Destroy(node, current);
}

// Returns a default constructed value on the heap, to be given back through FreeValue with a node
// that describes the same type. Null covers both a failed allocation and a constructor that threw,
// in which case the block is freed first.
void* AllocateValue(TypeNode node) noexcept {
  void* value = heap::allocate(node.size != 0 ? node.size : 1);
  if (value == nullptr) return nullptr;
  try {
    DefaultConstruct(node, value);
  } catch (...) {
    heap::deallocate(value);
    return nullptr;
  }
  return value;
}

// Releases blocks from the same heap that AllocateValue and CopyAny use. Destruction comes first
// because it has to read the value to find what it owns.
void FreeValue(TypeNode node, void* value) noexcept {
  if (value == nullptr) return;
  Destroy(node, value);
  heap::deallocate(value);
}

}  // namespace uvo::serialization::engine

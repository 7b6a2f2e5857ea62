#pragma once
// Construction, copying, moving and destruction of values whose type is known
// only as a type node. Flag shortcuts (zero fill, byte copy, no destruction)
// are taken before the kind is looked at. Unknown kinds and primitive codes
// are left alone; the writer and the reader report them.
//
// Allocation failures raise std::bad_alloc. Range construction is
// transactional: when element k throws, elements 0 to k-1 built by the call
// are destroyed before the exception propagates.
//
//   void* value = uvo::serialization::engine::AllocateValue(node);
//   if (value == nullptr) return uvo::eOutOfMemory;
//   ...
//   uvo::serialization::engine::FreeValue(node, value);

#include <component/uvo/serialization/engine/type_code.h>

namespace uvo::serialization::engine {

void DefaultConstruct(TypeNode node, void* value);
// [first, last) with stride node.size.
void DefaultConstructRange(TypeNode node, void* first, void* last);

void CopyConstruct(TypeNode node, void* target, const void* source);
void CopyConstructRange(TypeNode node, const void* first, const void* last, void* target);

void CopyAssign(TypeNode node, void* target, const void* source);

// Relocates [first, last) to target: the targets take over the values and the
// sources end (no destruction of the sources is needed or allowed afterwards).
// Never allocates, so it never throws.
void MoveConstructRange(TypeNode node, void* first, void* last, void* target) noexcept;

void Destroy(TypeNode node, void* value) noexcept;
void DestroyRange(TypeNode node, void* first, void* last) noexcept;

// node.size bytes from the process heap, default-constructed. Null when the
// heap or the construction runs out of memory (nothing is left allocated).
void* AllocateValue(TypeNode node) noexcept;
// Destroys the value (unless the node has kNodeTrivialDestroy) and returns its
// storage to the process heap. Null is ignored.
void FreeValue(TypeNode node, void* value) noexcept;

}  // namespace uvo::serialization::engine

// cVector<T, M>: the list field of a settings object, {data, used bytes, allocated bytes} on the
// root heap, and its element policies: cSimpleMover<T> relocates bytes, cCtrFactory<T> copies
// each element to its new place and destroys the old one, cMoveFactory<T> moves it there.
#pragma once

#include <product/common/root_client.h>

#include <quindle/serializable.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
struct tMemChunkT {
  T* data = nullptr;
  tDWORD used = 0;       // bytes of constructed elements
  tDWORD allocated = 0;  // bytes of the block
};

template <class T>
struct cSimpleMover {
  // Relocates count elements; the source range is raw storage afterwards.
  static void MoveElements(T* target, T* source, tDWORD count) noexcept {
    if (source == nullptr || target == nullptr || target == source || count == 0) return;
    std::memmove(static_cast<void*>(target), static_cast<const void*>(source), std::size_t{count} * sizeof(T));
  }
};

// Relocates elements one at a time through Policy::Relocate (construct at the new place, destroy
// the old one), in the direction an overlap of the two ranges needs.
template <class T, class Policy>
struct cElementRelocator {
  static void MoveElements(T* target, T* source, tDWORD count) noexcept(Policy::kNoThrow) {
    if (source == nullptr || target == nullptr || target == source || count == 0) return;
    // A target inside the source range above its start is filled from the last element down.
    if (target > source && target < source + count) {
      for (tDWORD i = count; i-- > 0;) Policy::Relocate(target + i, source + i);
    } else {
      for (tDWORD i = 0; i < count; ++i) Policy::Relocate(target + i, source + i);
    }
  }
};

template <class T>
struct cCtrFactory : cElementRelocator<T, cCtrFactory<T>> {
  static constexpr bool kNoThrow = false;
  static void Relocate(T* to, T* from) {
    ::new (static_cast<void*>(to)) T(*from);
    from->T::~T();
  }
};

// For elements that own storage of their own: moved to the new place, so that growing the vector
// allocates nothing but its block.
template <class T>
struct cMoveFactory : cElementRelocator<T, cMoveFactory<T>> {
  static constexpr bool kNoThrow = true;
  static void Relocate(T* to, T* from) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    ::new (static_cast<void*>(to)) T(std::move(*from));
    from->T::~T();
  }
};

template <class T, class M = cSimpleMover<T>>
class cVector : public tMemChunkT<T> {
 public:
  static constexpr tDWORD kNotFound = 0xFFFFFFFFu;
  static constexpr tDWORD kElementSize = static_cast<tDWORD>(sizeof(T));

  // An element type may hold a vector of its own kind (key trees), so T is complete only here.
  cVector() noexcept { static_assert(sizeof(T) <= 0xFFFFFFFFu); }
  // A copy that the heap refused is empty.
  cVector(const cVector& other) : tMemChunkT<T>() { Assign(other); }
  cVector& operator=(const cVector& other) {
    Assign(other);
    return *this;
  }
  // The other's block is taken over and the other left empty; a target's own elements are
  // destroyed and its block given back. Nothing is allocated.
  cVector(cVector&& other) noexcept : tMemChunkT<T>(other) { other.Forget(); }
  cVector& operator=(cVector&& other) noexcept {
    TakeOver(other);
    return *this;
  }
  ~cVector() { Clear(); }

  tDWORD Count() const noexcept { return this->used / kElementSize; }
  tDWORD Capacity() const noexcept { return this->allocated / kElementSize; }
  bool IsEmpty() const noexcept { return Count() == 0; }
  // The caller keeps the index below the count.
  T& operator[](tDWORD index) noexcept { return this->data[index]; }
  const T& operator[](tDWORD index) const noexcept { return this->data[index]; }
  T* begin() noexcept { return this->data; }
  T* end() noexcept { return this->data + Count(); }
  const T* begin() const noexcept { return this->data; }
  const T* end() const noexcept { return this->data + Count(); }

  // Relocates n elements by the policy, in the direction the overlap needs.
  static void MoveElements(T* target, T* source, tDWORD n) { M::MoveElements(target, source, n); }
  void MoveRange(T* target, T* source, tDWORD n) { MoveElements(target, source, n); }

  // A block of exactly n elements when the vector has room for fewer; 0 or the heap's code, the
  // vector unchanged on failure.
  tERROR Reserve(tDWORD n) {
    if (n <= Capacity()) return quindle::kOk;
    const std::uint64_t bytes = std::uint64_t{n} * kElementSize;
    if (bytes > 0xFFFFFFFFu) return quindle::kErrOutOfMemory;
    IQuindleRoot* const root = g_QuindleRoot;
    if (root == nullptr) return product::kErrNoRoot;
    void* block = nullptr;
    const tERROR allocated = root->Alloc(&block, static_cast<tDWORD>(bytes));
    if (allocated < 0) return allocated;
    if (block == nullptr) return quindle::kErrOutOfMemory;
    T* const old = this->data;
    MoveElements(static_cast<T*>(block), old, Count());
    if (old != nullptr) root->Free(old);
    this->data = static_cast<T*>(block);
    this->allocated = static_cast<tDWORD>(bytes);
    return quindle::kOk;
  }

  // A default-constructed element at the end (room for twice the count plus two when full), or
  // null.
  T* Add() {
    const tDWORD count = Count();
    if (count == Capacity()) {
      const std::uint64_t grown = std::uint64_t{count} * 2 + 2;
      if (grown > 0xFFFFFFFFu || Reserve(static_cast<tDWORD>(grown)) < 0) return nullptr;
    }
    T* const element = ::new (static_cast<void*>(this->data + count)) T();
    this->used += kElementSize;
    return element;
  }

  T* AddCopy(const T& value) {
    // The value may be one of the elements, which Add can relocate.
    const T* const first = this->data;
    if (first != nullptr && &value >= first && &value < first + Count()) {
      const auto index = static_cast<tDWORD>(&value - first);
      T* const element = Add();
      if (element != nullptr) *element = (*this)[index];
      return element;
    }
    T* const element = Add();
    if (element != nullptr) *element = value;
    return element;
  }

  // The other's elements; the block is kept when it is large enough. 0 or Reserve's code. An
  // element copy that throws leaves the elements copied before it (none and no block, when the
  // vector held none).
  tERROR Assign(const cVector& other) {
    if (this == &other) return quindle::kOk;
    const tDWORD theirs = other.Count();
    if (const tERROR reserved = Reserve(theirs); reserved < 0) return reserved;
    const tDWORD ours = Count();
    tDWORD i = 0;
    for (; i < ours && i < theirs; ++i) this->data[i] = other.data[i];
    for (; i < theirs; ++i) {
      try {
        ::new (static_cast<void*>(this->data + i)) T(other.data[i]);
      } catch (...) {
        // The elements before it stay; a vector that held none is left empty without its block,
        // so that a copy constructor whose element copy throws leaves nothing behind.
        this->used = i * kElementSize;
        if (ours == 0) Clear();
        throw;
      }
    }
    for (; i < ours; ++i) this->data[i].T::~T();
    this->used = other.used;
    return quindle::kOk;
  }

  // n elements: new ones default-constructed in a block of exactly n when it must grow, surplus
  // ones destroyed with the block kept. 0 or the heap's code, the vector unchanged on failure.
  tERROR Resize(tDWORD n) {
    const tDWORD count = Count();
    if (std::uint64_t{n} * kElementSize > 0xFFFFFFFFu) return quindle::kErrOutOfMemory;
    if (n > count) {
      if (const tERROR reserved = Reserve(n); reserved < 0) return reserved;
      for (tDWORD i = count; i < n; ++i) ::new (static_cast<void*>(this->data + i)) T();
    } else {
      for (tDWORD i = n; i < count; ++i) this->data[i].T::~T();
    }
    this->used = n * kElementSize;
    return quindle::kOk;
  }

  // Removes the elements first to last (inclusive; a last at or past the end reaches the end) and
  // answers how many went. A first in the upper half of the range removes nothing.
  tDWORD Remove(tDWORD first, tDWORD last) {
    if (first >= 0x80000000u) return 0;
    const tDWORD count = Count();
    const tDWORD end = last < count ? last + 1 : count;
    if (first >= end) return 0;
    for (tDWORD i = first; i < end; ++i) this->data[i].T::~T();
    if (end < count) MoveElements(this->data + first, this->data + end, count - end);
    const tDWORD removed = end - first;
    this->used -= removed * kElementSize;
    return removed;
  }
  tDWORD Remove(tDWORD index) { return Remove(index, index); }

  // The index of the first element that matches, or 0xFFFFFFFF.
  template <class Equal = std::equal_to<>>
  tDWORD Find(const T& value, Equal equal = {}) const {
    const tDWORD count = Count();
    for (tDWORD i = 0; i < count; ++i) {
      if (equal(this->data[i], value)) return i;
    }
    return kNotFound;
  }

  // Takes the other's block and elements whole, then destroys its own; the other is left empty.
  void TakeOver(cVector& other) noexcept {
    if (this == &other) return;
    // The old elements go last: the other may live inside one of them (a child moved onto its
    // parent).
    cVector old(std::move(*this));
    static_cast<tMemChunkT<T>&>(*this) = other;
    other.Forget();
  }

  // Destroys every element in index order and gives the block back. Without a root the heap is
  // gone, and the elements in its block with it: nothing is touched, only the words are zeroed.
  void Clear() noexcept {
    IQuindleRoot* const root = g_QuindleRoot;
    if (this->data != nullptr && root != nullptr) {
      const tDWORD count = Count();
      for (tDWORD i = 0; i < count; ++i) this->data[i].T::~T();
      root->Free(this->data);
    }
    Forget();
  }

 private:
  void Forget() noexcept {
    this->data = nullptr;
    this->used = this->allocated = 0;
  }
};

static_assert(sizeof(cVector<int>) == sizeof(QlVectorData));

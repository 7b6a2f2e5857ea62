#pragma once
// The framework's vector: begin, end, end of storage and an allocator
// reference (null: the process heap). Storage grows to
// max(2 x size, size + n, 4) elements; new elements are built in the new
// block before the old ones are moved over, so a source inside the vector
// stays valid. Only standard exceptions are thrown; a failed allocation
// leaves the vector unchanged.

#include <component/uvo/types/abi_allocator.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace uvo::types {

// Ends the lives of the records in [first, last), first to last; each record's own members go
// in reverse order of their declaration. The storage stays.
template <class T>
void DestroyRun(T* first, T* last) noexcept {
  static_assert(std::is_nothrow_destructible_v<T>);
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (; first != last; ++first) first->~T();
  }
}

template <class T>
class vector_t {
 public:
  using value_type = T;
  using size_type = std::uint32_t;
  using iterator = T*;
  using const_iterator = const T*;

  // Sizes stay within 32 bits of bytes.
  static constexpr size_type max_size() noexcept { return static_cast<size_type>(0xFFFFFFFFu / sizeof(T)); }

  vector_t() noexcept = default;
  explicit vector_t(const abi_v1_allocator& allocator) noexcept : allocator_(allocator) {}
  // Storage of exactly the range's size.
  vector_t(const T* first, const T* last, const abi_v1_allocator& allocator = {}) : allocator_(allocator) {
    init_with(checked_count(last - first, "construct"), CopyFrom{first});
  }
  vector_t(std::initializer_list<T> items, const abi_v1_allocator& allocator = {})
      : vector_t(items.begin(), items.end(), allocator) {}
  // Exactly count value-initialised elements.
  explicit vector_t(size_type count, const abi_v1_allocator& allocator = {}) : allocator_(allocator) {
    if (count > max_size()) throw std::length_error("construct");
    init_with(count, [](T* place, size_type) { ::new (place) T(); });
  }
  vector_t(const vector_t& other) : vector_t(other.begin_, other.end_, other.allocator_) {}
  vector_t(vector_t&& other) noexcept
      : begin_(std::exchange(other.begin_, nullptr)),
        end_(std::exchange(other.end_, nullptr)),
        storage_end_(std::exchange(other.storage_end_, nullptr)),
        allocator_(other.allocator_) {}
  vector_t& operator=(const vector_t& other) {
    if (this != &other) {
      vector_t copy(other);
      swap(copy);
    }
    return *this;
  }
  vector_t& operator=(vector_t&& other) noexcept {
    vector_t taken(std::move(other));
    swap(taken);
    return *this;
  }
  // Checked here rather than on the class, so that a record may hold a vector of itself.
  ~vector_t() {
    static_assert(std::is_nothrow_move_constructible_v<T>, "elements are moved when the storage grows");
    static_assert(std::is_nothrow_destructible_v<T>);
    release_storage();
  }

  void swap(vector_t& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(storage_end_, other.storage_end_);
    allocator_.swap(other.allocator_);
  }

  // Access.
  size_type size() const noexcept { return static_cast<size_type>(end_ - begin_); }
  size_type capacity() const noexcept { return static_cast<size_type>(storage_end_ - begin_); }
  bool empty() const noexcept { return begin_ == end_; }
  T* data() noexcept { return begin_; }
  const T* data() const noexcept { return begin_; }
  iterator begin() noexcept { return begin_; }
  iterator end() noexcept { return end_; }
  const_iterator begin() const noexcept { return begin_; }
  const_iterator end() const noexcept { return end_; }
  T& operator[](size_type i) noexcept { return begin_[i]; }
  const T& operator[](size_type i) const noexcept { return begin_[i]; }
  T& at(size_type i) {
    if (i >= size()) throw std::out_of_range("uvo::vector_t::at()");
    return begin_[i];
  }
  const T& at(size_type i) const { return const_cast<vector_t*>(this)->at(i); }
  T& front() noexcept { return *begin_; }
  T& back() noexcept { return end_[-1]; }
  const T& front() const noexcept { return *begin_; }
  const T& back() const noexcept { return end_[-1]; }
  const abi_v1_allocator& get_allocator() const noexcept { return allocator_; }

  // Growth.
  // Storage of exactly count elements when larger than the current storage.
  void reserve(size_type count) {
    if (count <= capacity()) return;
    if (count > max_size()) throw std::length_error("vector::reserve");
    auto nothing = [](T*, size_type) {};
    relocate_into(count, size(), 0, nothing);
  }
  void append(const T* first, const T* last) {
    const size_type count = checked_count(last - first);
    emplace_at(size(), count, CopyFrom{first});
  }
  // Appends count value-initialised (zero) elements.
  void append_default(size_type count) {
    emplace_at(size(), count, [](T* place, size_type) { ::new (place) T(); });
  }
  void resize(size_type count) {
    if (count < size()) {
      destroy_range(begin_ + count, end_);
      end_ = begin_ + count;
    } else {
      append_default(count - size());
    }
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (end_ != storage_end_) {
      ::new (end_) T(std::forward<Args>(args)...);
      return *end_++;
    }
    const size_type pos = size();
    emplace_at(pos, 1, [&args...](T* place, size_type) { ::new (place) T(std::forward<Args>(args)...); });
    return begin_[pos];
  }
  iterator insert(const_iterator where, const T& value) { return emplace(where, value); }
  iterator insert(const_iterator where, T&& value) { return emplace(where, std::move(value)); }
  template <class... Args>
  iterator emplace(const_iterator where, Args&&... args) {
    const size_type pos = static_cast<size_type>(where - begin_);
    if (end_ == storage_end_ || pos == size()) {
      emplace_at(pos, 1, [&args...](T* place, size_type) { ::new (place) T(std::forward<Args>(args)...); });
    } else {
      T value(std::forward<Args>(args)...);  // built first: the arguments may refer to elements
      ::new (end_) T(std::move(end_[-1]));
      ++end_;
      std::move_backward(begin_ + pos, end_ - 2, end_ - 1);
      begin_[pos] = std::move(value);
    }
    return begin_ + pos;
  }

  // Removal.
  iterator erase(const_iterator first, const_iterator last) {
    T* target = begin_ + (first - begin_);
    T* tail = begin_ + (last - begin_);
    if (target != tail) {
      T* new_end = std::move(tail, end_, target);
      destroy_range(new_end, end_);
      end_ = new_end;
    }
    return target;
  }
  iterator erase(const_iterator where) { return erase(where, where + 1); }
  void pop_back() noexcept {
    --end_;
    end_->~T();
  }
  void clear() noexcept {
    destroy_range(begin_, end_);
    end_ = begin_;
  }

  // Makes the content a copy of [first, last).
  void AssignRange(const T* first, const T* last) {
    const size_type count = checked_count(last - first);
    if (count > capacity() || overlaps(first)) {
      vector_t copy(allocator_);
      copy.emplace_at(0, count, CopyFrom{first});
      swap(copy);
      return;
    }
    clear();
    emplace_at(0, count, CopyFrom{first});
  }

  // count elements of storage from the vector's allocator (the process heap without one).
  T* AllocateStorage(size_type count) const {
    return static_cast<T*>(allocator_.allocate(count * static_cast<size_type>(sizeof(T))));
  }

  // Frees a new block unless it was handed over.
  class StorageGuard {
   public:
    StorageGuard(const abi_v1_allocator& allocator, T* block) noexcept : allocator_(allocator), block_(block) {}
    StorageGuard(const StorageGuard&) = delete;
    StorageGuard& operator=(const StorageGuard&) = delete;
    ~StorageGuard() {
      if (block_ != nullptr) allocator_.deallocate(block_);
    }
    T* get() const noexcept { return block_; }
    T* release() noexcept { return std::exchange(block_, nullptr); }

   private:
    const abi_v1_allocator& allocator_;
    T* block_;
  };

 private:
  static size_type checked_count(std::ptrdiff_t count, const char* what = "vector::append") {
    if (count < 0 || static_cast<std::uint64_t>(count) > max_size()) throw std::length_error(what);
    return static_cast<size_type>(count);
  }
  static void destroy_range(T* first, T* last) noexcept { DestroyRun(first, last); }
  // Moves [first, last) to uninitialised target and ends the sources.
  static void relocate(T* first, T* last, T* target) noexcept {
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (first != last) std::memcpy(static_cast<void*>(target), first, (last - first) * sizeof(T));
    } else {
      for (; first != last; ++first, ++target) {
        ::new (target) T(std::move(*first));
        first->~T();
      }
    }
  }
  // Copies of consecutive source elements; bytes and other plain values go in one memcpy.
  struct CopyFrom {
    const T* first;
    void operator()(T* place, size_type i) const { ::new (place) T(first[i]); }
  };
  // Builds count elements at place[0..count); unwinds what was built when one throws.
  template <class Build>
  static void build(T* place, size_type count, Build& make) {
    if constexpr (std::is_trivially_copyable_v<T> && std::is_same_v<std::remove_const_t<Build>, CopyFrom>) {
      if (count != 0) std::memcpy(static_cast<void*>(place), make.first, count * sizeof(T));
      return;
    }
    size_type built = 0;
    try {
      for (; built != count; ++built) make(place + built, built);
    } catch (...) {
      destroy_range(place, place + built);
      throw;
    }
  }
  bool overlaps(const T* p) const noexcept {
    const std::less<const T*> less;
    return !less(p, begin_) && less(p, storage_end_);
  }

  template <class Build>
  void init_with(size_type count, Build make) {
    if (count == 0) return;
    StorageGuard guard(allocator_, AllocateStorage(count));
    build(guard.get(), count, make);
    begin_ = guard.release();
    end_ = storage_end_ = begin_ + count;
  }
  // Builds count elements at index pos (pos <= size), growing when they do not fit.
  template <class Build>
  void emplace_at(size_type pos, size_type count, Build make) {
    if (count == 0) return;
    const size_type size = this->size();
    if (count <= static_cast<size_type>(storage_end_ - end_) && pos == size) {
      build(end_, count, make);
      end_ += count;
      return;
    }
    if (count > max_size() - size) throw std::length_error("vector::append");
    const std::uint64_t wanted = std::max<std::uint64_t>({std::uint64_t{2} * size, std::uint64_t{size} + count, 4});
    relocate_into(static_cast<size_type>(std::min<std::uint64_t>(wanted, max_size())), pos, count, make);
  }
  // Moves to a block of `capacity` elements with `count` new ones built at pos first.
  template <class Build>
  void relocate_into(size_type capacity, size_type pos, size_type count, Build& make) {
    StorageGuard guard(allocator_, AllocateStorage(capacity));
    T* block = guard.get();
    build(block + pos, count, make);
    relocate(begin_, begin_ + pos, block);
    relocate(begin_ + pos, end_, block + pos + count);
    const size_type size = this->size() + count;
    free_storage();
    begin_ = guard.release();
    end_ = begin_ + size;
    storage_end_ = begin_ + capacity;
  }
  void free_storage() noexcept {
    if (begin_ != nullptr) allocator_.deallocate(begin_);
  }
  void release_storage() noexcept {
    destroy_range(begin_, end_);
    free_storage();
  }

  T* begin_ = nullptr;
  T* end_ = nullptr;
  T* storage_end_ = nullptr;
  abi_v1_allocator allocator_;
};

template <class T>
void swap(vector_t<T>& a, vector_t<T>& b) noexcept {
  a.swap(b);
}

// Moves the elements that match to the end of `removed` and closes the gaps in
// `from`, both in their order; returns how many moved. Room is reserved first,
// so only that can throw and nothing stops half-way. Callers that hold a lock
// keep `removed` alive past it, so the elements are destroyed outside.
template <class T, class Predicate>
typename vector_t<T>::size_type MoveOutIf(vector_t<T>& from, vector_t<T>& removed, Predicate matches) {
  using size_type = typename vector_t<T>::size_type;
  const auto count = static_cast<size_type>(std::count_if(from.begin(), from.end(), matches));
  if (count == 0) return 0;
  removed.reserve(removed.size() + count);
  auto kept = from.begin();
  for (auto element = from.begin(); element != from.end(); ++element) {
    if (matches(*element)) {
      removed.push_back(std::move(*element));
    } else {
      if (kept != element) *kept = std::move(*element);
      ++kept;
    }
  }
  from.erase(kept, from.end());
  return count;
}

using byte_vector_t = vector_t<unsigned char>;

}  // namespace uvo::types

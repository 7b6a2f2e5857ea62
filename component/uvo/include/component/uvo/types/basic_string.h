/*
 * Holds text of 8-bit or 16-bit code units, inside the object while it is short and in an
 * allocated block once it outgrows that. Constructors start from the empty inline state and then
 * fill through append or take a block. Edits follow one path: secure room, shift or copy
 * characters, then let set_size record the length and write the terminator. Growth runs through
 * grown_capacity, allocate_block and adopt_block in that order, so the checks and the allocation
 * that may throw come before the old block is freed. Sources that may lie inside the string are
 * either copied before that release or duplicated first.
 */
#pragma once
// The framework's string: a fixed layout that crosses module boundaries
// (data, size, capacity, allocator reference, 16-byte inline buffer), with
// memory from the owner's allocator or the process heap. Only standard
// exceptions are thrown (std::bad_alloc, std::length_error, std::out_of_range);
// a failed allocation leaves the string unchanged.

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/abi_allocator.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace uvo {

// Comparisons go by unsigned code units for both character types.
template <class CharT>
using char_traits = std::char_traits<CharT>;

namespace types {

// Tag of the constructor that only reserves capacity.
struct reserve_capacity_t {
  // Explicit, so that a bare {} argument cannot turn into the tag and select the reserving
  // constructor.
  explicit reserve_capacity_t() = default;
};
inline constexpr reserve_capacity_t reserve_capacity{};

// Between calls size_ <= capacity_ and data_[size_] is the terminator, which capacity_ does not
// count. Short text makes data_ point into the object itself, so an instance must not be relocated
// bytewise; the move constructor and swap set that pointer anew.
template <class CharT>
class basic_string_t {
  static_assert(std::is_same_v<CharT, char> || std::is_same_v<CharT, char16_t>);

 public:
  using value_type = CharT;
  using traits_type = uvo::char_traits<CharT>;
  using size_type = std::uint32_t;
  using iterator = CharT*;
  using const_iterator = const CharT*;
  using view_type = std::basic_string_view<CharT>;

  // As a count it means "to the end", because erase, replace and substr cut counts down to what
  // follows pos.
  static constexpr size_type npos = 0xFFFFFFFF;
  // One unit is kept for the terminator: 16 / 1 - 1 = 15 characters for char, 16 / 2 - 1 = 7 for
  // char16_t.
  static constexpr size_type inline_capacity = 16 / sizeof(CharT) - 1;
  // Growing by n characters requires n < growth_limit - size.
  static constexpr size_type growth_limit = sizeof(CharT) == 1 ? 0xFFFFFFFEu : 0x7FFFFFFFu;
  // The limit keeps the byte count of a block within 32 bits. For char16_t the largest capacity is
  // 0x7FFFFFFE; with the terminator that is 0x7FFFFFFF units, or 0xFFFFFFFE bytes.
  static constexpr size_type max_size() noexcept { return growth_limit - 1; }

  basic_string_t() noexcept { reset_to_inline(); }
  explicit basic_string_t(const abi_v1_allocator& allocator) noexcept : allocator_(allocator) { reset_to_inline(); }
  // A null text makes an empty string.
  basic_string_t(const CharT* text, const abi_v1_allocator& allocator = {})
      : basic_string_t(view_type(text != nullptr ? text : empty_text()), allocator) {}
  basic_string_t(const CharT* text, size_type count, const abi_v1_allocator& allocator = {}) : allocator_(allocator) {
    // Has to precede append, which reads data_, size_ and capacity_; these have no initialisers of
    // their own.
    reset_to_inline();
    if (count > max_size()) throw std::length_error("uvo::basic_string_t constructor");
    // Growing from the inline state also doubles, so 16 char units get a capacity of max(16, 2 x
    // 15) = 30, while 40 units get exactly 40.
    append(text, count);
  }
  explicit basic_string_t(view_type text, const abi_v1_allocator& allocator = {}) : allocator_(allocator) {
    reset_to_inline();
    if (text.size() > max_size()) throw std::length_error("uvo::basic_string_t constructor");
    append(text.data(), static_cast<size_type>(text.size()));
  }
  basic_string_t(size_type count, CharT fill, const abi_v1_allocator& allocator = {}) : allocator_(allocator) {
    reset_to_inline();
    if (count > max_size()) throw std::length_error("uvo::basic_string_t fill constructor");
    append(count, fill);
  }
  // Capacity becomes max(count, inline capacity); a block is allocated only beyond the inline buffer.
  basic_string_t(reserve_capacity_t, size_type count, const abi_v1_allocator& allocator = {}) : allocator_(allocator) {
    reset_to_inline();
    if (count > inline_capacity) {
      if (count > max_size()) throw std::length_error("uvo::basic_string_t constructor");
      // The string is still inline here, so adopt_block frees nothing. The capacity is exactly
      // count, without the doubling that append applies.
      adopt_block(allocate_block(count), count);
      data_[0] = CharT();
    }
  }
  basic_string_t(const basic_string_t& other) : basic_string_t(other, other.allocator_) {}
  basic_string_t(const basic_string_t& other, const abi_v1_allocator& allocator) : allocator_(allocator) {
    reset_to_inline();
    append(other.data_, other.size_);
  }
  // The source keeps its own allocator reference, since the reference is copied and not taken, and
  // stays usable as an empty string.
  basic_string_t(basic_string_t&& other) noexcept : allocator_(other.allocator_) {
    if (other.is_inline()) {
      data_ = inline_;
      // Inline text cannot change hands by pointer, so it is copied; the extra unit is the
      // terminator.
      traits_type::copy(inline_, other.inline_, other.size_ + 1);
      size_ = other.size_;
      capacity_ = inline_capacity;
    } else {
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
    }
    // Without this both strings would point at the same block and free it twice.
    other.reset_to_inline();
  }
  // The body runs before the members are destroyed, so the allocator reference is still held when
  // the block goes back through it.
  ~basic_string_t() { free_block(); }

  // Equal allocators copy in place; otherwise the target adopts the source's allocator.
  basic_string_t& operator=(const basic_string_t& other) {
    if (this == &other) return *this;
    if (!(allocator_ == other.allocator_)) {
      // The copy uses the source's allocator. After the swap it holds the old block together with
      // the old allocator, so each block returns to where it came from, and a throw while copying
      // leaves the target as it was.
      basic_string_t copy(other);
      swap(copy);
      return *this;
    }
    return assign(other.data_, other.size_);
  }
  basic_string_t& operator=(basic_string_t&& other) noexcept {
    // Going through a temporary makes self-move harmless: the text moves out into taken and the
    // swap brings it back. Otherwise the target's old block is freed when taken ends, and the
    // source is left empty.
    basic_string_t taken(std::move(other));
    swap(taken);
    return *this;
  }
  basic_string_t& operator=(const CharT* text) { return assign(text); }
  basic_string_t& operator=(view_type text) { return assign(text); }

  static basic_string_t FromStdString(const std::basic_string<CharT>& text, const abi_v1_allocator& allocator = {}) {
    return basic_string_t(view_type(text), allocator);
  }

  // Capacity and access.
  size_type size() const noexcept { return size_; }
  size_type length() const noexcept { return size_; }
  size_type capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  const CharT* data() const noexcept { return data_; }
  CharT* data() noexcept { return data_; }
  const CharT* c_str() const noexcept { return data_; }
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  // The index is not checked. Index size() reaches the terminator, which must stay zero.
  CharT& operator[](size_type pos) noexcept { return data_[pos]; }
  const CharT& operator[](size_type pos) const noexcept { return data_[pos]; }
  CharT& front() noexcept { return data_[0]; }
  // Requires a non-empty string; with size 0 the index would wrap.
  CharT& back() noexcept { return data_[size_ - 1]; }
  // The view borrows the storage, so it must not be used after a change that replaces the block or
  // after the string ends.
  view_type view() const noexcept { return view_type(data_, size_); }
  operator view_type() const noexcept { return view(); }
  const abi_v1_allocator& get_allocator() const noexcept { return allocator_; }

  // Assignment.
  basic_string_t& assign(const CharT* text, size_type count) {
    // The old text is dropped before the copy below. That suits a source made of this string's own
    // characters, because it is no longer than capacity_ and so does not take this branch.
    if (count > capacity_) replace_block(grown_capacity(count, count - size_, "uvo::basic_string_t::reserve_extra()"));
    traits_type::move(data_, text, count);  // the text may lie inside this string
    set_size(count);
    return *this;
  }
  basic_string_t& assign(const CharT* text) { return assign(view_type(text != nullptr ? text : empty_text())); }
  basic_string_t& assign(view_type text) { return assign(text.data(), checked_count(text.size())); }
  basic_string_t& assign(const basic_string_t& other) { return *this = other; }
  basic_string_t& assign(size_type count, CharT fill) {
    clear();
    return append(count, fill);
  }

  // Appending; the source may lie inside this string.
  basic_string_t& append(const CharT* text, size_type count) {
    // Compares with the free room instead of testing size_ + count, which could wrap in 32 bits.
    if (count <= capacity_ - size_) {
      traits_type::move(data_ + size_, text, count);
    } else {
      const size_type capacity = grown_capacity(size_ + count, count, "uvo::basic_string_t::reserve_extra()");
      CharT* block = allocate_block(capacity);
      traits_type::copy(block, data_, size_);
      traits_type::copy(block + size_, text, count);  // the old block is freed only after this copy
      adopt_block(block, capacity);
    }
    set_size(size_ + count);
    return *this;
  }
  basic_string_t& append(const CharT* text) { return append(view_type(text != nullptr ? text : empty_text())); }
  basic_string_t& append(view_type text) { return append(text.data(), checked_count(text.size())); }
  basic_string_t& append(const basic_string_t& other) { return append(other.data_, other.size_); }
  basic_string_t& append(size_type count, CharT fill) {
    reserve_extra(count);
    traits_type::assign(data_ + size_, count, fill);
    set_size(size_ + count);
    return *this;
  }
  basic_string_t& operator+=(const basic_string_t& other) { return append(other); }
  basic_string_t& operator+=(const CharT* text) { return append(text); }
  basic_string_t& operator+=(view_type text) { return append(text); }
  basic_string_t& operator+=(CharT c) {
    push_back(c);
    return *this;
  }
  // Takes the character by value, so s.push_back(s[0]) still works when growing frees the block
  // that held it.
  void push_back(CharT c) {
    if (size_ == capacity_) reserve_extra(1);
    data_[size_] = c;
    set_size(size_ + 1);
  }
  // Requires a non-empty string: size_ - 1 would wrap at zero and the terminator would be written
  // far outside the storage.
  void pop_back() noexcept { set_size(size_ - 1); }

  // Insertion, replacement, erasure; sources may lie inside this string.
  basic_string_t& insert(size_type pos, const CharT* text, size_type count) {
    if (pos > size_) throw std::out_of_range("uvo::basic_string_t::insert");
    if (sizeof(CharT) == 2 && count >= 0x80000000u) throw std::length_error("uvo::basic_string_t constructor");
    if (overlaps(text, count)) {
      // Opening the gap shifts the tail, and may free the block, under a source inside this
      // string. The duplicate lies outside, so the nested call does not come back here.
      const basic_string_t copy(text, count, allocator_);
      return insert(pos, copy.data_, count);
    }
    resize_extra_at(count, pos);
    traits_type::copy(data_ + pos, text, count);
    return *this;
  }
  basic_string_t& insert(size_type pos, const CharT* text) { return insert(pos, view_type(text != nullptr ? text : empty_text())); }
  basic_string_t& insert(size_type pos, view_type text) { return insert(pos, text.data(), checked_count(text.size())); }
  basic_string_t& insert(size_type pos, const basic_string_t& other) { return insert(pos, other.data_, other.size_); }
  basic_string_t& replace(size_type pos, size_type count, const CharT* text, size_type text_count) {
    if (pos > size_) throw std::out_of_range("uvo::basic_string_t::replace");
    // Written as size_ - pos so that a count of npos cannot overflow; pos <= size_ was checked
    // above.
    count = std::min(count, size_ - pos);
    if (overlaps(text, text_count)) {
      const basic_string_t copy(text, text_count, allocator_);
      return replace(pos, count, copy.data_, text_count);
    }
    if (text_count > count) {
      resize_extra_at(text_count - count, pos + count);
    } else {
      // The tail moves left before the new text is written. Replacing 3 characters at pos 1 of
      // "abcdef" by 1 moves "ef" from index 4 to 2, and the size becomes 6 - 2 = 4.
      traits_type::move(data_ + pos + text_count, data_ + pos + count, size_ - pos - count);
      set_size(size_ - (count - text_count));
    }
    traits_type::copy(data_ + pos, text, text_count);
    return *this;
  }
  basic_string_t& replace(size_type pos, size_type count, view_type text) {
    return replace(pos, count, text.data(), checked_count(text.size()));
  }
  // Called without arguments it empties the string; the storage is kept for later text.
  basic_string_t& erase(size_type pos = 0, size_type count = npos) {
    if (pos > size_) throw std::out_of_range("uvo::basic_string_t::erase");
    count = std::min(count, size_ - pos);
    traits_type::move(data_ + pos, data_ + pos + count, size_ - pos - count);
    set_size(size_ - count);
    return *this;
  }

  // The result is an independent copy that uses the same allocator. A pos equal to size() is
  // allowed and gives an empty string.
  basic_string_t substr(size_type pos = 0, size_type count = npos) const {
    if (pos > size_) throw std::out_of_range("uvo::basic_string_t::append()");
    return basic_string_t(data_ + pos, std::min(count, size_ - pos), allocator_);
  }

  // Size and capacity changes.
  void resize(size_type count, CharT fill = CharT()) {
    if (count <= size_) {
      set_size(count);
    } else {
      append(count - size_, fill);
    }
  }
  // Size count for a caller that writes every character afterwards: the text
  // is kept only while it fits the current storage; new storage starts blank.
  void resize_for_overwrite(size_type count) {
    if (count > capacity_) {
      replace_block(grown_capacity(count, count - size_, "uvo::basic_string_t::resize_extra_at"));
    }
    set_size(count);
  }
  void reserve(size_type count) {
    // The request is turned into extra characters beyond the current size. With size 5 and
    // capacity 15, reserve(20) asks for 15 more and ends at max(20, 30) = 30.
    if (count > capacity_) reserve_extra(count - size_);
  }
  void clear() noexcept { set_size(0); }
  // Makes room for count more characters: capacity becomes max(size + count, 2 x capacity).
  void reserve_extra(size_type count) {
    if (count <= capacity_ - size_) return;
    // The sum may wrap for a huge count, but grown_capacity tests count itself and throws before
    // using it.
    const size_type capacity = grown_capacity(size_ + count, count, "uvo::basic_string_t::reserve_extra()");
    CharT* block = allocate_block(capacity);
    traits_type::copy(block, data_, size_ + 1);
    adopt_block(block, capacity);
  }
  // Opens a gap of count characters at pos (pos <= size); the gap's content is unspecified.
  void resize_extra_at(size_type count, size_type pos) {
    if (count <= capacity_ - size_) {
      // The two ranges overlap when the tail is longer than the gap, so this must be a move and
      // not a copy.
      traits_type::move(data_ + pos + count, data_ + pos, size_ - pos);
    } else {
      const size_type capacity = grown_capacity(size_ + count, count, "uvo::basic_string_t::resize_extra_at");
      CharT* block = allocate_block(capacity);
      traits_type::copy(block, data_, pos);
      // The tail goes straight to its final place behind the gap, which saves a second shift in
      // the new block.
      traits_type::copy(block + pos + count, data_ + pos, size_ - pos);
      adopt_block(block, capacity);
    }
    set_size(size_ + count);
  }

  // Search: the index of c at or after pos, or npos.
  size_type find(CharT c, size_type pos = 0) const noexcept {
    // Also covers pos == size(), so the terminator is not found when searching for a zero
    // character.
    if (pos >= size_) return npos;
    const CharT* found = traits_type::find(data_ + pos, size_ - pos, c);
    return found != nullptr ? static_cast<size_type>(found - data_) : npos;
  }

  // Three-way comparison by unsigned code units: -1, 0 or 1; a proper prefix is smaller.
  int compare(const CharT* text, size_type count) const noexcept {
    // Only the shared length is compared here; sizes decide a tie. "ab" against "abc" ties over 2
    // characters and gives -1 because 2 < 3.
    const int common = traits_type::compare(data_, text, std::min(size_, count));
    if (common != 0) return common < 0 ? -1 : 1;
    return size_ < count ? -1 : (size_ > count ? 1 : 0);
  }
  int compare(view_type text) const noexcept { return compare(text.data(), static_cast<size_type>(text.size())); }
  int compare(const basic_string_t& other) const noexcept { return compare(other.data_, other.size_); }
  // The text must not be null, since its length is measured; the constructors and assign, by
  // contrast, read null as empty.
  int CompareWithText(const CharT* text) const noexcept {
    return compare(text, static_cast<size_type>(traits_type::length(text)));
  }

  // Exchanges buffers, sizes, capacities and allocators; inline text is copied.
  void swap(basic_string_t& other) noexcept {
    // Both states must be read before the swaps, because afterwards data_ holds the other string's
    // pointer and is_inline() would give a wrong answer.
    const bool this_inline = is_inline();
    const bool other_inline = other.is_inline();
    std::swap(inline_, other.inline_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    allocator_.swap(other.allocator_);
    // Text that was inline here now sits in the other object's buffer, but the swapped pointer
    // still refers to this one, so it is set anew; the next line does the same the other way
    // round.
    if (this_inline) other.data_ = other.inline_;
    if (other_inline) data_ = inline_;
  }

  friend bool operator==(const basic_string_t& a, const basic_string_t& b) noexcept {
    return a.size_ == b.size_ && traits_type::compare(a.data_, b.data_, a.size_) == 0;
  }
  friend bool operator==(const basic_string_t& a, const CharT* b) noexcept { return a.CompareWithText(b) == 0; }
  friend bool operator==(const basic_string_t& a, view_type b) noexcept { return a.compare(b) == 0; }
  friend bool operator<(const basic_string_t& a, const basic_string_t& b) noexcept { return a.compare(b) < 0; }

 private:
  static const CharT* empty_text() noexcept {
    static constexpr CharT empty[1] = {};
    return empty;
  }
  // Guards the narrowing from std::size_t, so an oversized length throws instead of being cut to
  // 32 bits.
  static size_type checked_count(std::size_t count) {
    if (count > max_size()) throw std::length_error("uvo::basic_string_t::reserve_extra()");
    return static_cast<size_type>(count);
  }
  bool is_inline() const noexcept { return data_ == inline_; }
  bool overlaps(const CharT* text, size_type count) const noexcept {
    // std::less gives a total order even for pointers into unrelated arrays, where the built-in <
    // does not promise one. The range tested includes the terminator slot.
    const std::less<const CharT*> less;
    return count != 0 && !less(text, data_) && less(text, data_ + capacity_ + 1);
  }
  void reset_to_inline() noexcept {
    data_ = inline_;
    size_ = 0;
    capacity_ = inline_capacity;
    inline_[0] = CharT();
  }
  // The caller must have made room first: size may be at most capacity_, whose extra unit takes
  // the terminator.
  void set_size(size_type size) noexcept {
    size_ = size;
    data_[size] = CharT();
  }
  // Capacity after growing by count: max(needed, 2 x capacity), never past max_size().
  size_type grown_capacity(size_type needed, size_type count, const char* what) const {
    // Subtracting avoids the wrap that size_ + count could have, so needed is valid from here on.
    // With capacity 15 and size 10, adding 8 gives max(18, 30) = 30 and adding 40 gives max(50,
    // 30) = 50.
    if (count >= growth_limit - size_) throw std::length_error(what);
    const std::uint64_t doubled = std::min<std::uint64_t>(2ull * capacity_, max_size());
    return std::max(needed, static_cast<size_type>(doubled));
  }
  CharT* allocate_block(size_type capacity) const {
    // Adds the terminator's unit to the capacity; the 32-bit product cannot wrap while capacity <=
    // max_size().
    return static_cast<CharT*>(allocator_.allocate((capacity + 1) * static_cast<size_type>(sizeof(CharT))));
  }
  void free_block() noexcept {
    if (!is_inline() && capacity_ != 0) allocator_.deallocate(data_);
  }
  // Releases the old block, so text still needed must already be in the new one. The size is left
  // alone and the caller sets it.
  void adopt_block(CharT* block, size_type capacity) noexcept {
    free_block();
    data_ = block;
    capacity_ = capacity;
  }
  // Replaces the block without keeping its text.
  void replace_block(size_type capacity) {
    // Allocating first means that a throw leaves the old text and block in place.
    CharT* block = allocate_block(capacity);
    block[0] = CharT();
    adopt_block(block, capacity);
    size_ = 0;
  }

  // These members form the layout shared across modules, so their order and types must not change.
  CharT* data_;
  size_type size_;
  size_type capacity_;
  // Blocks are freed through this reference, so it may change only together with data_, as swap
  // does.
  abi_v1_allocator allocator_;
  // Value-initialised: swapping and moving copy the whole buffer, also past the terminator.
  CharT inline_[16 / sizeof(CharT)] = {};
};

template <class CharT>
void swap(basic_string_t<CharT>& a, basic_string_t<CharT>& b) noexcept {
  a.swap(b);
}

template <class CharT>
basic_string_t<CharT> operator+(const basic_string_t<CharT>& a, std::basic_string_view<CharT> b) {
  // The result takes the left operand's allocator; reserving up front spares the two appends a
  // regrowth.
  basic_string_t<CharT> result(reserve_capacity, a.size() + static_cast<std::uint32_t>(b.size()), a.get_allocator());
  result.append(a);
  result.append(b);
  return result;
}
template <class CharT>
basic_string_t<CharT> operator+(const basic_string_t<CharT>& a, const basic_string_t<CharT>& b) {
  return a + b.view();
}
// The right operand must not be null, because the view measures its length.
template <class CharT>
basic_string_t<CharT> operator+(const basic_string_t<CharT>& a, const CharT* b) {
  return a + std::basic_string_view<CharT>(b);
}

using string_t = basic_string_t<char>;
using u16string_t = basic_string_t<char16_t>;

// Including files do not instantiate these two classes implicitly, so one source file has to
// supply the explicit instantiation definitions.
extern template class basic_string_t<char>;
extern template class basic_string_t<char16_t>;

// Replaces the standard string's content by [first, last): 0, or eOutOfMemory.
template <class CharT>
result_t AssignRangeToStdString(const CharT* first, const CharT* last, std::basic_string<CharT>& target) noexcept {
  // The function is noexcept, so an exception leaving it would end the process; whatever is
  // thrown, a length error included, is reported as eOutOfMemory.
  try {
    target.assign(first, last);
    return sOk;
  } catch (...) {
    return eOutOfMemory;
  }
}

}  // namespace types
}  // namespace uvo

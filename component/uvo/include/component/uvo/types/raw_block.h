#pragma once
// uvo::types::raw_block_t: bytes of the framework's allocator (the process
// heap without one) with their bounds, given back when the block goes.

#include <component/uvo/types/abi_allocator.h>

#include <cstdint>
#include <utility>

namespace uvo::types {

class raw_block_t {
 public:
  raw_block_t() noexcept = default;
  // Throws std::bad_alloc when no memory is left.
  explicit raw_block_t(std::uint32_t bytes, const abi_v1_allocator& allocator = {}) : allocator_(allocator) {
    begin_ = static_cast<unsigned char*>(allocator_.allocate(bytes));
    end_ = begin_ + bytes;
  }
  raw_block_t(raw_block_t&& other) noexcept
      : begin_(std::exchange(other.begin_, nullptr)),
        end_(std::exchange(other.end_, nullptr)),
        allocator_(std::move(other.allocator_)) {}
  raw_block_t& operator=(raw_block_t&& other) noexcept {
    raw_block_t taken(std::move(other));
    swap(taken);
    return *this;
  }
  raw_block_t(const raw_block_t&) = delete;
  raw_block_t& operator=(const raw_block_t&) = delete;
  ~raw_block_t() { free(); }

  // Gives the bytes back; the block is then empty and keeps its allocator.
  void free() noexcept {
    if (begin_ != nullptr) allocator_.deallocate(begin_);
    begin_ = end_ = nullptr;
  }
  void swap(raw_block_t& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    allocator_.swap(other.allocator_);
  }

  unsigned char* begin() const noexcept { return begin_; }
  unsigned char* end() const noexcept { return end_; }
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(end_ - begin_); }
  const abi_v1_allocator& get_allocator() const noexcept { return allocator_; }

 private:
  unsigned char* begin_ = nullptr;
  unsigned char* end_ = nullptr;
  abi_v1_allocator allocator_;
};

}  // namespace uvo::types

#pragma once
// Plain secret bytes (keys, passwords and what is derived from them) are overwritten with zeros
// before their memory goes back to an allocator.

#include <component/uvo/types/abi_allocator.h>
#include <component/uvo/types/vector.h>

#include <pal/crypt.h>

namespace uvo {

// Zeros the whole storage, not just the elements, then empties the vector.
inline void WipeSecret(types::byte_vector_t& bytes) noexcept {
  if (bytes.capacity() != 0) SecureZeroMemory(bytes.data(), bytes.capacity());
  bytes.clear();
}

// A vector of plain bytes that is wiped however the scope ends. Its storage must not be grown
// past what was reserved, or the old block would be freed unwiped.
struct SecretBytes {
  types::byte_vector_t bytes;
  SecretBytes() = default;
  explicit SecretBytes(const abi_v1_allocator& allocator) : bytes(allocator) {}
  ~SecretBytes() { WipeSecret(bytes); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
};

}  // namespace uvo

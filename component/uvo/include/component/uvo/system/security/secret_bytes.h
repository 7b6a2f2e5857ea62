#pragma once
// Secrets (keys, initialisation vectors, passwords and what is derived from them) are overwritten
// with zeros before their memory goes back to an allocator or the stack.

#include <component/uvo/types/abi_allocator.h>
#include <component/uvo/types/vector.h>

#include <pal/crypt.h>

#include <cstdint>
#include <type_traits>
#include <utility>

namespace uvo {

// Zeros the whole storage of a vector or a string, not just its elements, then empties it.
template <class Container>
void WipeSecret(Container& secret) noexcept {
  if (secret.capacity() != 0) SecureZeroMemory(secret.data(), secret.capacity() * sizeof(*secret.data()));
  secret.clear();
}

// A secret that is wiped however its scope ends: a vector or string (its whole storage), or a plain
// object such as a digest array or a hash context. A vector's storage must not be grown past what
// was reserved, or the old block would be freed unwiped: Assign wipes it before it grows.
template <class T>
class Secret {
 public:
  template <class... Args>
  explicit Secret(Args&&... args) : value(std::forward<Args>(args)...) {}
  ~Secret() { Wipe(); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  void Wipe() noexcept {
    if constexpr (std::is_trivially_copyable_v<T>) {
      SecureZeroMemory(&value, sizeof value);
    } else {
      WipeSecret(value);
    }
  }

  // The elements [first, last) in place of the old ones, whose storage is wiped first.
  template <class Element>
  void Assign(const Element* first, const Element* last) {
    Wipe();
    value.reserve(static_cast<typename T::size_type>(last - first));
    value.append(first, last);
  }

  T value;
};

using SecretBytes = Secret<types::byte_vector_t>;

}  // namespace uvo

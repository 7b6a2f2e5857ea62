// Looking at a settings object as bytes: its table, the bare cSerializable's table, and storage
// that a test constructs and destroys an object in itself.
#pragma once

#include <quindle/serializable.h>

#include <cstring>
#include <new>

namespace product::test {

// The first word of an object: its table.
inline const void* TableOf(const void* object) {
  const void* table = nullptr;
  std::memcpy(&table, object, sizeof table);
  return table;
}
inline const void* BareTable() {
  static const cSerializable bare;
  return TableOf(&bare);
}

// Storage for one object that a test constructs and destroys itself.
template <class T>
struct Place {
  alignas(T) unsigned char bytes[sizeof(T)];
  T* Get() { return std::launder(reinterpret_cast<T*>(bytes)); }
};

}  // namespace product::test

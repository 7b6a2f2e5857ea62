#pragma once
// Objects whose table of virtual operations is a plain array of functions, laid out as the
// Itanium ABI lays a table out (offset to top, type, then the slots), so that a test sees which
// slot a call through a header reaches.

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

namespace mostrel::test {

// One call of a slot: its number and the object it was called on.
struct SlotCall {
  std::size_t slot;
  const void* self;
  bool operator==(const SlotCall&) const = default;
};

inline std::vector<SlotCall>& SlotCalls() {
  static std::vector<SlotCall> calls;
  return calls;
}

// Every slot has this one shape: on x86-64 the object and up to five integer or pointer
// arguments travel in registers, so a slot may be called with fewer; its answer (0) reads as
// false, 0 or null.
template <std::size_t kSlot>
std::uintptr_t RecordSlot(void* self, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) {
  SlotCalls().push_back({kSlot, self});
  return 0;
}

// `kSlots` slots and two more, so that a header with slots out of place records a wrong slot
// instead of calling past the table.
template <std::size_t kSlots>
class RawObject {
 public:
  // An object that the compiler takes for an `Interface` (its type is `Interface`'s, so the
  // sanitizer's dynamic-type check holds).
  template <class Interface>
  Interface* As() {
    table_.type = &typeid(Interface);
    return reinterpret_cast<Interface*>(this);
  }

 private:
  using Slot = void (*)();
  struct Table {
    std::ptrdiff_t offset_to_top = 0;
    const std::type_info* type = nullptr;
    Slot slots[kSlots + 2];
  };

  template <std::size_t... kIndex>
  static Table MakeTable(std::index_sequence<kIndex...>) {
    return Table{0, nullptr, {reinterpret_cast<Slot>(&RecordSlot<kIndex>)...}};
  }

  // The object's first word points at the first slot, as a C++ object's table pointer does.
  const Slot* vptr_ = table_.slots;
  Table table_ = MakeTable(std::make_index_sequence<kSlots + 2>());
};

}  // namespace mostrel::test

// The process-wide tables behind handles: kernel objects (handles.cpp) and open registry keys
// (registry.cpp). Not installed; only the layer's own sources include it.
#pragma once

#include <thread_safety/thread_safety.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace pal::detail {

static_assert(sizeof(void*) == 8, "handle encoding assumes 64-bit pointers");

// Values reached through handles that are (generation << 32) | ((index + 1) << 2) | kTag: never
// null, never a pseudo handle (-1, -2) or a predefined registry root, and apart from the handles
// of a table with another tag. A slot's generation changes whenever its handle is closed, so a
// stale handle no longer matches when the slot is reused.
template <class Value, std::uint32_t kTag>
class SlotTable {
  static_assert(kTag < 4, "the tag lives in the two low bits");

 public:
  static constexpr std::uint32_t kMaxSlots = 1u << 24;

  // The handle of a new slot holding `value`; nothing when the table is full. Throws only
  // std::bad_alloc, leaving the table as it was.
  std::optional<std::uintptr_t> Insert(Value value) {
    tsa::Lock lock(mutex_);
    std::uint32_t index = 0;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else if (slots_.size() < kMaxSlots) {
      // Reserving here means Remove never allocates.
      free_.reserve(slots_.size() + 1);
      slots_.emplace_back();
      index = static_cast<std::uint32_t>(slots_.size() - 1);
    } else {
      return std::nullopt;
    }
    Slot& slot = slots_[index];
    slot.value = std::move(value);
    slot.open = true;
    return (std::uintptr_t{slot.generation} << 32) | ((std::uintptr_t{index} + 1) << 2) | kTag;
  }

  // A copy of the value behind a live handle.
  std::optional<Value> Lookup(std::uintptr_t handle) const {
    tsa::SharedLock lock(mutex_);
    const Slot* slot = Find(handle);
    if (slot == nullptr) return std::nullopt;
    return slot->value;
  }

  // Closes a live handle and gives its value back, to be released outside the table's lock.
  std::optional<Value> Remove(std::uintptr_t handle) {
    tsa::Lock lock(mutex_);
    Slot* slot = const_cast<Slot*>(Find(handle));
    if (slot == nullptr) return std::nullopt;
    std::optional<Value> value(std::move(slot->value));
    slot->value = Value{};
    slot->open = false;
    if (++slot->generation == 0) slot->generation = 1;
    // Capacity for this was reserved when the slot was made.
    free_.push_back(static_cast<std::uint32_t>(slot - slots_.data()));
    return value;
  }

 private:
  struct Slot {
    std::uint32_t generation = 1;
    bool open = false;
    Value value{};
  };

  const Slot* Find(std::uintptr_t handle) const noexcept TSA_REQUIRES_SHARED(mutex_) {
    const auto low = static_cast<std::uint32_t>(handle);
    if ((low & 3u) != kTag || (low >> 2) == 0) return nullptr;
    const std::uint32_t index = (low >> 2) - 1;
    if (index >= slots_.size()) return nullptr;
    const Slot& slot = slots_[index];
    return slot.open && slot.generation == static_cast<std::uint32_t>(handle >> 32) ? &slot : nullptr;
  }

  mutable tsa::SharedMutex mutex_;
  std::vector<Slot> slots_ TSA_GUARDED_BY(mutex_);
  std::vector<std::uint32_t> free_ TSA_GUARDED_BY(mutex_);
};

}  // namespace pal::detail

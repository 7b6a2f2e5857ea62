// The process-wide tables behind handles: kernel objects (handles.cpp) and open registry keys
// (registry.cpp). Not installed; only the layer's own sources include it.
#pragma once

#include <thread_safety/thread_safety.h>

#include <atomic>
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
//
// The slots are dealt over stripes with a lock each (index % kStripes), and a thread makes its
// handles in a stripe of its own where it can: threads that open, use and close files at once
// would otherwise queue on one lock.
template <class Value, std::uint32_t kTag>
class SlotTable {
  static_assert(kTag < 4, "the tag lives in the two low bits");

 public:
  static constexpr std::uint32_t kMaxSlots = 1u << 24;

  // The handle of a new slot holding `value`; nothing when the table is full. Throws only
  // std::bad_alloc, leaving the table as it was.
  std::optional<std::uintptr_t> Insert(Value value) {
    const std::uint32_t home = HomeStripe();
    for (std::uint32_t tried = 0; tried < kStripes; ++tried) {
      const std::uint32_t stripe = (home + tried) % kStripes;
      std::optional<std::uintptr_t> handle = stripes_[stripe].Insert(value, stripe);
      if (handle) return handle;
    }
    return std::nullopt;
  }

  // A copy of the value behind a live handle.
  std::optional<Value> Lookup(std::uintptr_t handle) const {
    const std::optional<Place> place = PlaceOf(handle);
    if (!place) return std::nullopt;
    return stripes_[place->stripe].Lookup(place->slot, Generation(handle));
  }

  // Closes a live handle and gives its value back, to be released outside the table's lock.
  std::optional<Value> Remove(std::uintptr_t handle) {
    const std::optional<Place> place = PlaceOf(handle);
    if (!place) return std::nullopt;
    return stripes_[place->stripe].Remove(place->slot, Generation(handle));
  }

 private:
  static constexpr std::uint32_t kStripes = 16;
  static_assert(kMaxSlots % kStripes == 0);

  struct Slot {
    std::uint32_t generation = 1;
    bool open = false;
    Value value{};
  };

  struct Place {
    std::uint32_t stripe;
    std::uint32_t slot;
  };

  // On a cache line of its own, so that threads on different stripes do not share one.
  class alignas(64) Stripe {
   public:
    std::optional<std::uintptr_t> Insert(Value& value, std::uint32_t stripe) {
      tsa::Lock lock(mutex_);
      std::uint32_t slot = 0;
      if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
      } else if (slots_.size() < kMaxSlots / kStripes) {
        // Reserving here means Remove never allocates.
        free_.reserve(slots_.size() + 1);
        slots_.emplace_back();
        slot = static_cast<std::uint32_t>(slots_.size() - 1);
      } else {
        return std::nullopt;
      }
      Slot& found = slots_[slot];
      found.value = std::move(value);
      found.open = true;
      const std::uintptr_t index = std::uintptr_t{slot} * kStripes + stripe;
      return (std::uintptr_t{found.generation} << 32) | ((index + 1) << 2) | kTag;
    }

    std::optional<Value> Lookup(std::uint32_t slot, std::uint32_t generation) const {
      tsa::SharedLock lock(mutex_);
      const Slot* found = Find(slot, generation);
      if (found == nullptr) return std::nullopt;
      return found->value;
    }

    std::optional<Value> Remove(std::uint32_t slot, std::uint32_t generation) {
      tsa::Lock lock(mutex_);
      Slot* found = const_cast<Slot*>(Find(slot, generation));
      if (found == nullptr) return std::nullopt;
      std::optional<Value> value(std::move(found->value));
      found->value = Value{};
      found->open = false;
      if (++found->generation == 0) found->generation = 1;
      // Capacity for this was reserved when the slot was made.
      free_.push_back(slot);
      return value;
    }

   private:
    const Slot* Find(std::uint32_t slot, std::uint32_t generation) const noexcept TSA_REQUIRES_SHARED(mutex_) {
      if (slot >= slots_.size()) return nullptr;
      const Slot& found = slots_[slot];
      return found.open && found.generation == generation ? &found : nullptr;
    }

    mutable tsa::SharedMutex mutex_;
    std::vector<Slot> slots_ TSA_GUARDED_BY(mutex_);
    std::vector<std::uint32_t> free_ TSA_GUARDED_BY(mutex_);
  };

  static std::optional<Place> PlaceOf(std::uintptr_t handle) noexcept {
    const auto low = static_cast<std::uint32_t>(handle);
    if ((low & 3u) != kTag || (low >> 2) == 0) return std::nullopt;
    const std::uint32_t index = (low >> 2) - 1;
    if (index >= kMaxSlots) return std::nullopt;
    return Place{index % kStripes, index / kStripes};
  }

  static std::uint32_t Generation(std::uintptr_t handle) noexcept { return static_cast<std::uint32_t>(handle >> 32); }

  // Dealt to threads in turn as they first make a handle.
  static std::uint32_t HomeStripe() noexcept {
    static std::atomic<std::uint32_t> next{0};
    thread_local const std::uint32_t home = next.fetch_add(1, std::memory_order_relaxed) % kStripes;
    return home;
  }

  Stripe stripes_[kStripes];
};

}  // namespace pal::detail

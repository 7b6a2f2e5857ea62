#pragma once
// What every object of the library shares: the atomic reference count and the library's own
// way of raising errors.

#include <mostrel/qnerr.h>
#include <mostrel/qnstd.h>

#include <atomic>
#include <cstdint>

namespace mostrel {

template <class Interface>
class RefCounted : public Interface {
 public:
  unsigned long AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  unsigned long Release() override {
    const unsigned long left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

 private:
  std::atomic<unsigned long> refs_{1};
};

// Raises a "QNSTD" error at this file's location.
[[noreturn]] inline void Raise(std::int32_t code, const char16_t* param = nullptr) {
  QNERR_throwError("QNSTD", code, __FILE__, __LINE__, param);
}

inline void CheckOut(const void* out) {
  if (out == nullptr) Raise(QNSTD::STDE_BADPARAM);
}

}  // namespace mostrel

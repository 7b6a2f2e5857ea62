#pragma once
// What every object of the library shares: the atomic reference count, the deleting destructor,
// the query by name and the library's own way of raising errors.

#include <mostrel/qnerr.h>
#include <mostrel/qnstd.h>

#include <mostrel/qnpar.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace mostrel {

// AddRef, Release and the deleting destructor of `Interface` for the final class `Self`.
template <class Self, class Interface>
class RefCounted : public Interface {
 public:
  unsigned long AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  unsigned long Release() override {
    const unsigned long left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) this->DeletingDestructor(QNSTD::kDeleteFree);
    return left;
  }
  void DeletingDestructor(std::uint32_t flags) override {
    Self* self = static_cast<Self*>(this);
    if ((flags & QNSTD::kDeleteFree) != 0)
      delete self;
    else
      self->~Self();
  }

 protected:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  ~RefCounted() = default;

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

// The container's names in its order.
std::vector<std::u16string> NamesOf(const QNPAR::Params& params);

// The query by name of an object that answers for "QNSTD::QNBaseQI" and `own_name`. A null `out`
// raises STDE_RANGE at `file` and `line` (the object's source), with the pointer and its name.
bool AnswerQuery(QNSTD::QNBaseQI* object, const char* own_name, const char* name, void** out, const char* file,
                 std::int32_t line);

}  // namespace mostrel

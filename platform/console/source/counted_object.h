#pragma once
// The counted base of a console object of one interface: its reference count, its query by
// interface name (QNSTD::QNBaseQI slot 2) and its deleting destructor.

#include <mostrel/qnerr.h>
#include <mostrel/qnstd.h>

#include <atomic>
#include <cstdint>
#include <string_view>

namespace console {

// True and `object` with a new reference for "QNSTD::QNBaseQI" and `own`; false and null for
// any other name. A null `out` throws STDE_RANGE of "QNSTD".
template <class Interface>
bool AnswerQuery(Interface* object, std::string_view own, const char* name, void** out) {
  if (out == nullptr) QNERR_throwError("QNSTD", QNSTD::STDE_RANGE, __FILE__, __LINE__, u"ppObject");
  const std::string_view wanted = name != nullptr ? name : "";
  if (wanted == "QNSTD::QNBaseQI" || wanted == own) {
    object->AddRef();
    *out = object;
    return true;
  }
  *out = nullptr;
  return false;
}

// `Derived` names its interface in `kInterfaceName` and befriends this base; it starts with one
// reference and goes with the last.
template <class Derived, class Interface>
class CountedObject : public Interface {
 public:
  unsigned long AddRef() override { return ++references_; }
  unsigned long Release() override {
    const unsigned long left = --references_;
    if (left == 0) DeletingDestructor(QNSTD::kDeleteFree);
    return left;
  }
  bool QueryInterface(const char* name, void** out) override {
    return AnswerQuery<Interface>(this, Derived::kInterfaceName, name, out);
  }
  void DeletingDestructor(std::uint32_t flags) override {
    auto* const self = static_cast<Derived*>(this);
    self->~Derived();
    if ((flags & QNSTD::kDeleteFree) != 0) ::operator delete(self);
  }

 protected:
  CountedObject() = default;
  ~CountedObject() = default;

 private:
  std::atomic<unsigned long> references_{1};
};

}  // namespace console

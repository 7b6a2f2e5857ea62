#pragma once
// The base of the agent's stand-in objects for tests: a framework object that lives on the test's
// stack (or as a member) with a real reference count, answering its interface's id and 0.

#include <component/uvo/rtl/object.h>

#include <atomic>
#include <cstdint>

namespace agent {

// Counts its references; reaching 0 deletes nothing (the test owns it, with one reference).
template <class Interface>
class StandInObject : public Interface {
 public:
  StandInObject() = default;
  StandInObject(const StandInObject&) = delete;
  StandInObject& operator=(const StandInObject&) = delete;

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override { return --references_; }
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    if (out == nullptr) return uvo::eInvalidArgument;
    *out = nullptr;
    if (iid != 0 && !Answers(iid)) return uvo::eNoInterface;
    *out = static_cast<Interface*>(this);
    AddRef();
    return uvo::sOk;
  }
  // 1 while only the test holds it.
  std::int32_t References() const noexcept { return references_; }

 private:
  static bool Answers(uvo::iid_t iid) noexcept {
    if constexpr (requires { Interface::Iid; })
      return iid == Interface::Iid;
    else
      return false;
  }

  std::atomic<std::int32_t> references_{1};
};

}  // namespace agent

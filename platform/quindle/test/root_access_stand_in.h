#pragma once
// The host's root access for tests: answers the root a test set (or the failure a test sets)
// and counts its references, living on the test's stack.

#include <quindle/root_access.h>

#include <atomic>

namespace quindle::test {

class RootAccessStandIn final : public IRootAccess {
 public:
  RootAccessStandIn() noexcept = default;

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override { return --references_; }
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    *out = nullptr;
    if (iid != 0 && iid != Iid) return uvo::eNoInterface;
    AddRef();
    *out = static_cast<IRootAccess*>(this);
    return uvo::sOk;
  }
  uvo::result_t GetRoot(IQuindleRoot** root) override {
    *root = nullptr;
    if (UVO_FAILED(failure)) return failure;
    *root = answer;
    return uvo::sOk;
  }

  // 1 while only the test holds it.
  std::int32_t References() const noexcept { return references_; }
  IQuindleRoot* answer = nullptr;
  uvo::result_t failure = uvo::sOk;

 private:
  std::atomic<std::int32_t> references_{1};
};

}  // namespace quindle::test

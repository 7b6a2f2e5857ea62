#pragma once
// A reference-counted service object for registry tests: it answers
// interface id 0 and the ids it is given, and runs a hook on its final
// release. Like the other test doubles it lives on the test's stack and
// starts with the test's own reference.

#include <component/uvo/rtl/object.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace uvo::test {

class FakeService final : public IObjectFactory {
 public:
  explicit FakeService(std::initializer_list<iid_t> answers = {}) : answers_(answers) {}
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override {
    const std::int32_t count = --refs_;
    // Back to the test's own reference: the last one anybody else held.
    if (count == 1 && onLastForeignRelease_) onLastForeignRelease_();
    return count;
  }
  result_t QueryInterface(iid_t iid, void** out) override {
    ++queries_;
    if (iid != 0 && iid != IObjectFactory::Iid && std::find(answers_.begin(), answers_.end(), iid) == answers_.end()) {
      *out = nullptr;
      return eNoInterface;
    }
    *out = static_cast<IObjectFactory*>(this);
    AddRef();
    return sOk;
  }
  result_t CreateInstance(IServiceLocator*, iid_t, void** out) override {
    *out = nullptr;
    return eNotImplemented;
  }

  // Runs when the count falls back to 1 (only the test's reference left).
  void OnLastForeignRelease(std::function<void()> hook) { onLastForeignRelease_ = std::move(hook); }
  std::int32_t RefCount() const noexcept { return refs_; }
  std::int32_t Queries() const noexcept { return queries_; }

 private:
  std::atomic<std::int32_t> refs_{1};
  std::atomic<std::int32_t> queries_{0};
  std::vector<iid_t> answers_;
  std::function<void()> onLastForeignRelease_;
};

}  // namespace uvo::test

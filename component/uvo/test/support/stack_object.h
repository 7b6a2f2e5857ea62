#pragma once
// The reference counting of a test double that lives on the test's stack: the count is real,
// reaching 0 deletes nothing, and it starts at 1, the test's own reference. The double answers
// interface id 0 and the further ids it is given as its first interface, and each interface's Iid
// as that interface.
//
//   class FakeTimer final : public uvo::test::StackObject<ITimer> { ... only ITimer's methods ... };
//   class FakeBoth final : public uvo::test::StackObject<ISource, ISink> { ... };

#include <component/uvo/rtl/object.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace uvo::test {

template <class Interface, class... Others>
class StackObject : public Interface, public Others... {
 public:
  StackObject(const StackObject&) = delete;
  StackObject& operator=(const StackObject&) = delete;

  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override {
    const std::int32_t count = --refs_;
    // Back to the test's own reference: the last one anybody else held.
    if (count == 1 && onLastForeignRelease_) onLastForeignRelease_();
    return count;
  }
  result_t QueryInterface(iid_t iid, void** out) override {
    if (out == nullptr) return eInvalidArgument;
    void* found = nullptr;
    if (iid == 0 || iid == Interface::Iid ||
        std::find(alsoAnswers_.begin(), alsoAnswers_.end(), iid) != alsoAnswers_.end())
      found = static_cast<Interface*>(this);
    else
      static_cast<void>(((iid == Others::Iid && (found = static_cast<Others*>(this)) != nullptr) || ...));
    *out = found;
    if (found == nullptr) return eNoInterface;
    AddRef();
    return sOk;
  }

  // Runs when the count falls back to 1 (only the test's reference left). Set it before the
  // double is handed out.
  void OnLastForeignRelease(std::function<void()> hook) { onLastForeignRelease_ = std::move(hook); }
  std::int32_t RefCount() const noexcept { return refs_; }

 protected:
  explicit StackObject(std::initializer_list<iid_t> alsoAnswers = {}) : alsoAnswers_(alsoAnswers) {}
  ~StackObject() = default;

 private:
  std::atomic<std::int32_t> refs_{1};
  std::vector<iid_t> alsoAnswers_;
  std::function<void()> onLastForeignRelease_;
};

}  // namespace uvo::test

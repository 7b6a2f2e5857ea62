#pragma once
// A service object for registry tests that lives on the test's stack: it
// answers interface id 0 and the ids it is given, and counts the queries.

#include "support/stack_object.h"

#include <component/uvo/rtl/object.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace uvo::test {

class FakeService final : public StackObject<IObjectFactory> {
 public:
  explicit FakeService(std::initializer_list<iid_t> answers = {}) : StackObject(answers) {}

  result_t QueryInterface(iid_t iid, void** out) override {
    ++queries_;
    return StackObject::QueryInterface(iid, out);
  }
  result_t CreateInstance(IServiceLocator*, iid_t, void** out) override {
    *out = nullptr;
    return eNotImplemented;
  }

  std::int32_t Queries() const noexcept { return queries_; }

 private:
  std::atomic<std::int32_t> queries_{0};
};

}  // namespace uvo::test

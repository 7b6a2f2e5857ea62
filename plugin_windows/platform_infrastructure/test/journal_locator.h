#pragma once
// A service locator on the test's stack that notes every request and answers from a table
// (eNoInterface for the rest, with *out untouched).

#include <component/uvo/rtl/object.h>

#include <functional>
#include <map>
#include <vector>

namespace platform_test {

class JournalLocator final : public uvo::IServiceLocator {
 public:
  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  uvo::result_t QueryInterface(uvo::iid_t, void** out) override {
    *out = nullptr;
    return uvo::eNoInterface;
  }
  uvo::result_t GetInterface(uvo::iid_t iid, std::uint32_t parameter, void** out) override {
    requests.push_back({iid, parameter});
    if (onRequest) onRequest();
    const auto found = answers.find(iid);
    if (found == answers.end()) return uvo::eNoInterface;
    *out = this;
    return found->second;
  }

  struct Request {
    uvo::iid_t iid;
    std::uint32_t parameter;
    bool operator==(const Request&) const = default;
  };
  std::map<uvo::iid_t, uvo::result_t> answers;
  std::vector<Request> requests;
  std::function<void()> onRequest;
  std::int32_t refs_ = 0;  // references the code under test holds
};

}  // namespace platform_test

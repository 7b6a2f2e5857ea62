// A host-name encoder for tests: ASCII hosts come back unchanged, others as a test sets them or
// refused; every call is recorded.
#pragma once

#include <tovrin/host_name_encoder.h>

#include <map>
#include <string>
#include <vector>

namespace tgbgui::test {

class TestHostNameEncoder final : public tovrin::IHostNameEncoder {
 public:
  struct Call {
    std::string host;  // the whole URL for EncodeUrl
    std::string extra;
    std::uint32_t mode;
    bool url = false;  // EncodeUrl rather than EncodeHostName
  };

  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    if (out == nullptr) return uvo::eInvalidArgument;
    *out = nullptr;
    if (iid != 0 && iid != Iid) return uvo::eNoInterface;
    *out = static_cast<tovrin::IHostNameEncoder*>(this);
    AddRef();
    return uvo::sOk;
  }

  // Whole URLs answer by the same rules as hosts.
  uvo::result_t EncodeUrl(const uvo::types::string_t& url, const std::uint32_t* mode,
                          uvo::types::string_t& encoded) override {
    calls_.push_back({std::string(url.view()), std::string(), mode != nullptr ? *mode : ~0u, true});
    return Answer(url, encoded);
  }
  uvo::result_t EncodeHostName(const uvo::types::string_t& host, const uvo::types::string_t& extra,
                               const std::uint32_t* mode, uvo::types::string_t& encoded) override {
    calls_.push_back({std::string(host.view()), std::string(extra.view()), mode != nullptr ? *mode : ~0u});
    return Answer(host, encoded);
  }

  // Every later call answers `code` (sOk: as usual again).
  void SetFailure(uvo::result_t code) noexcept { failure_ = code; }
  void SetAnswer(const std::string& host, const std::string& encoded) { answers_[host] = encoded; }
  const std::vector<Call>& Calls() const noexcept { return calls_; }
  void ClearCalls() noexcept { calls_.clear(); }
  std::int32_t RefCount() const noexcept { return refs_; }

 private:
  uvo::result_t Answer(const uvo::types::string_t& host, uvo::types::string_t& encoded) {
    if (failure_ != uvo::sOk) return failure_;
    if (const auto found = answers_.find(std::string(host.view())); found != answers_.end()) {
      encoded.assign(std::string_view(found->second));
      return uvo::sOk;
    }
    for (char c : host.view())
      if (static_cast<unsigned char>(c) > 0x7F) return uvo::eInvalidArgument;
    encoded.assign(host.view());
    return uvo::sOk;
  }

  std::int32_t refs_ = 1;
  uvo::result_t failure_ = uvo::sOk;
  std::map<std::string, std::string> answers_;
  std::vector<Call> calls_;
};

}  // namespace tgbgui::test

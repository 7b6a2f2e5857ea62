/*
 * Fakes an HTTP client and the factory that hands it out, so a test can script answers and inspect
 * the traffic. Each exchange copies its request into a log, then returns the preset failure or the
 * preset answer. Certificate handler and negotiate changes land in the same client object, so the
 * test reads everything from one place.
 */
#pragma once
// A stand-in for the host's HTTP client: records what the HTTP layer hands it and answers what the
// test set. Lives on the test's stack; its reference counts are real but delete nothing.

#include <pilvan/http_client.h>

#include <component/uvo/system/io/io.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace quor_service::test {

class FakeHttpClient final : public pilvan::IHttpClient, public pilvan::IHttpsCertificateHandlerController {
 public:
  struct Call {
    std::u16string url;
    pilvan::HttpRequestParams request;
    std::uint32_t method = 0;
    std::optional<std::string> body;  // none: no request body source
    bool negotiate = false;           // the switch in force for this call
  };

  std::int32_t AddRef() override { return ++refs; }
  std::int32_t Release() override { return --refs; }
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    // Both interfaces share one count, but their base subobjects differ, so the pointer needs the
    // cast that matches the id.
    if (iid == 0 || iid == pilvan::IHttpClient::Iid) {
      *out = static_cast<pilvan::IHttpClient*>(this);
    } else if (iid == pilvan::IHttpsCertificateHandlerController::Iid) {
      *out = static_cast<pilvan::IHttpsCertificateHandlerController*>(this);
    } else {
      *out = nullptr;
      return uvo::eNoInterface;
    }
    AddRef();
    return uvo::sOk;
  }

  uvo::result_t SetNegotiateAuthorization(bool enable, std::uint32_t) override {
    negotiateCalls.push_back(enable);
    return uvo::sOk;
  }

  uvo::result_t MakeRequest(const uvo::types::u16string_t& url, const pilvan::HttpRequestParams& request,
                            std::uint32_t& method, uvo::IIO* requestBody, uvo::IIO* responseBody,
                            pilvan::HttpResponseParams& response) override {
    if (++inside > 1) overlapped = true;
    // The destructor lowers the count on every way out, including the early return for a preset
    // failure.
    struct Leave {
      std::atomic<int>& inside;
      ~Leave() { --inside; }
    } leave{inside};
    // The latest switch value counts: true then false records false, and no switch call at all
    // also records false.
    Call call{std::u16string(url.view()), request, method, std::nullopt,
              !negotiateCalls.empty() && negotiateCalls.back()};
    // A source that yields no bytes is logged as an empty string, which keeps it distinct from a
    // null source.
    if (requestBody != nullptr) {
      std::string bytes;
      char buffer[256];
      std::uint32_t read = 0;
      while (requestBody->Read(buffer, sizeof(buffer), &read) >= 0 && read != 0) bytes.append(buffer, read);
      call.body = bytes;
    }
    // Logged before the result is checked, so failed exchanges appear too; on failure the response
    // and its body stay untouched.
    calls.push_back(std::move(call));
    if (result < 0) return result;
    std::uint32_t written = 0;
    if (!answerBody.empty())
      responseBody->Write(answerBody.data(), static_cast<std::uint32_t>(answerBody.size()), &written);
    response = answer;
    return uvo::sOk;
  }

  uvo::result_t SetCertificateHandler(pilvan::IHttpsCertificateHandler* newHandler) override {
    handler = newHandler;
    ++handlerChanges;
    return uvo::sOk;
  }

  // What the next exchanges answer.
  uvo::result_t result = uvo::sOk;
  pilvan::HttpResponseParams answer;
  std::string answerBody;

  std::vector<Call> calls;
  std::vector<bool> negotiateCalls;
  // Held without taking a reference, so it is usable only while its owner keeps it alive.
  pilvan::IHttpsCertificateHandler* handler = nullptr;
  int handlerChanges = 0;
  // Starts at 1 for the test's own hold, so a reading of 1 means that every added reference was
  // released.
  std::atomic<std::int32_t> refs{1};
  // Exchanges running now, and whether two ever ran at once.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
};

class FakeHttpClientFactory final : public pilvan::IHttpClientFactory {
 public:
  explicit FakeHttpClientFactory(FakeHttpClient& client) : client_(client) {}

  std::int32_t AddRef() override { return ++refs; }
  std::int32_t Release() override { return --refs; }
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    if (iid != 0 && iid != pilvan::IHttpClientFactory::Iid) {
      *out = nullptr;
      return uvo::eNoInterface;
    }
    *out = static_cast<pilvan::IHttpClientFactory*>(this);
    AddRef();
    return uvo::sOk;
  }
  uvo::result_t CreateHttpClient(pilvan::IHttpClient** client) override {
    // Every call returns the same client with one more reference: two calls take a fresh count
    // from 1 to 3.
    client_.AddRef();
    *client = &client_;
    return uvo::sOk;
  }

  std::atomic<std::int32_t> refs{1};

 private:
  // The client must outlive this factory.
  FakeHttpClient& client_;
};

}  // namespace quor_service::test

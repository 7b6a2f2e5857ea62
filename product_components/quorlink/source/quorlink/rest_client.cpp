/*
 * Sends REST requests to the integration server through an HTTP client that it creates and
 * configures itself. FinalConstruct makes the certificate handler and the HTTP client and joins
 * them; SetSettings then supplies the base URL, timeouts, User-Agent and certificate, which
 * SendRequest applies to a copy of each request. Settings must therefore be given before the first
 * request, or the URL consists of the path alone. One lock guards the settings and the statistics,
 * and SendRequest holds it until the answer is in.
 */
#include "rest_client.h"

#include "create_object.h"
#include "http_client_v1.h"

#include <component/uvo/net/url.h>
#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/system/security/secret_bytes.h>
#include <component/uvo/text/base64.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/trace/trace_stream.h>

#include <string>

namespace quor_service::rest {

// Builds the value of an HTTP Basic authorization header: "user" and "pw" give "Basic
// dXNlcjpwdw==". The receiver splits at the first colon, so the login must not contain one, while
// the password may. The result is only encoded, not encrypted, and needs the same care as the
// password.
uvo::types::string_t MakeBasicAuthorization(std::string_view login, std::string_view password) {
  uvo::Secret<std::string> credentials;
  // Reserving the full length keeps the appends from reallocating, which would leave partial
  // copies of the password in freed memory.
  credentials.value.reserve(login.size() + 1 + password.size());
  credentials.value.append(login).append(":").append(password);
  return uvo::types::string_t("Basic ") + uvo::text::EncodeBase64(credentials.value);
}

// Only 200 and 201 count as success. Other codes without a case of their own, including 202, 204,
// redirects and 500, become eUnspecified.
uvo::result_t HttpStatusToResult(std::uint32_t status) noexcept {
  switch (status) {
    case 200:
    case 201:
      return uvo::sOk;
    case 205:
      return uvo::eProhibited;
    case 400:
      return uvo::eInvalidArgument;
    case 401:
      return uvo::eAccessDenied;
    case 404:
      return uvo::eNotFound;
    case 405:
      return uvo::eNotImplemented;
    case 409:
      return uvo::eAlreadyExists;
    default:
      return uvo::eUnspecified;
  }
}

// Only collects services from the locator; the steps that report a result code are left to
// FinalConstruct.
RestClient::RestClient(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator),
      certificateFile_(locator) {}

RestClient::~RestClient() {
  // The client is still empty if FinalConstruct failed before creating it. Otherwise the handler
  // is detached here, before the members are released.
  if (httpClient_) {
    uvo::iface_ptr_t<pilvan::IHttpsCertificateHandlerController> controller;
    if (UVO_SUCCEEDED(
            httpClient_->QueryInterface(pilvan::IHttpsCertificateHandlerController::Iid, controller.put_void())))
      (void)controller->SetCertificateHandler(nullptr);
  }
}

uvo::result_t RestClient::Create(uvo::IServiceLocator* locator, IQuorRestClient** client) noexcept {
  return CreateTracedObject<RestClient>(locator, kTracePrefix, client);
}

uvo::result_t RestClient::FinalConstruct() noexcept {
  return uvo::GuardedWithTrace(locator_.get(), kTracePrefix, [&] {
    UVO_CHECK_RESULT(http::v1::HttpsCertificateHandler::Create(locator_.get(), certificateHandler_));
    UVO_CHECK_RESULT(http::v1::HttpClient::Create(locator_.get(), httpClient_.put()));
    // The controller interface is optional: a client that does not offer it is used without the
    // handler.
    uvo::iface_ptr_t<pilvan::IHttpsCertificateHandlerController> controller;
    if (UVO_SUCCEEDED(
            httpClient_->QueryInterface(pilvan::IHttpsCertificateHandlerController::Iid, controller.put_void())))
      (void)controller->SetCertificateHandler(certificateHandler_.get());
    return uvo::sOk;
  });
}

uvo::result_t RestClient::SetSettings(const QuorClientSettings* settings) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kTracePrefix << "quor_service::rest::RestClient::SetSettings");
    if (settings == nullptr) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                (uvo::trace::CheckLocation{UVO_SOURCE_FILE, static_cast<std::uint32_t>(__LINE__), "settings", "bool"})
                    << "result = false"
                    << " Invalid settings pointer");
      return uvo::eInvalidArgument;
    }
    uvo::CriticalSectionLock hold(lock_);
    // The URL is composed first because it is the step that can refuse the settings, before
    // timeouts and User-Agent are replaced.
    UVO_CHECK_RESULT(PrepareServiceUrl(*settings, serviceUrl_));
    connectionTimeOut_ = static_cast<std::uint32_t>(settings->connectionTimeOut);
    requestTimeOut_ = static_cast<std::uint32_t>(settings->requestTimeOut);
    const QuorUserAgentInfo& agent = settings->userAgent;
    // Product "Abc", component "Net" and build "1.2" give "Abc.Net/1.2". Without a product name
    // the text is cleared, and SendRequest then leaves the request's own headers alone.
    if (!agent.productName.empty())
      userAgent_ =
          agent.productName + std::string_view(".") + agent.componentName + std::string_view("/") + agent.buildVersion;
    else
      userAgent_.clear();
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              "quor_service::rest::RestClient::SetSettings"
                  << " User-Agent:" << userAgent_);
    // The certificate goes both to the file named in each request and to the handler attached to
    // the HTTP client, so the two must be updated together. Empty settings leave an earlier
    // certificate in force.
    if (!settings->certificate.empty()) {
      UVO_CHECK_RESULT(certificateFile_.UpdateCertificate(settings->certificate));
      UVO_CHECK_RESULT(certificateHandler_->SetCertificate(settings->certificate));
    }
    return uvo::sOk;
  });
}

uvo::result_t RestClient::GetSettings(QuorClientSettings*) noexcept {
  return uvo::eNotImplemented;
}

uvo::result_t RestClient::GetStatistics(QuorClientStatistics* statistics) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, "quor_service::rest::RestClient::GetStatistics");
    if (statistics == nullptr) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                (uvo::trace::CheckLocation{UVO_SOURCE_FILE, static_cast<std::uint32_t>(__LINE__), "statistics", "bool"})
                    << "result = false");
      return uvo::eInvalidArgument;
    }
    // SendRequest updates the statistics under the same lock, so the copy describes one finished
    // request; a call from another thread waits while a request is running.
    uvo::CriticalSectionLock hold(lock_);
    *statistics = statistics_;
    return uvo::sOk;
  });
}

uvo::result_t RestClient::SendRequest(const QuorRestRequest& request, ResponseParams& response) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kTracePrefix << "quor_service::rest::RestClient::SendRequest");
    // Held across the network call, so requests from several threads go out one after another, and
    // SetSettings cannot change the URL or timeouts in the middle of one.
    uvo::CriticalSectionLock hold(lock_);
    // A copy, because the caller's request is const and must not pick up this client's header,
    // timeouts and certificate file.
    RequestParams sent = request;
    if (!userAgent_.empty()) http::SetHeader(sent.headers, "User-Agent", userAgent_);
    // The client's timeouts replace whatever the request carried, whereas the certificate file
    // below is replaced only when this client has one.
    sent.connectionTimeOut = connectionTimeOut_;
    sent.requestTimeOut = requestTimeOut_;
    if (!certificateFile_.FilePath().empty()) sent.certificatesFile = certificateFile_.FilePath();
    statistics_.lastRequest = request.path;
    // Plain joining: no slash is added between the base URL and the path.
    const uvo::types::u16string_t url = serviceUrl_ + request.path.view();
    const uvo::result_t result = httpClient_->MakeRequest(url, sent, response);
    // The outcome is recorded before a failure is thrown below, so GetStatistics also reports
    // failed requests.
    statistics_.lastRequestResult = result;
    statistics_.lastHttpResponseCode = response.statusCode;
    statistics_.lastRequestTime = uvo::datetime::TimeStamp::Now().Value();
    // Only the result of MakeRequest decides here; the HTTP status stays in the response for the
    // caller to judge.
    if (UVO_FAILED(result)) UVO_THROW_RESULT(result);
    return uvo::sOk;
  });
}

uvo::result_t RestClient::PrepareServiceUrl(const QuorClientSettings& settings, uvo::types::u16string_t& url) {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kTracePrefix << "quor_service::rest::RestClient::PrepareServiceUrl");
  // Cleared first, so a refused address leaves no old URL behind.
  url.clear();
  if (settings.serviceAddress.empty()) {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kTracePrefix << "Invalid service address specified");
    return uvo::eInvalidArgument;
  }
  uvo::network::WideUrlParts parsed;
  uvo::network::ParseUrl(settings.serviceAddress.view(), parsed);

  std::u16string host(parsed.host.view());
  // An IPv6 address needs brackets to keep its colons apart from the port: "::1" becomes "[::1]".
  // One already in brackets is left as it is.
  if (host.find(u':') != std::u16string::npos && (host.empty() || host.front() != u'[')) host = u"[" + host + u"]";
  std::u16string port;
  uvo::text::AppendDecimal(port, settings.servicePort);
  static constexpr std::u16string_view kDefaultScheme = u"https";
  const std::u16string_view scheme = parsed.scheme.empty() ? kDefaultScheme : parsed.scheme.view();

  uvo::network::Url composed;
  // The parts are pointer ranges into `scheme`, `host` and `port`, so those must stay alive and
  // unchanged until ComposeUrl has run.
  composed.scheme = {scheme.data(), scheme.data() + scheme.size()};
  composed.host = {host.data(), host.data() + host.size()};
  composed.port = {port.data(), port.data() + port.size()};
  url = uvo::network::ComposeUrl(composed);
  return uvo::sOk;
}

}  // namespace quor_service::rest

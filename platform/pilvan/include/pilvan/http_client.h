#pragma once
// The host's HTTP client as the integration-server client calls it: a factory on the service
// locator, one request operation, negotiate authorization per request and a callback that may
// overrule the TLS verification of a server's certificates.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace uvo {
struct IIO;
struct SerObjDescriptor;
}  // namespace uvo

namespace pilvan {

struct HttpHeader {
  uvo::types::string_t name;
  uvo::types::string_t value;
};
using HttpHeaderList = uvo::types::vector_t<HttpHeader>;

struct HttpRequestParams {
  HttpHeaderList headers;               // sent as given, in this order
  std::uint32_t connectionTimeOut = 0;  // milliseconds; 0 leaves the client's default
  std::uint32_t requestTimeOut = 0;     // milliseconds for the whole exchange; 0 leaves the default
  std::uint16_t reserved = 30;
  const void* authorizationData = nullptr;  // a credentials record, or null for none
  const uvo::SerObjDescriptor* authorizationDescriptor = nullptr;
  uvo::IObject* reservedObject = nullptr;
  uvo::types::u16string_t certificatesFile;  // a PEM file trusted besides the system's anchors
};

struct HttpResponseParams {
  HttpHeaderList headers;
  uvo::types::string_t contentType;
  std::uint16_t statusCode = 0;
  uvo::types::string_t serverAddress;
};

// Method numbers.
enum HttpMethod : std::uint32_t { kGet = 0, kPost = 1, kPut = 2, kDelete = 3 };

// Credentials records of the two Windows authorization kinds: user, domain, password.
struct NtlmCredentials {
  static constexpr std::uint32_t SerializationId = 0x35965149;
  uvo::types::u16string_t user;
  uvo::types::u16string_t domain;
  uvo::types::u16string_t password;
};
struct NegotiateCredentials {
  static constexpr std::uint32_t SerializationId = 0x6821BAE3;
  uvo::types::u16string_t user;
  uvo::types::u16string_t domain;
  uvo::types::u16string_t password;
};

struct IHttpClient : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x3E6A9D21;
  // Negotiate (Kerberos through GSS-API) for the requests that carry a credentials record.
  virtual uvo::result_t SetNegotiateAuthorization(bool enable, std::uint32_t reserved) = 0;
  // One exchange. The request body is read from `requestBody` (null: none); the response body is
  // written to `responseBody`. An HTTP status is not a failure; a transport failure is.
  virtual uvo::result_t MakeRequest(const uvo::types::u16string_t& url, const HttpRequestParams& request,
                                    std::uint32_t& method, uvo::IIO* requestBody, uvo::IIO* responseBody,
                                    HttpResponseParams& response) = 0;

 protected:
  ~IHttpClient() = default;
};

struct IHttpClientFactory : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xF623E84A;
  virtual uvo::result_t CreateHttpClient(IHttpClient** client) = 0;

 protected:
  ~IHttpClientFactory() = default;
};

// Verification errors of one certificate.
enum class HttpsValidationError : std::uint8_t {
  Success = 0,
  ErrorIssuer = 1,
  ErrorValidityPeriod = 2,
  ErrorSignature = 3,
  ErrorUntrusted = 4,
};

struct HttpsCertificate {
  uvo::types::byte_vector_t certificate;  // DER
  uvo::types::vector_t<HttpsValidationError> errors;
};
// As the server sent it: its own certificate first.
using HttpsCertificateChain = uvo::types::vector_t<HttpsCertificate>;

struct IHttpsCertificateHandler : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x72DFAF79;
  // `verdict` holds the client's own verdict on entry and the handler's on return.
  virtual uvo::result_t OnHttpsValidateCertificates(const uvo::types::u16string_t& url, std::uint32_t reserved,
                                                    const HttpsCertificateChain& chain, bool* verdict) = 0;

 protected:
  ~IHttpsCertificateHandler() = default;
};

struct IHttpsCertificateHandlerController : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x96242397;
  // Null removes the handler.
  virtual uvo::result_t SetCertificateHandler(IHttpsCertificateHandler* handler) = 0;

 protected:
  ~IHttpsCertificateHandlerController() = default;
};

}  // namespace pilvan

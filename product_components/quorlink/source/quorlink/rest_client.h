#pragma once
// The REST client: the one channel to the integration server. It keeps the connection settings
// every request needs, sends each request through the HTTP layer and keeps the last exchange's
// outcome as statistics.

#include "certificate_file.h"
#include "http_records.h"
#include "https_certificate_handler.h"
#include "internal_interfaces.h"

#include <quorlink/interfaces.h>
#include <quorlink/records.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

#include <string_view>

namespace quor_service::rest {

// "Basic " and the base64 form of login ":" password.
uvo::types::string_t MakeBasicAuthorization(std::string_view login, std::string_view password);

// The one rule by which the services judge an HTTP status: 200 and 201 succeed.
uvo::result_t HttpStatusToResult(std::uint32_t status) noexcept;

inline constexpr const char* kTracePrefix = "restc\t";

class RestClient : public IQuorRestClient, public IQuorClientSettings, public IQuorClientStatistics {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IQuorRestClient>,
                                          uvo::InterfaceEntry<IQuorRestClient::Iid, IQuorRestClient>,
                                          uvo::InterfaceEntry<IQuorClientSettings::Iid, IQuorClientSettings>,
                                          uvo::InterfaceEntry<IQuorClientStatistics::Iid, IQuorClientStatistics>>;
  static constexpr const char* kConstructionFailureContext = kTracePrefix;

  static uvo::result_t Create(uvo::IServiceLocator* locator, IQuorRestClient** client) noexcept;

  // Throws uvo::GetInterfaceException without an allocator or a tracer.
  explicit RestClient(uvo::IServiceLocator* locator);
  RestClient(const RestClient&) = delete;
  RestClient& operator=(const RestClient&) = delete;

  uvo::result_t FinalConstruct() noexcept;

  uvo::result_t SendRequest(const QuorRestRequest& request, ResponseParams& response) noexcept override;
  uvo::result_t SetSettings(const QuorClientSettings* settings) noexcept override;
  uvo::result_t GetSettings(QuorClientSettings* settings) noexcept override;
  uvo::result_t GetStatistics(QuorClientStatistics* statistics) noexcept override;

  // Scheme (https when none), host and the settings' port, without a trailing "/".
  uvo::result_t PrepareServiceUrl(const QuorClientSettings& settings, uvo::types::u16string_t& url);

 protected:
  ~RestClient();

 private:
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::iface_ptr_t<http::IQuorHttpClient> httpClient_;
  uvo::iface_ptr_t<http::v1::HttpsCertificateHandler> certificateHandler_;
  // Guards everything below, and is held across a whole exchange.
  uvo::CriticalSection lock_;
  std::uint32_t connectionTimeOut_ TSA_GUARDED_BY(lock_) = 0;
  std::uint32_t requestTimeOut_ TSA_GUARDED_BY(lock_) = 0;
  uvo::types::u16string_t serviceUrl_ TSA_GUARDED_BY(lock_);
  uvo::types::string_t userAgent_ TSA_GUARDED_BY(lock_);
  security::CertificateFile certificateFile_ TSA_GUARDED_BY(lock_);
  QuorClientStatistics statistics_ TSA_GUARDED_BY(lock_);
};

}  // namespace quor_service::rest

#pragma once
// A session of the client: the identity its requests are made under (a login, the current Windows
// account, or a session id obtained elsewhere), the server's cookie and its renewal, and the six
// service objects that build the individual requests.
//
// Unsynchronised by design: one thread at a time calls a session and its services. SendRequest
// renews the cookie and the Get*Service calls fill their slots without a lock.

#include "http_records.h"
#include "internal_interfaces.h"

#include <quorlink/interfaces.h>
#include <quorlink/records.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/security/secret_bytes.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdint>
#include <string_view>

namespace quor_service {

inline constexpr const char* kSessionTracePrefix = "quorses\t";

enum class QuorSessionKind : std::int32_t { User = 0, Domain = 1, Cookie = 2 };

// What a login answered: its status code and its "Set-Cookie" value (empty when there is none).
struct LoginAnswer {
  std::uint16_t statusCode = 0;
  uvo::types::string_t cookie;
};

// One login with Basic authorization, sent through the REST client directly so that no cookie
// goes with it. Throws uvo::CheckResultFailedException when the request cannot be sent.
LoginAnswer LogIn(rest::IQuorRestClient& restClient, const uvo::types::string_t& login,
                  const uvo::types::string_t& password);

// The expiry of a "Set-Cookie" value: the first attribute named "expires" in any letter case, its
// date in the form "Wed, 09 Jun 2021 10:18:14 GMT", as a UTC framework date-time. A value without
// such an attribute never expires (all ones). Throws uvo::CheckFailedException for a date that
// does not parse.
std::uint64_t ParseCookieExpiration(std::string_view cookie);

// Whether a session whose cookie expires at `expiration` has expired at `now`; the same instant
// has not.
constexpr bool IsSessionExpired(std::uint64_t expiration, std::uint64_t now) noexcept { return expiration < now; }

class QuorClientSessionImpl : public IQuorClientSession, public rest::IQuorClientSessionRequestSender {
 public:
  using interface_map = uvo::InterfaceMap<
      uvo::InterfaceEntry<0, IQuorClientSession>, uvo::InterfaceEntry<IQuorClientSession::Iid, IQuorClientSession>,
      uvo::InterfaceEntry<rest::IQuorClientSessionRequestSender::Iid, rest::IQuorClientSessionRequestSender>>;
  static constexpr const char* kConstructionFailureContext = kSessionTracePrefix;

  // `cookie` is the "Set-Cookie" value of the client's login (User), the given session id (Cookie)
  // or empty (Domain).
  static uvo::result_t Create(uvo::IServiceLocator* locator, IQuorClient* client, const uvo::types::string_t& login,
                              const uvo::types::string_t& password, const uvo::types::string_t& cookie,
                              QuorSessionKind kind, IQuorClientSession** session) noexcept;

  QuorClientSessionImpl(uvo::IServiceLocator* locator, IQuorClient* client, const uvo::types::string_t& login,
                        const uvo::types::string_t& password, const uvo::types::string_t& cookie,
                        QuorSessionKind kind);
  QuorClientSessionImpl(const QuorClientSessionImpl&) = delete;
  QuorClientSessionImpl& operator=(const QuorClientSessionImpl&) = delete;

  // IQuorClientSession
  uvo::result_t GetCurrentUser(uvo::types::string_t& login) noexcept override;
  uvo::result_t GetClient(IQuorClient** client) noexcept override;
  uvo::result_t GetSessionId(uvo::types::string_t& sessionId) noexcept override;
  uvo::result_t GetExpirationDate(std::uint64_t& expiration) noexcept override;
  uvo::result_t GetGeneratedCertificate(QuorGeneratedCertificateInfo& info) noexcept override;
  uvo::result_t GetBoardService(IQuorBoardService** service) noexcept override;
  uvo::result_t GetAccountService(IQuorAccountService** service) noexcept override;
  uvo::result_t GetInventoryService(IQuorInventoryService** service) noexcept override;
  uvo::result_t GetTagsService(IQuorTagsService** service) noexcept override;
  uvo::result_t GetNsxService(IQuorNsxService** service) noexcept override;
  uvo::result_t GetTenantsReportService(tenants::IQuorReportService** service) noexcept override;
  // rest::IQuorClientSessionRequestSender
  uvo::result_t SendRequest(rest::QuorRestRequest& request, http::ResponseParams& response) noexcept override;

 protected:
  virtual ~QuorClientSessionImpl();

 private:
  uvo::result_t Connect() noexcept;
  uvo::result_t Reconnect() noexcept;
  uvo::result_t UpdateSession(const uvo::types::string_t& value) noexcept;
  void GetTransport(uvo::iface_ptr_t<IQuorClientTransport>& transport);
  template <class Service, class Creator>
  uvo::result_t GetService(const char* name, uvo::iface_ptr_t<Service>& slot, Service** service,
                           Creator create) noexcept;

  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::iface_ptr_t<IQuorClient> client_;
  uvo::iface_ptr_t<IQuorBoardService> boardService_;
  uvo::iface_ptr_t<IQuorAccountService> accountService_;
  uvo::iface_ptr_t<IQuorInventoryService> inventoryService_;
  uvo::iface_ptr_t<IQuorTagsService> tagsService_;
  uvo::iface_ptr_t<IQuorNsxService> nsxService_;
  uvo::iface_ptr_t<tenants::IQuorReportService> tenantsReportService_;
  uvo::types::string_t login_;
  uvo::Secret<uvo::types::string_t> password_;
  uvo::types::string_t sessionId_;
  std::uint64_t expirationDate_ = 0;
  const QuorSessionKind kind_;
};

}  // namespace quor_service

#pragma once
// The client object: one per integration server. It keeps the connection settings, owns the REST
// client and the response parser every request of its sessions goes through, and opens sessions.

#include "internal_interfaces.h"

#include <quorlink/interfaces.h>
#include <quorlink/records.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace quor_service {

inline constexpr const char* kClientTracePrefix = "quorc\t";

// Year-month-dayThour:minute:second of a framework date-time in UTC; the "not set" value gives an
// empty text.
std::string DateTimeText(std::uint64_t value);

class QuorClientImpl : public IQuorClient,
                       public IQuorClientConstruct,
                       public IQuorClientSettings,
                       public IQuorClientStatistics,
                       public IQuorClientTransport {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IQuorClient>,
                                          uvo::InterfaceEntry<IQuorClient::Iid, IQuorClient>,
                                          uvo::InterfaceEntry<IQuorClientConstruct::Iid, IQuorClientConstruct>,
                                          uvo::InterfaceEntry<IQuorClientSettings::Iid, IQuorClientSettings>,
                                          uvo::InterfaceEntry<IQuorClientStatistics::Iid, IQuorClientStatistics>,
                                          uvo::InterfaceEntry<IQuorClientTransport::Iid, IQuorClientTransport>>;
  static constexpr const char* kConstructionFailureContext = kClientTracePrefix;

  // A new client, not yet constructed, on the locator's allocator. The module's factory and the
  // tests create clients through it.
  static uvo::result_t Create(uvo::IServiceLocator* locator, IQuorClient** client) noexcept;

  // Throws uvo::GetInterfaceException without an allocator or a tracer.
  explicit QuorClientImpl(uvo::IServiceLocator* locator);
  QuorClientImpl(const QuorClientImpl&) = delete;
  QuorClientImpl& operator=(const QuorClientImpl&) = delete;

  uvo::result_t FinalConstruct() noexcept;

  // IQuorClient
  uvo::result_t GetServiceInfo(QuorServiceInfo& info) noexcept override;
  uvo::result_t CreateSession(const uvo::types::string_t& login, const uvo::types::string_t& password,
                              IQuorClientSession** session) noexcept override;
  uvo::result_t CreateDomainSession(IQuorClientSession** session) noexcept override;
  uvo::result_t CreateCookieSession(const uvo::types::string_t& sessionId,
                                    IQuorClientSession** session) noexcept override;
  // IQuorClientConstruct
  uvo::result_t Construct(const QuorClientSettings* settings) noexcept override;
  // IQuorClientSettings
  uvo::result_t SetSettings(const QuorClientSettings* settings) noexcept override;
  uvo::result_t GetSettings(QuorClientSettings* settings) noexcept override;
  // IQuorClientStatistics
  uvo::result_t GetStatistics(QuorClientStatistics* statistics) noexcept override;
  // IQuorClientTransport
  uvo::result_t GetRestClient(rest::IQuorRestClient** client) noexcept override;
  uvo::result_t GetResponseParser(IQuorResponseParser** parser) noexcept override;

 protected:
  ~QuorClientImpl();

 private:
  using SessionCreator = std::function<uvo::result_t(IQuorClientSession**)>;
  uvo::result_t InternalCreateSession(IQuorClientSession** session, const SessionCreator& creator);
  bool IsInitialized() const noexcept;
  uvo::result_t NotInitialized() const noexcept;

  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::iface_ptr_t<rest::IQuorRestClient> restClient_;
  uvo::iface_ptr_t<IQuorResponseParser> parser_;
  // Guards settings_ and sessionCreateTime_; taken before the REST client's lock, never after.
  uvo::CriticalSection lock_;
  QuorClientSettings settings_ TSA_GUARDED_BY(lock_);
  std::uint64_t sessionCreateTime_ TSA_GUARDED_BY(lock_) = 0xFFFFFFFFFFFFFFFFull;  // not set until a session is made
  std::atomic<std::uint32_t> isInitialized_{0};
};

}  // namespace quor_service

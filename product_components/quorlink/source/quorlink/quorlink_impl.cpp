/*
 * Implements the client that holds the connection settings, queries the server and opens sessions.
 * FinalConstruct makes the REST client and the parser, then Construct applies the settings and
 * raises the flag that the query and session methods test first. The three ways to open a session
 * differ in their credentials and meet in InternalCreateSession, which records the creation time.
 * The lock guards the stored settings and that time, while the flag is read without it.
 */
#include "quorlink_impl.h"

#include "create_object.h"
#include "quorlink_session_impl.h"
#include "response_parser.h"
#include "response_records.h"
#include "rest_client.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/trace/trace_stream.h>

#include <algorithm>
#include <cstdio>

namespace quor_service {

namespace {

constexpr const char16_t* kAboutPath = u"/api/about";

// Decides whether SetSettings has anything to do, so a new settings field must be added here too,
// or a change in that field alone would be dropped as no change. The four-iterator form of
// std::equal also compares lengths, so certificates of different sizes are unequal and neither is
// read past its end.
bool SameSettings(const QuorClientSettings& a, const QuorClientSettings& b) {
  return a.connectionTimeOut == b.connectionTimeOut && a.requestTimeOut == b.requestTimeOut &&
         a.servicePort == b.servicePort && a.serviceAddress == b.serviceAddress &&
         std::equal(a.certificate.begin(), a.certificate.end(), b.certificate.begin(), b.certificate.end()) &&
         a.userAgent.productName == b.userAgent.productName &&
         a.userAgent.componentName == b.userAgent.componentName &&
         a.userAgent.buildVersion == b.userAgent.buildVersion;
}

}  // namespace

// Gives the time as "YYYY-MM-DDTHH:MM:SS" for traces, or an empty string when it is not set.
std::string DateTimeText(std::uint64_t value) {
  const uvo::datetime::TimeStamp time(value);
  if (!time.IsValid()) return {};
  uvo::datetime::ExplodedTime fields{};
  time.Explode(fields);
  char text[32];
  // ExplodedTime counts months from 0, hence the added 1: month 0 prints as 01. A four-digit year
  // takes 19 characters and the terminator, well inside the 32 bytes. The returned length sizes
  // the string below, so a longer format needs a larger buffer.
  const int length = std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{fields.year},
                                   fields.month + 1u, unsigned{fields.day}, unsigned{fields.hour},
                                   unsigned{fields.minute}, unsigned{fields.second});
  return std::string(text, static_cast<std::size_t>(length));
}

// Takes only the interfaces it needs from the locator; the REST client and the parser stay empty
// until FinalConstruct.
QuorClientImpl::QuorClientImpl(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {}

QuorClientImpl::~QuorClientImpl() = default;

uvo::result_t QuorClientImpl::Create(uvo::IServiceLocator* locator, IQuorClient** client) noexcept {
  return CreateTracedObject<QuorClientImpl>(locator, kClientTracePrefix, client);
}

// Must succeed before the client is used: SetSettings, GetStatistics, GetServiceInfo and
// CreateSession follow these pointers without testing them. This step does not make the client
// initialized; that is left to Construct.
uvo::result_t QuorClientImpl::FinalConstruct() noexcept {
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, "quor_service::QuorClientImpl::FinalConstruct");
    UVO_CHECK_RESULT(rest::RestClient::Create(locator_.get(), restClient_.put()));
    UVO_CHECK_RESULT(parsers::CreateResponseParser(locator_.get(), parser_));
    // Catches a creation call that reports success but leaves no parser.
    UVO_CHECK(parser_);
    return uvo::sOk;
  });
}

bool QuorClientImpl::IsInitialized() const noexcept { return isInitialized_.load() != 0; }

// Traces the failed check and supplies the code, so that callers can refuse and return in one
// statement.
uvo::result_t QuorClientImpl::NotInitialized() const noexcept {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
            (uvo::trace::CheckLocation{UVO_SOURCE_FILE, static_cast<std::uint32_t>(__LINE__),
                                       "uvo::AtomicRead(&m_isInitialized)", "bool"})
                << "result = false");
  return uvo::eNotInitialized;
}

uvo::result_t QuorClientImpl::Construct(const QuorClientSettings* settings) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug, kClientTracePrefix << "quor_service::QuorClientImpl::Construct");
    UVO_CHECK_RESULT(SetSettings(settings));
    // The flag is raised only after the settings were accepted. If SetSettings fails, the check
    // above throws, the client stays uninitialized and Construct can be called again.
    isInitialized_.exchange(1);
    return uvo::sOk;
  });
}

// Does not test the initialized flag, because Construct calls it before raising that flag.
// Settings equal to the stored ones give sFalse and change nothing.
uvo::result_t QuorClientImpl::SetSettings(const QuorClientSettings* settings) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kClientTracePrefix << "quor_service::QuorClientImpl::SetSettings");
    if (settings == nullptr) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                (uvo::trace::CheckLocation{UVO_SOURCE_FILE, static_cast<std::uint32_t>(__LINE__), "settings", "bool"})
                    << "result = false" << kClientTracePrefix << "quor_service::QuorClientImpl::SetSettings"
                    << " Invalid settings pointer");
      return uvo::eInvalidArgument;
    }
    // Held through the comparison, the hand-over and the store, so two callers at once cannot
    // leave the REST client with one set of settings and this object with the other.
    uvo::CriticalSectionLock hold(lock_);
    if (SameSettings(settings_, *settings)) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                (uvo::trace::CheckLocation{UVO_SOURCE_FILE, static_cast<std::uint32_t>(__LINE__),
                                           "m_settings != *settings", "bool"})
                    << "result = false");
      return uvo::sFalse;
    }
    // Settings without a server address are stored here but not passed on to the REST client.
    if (!settings->serviceAddress.empty()) {
      uvo::iface_ptr_t<IQuorClientSettings> restSettings;
      UVO_CHECK_RESULT(restClient_->QueryInterface(IQuorClientSettings::Iid, restSettings.put_void()));
      UVO_CHECK_RESULT(restSettings->SetSettings(settings));
    }
    // Stored last: if the REST client refuses the settings, the old ones remain, and a repeat of
    // the same call is tried again instead of being taken for unchanged.
    settings_ = *settings;
    return uvo::sOk;
  });
}

uvo::result_t QuorClientImpl::GetSettings(QuorClientSettings* settings) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kClientTracePrefix << "quor_service::QuorClientImpl::GetSettings");
    if (!IsInitialized()) return NotInitialized();
    if (settings == nullptr) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                (uvo::trace::CheckLocation{UVO_SOURCE_FILE, static_cast<std::uint32_t>(__LINE__), "settings", "bool"})
                    << "result = false" << kClientTracePrefix << "quor_service::QuorClientImpl::GetSettings"
                    << " Invalid settings pointer");
      return uvo::eInvalidArgument;
    }
    // The lock covers the whole copy, so the caller cannot receive a mix of old and new fields.
    uvo::CriticalSectionLock hold(lock_);
    *settings = settings_;
    return uvo::sOk;
  });
}

// Combines two sources: the REST client fills in the request figures, and this object adds the
// time of the latest session.
uvo::result_t QuorClientImpl::GetStatistics(QuorClientStatistics* statistics) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kClientTracePrefix << "quor_service::QuorClientImpl::GetStatistics");
    if (!IsInitialized()) return NotInitialized();
    if (statistics == nullptr) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                (uvo::trace::CheckLocation{UVO_SOURCE_FILE, static_cast<std::uint32_t>(__LINE__), "statistics",
                                           "bool"})
                    << "result = false");
      return uvo::eInvalidArgument;
    }
    uvo::iface_ptr_t<IQuorClientStatistics> restStatistics;
    UVO_CHECK_RESULT(restClient_->QueryInterface(IQuorClientStatistics::Iid, restStatistics.put_void()));
    UVO_CHECK_RESULT(restStatistics->GetStatistics(statistics));
    // Taken only after the REST client has answered, since just the session time needs it. Writing
    // that time last replaces whatever the earlier call left in the field.
    uvo::CriticalSectionLock hold(lock_);
    statistics->sessionCreateTime = sessionCreateTime_;
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              "quor_service::QuorClientImpl::GetStatistics"
                  << " QuorClientStatistics{lastRequest = " << statistics->lastRequest
                  << ",lastRequestResult = " << statistics->lastRequestResult
                  << ",lastHttpResponseCode = " << statistics->lastHttpResponseCode
                  << ",lastRequestTime = " << DateTimeText(statistics->lastRequestTime)
                  << ",sessionCreateTime = " << DateTimeText(statistics->sessionCreateTime) << "}");
    return uvo::sOk;
  });
}

// Needs no session: it asks the about address through the client's own REST client. The caller's
// info is handed over only in the last step, so a failed request or parse leaves it as it was.
uvo::result_t QuorClientImpl::GetServiceInfo(QuorServiceInfo& info) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kClientTracePrefix << "quor_service::QuorClientImpl::GetServiceInfo");
    if (!IsInitialized()) return NotInitialized();
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Get;
    request.path = kAboutPath;
    http::ResponseParams response;
    UVO_CHECK_RESULT(restClient_->SendRequest(request, response));
    parsers::ResponseTree tree;
    UVO_CHECK_RESULT(parser_->ParseResponse(response.body, tree));
    UVO_CHECK_RESULT(parsers::ReadServiceInfo(tree, info));
    return uvo::sOk;
  });
}

// Logs in on the server first and builds a session only from an accepted answer that carries a
// cookie. The login and password are handed to the session along with that cookie.
uvo::result_t QuorClientImpl::CreateSession(const uvo::types::string_t& login, const uvo::types::string_t& password,
                                            IQuorClientSession** session) noexcept {
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kClientTracePrefix << "quor_service::QuorClientImpl::CreateSession");
    if (!IsInitialized()) return NotInitialized();
    // An empty login is refused here, before any request is made.
    if (login.empty()) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                (uvo::trace::CheckLocation{UVO_SOURCE_FILE, static_cast<std::uint32_t>(__LINE__), "!login.empty()",
                                           "bool"})
                    << "result = false" << kClientTracePrefix << "quor_service::QuorClientImpl::CreateSession"
                    << " Invalid user login");
      return uvo::eInvalidArgument;
    }
    const LoginAnswer answer = LogIn(*restClient_, login, password);
    // A refused login must not become a session, whatever cookie came with the refusal.
    const uvo::result_t status = rest::HttpStatusToResult(answer.statusCode);
    if (UVO_FAILED(status)) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                kClientTracePrefix << "quor_service::QuorClientImpl::CreateSession"
                                   << " Login refused, status = " << answer.statusCode);
      return status;
    }
    const uvo::types::string_t& sessionId = answer.cookie;
    // An accepted login without a cookie leaves the session no id to work with, so it is reported
    // as denied access.
    if (sessionId.empty()) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                (uvo::trace::CheckLocation{UVO_SOURCE_FILE, static_cast<std::uint32_t>(__LINE__),
                                           "!sessionId.empty()", "bool"})
                    << "result = false" << kClientTracePrefix << "quor_service::QuorClientImpl::CreateSession"
                    << " Can't create session");
      return uvo::eAccessDenied;
    }
    // The lambda captures by reference, which holds because InternalCreateSession runs it before
    // returning, while the login answer is still alive.
    UVO_CHECK_RESULT(InternalCreateSession(session, [&](IQuorClientSession** out) {
      return QuorClientSessionImpl::Create(locator_.get(), this, login, password, sessionId, QuorSessionKind::User,
                                           out);
    }));
    return uvo::sOk;
  });
}

// Makes no login request of its own: the session gets empty credentials and an empty cookie, and
// the Domain kind tells it apart from the others.
uvo::result_t QuorClientImpl::CreateDomainSession(IQuorClientSession** session) noexcept {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
            kClientTracePrefix << "quor_service::QuorClientImpl::CreateDomainSession");
  if (!IsInitialized()) return NotInitialized();
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    return InternalCreateSession(session, [&](IQuorClientSession** out) {
      return QuorClientSessionImpl::Create(locator_.get(), this, {}, {}, {}, QuorSessionKind::Domain, out);
    });
  });
}

// Opens a session on a cookie the caller already has, with no login or password. This method does
// not try the cookie against the server.
uvo::result_t QuorClientImpl::CreateCookieSession(const uvo::types::string_t& sessionId,
                                                  IQuorClientSession** session) noexcept {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
            kClientTracePrefix << "quor_service::QuorClientImpl::CreateCookieSession");
  if (!IsInitialized()) return NotInitialized();
  return uvo::GuardedWithTrace(locator_.get(), nullptr, [&] {
    const uvo::types::string_t cookie = sessionId;
    return InternalCreateSession(session, [&](IQuorClientSession** out) {
      return QuorClientSessionImpl::Create(locator_.get(), this, {}, {}, cookie, QuorSessionKind::Cookie, out);
    });
  });
}

// The common last step for all session kinds; the creator supplies what differs. It may throw, so
// it has to be called from inside a guard, as its three callers do.
uvo::result_t QuorClientImpl::InternalCreateSession(IQuorClientSession** session, const SessionCreator& creator) {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
            kClientTracePrefix << "quor_service::QuorClientImpl::InternalCreateSession");
  if (session == nullptr) {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
              (uvo::trace::CheckLocation{UVO_SOURCE_FILE, static_cast<std::uint32_t>(__LINE__), "sessionPtr", "bool"})
                  << "result = false"
                  << " Invalid session pointer");
    return uvo::eInvalidArgument;
  }
  // Runs before the lock is taken, so building a session does not hold up other users of the lock.
  // If it fails, the throw skips the lines below and the recorded time still belongs to the
  // previous session.
  UVO_CHECK_RESULT(creator(session));
  uvo::CriticalSectionLock hold(lock_);
  // A single value serves all kinds of session, so each new one overwrites it, and GetStatistics
  // reports only the latest.
  sessionCreateTime_ = uvo::datetime::TimeStamp::Now().Value();
  return uvo::sOk;
}

// Lends out the REST client that this object uses itself, so the settings applied through
// SetSettings also govern what the receiver sends. Before FinalConstruct has made it, the answer
// is eUnspecified.
uvo::result_t QuorClientImpl::GetRestClient(rest::IQuorRestClient** client) noexcept {
  if (!restClient_) return uvo::eUnspecified;
  return restClient_->QueryInterface(rest::IQuorRestClient::Iid, reinterpret_cast<void**>(client));
}

// Works like GetRestClient: the shared parser is asked for its interface, and eUnspecified is
// returned while there is none.
uvo::result_t QuorClientImpl::GetResponseParser(IQuorResponseParser** parser) noexcept {
  if (!parser_) return uvo::eUnspecified;
  return parser_->QueryInterface(IQuorResponseParser::Iid, reinterpret_cast<void**>(parser));
}

}  // namespace quor_service

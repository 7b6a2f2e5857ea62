/*
 * Keeps one identity's conversation with the integration server going and sends the services'
 * requests under it. A request enters through SendRequest, which gets the REST client from the
 * owning client object, adds the session's identity, sends the request and repeats it at most
 * once. User sessions carry a cookie that Reconnect renews by way of Connect, LogIn and
 * UpdateSession, while Domain sessions rely on Windows authentication. The cookie and its expiry
 * are the state these steps share, and they are changed together. Service objects are made on
 * first use, kept in slots and detached when the session is destroyed.
 */
#include "quorlink_session_impl.h"

#include "create_object.h"
#include "http_client_v1.h"
#include "quorlink_impl.h"
#include "response_records.h"
#include "rest_client.h"
#include "services.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/trace/trace_stream.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace quor_service {

namespace {

constexpr const char16_t* kLoginPath = u"/api/1.0/auth/test";

// Session ids are secrets: their traces show the length only.
struct HiddenText {
  // A reference, not a copy: the wrapped string must outlive the trace statement that builds this.
  const uvo::types::string_t& text;
};
uvo::trace::TraceStream& operator<<(uvo::trace::TraceStream& s, const HiddenText& item) {
  return http::WriteHidden(s, item.text.size());
}

// Returns a view into the caller's characters, so it is valid only as long as they are. A text of
// nothing but spaces gives an empty view.
std::string_view Trim(std::string_view text) {
  const std::locale locale;
  while (!text.empty() && std::isspace(text.front(), locale)) text.remove_prefix(1);
  while (!text.empty() && std::isspace(text.back(), locale)) text.remove_suffix(1);
  return text;
}

// Used for both reading and writing, which is what makes the round-trip check in ParseCookieDate
// meaningful. "GMT" is literal text here, so the fields are taken as UTC without any conversion.
constexpr const char* kCookieDateFormat = "%a, %d %b %Y %H:%M:%S GMT";

// The date part after the weekday's comma: the facet stops early without complaint, so a parse
// counts only when writing its value back gives the same text.
std::string_view AfterWeekday(std::string_view text) {
  // The comma stays in the result: "Wed, 09 Jun 2021 10:18:14 GMT" gives ", 09 Jun 2021 10:18:14
  // GMT". Without a comma the result is empty, which the caller refuses.
  const std::size_t comma = text.find(',');
  return comma == std::string_view::npos ? std::string_view() : text.substr(comma);
}

// Reads the date, writes it back to prove that the whole text was understood, and only then
// converts the fields to a framework date-time. Throws on failure, so callers that are noexcept
// must run it inside a guard.
std::uint64_t ParseCookieDate(std::string_view text) {
  std::istringstream in{std::string(text)};
  // The locale takes ownership of the facet and deletes it. Building on the classic locale keeps
  // the result independent of the process's regional settings.
  in.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_input_facet(kCookieDateFormat)));
  boost::posix_time::ptime parsed(boost::posix_time::not_a_date_time);
  in >> parsed;
  // The value starts as not_a_date_time, so a read that sets nothing is caught here even if the
  // stream reports no failure.
  UVO_CHECK(!in.fail() && !parsed.is_special());
  std::ostringstream out;
  out.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_facet(kCookieDateFormat)));
  out << parsed;
  const std::string written = out.str();
  // The comparison is exact, so the form must match to the character: "Wed, 9 Jun 2021 10:18:14
  // GMT" is refused because the format writes the day as "09". The weekday is left out of the
  // comparison.
  UVO_CHECK(!AfterWeekday(text).empty() && AfterWeekday(written) == AfterWeekday(text));
  const auto date = parsed.date();
  const auto time = parsed.time_of_day();
  uvo::datetime::TimeStamp stamp;
  // Boost numbers months from 1 and SetFromFields from 0, so June goes in as 6 - 1 = 5.
  stamp.SetFromFields(static_cast<unsigned>(date.year()), static_cast<unsigned>(date.month()) - 1u,
                      static_cast<unsigned>(date.day()), static_cast<unsigned>(time.hours()),
                      static_cast<unsigned>(time.minutes()), static_cast<unsigned>(time.seconds()), 0, 0);
  return stamp.Value();
}

// The trimmed value of the first attribute named "expires"; none when there is no such attribute.
std::optional<std::string_view> FindCookieExpires(std::string_view cookie) {
  // For "id=5; Path=/; Expires=Wed, 09 Jun 2021 10:18:14 GMT" the loop skips "id=5", passes over
  // "Path", then returns the date. Splitting at ';' alone keeps the comma inside the date intact.
  constexpr std::string_view kExpires = "expires";
  bool first = true;
  while (true) {
    const std::size_t separator = cookie.find(';');
    const std::string_view part = cookie.substr(0, separator);
    // The first part is the cookie's own name and value, never an attribute.
    if (!first) {
      const std::string_view attribute = Trim(part);
      const std::size_t equals = attribute.find('=');
      // Without '=' this is the whole attribute, such as "Secure"; the test below then rejects it
      // whatever its name. An "expires=" with nothing after it still counts as found, and its
      // empty date fails to parse.
      const std::string_view name = Trim(attribute.substr(0, equals));
      if (equals != std::string_view::npos && http::SameNameIgnoringCase(name, kExpires))
        return Trim(attribute.substr(equals + 1));
    }
    first = false;
    // Tested after the part has been examined, so that an attribute at the very end with no ';'
    // behind it is not missed.
    if (separator == std::string_view::npos) return std::nullopt;
    cookie.remove_prefix(separator + 1);
  }
}

}  // namespace

// Only reports what the server answered. Whether the status and the cookie amount to a login is
// for the caller to decide, and a missing cookie is not an error here.
LoginAnswer LogIn(rest::IQuorRestClient& restClient, const uvo::types::string_t& login,
                  const uvo::types::string_t& password) {
  rest::QuorRestRequest request;
  request.requestType = http::QuorHttpMethod::Get;
  request.path = kLoginPath;
  http::SetHeader(request.headers, "Authorization", rest::MakeBasicAuthorization(login, password));
  http::ResponseParams response;
  UVO_CHECK_RESULT(restClient.SendRequest(request, response));
  LoginAnswer answer;
  answer.statusCode = response.statusCode;
  const auto cookie = http::FindHeader(response.headers, "Set-Cookie");
  if (cookie != response.headers.end()) answer.cookie = std::move(cookie->value);
  return answer;
}

// Shares its two steps with UpdateSession, so both judge a cookie alike. The "not set" value is
// the largest possible one, so IsSessionExpired can never find it below the current time.
std::uint64_t ParseCookieExpiration(std::string_view cookie) {
  const std::optional<std::string_view> expires = FindCookieExpires(cookie);
  return expires ? ParseCookieDate(*expires) : uvo::datetime::TimeStamp::kNotSet;
}

// The result of UpdateSession is dropped on purpose, so a cookie with an unreadable date does not
// stop construction. The session then holds that cookie with an expiry of 0, and the first request
// of a User session logs in again before it is sent.
QuorClientSessionImpl::QuorClientSessionImpl(uvo::IServiceLocator* locator, IQuorClient* client,
                                             const uvo::types::string_t& login, const uvo::types::string_t& password,
                                             const uvo::types::string_t& cookie, QuorSessionKind kind)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator),
      client_(client),
      login_(login),
      password_(password),
      kind_(kind) {
  (void)UpdateSession(cookie);
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
            kSessionTracePrefix << "quor_service::QuorClientSessionImpl::QuorClientSessionImpl"
                                << " this=" << static_cast<const void*>(this));
}

// Callers may still hold services that were handed out, and each of those was created with a
// pointer to this session. They have to be told that it is going away, as releasing the slots
// alone would not end their lives.
QuorClientSessionImpl::~QuorClientSessionImpl() {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
            kSessionTracePrefix << "quor_service::QuorClientSessionImpl::~QuorClientSessionImpl"
                                << " this=" << static_cast<const void*>(this));
  // An empty slot means the service was never asked for. The slot is released last, so the service
  // stays alive while DetachSession runs.
  const auto detach = [](auto& slot) {
    if (!slot) return;
    uvo::iface_ptr_t<services::IQuorServiceSessionLink> link;
    // put_void() hands the pointer over only at the end of the statement.
    const uvo::result_t found = slot->QueryInterface(services::IQuorServiceSessionLink::Iid, link.put_void());
    // A service that does not offer the link interface is simply released.
    if (UVO_SUCCEEDED(found) && link) link->DetachSession();
    link.reset();
    slot.reset();
  };
  detach(boardService_);
  detach(accountService_);
  detach(inventoryService_);
  detach(tagsService_);
  detach(nsxService_);
  detach(tenantsReportService_);
}

uvo::result_t QuorClientSessionImpl::Create(uvo::IServiceLocator* locator, IQuorClient* client,
                                            const uvo::types::string_t& login, const uvo::types::string_t& password,
                                            const uvo::types::string_t& cookie, QuorSessionKind kind,
                                            IQuorClientSession** session) noexcept {
  return uvo::GuardedWithTrace(locator, nullptr, [&] {
    // Both checks run inside the guard, so a null argument becomes a failed result before any
    // object is created.
    UVO_CHECK(locator != nullptr);
    UVO_CHECK(client != nullptr);
    return CreateTracedObject<QuorClientSessionImpl>(locator, nullptr, session, client, login, password, cookie, kind);
  });
}

// Gives back the login the session was created with; the server is not asked. The copy may throw,
// hence the guard in a noexcept method.
uvo::result_t QuorClientSessionImpl::GetCurrentUser(uvo::types::string_t& login) noexcept {
  return uvo::Guarded([&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kSessionTracePrefix << "quor_service::QuorClientSessionImpl::GetCurrentUser"
                                  << " this=" << static_cast<const void*>(this));
    login = login_;
    return uvo::sOk;
  });
}

// Success does not promise a pointer: a session without a client answers sOk and sets null, so
// callers must test the pointer as GetTransport does.
uvo::result_t QuorClientSessionImpl::GetClient(IQuorClient** client) noexcept {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
            kSessionTracePrefix << "quor_service::QuorClientSessionImpl::GetClient"
                                << " this=" << static_cast<const void*>(this));
  if (client == nullptr) return uvo::eInvalidArgument;
  if (!client_) {
    *client = nullptr;
    return uvo::sOk;
  }
  return client_->QueryInterface(IQuorClient::Iid, reinterpret_cast<void**>(client));
}

uvo::result_t QuorClientSessionImpl::GetSessionId(uvo::types::string_t& sessionId) noexcept {
  return uvo::Guarded([&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kSessionTracePrefix << "quor_service::QuorClientSessionImpl::GetSessionId"
                                  << " this=" << static_cast<const void*>(this));
    sessionId = sessionId_;
    return uvo::sOk;
  });
}

// The expiry can be 0, meaning that no readable date is held and the session counts as expired, or
// "not set" for a cookie that names no date.
uvo::result_t QuorClientSessionImpl::GetExpirationDate(std::uint64_t& expiration) noexcept {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
            kSessionTracePrefix << "quor_service::QuorClientSessionImpl::GetExpirationDate"
                                << " this=" << static_cast<const void*>(this));
  // The id is empty in a Domain session, but also in a User session whose renewal was refused,
  // since Reconnect clears it first. In both cases `expiration` is left untouched.
  if (sessionId_.empty()) {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kSessionTracePrefix << "quor_service::QuorClientSessionImpl::GetExpirationDate"
                                  << " Domain session has not session cookie");
    return uvo::sFalse;
  }
  expiration = expirationDate_;
  return uvo::sOk;
}

// Reports failure by throwing and is not noexcept, so it may be called only from inside a guarded
// body, as its callers here do.
void QuorClientSessionImpl::GetTransport(uvo::iface_ptr_t<IQuorClientTransport>& transport) {
  uvo::iface_ptr_t<IQuorClient> client;
  UVO_CHECK_RESULT(GetClient(client.put()));
  UVO_CHECK(client);
  UVO_CHECK_RESULT(client->QueryInterface(IQuorClientTransport::Iid, transport.put_void()));
}

// Logs in with the stored login and password and takes over the new cookie. The old id and expiry
// are not cleared here; Reconnect does that before calling.
uvo::result_t QuorClientSessionImpl::Connect() noexcept {
  return uvo::GuardedWithTracer(tracer_.get(), "", [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kSessionTracePrefix << "quor_service::QuorClientSessionImpl::Connect"
                                  << " this=" << static_cast<const void*>(this));
    // With no login there is nothing to authenticate with, so this is a success that changes
    // nothing.
    if (login_.empty()) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
                kSessionTracePrefix << "quor_service::QuorClientSessionImpl::Connect"
                                    << "Domain session. No need additional initialization");
      return uvo::sOk;
    }
    uvo::iface_ptr_t<IQuorClientTransport> transport;
    GetTransport(transport);
    uvo::iface_ptr_t<rest::IQuorRestClient> restClient;
    UVO_CHECK_RESULT(transport->GetRestClient(restClient.put()));
    // Going through SendRequest instead would lead back to Reconnect on a 401 and so log in
    // without end.
    const LoginAnswer answer = LogIn(*restClient, login_, password_.value);
    // A refused login renews nothing, whatever cookie came with the refusal.
    const uvo::result_t status = rest::HttpStatusToResult(answer.statusCode);
    if (UVO_FAILED(status)) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                kSessionTracePrefix << "quor_service::QuorClientSessionImpl::Connect"
                                    << " Login refused, status = " << answer.statusCode);
      return status;
    }
    // An accepted login without a cookie has to fail here, because UpdateSession takes an empty
    // value without complaint and would leave the session with no id.
    if (answer.cookie.empty()) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                kSessionTracePrefix << "quor_service::QuorClientSessionImpl::Connect"
                                    << " Can't create session");
      return uvo::eAccessDenied;
    }
    // Fails when the cookie's date cannot be read. The new id is then already stored, but with an
    // expiry of 0, so the next request starts another login.
    UVO_CHECK_RESULT(UpdateSession(answer.cookie));
    return uvo::sOk;
  });
}

uvo::result_t QuorClientSessionImpl::Reconnect() noexcept {
  return uvo::GuardedWithTracer(tracer_.get(), "", [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kSessionTracePrefix << "quor_service::QuorClientSessionImpl::Reconnect"
                                  << " this=" << static_cast<const void*>(this));
    // Only a User session has a password to log in with. The others report success unchanged, so
    // after a 401 a Cookie session repeats its request with the same id and the caller gets the
    // second answer.
    if (kind_ != QuorSessionKind::User) return uvo::sOk;
    UVO_TRACE(tracer_.get(), uvo::trace::LevelImportant,
              kSessionTracePrefix << "quor_service::QuorClientSessionImpl::Reconnect"
                                  << " Session is closed before reconnect.id = " << static_cast<const void*>(this));
    // Cleared before the login, so that a refused one leaves no stale id behind. An expiry of 0
    // lies before any current time, so the next SendRequest tries to log in again.
    expirationDate_ = 0;
    sessionId_.clear();
    UVO_CHECK_RESULT(Connect());
    return uvo::sOk;
  });
}

// Takes the whole "Set-Cookie" value as the session id and works out its expiry. An empty value is
// allowed and gives an empty id with an expiry of 0.
uvo::result_t QuorClientSessionImpl::UpdateSession(const uvo::types::string_t& value) noexcept {
  return uvo::GuardedWithTracer(tracer_.get(), "", [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kSessionTracePrefix << "quor_service::QuorClientSessionImpl::UpdateSession"
                                  << " this=" << static_cast<const void*>(this));
    // Must come before the assignment below, as it shows the old length as well as the new one.
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kSessionTracePrefix << "quor_service::QuorClientSessionImpl::UpdateSession"
                                  << " Session id will be changed from = " << HiddenText{sessionId_}
                                  << " to = " << HiddenText{value});
    // The id is stored and the expiry zeroed before the date is parsed. If parsing throws, the
    // session is left looking expired rather than carrying the previous cookie's date.
    sessionId_ = value;
    expirationDate_ = 0;
    if (!value.empty()) {
      // The view found here points into `value`, so it must be used before the caller's string
      // goes away.
      const std::optional<std::string_view> expires = FindCookieExpires(std::string_view(value));
      if (expires)
        UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
                  kSessionTracePrefix << "quor_service::QuorClientSessionImpl::UpdateSession"
                                      << " valueToParse = " << *expires);
      expirationDate_ = expires ? ParseCookieDate(*expires) : uvo::datetime::TimeStamp::kNotSet;
    }
    UVO_TRACE(tracer_.get(), uvo::trace::LevelImportant,
              kSessionTracePrefix << "quor_service::QuorClientSessionImpl::UpdateSession"
                                  << " this=" << static_cast<const void*>(this) << ",SessionId = "
                                  << HiddenText{sessionId_} << ",Expired at = " << DateTimeText(expirationDate_));
    return uvo::sOk;
  });
}

// Success means only that an exchange took place: the HTTP status, a second 401 included, is left
// in `response` for the caller to judge. The caller's request is changed along the way, gaining an
// authorization type or a "Cookie" header.
uvo::result_t QuorClientSessionImpl::SendRequest(rest::QuorRestRequest& request,
                                                 http::ResponseParams& response) noexcept {
  return uvo::GuardedWithTracer(tracer_.get(), "", [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kSessionTracePrefix << "quor_service::QuorClientSessionImpl::SendRequest"
                                  << " this=" << static_cast<const void*>(this));
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kSessionTracePrefix << (kind_ == QuorSessionKind::Domain ? " Domain" : " User") << " session");
    uvo::iface_ptr_t<IQuorClientTransport> transport;
    GetTransport(transport);
    uvo::iface_ptr_t<rest::IQuorRestClient> restClient;
    UVO_CHECK_RESULT(transport->GetRestClient(restClient.put()));

    if (kind_ == QuorSessionKind::Domain) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
                kSessionTracePrefix << "quor_service::QuorClientSessionImpl::SendRequest"
                                    << " Sending NTLM request...");
      request.authorization.authorizationType = http::AuthorizationType::Ntlm;
      // Kept in a variable rather than checked at once, because a failed exchange leads to the
      // second attempt and not to an error.
      const uvo::result_t sent = restClient->SendRequest(request, response);
      // Only a refusal or a lost exchange is repeated: sending a request that succeeded again
      // would create twice, or report a deletion that happened as missing.
      if (UVO_FAILED(sent) || response.statusCode == 401) {
        UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
                  kSessionTracePrefix << "quor_service::QuorClientSessionImpl::SendRequest"
                                      << " The request with NTLM authorization has been failed."
                                      << "Trying send a request with negotiate authorization");
        request.authorization.authorizationType = http::AuthorizationType::Negotiate;
        // Starts from an empty record so that nothing of the refused answer remains in the one the
        // caller sees.
        response = http::ResponseParams{};
        UVO_CHECK_RESULT(restClient->SendRequest(request, response));
      }
      return uvo::sOk;
    }

    http::SetHeader(request.headers, "Cookie", sessionId_);
    const std::uint64_t now = uvo::datetime::TimeStamp::Now().Value();
    // The comparison is strict: with an expiry of 1000 the session still counts at 1000 and is
    // renewed at 1001. Renewing first saves a request that is bound to be refused.
    if (IsSessionExpired(expirationDate_, now)) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelImportant,
                kSessionTracePrefix << "quor_service::QuorClientSessionImpl::SendRequest"
                                    << " Session has expired."
                                    << " Session expiration date:" << DateTimeText(expirationDate_)
                                    << " Current GMT date:" << DateTimeText(now));
      // A failed renewal ends the call here and the request is never sent.
      UVO_CHECK_RESULT(Reconnect());
      http::SetHeader(request.headers, "Cookie", sessionId_);
    }
    // Unlike in the Domain branch, a lost exchange is not repeated; only a 401 is.
    UVO_CHECK_RESULT(restClient->SendRequest(request, response));
    // The server may drop a session before its cookie's date. There is no loop, so one call makes
    // at most two logins and sends the request at most twice.
    if (response.statusCode == 401) {
      UVO_CHECK_RESULT(Reconnect());
      // Reconnect has changed sessionId_, while the request still carries the header set before
      // it.
      http::SetHeader(request.headers, "Cookie", sessionId_);
      response = http::ResponseParams{};
      UVO_CHECK_RESULT(restClient->SendRequest(request, response));
    }
    return uvo::sOk;
  });
}

// Needs two requests, one for the certificate and one for its private key, and fills `info` only
// when both were answered with 200 and read.
uvo::result_t QuorClientSessionImpl::GetGeneratedCertificate(QuorGeneratedCertificateInfo& info) noexcept {
  return uvo::GuardedWithTracer(tracer_.get(), "", [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kSessionTracePrefix << "quor_service::QuorClientSessionImpl::GetGeneratedCertificate"
                                  << " this=" << static_cast<const void*>(this));
    static const uvo::types::u16string_t certificateName = u"commonrnhcertificate";
    // Built once, on the first call. The key's path extends this one, so the order of these
    // statics matters.
    static const uvo::types::u16string_t certificatePath =
        uvo::types::u16string_t(u"/api/1.0/sslConfig/certificateProvider/") + certificateName;
    static const uvo::types::u16string_t privateKeyPath = certificatePath + uvo::types::u16string_t(u"/privatekey");

    uvo::iface_ptr_t<IQuorClientTransport> transport;
    GetTransport(transport);

    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Get;
    request.path = certificatePath;
    http::ResponseParams response;
    UVO_CHECK_RESULT(SendRequest(request, response));
    if (response.statusCode != 200) return rest::HttpStatusToResult(response.statusCode);

    uvo::iface_ptr_t<IQuorResponseParser> parser;
    UVO_CHECK_RESULT(transport->GetResponseParser(parser.put()));
    UVO_CHECK(parser);
    // Both answers are collected in this one tree, because the record is read from the two
    // together.
    parsers::ResponseTree tree;
    UVO_CHECK_RESULT(parser->ParseResponse(response.body, tree));

    // Starts afresh, since SendRequest has written the session's identity into the first request.
    request = rest::QuorRestRequest{};
    request.requestType = http::QuorHttpMethod::Get;
    request.path = privateKeyPath;
    request.secretBodies = true;  // the answer is the private key
    response = http::ResponseParams{};
    UVO_CHECK_RESULT(SendRequest(request, response));
    if (response.statusCode != 200) return rest::HttpStatusToResult(response.statusCode);
    // ParseResponse adds to the tree without clearing it, so the key's elements now follow the
    // certificate's.
    UVO_CHECK_RESULT(parser->ParseResponse(response.body, tree));

    // A failed read leaves the caller's record as it was.
    QuorGeneratedCertificateInfo read;
    UVO_CHECK_RESULT(parsers::ReadGeneratedCertificate(tree, read));
    info = std::move(read);
    return uvo::sOk;
  });
}

// Creates the service on the first call and hands out the same object afterwards. There is no
// lock: two threads calling at once could each create one.
template <class Service, class Creator>
uvo::result_t QuorClientSessionImpl::GetService(const char* name, uvo::iface_ptr_t<Service>& slot,
                                                Service** service, Creator create) noexcept {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
            kSessionTracePrefix << "quor_service::QuorClientSessionImpl::" << name);
  if (service == nullptr) return uvo::eInvalidArgument;
  if (!slot) {
    uvo::iface_ptr_t<Service> created;
    // The service is handed this session as its way to send requests; the destructor cuts that
    // link again.
    const uvo::result_t made = create(locator_.get(), static_cast<IQuorClientSession*>(this), created.put());
    if (UVO_FAILED(made)) return made;
    // A creator that succeeds without giving an object counts as a failure. The slot stays empty
    // on both failure paths, so a later call tries again.
    if (!created) return uvo::eUnspecified;
    slot = std::move(created);
  }
  return slot->QueryInterface(Service::Iid, reinterpret_cast<void**>(service));
}

// The service type is deduced from the slot and the output pointer, which must therefore agree.
// The name passed along serves the trace only.
uvo::result_t QuorClientSessionImpl::GetBoardService(IQuorBoardService** service) noexcept {
  return GetService("GetBoardService", boardService_, service, &services::CreateBoardService);
}

uvo::result_t QuorClientSessionImpl::GetAccountService(IQuorAccountService** service) noexcept {
  return GetService("GetAccountService", accountService_, service, &services::CreateAccountService);
}

uvo::result_t QuorClientSessionImpl::GetInventoryService(IQuorInventoryService** service) noexcept {
  return GetService("GetInventoryService", inventoryService_, service, &services::CreateInventoryService);
}

uvo::result_t QuorClientSessionImpl::GetTagsService(IQuorTagsService** service) noexcept {
  return GetService("GetTagsService", tagsService_, service, &services::CreateTagsService);
}

uvo::result_t QuorClientSessionImpl::GetNsxService(IQuorNsxService** service) noexcept {
  return GetService("GetNsxService", nsxService_, service, &services::CreateNsxService);
}

// Follows the same path as the other five, though its interface lives in the tenants namespace. A
// new service also needs its own slot and a detach line in the destructor.
uvo::result_t QuorClientSessionImpl::GetTenantsReportService(tenants::IQuorReportService** service) noexcept {
  return GetService("GetTenantsReportService", tenantsReportService_, service,
                    &services::CreateTenantsReportService);
}

}  // namespace quor_service

/*
 * Implements the account requests on top of the shared service base: both methods fill a REST
 * request inside Run and hand it to a sender of the base. CheckCredentials needs only the status
 * of the answer, while GetAccountInfo has the answer parsed into the caller's record.
 */
#include "quor_account_service_impl.h"

#include "http_client_v1.h"
#include "response_records.h"
#include "rest_client.h"
#include "services.h"

#include <component/uvo/trace/trace_stream.h>

namespace quor_service::services {

namespace {
constexpr const char* kTracePrefix = "quor_as\t";
}

uvo::result_t CreateAccountService(uvo::IServiceLocator* locator, IQuorClientSession* session,
                                   IQuorAccountService** service) {
  return QuorAccountServiceImpl::Create<QuorAccountServiceImpl>(locator, session, service);
}

// The login is traced, the password is not; keep it so when the trace line changes.
uvo::result_t QuorAccountServiceImpl::CheckCredentials(const uvo::types::string_t& login,
                                                       const uvo::types::string_t& password) noexcept {
  return Run([&] {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              kTracePrefix << "quor_service::services::QuorAccountServiceImpl::CheckCredentials"
                           << " login = " << login);
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Get;
    request.path = u"/api/1.0/auth/test";
    // The credentials under test travel only in this header, not in the path or a body, and the
    // verdict is the status that comes back.
    http::SetHeader(request.headers, "Authorization", rest::MakeBasicAuthorization(login.view(), password.view()));
    return SendForStatus(request);
  });
}

uvo::result_t QuorAccountServiceImpl::GetAccountInfo(const uvo::types::string_t& login,
                                                     QuorAccountInfo& info) noexcept {
  return Run([&] {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              kTracePrefix << "quor_service::services::QuorAccountServiceImpl::GetAccountInfo"
                           << " login = " << login);
    // An empty segment would name the collection of all accounts.
    if (login.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError,
                kTracePrefix << "quor_service::services::QuorAccountServiceImpl::GetAccountInfo invalid empty login");
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Get;
    request.path = u"/api/1.0/security/accounts/";
    // The login is free text, so it is encoded as a URL value and not appended raw; bob gives
    // /api/1.0/security/accounts/bob?password=1.
    AppendUrlValue(request.path, login.view());
    request.path += std::u16string_view(u"?password=1");
    // The answer holds the account's password.
    request.secretBodies = true;
    return SendRequestAndParse(request, info, &parsers::ReadAccountInfo);
  });
}

}  // namespace quor_service::services

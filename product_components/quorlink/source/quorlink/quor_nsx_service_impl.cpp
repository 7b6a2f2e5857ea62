/*
 * Stores, reads and removes the NSX manager settings of one infrastructure, with PUT, GET and
 * DELETE on the same path. The infrastructure id selects the resource and must not be empty.
 * Bodies run inside Run(), which turns thrown codes into results. The password only travels
 * towards the server: Add sends it, and Get hands back just the address and user name.
 */
#include "quor_nsx_service_impl.h"

#include "response_records.h"
#include "services.h"

#include <component/uvo/trace/trace_stream.h>

#include <string_view>
#include <utility>

namespace quor_service::services {

namespace {

// Also passed to CheckSingleRecord, so that its record-count traces carry the same prefix as the
// method's own.
constexpr const char* kTracePrefix = "quor_nsx\t";

// The NSX manager's address and user name as the server answers them.
struct NsxCredentials {
  uvo::types::u16string_t address;
  uvo::types::u16string_t username;
};

}  // namespace

uvo::result_t CreateNsxService(uvo::IServiceLocator* locator, IQuorClientSession* session, IQuorNsxService** service) {
  return QuorNsxServiceImpl::Create<QuorNsxServiceImpl>(locator, session, service);
}

// The id is encoded as one segment: a/b becomes "a%2Fb" and leaves "/nsx" directly behind it. An
// id that is not well-formed text throws, so this has to be called inside Run.
uvo::types::u16string_t QuorNsxServiceImpl::NsxPath(const uvo::types::u16string_t& infraId) {
  uvo::types::u16string_t path(u"/api/1.0/virtualization/infrastructures/");
  AppendUrlValue(path, infraId.view());
  path += std::u16string_view(u"/nsx");
  return path;
}

// The three values are element text and are escaped one by one, while the markup around them is
// written as it is. A password of a<b goes out as "a&lt;b", so it cannot open an element.
uvo::types::u16string_t QuorNsxServiceImpl::NsxBody(std::u16string_view address, std::u16string_view username,
                                                    std::u16string_view password) {
  uvo::types::u16string_t body(u"<nsx>  <address>");
  AppendEscapedXml(body, address);
  body += std::u16string_view(u"</address>  <username>");
  AppendEscapedXml(body, username);
  body += std::u16string_view(u"</username>  <password>");
  AppendEscapedXml(body, password);
  body += std::u16string_view(u"</password></nsx>");
  return body;
}

uvo::result_t QuorNsxServiceImpl::Add(const uvo::types::u16string_t& infraId, const uvo::types::u16string_t& address,
                                      const uvo::types::u16string_t& username,
                                      const uvo::types::u16string_t& password) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorNsxServiceImpl::Add";
    // The address and user name are traced, the password is not; keep it that way when extending
    // the line.
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              kTracePrefix << kMethod << " infraId=" << infraId << " address=" << address << " username=" << username);
    // An empty password passes this test and is sent as an empty element.
    if (infraId.empty() || address.empty() || username.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid empty values");
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Put;
    request.path = NsxPath(infraId);
    request.body = NsxBody(address.view(), username.view(), password.view());
    // The body holds the manager's password.
    request.secretBodies = true;
    // A refused status is traced as the failure it is.
    UVO_CHECK_RESULT(SendForStatus(request));
    return uvo::sOk;
  });
}

uvo::result_t QuorNsxServiceImpl::Get(const uvo::types::u16string_t& infraId, uvo::types::u16string_t& address,
                                      uvo::types::u16string_t& username) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorNsxServiceImpl::Get";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kTracePrefix << kMethod << " infraId=" << infraId);
    if (infraId.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid empty infraId");
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Get;
    request.path = NsxPath(infraId);
    // The answer is read into a local record, so a reader that fails after the first text leaves
    // the caller's address and user name unchanged.
    NsxCredentials read;
    // SendRequestAndParse returns sOk for a 200 and for another success without a body to read.
    // This flag tells them apart, since only the reader sets it.
    bool complete = false;
    UVO_CHECK_RESULT(SendRequestAndParse(
        request, read, [&](const parsers::ResponseTree& tree, NsxCredentials& record) -> uvo::result_t {
          // A missing record gives eNotFound and several give eMoreThan; the check also guards the
          // access to tree[0] below.
          const uvo::result_t single = CheckSingleRecord(kTracePrefix, kMethod, tree, uvo::eNotFound);
          if (UVO_FAILED(single)) return single;
          const uvo::result_t result = parsers::ReadNsxCredentials(tree[0], record.address, record.username);
          complete = UVO_SUCCEEDED(result);
          return result;
        }));
    // Another success than 200 has nothing to read and leaves the caller's texts as they were.
    if (complete) {
      // Both texts move together, so the caller never sees a new address beside an old user name.
      address = std::move(read.address);
      username = std::move(read.username);
    }
    return uvo::sOk;
  });
}

// Only the status counts. A failing one is thrown by the check, and Run returns its code.
uvo::result_t QuorNsxServiceImpl::Remove(const uvo::types::u16string_t& infraId) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorNsxServiceImpl::Remove";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kTracePrefix << kMethod << " infraId=" << infraId);
    if (infraId.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid empty value");
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Delete;
    request.path = NsxPath(infraId);
    // A refused status is traced as the failure it is.
    UVO_CHECK_RESULT(SendForStatus(request));
    return uvo::sOk;
  });
}

}  // namespace quor_service::services

/*
 * Reports a threat on an infrastructure object with a POST of a small XML element, and withdraws
 * it with a DELETE on the same path that names the threat in the query. Both methods refuse empty
 * ids and threats before they build a request, take the address from ThreatsPath so that they
 * reach the same resource, and leave sending and the status check to SendForStatus. No list of
 * registered tags is kept here.
 */
#include "quor_tags_service_impl.h"

#include "services.h"

#include <component/uvo/text/digits.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>

namespace quor_service::services {

namespace {

constexpr const char* kTracePrefix = "quor_tags\t";
// 1970-01-01 UTC as a file time, which counts 100-nanosecond ticks from 1601-01-01.
constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
constexpr std::int64_t kTicksPerSecond = 10000000;

// "/api/1.0/virtualization/infrastructures/<infraId>/<uuid>/threats" with both ids percent-encoded.
uvo::types::u16string_t ThreatsPath(const uvo::types::u16string_t& infraId, const uvo::types::u16string_t& uuid) {
  uvo::types::u16string_t path(u"/api/1.0/virtualization/infrastructures/");
  // Encoding keeps a slash or question mark inside an id from changing the path; the separators
  // added around the ids must stay raw.
  AppendUrlValue(path, infraId.view());
  path.push_back(u'/');
  AppendUrlValue(path, uuid.view());
  path += std::u16string_view(u"/threats");
  return path;
}

}  // namespace

uvo::result_t CreateTagsService(uvo::IServiceLocator* locator, IQuorClientSession* session,
                                IQuorTagsService** service) {
  return QuorTagsServiceImpl::Create<QuorTagsServiceImpl>(locator, session, service);
}

// A file time of 116444736015000000 is 15000000 ticks past the epoch and gives 1, while 0 gives
// -11644473600. A time less than a second before 1970 gives 0, the same as the epoch itself.
std::int64_t FileTimeToUnixSeconds(std::uint64_t fileTime) noexcept {
  // Unsigned subtraction wraps where a signed one would overflow; the difference is then read as
  // the signed count it stands for.
  return static_cast<std::int64_t>(fileTime - kUnixEpoch) / kTicksPerSecond;
}

uvo::result_t QuorTagsServiceImpl::RegisterTag(const uvo::types::u16string_t& infraId,
                                               const uvo::types::u16string_t& uuid,
                                               const uvo::types::string_t& threat, std::uint64_t timeStamp) noexcept {
  static constexpr const char* kMethod = "quor_service::services::QuorTagsServiceImpl::RegisterTag";
  return Run([&] {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              kTracePrefix << kMethod << " infraId=" << infraId << " uuid=" << uuid << " threat=" << threat);
    // An empty id would leave an empty segment in the path, and the request would then name some
    // other address.
    if (infraId.empty() || uuid.empty() || threat.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid empty values");
      return uvo::eInvalidArgument;
    }
    // With all bits set the conversion would wrap to -11644473600, the same seconds as file time
    // 0, so this value is refused instead of being sent as a date in 1601.
    if (timeStamp == ~std::uint64_t{0}) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid timeStamp");
      return uvo::eInvalidArgument;
    }
    uvo::types::u16string_t type;
    // Malformed UTF-8 in the threat ends the call here, before anything is sent.
    UVO_CHECK_RESULT(uvo::text::StrictUtf8ToUtf16(threat.view(), type));

    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Post;
    request.path = ThreatsPath(infraId, uuid);
    request.body = u"<threat type=\"";
    // The threat sits inside a quoted attribute, so a quote or an angle bracket in it must not
    // reach the body raw.
    AppendEscapedXml(request.body, type.view());
    request.body += std::u16string_view(u"\" timestamp=\"");
    uvo::text::AppendDecimal(request.body, FileTimeToUnixSeconds(timeStamp));
    request.body += std::u16string_view(u"\"/>");

    // A refused status is traced as the failure it is.
    UVO_CHECK_RESULT(SendForStatus(request));
    return uvo::sOk;
  });
}

uvo::result_t QuorTagsServiceImpl::UnRegisterTag(const uvo::types::u16string_t& infraId,
                                                 const uvo::types::u16string_t& uuid,
                                                 const uvo::types::string_t& threat) noexcept {
  static constexpr const char* kMethod = "quor_service::services::QuorTagsServiceImpl::UnRegisterTag";
  return Run([&] {
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              kTracePrefix << kMethod << " infraId=" << infraId << " uuid=" << uuid << " threat=" << threat);
    if (infraId.empty() || uuid.empty() || threat.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid empty value");
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Delete;
    request.path = ThreatsPath(infraId, uuid);
    request.path += std::u16string_view(u"?type=");
    // The threat goes into the query straight from its narrow text, without the UTF-16 step that
    // RegisterTag needs for its body. No time is sent: the object and the threat alone select what
    // to withdraw.
    AppendUrlValue(request.path, threat.view());

    // A refused status is traced as the failure it is.
    UVO_CHECK_RESULT(SendForStatus(request));
    return uvo::sOk;
  });
}

}  // namespace quor_service::services

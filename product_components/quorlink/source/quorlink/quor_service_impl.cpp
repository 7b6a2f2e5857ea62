/*
 * Holds the text encoding and the request plumbing that the service classes share. The encoders
 * append to a string the caller is building. The functions in detail take the session as a plain
 * pointer, send through its request sender and judge the HTTP status before a body is parsed. They
 * sit outside the class template, so they need no copy per interface. Apart from
 * SendThroughSession, the detail functions that reach the session report broken steps by throwing,
 * so they belong inside a service's Run().
 */
#include "quor_service_impl.h"

#include "rest_client.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>

#include <cwctype>
#include <string>

namespace quor_service::services {

namespace {

// Characters a caller's value keeps as they are in a path segment or a query value.
bool KeptInUrl(unsigned char c) noexcept {
  // Explicit ranges keep the result independent of the C locale, which a call such as isalnum
  // would follow.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case ';':
    case ':':
    case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Works byte by byte on UTF-8: a blank becomes "%20", and é, the bytes C3 A9, becomes "%C3%A9". An
// empty value appends nothing.
void AppendUrlValue(uvo::types::u16string_t& target, std::string_view utf8) {
  // Only well-formed text goes out: a byte that is no character would reach the server as a
  // different name.
  uvo::types::u16string_t checked;
  // The converted text is not used; the conversion serves as the validity test. It runs before the
  // first append, so malformed input throws with the target unchanged.
  UVO_CHECK_RESULT(uvo::text::StrictUtf8ToUtf16(utf8, checked));
  // "." and ".." as a segment would name the segment itself or its parent, never the value.
  const bool dotSegment = utf8 == "." || utf8 == "..";
  for (const char byte : utf8) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative; the cast gives its
    // value as 195.
    const auto c = static_cast<unsigned char>(byte);
    if (KeptInUrl(c) && !dotSegment) {
      target.push_back(static_cast<char16_t>(c));
    } else {
      target.push_back(u'%');
      uvo::text::AppendHexByte(target, c);
    }
  }
}

void AppendUrlValue(uvo::types::u16string_t& target, std::u16string_view text) {
  // A lone surrogate is no character: the conversion would send U+FFFD, another name.
  if (!uvo::text::IsWellFormedUtf16(text)) UVO_CHECK_RESULT(uvo::eInvalidArgument);
  std::string utf8;
  UVO_CHECK_RESULT(uvo::text::Utf16ToUtf8(text, utf8));
  AppendUrlValue(target, std::string_view(utf8));
}

// One pass over the input, so the ampersands of inserted entities are not escaped again. Text that
// already holds "&amp;" does become "&amp;amp;", so values must come in unescaped.
void AppendEscapedXml(uvo::types::u16string_t& target, std::u16string_view text) {
  for (const char16_t c : text) {
    switch (c) {
      case u'&':
        target += std::u16string_view(u"&amp;");
        break;
      case u'"':
        target += std::u16string_view(u"&quot;");
        break;
      case u'\'':
        target += std::u16string_view(u"&apos;");
        break;
      case u'<':
        target += std::u16string_view(u"&lt;");
        break;
      case u'>':
        target += std::u16string_view(u"&gt;");
        break;
      default:
        target.push_back(c);
    }
  }
}

uvo::types::u16string_t EscapeXml(std::u16string_view text) {
  uvo::types::u16string_t escaped;
  AppendEscapedXml(escaped, text);
  return escaped;
}

bool IsValidBoardName(std::u16string_view name) {
  if (name.empty()) return false;
  for (const char16_t c : name) {
    if (c == u'_') continue;
    // Surrogates are no letters; a pair would need the whole code point, which the classification
    // of a single unit cannot judge.
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    // For letters beyond ASCII the answer depends on the current C locale.
    if (!std::iswalnum(static_cast<std::wint_t>(c))) return false;
  }
  return true;
}

namespace detail {

// A missing session and one without the sender interface both give eUnspecified, before anything
// is sent. Nothing is thrown here; callers decide whether a failure code becomes an exception.
uvo::result_t SendThroughSession(IQuorClientSession* session, rest::QuorRestRequest& request,
                                 rest::ResponseParams& response) noexcept {
  if (session == nullptr) return uvo::eUnspecified;
  uvo::iface_ptr_t<rest::IQuorClientSessionRequestSender> sender;
  const uvo::result_t found = session->QueryInterface(rest::IQuorClientSessionRequestSender::Iid, sender.put_void());
  if (UVO_FAILED(found) || !sender) return uvo::eUnspecified;
  return sender->SendRequest(request, response);
}

// Walks from session to client to transport to parser. Each step needs the previous pointer, so a
// failed call or a null result throws at once.
uvo::iface_ptr_t<IQuorResponseParser> ResponseParserOf(IQuorClientSession* session) {
  UVO_CHECK(session != nullptr);
  uvo::iface_ptr_t<IQuorClient> client;
  UVO_CHECK_RESULT(session->GetClient(client.put()));
  UVO_CHECK(client != nullptr);
  uvo::iface_ptr_t<IQuorClientTransport> transport;
  UVO_CHECK_RESULT(client->QueryInterface(IQuorClientTransport::Iid, transport.put_void()));
  uvo::iface_ptr_t<IQuorResponseParser> parser;
  UVO_CHECK_RESULT(transport->GetResponseParser(parser.put()));
  UVO_CHECK(parser != nullptr);
  return parser;
}

// The status comes first: a failure code throws without the body being parsed. Only 200 is parsed,
// so a 201 returns false and leaves the tree as it was.
bool ParseAnswer(IQuorClientSession* session, const rest::ResponseParams& response, parsers::ResponseTree& tree) {
  if (response.statusCode != 200) {
    UVO_CHECK_RESULT(rest::HttpStatusToResult(response.statusCode));
    return false;
  }
  UVO_CHECK_RESULT(ResponseParserOf(session)->ParseResponse(response.body, tree));
  return true;
}

uvo::result_t SendForStatus(IQuorClientSession* session, rest::QuorRestRequest& request) {
  rest::ResponseParams response;
  UVO_CHECK_RESULT(SendThroughSession(session, request, response));
  // Returned, not thrown, so the caller can still choose how to treat a refused status.
  return rest::HttpStatusToResult(response.statusCode);
}

// Two records give eMoreThan, none gives the caller's code, and after sOk tree[0] may be used.
uvo::result_t CheckSingleRecord(uvo::ITracer* tracer, const char* prefix, const char* method,
                                const parsers::ResponseTree& tree, uvo::result_t noRecord) {
  if (tree.size() > 1) {
    UVO_TRACE(tracer, uvo::trace::LevelError, prefix << method << " Too many records returned");
    return uvo::eMoreThan;
  }
  if (tree.empty()) {
    UVO_TRACE(tracer, uvo::trace::LevelError, prefix << method << " No records returned");
    return noRecord;
  }
  return uvo::sOk;
}

}  // namespace detail

}  // namespace quor_service::services

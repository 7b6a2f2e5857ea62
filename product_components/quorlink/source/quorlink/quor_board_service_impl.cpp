/*
 * Turns board operations into REST requests: a board is created by a post to the collection, and
 * its records are written, read and deleted through one items path, told apart by the HTTP method.
 * Each operation checks its arguments before it builds a request, then sends it through the
 * service base inside Run. The board name goes into paths and the creation body unescaped, so the
 * name check must come first; record keys, record values and query values are encoded instead.
 */
#include "quor_board_service_impl.h"

#include "response_records.h"
#include "services.h"

#include <component/uvo/text/digits.h>
#include <component/uvo/trace/trace_stream.h>

#include <string_view>

namespace quor_service::services {

namespace {

constexpr const char* kTracePrefix = "quor_bs\t";
constexpr const char* kInvalidName = "Invalid board's name";

// The keys of the "item" children of a delete answer's single element, appended.
uvo::result_t ReadDeletedKeys(const parsers::ResponseTree& tree, uvo::types::vector_t<uvo::types::u16string_t>& keys) {
  // None or several top-level elements count as a malformed answer, and tree[0] below relies on
  // this check.
  if (tree.size() != 1) return uvo::eInvalidArgument;
  for (const parsers::ResponseNode& child : tree[0].children) {
    if (child.name.view() != std::u16string_view(u"item")) continue;
    uvo::types::u16string_t key;
    const uvo::result_t found = parsers::GetAttribute(child.attributes, u"key", key);
    // One item whose key cannot be read fails the whole answer, though the keys found before it
    // stay in the vector. Children with other names are skipped without an error.
    if (UVO_FAILED(found)) return found;
    keys.push_back(std::move(key));
  }
  return uvo::sOk;
}

}  // namespace

uvo::result_t CreateBoardService(uvo::IServiceLocator* locator, IQuorClientSession* session,
                                 IQuorBoardService** service) {
  return QuorBoardServiceImpl::Create<QuorBoardServiceImpl>(locator, session, service);
}

void QuorBoardServiceImpl::AppendQuery(uvo::types::u16string_t& path, const QuorQuery& query) {
  const auto& parameters = query.parameters;
  if (parameters.empty()) return;
  path.push_back(u'?');
  // Parameters of types 1, 0 and 2 with the values A, x and b give ?biosid=A&&mask=b: the
  // separator depends on the position alone, not on whether anything was written.
  for (std::size_t index = 0; index < parameters.size(); ++index) {
    const QuorQueryParameter& parameter = parameters[index];
    switch (parameter.type) {
      case 0:
        break;
      case 1:
        path += std::u16string_view(u"biosid=");
        break;
      case 2:
        path += std::u16string_view(u"mask=");
        break;
      case 3:
        path += std::u16string_view(u"locality=");
        break;
      default:
        // The path is already partly extended here. ItemsPath works on a local string, so its
        // callers never see the half-built text.
        UVO_THROW_RESULT(uvo::eInvalidType);
    }
    if (parameter.type != 0) AppendUrlValue(path, parameter.value.view());
    if (index + 1 < parameters.size()) path.push_back(u'&');
  }
}

// The name is appended as it is, so callers run IsValidBoardName first. The name alerts and one
// mask parameter with the value a give /api/1.0/boards/alerts/items?mask=a.
uvo::types::u16string_t QuorBoardServiceImpl::ItemsPath(const uvo::types::u16string_t& boardName,
                                                        const QuorQuery& query) {
  uvo::types::u16string_t path(u"/api/1.0/boards/");
  path += boardName.view();
  path += std::u16string_view(u"/items");
  AppendQuery(path, query);
  return path;
}

uvo::result_t QuorBoardServiceImpl::CreateBoard(const uvo::types::u16string_t& boardName,
                                                std::uint32_t timeOut) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorBoardServiceImpl::CreateBoard";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              kTracePrefix << kMethod << " boardName = " << boardName << ",timeOut = " << timeOut);
    // The name lands inside a quoted XML attribute without escaping, so only a name that passed
    // this check may reach the body.
    if (!IsValidBoardName(boardName.view())) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << kInvalidName);
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Post;
    request.path = u"/api/1.0/boards";
    request.body = u"<board name=\"";
    request.body += boardName.view();
    request.body += std::u16string_view(u"\" timeout=\"");
    uvo::text::AppendDecimal(request.body, timeOut);
    request.body += std::u16string_view(u"\" />");
    return SendForStatus(request);
  });
}

uvo::result_t QuorBoardServiceImpl::WriteBoardData(const uvo::types::u16string_t& boardName, const QuorQuery& query,
                                                   const uvo::types::vector_t<QuorBoardRecord>& items) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorBoardServiceImpl::WriteBoardData";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              kTracePrefix << kMethod << " boardName = " << boardName
                           << ",querySize = " << static_cast<std::uint32_t>(query.parameters.size()));
    // Nothing to write is a caller's error, not a success without effect; no request goes out.
    if (items.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << "Invalid board items vector");
      return uvo::eInvalidArgument;
    }
    if (!IsValidBoardName(boardName.view())) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << kInvalidName);
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Post;
    request.path = ItemsPath(boardName, query);
    request.secretBodies = true;  // boards carry what the product keeps on the server
    request.body = u"<items>\n";
    // Keys and values may hold any text, so both are escaped; a raw ampersand or angle bracket
    // would break the XML. Only these two members of a record are sent.
    for (const QuorBoardRecord& item : items) {
      request.body += std::u16string_view(u"<item key=\"");
      AppendEscapedXml(request.body, item.recordKey.view());
      request.body += std::u16string_view(u"\">");
      AppendEscapedXml(request.body, item.recordValue.view());
      request.body += std::u16string_view(u"</item>");
    }
    request.body += std::u16string_view(u"</items>");
    return SendForStatus(request);
  });
}

uvo::result_t QuorBoardServiceImpl::ReadBoardData(const uvo::types::u16string_t& boardName, const QuorQuery& query,
                                                  uvo::types::vector_t<QuorBoardRecord>& items) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorBoardServiceImpl::ReadBoardData";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              kTracePrefix << kMethod << " boardName = " << boardName
                           << ",querySize = " << static_cast<std::uint32_t>(query.parameters.size()));
    if (!IsValidBoardName(boardName.view())) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << kInvalidName);
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Get;
    request.path = ItemsPath(boardName, query);
    request.secretBodies = true;  // boards carry what the product keeps on the server
    UVO_CHECK_RESULT(SendRequestAndParse(request, items, &parsers::ReadBoardRecords));
    // sFalse is a success code that tells a read without records from a failed one. The test looks
    // at the caller's vector, so it speaks of this answer alone only if the vector came in empty.
    return items.empty() ? uvo::sFalse : uvo::sOk;
  });
}

uvo::result_t QuorBoardServiceImpl::DeleteBoardData(const uvo::types::u16string_t& boardName, const QuorQuery& query,
                                                    uvo::types::vector_t<uvo::types::u16string_t>& keys) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorBoardServiceImpl::DeleteBoardData";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              kTracePrefix << kMethod << " boardName = " << boardName
                           << ",querySize = " << static_cast<std::uint32_t>(query.parameters.size()));
    if (!IsValidBoardName(boardName.view())) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kInvalidName);
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Delete;
    request.path = ItemsPath(boardName, query);
    request.secretBodies = true;  // boards carry what the product keeps on the server
    // Without parameters the path names the board's whole items collection, so the query alone
    // narrows what is to be deleted. The keys the server reports are appended to the caller's
    // vector.
    return SendRequestAndParse(request, keys, &ReadDeletedKeys);
  });
}

}  // namespace quor_service::services

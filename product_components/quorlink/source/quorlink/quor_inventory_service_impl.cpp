/*
 * Turns calls about virtual infrastructures into REST requests through the session and reads the
 * XML answers back into the caller's records. The public methods run inside Run(), so a code
 * thrown by a helper comes back as the method's result. After tracing, the methods that take an
 * identifier or an item refuse empty mandatory values before a request is built. Reading calls go
 * through SendRequestAndParse with a reader for the parsed tree, while removal looks at the status
 * alone. Caller values enter a path through AppendUrlValue and a body through AppendEscapedXml, so
 * they cannot change the structure around them.
 */
#include "quor_inventory_service_impl.h"

#include "response_records.h"
#include "services.h"

#include <component/uvo/text/digits.h>
#include <component/uvo/trace/trace_stream.h>

#include <string_view>

namespace quor_service::services {

namespace {

// Goes in front of the method name in this service's traces, including those CheckSingleRecord
// writes on its behalf.
constexpr const char* kTracePrefix = "quor_is\t";
// Base path for listing, finding, adding and removing; the host lookup extends it with an id
// segment. The inventory and updates requests use paths of their own.
constexpr std::u16string_view kInfrastructures = u"/api/1.0/virtualization/infrastructures";

}  // namespace

// Create answers eInvalidArgument for a null service pointer and otherwise clears the target
// first, so the caller finds null there if construction does not get as far as storing an object.
uvo::result_t CreateInventoryService(uvo::IServiceLocator* locator, IQuorClientSession* session,
                                     IQuorInventoryService** service) {
  return QuorInventoryServiceImpl::Create<QuorInventoryServiceImpl>(locator, session, service);
}

// Type becomes an attribute and the other values element text, so the quote has to be escaped as
// well as the angle brackets and the ampersand. A type of a"b, for instance, goes out as
// type="a&quot;b". The result contains the password in readable form, so a request carrying it
// must be marked with secretBodies.
uvo::types::u16string_t QuorInventoryServiceImpl::InfrastructureBody(const InfrastructureItem& item) {
  uvo::types::u16string_t body(u"<infrastructure type=\"");
  AppendEscapedXml(body, item.type.view());
  body += std::u16string_view(u"\" ><address>");
  AppendEscapedXml(body, item.address.view());
  body += std::u16string_view(u"</address><username>");
  AppendEscapedXml(body, item.username.view());
  body += std::u16string_view(u"</username><password>");
  AppendEscapedXml(body, item.password.view());
  body += std::u16string_view(u"</password></infrastructure>");
  return body;
}

// The count is checked first because tree[0] exists only when the tree has a record. The caller
// picks noRecord: a search passes eNotFound, while an add passes eUnexpected because a created
// item should be echoed. More than one record gives eMoreThan either way. The method name is
// passed along so that the trace names the public call.
uvo::result_t QuorInventoryServiceImpl::ReadSingleInfrastructure(const char* method, const parsers::ResponseTree& tree,
                                                                 InfrastructureItem& item, uvo::result_t noRecord) {
  const uvo::result_t single = CheckSingleRecord(kTracePrefix, method, tree, noRecord);
  if (UVO_FAILED(single)) return single;
  return parsers::ReadInfrastructure(tree[0], item);
}

// Expects one root element named "infrastructures" whose children are the records. A root with two
// children adds two items, a root without children succeeds and adds none, and two roots give
// eInvalidSize.
uvo::result_t QuorInventoryServiceImpl::GetInfrastructuresList(
    uvo::types::vector_t<InfrastructureItem>& infrastructures) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorInventoryServiceImpl::GetInfrastructuresList";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kTracePrefix << kMethod);
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Get;
    request.path = kInfrastructures;
    return SendRequestAndParse(
        request, infrastructures,
        [](const parsers::ResponseTree& tree, uvo::types::vector_t<InfrastructureItem>& list) -> uvo::result_t {
          if (tree.size() != 1) return uvo::eInvalidSize;
          if (tree[0].name.view() != std::u16string_view(u"infrastructures")) return uvo::eUnexpected;
          // Reading stops at the first child that fails, and its code becomes the result of the
          // whole call. Items are added behind what the list already holds, since nothing here
          // clears it.
          for (const parsers::ResponseNode& child : tree[0].children) {
            InfrastructureItem item;
            const uvo::result_t read = parsers::ReadInfrastructure(child, item);
            if (UVO_FAILED(read)) return read;
            list.push_back(std::move(item));
          }
          return uvo::sOk;
        });
  });
}

uvo::result_t QuorInventoryServiceImpl::FindInfrastructureByUUID(const uvo::types::u16string_t& uuid,
                                                                 InfrastructureItem& item) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorInventoryServiceImpl::FindInfrastructureByUUID";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kTracePrefix << kMethod << " uuid=" << uuid);
    if (uuid.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid empty uuid");
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Get;
    request.path = kInfrastructures;
    request.path += std::u16string_view(u"?rnhuuid=");
    AppendUrlValue(request.path, uuid.view());
    // The reader's failure code is thrown by SendRequestAndParse and turned back into a result by
    // Run, so an empty answer reaches the caller as eNotFound.
    return SendRequestAndParse(request, item, [&](const parsers::ResponseTree& tree, InfrastructureItem& record) {
      return ReadSingleInfrastructure(kMethod, tree, record, uvo::eNotFound);
    });
  });
}

// The item is both input and output: its values fill the request body, and the record in a 200
// answer is read back into it. A 201 answer is a success too, but leaves the item as the caller
// passed it.
uvo::result_t QuorInventoryServiceImpl::AddInfrastructureItem(InfrastructureItem& item) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorInventoryServiceImpl::AddInfrastructureItem";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kTracePrefix << kMethod);
    // The password is deliberately absent from this test: an empty one is accepted and sent as an
    // empty element.
    if (item.type.empty() || item.address.empty() || item.username.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid empty values");
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Post;
    request.path = kInfrastructures;
    // The body is a finished copy before the request is sent, so reading the answer into the same
    // item cannot disturb what was sent.
    request.body = InfrastructureBody(item);
    // The body holds the infrastructure's password.
    request.secretBodies = true;
    return SendRequestAndParse(request, item, [&](const parsers::ResponseTree& tree, InfrastructureItem& record) {
      return ReadSingleInfrastructure(kMethod, tree, record, uvo::eUnexpected);
    });
  });
}

// The id travels as a query value, not as a path segment: an id of a&b gives "?id=a%26b", where a
// bare ampersand would begin another parameter.
uvo::result_t QuorInventoryServiceImpl::RemoveInfrastructureItem(const uvo::types::u16string_t& id) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorInventoryServiceImpl::RemoveInfrastructureItem";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kTracePrefix << kMethod << " id=" << id);
    if (id.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid empty id");
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Delete;
    request.path = kInfrastructures;
    request.path += std::u16string_view(u"?id=");
    AppendUrlValue(request.path, id.view());
    // A refused status is traced as the failure it is.
    UVO_CHECK_RESULT(SendForStatus(request));
    return uvo::sOk;
  });
}

// Shared by the full inventory and the updates call, which differ only in the path they build. The
// path must arrive complete and encoded, as it is used unchanged. It may throw, so callers keep it
// inside Run. With a success other than 200 the version and the three lists stay untouched.
uvo::result_t QuorInventoryServiceImpl::ReadInventory(const uvo::types::u16string_t& path, std::int32_t& version,
                                                      InventoryList& addedObjects, InventoryList& modifiedObjects,
                                                      InventoryList& removedObjects) {
  rest::QuorRestRequest request;
  request.requestType = http::QuorHttpMethod::Get;
  request.path = path;
  return SendRequestAndParse(request, version, [&](const parsers::ResponseTree& tree, std::int32_t& readVersion) {
    return parsers::ReadInventoryUpdate(tree, readVersion, addedObjects, modifiedObjects, removedObjects);
  });
}

// Here the version is output only; it is not part of the request. A caller can hand the value it
// receives to GetInventoryUpdates to ask for later changes.
uvo::result_t QuorInventoryServiceImpl::GetInventory(const uvo::types::u16string_t& id, InventoryList& addedObjects,
                                                     InventoryList& modifiedObjects, InventoryList& removedObjects,
                                                     std::int32_t& version) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorInventoryServiceImpl::GetInventory";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug, kTracePrefix << kMethod << " id=" << id);
    if (id.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid empty id");
      return uvo::eInvalidArgument;
    }
    uvo::types::u16string_t path(u"/api/1.0/virtualization/inventory?id=");
    AppendUrlValue(path, id.view());
    return ReadInventory(path, version, addedObjects, modifiedObjects, removedObjects);
  });
}

// The version works in both directions: the value passed in is written into the query, and the one
// read from the answer replaces it. For id 7 and version 12 the path is
// "/api/1.0/virtualization/updates?id=7&version=12".
uvo::result_t QuorInventoryServiceImpl::GetInventoryUpdates(const uvo::types::u16string_t& id, std::int32_t& version,
                                                            InventoryList& addedObjects, InventoryList& modifiedObjects,
                                                            InventoryList& removedObjects) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorInventoryServiceImpl::GetInventoryUpdates";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              kTracePrefix << kMethod << " id=" << id << " version=" << version);
    if (id.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid empty id");
      return uvo::eInvalidArgument;
    }
    uvo::types::u16string_t path(u"/api/1.0/virtualization/updates?id=");
    AppendUrlValue(path, id.view());
    path += std::u16string_view(u"&version=");
    // Must happen before ReadInventory, which takes the same variable as its output.
    uvo::text::AppendDecimal(path, version);
    return ReadInventory(path, version, addedObjects, modifiedObjects, removedObjects);
  });
}

// The infrastructure is a path segment and the machine a query value. Id 7 and machine "a b" give
// "/api/1.0/virtualization/infrastructures/7/hosts?machine=a%20b". The two identifiers are tested
// separately so that the trace tells which one was empty.
uvo::result_t QuorInventoryServiceImpl::GetVirtualMachineHostInfo(const uvo::types::u16string_t& infrastructureId,
                                                                  const uvo::types::u16string_t& virtualMachineUuid,
                                                                  HostInfo& hostInfo) noexcept {
  return Run([&] {
    constexpr const char* kMethod = "quor_service::services::QuorInventoryServiceImpl::GetVirtualMachineHostInfo";
    UVO_TRACE(Tracer(), uvo::trace::LevelDebug,
              kTracePrefix << kMethod << " infrastructureId=" << infrastructureId
                           << " virtualMachineUuid=" << virtualMachineUuid);
    if (infrastructureId.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid infrastructure id");
      return uvo::eInvalidArgument;
    }
    if (virtualMachineUuid.empty()) {
      UVO_TRACE(Tracer(), uvo::trace::LevelError, kTracePrefix << kMethod << " invalid virtual machine id");
      return uvo::eInvalidArgument;
    }
    rest::QuorRestRequest request;
    request.requestType = http::QuorHttpMethod::Get;
    request.path = kInfrastructures;
    request.path.push_back(u'/');
    AppendUrlValue(request.path, infrastructureId.view());
    request.path += std::u16string_view(u"/hosts?machine=");
    AppendUrlValue(request.path, virtualMachineUuid.view());
    // The reader gets the whole tree, so unlike the single-infrastructure reads there is no
    // CheckSingleRecord step here.
    return SendRequestAndParse(request, hostInfo, &parsers::ReadHostInfo);
  });
}

}  // namespace quor_service::services

#pragma once
// The base of the six service objects a session hands out, and the request helpers they share.
//
// A service holds a plain pointer to its session (no reference: the session holds the service) until
// the session cuts it through IQuorServiceSessionLink; after that every request fails with
// uvo::eUnspecified before anything is sent. Service methods run their bodies through Run(), which
// turns any exception into its result code with a trace at level 300. A service sends through its
// session and keeps its contract: one thread at a time.

#include "http_records.h"
#include "internal_interfaces.h"
#include "response_tree.h"

#include <quorlink/interfaces.h>
#include <quorlink/records.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>

#include <atomic>
#include <string_view>
#include <utility>

namespace quor_service::services {

// Appends a caller's value for a path segment or a query value: blank, "%", "/", "?", "#", "&", "=",
// "+", characters no URL may hold and controls become "%XX" of their UTF-8 bytes, as does everything
// beyond ASCII; letters, digits and the other URL characters stay as they are, except the dots of
// "." and "..", which become "%2E" so that the value stays a segment of its own. Text that is not
// valid UTF-8 (or UTF-16) throws its conversion's code.
void AppendUrlValue(uvo::types::u16string_t& target, std::string_view utf8);
void AppendUrlValue(uvo::types::u16string_t& target, std::u16string_view text);

// Appends `text` for an XML attribute value or element text: "&", the double quote, the apostrophe,
// "<" and ">" become entities; everything else is copied unchanged.
void AppendEscapedXml(uvo::types::u16string_t& target, std::u16string_view text);
uvo::types::u16string_t EscapeXml(std::u16string_view text);

// Whether `name` is a board name: not empty, letters, digits and "_" only.
bool IsValidBoardName(std::u16string_view name);

namespace detail {

// The session's request channel and the client's response parser, shared by every instance.
uvo::result_t SendThroughSession(IQuorClientSession* session, rest::QuorRestRequest& request,
                                 rest::ResponseParams& response) noexcept;
uvo::iface_ptr_t<IQuorResponseParser> ResponseParserOf(IQuorClientSession* session);
// Judges the answer of a reading request: the status rule's failure code is thrown; true for status
// 200 with `tree` holding the parsed body, false for another success (201) with nothing to read.
bool ParseAnswer(IQuorClientSession* session, const rest::ResponseParams& response, parsers::ResponseTree& tree);
// Sends `request` whose answer has nothing to read: a failed send throws, the status gives the result.
uvo::result_t SendForStatus(IQuorClientSession* session, rest::QuorRestRequest& request);
// sOk when `tree` holds exactly one record; more are traced as `prefix`, `method` and " Too many
// records returned" and give eMoreThan, none as " No records returned" and gives `noRecord`.
uvo::result_t CheckSingleRecord(uvo::ITracer* tracer, const char* prefix, const char* method,
                                const parsers::ResponseTree& tree, uvo::result_t noRecord);

}  // namespace detail

template <class I>
class QuorServiceImpl : public IQuorClientService, public I, public IQuorServiceSessionLink {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IQuorClientService>,
                                          uvo::InterfaceEntry<IQuorClientService::Iid, IQuorClientService>,
                                          uvo::InterfaceEntry<I::Iid, I>,
                                          uvo::InterfaceEntry<IQuorServiceSessionLink::Iid, IQuorServiceSessionLink>>;

  // Throws uvo::GetInterfaceException without an allocator or a tracer.
  QuorServiceImpl(uvo::IServiceLocator* locator, IQuorClientSession* session)
      : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
        tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
        locator_(locator),
        session_(session) {}
  QuorServiceImpl(const QuorServiceImpl&) = delete;
  QuorServiceImpl& operator=(const QuorServiceImpl&) = delete;
  virtual ~QuorServiceImpl() = default;

  // A new `Impl` (a class over this template) with one reference in `*service`.
  template <class Impl>
  static uvo::result_t Create(uvo::IServiceLocator* locator, IQuorClientSession* session, I** service) noexcept {
    if (service == nullptr) return uvo::eInvalidArgument;
    *service = nullptr;
    return uvo::CreateObjectInstance<Impl, uvo::LocatorObjectFactory>(locator, I::Iid,
                                                                       reinterpret_cast<void**>(service), session);
  }

  uvo::result_t GetSession(IQuorClientSession** session) noexcept override {
    if (session == nullptr) return uvo::eInvalidArgument;
    IQuorClientSession* owner = session_.load(std::memory_order_acquire);
    if (owner == nullptr) return uvo::eInvalidState;
    return owner->QueryInterface(IQuorClientSession::Iid, reinterpret_cast<void**>(session));
  }

  void DetachSession() noexcept override { session_.store(nullptr, std::memory_order_release); }

 protected:
  uvo::ITracer* Tracer() const noexcept { return tracer_.get(); }

  // The method's exception boundary: an exception is traced at level 300 and gives its code.
  template <class Body>
  uvo::result_t Run(Body&& body) noexcept {
    return uvo::GuardedWithTracer(tracer_.get(), "", std::forward<Body>(body));
  }

  // eUnspecified when the session is gone or cannot send, else the session's answer.
  uvo::result_t SendRequest(rest::QuorRestRequest& request, rest::ResponseParams& response) noexcept {
    return detail::SendThroughSession(session_.load(std::memory_order_acquire), request, response);
  }

  // Sends `request` whose answer has nothing to read: a failed send throws, the status gives the result.
  uvo::result_t SendForStatus(rest::QuorRestRequest& request) {
    return detail::SendForStatus(session_.load(std::memory_order_acquire), request);
  }

  // The answer of a single-record read holds exactly one record, else the traced failure's code.
  uvo::result_t CheckSingleRecord(const char* prefix, const char* method, const parsers::ResponseTree& tree,
                                  uvo::result_t noRecord) const {
    return detail::CheckSingleRecord(tracer_.get(), prefix, method, tree, noRecord);
  }

  // The client's response parser; throws when the session is gone or has none.
  uvo::iface_ptr_t<IQuorResponseParser> GetResponseParser() {
    return detail::ResponseParserOf(session_.load(std::memory_order_acquire));
  }

  // Sends `request` and, on status 200, reads the answer with `reader` (result_t(const ResponseTree&,
  // Record&)) into `record`. Another success (201) leaves `record` untouched; failures throw.
  template <class Record, class Reader>
  uvo::result_t SendRequestAndParse(rest::QuorRestRequest& request, Record& record, Reader&& reader) {
    rest::ResponseParams response;
    UVO_CHECK_RESULT(SendRequest(request, response));
    parsers::ResponseTree tree;
    if (!detail::ParseAnswer(session_.load(std::memory_order_acquire), response, tree)) return uvo::sOk;
    UVO_CHECK_RESULT(std::forward<Reader>(reader)(static_cast<const parsers::ResponseTree&>(tree), record));
    return uvo::sOk;
  }

 private:
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  std::atomic<IQuorClientSession*> session_;
};

}  // namespace quor_service::services

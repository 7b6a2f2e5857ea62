#pragma once
// Interfaces the client's parts call on each other inside the module.

#include "http_records.h"
#include "response_tree.h"

#include <component/uvo/rtl/object.h>
#include <quorlink/interfaces.h>

namespace quor_service {

struct IQuorResponseParser : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xDEDBB141;
  // Appends the answer's top-level elements to `tree`.
  virtual uvo::result_t ParseResponse(const uvo::types::u16string_t& text, parsers::ResponseTree& tree) = 0;

 protected:
  ~IQuorResponseParser() = default;
};

namespace http {

struct IQuorHttpClient : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xD60D7B41;
  virtual uvo::result_t MakeRequest(const uvo::types::u16string_t& url, const RequestParams& request,
                                    ResponseParams& response) = 0;

 protected:
  ~IQuorHttpClient() = default;
};

}  // namespace http

namespace rest {

struct IQuorRestClient : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x42E58CBA;
  virtual uvo::result_t SendRequest(const QuorRestRequest& request, ResponseParams& response) = 0;

 protected:
  ~IQuorRestClient() = default;
};

// A session's request channel: adds the session's cookie or Windows authentication and renews the
// session when the server asks.
struct IQuorClientSessionRequestSender : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x006516BD;
  virtual uvo::result_t SendRequest(QuorRestRequest& request, ResponseParams& response) = 0;

 protected:
  ~IQuorClientSessionRequestSender() = default;
};

}  // namespace rest

// What sessions and services reach of their client.
struct IQuorClientTransport : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x8757EB3E;
  virtual uvo::result_t GetRestClient(rest::IQuorRestClient** client) = 0;
  virtual uvo::result_t GetResponseParser(IQuorResponseParser** parser) = 0;

 protected:
  ~IQuorClientTransport() = default;
};

namespace services {

// A service object's link to the session that made it. The session holds no counted reference
// through it: it cuts the link when it is destroyed, after which the service refuses requests.
struct IQuorServiceSessionLink : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x3C0F5A2E;
  virtual void DetachSession() noexcept = 0;

 protected:
  ~IQuorServiceSessionLink() = default;
};

}  // namespace services

}  // namespace quor_service

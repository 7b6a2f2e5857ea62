#pragma once
// Interfaces the client's parts call on each other inside the module.

#include "http_records.h"
#include "response_tree.h"

#include <component/uvo/rtl/object.h>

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

}  // namespace rest

}  // namespace quor_service
